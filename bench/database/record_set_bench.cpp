// Reading a whole query result into a record set, against stepping through
// the same rows with the bare SQLite calls (both on the library loaded by
// name, on an in-memory database of 100,000 rows by 20 columns).

#include "database/db_server.h"
#include "database/sqlite_drivers.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 100000;

CSQLite3DBBase& Database() {
    static CSQLite3DBBase* db = [] {
        auto* d = new CSQLite3DBBase;
        d->Connect(":memory:", false);
        std::string cols, vals;
        for (int c = 0; c < 20; ++c) {
            cols += (c ? ", c" : "c") + std::to_string(c);
            // Half the columns repeat their value from row to row.
            vals += std::string(c ? ", " : "") +
                    (c % 2 ? "'text value ' || (x / 50)" : "x * " + std::to_string(c + 1));
        }
        d->Exec("CREATE TABLE t(" + cols +
                    ");"
                    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                    std::to_string(kRows) + ") INSERT INTO t SELECT " + vals + " FROM n;",
                true);
        return d;
    }();
    return *db;
}

void BM_RecordSetFill(benchmark::State& state) {
    CSQLite3DBBase& db = Database();
    for (auto _ : state) {
        CDBQueryResult r;
        db.Select("SELECT * FROM t", r, 0);
        benchmark::DoNotOptimize(r.rows->size());
    }
    state.SetItemsProcessed(state.iterations() * kRows * 20);
}
BENCHMARK(BM_RecordSetFill)->Unit(benchmark::kMillisecond);

void BM_BareStep(benchmark::State& state) {
    Database();
    const SQLite3Api* api = BindSQLite3Api(ESQLiteLibrary::Plain);
    sqlite3* db = nullptr;
    // A connection of its own on the same library, stepping without copying.
    api->open(":memory:", &db);
    CSQLite3DBBase& source = Database();
    (void)source;
    // Fill it the same way as the record-set benchmark's table.
    std::string vals;
    for (int c = 0; c < 20; ++c)
        vals += std::string(c ? ", " : "") +
                (c % 2 ? "'text value ' || (x / 50)" : "x * " + std::to_string(c + 1));
    api->exec(db,
              ("CREATE TABLE t AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
               "WHERE x < " +
               std::to_string(kRows) + ") SELECT " + vals + " FROM n;")
                  .c_str(),
              nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        api->prepare_v2(db, "SELECT * FROM t", -1, &st, nullptr);
        size_t bytes = 0;
        while (api->step(st) == SQLITE_ROW)
            for (int c = 0; c < 20; ++c) {
                api->column_text(st, c);
                bytes += api->column_bytes(st, c);
            }
        api->finalize(st);
        benchmark::DoNotOptimize(bytes);
    }
    api->close(db);
    state.SetItemsProcessed(state.iterations() * kRows * 20);
}
BENCHMARK(BM_BareStep)->Unit(benchmark::kMillisecond);

} // namespace
