// Units and unit profiles.

#include "database/unit_server.h"

#include "database/data_server.h"
#include "database/db_server.h"
#include "database/qv_format.h"
#include "database/record_set.h"
#include "database/sql_params.h"
#include "database/text_db.h"
#include "foundation/app_services.h"
#include "foundation/constants.h"
#include "foundation/number_text.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

// Converts numbers between units and tells which units a dimension or profile offers, reading
// database rows on first need and keeping them in maps. The unit server caches one record per unit
// and notes base units as records enter the cache; the list taken from the unit file is separate,
// and conversions do not consult it. The profile server keeps a list of units per profile and
// leaves the arithmetic to the unit server, passing through the profile's own unit. Cached answers
// are not refreshed by themselves: they last until Clear, DropProfile or a new load, which also
// invalidates pointers handed out before.
long SelectOnDefaultDatabase(const std::string& sql, CDBRecSet& rs) {
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return 0;
    return server->SelectSQL(server->GetDefaultDatabaseName(), sql, rs.Inner(), 0);
}

// A null text is read as an empty one. The records' SetValueAsString does not go through here: it
// fixes the separator at '.', whatever the locale.
double ParseDoubleInLocale(const char* text) {
    return ParseDecimalText(text ? text : "", GetNumberDecimalSeparator());
}

namespace {

// "SELECT * FROM <table> WHERE <column>='<id>'" with the id's quotes doubled.
std::string SelectWhere(const char* table, const char* column, const CNorqString& id) {
    // The id alone passes through SqlQuote. Table and column go into the statement as they are, so
    // callers must pass constants, not input.
    return std::string("SELECT * FROM ") + table + " WHERE " + column + "=" + SqlQuote(id);
}

// The comparison is case-sensitive and a null path matches no word, so callers need no null test
// of their own.
bool EqualsPath(const char* path, const char* word) {
    return path && !std::strcmp(path, word);
}

// The text of a record's path: formatted by a given format, else the variant's own text.
bool RecordText(IQVObject* self, const char* path, CNorqString& out, IFormat* format,
                IQVContext* context) {
    out.clear();
    // With a format given, an empty path goes on, because GetValue then yields the record itself
    // for the format to work on.
    if (IsEmptyPath(path) && IsNoFormat(format))
        return true;
    CVariant v;
    // A path the record does not know also reports success, with an empty text. A true result
    // therefore does not prove that the path exists.
    if (!self->GetValue(path, v, context))
        return true;
    out = FormatVariant(v, format);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Unit records

bool CUnitInProfile::GetValue(const char* path, CVariant& out, IQVContext*) {
    // The empty path stands for the record as a whole and must be tested before the named paths.
    // The unit id has no path here; GetOwnValue delivers it.
    if (IsEmptyPath(path)) {
        out = CVariant(static_cast<IQVObject*>(this));
        return true;
    }
    if (EqualsPath(path, "CVTFAK")) {
        out = CVariant(convertFactor);
        return true;
    }
    if (EqualsPath(path, "CVTCONST")) {
        out = CVariant(convertConstant);
        return true;
    }
    return false;
}

bool CUnitInProfile::SetValue(const char* path, const CVariant& value, IQVContext*) {
    if (EqualsPath(path, "CVTFAK"))
        convertFactor = value.ToDouble();
    else if (EqualsPath(path, "CVTCONST"))
        convertConstant = value.ToDouble();
    else
        return false;
    return true;
}

bool CUnitInProfile::SetValueAsString(const char* path, const char* text, IQVContext*) {
    // The number is parsed before the path is checked, but it is stored just for the two known
    // paths; another path changes nothing and gives false.
    const double d = ParseDecimalText(text ? text : "", '.');
    if (EqualsPath(path, "CVTFAK"))
        convertFactor = d;
    else if (EqualsPath(path, "CVTCONST"))
        convertConstant = d;
    else
        return false;
    return true;
}

bool CUnitInProfile::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                      IQVContext* context) {
    return RecordText(this, path, out, format, context);
}

// Reads the row the record set stands on, so the caller must position it first. The list position,
// the two default flags and the format keep their values: this method does not read them from the
// row.
void CUnitInProfile::FillFromDimensionRow(CDBRecSet& rs) {
    dimensionId = rs.GetString(QVCR_ID);
    unitId = rs.GetString(QVCR_UNITID);
    us = rs.GetBool(QVCR_US);
    si = rs.GetBool(QVCR_SI);
    base = rs.GetBool(QVCR_BASE);
    convertFactor = rs.GetDouble(QVCR_CONVERTFACTOR);
    convertConstant = rs.GetDouble(QVCR_CONVERTCONSTANT);
}

bool CUnitInProfile2::GetValue(const char* path, CVariant& out, IQVContext* context) {
    if (IsEmptyPath(path)) {
        out = CVariant(static_cast<IQVObject*>(this));
        return true;
    }
    if (EqualsPath(path, "ID") || EqualsPath(path, "RAW")) {
        out = CVariant(unitId);
        return true;
    }
    // The display text is worked out at each call and not stored. Without a context the language
    // is empty, which the translator takes as the current language; without a translator the unit
    // id itself comes back.
    if (EqualsPath(path, "SYMBOL") || EqualsPath(path, "VALUE")) {
        const CNorqString language = context ? context->GetName() : CNorqString();
        out = CVariant(GetUnitProfileServer().TranslateUnitText(unitId, language));
        return true;
    }
    return false;
}

bool CUnitInProfile2::SetValue(const char* path, const CVariant& value, IQVContext*) {
    // SYMBOL and VALUE can be read but not set, since they are derived from the unit id.
    if (!EqualsPath(path, "ID") && !EqualsPath(path, "RAW"))
        return false;
    unitId = value.ToString();
    return true;
}

bool CUnitInProfile2::SetValueAsString(const char* path, const char* text, IQVContext*) {
    if (!EqualsPath(path, "ID") && !EqualsPath(path, "RAW"))
        return false;
    unitId = text ? text : "";
    return true;
}

bool CUnitInProfile2::GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                                       IQVContext* context) {
    return RecordText(this, path, out, format, context);
}

