// A test-only SQLite 2 library: the four calls of the SQLite 2 interface
// (sqlite_open, sqlite_exec, sqlite_close, sqlite_freemem) carried out over
// SQLite 3, which it loads by name like the program does.
//
// Storage: the database file itself holds only the SQLite 2 file header, so
// that a SQLite 3 reader refuses it; the tables live in a SQLite 3 file
// beside it, "<name>.standin3". A file that exists without that header is
// refused with "file is encrypted or is not a database", as SQLite 2 would.
//
// With "PRAGMA show_datatypes = ON" the row callback gets the column names
// followed by the declared column types, as SQLite 2 delivers them.

#include <sqlite3.h> // types only

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Passes calls of the old interface on to a SQLite 3 library loaded at run time. sqlite_open
// checks or writes this header, opens the SQLite 3 file beside it and returns a Db as an opaque
// handle. sqlite_exec and sqlite_close take that handle back and reach the library through the
// function table that GetApi fills once. Error texts are allocated for the caller, who returns
// them through sqlite_freemem.
const char kHeader[] = "** This file contains an SQLite 2.1 database **";

// The function pointers have no initialisers, but the one Api object is static and so starts
// zeroed. A symbol that is not found stays null.
struct Api {
    void* handle = nullptr;
    int (*open)(const char*, sqlite3**);
    int (*close)(sqlite3*);
    int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
    int (*step)(sqlite3_stmt*);
    int (*finalize)(sqlite3_stmt*);
    int (*column_count)(sqlite3_stmt*);
    const char* (*column_name)(sqlite3_stmt*, int);
    const char* (*column_decltype)(sqlite3_stmt*, int);
    const unsigned char* (*column_text)(sqlite3_stmt*, int);
    int (*column_type)(sqlite3_stmt*, int);
    const char* (*errmsg)(sqlite3*);
};

// The pointer type is deduced from the field, so each call needs just the symbol name and the
// field; a missing symbol stores null.
template <typename Fn> void Take(void* h, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(h, name));
}

