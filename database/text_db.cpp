// Text databases (see text_db.h).

#include "database/text_db.h"

#include "database/db_env.h"
#include "foundation/crypted_file.h"
#include "foundation/text_helpers.h"

#include <algorithm>
#include <climits>

namespace {

// The archive calls these when it meets a class name in the stream; they return an empty object
// that Serialize then fills.
CArchiveObject* NewTextTable() {
    return new CTextTable;
}
CArchiveObject* NewTextDB() {
    return new CTextDB;
}

// The two classes are known to every archive from start-up on.
struct RegisterTextClasses {
    RegisterTextClasses() {
        RegisterArchiveClass(CTextDB::Class);
        RegisterArchiveClass(CTextTable::Class);
    }
} g_registerTextClasses;

} // namespace

// Name and schema are part of the file format, so changing either would stop existing files from
// being read as these classes.
const CArchiveClass CTextTable::Class = {"CTextTable", 1, NewTextTable};
const CArchiveClass CTextDB::Class = {"CTextDB", 1, NewTextDB};

// --- CTextTable --------------------------------------------------------------

void CTextTable::SetColumnLine(const CNorqString& line) {
    // Names, count and line are set together here because column checks use the cached count and
    // not the array.
    m_columnLine = line;
    SplitToStringArray(line, m_columnNames, ';');
    m_columnCount = static_cast<int32_t>(m_columnNames.size());
}

// Reading and writing must keep the same field order, as the stream carries no field names.
void CTextTable::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteStringArray(*m_strings);
        ar.WriteString(m_name);
        ar.WriteString(m_columnLine);
        m_rows->Serialize(ar);
        return;
    }
    Reset();
    // Fresh arrays are made instead of refilling the old ones, since copies handed out by
    // CTextDB::GetTable may still share those.
    m_strings = std::make_shared<CNorqStringArray>();
    m_rows = std::make_shared<CBigStringArray>();
    ar.ReadStringArray(*m_strings);
    m_name = ar.ReadString();
    SetColumnLine(ar.ReadString());
    m_rows->Serialize(ar);
    if (!ar.IsOK()) {
        // With the row count back at 0, the row accessors can't reach a partly read row array.
        Reset();
        return;
    }
    m_rowCount = m_rows->GetSize();
    // An empty table starts at its end, so Locate fails at once. Otherwise the cursor stays before
    // the first row until MoveTo is called.
    m_end = m_rowCount == 0;
    m_currentRow = -1;
    m_loaded = true;
    m_owner = true;
    m_mode = 0;
}

// Leaves the shared row and string arrays alone; the zero row count hides them. It also drops the
// key map and sets the value column back to 1, so both have to be set after a load or GetTable,
// not before.
void CTextTable::Reset() {
    m_loaded = false;
    m_owner = false;
    m_name.clear();
    m_columnLine.clear();
    m_columnNames.clear();
    m_columnCount = 0;
    m_rowCount = 0;
    m_currentRow = -1;
    m_end = true;
    m_mode = 0;
    m_fields.clear();
    m_fieldsValid = false;
    m_valueColumn = 1;
    m_keyMap.reset();
}

int32_t CTextTable::FindColumn(const CNorqString& name, bool ignoreCase) const {
    return StringArrayIndexOf(name, m_columnNames, ignoreCase);
}

CNorqString CTextTable::GetColumnName(int32_t index) const {
    if (index < 0 || index >= m_columnCount)
        return {};
    return m_columnNames[index];
}

void CTextTable::MoveTo(int32_t row) {
    m_end = false;
    if (row < 0)
        row = 0;
    // With 5 rows, MoveTo(7) sets the end flag and keeps row 4 current. In an empty table the row
    // becomes -1, which means no current row.
    if (row >= m_rowCount) {
        m_end = true;
        row = m_rowCount - 1;
    }
    // Staying on the same row keeps its split fields valid; a real move must discard them.
    if (row == m_currentRow)
        return;
    m_currentRow = row;
    m_fieldsValid = false;
}

CNorqString CTextTable::GetRowLine() {
    if (m_currentRow < 0 || m_currentRow >= m_rowCount)
        return {};
    return m_rows->GetAt(m_currentRow);
}

CNorqString CTextTable::GetString(int32_t column) {
    if (column < 0 || column >= m_columnCount || m_currentRow < 0 || m_currentRow >= m_rowCount)
        return {};
    // A copy splits its current row once a column in the later two thirds
    // is read; single fields early in the line are cut out directly.
    if (m_mode == 1 && (m_fieldsValid || column >= m_columnCount / 3)) {
        // The limit is an integer division: with 9 columns, reading column 3 or later splits the
        // row, and with fewer than 3 columns any column does. Later reads of the same row then use
        // the split fields.
        if (!m_fieldsValid) {
            SplitToStringArray(m_rows->GetAt(m_currentRow), m_fields, ';');
            m_fieldsValid = true;
        }
        return static_cast<size_t>(column) < m_fields.size() ? m_fields[column] : CNorqString();
    }
    CNorqString field;
    GetDelimitedField(field, column, m_rows->GetAt(m_currentRow));
    return field;
}

