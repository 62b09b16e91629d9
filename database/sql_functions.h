#pragma once
// The program's own SQL functions, registered on every SQLite 3 connection
// when it is opened. This is the one place where they are added: each entry
// of the table in sql_functions.cpp becomes a function of every catalogue
// connection.

#include "database/sqlite_library.h"

struct CSqlFunction {
    const char* name;
    int argumentCount; // -1: any number
    void (*function)(sqlite3_context*, int, sqlite3_value**);
};

// The registered functions (none yet).
const CSqlFunction* SqlFunctions(int& count);

// Registers every function of the table on the connection; answers how many
// were registered.
int RegisterSqlFunctions(const SQLite3Api& api, sqlite3* db);
