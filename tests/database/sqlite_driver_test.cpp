// The SQLite drivers against real files: key handling, the header test and
// the fallback to SQLite 2, the busy handler against a second process, the
// in-memory copy and the driver options.

#include "database/db_server.h"
#include "database/sqlite_drivers.h"

#include "db_fixture.h"
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/store.h"

#include <atomic>
#include <optional>
#include <chrono>
#include <filesystem>
#include <thread>
#include <sys/stat.h>
#include <ctime>

using dbtest::DbTest;

namespace {

class SQLiteDriverTest : public DbTest {
protected:
    std::string One(CSQLiteDBBaseInterface& driver, const std::string& sql) {
        CDBQueryResult r;
        if (!driver.Select(sql, r, 0) || !r.rows || r.rows->empty() || !(*r.rows)[0]->cells[0])
            return "<none>";
        return *(*r.rows)[0]->cells[0];
    }
};

TEST_F(SQLiteDriverTest, KeyedNamesAndTheHeaderTest) {
    dbtest::MakeSqlite3(Path("plain.db"), "CREATE TABLE t(x);");
    dbtest::MakeKeyed(Path("keyed.db"), "k", "CREATE TABLE t(x);");
    dbtest::MakeSqlite2(Path("old.db"), "CREATE TABLE t(x);");
    std::ofstream(Path("short.db")) << "tiny";

    struct Case {
        std::string name;
        bool ok;
        std::string working, path, keyStatement;
        bool keyed;
    } cases[] = {
        // An existing plain file opens without key, whatever the key part.
        {":see::" + Path("plain.db"), true, Path("plain.db"), Path("plain.db"), "", false},
        {":see:k:" + Path("plain.db"), true, Path("plain.db"), Path("plain.db"), "", false},
        // Anything else gets the key pragma, quotes inside the key doubled.
        {":see:k:" + Path("keyed.db"), true, Path("keyed.db"), Path("keyed.db"), "PRAGMA key = 'k'",
         true},
        {":see:a'b:" + Path("new.db"), true, Path("new.db"), Path("new.db"), "PRAGMA key = 'a''b'",
         true},
        // The marker counts anywhere, and only with a ':' after it.
        {"x:see:k:" + Path("keyed.db"), true, Path("keyed.db"), Path("keyed.db"),
         "PRAGMA key = 'k'", true},
        {":cerod:k:" + Path("plain.db"), true, Path("plain.db"), Path("plain.db"), "", false},
        {":cerod:k:" + Path("keyed.db"), true, ":cerod:k:" + Path("keyed.db"), Path("keyed.db"), "",
         false},
        {":memory:", true, ":memory:", "", "", false},
        {Path("plain.db"), true, Path("plain.db"), Path("plain.db"), "", false},
        {Path("missing.db"), true, Path("missing.db"), Path("missing.db"), "", false},
        {Path("short.db"), true, Path("short.db"), Path("short.db"), "", false},
        {Path("old.db"), false, "", "", "", false},
        {"", false, "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSQLiteKeyedName r;
        ASSERT_EQ(ResolveSQLiteKeyedName(c.name, r), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(r.workingName, c.working);
        EXPECT_EQ(r.filePath, c.path);
        EXPECT_EQ(r.keyStatement, c.keyStatement);
        EXPECT_EQ(r.keyed, c.keyed);
    }
}

TEST_F(SQLiteDriverTest, KeysOpenTheirFilesAndWrongKeysFail) {
    dbtest::MakeKeyed(Path("q.db"), "it''s", "CREATE TABLE t(x); INSERT INTO t VALUES(5);");
    {
        CSQLite3DBBase d;
        ASSERT_TRUE(d.Connect(":see:it's:" + Path("q.db"), false));
        EXPECT_TRUE(d.IsKeyed());
        EXPECT_EQ(One(d, "SELECT x FROM t"), "5");
        EXPECT_EQ(d.GetConnectName(), Path("q.db"));
        // While the file is open with its key, a wrong key still fails.
        CSQLite3DBBase second;
        EXPECT_FALSE(second.Connect(":see:other:" + Path("q.db"), false));
        CSQLite3DBBase right;
        ASSERT_TRUE(right.Connect(":see:it's:" + Path("q.db"), false));
        EXPECT_EQ(One(right, "SELECT x FROM t"), "5");
    }
    CSQLite3DBBase wrong;
    EXPECT_FALSE(wrong.Connect(":see:other:" + Path("q.db"), false));
    EXPECT_FALSE(wrong.IsOpen());
    EXPECT_NE(wrong.GetLastError(false).find("not a database"), std::string::npos);
    // Without a key the file is no SQLite 3 file at all.
    CSQLite3DBBase none;
    EXPECT_FALSE(none.Connect(Path("q.db"), false));
    // The file is left as it was.
    CSQLite3DBBase again;
    ASSERT_TRUE(again.Connect(":see:it's:" + Path("q.db"), false));
    EXPECT_EQ(One(again, "SELECT count(*) FROM t"), "1");
}

TEST_F(SQLiteDriverTest, Sqlite2FilesFallBackToTheSqlite2Driver) {
    dbtest::MakeSqlite2(Path("old.db"),
                        "CREATE TABLE a(id INTEGER, v REAL, d DOUBLE, s VARCHAR(9));"
                        "INSERT INTO a VALUES(1, 1.5, 2.5, 'x');"
                        "CREATE TABLE b(id INTEGER, w TEXT); INSERT INTO b VALUES(1, NULL);");
    CSQLite3DBBase v3;
    EXPECT_FALSE(v3.Connect(Path("old.db"), false));

    CSQLite2DBBase v2;
    ASSERT_TRUE(v2.Connect(Path("old.db"), false));
    CDBQueryResult r;
    ASSERT_TRUE(v2.Select("SELECT * FROM a", r, 0));
    EXPECT_EQ((*r.types)["id"], DB_TYPE_INTEGER);
    EXPECT_EQ((*r.types)["v"], DB_TYPE_DOUBLE);
    EXPECT_EQ((*r.types)["d"], DB_TYPE_DOUBLE);
    EXPECT_EQ((*r.types)["s"], DB_TYPE_OTHER);

    // Qualified names lose their table unless the flag keeps them.
    const std::string join = "SELECT a.id AS \"a.id\", b.w AS \"b.w\" FROM a JOIN b ON a.id = b.id";
    CDBQueryResult bare, qualified;
    ASSERT_TRUE(v2.Select(join, bare, 0));
    ASSERT_TRUE(v2.Select(join, qualified, 1));
    EXPECT_EQ(bare.columns->count("id"), 1u);
    EXPECT_EQ(bare.columns->count("w"), 1u);
    EXPECT_EQ(qualified.columns->count("a.id"), 1u);
    EXPECT_EQ(qualified.columns->count("id"), 0u);
    EXPECT_FALSE((*bare.rows)[0]->cells[1]); // NULL stays empty

    EXPECT_FALSE(v2.Select("SELECT * FROM nowhere", r, 0));
    EXPECT_EQ(v2.GetLastError(true), "no such table: nowhere");
    EXPECT_EQ(v2.GetLastError(false), "");
    std::string v;
    EXPECT_TRUE(v2.GetOption("connect", v));
    EXPECT_EQ(v, Path("old.db"));
    EXPECT_FALSE(v2.SetOption("null_data", "1"));
    EXPECT_FALSE(v2.GetOption("null_data", v));

    // No key ever reaches SQLite 2, where it would become a file name.
    CSQLite2DBBase keyed;
    EXPECT_FALSE(keyed.Connect(":see:k:" + Path("old.db"), false));
}

TEST_F(SQLiteDriverTest, MissingFileIsCreatedAndDeletedWhenLeftEmpty) {
    const std::string empty = Path("empty.db"), used = Path("used.db");
    {
        CSQLite3DBBase d;
        ASSERT_TRUE(d.Connect(empty, false));
        EXPECT_TRUE(std::filesystem::exists(empty));
    }
    EXPECT_FALSE(std::filesystem::exists(empty));
    {
        CSQLite3DBBase d;
        ASSERT_TRUE(d.Connect(used, false));
        ASSERT_TRUE(d.Exec("CREATE TABLE t(x)", true));
    }
    EXPECT_TRUE(std::filesystem::exists(used));
}

// Waits until the file's times are old enough for a change after now to
// show in them (the driver trusts them only then).
void WaitUntilSettled(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const auto age = [&](const timespec& t) {
            return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
        };
        if (age(st.st_mtim) > 200 && age(st.st_ctim) > 200)
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST_F(SQLiteDriverTest, AQueryOnAMissingTableFailsAlikeUntilTheTableIsMade) {
    const std::string file = Path("m.db");
    dbtest::MakeSqlite3(file, "CREATE TABLE other(x);");
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(file, false));
    EnableLog();
    WaitUntilSettled(file);
    CDBQueryResult r;
    for (int i = 0; i < 3; ++i) {
        d.ClearLastSQLState();
        EXPECT_FALSE(d.Select("SELECT * FROM t", r, 0));
        EXPECT_EQ(d.GetLastError(false), "no such table: t");
        EXPECT_FALSE(d.SelectFormatted("SELECT * FROM t WHERE x = ?", {CSqlParam::Text("a")}, r));
        EXPECT_EQ(d.GetLastError(false), "no such table: t");
    }
    // Logged once, as before.
    const std::string log = LogText();
    const size_t first = log.find("no such table: t");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("no such table: t", first + 1), std::string::npos) << log;
    // Made by this connection: found at once.
    ASSERT_TRUE(d.Exec("CREATE TABLE t(x); INSERT INTO t VALUES('a');", true));
    EXPECT_EQ(One(d, "SELECT * FROM t"), "a");
    // Made by another connection, also through a statement given as a
    // query, and by another process's write to the file.
    WaitUntilSettled(file);
    EXPECT_FALSE(d.Select("SELECT * FROM u", r, 0));
    {
        CSQLite3DBBase other;
        ASSERT_TRUE(other.Connect(file, false));
        ASSERT_TRUE(other.Exec("CREATE TABLE u(y); INSERT INTO u VALUES('b');", true));
    }
    // Also once the file's times are old again.
    WaitUntilSettled(file);
    EXPECT_EQ(One(d, "SELECT * FROM u"), "b");
    WaitUntilSettled(file);
    EXPECT_FALSE(d.Select("SELECT * FROM v", r, 0));
    CDBQueryResult made;
    d.Select("CREATE TABLE v(z)", made, 0);
    EXPECT_TRUE(d.Select("SELECT * FROM v", r, 0));
    WaitUntilSettled(file);
    EXPECT_FALSE(d.Select("SELECT * FROM w", r, 0));
    dbtest::MakeSqlite3(file, "CREATE TABLE w(q); INSERT INTO w VALUES('c');");
    WaitUntilSettled(file);
    EXPECT_EQ(One(d, "SELECT * FROM w"), "c");
}

TEST_F(SQLiteDriverTest, WithinOneChangeCheckScopeOnlyTheProcessesOwnWritesShowAtOnce) {
    const std::string file = Path("s.db");
    dbtest::MakeSqlite3(file, "CREATE TABLE other(x);");
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(file, false));
    CDBQueryResult r;
    WaitUntilSettled(file);
    {
        ChangeCheckScope request;
        EXPECT_FALSE(d.Select("SELECT * FROM t", r, 0));
        // Another connection of the process writes: seen in the same scope.
        CSQLite3DBBase other;
        ASSERT_TRUE(other.Connect(file, false));
        ASSERT_TRUE(other.Exec("CREATE TABLE t(x); INSERT INTO t VALUES('a');", true));
        EXPECT_EQ(One(d, "SELECT * FROM t"), "a");
    }
    WaitUntilSettled(file);
    {
        ChangeCheckScope request;
        EXPECT_FALSE(d.Select("SELECT * FROM w", r, 0));
        // A writer outside the connections shows from the next scope on.
        dbtest::MakeSqlite3(file, "CREATE TABLE w(q); INSERT INTO w VALUES('c');");
        WaitUntilSettled(file);
        EXPECT_FALSE(d.Select("SELECT * FROM w", r, 0));
        ChangeCheckScope nested; // joins the outer one
        EXPECT_FALSE(d.Select("SELECT * FROM w", r, 0));
    }
    ChangeCheckScope next;
    EXPECT_EQ(One(d, "SELECT * FROM w"), "c");
}

TEST_F(SQLiteDriverTest, AWriteOfAnotherThreadShowsInTheScopeOnceItEnds) {
    // A stamp taken while another thread's write still ran saw the files
    // before the write: it must not outlive the write.
    const std::string file = Path("w.db");
    dbtest::MakeSqlite3(file, "CREATE TABLE other(x);");
    CSQLite3DBBase d, writer;
    ASSERT_TRUE(d.Connect(file, false));
    ASSERT_TRUE(writer.Connect(file, false));
    WaitUntilSettled(file);
    ChangeCheckScope request;
    CDBQueryResult r;
    EXPECT_FALSE(d.Select("SELECT * FROM t", r, 0));
    std::atomic<bool> done{false};
    bool wrote = false;
    std::thread write([&] {
        // Long enough for the reader to look at the files while it runs.
        wrote = writer.Exec("CREATE TABLE t AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                            "SELECT x + 1 FROM c WHERE x < 2000000) SELECT max(x) AS x FROM c",
                            true);
        done = true;
    });
    while (!done)
        d.Select("SELECT * FROM t", r, 0);
    write.join();
    ASSERT_TRUE(wrote);
    EXPECT_EQ(One(d, "SELECT * FROM t"), "2000000");
}

