// The ODBC driver (see odbc_driver.h).

#include "database/odbc_driver.h"

#include "database/db_env.h"
#include "foundation/c_locale.h"
#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/norq_string.h"
#include "platform/lazy_library.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

// The ODBC driver manager is opened by the first connect: a catalogue
// without ODBC databases never maps it.
namespace {

// A local static, so the one library object is built at first use and shared by ConnectLocked and
// the wrapped ODBC functions below.
platform::CLazyLibrary& OdbcLibrary() {
    static platform::CLazyLibrary library("libodbc.so.2");
    return library;
}

} // namespace

// Each ODBC name listed here becomes a call through the lazily opened library instead of a linked
// symbol. A newly used ODBC function needs its own line, or the program would have to link the
// driver manager after all. The macros must come after the ODBC headers, whose declarations they
// would otherwise rewrite; within its own expansion a macro name is not expanded again.
#define VARNEL_ODBC(name) VARNEL_LAZY_FUNCTION(OdbcLibrary(), name)
#define SQLAllocHandle VARNEL_ODBC(SQLAllocHandle)
#define SQLBindParameter VARNEL_ODBC(SQLBindParameter)
#define SQLCloseCursor VARNEL_ODBC(SQLCloseCursor)
#define SQLDescribeColW VARNEL_ODBC(SQLDescribeColW)
#define SQLDescribeParam VARNEL_ODBC(SQLDescribeParam)
#define SQLDisconnect VARNEL_ODBC(SQLDisconnect)
#define SQLDriverConnectW VARNEL_ODBC(SQLDriverConnectW)
#define SQLExecDirect VARNEL_ODBC(SQLExecDirect)
#define SQLExecDirectW VARNEL_ODBC(SQLExecDirectW)
#define SQLExecute VARNEL_ODBC(SQLExecute)
#define SQLFetch VARNEL_ODBC(SQLFetch)
#define SQLFreeHandle VARNEL_ODBC(SQLFreeHandle)
#define SQLFreeStmt VARNEL_ODBC(SQLFreeStmt)
#define SQLGetConnectAttr VARNEL_ODBC(SQLGetConnectAttr)
#define SQLGetData VARNEL_ODBC(SQLGetData)
#define SQLGetDiagRecW VARNEL_ODBC(SQLGetDiagRecW)
#define SQLGetInfoW VARNEL_ODBC(SQLGetInfoW)
#define SQLMoreResults VARNEL_ODBC(SQLMoreResults)
#define SQLNumParams VARNEL_ODBC(SQLNumParams)
#define SQLNumResultCols VARNEL_ODBC(SQLNumResultCols)
#define SQLPrepareW VARNEL_ODBC(SQLPrepareW)
#define SQLSetConnectAttr VARNEL_ODBC(SQLSetConnectAttr)
#define SQLSetEnvAttr VARNEL_ODBC(SQLSetEnvAttr)
#define SQLSetStmtAttr VARNEL_ODBC(SQLSetStmtAttr)

namespace {

// Milliseconds that Reconnect waits: the first pause before it disconnects, the second only when
// m_connections is still above zero afterwards. They are shared by all connections and atomic
// because SetReconnectPauses writes them without a lock.
std::atomic<int> g_firstPauseMs{1000};
std::atomic<int> g_secondPauseMs{4000};

// The text of a completed connect string the driver may hand back.
constexpr SQLSMALLINT kConnectOutUnits = 4096;
// Information values are read into a buffer of this size.
constexpr SQLSMALLINT kInfoBuffer = 16383;
// Texts are read in pieces of this many bytes (or wide characters) first.
constexpr SQLLEN kFirstPiece = 80;
// Text parameters above this many bytes become long wide texts.
constexpr size_t kLongText = 4000;

// SQL_SUCCESS_WITH_INFO carries a warning, such as a text cut to the buffer, and the call's
// results are valid.
bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// After an execution SQL_NO_DATA means that an UPDATE or DELETE touched no row, which counts as
// success here. After SQLFetch the same code ends the rows, so FetchRows tests it by itself.
bool ExecSucceeded(SQLRETURN rc) {
    return Succeeded(rc) || rc == SQL_NO_DATA;
}

bool IsOption(const std::string& name, const char* what) {
    return strcasecmp(name.c_str(), what) == 0;
}

// The terminating zero is part of the vector: callers that pass a length hand over size() - 1,
// while SQL_NTS works with the zero itself.
std::vector<SQLWCHAR> ToWide(const std::string& utf8) {
    std::u16string w;
    Utf8ToWide(utf8, w);
    std::vector<SQLWCHAR> out(w.begin(), w.end());
    out.push_back(0);
    return out;
}

// The count is in UTF-16 units, not bytes, and no terminator is looked for, so the caller has to
// bound it by the size of its buffer.
std::string FromWide(const SQLWCHAR* p, size_t units) {
    std::u16string w(p, p + units);
    CNorqString out;
    WideToUtf8(w, out);
    return out;
}

bool IsWideType(int t) {
    return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

// How a result column is read.
enum class EReadAs { Int32, Double, Float, Text, Wide };

struct ColumnInfo {
    std::string name;
    EReadAs readAs = EReadAs::Text;
    int typeCode = DB_TYPE_OTHER;
};

// Chooses how FetchRows reads a column and which type code the result reports; the two need not
// agree. BIGINT, NUMERIC and DECIMAL are reported as DB_TYPE_DOUBLE but read as text, since a
// double holds only about 15 digits and 12345678901234567890 would lose its last ones.
void ClassifyColumn(SQLSMALLINT sqlType, ColumnInfo& c) {
    switch (sqlType) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        c.readAs = EReadAs::Wide;
        c.typeCode = DB_TYPE_OTHER;
        break;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        c.readAs = EReadAs::Int32;
        c.typeCode = DB_TYPE_INTEGER;
        break;
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        c.readAs = EReadAs::Text;
        c.typeCode = DB_TYPE_DOUBLE;
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        c.readAs = EReadAs::Double;
        c.typeCode = DB_TYPE_DOUBLE;
        break;
    case SQL_REAL:
        c.readAs = EReadAs::Float;
        c.typeCode = DB_TYPE_DOUBLE;
        break;
    default: // character, binary, date and time, unknown
        c.readAs = EReadAs::Text;
        c.typeCode = DB_TYPE_OTHER;
        break;
    }
}

// A wide text whose characters all lie below 256 and that, taken as bytes,
// is valid UTF-8 was UTF-8 widened byte by byte: those bytes are the value.
std::string WideValueToUtf8(const std::u16string& w) {
    // For example, U+00E9 in UTF-8 is the bytes C3 A9; widened one by one they arrive as U+00C3
    // U+00A9, both below 256 and valid UTF-8 as bytes, so C3 A9 is returned. A real U+00E9
    // standing alone gives the byte E9, which is not valid UTF-8, and takes the normal conversion.
    if (std::all_of(w.begin(), w.end(), [](char16_t c) { return c < 256; })) {
        std::string bytes(w.begin(), w.end());
        // The validity test gets a C string and could not look past an embedded zero, so a text
        // that contains one is left to the conversion.
        if (bytes.find('\0') == std::string::npos && IsValidUtf8(bytes.c_str()))
            return bytes;
    }
    CNorqString out;
    WideToUtf8(w, out);
    RepairUtf8(out);
    return out;
}

// Reads a text column with SQLGetData in pieces: first kFirstPiece units;
// when the text is longer, the rest in one piece of its known length (or in
// pieces of 4096 units when the driver cannot tell). Answers 1 with the
// text, 0 for SQL NULL, -1 on an error (the diagnostic is the caller's).
template <typename Unit>
int ReadPieces(SQLHSTMT stmt, SQLUSMALLINT col, SQLSMALLINT cType, std::basic_string<Unit>& out) {
    constexpr SQLLEN unitSize = static_cast<SQLLEN>(sizeof(Unit));
    SQLLEN units = kFirstPiece;
    for (;;) {
        // One unit more than asked for, because SQLGetData writes a terminating zero: the first
        // round offers 81 units for 80 units of text. The zero filling matters when the driver
        // gives no length.
        std::vector<Unit> buf(static_cast<size_t>(units) + 1, Unit(0));
        SQLLEN ind = 0;
        SQLRETURN r = SQLGetData(stmt, col, cType, buf.data(), (units + 1) * unitSize, &ind);
        if (r == SQL_NO_DATA)
            return 1; // everything was read
        if (!Succeeded(r))
            return -1;
        if (ind == SQL_NULL_DATA)
            return 0;
        // The indicator tells how much was left before this call, not how much was delivered. With
        // 8-bit units a text of 200 gives have = 200 while 80 are in the buffer; those 80 are kept
        // and the next round asks for 200 - 80 = 120, which then fits.
        const SQLLEN have = ind == SQL_NO_TOTAL ? units : ind / unitSize;
        // SQL_SUCCESS_WITH_INFO can also carry a warning other than truncation; when the known
        // length fits into the buffer, this piece is still the last one.
        if (r == SQL_SUCCESS || (ind != SQL_NO_TOTAL && have <= units)) {
            auto end = buf.begin() + static_cast<ptrdiff_t>(std::min(have, units));
            // Without a total, the end of the last piece can only be found by its terminating
            // zero.
            if (ind == SQL_NO_TOTAL)
                end = std::find(buf.begin(), buf.begin() + units, Unit(0));
            out.append(buf.begin(), end);
            return 1;
        }
        // Cut off: the buffer is full and more follows.
        out.append(buf.begin(), buf.begin() + units);
        units = ind != SQL_NO_TOTAL ? have - units : 4096;
    }
}

// The description of a parameter when the driver cannot describe it: from
// the value's kind.
CSqlParamType TypeFromValue(const CSqlParam* p) {
    // The pointer is null when the statement has more markers than the caller gave values; such a
    // marker is treated as an integer NULL of unknown size, the -1 that Bind turns into 0. A text
    // of 3999 bytes becomes SQL_WVARCHAR, one of 4000 bytes SQL_WLONGVARCHAR.
    CSqlParamType t;
    if (!p || p->type == CSqlParam::EType::Null) {
        t.dataType = SQL_INTEGER;
        t.paramSize = static_cast<uint32_t>(-1);
    } else if (p->type == CSqlParam::EType::Bool) {
        t.dataType = SQL_BIT;
    } else if (p->type == CSqlParam::EType::Double) {
        t.dataType = SQL_DOUBLE;
    } else if (p->type == CSqlParam::EType::Int) {
        t.dataType = SQL_INTEGER;
    } else {
        t.dataType = p->text.size() < kLongText ? SQL_WVARCHAR : SQL_WLONGVARCHAR;
    }
    return t;
}

} // namespace

