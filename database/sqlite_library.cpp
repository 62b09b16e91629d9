// Process-wide state of the SQLite libraries: which are loaded, their bound
// entry points and the preferred build.

#include "database/sqlite_library.h"

#include "platform/shared_library.h"

#include <strings.h>

#include <cstdlib>
#include <mutex>

namespace {

// Keeps one record per SQLite library in a single process-wide table, indexed by the numeric value
// of ESQLiteLibrary, and takes each library from file name to loaded handle to bound function
// table. A load call must come first, because the bind calls never load anything and answer null
// for a library that is not open. Binding happens once per load and hands out pointers into the
// table itself. Unloading puts the records back to their unloaded state, so a later load starts
// afresh. The public functions hold the one mutex for their whole body, while the helpers rely on
// the caller holding it.
struct LibraryState {
    const char* envName;
    const char* defaultFile;
    std::string fileName; // set by SetSQLiteLibraryName; empty = default
    platform::CSharedLibrary lib;
    bool loadedByUs = false;
    bool loadTried = false;
    bool sharedCacheOn = false;
    bool bound = false;
    SQLite3Api api3{};
    SQLite2Api api2{};
};

// The order of the three initialisers must match the enumerators Plain, Encrypting and Version2,
// since StateOf uses the enum value as the index. Both file names and function tables live here,
// so one lock covers them all.
struct Libraries {
    std::mutex lock;
    LibraryState state[3] = {
        {"VARNEL_SQLITE3_LIBRARY", "libsqlite3.so.0", {}, {}, false, false, false, false, {}, {}},
        {"VARNEL_SQLITE3EE_LIBRARY",
         "libsqlcipher.so.0",
         {},
         {},
         false,
         false,
         false,
         false,
         {},
         {}},
        {"VARNEL_SQLITE2_LIBRARY", "libsqlite.so.0", {}, {}, false, false, false, false, {}, {}},
    };
    int driverRefs = 0;
    bool preferEncrypting = false;
};

// The table is built on the first call, which C++ makes thread-safe, so it is usable even from
// static initialisers in other files.
Libraries& Libs() {
    static Libraries libs;
    return libs;
}

LibraryState& StateOf(Libraries& libs, ESQLiteLibrary lib) {
    return libs.state[static_cast<int>(lib)];
}

// Picks the first non-empty source: the name set by the program, then the environment variable,
// then the default. A variable that is set but empty counts as unset. The environment is read anew
// on each call, so the answer can differ from the name an open library was loaded under.
std::string FileNameOf(const LibraryState& s) {
    if (!s.fileName.empty())
        return s.fileName;
    if (const char* env = std::getenv(s.envName); env && *env)
        return env;
    return s.defaultFile;
}

// Loads one library once; with reuseLoaded a copy already in the process is
// taken instead (and then not counted as loaded by this program).
void LoadOnce(LibraryState& s, bool reuseLoaded) {
    if (s.loadTried)
        return;
    // Set before the attempt, so a failed load is remembered too and not repeated for every new
    // driver. Only UnloadSQLiteLibraries clears it, which is why a name set after the first
    // attempt has no effect until then.
    s.loadTried = true;
    const std::string name = FileNameOf(s);
    if (reuseLoaded && s.lib.OpenIfLoaded(name)) {
        s.loadedByUs = false;
        return;
    }
    s.loadedByUs = s.lib.Open(name, /*local=*/true);
}

// Stores the symbol's address in fn, or null when it is missing. Fn is deduced from the table
// field, so the cast takes on whatever signature the header declares; a wrong declaration there
// would compile and fail only when called.
template <typename Fn> bool Take(const platform::CSharedLibrary& lib, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(lib.Symbol(name));
    return fn != nullptr;
}

void Bind3(LibraryState& s, ESQLiteLibrary which) {
    SQLite3Api& a = s.api3;
    const platform::CSharedLibrary& l = s.lib;
    // The &= form does not short-circuit, so each lookup runs and each field is assigned even
    // after an earlier symbol was missing.
    bool ok = true;
    ok &= Take(l, "sqlite3_close", a.close);
    ok &= Take(l, "sqlite3_column_bytes", a.column_bytes);
    ok &= Take(l, "sqlite3_column_count", a.column_count);
    ok &= Take(l, "sqlite3_column_name", a.column_name);
    ok &= Take(l, "sqlite3_column_text", a.column_text);
    ok &= Take(l, "sqlite3_column_type", a.column_type);
    ok &= Take(l, "sqlite3_enable_load_extension", a.enable_load_extension);
    ok &= Take(l, "sqlite3_enable_shared_cache", a.enable_shared_cache);
    ok &= Take(l, "sqlite3_errmsg", a.errmsg);
    ok &= Take(l, "sqlite3_exec", a.exec);
    ok &= Take(l, "sqlite3_finalize", a.finalize);
    ok &= Take(l, "sqlite3_free", a.free);
    ok &= Take(l, "sqlite3_libversion_number", a.libversion_number);
    ok &= Take(l, "sqlite3_open", a.open);
    ok &= Take(l, "sqlite3_prepare_v2", a.prepare_v2);
    ok &= Take(l, "sqlite3_step", a.step);
    ok &= Take(l, "sqlite3_busy_handler", a.busy_handler);
    ok &= Take(l, "sqlite3_open_v2", a.open_v2);
    // The backup calls serve only the in-memory copy, which checks for them.
    Take(l, "sqlite3_backup_init", a.backup_init);
    // Their results are left out of ok, so a build without the backup calls still counts as
    // complete with these pointers null.
    Take(l, "sqlite3_backup_step", a.backup_step);
    Take(l, "sqlite3_backup_finish", a.backup_finish);
    ok &= Take(l, "sqlite3_errcode", a.errcode);
    ok &= Take(l, "sqlite3_bind_parameter_count", a.bind_parameter_count);
    ok &= Take(l, "sqlite3_bind_null", a.bind_null);
    ok &= Take(l, "sqlite3_bind_int64", a.bind_int64);
    ok &= Take(l, "sqlite3_bind_double", a.bind_double);
    ok &= Take(l, "sqlite3_bind_text", a.bind_text);
    ok &= Take(l, "sqlite3_create_function", a.create_function);
    ok &= Take(l, "sqlite3_value_type", a.value_type);
    ok &= Take(l, "sqlite3_value_text", a.value_text);
    ok &= Take(l, "sqlite3_value_double", a.value_double);
    ok &= Take(l, "sqlite3_value_int64", a.value_int64);
    ok &= Take(l, "sqlite3_result_int", a.result_int);
    ok &= Take(l, "sqlite3_result_double", a.result_double);
    ok &= Take(l, "sqlite3_result_null", a.result_null);
    ok &= Take(l, "sqlite3_result_text", a.result_text);
    ok &= Take(l, "sqlite3_context_db_handle", a.context_db_handle);
    ok &= Take(l, "sqlite3_user_data", a.user_data);
    a.complete = ok;
    a.library = which;
    // Set even when symbols were missing: the incomplete result stands until the library is
    // unloaded, and later bind calls skip the lookups.
    s.bound = true;
}

} // namespace