TEST_F(SQLiteDriverTest, BlankTextsAnswerTrueWithoutRows) {
    const std::string file = Path("b.db");
    dbtest::MakeSqlite3(file, "CREATE TABLE t(x); INSERT INTO t VALUES('a');");
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(file, false));
    CDBQueryResult r;
    EXPECT_FALSE(d.Select("SELECT * FROM missing", r, 0));
    for (const char* blank : {"", " \t\r\n "}) {
        SCOPED_TRACE(blank);
        CDBQueryResult empty;
        EXPECT_TRUE(d.Select(blank, empty, 0));
        EXPECT_FALSE(empty.rows);
        EXPECT_TRUE(d.SelectFormatted(blank, {CSqlParam::Text("a")}, empty));
        EXPECT_FALSE(empty.rows);
        EXPECT_EQ(d.GetLastError(false), "no such table: missing");
    }
    EXPECT_EQ(One(d, "SELECT * FROM t"), "a");
}

TEST_F(SQLiteDriverTest, TypesComeFromTheFirstRow) {
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(":memory:", false));
    ASSERT_TRUE(d.Exec("CREATE TABLE t(a, b, c); INSERT INTO t VALUES(NULL, 1, 'x');"
                       "INSERT INTO t VALUES(2, 2.5, 3);",
                       true));
    CDBQueryResult r;
    ASSERT_TRUE(d.Select("SELECT * FROM t ORDER BY rowid", r, 0));
    EXPECT_EQ((*r.types)["a"], DB_TYPE_OTHER);
    EXPECT_EQ((*r.types)["b"], DB_TYPE_INTEGER);
    EXPECT_EQ((*r.types)["c"], DB_TYPE_OTHER);
    EXPECT_EQ(*(*r.rows)[1]->cells[0], "2");
}