// ---------------------------------------------------------------------------
// Unit server

void CQVSUnitServer::Clear() {
    // The base-unit map is filled from cached records, so it has to go with them. Pointers from
    // GetBaseUnit and records seen through GetTextDBList are dead after this.
    m_list.clear();
    m_cache.clear();
    m_baseUnits.clear();
}

// Takes over the record and returns a borrowed pointer. Map nodes do not move, so the pointer
// holds until the same unit is cached again or the server is cleared.
CUnitInProfile* CQVSUnitServer::CacheRecord(std::unique_ptr<CUnitInProfile> record) {
    // If several units of a dimension carry the base flag, the one cached last wins. GetBaseUnit
    // runs no query, so it answers null for a dimension whose base unit has not been cached yet.
    if (record->base)
        m_baseUnits[record->dimensionId] = record->unitId;
    const CNorqString id = record->unitId;
    // The slot may already exist with a null in it, left by FindUnit for an unknown unit; the new
    // record replaces that mark.
    auto& slot = m_cache[id];
    slot = std::move(record);
    return slot.get();
}

CUnitInProfile* CQVSUnitServer::FindUnit(const CNorqString& unit, bool cacheUnknown) {
    auto it = m_cache.find(unit);
    // A hit can be null: the unit was looked up before and not found. Returning it spares another
    // query for the same unknown unit.
    if (it != m_cache.end())
        return it->second.get();
    CDBRecSet rs;
    if (SelectOnDefaultDatabase(SelectWhere(QVTR_DIMENSIONS, QVCR_UNITID, unit), rs) > 0) {
        rs.MoveFirst();
        auto record = std::make_unique<CUnitInProfile>();
        record->FillFromDimensionRow(rs);
        // The key is the unit asked for: the row's id is equal to it.
        record->unitId = unit;
        return CacheRecord(std::move(record));
    }
    // GetConversion asks for this mark, as it may run for many numbers in a row. GetUnitDimension
    // does not, so it queries again each time for a unit that has no mark.
    if (cacheUnknown)
        m_cache[unit] = nullptr;
    return nullptr;
}