// One prepared statement and the values bound to its parameters. The
// buffers stay where they are between executions, so that an unchanged
// value needs no new binding.
struct CODBCSqliteBase::Statement {
    // SQLBindParameter stores the addresses of the value buffer and of the indicator, and
    // SQLExecute reads them later. A Param must therefore not move once it is bound: Prepare gives
    // the vector its size and nothing resizes it afterwards. The kind of the value decides which
    // of the buffers is in use.
    struct Param {
        CSqlParamType desc;
        bool bound = false;
        CSqlParam value; // the value last bound
        SQLSMALLINT cType = 0;
        std::string text;    // UTF-8 text
        std::u16string wide; // wide text (without the terminating zero)
        SQLINTEGER i32 = 0;
        SQLBIGINT i64 = 0;
        double dbl = 0;
        unsigned char bit = 0;
        SQLLEN indicator = 0;
    };
    std::string sql;
    SQLHSTMT handle = nullptr;
    std::vector<Param> params;

    // The handle goes with the object, so dropping a Statement is enough to release it. That has
    // to happen while the connection handle still exists, and DisconnectLocked therefore empties
    // the store before it disconnects.
    ~Statement() {
        if (handle)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
};

void CODBCSqliteBase::SetReconnectPauses(int firstMs, int secondMs) {
    g_firstPauseMs = firstMs;
    g_secondPauseMs = secondMs;
}

CODBCSqliteBase::CODBCSqliteBase() = default;

CODBCSqliteBase::~CODBCSqliteBase() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    DisconnectLocked();
}

// With the multithread option on, the guard is returned unlocked, so that statements of several
// threads may run side by side while the callers' code stays the same. Otherwise m_lock is held
// for the whole statement; it is recursive because Diagnostic, InfoText and Reconnect take it
// again further down.
CODBCSqliteBase::Guard CODBCSqliteBase::LockUnlessMultithread() {
    if (m_multithread)
        return Guard(m_lock, std::defer_lock);
    return Guard(m_lock);
}

// --- connect and disconnect --------------------------------------------------

bool CODBCSqliteBase::Connect(const std::string& connect, bool cdMode) {
    return OpenWithOptions(connect, std::string(), cdMode);
}

bool CODBCSqliteBase::OpenWithOptions(const std::string& connect, const std::string&, bool cdMode) {
    std::string text = connect;
    // The prefixes are no part of an ODBC connect string and are removed before it goes out.
    // "ODBC,ANSI;DSN=a" loses its first 10 characters, leaves "DSN=a" and sets m_ansi, after which
    // direct SQL is sent as plain bytes and text columns come back unrepaired. Repeated "ODBC;"
    // prefixes are all removed.
    if (text.rfind("ODBC,ANSI;", 0) == 0) {
        text.erase(0, 10);
        m_ansi = true;
    } else {
        while (text.rfind("ODBC;", 0) == 0)
            text.erase(0, 5);
    }
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Kept apart from the string the driver completes, since Reconnect falls back on it.
    m_given = text;
    return ConnectLocked(text, cdMode ? SQL_DRIVER_COMPLETE : SQL_DRIVER_NOPROMPT);
}