// Loads the library on the first call and answers the same table afterwards. After a failed load
// the handle is still null, so the next call tries again.
Api* GetApi() {
    static Api api;
    if (!api.handle) {
        const char* name = std::getenv("VARNEL_SQLITE3_LIBRARY");
        // An empty environment variable counts as unset and falls back to the usual library name.
        api.handle = dlopen(name && *name ? name : "libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!api.handle)
            return nullptr;
        Take(api.handle, "sqlite3_open", api.open);
        Take(api.handle, "sqlite3_close", api.close);
        Take(api.handle, "sqlite3_prepare_v2", api.prepare_v2);
        Take(api.handle, "sqlite3_step", api.step);
        Take(api.handle, "sqlite3_finalize", api.finalize);
        Take(api.handle, "sqlite3_column_count", api.column_count);
        Take(api.handle, "sqlite3_column_name", api.column_name);
        Take(api.handle, "sqlite3_column_decltype", api.column_decltype);
        Take(api.handle, "sqlite3_column_text", api.column_text);
        Take(api.handle, "sqlite3_column_type", api.column_type);
        Take(api.handle, "sqlite3_errmsg", api.errmsg);
    }
    return &api;
}

struct Db {
    sqlite3* db = nullptr;
    bool showDatatypes = false;
};

// The text must come from malloc because sqlite_freemem releases it with free. The extra byte
// holds the closing zero.
char* Message(const std::string& text) {
    char* m = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(m, text.c_str(), text.size() + 1);
    return m;
}

// A caller that passes no errmsg gets just the return value, and nothing is allocated.
void SetError(char** errmsg, const std::string& text) {
    if (errmsg)
        *errmsg = Message(text);
}

// "PRAGMA show_datatypes = ON" in any spacing and case.
bool IsShowDatatypes(const char* sql, const char* end, bool& on) {
    std::string s;
    for (const char* p = sql; p < end; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (s.rfind("pragmashow_datatypes=", 0) != 0)
        return false;
    std::string v = s.substr(std::strlen("pragmashow_datatypes="));
    // Another value, such as OFF, switches the types off, but the statement is still recognised
    // and true is returned.
    on = v == "on" || v == "1" || v == "true" || v == "yes";
    return true;
}

} // namespace

extern "C" {

void* sqlite_open(const char* filename, int /*mode*/, char** errmsg) {
    Api* api = GetApi();
    if (!api || !api->open) {
        SetError(errmsg, "SQLite 3 library not available");
        return nullptr;
    }
    // A null name becomes an empty one, which can be neither read nor created and ends in "unable
    // to open database file".
    std::string name = filename ? filename : "";
    std::string store = ":memory:";
    if (name != ":memory:") {
        std::ifstream in(name, std::ios::binary);
        if (in) {
            // One less than sizeof leaves out the closing zero, which is not in the file.
            std::string head(sizeof kHeader - 1, '\0');
            in.read(head.data(), static_cast<std::streamsize>(head.size()));
            // A file shorter than the header is refused as well, so an existing empty file does
            // not count as a new database.
            if (in.gcount() != static_cast<std::streamsize>(head.size()) || head != kHeader) {
                SetError(errmsg, "file is encrypted or is not a database");
                return nullptr;
            }
        } else {
            // A missing file is created with just the header, so the next open recognises it.
            std::ofstream out(name, std::ios::binary);
            if (!out) {
                SetError(errmsg, "unable to open database file");
                return nullptr;
            }
            out << kHeader << '\n';
        }
        store = name + ".standin3";
    }
    Db* d = new Db;
    if (api->open(store.c_str(), &d->db) != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the connection is closed.
        SetError(errmsg, api->errmsg(d->db));
        api->close(d->db);
        delete d;
        return nullptr;
    }
    return d;
}

void sqlite_close(void* handle) {
    Db* d = static_cast<Db*>(handle);
    if (!d)
        return;
    // GetApi can't answer null here: a handle exists only after the library was loaded.
    GetApi()->close(d->db);
    delete d;
}

void sqlite_freemem(void* p) {
    std::free(p);
}

// Runs the statements in sql one after another and stops at the first error or when the callback
// asks for it. Statements that finished before that are not undone here.
int sqlite_exec(void* handle, const char* sql, int (*callback)(void*, int, char**, char**),
                void* arg, char** errmsg) {
    Db* d = static_cast<Db*>(handle);
    Api* api = GetApi();
    if (!d || !sql)
        return 21; // SQLITE_MISUSE
    const char* p = sql;
    while (*p) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        // One statement is compiled per round, and tail points behind it, where the next round
        // starts.
        if (api->prepare_v2(d->db, p, -1, &st, &tail) != SQLITE_OK) {
            SetError(errmsg, api->errmsg(d->db));
            return 1; // SQLITE_ERROR
        }
        bool on = false;
        if (IsShowDatatypes(p, tail, on))
            d->showDatatypes = on;
        p = tail;
        if (!st)
            continue; // blanks or a comment
        int n = api->column_count(st);
        std::vector<std::string> names(n), types(n);
        // Names fill the first n entries and types the next n: with two columns, entries 2 and 3
        // are the types.
        std::vector<char*> heads(2 * n);
        for (int i = 0; i < n; ++i) {
            names[i] = api->column_name(st, i);
            const char* t = api->column_decltype(st, i);
            // An expression such as count(*) has no declared type and gets an empty text.
            types[i] = t ? t : "";
        }
        int rc;
        while ((rc = api->step(st)) == SQLITE_ROW) {
            // Without a callback the rows are still stepped through, so the statement runs to its
            // end.
            if (!callback)
                continue;
            // vals owns the texts that argv points to, so the pointers handed to the callback are
            // good only during that call.
            std::vector<std::string> vals(n);
            std::vector<char*> argv(n);
            for (int i = 0; i < n; ++i) {
                if (api->column_type(st, i) == SQLITE_NULL) {
                    // NULL is passed as a null pointer, which keeps it apart from an empty text.
                    argv[i] = nullptr;
                } else {
                    vals[i] = reinterpret_cast<const char*>(api->column_text(st, i));
                    argv[i] = vals[i].data();
                }
                heads[i] = names[i].data();
                // With the switch off the type entries are null, not empty texts.
                heads[n + i] = d->showDatatypes ? types[i].data() : nullptr;
            }
            if (callback(arg, n, argv.data(), heads.data()) != 0) {
                // The statement is released before the early return, and the rest of sql is not
                // run.
                api->finalize(st);
                SetError(errmsg, "callback requested query abort");
                return 4; // SQLITE_ABORT
            }
        }
        if (rc != SQLITE_DONE) {
            // The message is copied before finalize, while it still describes the failed step.
            SetError(errmsg, api->errmsg(d->db));
            api->finalize(st);
            return 1;
        }
        api->finalize(st);
    }
    return 0;
}

} // extern "C"