// The outputs are written after the record is found. ToBaseUnit relies on this: the values it
// presets stay in force for an unknown unit.
bool CQVSUnitServer::GetConversion(const CNorqString& unit, double& factor, double& constant) {
    CUnitInProfile* u = FindUnit(unit, true);
    if (!u)
        return false;
    factor = u->convertFactor;
    constant = u->convertConstant;
    return true;
}

bool CQVSUnitServer::GetUnitDimension(const CNorqString& unit, CNorqString& dimension) {
    CUnitInProfile* u = FindUnit(unit, false);
    if (!u)
        return false;
    dimension = u->dimensionId;
    return true;
}

const CNorqString* CQVSUnitServer::GetBaseUnit(const CNorqString& dimension) const {
    auto it = m_baseUnits.find(dimension);
    return it == m_baseUnits.end() ? nullptr : &it->second;
}

double CQVSUnitServer::ToBaseUnit(double x, const CNorqString& unit) {
    // Factor 1 and constant 0 leave a number as it is. The result of GetConversion can therefore
    // be ignored, and an unknown unit returns x unchanged.
    double f = 1.0, c = 0.0;
    GetConversion(unit, f, c);
    // The constant is added before scaling. With factor 0.5 and constant 10, x = 30 becomes (30 +
    // 10) * 0.5 = 20.
    return (x + c) * f;
}

double CQVSUnitServer::FromBaseUnit(double x, const CNorqString& unit) {
    double f = 1.0, c = 0.0;
    if (!GetConversion(unit, f, c))
        return x;
    // A zero factor cannot be inverted. DBL_MAX marks that case in place of the infinity or NaN
    // the division would give.
    if (f == 0.0)
        return DBL_MAX;
    // Undoes ToBaseUnit in reverse order, so the division comes first. With factor 0.5 and
    // constant 10, 20 / 0.5 - 10 gives 30 again.
    return x / f - c;
}

double CQVSUnitServer::Convert(double x, const CNorqString& fromUnit, const CNorqString& toUnit) {
    // Equal units need no lookup, and the number is not rounded on a trip through the base unit.
    if (fromUnit == toUnit)
        return x;
    // Both units must belong to the same dimension; nothing here compares them. With factors 0.001
    // and 0.01 and no constants, 50 becomes 0.05 in the base unit and then 5.
    return FromBaseUnit(ToBaseUnit(x, fromUnit), toUnit);
}

IQVObject* CQVSUnitServer::CreateUnitContainer(const CNorqString& dimension) {
    CDBRecSet rs;
    if (SelectOnDefaultDatabase(SelectWhere(QVTR_DIMENSIONS, QVCR_ID, dimension), rs) <= 0)
        return nullptr;
    // The column index is resolved once for the loop, and a result without that column ends the
    // call before a container is created.
    const int column = rs.GetFieldIndex(QVCR_UNITID);
    if (column < 0)
        return nullptr;
    auto* container = dynamic_cast<CQVContainer*>(CreateQVObject(QVOBJ_DIMENSION));
    if (!container)
        return nullptr;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const CNorqString unit = rs.GetString(column);
        CUnitInProfile* record = nullptr;
        auto it = m_cache.find(unit);
        // A cached record is preferred to the row. A null mark counts as a miss, so a unit once
        // noted as unknown gets its record here.
        if (it != m_cache.end() && it->second) {
            record = it->second.get();
        } else {
            auto fresh = std::make_unique<CUnitInProfile>();
            fresh->FillFromDimensionRow(rs);
            // The row already holds what the record needs, so no query per unit is made. Caching
            // it also registers the dimension's base unit when the row is flagged as one.
            record = CacheRecord(std::move(fresh));
        }
        // The container gets a clone, so changes to its children do not reach the cached record
        // that conversions use.
        container->AddChild(unit, CVariant(record->Clone()));
    }
    return container;
}

