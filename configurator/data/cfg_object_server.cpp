/*
 * Reads a CFG object's definition from the default database in two steps, the object row first and
 * its structure rows second, and keeps the finished definition in a map by ident. A request goes
 * to the map first; on a miss a copy of the cached prototype is filled from both results and moved
 * into the map, which then owns it. The structure rows come from the catalogue's own statement if
 * that yields rows, else from the fixed query. Both selects share one record set, so the object
 * row must be consumed before the structure is read.
 */
#include "configurator/data/cfg_object_server.h"

#include "configurator/data/cfg_object.h"
#include "configurator/data/data_server.h"
#include "configurator/data/relation.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"

namespace {

// Runs a statement on the default database into rs; the row count (0 without a database).
long SelectDefault(const CNorqString& sql, CDBRecSet& rs) {
    CDBServer* server = GetApp()->GetDBServer();
    CDatabase* db = server ? server->GetDefaultDatabase() : nullptr;
    if (!db)
        return 0;
    return server->Select(db, sql, rs.Inner(), 0);
}

// The catalogue's replacement of the structure query: its text with the first "%s" replaced
// by the ident (quotes doubled). Replacing the placeholder as text keeps any other '%' of the
// statement inert.
CNorqString NamedStructureQuery(const CNorqString& ident) {
    CDBServer* server = GetApp()->GetDBServer();
    CDatabase* db = server ? server->GetDefaultDatabase() : nullptr;
    if (!db)
        return CNorqString();
    std::string dbName;
    std::string text = server->GetStatement(db, "SQL_CFG_OBJ_ITEMS", dbName);
    // Only the first placeholder is filled: "X = '%s'" with the ident A'B becomes "X = 'A''B'". A
    // statement without a placeholder is returned unchanged and runs as it stands.
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, SqlEscapeQuotes(ident).c_str());
    return text;
}

} // namespace

CCFGObjectServer::CCFGObjectServer(CDataServer& data) : m_data(data) {}

// Defined here, where CCFGObject is a complete type; the header only declares that class, and the
// map's unique_ptr needs the full type to delete its objects.
CCFGObjectServer::~CCFGObjectServer() = default;

// The outer join keeps an object that has no GUI row; its GUI columns are then null. The aliases
// are the column names that the record set shows to FillFromRecord, so renaming one changes what
// reaches the object.
CNorqString CCFGObjectServer::ObjectQuery(const CNorqString& ident) {
    return CNorqString(
               "SELECT QVCR_IDENT AS ID, QVCR_DICT_ID AS '1', QVCR_DICT_ID_TYPECODE AS TYPECODE, "
               "QVCR_SEPARATOR_PARENT AS SEPARATOR_PARENT, QVCR_SEPARATOR_SISTER AS "
               "SEPARATOR_SISTER, QVCR_CFG_META_SCRIPT AS META_SCRIPT, QVCR_IDENT_TEMPLATE AS "
               "TEMPLATE, QVCR_CDATA5 AS CDATA5, QVCR_CDATA9 AS CDATA9, QVCR_CFG_CONTROL AS "
               "CFG_CONTROL FROM QVTR_CFG_OBJECT LEFT OUTER JOIN QVTR_CFG_OBJECT_GUI ON "
               "QVTR_CFG_OBJECT.QVCR_IDENT = QVTR_CFG_OBJECT_GUI.QVCR_IDENT_CFG_OBJECT WHERE "
               "QVCR_IDENT = ") +
           SqlQuoted(ident);
}