TEST_F(SQLiteDriverTest, OptionsAndOpenCount) {
    dbtest::MakeSqlite3(Path("o.db"), "CREATE TABLE t(x);");
    CSQLite3DBBase d;
    ASSERT_TRUE(d.OpenWithOptions(Path("o.db"), "someOption", false));
    ASSERT_TRUE(d.OpenWithOptions(Path("o.db"), "other", false));
    std::string v;
    const std::pair<const char*, std::string> expected[] = {
        {"type", "SQLITE3"},         {"connect", Path("o.db")}, {"connect_options", "other"},
        {"FILE_PATH", Path("o.db")}, {"multithread", "0"},      {"driver_connections", "2"},
        {"null_data", "0"},
    };
    for (const auto& [name, value] : expected) {
        EXPECT_TRUE(d.GetOption(name, v)) << name;
        EXPECT_EQ(v, value) << name;
    }
    EXPECT_FALSE(d.GetOption("nope", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(d.SetOption("multithread", "1"));
    EXPECT_FALSE(d.SetOption("type", "x"));
    // Statements without a result still run.
    EXPECT_TRUE(d.Exec("INSERT INTO t VALUES(1)", true));
    EXPECT_FALSE(d.Exec("not sql", false));
}

TEST_F(SQLiteDriverTest, LoadIntoMemoryLeavesTheFileAlone) {
    dbtest::MakeSqlite3(Path("m.db"), "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    {
        CSQLite3DBBase d;
        ASSERT_TRUE(d.OpenWithOptions(Path("m.db"), "LoadDBInMemory", false));
        EXPECT_EQ(One(d, "SELECT count(*) FROM t"), "1");
        ASSERT_TRUE(d.Exec("INSERT INTO t VALUES(2)", true));
        EXPECT_EQ(One(d, "SELECT count(*) FROM t"), "2");
    }
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(Path("m.db"), false));
    EXPECT_EQ(One(d, "SELECT count(*) FROM t"), "1");
}

// A second process holds an exclusive lock; the busy handler waits it out
// when the lock goes while it retries, and gives up when it stays.
TEST_F(SQLiteDriverTest, BusyHandlerRetriesAgainstASecondProcess) {
    dbtest::MakeSqlite3(Path("b.db"), "CREATE TABLE t(x);");
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(Path("b.db"), false));
    EnableLog();

    {
        // The lock goes once the handler has retried (each log line is
        // written at once, so the watch sees it).
        GetLogFile()->SetAutoFlush(true);
        dbtest::SqliteLockHolder holder(Path("b.db"), "t");
        holder.ReleaseWhen([&] {
            return dbtest::ReadFile(Path("log.txt")).find("sqlite3_busy_handler called 1/20") !=
                   std::string::npos;
        });
        EXPECT_TRUE(d.Exec("INSERT INTO t VALUES(1)", true));
    }
    GetLogFile()->SetAutoFlush(false);
    EXPECT_EQ(One(d, "SELECT count(*) FROM t"), "2");

    // 21 retries of at most 59 ms: the handler gives up while the lock stays.
    std::optional<dbtest::SqliteLockHolder> holder;
    holder.emplace(Path("b.db"), "t");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.Exec("INSERT INTO t VALUES(2)", true));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(d.GetLastError(true), "database is locked");
    // A query gives up the same way and delivers nothing.
    CDBQueryResult r;
    EXPECT_FALSE(d.Select("SELECT * FROM t", r, 0));
    EXPECT_EQ(r.rows, nullptr);
    EXPECT_EQ(d.GetLastError(false), "database is locked");
    holder.reset();
    EXPECT_GE(waited, std::chrono::milliseconds(21 * 20));
    const std::string log = LogText();
    EXPECT_NE(
        log.find("SQLITE3: sqlite3_exec error: 'database is locked', sql-statement: INSERT INTO "
                 "t VALUES(2)\n"),
        std::string::npos);
    EXPECT_NE(log.find("SQLITE3: sqlite3_finalize error: 'database is locked'\n"),
              std::string::npos);

    EXPECT_EQ(CSQLite3DBBase::BusyHandler(nullptr, 21), 0);
    EXPECT_EQ(CSQLite3DBBase::BusyHandler(nullptr, 20), 1);
}