namespace {

// The index of a column of the unit file (names compared without case), or -1.
int TextColumn(const CUnitTextTable& table, const char* name, const char* alternative = nullptr) {
    // The first name is searched through all columns before the alternative is tried. DEF_US
    // therefore wins over DEFAULT_US even when it stands further right.
    for (const char* n : {name, alternative}) {
        if (!n)
            continue;
        for (size_t i = 0; i < table.columns.size(); ++i)
            if (!table.columns[i].CompareNoCase(n))
                return static_cast<int>(i);
    }
    return -1;
}

// A column index of -1 or a row that is too short gives the shared empty text, so the loader needs
// no checks per field. Otherwise the reference points into the row and lives as long as the row
// does.
const CNorqString& Field(const std::vector<CNorqString>& row, int column) {
    static const CNorqString empty;
    return column >= 0 && static_cast<size_t>(column) < row.size()
               ? row[static_cast<size_t>(column)]
               : empty;
}

} // namespace

bool CQVSUnitServer::LoadFromTextDB(CTextDB& textDatabase) {
    CUnitTextTable rows;
    CTextTable table;
    if (textDatabase.GetTable(table, "UNITSINPROFILE")) {
        rows.columns = table.GetColumnNames();
        for (int32_t r = 0; r < table.GetRowCount(); ++r) {
            // GetString(c) reads from the row the table stands on, so the move has to come before
            // the inner loop.
            table.MoveTo(r);
            std::vector<CNorqString> fields;
            for (int32_t c = 0; c < table.GetColumnCount(); ++c)
                fields.push_back(table.GetString(c));
            rows.rows.push_back(std::move(fields));
        }
    }
    // This runs for a missing table too. The earlier list and the records cached from the database
    // are dropped either way.
    return LoadFromTextTable(rows);
}

bool CQVSUnitServer::LoadFromTextTable(const CUnitTextTable& table) {
    // Clears the database cache along with the list, so a load belongs before other code holds on
    // to records or base units.
    Clear();
    const int profile = TextColumn(table, "PROFILEIDENT");
    const int unit = TextColumn(table, "UNITIDENT");
    const int us = TextColumn(table, "US");
    const int si = TextColumn(table, "SI");
    const int defUS = TextColumn(table, "DEF_US", "DEFAULT_US");
    const int defSI = TextColumn(table, "DEF_SI", "DEFAULT_SI");
    const int format = TextColumn(table, "FORMAT");
    const int factor = TextColumn(table, "CONVERTFACTOR");
    const int constant = TextColumn(table, "CONVERTCONSTANT");
    // Flags are read as numbers: "1" is true, while "0", an empty text and a word such as "yes"
    // are false.
    auto flag = [](const CNorqString& text) { return std::atoi(text.c_str()) != 0; };
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        auto record = std::make_unique<CUnitInProfile>();
        // In this list dimensionId holds the profile's id, and GetStandardUnit compares against
        // it.
        record->dimensionId = Field(row, profile);
        record->unitId = Field(row, unit);
        record->us = flag(Field(row, us));
        record->si = flag(Field(row, si));
        record->defaultUS = flag(Field(row, defUS));
        record->defaultSI = flag(Field(row, defSI));
        record->format = Field(row, format);
        // Without the column the record keeps its factor of 1, and likewise its constant of 0
        // below. A column that exists is parsed for each row, even where the field is empty.
        if (factor >= 0)
            record->convertFactor = StringToDouble(Field(row, factor).c_str());
        if (constant >= 0)
            record->convertConstant = StringToDouble(Field(row, constant).c_str());
        // Each row adds exactly one record, so the row number equals the index in the list that
        // GetStandardUnit returns.
        record->listPosition = static_cast<int>(i);
        m_list.push_back(std::move(record));
    }
    return true;
}

// If a profile has the entries 4, 5 and 6 and just 6 is an SI default, "SI" gives 6 and "US" gives
// 4, its first entry. The system is compared exactly, so another spelling also gives the first. A
// result of 0 does not tell whether the profile was found.
int CQVSUnitServer::GetStandardUnit(const CNorqString& profileIdent,
                                    const CNorqString& system) const {
    int first = -1;
    for (size_t i = 0; i < m_list.size(); ++i) {
        const CUnitInProfile& u = *m_list[i];
        if (u.dimensionId != profileIdent)
            continue;
        if (first < 0)
            first = static_cast<int>(i);
        if ((system == "US" && u.defaultUS) || (system == "SI" && u.defaultSI))
            return static_cast<int>(i);
    }
    return first < 0 ? 0 : first;
}