// Builds the connection in steps: library, environment, ODBC version, connection handle, connect,
// test statement. Once the environment exists, each failing step first records its diagnostic,
// which is read from a handle, and only then calls DisconnectLocked to free what has been built.
// The caller must hold m_lock.
bool CODBCSqliteBase::ConnectLocked(const std::string& connect, int mode) {
    if (m_connected || m_dbc || m_env)
        DisconnectLocked();
    // There is no window to show a driver's dialog in: every connect runs
    // without a prompt, and a caller that asked for one is told so.
    if (mode != SQL_DRIVER_NOPROMPT)
        DBLog("[ODBC: driver prompts are not shown: completion mode " + std::to_string(mode) +
              " asked, connecting without a prompt]\n");

    if (!OdbcLibrary().Load()) {
        // No handle exists yet that could be asked for a diagnostic, so the message is written by
        // hand and the state of an earlier error is removed.
        m_lastState.clear();
        m_lastError = "the ODBC driver manager cannot be loaded: " + OdbcLibrary().LastError();
        DBLog("[ODBC Error: \"" + m_lastError +
              "\", State: ] [SQL command: " + std::string(MaskSecrets(connect)) + "]\n");
        return false;
    }
    SQLHENV env = nullptr;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        m_lastState.clear();
        m_lastError = "cannot allocate an ODBC environment";
        DBLog("[ODBC Error: \"" + m_lastError +
              "\", State: ] [SQL command: " + std::string(MaskSecrets(connect)) + "]\n");
        return false;
    }
    m_env = env;
    // The environment has to know the ODBC version before a connection handle may be allocated
    // from it.
    if (!Succeeded(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                 reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        Diagnostic(SQL_HANDLE_ENV, env, connect);
        DisconnectLocked();
        return false;
    }
    SQLHDBC dbc = nullptr;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        // A failed allocation leaves its diagnostic on the parent handle: the environment here,
        // the connection when a statement handle cannot be allocated.
        Diagnostic(SQL_HANDLE_ENV, env, connect);
        DisconnectLocked();
        return false;
    }
    m_dbc = dbc;
    std::vector<SQLWCHAR> in = ToWide(connect);
    std::vector<SQLWCHAR> out(kConnectOutUnits + 1, 0);
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, in.data(), SQL_NTS, out.data(), kConnectOutUnits,
                                     &outLength, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
        Diagnostic(SQL_HANDLE_DBC, dbc, connect);
        DisconnectLocked();
        return false;
    }
    // Counted before the test below, so that a failure there still makes DisconnectLocked call
    // SQLDisconnect although m_connected is not set yet.
    ++m_connections;
    // A statement handle as a test of the new connection.
    SQLHSTMT test = nullptr;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &test))) {
        Diagnostic(SQL_HANDLE_DBC, dbc, connect);
        DisconnectLocked();
        return false;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, test);
    // The completed string serves the reconnect; one cut off by the buffer
    // would not, so the given string stays then.
    if (outLength > 0 && outLength < kConnectOutUnits)
        m_connect = FromWide(out.data(), static_cast<size_t>(outLength));
    else
        m_connect = connect;
    m_connected = true;
    DBLog("[ODBC: connected: \"" + std::string(MaskSecrets(m_connect)) + "\"]\n");
    // Read once per object and kept over reconnects. It has to follow the setting of m_connected,
    // because InfoText gives up without it. Bind uses m_msSqlServer to choose the size of long
    // texts.
    if (!m_dbmsRead) {
        m_dbmsRead = true;
        m_dbmsName = InfoText(SQL_DBMS_NAME);
        m_msSqlServer = strcasecmp(m_dbmsName.c_str(), "Microsoft SQL Server") == 0;
    }
    return true;
}

// Frees children before parents, as ODBC demands: statements, then the connection, then the
// environment. Each handle is tested and then set to null, so a second call, or one after a
// half-finished connect, skips what is not there. The caller must hold m_lock.
void CODBCSqliteBase::DisconnectLocked() {
    ClearStatementStore();
    if (m_dbc) {
        if (m_connected || m_connections > 0) {
            SQLDisconnect(m_dbc);
            if (m_connections > 0)
                --m_connections;
        }
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
    }
    if (m_env) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_env = nullptr;
    }
    m_connected = false;
}

void CODBCSqliteBase::Close() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    DisconnectLocked();
}

// Gives false at once when the connection is up and not marked as lost. Otherwise it sleeps,
// disconnects and connects again, with m_lock held throughout, so with the default pause others
// who need that lock wait for at least a second.
bool CODBCSqliteBase::Reconnect() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_reconnect && m_connected)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(g_firstPauseMs.load()));
    DisconnectLocked();
    if (m_connections > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_secondPauseMs.load()));
        DisconnectLocked();
    }
    // The line shows the start of the connect string, never a password.
    const std::string shown = std::string(MaskSecrets(m_connect)).substr(0, 25);
    DBLog("[ODBC Driver Reconnect: \"" + std::string(MaskSecrets(shown)) + "...\"]\n");
    // Some drivers complete a string that they cannot connect with again
    // (the SQLite driver drops its DRIVER= item): the string first given
    // serves then.
    const std::string completed = m_connect;
    // When both strings are equal, a second attempt would only repeat the first and is left out.
    // After a failure m_reconnect keeps its value, so if it was set, the next failing statement
    // tries to reconnect again.
    if (!ConnectLocked(completed, SQL_DRIVER_NOPROMPT) &&
        (completed == m_given || !ConnectLocked(m_given, SQL_DRIVER_NOPROMPT)))
        return false;
    m_reconnect = false;
    return true;
}

// Takes the first diagnostic record of a handle into m_lastState and m_lastError. It must run
// before the next ODBC call on that handle, which discards the record, and before the handle is
// freed. The state 08S01, a broken communication link, sets m_reconnect, on which Exec, Select and
// RunPrepared act once their attempt has failed. Without log only the log line is left out; the
// error is still recorded.
void CODBCSqliteBase::Diagnostic(int handleType, void* handle, const std::string& context,
                                 bool log) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Five characters of SQLSTATE and the terminating zero.
    SQLWCHAR state[6] = {0};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> message(SQL_MAX_MESSAGE_LENGTH + 1, 0);
    SQLSMALLINT length = 0;
    std::string stateText, messageText;
    SQLRETURN rc = SQLGetDiagRecW(static_cast<SQLSMALLINT>(handleType), handle, 1, state, &native,
                                  message.data(), SQL_MAX_MESSAGE_LENGTH, &length);
    if (Succeeded(rc)) {
        stateText = FromWide(state, 5);
        // The driver reports the full length of the message even when it had to cut it, so the
        // length is limited to the buffer; a negative one counts as 0.
        messageText = FromWide(
            message.data(), std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)),
                                             SQL_MAX_MESSAGE_LENGTH));
    }
    // With no record to read, the state becomes empty and the message "Unknown Error", so nothing
    // of an earlier error remains.
    m_lastState = stateText;
    m_lastError = messageText.empty() ? "Unknown Error" : messageText;
    if (stateText.rfind("08S01", 0) == 0)
        m_reconnect = true;
    if (log)
        DBLog("[ODBC Error: \"" + std::string(MaskSecrets(m_lastError)) + "\", State: " +
              m_lastState + "] [SQL command: " + std::string(MaskSecrets(context)) + "]\n");
}

