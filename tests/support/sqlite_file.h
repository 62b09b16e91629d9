#pragma once
// SQLite files for tests, made from SQL text by the sqlite3 and sqlcipher
// command-line tools.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

} // namespace dbtest

// Runs the SQL text on the file (created when missing); true when the tool
// ran without error.
inline bool MakeSqlite3File(const std::string& path, const std::string& sql) {
    return dbtest::RunSqlTool("sqlite3", path, sql);
}