CNorqString CQVSUnitServer::GetTextDBUnitId(int position) const {
    // The test for negative values must precede the cast, which would turn them into huge indexes.
    // Position 0 of an empty list is turned away here as well.
    if (position < 0 || static_cast<size_t>(position) >= m_list.size())
        return CNorqString();
    return m_list[static_cast<size_t>(position)]->unitId;
}

// ---------------------------------------------------------------------------
// Unit-profile server

CQVSUnitProfileServer::CQVSUnitProfileServer(CQVSUnitServer* units)
    : m_units(units ? units : &GetUnitServer()) {}

void CQVSUnitProfileServer::Clear() {
    // The translation operator stays set; just the loaded data goes.
    m_profiles.clear();
    m_baseUnits.clear();
}

void CQVSUnitProfileServer::DropProfile(const CNorqString& profile) {
    // Both maps are cleared together, as GetProfileUnit would otherwise go on answering with the
    // base unit of a dropped profile. Entries obtained from FindUnitInProfile die with the list.
    m_baseUnits.erase(profile);
    m_profiles.erase(profile);
}

bool CQVSUnitProfileServer::LoadProfile(const CNorqString& profile) {
    // Dropping first keeps a reload from appending to the old list. If the query then finds
    // nothing, the profile stays absent and a later request tries again.
    DropProfile(profile);
    CDBRecSet rs;
    const std::string sql =
        SelectWhere(QVTR_UNITPROFILES, QVCR_ID, profile) + " ORDER BY " + QVCR_SORT;
    if (SelectOnDefaultDatabase(sql, rs) <= 0)
        return false;
    // The map entry is created after rows have been found, so its presence means that the profile
    // is loaded. FindOrLoad and GetProfileUnit depend on that.
    CUnitList& list = m_profiles[profile];
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        auto entry = std::make_unique<CUnitInProfile2>();
        entry->unitId = rs.GetString(QVCR_UNITID);
        entry->base = rs.GetBool(QVCR_BASE);
        entry->defaultUS = rs.GetBool(QVCR_DEF_US);
        entry->defaultSI = rs.GetBool(QVCR_DEF_SI);
        entry->format = rs.GetString(QVCR_FORMAT);
        if (entry->base)
            m_baseUnits[profile] = entry->unitId;
        list.push_back(std::move(entry));
    }
    // When no row is flagged as base, the profile id is tried as a dimension id. This helps just
    // when the unit server has already cached that dimension's base unit.
    if (!m_baseUnits.count(profile))
        if (const CNorqString* base = m_units->GetBaseUnit(profile))
            m_baseUnits[profile] = *base;
    return true;
}

bool CQVSUnitProfileServer::LoadProfileOrDimension(const CNorqString& dimension,
                                                   const CNorqString& profile) {
    // A stored profile takes precedence; the dimension's rows are a substitute that is kept under
    // the profile's name.
    if (LoadProfile(profile))
        return true;
    DropProfile(profile);
    CDBRecSet rs;
    if (SelectOnDefaultDatabase(SelectWhere(QVTR_DIMENSIONS, QVCR_ID, dimension), rs) <= 0)
        return false;
    CUnitList& list = m_profiles[profile];
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        auto entry = std::make_unique<CUnitInProfile2>();
        entry->unitId = rs.GetString(QVCR_UNITID);
        entry->base = rs.GetBool(QVCR_BASE);
        // The defaults are derived from the dimension's system flags. Each US unit becomes a US
        // default, but an SI unit becomes the SI default just when it is the base unit too.
        entry->defaultUS = rs.GetBool(QVCR_US);
        entry->defaultSI = entry->base && rs.GetBool(QVCR_SI);
        // Units taken from a dimension all get this fixed pattern with two decimals.
        entry->format = "%.2f";
        if (entry->base)
            m_baseUnits[profile] = entry->unitId;
        list.push_back(std::move(entry));
    }
    return true;
}