std::string CODBCSqliteBase::InfoText(unsigned short type) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_connected || !m_dbc)
        return {};
    // The wide form: unixODBC's conversion of the 8-bit form for a Unicode
    // driver overflows with a buffer of this size.
    std::vector<SQLWCHAR> buffer(kInfoBuffer / sizeof(SQLWCHAR) + 1, 0);
    SQLSMALLINT length = 0;
    // The length is passed in bytes. With two-byte units the buffer has 16383 / 2 + 1 = 8192
    // units, of which 8191 * 2 = 16382 bytes are offered: an even number, as the wide call
    // requires, with one unit to spare.
    if (!Succeeded(SQLGetInfoW(m_dbc, type, buffer.data(),
                               static_cast<SQLSMALLINT>((buffer.size() - 1) * sizeof(SQLWCHAR)),
                               &length))) {
        Diagnostic(SQL_HANDLE_DBC, m_dbc, "SQLGetInfo");
        return {};
    }
    // The length comes back in bytes too, and in full even when the text was cut: 20 bytes are 10
    // two-byte units, and a longer text is limited to the buffer. The text then ends at the first
    // zero within that range, if there is one.
    const size_t units =
        std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR),
                         buffer.size() - 1);
    return FromWide(
        buffer.data(),
        static_cast<size_t>(std::find(buffer.begin(), buffer.begin() + units, 0) - buffer.begin()));
}

// --- direct statements -------------------------------------------------------

void* CODBCSqliteBase::NewStatementHandle(const std::string& context) {
    // Without a connection the caller gets null and no new error text is recorded.
    if (!m_connected || !m_dbc)
        return nullptr;
    SQLHSTMT stmt = nullptr;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt))) {
        Diagnostic(SQL_HANDLE_DBC, m_dbc, context);
        return nullptr;
    }
    // A negative timeout leaves the driver's own default, and 0 means no limit in ODBC. A driver
    // that refuses the attribute only leaves a diagnostic; the handle is used all the same.
    if (m_queryTimeout >= 0 &&
        !Succeeded(
            SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(m_queryTimeout)), 0)))
        Diagnostic(SQL_HANDLE_STMT, stmt, "query_timeout");
    return stmt;
}

// Valid UTF-8 goes out as wide text. SQL that is not valid UTF-8, and the SQL of an ANSI
// connection, is sent byte for byte through the 8-bit call, as a conversion could change it.
// Neither length includes a terminating zero.
bool CODBCSqliteBase::SendDirect(void* stmt, const std::string& sql) {
    SQLRETURN rc;
    if (m_ansi || !IsValidUtf8(sql.c_str())) {
        rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.data())),
                           static_cast<SQLINTEGER>(sql.size()));
    } else {
        std::vector<SQLWCHAR> w = ToWide(sql);
        rc = SQLExecDirectW(stmt, w.data(), static_cast<SQLINTEGER>(w.size() - 1));
    }
    return ExecSucceeded(rc);
}

