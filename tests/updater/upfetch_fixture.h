#pragma once
// What the updater's tests share: a loopback HTTP server (loopback_server.py)
// in a folder of its own, archives written with libarchive, and runs of the
// real Upfetch with its temporary folder in the test's scratch folder and a
// recording pkexec first in PATH.

#include "tests/support/background_program.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <algorithm>
#include <archive.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <archive_entry.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

inline const std::string kUpfetch = VARNEL_BINARY_DIR "/bin/Upfetch";

// The loopback server over a folder of its own (root).
class LoopbackServer {
public:
    // With a certificate and key file it speaks https.
    explicit LoopbackServer(const std::string& root, const std::string& cert = {},
                            const std::string& key = {})
        : m_root(root) {
        std::filesystem::create_directories(root);
        int out = -1;
        std::vector<std::string> argv = {"python3", VARNEL_SOURCE_DIR "/tests/updater/loopback_server.py", root};
        if (!cert.empty())
            argv.insert(argv.end(), {cert, key});
        m_pid = StartBackground(argv, &out);
        std::string line;
        struct pollfd p = {out, POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(out, &c, 1) == 1 && c != '\n')
            line += c;
        close(out);
        m_port = line.empty() ? 0 : std::stoi(line);
    }
    ~LoopbackServer() { StopChild(m_pid); }
    int port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // The request lines so far ("GET /x.7z").
    std::string Requests() const {
        std::ifstream in(m_root + "/requests.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_root;
    pid_t m_pid = -1;
    int m_port = 0;
};

struct ArchiveItem {
    std::string name;
    std::string data;
    mode_t mode = 0644;
    char kind = 'f'; // 'f' file, 'd' folder, 'l' symbolic link to data
};

// Writes an archive; format "7z", "zip" or "tar"; a passphrase encrypts a zip;
// options are libarchive's writer options ("zip:compression=store").
inline bool WriteArchive(const std::string& path, const std::string& format,
                         const std::vector<ArchiveItem>& items, const std::string& passphrase = {},
                         const std::string& options = {}) {
    archive* a = archive_write_new();
    if (format == "7z")
        archive_write_set_format_7zip(a);
    else if (format == "zip")
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    if (!passphrase.empty()) {
        archive_write_set_options(a, "zip:encryption=zipcrypt");
        archive_write_set_passphrase(a, passphrase.c_str());
    }
    if (!options.empty() && archive_write_set_options(a, options.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
    for (const ArchiveItem& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.c_str());
        archive_entry_set_mtime(e, 1700000000, 0);
        if (item.kind == 'd') {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
        } else if (item.kind == 'l') {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            archive_entry_set_symlink(e, item.data.c_str());
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, item.mode);
            archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
        }
        ok = ok && archive_write_header(a, e) == ARCHIVE_OK;
        if (item.kind == 'f' && !item.data.empty())
            ok = ok && archive_write_data(a, item.data.data(), item.data.size()) ==
                           static_cast<la_ssize_t>(item.data.size());
        archive_entry_free(e);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// A scratch folder with what an Upfetch run needs: tmp/ as TMPDIR, bin/ with
// a pkexec that records its arguments in pkexec.log and exits with
// $PKEXEC_EXIT (127 when unset), and srv/ for the server.
class UpfetchTest : public ::testing::Test {
protected:
    void SetUp() override { Prepare(dir); }

    // The folders a run uses and a pkexec stand-in that logs its arguments.
    static void Prepare(const ScratchDir& d) {
        std::filesystem::create_directories(d / "tmp");
        std::filesystem::create_directories(d / "dl");
        d.Write("bin/pkexec", "#!/bin/sh\necho \"$@\" >> \"" + d / "pkexec.log" +
                                  "\"\nexit ${PKEXEC_EXIT:-127}\n");
        chmod((d / "bin/pkexec").c_str(), 0755);
    }

    ProgramResult Upfetch(std::vector<std::string> args,
                          std::map<std::string, std::string> env = {}) {
        args.insert(args.begin(), kUpfetch);
        env.emplace("TMPDIR", dir / "tmp");
        env.emplace("PATH", dir / "bin" + ":" + getenv("PATH"));
        // Loopback traffic goes straight to the test's server.
        for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                                  "HTTPS_PROXY", "ALL_PROXY"})
            env.emplace(proxy, "");
        return RunProgram(args, env, 60);
    }

    // The temporary copies made in the private folder (names only).
    std::vector<std::string> TempCopies() {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(dir / "tmp/_upf", ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir;
};