CNorqString CQVSUnitProfileServer::GetDimensionProfile(const CNorqString& dimension) {
    // The suffix keeps the substitute apart from a profile named like the dimension: "LENGTH" is
    // kept as "LENGTH_DIM". A dimension without rows gives an empty name.
    const CNorqString profile = dimension + "_DIM";
    if (m_profiles.count(profile))
        return profile;
    return LoadProfileOrDimension(dimension, profile) ? profile : CNorqString();
}

CNorqString CQVSUnitProfileServer::GetProfileUnit(const CNorqString& profile) {
    auto it = m_baseUnits.find(profile);
    if (it == m_baseUnits.end()) {
        // A profile that is loaded but has no base unit answers with an empty id at once and is
        // not queried again.
        if (m_profiles.count(profile) || !LoadProfile(profile))
            return CNorqString();
        // The earlier iterator is the end position, so the map has to be searched again after the
        // load.
        it = m_baseUnits.find(profile);
        if (it == m_baseUnits.end())
            return CNorqString();
    }
    return it->second;
}

CNorqString CQVSUnitProfileServer::GetDefaultUnit(const CNorqString& profile,
                                                  const CNorqString& system) {
    // Asks the database at each call and leaves the loaded lists alone. The column name goes into
    // the statement unquoted and must be one of the constants.
    auto query = [&](const char* column) {
        CDBRecSet rs;
        const std::string sql = std::string("SELECT ") + QVCR_UNITID + " FROM " +
                                QVTR_UNITPROFILES + " WHERE " + QVCR_ID + "=" + SqlQuote(profile) +
                                " AND " + column + "=1";
        if (SelectOnDefaultDatabase(sql, rs) <= 0)
            return CNorqString();
        rs.MoveFirst();
        return rs.GetString(0);
    };
    // A system other than "US" is treated as SI. A US request without a result falls back to the
    // SI default below.
    CNorqString unit = query(system == "US" ? QVCR_DEF_US : QVCR_DEF_SI);
    if (unit.empty())
        unit = query(QVCR_DEF_SI);
    return unit;
}

bool CQVSUnitProfileServer::FindProfileOfUnit(const CNorqString& unit, CNorqString& profile) {
    // The profiles that offer the unit, the one with the most units first. (A HAVING test on a
    // column outside the grouping would look at one arbitrary row of each profile.)
    const std::string sql = std::string("select ") + QVCR_ID + ", count(*) as ANZ  from " +
                            QVTR_UNITPROFILES + " where " + QVCR_ID + " in (select " + QVCR_ID +
                            " from " + QVTR_UNITPROFILES + " where " + QVCR_UNITID + "=" +
                            SqlQuote(unit) + ") group by " + QVCR_ID + " order by ANZ desc";
    CDBRecSet rs;
    if (SelectOnDefaultDatabase(sql, rs) <= 0)
        return false;
    rs.MoveFirst();
    profile = rs.GetString(0);
    return true;
}

// Looks at loaded profiles and does not query, so null may just mean that the profile has not been
// read yet.
const CQVSUnitProfileServer::CUnitList*
CQVSUnitProfileServer::FindUnitList(const CNorqString& profile) const {
    auto it = m_profiles.find(profile);
    return it == m_profiles.end() ? nullptr : &it->second;
}

const CQVSUnitProfileServer::CUnitList*
CQVSUnitProfileServer::FindOrLoad(const CNorqString& profile) {
    // LoadProfile drops the list before filling it. Calling it on a miss alone keeps pointers into
    // a loaded list valid.
    if (const CUnitList* list = FindUnitList(profile))
        return list;
    return LoadProfile(profile) ? FindUnitList(profile) : nullptr;
}

// Returns the profile's own entry, not a copy, so a change made through it is seen by later
// callers.
CUnitInProfile2* CQVSUnitProfileServer::FindUnitInProfile(const CNorqString& profile,
                                                          const CNorqString& unit) {
    const CUnitList* list = FindOrLoad(profile);
    if (!list)
        return nullptr;
    for (const auto& entry : *list)
        if (entry->unitId == unit)
            return entry.get();
    return nullptr;
}

