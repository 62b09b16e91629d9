#pragma once
// SQLite files for tests, made from SQL text by the sqlite3 tool.

#include <cstdio>
#include <string>

// Runs the SQL text on the file (created when missing); true when the tool
// ran without error.
inline bool MakeSqlite3File(const std::string& path, const std::string& sql) {
    FILE* p = popen(("sqlite3 '" + path + "' > /dev/null 2>&1").c_str(), "w");
    if (!p)
        return false;
    std::fputs(sql.c_str(), p);
    return pclose(p) == 0;
}