int32_t CTextTable::GetInt(int32_t column) {
    return static_cast<int32_t>(DBTextToLong(GetString(column)));
}

double CTextTable::GetDouble(int32_t column) {
    return DBTextToDouble(GetString(column));
}

// The search includes the current row, so repeating it finds the same row again; move on one row
// first to get the next match. A failed search leaves the cursor where it was.
bool CTextTable::Locate(const CNorqString& key) {
    if (m_end)
        return false;
    CNorqString first;
    for (int32_t row = m_currentRow < 0 ? 0 : m_currentRow; row < m_rowCount; ++row) {
        GetDelimitedField(first, 0, m_rows->GetAt(row));
        if (CompareFilterTexts(first, key)) {
            MoveTo(row);
            return true;
        }
    }
    return false;
}

CNorqString CTextTable::Lookup(const CNorqString& key) {
    // An empty key would match the first row, so it is turned away before the search.
    if (key.empty())
        return {};
    if (m_keyMap) {
        auto it = m_keyMap->find(key);
        return it == m_keyMap->end() ? CNorqString() : it->second;
    }
    // This moves the caller's cursor, which the key map branch doesn't. The first match wins, so a
    // "*" row placed above an exact row hides it.
    MoveTo(0);
    if (!Locate(key))
        return {};
    return GetString(m_valueColumn);
}

bool CTextTable::CanChange() const {
    return m_owner && m_loaded && m_rowCount > 0 && !m_end && m_currentRow >= 0 &&
           m_currentRow < m_rowCount;
}

bool CTextTable::SetRow(const CNorqString& line) {
    if (!CanChange())
        return false;
    m_rows->SetAt(m_currentRow, line);
    m_fieldsValid = false;
    return true;
}

bool CTextTable::SetValues(const std::map<CNorqString, CNorqString>& values) {
    if (!CanChange())
        return false;
    CNorqString line;
    // The line is rebuilt in column order; names in the map that match no column are ignored.
    for (int32_t c = 0; c < m_columnCount; ++c) {
        auto it = values.find(m_columnNames[c]);
        CNorqString value;
        if (it != values.end()) {
            value = it->second;
            ReplaceCharWithText(value, '\n', "\\N");
            ReplaceCharWithText(value, '\r', "\\R");
            ReplaceLeadingChar(value, ' ', "@L");
            ReplaceTrailingChar(value, ' ', "@L");
            ReplaceLeadingChar(value, '\t', "\\T");
            ReplaceTrailingChar(value, '\t', "\\T");
            // Semicolons inside the value must be escaped before joining, or the later columns
            // would shift.
            ReplaceCharWithText(value, ';', "@S");
        } else {
            // Kept text comes from the row in its stored form and is not escaped a second time.
            value = GetString(c);
        }
        if (c > 0)
            line += ';';
        line += value;
    }
    // Empty fields at the end need no separators, because missing fields read as empty: "x;;" is
    // stored as "x".
    TrimTrailingSemicolons(line);
    return SetRow(line);
}

bool CTextTable::DeleteRow() {
    if (!CanChange())
        return false;
    m_rows->RemoveAt(m_currentRow, 1);
    m_rowCount = m_rows->GetSize();
    m_fieldsValid = false;
    // The cursor stays in place and so lands on the following row. Deleting row 2 of 3 steps back
    // to row 1; deleting the only row gives -1.
    if (m_currentRow >= m_rowCount)
        m_currentRow = m_rowCount - 1;
    if (m_rowCount == 0)
        m_end = true;
    return true;
}

// --- CTextDB -----------------------------------------------------------------

void CTextDB::Clear() {
    m_strings.clear();
    m_loaded = false;
    m_tables.clear();
    m_header = 0;
    // The map holds plain pointers into the table list, so it must be emptied along with it.
    m_nameMap.clear();
}

void CTextDB::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteInt(Version);
        ar.WriteInt(m_header);
        ar.WriteStringArray(m_strings);
        std::vector<const CArchiveObject*> tables;
        for (const auto& t : m_tables)
            tables.push_back(t.get());
        ar.WriteObjectList(tables);
        return;
    }
    Clear();
    const int32_t version = ar.ReadInt();
    // A failed read keeps its own error instead of being reported as a wrong version.
    if (ar.IsOK() && version != Version) {
        ar.Fail("wrong version " + std::to_string(version));
        return;
    }
    m_header = ar.ReadInt();
    ar.ReadStringArray(m_strings);
    CArchiveObjectList objects;
    ar.ReadObjectList(objects, &CTextTable::Class);
    if (!ar.IsOK()) {
        Clear();
        return;
    }
    for (auto& o : objects) {
        // A null entry holds no table.
        if (auto table = std::dynamic_pointer_cast<CTextTable>(o))
            m_tables.push_back(std::move(table));
    }
}

