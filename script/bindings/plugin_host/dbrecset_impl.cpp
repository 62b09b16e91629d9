// dbrecset_interface: one query result of the application's databases, and
// the registry calls a plug-in needs (open and remove databases, driver
// options, the last error).
//
// Queries go to the application's database server, so database names are
// those that the catalogue, the DBServer class or the db* built-ins
// registered. A parameter array is bound through the driver, never pasted
// into the SQL. Without a result (before the first query, after Close or a
// failed query) every navigation and getter answers 0, false or the empty
// text.
#include "script/bindings/plugin_host/host_guard.h"
#include "script/bindings/plugin_host/host_interfaces.h"

#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/key_path.h"
#include "script/object_runtime.h"

namespace QVB {

namespace {

const char kRecSetName[] = "dbrecset_interface";

// ODBC fetch orientations.
constexpr int kFetchLast = 3, kFetchPrior = 4, kFetchAbsolute = 5;

// Fetched again for each operation and tested by the callers, since there may be no server. The
// application object itself is expected to exist.
CDBServer* Server() {
    return GetApp()->GetDBServer();
}

// The bound parameters of an arguments value: only a host value holding an
// array gives a list.
bool ParameterList(cvval_interface* arguments, CSqlParamList& out) {
    // False covers a null or foreign wrapper, a value that is not an array, and an array that
    // could not be turned into parameters. The callers then send the SQL as it stands, with
    // nothing bound.
    iCVValImpl* value = iCVValImpl::FromInterface(arguments);
    return value && value->IsArray() && QVBObjRT::SqlParameterArray(value->Value(), out);
}

} // namespace

dbrecset_impl::dbrecset_impl() = default;
dbrecset_impl::~dbrecset_impl() = default;

const char* dbrecset_impl::GetClassName() {
    return kRecSetName;
}

const char16_t* dbrecset_impl::GetInterfaceVersion() {
    return u"1.00";
}

bool dbrecset_impl::TakeName(const char* name, int32_t length) {
    // The name is cleared first, so a refused one does not leave the previous field name behind.
    // Unlike the value setters, a length of -1 is not accepted here. The buffer is shared by the
    // methods that take a field name and holds only the latest one.
    m_name.clear();
    if (!name || length <= 0)
        return false;
    m_name.assign(name, static_cast<size_t>(length));
    return true;
}

int32_t dbrecset_impl::Query(const char* database, const char* sql, int32_t sqlLength,
                             cvval_interface* arguments) {
    return HostGuard<int32_t>(0, [&]() -> int32_t {
        CDBServer* server = Server();
        // A call refused here has not touched the handle, so an earlier result stays open and
        // readable.
        if (!database || !sql || sqlLength <= 0 || !server)
            return 0;
        // The plug-in gives a pointer and a byte count without promising a terminator, so the SQL
        // is copied into a string first. The same buffer also serves Execute and the field
        // setters.
        m_text.assign(sql, static_cast<size_t>(sqlLength));
        long rows = 0;
        CSqlParamList parameters;
        // Both routes receive the handle's inner pointer, through which the server delivers the
        // new result that the navigation and getters then read.
        if (ParameterList(arguments, parameters))
            rows = server->SelectFormatted(database, m_text, &parameters, m_handle.Inner());
        else
            rows = server->SelectSQL(database, m_text, m_handle.Inner(), 0);
        return static_cast<int32_t>(rows);
    });
}

bool dbrecset_impl::Execute(const char* database, const char* sql, int32_t sqlLength,
                            cvval_interface* arguments) {
    // The handle is not involved, so a result opened by Query stays at its row. A plug-in can walk
    // through one query and run statements between the rows.
    return HostGuard(false, [&] {
        CDBServer* server = Server();
        if (!database || !sql || sqlLength <= 0 || !server)
            return false;
        m_text.assign(sql, static_cast<size_t>(sqlLength));
        CSqlParamList parameters;
        if (ParameterList(arguments, parameters))
            return server->ExecFormatted(database, m_text, &parameters);
        return server->ExecSQL(database, m_text);
    });
}

void dbrecset_impl::CopyToStorage(const char* path, void* unused) {
    HostGuardVoid([&] {
        // The second pointer is only tested, not read: a null there stops the copy just as a
        // missing path or result does.
        if (!path || !unused || !m_handle.Get())
            return;
        // The given path is joined to the path of the plug-in session. An empty join means that
        // there is no usable target, so nothing is written, and the caller is not told.
        const CNorqString target = JoinStoragePath(PluginSessionPath(), path);
        if (!target.empty())
            CopyRecordToStorage(m_handle.Get(), target);
    });
}

bool dbrecset_impl::IsEOF() {
    // The failure value is true so that a loop running until the end stops when the handle throws;
    // false could keep it going for ever.
    return HostGuard(true, [&] { return m_handle.IsEOF(); });
}

int32_t dbrecset_impl::GetRecordCount() {
    return HostGuard<int32_t>(0, [&] { return static_cast<int32_t>(m_handle.GetRecordCount()); });
}

int32_t dbrecset_impl::GetFieldCount() {
    return HostGuard<int32_t>(0, [&] { return static_cast<int32_t>(m_handle.GetFieldCount()); });
}

int32_t dbrecset_impl::GetPosition() {
    return HostGuard<int32_t>(0, [&] { return static_cast<int32_t>(m_handle.GetRowIndex()); });
}

// Exactly length bytes of the name are read.
bool dbrecset_impl::HasField(const char* name, int32_t length) {
    return HostGuard(false, [&] { return TakeName(name, length) && m_handle.HasField(m_name); });
}

int32_t dbrecset_impl::GetFieldIndex(const char* name, int32_t length) {
    // A refused name or an error answers -1 rather than 0, so that it cannot be taken for a field
    // index.
    return HostGuard<int32_t>(
        -1, [&] { return TakeName(name, length) ? m_handle.GetFieldIndex(m_name) : -1; });
}

int32_t dbrecset_impl::GetFieldName(int32_t index, char* buffer, int32_t size) {
    return HostGuard<int32_t>(
        0, [&] { return CopyTextOut(m_handle.GetFieldName(index), buffer, size); });
}

void dbrecset_impl::MoveFirst() {
    HostGuardVoid([&] { m_handle.MoveFirst(); });
}

void dbrecset_impl::MoveNext() {
    HostGuardVoid([&] { m_handle.MoveNext(); });
}

void dbrecset_impl::Skip(int32_t count) {
    HostGuardVoid([&] { m_handle.Skip(count); });
}

int32_t dbrecset_impl::MoveTo(int32_t row) {
    // The row goes on unchanged as an absolute position. The answer is 1 if the move succeeded and
    // 0 otherwise, an error included.
    return HostGuard<int32_t>(0, [&] { return m_handle.Move(row, kFetchAbsolute) ? 1 : 0; });
}

int32_t dbrecset_impl::MoveLast() {
    // In ODBC the last and prior orientations take no offset, so the 0 here and in MovePrevious is
    // only a filler and not a row.
    return HostGuard<int32_t>(0, [&] { return m_handle.Move(0, kFetchLast) ? 1 : 0; });
}

int32_t dbrecset_impl::MovePrevious() {
    return HostGuard<int32_t>(0, [&] { return m_handle.Move(0, kFetchPrior) ? 1 : 0; });
}

bool dbrecset_impl::SetFieldByIndex(int32_t index, const char* text, int32_t length) {
    return HostGuard(false, [&] {
        // A length of 0 is valid and stores the empty text; only a null pointer or a negative
        // length is refused. The text needs no terminator.
        if (!text || length < 0)
            return false;
        m_text.assign(text, static_cast<size_t>(length));
        return m_handle.SetValueFromIdx(index, m_text);
    });
}

bool dbrecset_impl::SetField(const char* name, int32_t nameLength, const char* text,
                             int32_t textLength) {
    return HostGuard(false, [&] {
        // The name is taken last, so a bad text leaves the name buffer alone. Name and text need
        // separate buffers because both are passed in the same call below.
        if (!text || textLength < 0 || !TakeName(name, nameLength))
            return false;
        m_text.assign(text, static_cast<size_t>(textLength));
        return m_handle.SetValue(m_name, m_text);
    });
}

bool dbrecset_impl::GetBoolByIndex(int32_t index) {
    return HostGuard(false, [&] { return m_handle.GetBool(index); });
}

bool dbrecset_impl::GetBool(const char* name, int32_t length) {
    return HostGuard(false, [&] {
        // A refused name and an error answer false just like a stored false; HasField can tell
        // whether the field exists.
        return TakeName(name, length) && m_handle.GetBool<const std::string&>(m_name);
    });
}

int32_t dbrecset_impl::GetIntByIndex(int32_t index) {
    return HostGuard<int32_t>(0, [&] { return m_handle.GetInt(index); });
}

int32_t dbrecset_impl::GetInt(const char* name, int32_t length) {
    return HostGuard<int32_t>(0, [&] {
        // The 0 is ambiguous in the same way: it may be the field's value, a refused name or an
        // error.
        return TakeName(name, length) ? m_handle.GetInt<const std::string&>(m_name) : 0;
    });
}

double dbrecset_impl::GetDoubleByIndex(int32_t index) {
    return HostGuard(0.0, [&] { return m_handle.GetDouble(index); });
}

double dbrecset_impl::GetDouble(const char* name, int32_t length) {
    return HostGuard(0.0, [&] {
        return TakeName(name, length) ? m_handle.GetDouble<const std::string&>(m_name) : 0.0;
    });
}

int32_t dbrecset_impl::GetStringByIndex(int32_t index, char* buffer, int32_t size) {
    return HostGuard<int32_t>(0, [&] {
        if (!buffer)
            return 0;
        return CopyTextOut(m_handle.GetString(index), buffer, size);
    });
}

int32_t dbrecset_impl::GetString(const char* name, int32_t nameLength, char* buffer, int32_t size) {
    return HostGuard<int32_t>(0, [&] {
        // The size is tested here as well as the pointer, because the next step writes a byte into
        // the buffer directly.
        if (!buffer || size <= 0)
            return 0;
        // Ends the buffer before anything can fail, so the caller finds an empty text there even
        // if the name is refused or the getter throws.
        buffer[0] = '\0';
        if (!TakeName(name, nameLength))
            return 0;
        return CopyTextOut(m_handle.GetString<const std::string&>(m_name), buffer, size);
    });
}

// The result goes: later getters answer their neutral values until the
// next query.
int32_t dbrecset_impl::Close() {
    return HostGuard<int32_t>(0, [&] {
        // A reference to the handle's own pointer, not a copy, so that setting it to null below
        // reaches the handle. Otherwise the getters would use the deleted result and a second
        // Close would delete it again.
        IRecSet*& inner = m_handle.Inner();
        if (!inner)
            return 0;
        delete inner;
        inner = nullptr;
        // Answers 1 only if there was a result to delete; closing once more answers 0.
        return 1;
    });
}

bool dbrecset_impl::OpenDatabase(const char* connect, const char* name) {
    return HostGuard(false, [&] {
        CDBServer* server = Server();
        // An empty connect text is let through to the server, while an empty name is refused
        // because the name is the key under which the database is registered.
        if (!connect || !name || !*name || !server)
            return false;
        // A registered name keeps its database.
        if (server->GetDatabase(name))
            return true;
        return server->InitDB(connect, name, std::string()) != nullptr;
    });
}

bool dbrecset_impl::RemoveDatabase(const char* name) {
    return HostGuard(false, [&] {
        CDBServer* server = Server();
        return name && server && server->RemoveDatabase(name);
    });
}

bool dbrecset_impl::SetDriverOption(const char* name, const char* option, const char* value) {
    return HostGuard(false, [&] {
        CDBServer* server = Server();
        // The pointers and the server are tested before the call, so false can mean a missing
        // argument as well as an option that the server did not take.
        return name && option && value && server && server->SetDriverOption(name, option, value);
    });
}

int32_t dbrecset_impl::GetDriverOption(const char* name, const char* option, char* buffer,
                                       int32_t size) {
    return HostGuard<int32_t>(0, [&] {
        CDBServer* server = Server();
        if (!name || !option || !buffer || !server)
            return 0;
        std::string value;
        // A failed read may have left something in value; clearing it makes the caller receive the
        // empty text instead.
        if (!server->GetDriverOption(name, option, value))
            value.clear();
        return CopyTextOut(value, buffer, size);
    });
}

namespace {

// The last error text or SQL state of a database, copied out.
int32_t CopyDriverText(void (CDBServer::*read)(std::string&, const std::string&, bool),
                       const char* name, char* buffer, int32_t size) {
    // GetLastError and GetLastSQLState differ only in the server method they read, which comes in
    // as a member pointer. The text is first collected in a local string, so the caller's buffer
    // is not reached if the server throws.
    return HostGuard<int32_t>(0, [&] {
        CDBServer* server = Server();
        if (!name || !server)
            return 0;
        std::string text;
        (server->*read)(text, name, false);
        return CopyTextOut(text, buffer, size);
    });
}

} // namespace

int32_t dbrecset_impl::GetLastError(const char* name, char* buffer, int32_t size) {
    // The name is that of the registered database, not of this result, so the error can be read
    // after a failed query when no result is open.
    return CopyDriverText(&CDBServer::GetLastError, name, buffer, size);
}

int32_t dbrecset_impl::GetLastSQLState(const char* name, char* buffer, int32_t size) {
    return CopyDriverText(&CDBServer::GetLastSQLState, name, buffer, size);
}

} // namespace QVB
