#pragma once
// The program's own SQL functions, registered on every SQLite 3 connection
// when it is opened. This is the one place where they are added: each entry
// of the table in sql_functions.cpp becomes a function of every catalogue
// connection.
//
// The catalogue's search statements call four of them:
//   IsRange(flag)            1 when bit 0x100 of the flag is set (the stored
//                            value names a range), else 0.
//   IsInRange(value, range)  1 when the value lies in the range: the
//                            QVTR_RANGES range of that name on the same
//                            connection, else a list such as "1,2,[5,10]"
//                            (inclusive intervals); numbers compare as
//                            numbers, other texts exactly.
//   DIST(metric, x, v)       |x - v| for "ABS" and unknown metrics,
//                            |x - v| / |v| for "REL" (|x - v| when v is 0);
//                            a range in x measures to its nearest element
//                            or interval (0 inside); NULL for a non-number.
//   TRANSLATE(text)          the text through the installed translator,
//                            unchanged without one or when it is unknown.

#include "database/sqlite_library.h"

#include <functional>
#include <string>

using SqlFunctionBody = void (*)(const SQLite3Api&, sqlite3_context*, int, sqlite3_value**);

struct CSqlFunction {
    const char* name;
    int argumentCount; // -1: any number
    SqlFunctionBody body;
};

// The registered functions.
const CSqlFunction* SqlFunctions(int& count);

// Registers every function of the table on the connection; answers how many
// were registered.
int RegisterSqlFunctions(const SQLite3Api& api, sqlite3* db);

// The translator TRANSLATE calls: it changes the text in place and answers
// whether it knew it. An empty function removes it. The catalogue's data
// server installs its standard translator here.
void SetSqlTextTranslator(std::function<bool(std::string&)> translator);