// When two tables share a name, the later one wins; the earlier is reachable only through
// GetTables.
void CTextDB::BuildNameMap() {
    m_nameMap.clear();
    for (const auto& t : m_tables)
        m_nameMap[t->GetName()] = t.get();
}

bool CTextDB::LoadFromArchive(CArchive& ar) {
    // Serialize alone fills neither the name map nor the loaded flag, so tables can be found by
    // name only after this method succeeds.
    Serialize(ar);
    m_loadError = ar.GetError();
    if (!ar.IsOK()) {
        Clear();
        return false;
    }
    m_loaded = true;
    BuildNameMap();
    return true;
}

bool CTextDB::Load(const CNorqString& path) {
    Clear();
    m_path = path;
    CCryptedFile file;
    if (!file.Open(path)) {
        m_loadError = "cannot open the file";
        DBLog("TEXTDB: cannot open " + std::string(path) + "\n");
        return false;
    }
    // The archive pulls its bytes through the open file, so the file may be closed only after the
    // load is done.
    CArchive ar([&file](void* buffer, size_t n) { return file.Read(buffer, n); }, 4096);
    bool ok = LoadFromArchive(ar);
    file.Close();
    if (!ok)
        DBLog("TEXTDB: cannot read " + std::string(path) + ": " + m_loadError + "\n");
    return ok;
}

bool CTextDB::GetTable(CTextTable& out, const CNorqString& name) {
    auto it = m_nameMap.find(name);
    if (it == m_nameMap.end())
        return false;
    const CTextTable& from = *it->second;
    out.Reset();
    out.m_name = from.m_name;
    out.m_columnLine = from.m_columnLine;
    out.m_columnNames = from.m_columnNames;
    out.m_columnCount = from.m_columnCount;
    out.m_rowCount = from.m_rowCount;
    // Sharing the pointers avoids copying the rows and keeps them alive even after the database is
    // cleared.
    out.m_strings = from.m_strings;
    out.m_rows = from.m_rows;
    out.m_loaded = true;
    // Not being the owner makes CanChange refuse every edit through the copy.
    out.m_owner = false;
    out.m_mode = 1;
    out.m_currentRow = -1;
    out.m_end = from.m_rowCount == 0;
    return true;
}

CTextTable* CTextDB::FindTable(const CNorqString& name) {
    auto it = m_nameMap.find(name);
    return it == m_nameMap.end() ? nullptr : it->second;
}

// --- CTextDBObj and CTextDBRecset ---------------------------------------------

bool CTextDBObj::Open(const char* path) {
    if (!m_db)
        m_db = std::make_unique<CTextDB>();
    // An existing database object is reused, so pointers from GetTextDB survive a reload, while
    // those from FindTable do not.
    return m_db->Load(path ? path : "");
}

bool CTextDBRecset::Query(CDatabase* db, int, const char* sql) {
    // A database of another kind, or null, yields null here and the query fails.
    auto* text = dynamic_cast<CTextDBObj*>(db);
    m_db = text ? text->GetTextDB() : nullptr;
    if (!m_db || !sql || !m_db->GetTable(m_table, sql)) {
        m_table.Reset();
        return false;
    }
    // GetTable leaves no current row, so the first is selected here. An empty table still counts
    // as success, with IsEOF true.
    m_table.MoveTo(0);
    return true;
}

int32_t CTextDBRecset::ClampRow(long n) {
    // Where long has 64 bits, a plain cast would turn 4294967296 into row 0; clamped, it lies past
    // the end instead.
    return static_cast<int32_t>(std::clamp<long>(n, INT32_MIN, INT32_MAX));
}

// The number is an absolute row and the kind is ignored. The result is true even past the end, so
// callers must check IsEOF.
bool CTextDBRecset::Move(long n, int) {
    m_table.MoveTo(ClampRow(n));
    return true;
}

bool CTextDBRecset::GetValueFromIdx(int index, std::string& out) {
    // An unknown column name arrives as index -1 and is caught here.
    if (!InColumns(index)) {
        out.clear();
        return false;
    }
    out = m_table.GetString(index);
    return true;
}

char CTextDBRecset::GetChar(int index) {
    CNorqString s = m_table.GetString(index);
    return s.empty() ? 0 : s[0];
}
