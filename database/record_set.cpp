// The SQLite record set and the record-set handle.

#include "database/record_set.h"

#include "database/db_server.h"
#include "database/odbc_driver.h"
#include "database/text_db.h"
#include "foundation/key_hash.h"
#include "foundation/key_path.h"
#include "foundation/number_text.h"
#include "foundation/store.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

// Orders names without regard to letter case, so "Id" and "ID" count as the same key in a
// container sorted by it. The comparison ends at the first zero byte, as it works on C strings.
bool CNoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// One shared empty string whose address stands for SQL NULL. Compare the pointer, not the text: a
// NULL cell and an empty text both read as "", and just the identity tells them apart.
const CDBCell& DBNullMarker() {
    static const CDBCell marker = std::make_shared<const std::string>();
    return marker;
}

CDBCellCounters& DBCellCounters() {
    static CDBCellCounters counters;
    return counters;
}

// Stores a value in a row and reuses the previous row's string when the bytes are equal, which
// saves memory in columns that repeat. The cells vector must already have its final size, as an
// index outside it is dropped uncounted. For the values "DE", "DE", "FR" in one column, passing
// the row before each time, total grows by 3 and shared by 1.
void FillRowCell(CDBRow& row, int index, const char* bytes, size_t length, const CDBRow* previous) {
    if (index < 0 || static_cast<size_t>(index) >= row.cells.size())
        return;
    CDBCellCounters& c = DBCellCounters();
    CDBCell& cell = row.cells[index];
    if (previous && static_cast<size_t>(index) < previous->cells.size()) {
        const CDBCell& before = previous->cells[index];
        // The marker has length 0, so without the pointer test an empty text below a NULL would
        // match it and become NULL too.
        if (before && before != DBNullMarker() && before->size() == length &&
            std::memcmp(before->data(), bytes, length) == 0) {
            cell = before;
            c.shared.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (!cell)
        cell = std::make_shared<const std::string>(bytes, length);
    // Counts shared and newly made cells alike. Relaxed order is enough because no other data is
    // published through the counters.
    c.total.fetch_add(1, std::memory_order_relaxed);
}

// Just the first character is checked for '1', so "1" and "10" are true, while "2", "yes" and an
// empty text are false.
bool DBTextToBool(const std::string& text) {
    return strcasecmp(text.c_str(), "true") == 0 || (!text.empty() && text[0] == '1');
}

long DBTextToLong(const std::string& text) {
    return TextToInt32(text.c_str());
}

double DBTextToDouble(const std::string& text) {
    return StringToDouble(text.c_str());
}

// The virtual call reaches the narrow Query of the concrete class. The converted text lives until
// that call returns.
bool IRecSet::Query(CDatabase* db, int flag, const std::u16string& sql) {
    CNorqString utf8;
    WideToUtf8(sql, utf8);
    return Query(db, flag, utf8.c_str());
}

// --- CSQLiteRecSet ---------------------------------------------------------

CSQLiteRecSet::~CSQLiteRecSet() {
    Clear();
}

// The current-row pointer and the type cache describe the old result, so they have to go together
// with it.
void CSQLiteRecSet::Clear() {
    m_result.Clear();
    m_typeCache.clear();
    m_current = nullptr;
    m_position = 0;
}

bool CSQLiteRecSet::Query(CDatabase* db, int flag, const char* sql) {
    Clear();
    CSQLiteDBBaseInterface* driver = db ? db->SqlDriver() : nullptr;
    bool ok = driver && driver->Select(sql ? sql : "", m_result, flag);
    // Clear left no current row. This puts the set on the first row, or on none if the query
    // failed or found nothing.
    SetPosition(0);
    return ok;
}

bool CSQLiteRecSet::QueryFormatted(CDatabase* db, const char* sql, const CSqlParamList& params) {
    Clear();
    CSQLiteDBBaseInterface* driver = db ? db->SqlDriver() : nullptr;
    bool ok = driver && driver->SelectFormatted(sql ? sql : "", params, m_result);
    SetPosition(0);
    return ok;
}

bool CSQLiteRecSet::QueryBound(CDatabase* db, int flag, const char* sql,
                               const CSqlParamList& params) {
    Clear();
    // Bound values need the ODBC driver. With another driver, or without a database, the cast
    // gives null and the call returns false with an empty set.
    auto* odbc = dynamic_cast<CODBCSqliteBase*>(db ? db->SqlDriver() : nullptr);
    bool ok = odbc && odbc->SelectBound(sql ? sql : "", params, m_result, flag);
    SetPosition(0);
    return ok;
}

// Keeps m_position and m_current in step; the moves all end here. The position is stored
// unchecked, and outside the rows the current row is null. Being unsigned, it wraps: one step back
// from 0 gives 4294967295, which counts as past the end, and one step forward from there is row 0
// again.
void CSQLiteRecSet::SetPosition(uint32_t position) {
    m_position = position;
    const CDBRows* rows = m_result.rows.get();
    m_current = rows && position < rows->size() ? (*rows)[position].get() : nullptr;
}

bool CSQLiteRecSet::Move(long n, int kind) {
    switch (kind) {
    case DBMOVE_NEXT:
        SetPosition(m_position + 1);
        break;
    case DBMOVE_FIRST:
        SetPosition(0);
        break;
    case DBMOVE_LAST:
        // With 3 rows this is position 2. With none, -1 becomes 4294967295, so there is no current
        // row.
        SetPosition(static_cast<uint32_t>(GetRecordCount() - 1));
        break;
    case DBMOVE_PRIOR:
        SetPosition(m_position - 1);
        break;
    case DBMOVE_ABSOLUTE:
        SetPosition(static_cast<uint32_t>(n));
        break;
    case DBMOVE_RELATIVE:
        // A negative n works through unsigned wrap-around: from position 5, n = -1 adds 4294967295
        // and lands on 4.
        SetPosition(m_position + static_cast<uint32_t>(n));
        break;
    default:
        SetPosition(m_position);
        break;
    }
    return m_current != nullptr;
}

long CSQLiteRecSet::GetRecordCount() {
    return m_result.rows ? static_cast<long>(m_result.rows->size()) : 0;
}

int16_t CSQLiteRecSet::GetFieldCount() {
    // The width is read from the first row, so a result without rows reports 0 fields even if its
    // column names are known.
    if (!m_result.rows || m_result.rows->empty())
        return 0;
    return static_cast<int16_t>(m_result.rows->front()->cells.size());
}

void CSQLiteRecSet::DeleteRow() {
    CDBRows* rows = m_result.rows.get();
    if (!rows || m_position >= rows->size())
        return;
    rows->erase(rows->begin() + m_position);
    // The next row has moved into this position and becomes current: deleting B from A, B, C
    // leaves C current. A loop that deletes must therefore not also step forward. Without this
    // call m_current would still point to the removed row.
    SetPosition(m_position);
}

bool CSQLiteRecSet::IsEOF() {
    return !m_result.rows || m_position >= m_result.rows->size();
}

bool CSQLiteRecSet::HasField(const std::string& name) {
    return m_result.rows && GetFieldIndexNoCase(name) >= 0;
}

int CSQLiteRecSet::GetFieldIndexNoCase(const std::string& name) {
    if (!m_result.rows || !m_result.columns)
        return -1;
    // Letter case is handled by the ordering of the columns map, not here. The -1 for an unknown
    // name can be passed on to the index methods, since Cell refuses it.
    auto it = m_result.columns->find(name);
    return it == m_result.columns->end() ? -1 : it->second;
}

CNorqString CSQLiteRecSet::GetFieldName(int index) {
    if (!m_result.rows || !m_result.columns)
        return {};
    // The map is keyed by name, so finding a name by index means walking it.
    for (const auto& [name, i] : *m_result.columns)
        if (i == index)
            return name;
    return {};
}

// The bounds check that the reading and writing methods share. A non-null result may still point
// to an empty cell pointer, so callers test both before they read the text.
const CDBCell* CSQLiteRecSet::Cell(int index) const {
    if (!m_current || index < 0 || static_cast<size_t>(index) >= m_current->cells.size())
        return nullptr;
    return &m_current->cells[index];
}

std::string CSQLiteRecSet::Text(int index) {
    const CDBCell* cell = Cell(index);
    return cell && *cell ? **cell : std::string();
}

bool CSQLiteRecSet::SetValueFromIdx(int index, const std::string& text) {
    const CDBCell* cell = Cell(index);
    if (!cell)
        return false;
    // Puts a new string in place instead of changing the old one, because FillRowCell may have
    // shared that one with neighbouring rows. The change stays in memory, and a NULL cell set to
    // "" is no longer NULL.
    m_current->cells[index] = std::make_shared<const std::string>(text);
    DBCellCounters().total.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool CSQLiteRecSet::SetValue(const std::string& name, const std::string& text) {
    return SetValueFromIdx(GetFieldIndexNoCase(name), text);
}

bool CSQLiteRecSet::GetValueFromIdx(int index, std::string& out) {
    const CDBCell* cell = Cell(index);
    if (!cell) {
        out.clear();
        return false;
    }
    // A NULL cell succeeds with empty text; false means that the cell does not exist. Use
    // IsNullFromIdx to tell NULL from "".
    out = *cell ? **cell : std::string();
    return true;
}

bool CSQLiteRecSet::GetValue(const std::string& name, std::string& out) {
    return GetValueFromIdx(GetFieldIndexNoCase(name), out);
}

int CSQLiteRecSet::GetColumnType(int index) {
    if (!m_result.rows || !m_result.types || index < 0)
        return 0;
    // The cache is sized on the first request after a Clear. Each slot is then filled once, which
    // saves repeating the walk through the names in GetFieldName.
    if (m_typeCache.empty())
        m_typeCache.assign(GetFieldCount(), -1);
    if (static_cast<size_t>(index) >= m_typeCache.size())
        return 0;
    if (m_typeCache[index] < 0)
        m_typeCache[index] = GetColumnTypeByName(GetFieldName(index));
    return m_typeCache[index];
}

int CSQLiteRecSet::GetColumnTypeByName(const std::string& name) {
    if (!m_result.rows || !m_result.types)
        return 0;
    auto it = m_result.types->find(name);
    return it == m_result.types->end() ? 0 : it->second;
}

bool CSQLiteRecSet::IsNullFromIdx(int index) {
    const CDBCell* cell = Cell(index);
    // Compares the pointer with the marker, so an empty text is not NULL. A missing cell also
    // answers false.
    return cell && *cell == DBNullMarker();
}

bool CSQLiteRecSet::IsNull(const std::string& name) {
    return IsNullFromIdx(GetFieldIndexNoCase(name));
}

char CSQLiteRecSet::GetChar(int index) {
    std::string t = Text(index);
    return t.empty() ? 0 : t[0];
}

const std::vector<std::string>* CSQLiteRecSet::GetRowValues() {
    if (!m_current)
        return nullptr;
    // The list is kept in the row itself and rebuilt on each call. The returned pointer lasts no
    // longer than the row, and a later SetValue shows up after the next call.
    if (!m_current->texts)
        m_current->texts = std::make_unique<std::vector<std::string>>();
    std::vector<std::string>& texts = *m_current->texts;
    texts.clear();
    for (const CDBCell& cell : m_current->cells)
        texts.push_back(cell ? *cell : std::string());
    return &texts;
}

// --- CDBRecSet -------------------------------------------------------------

CDBRecSet::~CDBRecSet() {
    // The handle owns the inner set; deleting null does nothing.
    delete m_inner;
}

bool CDBRecSet::GetValueFromIdx(int index, std::string& out) {
    if (!m_inner) {
        out.clear();
        return false;
    }
    return m_inner->GetValueFromIdx(index, out);
}

bool CDBRecSet::GetValue(const std::string& name, std::string& out) {
    if (!m_inner) {
        out.clear();
        return false;
    }
    return m_inner->GetValue(name, out);
}

long CDBRecSet::SelectStatement(CDBServer& server, const std::string& id,
                                const std::string& basePath,
                                const std::map<std::string, std::string>& maskValues) {
    // The server gets the pointer by reference and may delete the old set and put a new one in its
    // place, so a pointer taken earlier from Get() must not be used afterwards.
    return server.SelectStatement(m_inner, id, basePath, maskValues, 0);
}

// --- copy into the data store ----------------------------------------------

// A text record set: every column of the current row as a string.
static void CopyTextRecordToStorage(CTextDBRecset& text, const std::string& prefix) {
    CTextTable& table = text.Table();
    if (table.GetRowCount() <= 0)
        return;
    CQVSStore& store = GetGlobalStore();
    const QVSKeyList base(prefix);
    QVStringtable* names = GetKeyRegistry();
    for (int32_t c = 0; c < table.GetColumnCount(); ++c) {
        // Starts again from the prefix for each column; appending to one list would nest the
        // columns inside each other.
        QVSKeyList keys = base;
        keys.PushBack(names->Intern(table.GetColumnName(c)));
        store.SetString(keys, table.GetString(c));
    }
}

void CopyRecordToStorage(IRecSet* rs, const std::string& prefix) {
    // Text tables and SQLite results keep their rows differently, so the concrete type decides the
    // way. An empty prefix, a null pointer or another kind of record set writes nothing.
    if (auto* text = dynamic_cast<CTextDBRecset*>(rs)) {
        if (!prefix.empty())
            CopyTextRecordToStorage(*text, prefix);
        return;
    }
    auto* sqlite = dynamic_cast<CSQLiteRecSet*>(rs);
    if (prefix.empty() || !sqlite || !sqlite->Content().rows || !sqlite->Content().columns)
        return;
    CQVSStore& store = GetGlobalStore();
    // Writing a child and deleting it again makes the prefix a map node.
    const std::string dummy = prefix + ".__DUMMY__";
    store.SetInt(dummy, 0);
    store.Delete(dummy);
    const QVSKeyList base(prefix);
    QVStringtable* names = GetKeyRegistry();
    for (const auto& [name, index] : *sqlite->Content().columns) {
        // The column name is one key below the prefix, whatever it holds.
        QVSKeyList keys = base;
        keys.PushBack(names->Intern(name));
        // Integers and doubles keep their type in the store, where a NULL integer becomes 0. Other
        // column types go in as text.
        switch (sqlite->GetColumnType(index)) {
        case DB_TYPE_INTEGER:
            store.SetInt(keys, sqlite->GetInt(index));
            break;
        case DB_TYPE_DOUBLE:
            store.SetDouble(keys, sqlite->GetDouble(index));
            break;
        default:
            store.SetString(keys, sqlite->GetString(index));
            break;
        }
    }
}