bool CQVSUnitProfileServer::GetProfileUnitIds(const CNorqString& profile,
                                              std::vector<CNorqString>& out) {
    const CUnitList* list = FindOrLoad(profile);
    // On failure the caller's vector keeps its old content, because it is cleared after this test.
    if (!list)
        return false;
    out.clear();
    for (const auto& entry : *list)
        out.push_back(entry->unitId);
    return true;
}

bool CQVSUnitProfileServer::GetProfileUnits(CNorqString& out, const CNorqString& profile,
                                            IQVContext* context, char separator1, char separator2,
                                            bool translate) {
    const CUnitList* list = FindOrLoad(profile);
    if (!list)
        return false;
    out.clear();
    for (const auto& entry : *list) {
        // The id serves as the text when translation is off, no translator is set or the
        // conversion fails.
        CNorqString text = entry->unitId;
        if (translate && m_translator) {
            CVariant converted;
            if (m_translator->ConvertValue(CVariant(entry->unitId), converted, context))
                text = converted.ToString();
        }
        out += entry->unitId;
        out += separator1;
        out += text;
        out += separator2;
    }
    // Removes the separator after the last unit: with '=' and ';', "m=m;km=km;" ends as
    // "m=m;km=km". The loop takes a whole run, so a last text ending in that character loses it
    // too.
    while (!out.empty() && out.back() == separator2)
        out.pop_back();
    return true;
}

IFormat* CQVSUnitProfileServer::GetUnitFormat(const CNorqString& profile,
                                              const CNorqString& unit) const {
    // Being const, this method cannot load a profile. The caller must have it loaded first, or the
    // result is null.
    const CUnitList* list = FindUnitList(profile);
    if (!list)
        return nullptr;
    for (const auto& entry : *list) {
        if (entry->unitId != unit)
            continue;
        CFormatServer* formats = GetQVDataServer()->GetFormatServer();
        return formats ? formats->GetOrCreate(entry->format) : nullptr;
    }
    return nullptr;
}

CNorqString CQVSUnitProfileServer::TranslateUnitText(const CNorqString& text,
                                                     const CNorqString& language) {
    if (!m_translator)
        return text;
    return m_translator->TranslateText(text, language);
}

double CQVSUnitProfileServer::ToProfileUnit(double x, const CNorqString& profile,
                                            const CNorqString& fromUnit) {
    // Looking up the profile's unit may load the profile, so the first conversion can cost a
    // query.
    return m_units->Convert(x, fromUnit, GetProfileUnit(profile));
}

double CQVSUnitProfileServer::FromProfileUnit(double x, const CNorqString& profile,
                                              const CNorqString& toUnit) {
    return m_units->Convert(x, GetProfileUnit(profile), toUnit);
}

double CQVSUnitProfileServer::ConvertInProfile(double x, const CNorqString& profile,
                                               const CNorqString& fromUnit,
                                               const CNorqString& toUnit) {
    if (fromUnit == toUnit)
        return x;
    // The number goes through the profile's unit. With factors 0.001, 0.01 and 1 for source,
    // profile unit and target, 2500 becomes 250 in the profile's unit and then 2.5.
    return FromProfileUnit(ToProfileUnit(x, profile, fromUnit), profile, toUnit);
}

bool LoadUnitFile(const CNorqString& folder) {
    const CNorqString path = folder.empty() ? CNorqString("qvunits.dtx") : folder + "/qvunits.dtx";
    CTextDB textDatabase;
    // A file that does not load leaves the unit server as it was, cached records included.
    if (!textDatabase.Load(path))
        return false;
    return GetUnitServer().LoadFromTextDB(textDatabase);
}

CQVSUnitServer& GetUnitServer() {
    static CQVSUnitServer server;
    return server;
}

CQVSUnitProfileServer& GetUnitProfileServer() {
    // Passing the unit server here has it constructed first and so destroyed last, which keeps the
    // pointer held by the profile server valid.
    static CQVSUnitProfileServer server(&GetUnitServer());
    return server;
}
