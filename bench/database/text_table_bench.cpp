// Reading text tables and string tables: a text table cuts single fields
// out of its row lines and splits a row only when a later column is read;
// a loaded string table answers from memory where an unloaded one queries.

#include "database/db_server.h"
#include "database/string_table.h"
#include "database/text_db.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

// Times column reads over a text table and key lookups in a string table. Each side has a fixture
// function that fills a static pointer on its first call and keeps the object for the life of the
// process; the benchmarks call it ahead of their timed loops, so building the data is not
// measured. The text table is serialised into a byte string and loaded back from it, while the
// string table lives in an SQLite file in the temporary folder.
constexpr int kRows = 5000;
constexpr int kColumns = 12;

CTextDB& TextDB() {
    static CTextDB* db = [] {
        std::string bytes;
        CArchive out(bytes);
        out.WriteInt(5);
        out.WriteInt(0);
        out.WriteCount(0);
        out.WriteCount(1);
        // A table built through the archive form, as a file would give it.
        std::string tableBytes;
        CArchive t(tableBytes);
        t.WriteCount(0);
        t.WriteString("T");
        CNorqString columns;
        for (int c = 0; c < kColumns; ++c)
            columns += (c ? ";C" : "C") + std::to_string(c);
        t.WriteString(columns);
        t.WriteInt(kRows);
        t.WriteInt(1);
        t.WriteInt(kRows);
        t.WriteCount(kRows);
        for (int r = 0; r < kRows; ++r) {
            CNorqString line;
            // Row 3 becomes "k300;v301;...;v311". With 12 columns, below the step of 100, no two
            // cells of the table share a number.
            for (int c = 0; c < kColumns; ++c)
                line += (c ? ";v" : "k") + std::to_string(r * 100 + c);
            t.WriteString(line);
        }
        // An object header as in MFC archives: the new-class tag 0xFFFF, schema 1, the name length
        // 10 and the ten letters of the class name without a terminator. The length must match the
        // name, or the reader would take up the table's bytes at the wrong place.
        out.WriteWord(0xFFFF);
        out.WriteWord(1);
        out.WriteWord(10);
        out.Write("CTextTable", 10);
        out.Write(tableBytes.data(), tableBytes.size());
        auto* d = new CTextDB;
        CArchive in = CArchive::FromBytes(bytes);
        d->LoadFromArchive(in);
        return d;
    }();
    return *db;
}

void BM_TextTableColumn(benchmark::State& state) {
    const int column = static_cast<int>(state.range(0));
    CTextTable t;
    TextDB().GetTable(t, "T");
    for (auto _ : state) {
        size_t total = 0;
        for (t.MoveTo(0); !t.IsEnd(); t.MoveTo(t.GetCurrentRow() + 1))
            total += t.GetString(column).size() + t.GetString(0).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextTableColumn)->Arg(1)->Arg(kColumns - 1);

CDBServer& StringServer() {
    static CDBServer* server = [] {
        auto* s = new CDBServer;
        const std::string path =
            (std::filesystem::temp_directory_path() / "varnel_string_table_bench.db").string();
        // A file left by an earlier run would already hold TEXTS, and CREATE TABLE would fail on
        // it.
        std::filesystem::remove(path);
        s->InitDB("SQLITE;" + path, "STANDARD_DB", "");
        s->ExecSQL("", "CREATE TABLE TEXTS(QVCR_CODE TEXT PRIMARY KEY, DE TEXT, EN TEXT)");
        // One transaction around the 2,000 inserts; otherwise SQLite would commit each of them
        // separately.
        s->ExecSQL("", "BEGIN");
        for (int i = 0; i < 2000; ++i)
            s->ExecSQL("", "INSERT INTO TEXTS VALUES('K" + std::to_string(i) + "', 'de" +
                               std::to_string(i) + "', 'en" + std::to_string(i) + "')");
        s->ExecSQL("", "COMMIT");
        return s;
    }();
    return *server;
}

void BM_StringTableLookup(benchmark::State& state) {
    CDBServer& server = StringServer();
    CQVStringTable table(&server, server.GetDatabase("STANDARD_DB"));
    table.SetTableName("TEXTS");
    table.SetLanguage("EN");
    if (state.range(0))
        table.Load("");
    int i = 0;
    for (auto _ : state) {
        // The keys run from K0 to K1999 and start over, so each lookup is for a key that was
        // inserted. The text is built anew because the call works on it in place; that cost is
        // part of the time.
        CNorqString text = "|K" + std::to_string(i++ % 2000) + "| and more";
        benchmark::DoNotOptimize(table.TranslateInPlace(text, nullptr));
    }
}
BENCHMARK(BM_StringTableLookup)->Arg(0)->Arg(1);

} // namespace
