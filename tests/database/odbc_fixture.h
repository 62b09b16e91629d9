#pragma once
// ODBC test set-up: the tests' own driver list (odbcinst.ini through
// ODBCSYSINI) with the SQLite and PostgreSQL ODBC drivers, and a PostgreSQL
// server of the test's own on a loopback port, run as an unprivileged user
// in a temporary folder.

#include "dtx_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace odbctest {

// The first existing file among the patterns (glob), or "".
inline std::string FindFile(std::initializer_list<const char*> patterns) {
    for (const char* pattern : patterns) {
        glob_t g{};
        if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
            std::string found = g.gl_pathv[g.gl_pathc - 1];
            globfree(&g);
            return found;
        }
        globfree(&g);
    }
    return {};
}

inline std::string SqliteOdbcDriver() {
    return FindFile({"/usr/lib/*-linux-gnu/odbc/libsqlite3odbc.so",
                     "/usr/lib/odbc/libsqlite3odbc.so", "/usr/lib64/libsqlite3odbc.so"});
}

inline std::string PostgresOdbcDriver() {
    return FindFile({"/usr/lib/*-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/odbc/psqlodbcw.so",
                     "/usr/lib64/psqlodbcw.so"});
}

// Writes the driver list once per test process and points the driver
// manager at it (before the first ODBC call of the process).
inline void UseOwnDriverList() {
    static const std::filesystem::path dir =
        std::filesystem::current_path() / ("odbcini-" + std::to_string(getpid()));
    static const bool done = [] {
        std::filesystem::create_directories(dir);
        std::ofstream((dir / "odbcinst.ini").string())
            << "[SQLite3]\nDriver=" << SqliteOdbcDriver() << "\n\n"
            << "[PostgreSQL Unicode]\nDriver=" << PostgresOdbcDriver() << "\n";
        std::ofstream((dir / "odbc.ini").string()) << "";
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return true;
    }();
    (void)done;
}

// A port on 127.0.0.1 that was free a moment ago.
inline int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A PostgreSQL server in a temporary folder, stopped and removed by the
// destructor. Run as root, the server runs as the user "nobody".
class PgServer {
public:
    static constexpr const char* User = "varnel";
    static constexpr const char* Password = "s3cr3t-Pw";

    // Why the server cannot run here: empty when it can (then Start).
    static std::string MissingBinaries() {
        if (BinDir().empty())
            return "PostgreSQL server binaries (initdb, pg_ctl) are not installed";
        return {};
    }

    bool Start(std::string& error) {
        char templ[] = "/tmp/varnel-pg-XXXXXX";
        if (!mkdtemp(templ)) {
            error = "mkdtemp failed";
            return false;
        }
        dir_ = templ;
        std::filesystem::permissions(dir_, std::filesystem::perms::all);
        const std::string pw = dir_ + "/pw";
        std::ofstream(pw) << Password << "\n";
        if (geteuid() == 0) {
            passwd* nobody = getpwnam("nobody");
            if (!nobody) {
                error = "no user nobody";
                return false;
            }
            if (chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
                chown(pw.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                error = "chown failed";
                return false;
            }
        }
        if (AsServerUser({BinDir() + "/initdb", "-D", dir_ + "/data", "-U", User, "--pwfile=" + pw,
                          "-A", "scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync"}) != 0) {
            error = "initdb failed";
            return false;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = FreeLoopbackPort();
            if (AsServerUser({BinDir() + "/pg_ctl", "-D", dir_ + "/data", "-w", "-t", "30", "-l",
                              dir_ + "/server.log", "-o",
                              "-p " + std::to_string(port_) + " -k " + dir_ +
                                  " -c listen_addresses=127.0.0.1 -c fsync=off",
                              "start"}) == 0) {
                started_ = true;
                return true;
            }
        }
        error = "pg_ctl start failed: " + dtxtest::Slurp(dir_ + "/server.log");
        return false;
    }

    ~PgServer() {
        if (started_)
            AsServerUser(
                {BinDir() + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }

    int Port() const { return port_; }

    // A DSN-less connection string; the password only when asked.
    std::string ConnectString(bool withPassword = true) const {
        std::string s =
            "DRIVER={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port_) +
            ";Database=postgres;Uid=" + User + ";";
        if (withPassword)
            s += std::string("Pwd=") + Password + ";";
        return s;
    }

private:
    static std::string BinDir() {
        std::string initdb = FindFile({"/usr/lib/postgresql/*/bin/initdb"});
        if (initdb.empty())
            return {};
        std::string dir = std::filesystem::path(initdb).parent_path().string();
        return std::filesystem::exists(dir + "/pg_ctl") ? dir : std::string();
    }

    static int AsServerUser(std::vector<std::string> argv) {
        if (geteuid() == 0)
            argv.insert(argv.begin(), {"runuser", "-u", "nobody", "--"});
        // Quiet: the tools talk on stdout.
        return dtxtest::Run(argv, true);
    }

    std::string dir_;
    int port_ = 0;
    bool started_ = false;
};

} // namespace odbctest