bool CODBCSqliteBase::ExecOnce(const std::string& sql, bool logErrors) {
    SQLHSTMT stmt = NewStatementHandle(sql);
    if (!stmt)
        return false;
    bool ok = SendDirect(stmt, sql);
    // Read before the handle is freed, because the diagnostic record disappears with it.
    if (!ok)
        Diagnostic(SQL_HANDLE_STMT, stmt, sql, logErrors);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

// A lost link gives false even when the reconnect succeeds: the caller has to decide whether to
// send the statement again, and the next one finds the connection restored.
bool CODBCSqliteBase::Exec(const std::string& sql, bool logErrors) {
    Guard g = LockUnlessMultithread();
    if (ExecOnce(sql, logErrors))
        return true;
    // After a lost link the connection comes back, but the statement is not
    // sent again: it may have been applied before the link broke.
    if (m_reconnect)
        Reconnect();
    return false;
}

bool CODBCSqliteBase::SelectOnce(const std::string& sql, CDBQueryResult& result, int flag) {
    SQLHSTMT stmt = NewStatementHandle(sql);
    if (!stmt)
        return false;
    bool ok = SendDirect(stmt, sql);
    if (!ok)
        Diagnostic(SQL_HANDLE_STMT, stmt, sql);
    else
        ok = ReadResults(stmt, result, flag, sql);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

bool CODBCSqliteBase::Select(const std::string& sql, CDBQueryResult& result, int flag) {
    if (sql.empty())
        return false;
    Guard g = LockUnlessMultithread();
    if (SelectOnce(sql, result, flag))
        return true;
    // Unlike Exec, a select is repeated once after a reconnect. Rows that arrived before the link
    // broke are removed first, or they would appear twice.
    if (m_reconnect && Reconnect()) {
        result.Clear();
        return SelectOnce(sql, result, flag);
    }
    return false;
}

// Walks the result sets: those without columns (statements before the
// query) are skipped; the first one with columns is read.
bool CODBCSqliteBase::ReadResults(void* stmt, CDBQueryResult& result, int flag,
                                  const std::string& sql) {
    for (;;) {
        SQLSMALLINT columns = 0;
        if (!Succeeded(SQLNumResultCols(stmt, &columns))) {
            Diagnostic(SQL_HANDLE_STMT, stmt, sql);
            return false;
        }
        // Result sets after this one are not read; they are dropped when the handle is freed or
        // its cursor closed.
        if (columns > 0)
            return FetchRows(stmt, result, flag, sql);
        SQLRETURN rc = SQLMoreResults(stmt);
        // The statements ran, but none of them had columns. That is a failure for a select,
        // reported without a diagnostic because the driver saw no error.
        if (rc == SQL_NO_DATA)
            return false;
        if (!Succeeded(rc)) {
            Diagnostic(SQL_HANDLE_STMT, stmt, sql);
            return false;
        }
    }
}

// Describes the columns first and then fetches row by row, reading the cells from left to right
// because many drivers allow SQLGetData only in that order. When an error stops it, the rows read
// so far stay in the result and the return value alone tells that they are incomplete.
bool CODBCSqliteBase::FetchRows(void* stmt, CDBQueryResult& result, int flag,
                                const std::string& sql) {
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    const bool upper = GetDBUpperCaseColumns();
    std::vector<ColumnInfo> cols(static_cast<size_t>(count));
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLWCHAR name[256] = {0};
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!Succeeded(SQLDescribeColW(stmt, static_cast<SQLUSMALLINT>(i + 1), name, 256,
                                       &nameLength, &sqlType, &size, &digits, &nullable))) {
            Diagnostic(SQL_HANDLE_STMT, stmt, sql);
            return false;
        }
        ColumnInfo& c = cols[i];
        // nameLength is the full length even if the name was cut; 256 units hold at most 255
        // characters and the zero.
        c.name = FromWide(
            name, std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)), 255));
        if (upper)
            std::transform(c.name.begin(), c.name.end(), c.name.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
        // Without the flag everything up to the last dot is removed, so "T.A.ID" becomes "ID";
        // with it the name stays as the driver gave it.
        if (!flag) {
            size_t dot = c.name.rfind('.');
            if (dot != std::string::npos)
                c.name.erase(0, dot + 1);
        }
        ClassifyColumn(sqlType, c);
    }
    if (!result.columns || !result.types || !result.rows) {
        if (!result.rows)
            result.rows = std::make_unique<CDBRows>();
        if (!result.columns)
            result.columns = std::make_unique<CDBColumnMap>();
        if (!result.types)
            result.types = std::make_unique<CDBColumnMap>();
    }
    // The two maps are built anew for this result set, whereas rows already present are kept and
    // the new ones follow them.
    result.columns->clear();
    result.types->clear();
    // Columns with the same name share one entry, and the last one wins: for ID, NAME, ID the name
    // ID leads to index 2. The first ID still has its cell in the row, but only its index reaches
    // it.
    for (size_t i = 0; i < cols.size(); ++i) {
        (*result.columns)[cols[i].name] = static_cast<int>(i);
        (*result.types)[cols[i].name] = cols[i].typeCode;
    }

    CLocaleScope cLocale; // "%.15g" with a '.' whatever the thread's locale
    const CDBRow* previous = nullptr;
    for (;;) {
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!Succeeded(rc)) {
            Diagnostic(SQL_HANDLE_STMT, stmt, sql);
            return false;
        }
        auto row = std::make_unique<CDBRow>();
        row->cells.resize(cols.size());
        for (size_t i = 0; i < cols.size(); ++i) {
            const SQLUSMALLINT col = static_cast<SQLUSMALLINT>(i + 1);
            SQLLEN ind = 0;
            std::string value;
            bool isNull = false;
            switch (cols[i].readAs) {
            case EReadAs::Int32: {
                SQLINTEGER v = 0;
                if (!Succeeded(SQLGetData(stmt, col, SQL_C_SLONG, &v, 0, &ind))) {
                    Diagnostic(SQL_HANDLE_STMT, stmt, sql);
                    return false;
                }
                // For SQL NULL the driver sets the indicator and leaves v at 0; the text "0" made
                // from it is not used, since isNull is tested first below.
                isNull = ind == SQL_NULL_DATA;
                value = std::to_string(static_cast<long>(v));
                break;
            }
            case EReadAs::Double:
            case EReadAs::Float: {
                double d = 0;
                float f = 0;
                const bool isFloat = cols[i].readAs == EReadAs::Float;
                SQLRETURN r = isFloat ? SQLGetData(stmt, col, SQL_C_FLOAT, &f, 0, &ind)
                                      : SQLGetData(stmt, col, SQL_C_DOUBLE, &d, 0, &ind);
                if (!Succeeded(r)) {
                    Diagnostic(SQL_HANDLE_STMT, stmt, sql);
                    return false;
                }
                isNull = ind == SQL_NULL_DATA;
                char buf[64];
                // A float is widened before printing, and 15 digits then show its rounding: 0.1
                // from a REAL column gives 0.100000001490116, from a DOUBLE column 0.1.
                std::snprintf(buf, sizeof buf, "%.15g", isFloat ? static_cast<double>(f) : d);
                value = buf;
                break;
            }
            case EReadAs::Text: {
                std::string bytes;
                const int got = ReadPieces<char>(stmt, col, SQL_C_CHAR, bytes);
                if (got < 0) {
                    Diagnostic(SQL_HANDLE_STMT, stmt, sql);
                    return false;
                }
                isNull = got == 0;
                value = bytes;
                // On an ANSI connection the bytes may be in another character set than UTF-8 and
                // are passed on as they came; otherwise malformed UTF-8 is repaired before the
                // text is stored.
                if (!m_ansi) {
                    CNorqString repaired = value;
                    RepairUtf8(repaired);
                    value = repaired;
                }
                break;
            }
            case EReadAs::Wide: {
                std::u16string w;
                const int got = ReadPieces<char16_t>(stmt, col, SQL_C_WCHAR, w);
                if (got < 0) {
                    Diagnostic(SQL_HANDLE_STMT, stmt, sql);
                    return false;
                }
                isNull = got == 0;
                if (!isNull)
                    value = WideValueToUtf8(w);
                break;
            }
            }
            // With null_data on, SQL NULL becomes the marker. With it off, a NULL and an empty
            // text both leave the cell as resize made it, and the reader cannot tell them apart.
            if (isNull) {
                if (m_nullData)
                    row->cells[i] = DBNullMarker();
            } else if (!value.empty()) {
                FillRowCell(*row, static_cast<int>(i), value.data(), value.size(), previous);
            }
        }
        // The next row's FillRowCell calls get this pointer. It is taken before the move, which
        // hands over ownership but leaves the row object where it is.
        previous = row.get();
        result.rows->push_back(std::move(row));
    }
    return true;
}

// --- prepared statements -------------------------------------------------------

void CODBCSqliteBase::ClearStatementStore() {
    // The store has a lock of its own because, with multithread on, statements run without m_lock
    // and still share m_statements and m_saved. Where both locks are held, m_lock is taken first;
    // the opposite order could deadlock.
    std::lock_guard<std::recursive_mutex> g(m_storeLock);
    m_statements.clear();
}

// A kept statement is moved out of the store, so two threads with the same SQL do not use one
// handle: the second finds the place empty and prepares its own. Only SQL registered in m_saved is
// looked up. In the other cases the result is a new Statement without a handle, which tells the
// caller to prepare it.
std::unique_ptr<CODBCSqliteBase::Statement> CODBCSqliteBase::TakeStatement(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> g(m_storeLock);
    const int32_t key = HashStringKey(sql);
    if (m_preparedCache && m_saved.count(key)) {
        auto it = m_statements.find(key);
        // Two texts with the same key never share a statement.
        if (it != m_statements.end() && it->second->sql == sql) {
            std::unique_ptr<Statement> st = std::move(it->second);
            m_statements.erase(it);
            return st;
        }
    }
    auto st = std::make_unique<Statement>();
    st->sql = sql;
    return st;
}

// Puts a statement back for reuse if its SQL is registered, the cache is on, the connection is up
// and the place is free. When two threads ran the same SQL, the first one back is kept and the
// other is freed.
void CODBCSqliteBase::ReturnStatement(std::unique_ptr<Statement> st) {
    std::lock_guard<std::recursive_mutex> g(m_storeLock);
    const int32_t key = HashStringKey(st->sql);
    if (m_connected && m_preparedCache && m_saved.count(key) && !m_statements.count(key))
        m_statements[key] = std::move(st);
    // else: freed here
}

