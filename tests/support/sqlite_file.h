#pragma once
// SQLite files for tests, made from SQL text by the sqlite3 and sqlcipher
// command-line tools.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace dbtest {

// Runs a command-line tool on a database with SQL text on its input.
inline bool RunSqlTool(const std::string& tool, const std::string& path, const std::string& sql) {
    std::string cmd = tool + " '" + path + "' > /dev/null 2>&1";
    FILE* p = popen(cmd.c_str(), "w");
    if (!p)
        return false;
    std::fputs(sql.c_str(), p);
    return pclose(p) == 0;
}

// A plain SQLite 3 file made by the sqlite3 tool.
inline void MakeSqlite3(const std::string& path, const std::string& sql) {
    ASSERT_TRUE(RunSqlTool("sqlite3", path, sql)) << path;
}

// A keyed file made by the sqlcipher tool.
inline void MakeKeyed(const std::string& path, const std::string& key, const std::string& sql) {
    ASSERT_TRUE(RunSqlTool("sqlcipher", path, "PRAGMA key = '" + key + "';\n" + sql)) << path;
}

// A second process, the sqlite3 tool, that holds an exclusive lock on a
// database file (with a row inserted into table) from construction until
// it is told to commit: by Release, once the condition given to
// ReleaseWhen holds, or at the end of the object. Each step waits on what
// it needs, never on a time.
class SqliteLockHolder {
public:
    SqliteLockHolder(const std::string& file, const std::string& table)
        : m_locked(file + ".locked") {
        std::filesystem::remove(m_locked);
        m_tool = popen(("sqlite3 '" + file + "' > /dev/null 2>&1").c_str(), "w");
        if (!m_tool)
            return;
        // The tool runs each line as it comes; the flag file tells that the
        // lock is held.
        std::fputs(("BEGIN EXCLUSIVE;\nINSERT INTO " + table + " VALUES(0);\n.shell touch '" +
                    m_locked + "'\n")
                       .c_str(),
                   m_tool);
        std::fflush(m_tool);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(m_locked) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(std::filesystem::exists(m_locked)) << "the lock was not taken";
    }
    ~SqliteLockHolder() {
        if (m_watch.joinable())
            m_watch.join();
        Release();
    }
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    // Commits and waits for the tool's end.
    void Release() {
        if (!m_tool)
            return;
        std::fputs("COMMIT;\n", m_tool);
        pclose(m_tool);
        m_tool = nullptr;
    }
    // Commits, from a thread of its own, as soon as ready() holds (polled
    // every few milliseconds, for at most a minute).
    void ReleaseWhen(std::function<bool()> ready) {
        m_watch = std::thread([this, ready = std::move(ready)] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!ready() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            Release();
        });
    }

private:
    std::string m_locked;
    FILE* m_tool = nullptr;
    std::thread m_watch;
};

} // namespace dbtest

// Runs the SQL text on the file (created when missing); true when the tool
// ran without error.
inline bool MakeSqlite3File(const std::string& path, const std::string& sql) {
    return dbtest::RunSqlTool("sqlite3", path, sql);
}
