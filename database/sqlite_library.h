#pragma once
// The SQLite libraries, loaded at run time by name.
//
// The program links no SQLite. Three libraries may be loaded side by side,
// each with RTLD_LOCAL: the plain SQLite 3 build, the encryption-capable
// SQLite 3 build (which understands the key pragma) and a SQLite 2 build for
// old catalogue files. Their file names are settings; the defaults are the
// Debian names of the plain and the encrypting build. Each driver binds the
// entry points it needs from one of them.

#include <sqlite3.h> // types and constants only: nothing from it is linked

#include <string>

// The logical libraries. The names in the comments are the ones catalogues
// use in SelectSQLiteLibrary.
enum class ESQLiteLibrary {
    Plain,      // "sqlite3nq"
    Encrypting, // "sqlite3nqee" / "see"
    Version2,   // "sqlite2nq"
};

// File name that is passed to the dynamic loader for a library. Settable
// before the first driver is made (and again after UnloadSQLiteLibraries);
// the environment variables VARNEL_SQLITE3_LIBRARY, VARNEL_SQLITE3EE_LIBRARY
// and VARNEL_SQLITE2_LIBRARY override the built-in defaults.
void SetSQLiteLibraryName(ESQLiteLibrary lib, const std::string& fileName);
std::string GetSQLiteLibraryName(ESQLiteLibrary lib);

// Entry points of a SQLite 3 build: the set the driver works with, plus the
// binding calls that bound SQL parameters need and sqlite3_create_function,
// through which the program's own SQL functions are registered.
struct SQLite3Api {
    int (*close)(sqlite3*);
    int (*column_bytes)(sqlite3_stmt*, int);
    int (*column_count)(sqlite3_stmt*);
    const char* (*column_name)(sqlite3_stmt*, int);
    const unsigned char* (*column_text)(sqlite3_stmt*, int);
    int (*column_type)(sqlite3_stmt*, int);
    int (*enable_load_extension)(sqlite3*, int);
    int (*enable_shared_cache)(int);
    const char* (*errmsg)(sqlite3*);
    int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
    int (*finalize)(sqlite3_stmt*);
    void (*free)(void*);
    int (*libversion_number)(void);
    int (*open)(const char*, sqlite3**);
    int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    int (*step)(sqlite3_stmt*);
    int (*busy_handler)(sqlite3*, int (*)(void*, int), void*);
    int (*open_v2)(const char*, sqlite3**, int, const char*);
    sqlite3_backup* (*backup_init)(sqlite3*, const char*, sqlite3*, const char*);
    int (*backup_step)(sqlite3_backup*, int);
    int (*backup_finish)(sqlite3_backup*);
    int (*errcode)(sqlite3*);
    // Parameter binding (bound SQL parameters) and SQL functions.
    int (*bind_parameter_count)(sqlite3_stmt*);
    int (*bind_null)(sqlite3_stmt*, int);
    int (*bind_int64)(sqlite3_stmt*, int, sqlite3_int64);
    int (*bind_double)(sqlite3_stmt*, int, double);
    int (*bind_text)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
    int (*create_function)(sqlite3*, const char*, int, int, void*,
                           void (*)(sqlite3_context*, int, sqlite3_value**),
                           void (*)(sqlite3_context*, int, sqlite3_value**),
                           void (*)(sqlite3_context*));
    // What SQL functions read and answer.
    int (*value_type)(sqlite3_value*);
    const unsigned char* (*value_text)(sqlite3_value*);
    double (*value_double)(sqlite3_value*);
    sqlite3_int64 (*value_int64)(sqlite3_value*);
    void (*result_int)(sqlite3_context*, int);
    void (*result_double)(sqlite3_context*, double);
    void (*result_null)(sqlite3_context*);
    void (*result_text)(sqlite3_context*, const char*, int, void (*)(void*));
    sqlite3* (*context_db_handle)(sqlite3_context*);
    void* (*user_data)(sqlite3_context*);

    // True when every entry point was found.
    bool complete = false;
    // The library the entry points come from.
    ESQLiteLibrary library = ESQLiteLibrary::Plain;
};

// Entry points of a SQLite 2 build.
struct SQLite2Api {
    void* (*open)(const char* filename, int mode, char** errmsg);
    void (*close)(void* db);
    int (*exec)(void* db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
                char** errmsg);
    void (*freemem)(void* p);
    bool complete = false;
};

// Loads the SQLite 3 libraries on the first call in the process (the
// encrypting build first, then the plain one; a missing one stays unloaded).
// Called by every SQLite 3 driver construction.
void LoadSQLite3Libraries();
// Loads the SQLite 2 library on the first call.
void LoadSQLite2Library();
bool IsSQLiteLibraryLoaded(ESQLiteLibrary lib);
// The entry points of a loaded SQLite 3 build, or null when that library is
// not loaded or lacks an entry point. The first time a library is bound in
// the process, shared cache is switched on through it.
const SQLite3Api* BindSQLite3Api(ESQLiteLibrary lib);
const SQLite2Api* BindSQLite2Api();

// Drivers count themselves so that no library is unloaded under a live
// connection.
void AddSQLiteDriverRef();
void ReleaseSQLiteDriverRef();

// Unloads every library this program loaded itself. Libraries still in use
// by a live driver stay loaded. Answers how many were unloaded.
int UnloadSQLiteLibraries();

// The preferred library: "see" or "sqlite3nqee" (in any case) make the
// encrypting build preferred; any other name, and null, the plain one.
void SelectSQLiteLibrary(const char* name);
bool IsEncryptingSQLitePreferred();
