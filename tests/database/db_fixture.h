#pragma once
// Helpers of the database tests: databases made from SQL text with the
// sqlite3 and sqlcipher command-line tools, in a fresh folder per test.

#include "database/sqlite_library.h"
#include "foundation/log_file.h"
#include "tests/support/sqlite_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace dbtest {

// A file for the SQLite 2 stand-in: the SQLite 2 header in the file, the
// tables in the SQLite 3 file beside it.
inline void MakeSqlite2(const std::string& path, const std::string& sql) {
    std::ofstream(path, std::ios::binary) << "** This file contains an SQLite 2.1 database **\n";
    MakeSqlite3(path + ".standin3", sql);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test works in a folder of its own below the suite's working folder.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::current_path() /
               (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        SetSQLiteLibraryName(ESQLiteLibrary::Version2, VARNEL_SQLITE2_STANDIN);
    }
    void TearDown() override {
        if (CLogFile* log = FindLogFile()) {
            log->Close();
            log->SetEnabled(false);
        }
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Switches the log on, into a file of this test, without line prefixes.
    void EnableLog() {
        CLogFile* log = GetLogFile();
        log->Close();
        log->SetFileName(Path("log.txt"));
        log->SetTimestamps(false);
        log->SetEnabled(true);
    }
    std::string LogText() {
        GetLogFile()->Flush();
        return ReadFile(Path("log.txt"));
    }

    std::filesystem::path dir_;
};

} // namespace dbtest