void SetSQLiteLibraryName(ESQLiteLibrary lib, const std::string& fileName) {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    StateOf(libs, lib).fileName = fileName;
}

std::string GetSQLiteLibraryName(ESQLiteLibrary lib) {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    return FileNameOf(StateOf(libs, lib));
}

void LoadSQLite3Libraries() {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    // The encrypting build is opened without looking for a copy already in the process, whereas
    // the plain build accepts one.
    LoadOnce(StateOf(libs, ESQLiteLibrary::Encrypting), /*reuseLoaded=*/false);
    LoadOnce(StateOf(libs, ESQLiteLibrary::Plain), /*reuseLoaded=*/true);
}

void LoadSQLite2Library() {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    LoadOnce(StateOf(libs, ESQLiteLibrary::Version2), /*reuseLoaded=*/true);
}

bool IsSQLiteLibraryLoaded(ESQLiteLibrary lib) {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    return StateOf(libs, lib).lib.IsOpen();
}

const SQLite3Api* BindSQLite3Api(ESQLiteLibrary lib) {
    // This library has its own function table and binder, and its symbols have other names, so it
    // is turned away before any state is touched.
    if (lib == ESQLiteLibrary::Version2)
        return nullptr;
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    LibraryState& s = StateOf(libs, lib);
    if (!s.lib.IsOpen())
        return nullptr;
    if (!s.bound)
        Bind3(s, lib);
    if (!s.api3.complete)
        return nullptr;
    // Shared cache affects only connections opened after the call, so it is switched on before the
    // caller receives the table to open one with.
    if (!s.sharedCacheOn) {
        s.api3.enable_shared_cache(1);
        s.sharedCacheOn = true;
    }
    // The pointer refers to the static record and keeps its address, but UnloadSQLiteLibraries
    // empties what it points to. A caller should hold a driver reference while using it.
    return &s.api3;
}

const SQLite2Api* BindSQLite2Api() {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    LibraryState& s = StateOf(libs, ESQLiteLibrary::Version2);
    if (!s.lib.IsOpen())
        return nullptr;
    if (!s.bound) {
        SQLite2Api& a = s.api2;
        bool ok = true;
        ok &= Take(s.lib, "sqlite_close", a.close);
        ok &= Take(s.lib, "sqlite_exec", a.exec);
        ok &= Take(s.lib, "sqlite_freemem", a.freemem);
        ok &= Take(s.lib, "sqlite_open", a.open);
        a.complete = ok;
        s.bound = true;
    }
    return s.api2.complete ? &s.api2 : nullptr;
}

void AddSQLiteDriverRef() {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    ++libs.driverRefs;
}

void ReleaseSQLiteDriverRef() {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    --libs.driverRefs;
}

int UnloadSQLiteLibraries() {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    // One live driver of any kind blocks the whole unload, because the count is not kept per
    // library.
    if (libs.driverRefs > 0)
        return 0;
    int unloaded = 0;
    for (LibraryState& s : libs.state) {
        // Counted before Close, while IsOpen still tells the truth. With the encrypting build
        // opened here and the plain one reused, the answer is 1.
        if (s.lib.IsOpen() && s.loadedByUs)
            ++unloaded;
        // A reference taken on a copy that was already loaded is given back too;
        // that leaves the library where it was.
        s.lib.Close();
        s.loadedByUs = false;
        s.loadTried = false;
        s.sharedCacheOn = false;
        s.bound = false;
        // Clearing the tables removes addresses that pointed into the closed library and resets
        // complete to false. The file name and the preference are kept.
        s.api3 = SQLite3Api{};
        s.api2 = SQLite2Api{};
    }
    return unloaded;
}

void SelectSQLiteLibrary(const char* name) {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    // The null test must come first, as strcasecmp needs a real string. "SEE" gives true and
    // "sqlite3nq" gives false. Only the preference changes; nothing is loaded or bound here.
    libs.preferEncrypting =
        name && (strcasecmp(name, "see") == 0 || strcasecmp(name, "sqlite3nqee") == 0);
}

bool IsEncryptingSQLitePreferred() {
    Libraries& libs = Libs();
    std::lock_guard<std::mutex> g(libs.lock);
    return libs.preferEncrypting;
}