// Describes each parameter from the first source that has something: the types saved for this SQL,
// then the driver, then the kind of the value passed now. With two saved types and three markers
// only the third marker is asked of the driver. On failure the handle stays in st and is freed
// together with it.
bool CODBCSqliteBase::Prepare(Statement& st, const CSqlParamList& params) {
    SQLHSTMT stmt = NewStatementHandle(st.sql);
    if (!stmt)
        return false;
    st.handle = stmt;
    std::vector<SQLWCHAR> w = ToWide(st.sql);
    if (!Succeeded(SQLPrepareW(stmt, w.data(), static_cast<SQLINTEGER>(w.size() - 1)))) {
        Diagnostic(SQL_HANDLE_STMT, stmt, st.sql);
        return false;
    }
    SQLSMALLINT count = 0;
    if (!Succeeded(SQLNumParams(stmt, &count))) {
        Diagnostic(SQL_HANDLE_STMT, stmt, st.sql);
        return false;
    }
    // Copied, so that the store lock is not held during the driver calls below.
    CSqlParamTypeList saved;
    {
        std::lock_guard<std::recursive_mutex> g(m_storeLock);
        auto it = m_saved.find(HashStringKey(st.sql));
        if (it != m_saved.end())
            saved = it->second;
    }
    st.params.assign(static_cast<size_t>(std::max<SQLSMALLINT>(count, 0)), Statement::Param());
    for (size_t i = 0; i < st.params.size(); ++i) {
        CSqlParamType& d = st.params[i].desc;
        if (i < saved.size()) {
            d = saved[i];
        } else {
            SQLSMALLINT type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (Succeeded(SQLDescribeParam(stmt, static_cast<SQLUSMALLINT>(i + 1), &type, &size,
                                           &digits, &nullable))) {
                d.dataType = type;
                // The driver's size may have 64 bits and is capped at 4294967295, which is the
                // same value as the uint32_t -1 that Bind reads as an unknown size.
                d.paramSize = static_cast<uint32_t>(std::min<SQLULEN>(size, UINT32_MAX));
                d.decimalDigits = digits;
                d.nullable = nullable;
            } else {
                d = TypeFromValue(i < params.size() ? &params[i] : nullptr);
            }
        }
        // Turns 8-bit text types into their wide counterparts, wherever the description came from,
        // so that Bind sends UTF-16 for them.
        if (m_useSqlWChar) {
            if (d.dataType == SQL_LONGVARCHAR)
                d.dataType = SQL_WLONGVARCHAR;
            else if (d.dataType == SQL_CHAR)
                d.dataType = SQL_WCHAR;
            else if (d.dataType == SQL_VARCHAR)
                d.dataType = SQL_WVARCHAR;
        }
    }
    return true;
}

bool CODBCSqliteBase::Bind(Statement& st, const CSqlParamList& params) {
    for (size_t i = 0; i < st.params.size(); ++i) {
        Statement::Param& p = st.params[i];
        // Missing values are bound as NULL and surplus ones ignored: with three markers and two
        // values the third marker gets NULL.
        const CSqlParam value = i < params.size() ? params[i] : CSqlParam::Null();
        // The doubles need a second test because NaN is not equal to itself; without it an
        // unchanged NaN would be bound again at each execution. After Prepare bound is false, so
        // each parameter of a new statement passes on to the binding.
        if (p.bound && p.value.type == value.type && p.value.intValue == value.intValue &&
            (p.value.doubleValue == value.doubleValue ||
             (p.value.doubleValue != p.value.doubleValue &&
              value.doubleValue != value.doubleValue)) &&
            p.value.text == value.text)
            continue; // unchanged: the earlier binding holds
        // The value decides the C type and the description the SQL type, and the driver converts
        // between them: the integer 5 for a SQL_WVARCHAR parameter goes out as SQL_C_SLONG. Only
        // for text values does the description also choose between wide and 8-bit.
        const bool wide = IsWideType(p.desc.dataType);
        SQLSMALLINT sqlType = p.desc.dataType;
        SQLULEN size = p.desc.paramSize == static_cast<uint32_t>(-1) ? 0 : p.desc.paramSize;
        SQLPOINTER buffer = nullptr;
        SQLLEN bufferLength = 0;
        p.indicator = 0;
        switch (value.type) {
        case CSqlParam::EType::Null:
            p.cType = SQL_C_CHAR;
            p.text.clear();
            buffer = p.text.data();
            // The indicator alone makes the value NULL; the emptied text just provides an address.
            p.indicator = SQL_NULL_DATA;
            if (sqlType == 0)
                sqlType = SQL_INTEGER;
            break;
        case CSqlParam::EType::Bool:
            p.cType = SQL_C_BIT;
            p.bit = value.intValue ? 1 : 0;
            buffer = &p.bit;
            break;
        case CSqlParam::EType::Double:
            p.cType = SQL_C_DOUBLE;
            p.dbl = value.doubleValue;
            buffer = &p.dbl;
            break;
        case CSqlParam::EType::Int:
            // A value beyond 32 bits keeps its digits.
            if (value.intValue >= INT32_MIN && value.intValue <= INT32_MAX) {
                p.cType = SQL_C_SLONG;
                p.i32 = static_cast<SQLINTEGER>(value.intValue);
                buffer = &p.i32;
            } else {
                // 2147483647 still fits the 32-bit branch, 2147483648 comes here.
                p.cType = SQL_C_SBIGINT;
                p.i64 = value.intValue;
                buffer = &p.i64;
            }
            break;
        case CSqlParam::EType::Text:
            if (wide) {
                CNorqString repaired = value.text;
                RepairUtf8(repaired);
                Utf8ToWide(repaired, p.wide);
                p.wide.push_back(u'\0');
                p.cType = SQL_C_WCHAR;
                buffer = p.wide.data();
                // The indicator is the length in bytes without the zero, the buffer length
                // includes it: "abc" gives 3 * 2 = 6 and 4 * 2 = 8.
                p.indicator = static_cast<SQLLEN>((p.wide.size() - 1) * sizeof(char16_t));
                bufferLength = static_cast<SQLLEN>(p.wide.size() * sizeof(char16_t));
                const size_t units = p.wide.size() - 1;
                // The column size counts characters and must not lie below the text's own length:
                // a described size of 10 is raised to 25 for a text of 25 units. An empty text of
                // unknown size gets 1.
                if (size == 0 || size < units)
                    size = std::max<size_t>(units, 1);
                // SQL Server limits a sized wide text to 4000 characters; a size of 0 stands for
                // its unlimited form.
                if (m_msSqlServer && units > kLongText)
                    size = 0;
            } else {
                p.text = value.text;
                p.cType = SQL_C_CHAR;
                buffer = p.text.data();
                // Here the length and the column size are both in bytes, so a character of two
                // UTF-8 bytes counts twice.
                p.indicator = static_cast<SQLLEN>(p.text.size());
                bufferLength = static_cast<SQLLEN>(p.text.size() + 1);
                if (size == 0 || size < p.text.size())
                    size = std::max<size_t>(p.text.size(), 1);
            }
            if (sqlType == 0)
                sqlType = SQL_WVARCHAR;
            break;
        }
        // Reached with 0 only for Bool, Double and Int values when the description has no type, as
        // the Null and Text cases have already chosen their own default.
        if (sqlType == 0)
            sqlType = TypeFromValue(&value).dataType;
        SQLRETURN rc = SQLBindParameter(st.handle, static_cast<SQLUSMALLINT>(i + 1),
                                        SQL_PARAM_INPUT, p.cType, sqlType, size,
                                        p.desc.decimalDigits, buffer, bufferLength, &p.indicator);
        if (!Succeeded(rc)) {
            Diagnostic(SQL_HANDLE_STMT, st.handle, st.sql);
            // The buffers have been overwritten, so the old value must no longer count as bound;
            // otherwise a later call with that value would skip the binding.
            p.bound = false;
            return false;
        }
        p.value = value;
        p.bound = true;
    }
    return true;
}