TEST_F(SQLiteDriverTest, PreferredLibrary) {
    dbtest::MakeSqlite3(Path("p.db"), "CREATE TABLE t(x);");
    for (const char* name : {"see", "SQLITE3NQEE"}) {
        SelectSQLiteLibrary(name);
        EXPECT_TRUE(IsEncryptingSQLitePreferred()) << name;
    }
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(Path("p.db"), false));
    EXPECT_EQ(d.Library(), ESQLiteLibrary::Encrypting);
    SelectSQLiteLibrary(nullptr);
    EXPECT_FALSE(IsEncryptingSQLitePreferred());
    SelectSQLiteLibrary("sqlite3nq");
    EXPECT_FALSE(IsEncryptingSQLitePreferred());
    CSQLite3DBBase plain;
    ASSERT_TRUE(plain.Connect(Path("p.db"), false));
    EXPECT_EQ(plain.Library(), ESQLiteLibrary::Plain);
}

TEST_F(SQLiteDriverTest, CeroedNamesCreateNoFile) {
    // No build here reads ":cerod:" names; such a name must not become a file.
    CSQLite3DBBase d;
    EXPECT_FALSE(d.Connect(":cerod:k:" + Path("nothing.db"), false));
    EXPECT_FALSE(std::filesystem::exists(Path("nothing.db")));
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
        EXPECT_EQ(entry.path().filename().string().find(":cerod:"), std::string::npos);
}

} // namespace