// The GUI, control type and condition tables are outer joined, so a structure row survives without
// them. An attribute with two conditions yields two rows, since DISTINCT keeps rows that differ in
// CONDID. Sorting by abs puts a row with sort -3 after one with 2 and before one with 4.
CNorqString CCFGObjectServer::StructureQuery(const CNorqString& ident) {
    return CNorqString(
               "SELECT DISTINCT QVTR_CFG_OBJECT_STRUCTURE.QVCR_OBJ_IDENT AS ATTRIBUTE, "
               "QVTR_CFG_OBJECT_STRUCTURE.QVCR_ID_OBJ_TYPE AS OBJTYPE, "
               "QVTR_CFG_OBJECT_STRUCTURE.QVCR_SUB_CFG_OBJECT AS PROTOTYPE, QVCR_CARD_MIN AS "
               "CARD_MIN, QVCR_CARD_MAX AS CARD_MAX, QVCR_BOOL_REQUIRED AS REQUIRED, "
               "QVCR_BOOL_AUTOSELECTED AS AUTOSELECTED, QVCR_VIEW_LEVEL AS VIEW_LEVEL, "
               "QVTR_CFG_REF_CONTROL_TYPE.QVCR_IDENT AS CONTROL_TYPE, QVCR_STYLE_FORMAT AS "
               "CTRLSEQUENCE, QVCR_IDENT_IMAGE_ATTRIBUTE AS IMAGE_ATTRIBUTE, "
               "QVCR_BOOL_VALUES_IMAGE AS VALUES_IMAGE, QVCR_ID_SORT_VALUES_BY AS "
               "SORT_VALUES_BY, QVCR_CONTROL_IDC AS CONTROL_IDC, "
               "QVTR_CFG_OBJECT_STRUCTURE.QVCR_SORT, QVTR_CFG_CONDITION_COMPLEX.QVCR_ID AS "
               "CONDID, QVCR_IDENT_CFG_ATTRIBUTE_GROUP AS AGROUP, QVCR_HTML_FNAM AS INFOFILE, "
               "QVCR_MIN_VALUE AS MIN_VALUE, QVCR_MAX_VALUE AS MAX_VALUE, QVCR_BDATA5 AS BDATA5, "
               "QVCR_BDATA9 AS BDATA9, QVCR_CFG_CONTROL AS CFG_CONTROL "
               "FROM QVTR_CFG_OBJECT_STRUCTURE LEFT JOIN QVTR_CFG_OBJECT_STRUCTURE_GUI ON "
               "QVTR_CFG_OBJECT_STRUCTURE.QVCR_IDENT_CFG_OBJECT = "
               "QVTR_CFG_OBJECT_STRUCTURE_GUI.QVCR_IDENT_CFG_OBJECT AND "
               "QVTR_CFG_OBJECT_STRUCTURE.QVCR_OBJ_IDENT = "
               "QVTR_CFG_OBJECT_STRUCTURE_GUI.QVCR_OBJ_IDENT "
               "LEFT JOIN QVTR_CFG_REF_CONTROL_TYPE ON QVTR_CFG_REF_CONTROL_TYPE.QVCR_ID = "
               "QVTR_CFG_OBJECT_STRUCTURE_GUI.QVCR_ID_CONTROL_TYPE "
               "LEFT OUTER JOIN QVTR_CFG_CONDITION_COMPLEX ON "
               "QVTR_CFG_OBJECT_STRUCTURE.QVCR_IDENT_CFG_OBJECT = "
               "QVTR_CFG_CONDITION_COMPLEX.QVCR_IDENT_CFG_OBJECT AND "
               "QVTR_CFG_OBJECT_STRUCTURE.QVCR_OBJ_IDENT = "
               "QVTR_CFG_CONDITION_COMPLEX.QVCR_OBJ_IDENT AND "
               "QVTR_CFG_OBJECT_STRUCTURE.QVCR_ID_OBJ_TYPE = "
               "QVTR_CFG_CONDITION_COMPLEX.QVCR_ID_OBJ_TYPE "
               "WHERE QVTR_CFG_OBJECT_STRUCTURE.QVCR_IDENT_CFG_OBJECT = ") +
           SqlQuoted(ident) + " ORDER BY abs(QVTR_CFG_OBJECT_STRUCTURE.QVCR_SORT) ASC";
}

std::unique_ptr<CCFGObject> CCFGObjectServer::LoadObject(const CNorqString& ident) {
    CDBRecSet rs;
    if (SelectDefault(ObjectQuery(ident), rs) < 1)
        return nullptr;
    // New definitions start as copies of the catalogue's prototype, looked up at every load
    // so that a reloaded cache never leaves a stale pointer behind.
    auto object = std::make_unique<CCFGObject>(m_data.GetCachedObject("CFGOBJ"));
    object->SetID(ident.c_str());
    rs.MoveFirst();
    // Must run before the next select, which reuses rs for the structure rows and so replaces the
    // object row.
    object->FillFromRecord(rs);

    const CNorqString named = NamedStructureQuery(ident);
    // An empty text means there is no default database or no statement for it; the fixed query
    // below then takes over. It also does so when the catalogue's statement ran but found nothing.
    long rows = named.empty() ? 0 : SelectDefault(named, rs);
    if (rows < 1)
        rows = SelectDefault(StructureQuery(ident), rs);
    // Without structure rows the half-filled object is dropped with its unique_ptr, so a caller
    // gets either a definition with structure or null.
    if (rows < 1)
        return nullptr;
    object->AddStructureRow(rs, m_data);
    return object;
}

CCFGObject* CCFGObjectServer::GetObject(const CNorqString& ident) {
    auto found = m_cache.find(ident);
    if (found != m_cache.end())
        return found->second.get();
    // The map is touched only after a successful load, so a failure leaves no null entry that a
    // later lookup would take for a hit. The returned pointer stays owned by the map; callers must
    // not delete it.
    std::unique_ptr<CCFGObject> loaded = LoadObject(ident);
    if (!loaded)
        return nullptr;
    return (m_cache[ident] = std::move(loaded)).get();
}