// One attempt: take or prepare the statement, bind, execute, read, close the cursor, put the
// statement back. An early return destroys it together with its handle, so a statement that failed
// is not used again. It is also gone before RunPrepared reconnects, which would otherwise
// disconnect underneath a living handle.
bool CODBCSqliteBase::RunPreparedOnce(const std::string& sql, const CSqlParamList& params,
                                      CDBQueryResult* result, bool logErrors, int flag) {
    if (!m_connected)
        return false;
    std::unique_ptr<Statement> st = TakeStatement(sql);
    if (!st->handle && !Prepare(*st, params))
        return false; // dropped
    if (!Bind(*st, params))
        return false;
    SQLRETURN rc = SQLExecute(st->handle);
    if (!ExecSucceeded(rc)) {
        Diagnostic(SQL_HANDLE_STMT, st->handle, sql, logErrors);
        return false;
    }
    bool ok = true;
    if (result) {
        ok = ReadResults(st->handle, *result, flag, sql);
        // A cursor left open would make the next SQLExecute on this handle fail, so it is closed
        // before the statement goes back to the store.
        if (!Succeeded(SQLCloseCursor(st->handle)))
            Diagnostic(SQL_HANDLE_STMT, st->handle, sql);
    } else {
        // A statement without result normally has no cursor. SQLFreeStmt with SQL_CLOSE accepts
        // that, whereas SQLCloseCursor would report an invalid cursor state.
        SQLFreeStmt(st->handle, SQL_CLOSE);
    }
    if (!ok)
        return false;
    ReturnStatement(std::move(st));
    return true;
}

bool CODBCSqliteBase::RunPrepared(const std::string& sql, const CSqlParamList& params,
                                  CDBQueryResult* result, bool logErrors, int flag) {
    Guard g = LockUnlessMultithread();
    if (RunPreparedOnce(sql, params, result, logErrors, flag))
        return true;
    if (!m_reconnect || !Reconnect())
        return false;
    // A statement without result is not sent again (see Exec).
    if (!result)
        return false;
    // Disconnecting emptied the store, so the second attempt prepares the statement anew on the
    // new connection; rows of the broken attempt are removed first.
    result->Clear();
    return RunPreparedOnce(sql, params, result, logErrors, flag);
}

// Values are always bound: a database that reads backslashes as escapes
// would let a quote-doubled literal end early. Only a statement without
// parameters goes as text when prepared statements are off; the option
// still decides whether prepared statements are kept for reuse.
bool CODBCSqliteBase::ExecFormatted(const std::string& sql, const CSqlParamList& params,
                                    bool logErrors) {
    if (!m_prepared && params.empty())
        return Exec(FormatSqlParameters(sql, params), logErrors);
    return RunPrepared(sql, params, nullptr, logErrors);
}

bool CODBCSqliteBase::SelectFormatted(const std::string& sql, const CSqlParamList& params,
                                      CDBQueryResult& result) {
    // Flag 0: table prefixes are cut from the column names.
    return SelectBound(sql, params, result, 0);
}

bool CODBCSqliteBase::SelectBound(const std::string& sql, const CSqlParamList& params,
                                  CDBQueryResult& result, int flag) {
    if (!m_prepared && params.empty())
        return Select(FormatSqlParameters(sql, params), result, flag);
    if (sql.empty())
        return false;
    return RunPrepared(sql, params, &result, true, flag);
}

// Registers the SQL for reuse and prepares it ahead of its first run. It gives the number of
// values passed, or the number of markers when there are none: three values give 3, no values and
// two markers give 2. The answer is -1 when preparing fails or prepared statements are off; after
// a failed preparation the registration remains.
int CODBCSqliteBase::CreateStatement(const std::string& sql, const CSqlParamList& params) {
    if (!m_prepared || sql.empty())
        return -1;
    int described = -1;
    if (!params.empty()) {
        CSqlParamTypeList types;
        for (const CSqlParam& p : params)
            types.push_back(TypeFromValue(&p));
        // This also drops a statement kept for the SQL, so the one taken below is prepared with
        // the new types.
        described = SetStatementParamTypes(sql, types);
    } else {
        std::lock_guard<std::recursive_mutex> g(m_storeLock);
        // The empty list only marks the SQL as one to keep; emplace leaves types saved earlier as
        // they are.
        m_saved.emplace(HashStringKey(sql), CSqlParamTypeList());
    }
    Guard g = LockUnlessMultithread();
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::unique_ptr<Statement> st = TakeStatement(sql);
        if (st->handle || Prepare(*st, params)) {
            // Read before the statement is moved away. With the cache off ReturnStatement frees
            // it, and the call has then only checked the SQL and counted its markers.
            const int count = static_cast<int>(st->params.size());
            ReturnStatement(std::move(st));
            return described >= 0 ? described : count;
        }
        // Preparing changes nothing on the server: after a reconnect it is
        // tried once more.
        if (attempt > 0 || !m_reconnect || !Reconnect())
            break;
    }
    return -1;
}

void CODBCSqliteBase::DeleteStatement(const std::string& sql) {
    if (!m_prepared || sql.empty())
        return;
    std::lock_guard<std::recursive_mutex> g(m_storeLock);
    // Only the registration goes here. TakeStatement looks for it first and then no longer hands
    // out a statement kept under this key; the option delete_prepared_statement erases that
    // statement as well.
    m_saved.erase(HashStringKey(sql));
}

int CODBCSqliteBase::SetStatementParamTypes(const std::string& sql,
                                            const CSqlParamTypeList& types) {
    if (!m_prepared || sql.empty())
        return -1;
    std::lock_guard<std::recursive_mutex> g(m_storeLock);
    const int32_t key = HashStringKey(sql);
    m_saved[key] = types;
    // A statement prepared before takes the new types at its next use.
    m_statements.erase(key);
    return static_cast<int>(types.size());
}

