#include "database/sql_functions.h"

#include "database/db_env.h"

namespace {

// Functions of the catalogue's search queries come here once their meaning
// is built; until then the table is empty.
const CSqlFunction kFunctions[] = {
    {nullptr, 0, nullptr},
};

} // namespace

const CSqlFunction* SqlFunctions(int& count) {
    count = static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]) - 1;
    return kFunctions;
}

int RegisterSqlFunctions(const SQLite3Api& api, sqlite3* db) {
    int count = 0;
    const CSqlFunction* f = SqlFunctions(count);
    int registered = 0;
    for (int i = 0; i < count; ++i) {
        if (api.create_function(db, f[i].name, f[i].argumentCount, SQLITE_UTF8, nullptr,
                                f[i].function, nullptr, nullptr) == SQLITE_OK)
            ++registered;
        else
            DBLog(std::string("SQLITE3: cannot register SQL function ") + f[i].name + "\n");
    }
    return registered;
}
