/* A SQLite extension for the tests: loading it adds the SQL function
 * probe_loaded(), which answers 'loaded'. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

static void ProbeLoaded(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    (void)argv;
    sqlite3_result_text(context, "loaded", -1, SQLITE_STATIC);
}

int sqlite3_probeextension_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function(db, "probe_loaded", 0, SQLITE_UTF8, 0, ProbeLoaded, 0, 0);
}
