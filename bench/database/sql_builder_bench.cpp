// Building a named statement: two queries on the catalogue database (the
// statement and its variables) and the one-pass fill. Every mask, combo box
// and z-table recheck pays this.

#include "database/db_server.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

CDBServer& Server() {
    static CDBServer* server = [] {
        auto* s = new CDBServer;
        const std::string path =
            (std::filesystem::temp_directory_path() / "varnel_sql_builder_bench.db").string();
        std::filesystem::remove(path);
        s->InitDB("SQLITE;" + path, "STANDARD_DB", "");
        s->ExecSQL("", "CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);"
                       "CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, "
                       "prog_context TEXT, format TEXT);"
                       "INSERT INTO SQL_STATEMENTS VALUES('S', 'SELECT * FROM parts WHERE a = :A "
                       "AND b = :B AND c = :C -- note\\nAND d = :D AND e = :E', '');"
                       "INSERT INTO SQL_IN_VARS VALUES('S', ':A', 'a', 'MASKE', 'text'),"
                       "('S', ':B', 'b', 'MASKE', 'text'), ('S', ':C', 'c', 'MASKE', 'zahl'),"
                       "('S', ':D', 'd', 'MASKE', 'zahl'), ('S', ':E', 'e', 'MASKE', 'text');");
        // Filler statements, so that the lookups search a realistic table.
        for (int i = 0; i < 2000; ++i)
            s->ExecSQL("", "INSERT INTO SQL_STATEMENTS VALUES('F" + std::to_string(i) +
                               "', 'SELECT 1', '')");
        return s;
    }();
    return *server;
}

void BM_BuildStatement(benchmark::State& state) {
    CDBServer& server = Server();
    const CDBStringMap mask = {{"a", "x"}, {"b", "O'Ring"}, {"c", "3"}, {"d", "4.5"}, {"e", "e"}};
    for (auto _ : state) {
        std::string dbName;
        benchmark::DoNotOptimize(server.BuildStatement(nullptr, "S", "", mask, dbName));
    }
}
BENCHMARK(BM_BuildStatement)->Unit(benchmark::kMicrosecond);

} // namespace