namespace {

// One connection serves queries and writes from several threads at once.
TEST_F(SQLiteDriverTest, OneConnectionServesSeveralThreads) {
    dbtest::MakeSqlite3(Path("mt.db"), "CREATE TABLE t(x INTEGER);");
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(Path("mt.db"), false));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (!d.Exec("INSERT INTO t VALUES(" + std::to_string(t * 100 + i) + ")", true))
                    ++failures;
                CDBQueryResult r;
                if (!d.Select("SELECT count(*) FROM t", r, 0))
                    ++failures;
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(One(d, "SELECT count(*) FROM t"), "200");
}

} // namespace

namespace {

// A database on a CD-ROM drive is copied to a temporary file when the
// catalogue asks for it; the source stays untouched.
TEST_F(SQLiteDriverTest, CdRomDatabasesAreCopiedFirst) {
    dbtest::MakeSqlite3(Path("cd.db"), "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    const std::string source = Path("cd.db");
    CSQLite3DBBase::SetCdRomProbe([&](const std::string& path) { return path == source; });
    GetGlobalStore().SetBool("CATALOG.DEFAULTDATABASE.DBCOPY_ENABLED", true);
    EnableLog();
    std::string copy;
    {
        CSQLite3DBBase d;
        ASSERT_TRUE(d.Connect(source, false));
        ASSERT_TRUE(d.GetOption("file_path", copy));
        EXPECT_NE(copy, source);
        EXPECT_EQ(copy.substr(copy.size() - 4), ".db3");
        EXPECT_TRUE(std::filesystem::exists(copy));
        ASSERT_TRUE(d.Exec("INSERT INTO t VALUES(2)", true));
        EXPECT_EQ(One(d, "SELECT count(*) FROM t"), "2");
    }
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_NE(LogText().find("SQLITE3: copy '" + source + "' to '" + copy +
                             "'\nSQLITE3: file copied successfully\n"),
              std::string::npos);
    {
        CSQLite3DBBase d;
        GetGlobalStore().SetBool("CATALOG.DEFAULTDATABASE.DBCOPY_ENABLED", false);
        ASSERT_TRUE(d.Connect(source, false));
        EXPECT_EQ(One(d, "SELECT count(*) FROM t"), "1");
    }
    // A cancelled copy falls back to the source file.
    GetGlobalStore().SetBool("CATALOG.DEFAULTDATABASE.DBCOPY_ENABLED", true);
    GetApp()->SetCancelFlag(true);
    {
        CSQLite3DBBase d;
        ASSERT_TRUE(d.Connect(source, false));
        std::string path;
        ASSERT_TRUE(d.GetOption("file_path", path));
        EXPECT_EQ(path, source);
    }
    GetApp()->SetCancelFlag(false);
    EXPECT_NE(LogText().find("SQLITE3: copy file error! errorcode = cancelled\n"),
              std::string::npos);
    CSQLite3DBBase::SetCdRomProbe([](const std::string&) { return false; });
}

} // namespace

namespace {

// The built-in key, computed apart from the program: AES-128 of the 16 key
// bytes under the container's built-in key, by the openssl tool.
std::string BuiltInKeyByOpenssl() {
    FILE* p = popen("printf 'Tovrek-Malbin\\0\\314\\314' | openssl enc -aes-128-ecb -nopad -K "
                    "$(printf KorvTelmaBrisune | od -An -tx1 | tr -d ' \\n') | od -An -tx1 | "
                    "tr -d ' \\n'",
                    "r");
    char buf[128] = {};
    size_t n = p ? fread(buf, 1, sizeof buf - 1, p) : 0;
    if (p)
        pclose(p);
    return std::string(buf, n);
}

TEST_F(SQLiteDriverTest, AnEmptyKeyPartMeansTheBuiltInKey) {
    const std::string key = BuiltInKeyByOpenssl();
    ASSERT_EQ(key.size(), 32u);
    dbtest::MakeKeyed(Path("builtin.db"), key, "CREATE TABLE t(x); INSERT INTO t VALUES(9);");
    EnableLog();
    CSQLite3DBBase d;
    ASSERT_TRUE(d.Connect(":see::" + Path("builtin.db"), false));
    EXPECT_TRUE(d.IsKeyed());
    EXPECT_EQ(One(d, "SELECT x FROM t"), "9");
    EXPECT_EQ(LogText().find(key), std::string::npos);

    CSQLiteKeyedName r;
    ASSERT_TRUE(ResolveSQLiteKeyedName(":cerod::" + Path("builtin.db"), r));
    EXPECT_EQ(r.workingName, ":cerod:" + key + ":" + Path("builtin.db"));
    EXPECT_TRUE(r.keyed);
}

} // namespace