int CODBCSqliteBase::GetStatementParamTypes(const std::string& sql, CSqlParamTypeList& types) {
    if (!m_prepared || sql.empty())
        return -1;
    // The list is emptied before the search, so SQL that is not registered gives -1 and an empty
    // list, while SQL registered without types gives 0.
    types.clear();
    std::lock_guard<std::recursive_mutex> g(m_storeLock);
    auto it = m_saved.find(HashStringKey(sql));
    if (it == m_saved.end())
        return -1;
    types = it->second;
    return static_cast<int>(types.size());
}

// --- errors and options --------------------------------------------------------

std::string CODBCSqliteBase::GetConnectName() const {
    return GetConnectString();
}

// After a successful connect this is the string completed by the driver, or the given one if the
// completed string did not fit. It is returned unmasked, so it has to go through MaskSecrets
// before it is logged, as in ConnectLocked.
std::string CODBCSqliteBase::GetConnectString() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_connect;
}

std::string CODBCSqliteBase::GetLastError(bool clear) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Copied before the clearing, so the call that clears still returns the message; the next one
    // gives an empty text until another error is recorded.
    m_lastErrorCopy = m_lastError;
    if (clear) {
        m_lastError.clear();
        m_lastState.clear();
    }
    return m_lastErrorCopy;
}

std::string CODBCSqliteBase::GetLastSQLState() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_lastState;
}

void CODBCSqliteBase::ClearLastSQLState() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_lastState.clear();
}

// For the switches only the exact value "1" means on; "true" or "yes" turns them off. Names are
// compared without regard to case. False is the answer for an unknown name and for a refused
// autocommit, but also for the three commands that save, delete or clear statements, even though
// they have been carried out.
bool CODBCSqliteBase::SetOption(const std::string& name, const std::string& value) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    const bool on = value == "1";
    if (IsOption(name, "prepared_statements")) {
        // Switching off frees the kept statements but leaves the registrations in m_saved, so the
        // same SQL texts are kept again later without being registered anew.
        m_prepared = on;
        if (!on)
            ClearStatementStore();
        return true;
    }
    if (IsOption(name, "prepared_statement_cache")) {
        m_preparedCache = on;
        if (!on)
            ClearStatementStore();
        return true;
    }
    if (IsOption(name, "save_prepared_statement")) {
        std::lock_guard<std::recursive_mutex> s(m_storeLock);
        m_saved.emplace(HashStringKey(value), CSqlParamTypeList());
        return false;
    }
    if (IsOption(name, "delete_prepared_statement")) {
        DeleteStatement(value);
        std::lock_guard<std::recursive_mutex> s(m_storeLock);
        m_statements.erase(HashStringKey(value));
        return false;
    }
    if (IsOption(name, "clear_prepared_statements")) {
        if (on)
            ClearStatementStore();
        return false;
    }
    if (IsOption(name, "autocommit")) {
        // The setting goes straight to the open connection and is not stored in a member. A new
        // connection after Reconnect therefore starts with the ODBC default, autocommit on.
        if (!m_dbc ||
            !Succeeded(SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(
                                             on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
                                         0))) {
            if (m_dbc)
                Diagnostic(SQL_HANDLE_DBC, m_dbc, "autocommit");
            return false;
        }
        return true;
    }
    if (IsOption(name, "query_timeout")) {
        // A text without a number gives 0, which means no limit, and any negative number becomes
        // -1, the driver's default. The value is applied when a statement handle is allocated, so
        // statements already prepared and kept run with their earlier timeout.
        long v = std::strtol(value.c_str(), nullptr, 10);
        m_queryTimeout = v < 0 ? -1 : static_cast<int>(std::min<long>(v, INT_MAX));
        return true;
    }
    if (IsOption(name, "multithread")) {
        m_multithread = on;
        return true;
    }
    if (IsOption(name, "usesqlwchar")) {
        // Takes effect when a statement is prepared; those already in the store keep the parameter
        // types they have.
        m_useSqlWChar = on;
        return true;
    }
    if (IsOption(name, "null_data")) {
        m_nullData = on;
        return true;
    }
    if (IsOption(name, "reconnect")) {
        // The same flag that a broken link sets. Once it is on, the next failing statement
        // reconnects whatever its SQLSTATE, and a direct call of Reconnect is no longer refused; a
        // successful reconnect clears it.
        m_reconnect = on;
        return true;
    }
    return false;
}

bool CODBCSqliteBase::GetOption(const std::string& name, std::string& value) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    value.clear();
    // Always answers true, so an option can be written and reported in one return statement.
    auto flag = [&value](bool b) {
        value = b ? "1" : "0";
        return true;
    };
    if (IsOption(name, "prepared_statements"))
        return flag(m_prepared);
    if (IsOption(name, "prepared_statement_cache"))
        return flag(m_preparedCache);
    if (IsOption(name, "autocommit")) {
        // The driver writes a 32-bit integer for this attribute, so the variable must have exactly
        // this type.
        SQLUINTEGER v = 0;
        if (!m_dbc || !Succeeded(SQLGetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr))) {
            if (m_dbc)
                Diagnostic(SQL_HANDLE_DBC, m_dbc, "autocommit");
            return false;
        }
        return flag(v == SQL_AUTOCOMMIT_ON);
    }
    if (IsOption(name, "query_timeout")) {
        value = std::to_string(m_queryTimeout);
        return true;
    }
    if (IsOption(name, "multithread"))
        return flag(m_multithread);
    if (IsOption(name, "usesqlwchar"))
        return flag(m_useSqlWChar);
    if (IsOption(name, "null_data"))
        return flag(m_nullData);
    if (IsOption(name, "type")) {
        value = "ODBC";
        return true;
    }
    if (IsOption(name, "connect")) {
        value = m_connect;
        return true;
    }
    if (IsOption(name, "driver_connections")) {
        value = std::to_string(m_connections);
        return true;
    }
    if (IsOption(name, "dbms_name")) {
        // Stored at the first successful connect, so it can be read after a disconnect, unlike the
        // names in the table below.
        value = m_dbmsName;
        return true;
    }
    static const struct {
        const char* name;
        unsigned short info;
    } infos[] = {{"keywords", SQL_KEYWORDS},
                 {"database_name", SQL_DATABASE_NAME},
                 {"driver_name", SQL_DRIVER_NAME},
                 {"driver_ver", SQL_DRIVER_VER},
                 {"server_name", SQL_SERVER_NAME}};
    for (const auto& i : infos) {
        if (IsOption(name, i.name)) {
            // Asked of the driver at each call. If that fails or there is no connection, the value
            // is empty and the answer still true, since the option itself is known.
            value = InfoText(i.info);
            return true;
        }
    }
    return false;
}
