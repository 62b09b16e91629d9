// The configurator statics of the data server: the prototype classes below ROOT, the
// selectable values of every CFG object attribute with their conditions (QVTR_CFG_VALUE), the
// static extra information (SQL_STATICEXTRAINFO) and the CFG data objects handed out from them.

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/cfg_object_server.h"
#include "configurator/data/condition.h"
#include "configurator/data/data_server.h"
#include "configurator/data/record_text.h"
#include "configurator/data/search_profile_builder.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <cstdlib>

namespace {

// The object type test stands in the ON clause, not in a WHERE, so values without a condition stay
// in the result with a null QVCR_CONDID. LoadCfgValues depends on the order by object and then
// attribute: it starts a new data object or attribute whenever the ident changes from one row to
// the next.
const char* const CfgValuesQuery =
    "SELECT QVTR_CFG_VALUE.QVCR_IDENT_CFG_OBJECT as QVCR_IDENT_CFG_OBJECT, "
    "QVTR_CFG_VALUE.QVCR_IDENT_ATTRIBUTE as QVCR_IDENT_ATTRIBUTE, QVTR_CFG_VALUE.QVCR_IDENT as "
    "QVCR_IDENT, QVTR_CFG_VALUE.QVCR_BOOL_DEFAULT as QVCR_BOOL_DEFAULT, "
    "QVTR_CFG_CONDITION_COMPLEX.QVCR_ID as QVCR_CONDID FROM QVTR_CFG_VALUE left outer join "
    "QVTR_CFG_CONDITION_COMPLEX on "
    "QVTR_CFG_VALUE.QVCR_IDENT_CFG_OBJECT=QVTR_CFG_CONDITION_COMPLEX.QVCR_IDENT_CFG_OBJECT and "
    "QVTR_CFG_VALUE.QVCR_IDENT_ATTRIBUTE=QVTR_CFG_CONDITION_COMPLEX.QVCR_IDENT_ATTRIBUTE and "
    "QVTR_CFG_VALUE.QVCR_IDENT=QVTR_CFG_CONDITION_COMPLEX.qvcr_OBJ_IDENT and "
    "QVTR_CFG_CONDITION_COMPLEX.QVCR_ID_OBJ_TYPE='3' ORDER BY "
    "QVTR_CFG_VALUE.QVCR_IDENT_CFG_OBJECT, QVTR_CFG_VALUE.QVCR_IDENT_ATTRIBUTE, abs(QVCR_SORT)";

// A missing or empty setting counts as off; other text is read as a boolean by CVariant.
bool SettingOn(const char* name) {
    CNorqString text;
    if (!GetGlobalStore().GetString(name, text) || text.empty())
        return false;
    return CVariant(text, CVariant::TYPE_BOOL).ToBool();
}

} // namespace

bool CDataServer::LoadConfigurationStatics() {
    // Set before any loading, so that a call to EnsureConfigurationStatics made meanwhile returns
    // at once instead of starting a second load. It also stays set after a failure, so that method
    // does not try again.
    m_staticsLoaded = true;
    if (!m_initialised)
        Init();
    if (!CQVSProfileXMLBuilder::HasRegisteredDataServer())
        CQVSProfileXMLBuilder::RegisterDataServer(this);
    CDatabase* db = DefaultDatabase();
    const CRelation nonLeaves(CRelation::TR_DESCENDANTSNONLEAVES);
    // The descriptions have to come first: the prototypes fetched from the cache below are
    // expected to be there by then. With no class below ROOT the remaining loads are skipped.
    if (LoadDescriptionsByRelation(db, "ROOT", nonLeaves) < 1)
        return false;
    LoadValuesByRelation(db, "ROOT", nonLeaves);
    LoadCfgValues(db, GetCachedObject("CLASS-CFG"));
    LoadStaticExtraInfo(GetCachedObject("CFG_STATICEXTRAINFO"));
    // The CFG object server looks its prototype up at every load: nothing to refresh.
    return true;
}

// Goes through StartCatalogDataServer rather than loading directly, so the settings are applied
// before the statics are read. Without a default database it leaves the flag alone, and a later
// call can still load.
void CDataServer::EnsureConfigurationStatics() {
    if (m_staticsLoaded || !DefaultDatabase())
        return;
    StartCatalogDataServer(*this);
}

// Turns the sorted value rows into one CCFGData per object, with one attribute per attribute name
// and one range element per row. The class object supplies the type or template of each attribute.
// The result is the number of rows selected, including rows that added no value.
long CDataServer::LoadCfgValues(CDatabase* db, CQVContainer* classObject) {
    if (!classObject)
        return 0;
    std::unique_ptr<IRecSet> owned;
    const long rows = Select(db, CfgValuesQuery, owned);
    if (rows < 1)
        return 0;
    CDBRecSet rs(owned.release());
    const int objectColumn = rs.GetFieldIndex("QVCR_IDENT_CFG_OBJECT");
    const int attributeColumn = rs.GetFieldIndex("QVCR_IDENT_ATTRIBUTE");
    const int identColumn = rs.GetFieldIndex("QVCR_IDENT");
    const int condColumn = rs.GetFieldIndex("QVCR_CONDID");
    const int defaultColumn = rs.GetFieldIndex("QVCR_BOOL_DEFAULT");
    CNorqString currentObject, currentAttribute;
    CCFGData* data = nullptr;
    IQVObject* attribute = nullptr;
    CQVRange* range = nullptr;
    CVariant classValue;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const CNorqString objectIdent = FieldText(rs.Get(), objectColumn);
        const CNorqString attributeName = FieldText(rs.Get(), attributeColumn);
        const CNorqString ident = FieldText(rs.Get(), identColumn);
        if (!data || objectIdent != currentObject) {
            currentObject = objectIdent;
            // The map holds raw pointers that it owns until GetCfgData takes them over. A data
            // object still waiting from an earlier load is deleted before its slot is refilled;
            // deleting the null of a new slot does nothing.
            auto& slot = m_cfgData[objectIdent];
            delete slot;
            slot = data = new CCFGData(objectIdent);
            // Forces a new attribute for the new object even if the name is unchanged. With the
            // rows A/WIDTH and then B/WIDTH, the name test alone would append B's value to A's
            // range.
            attribute = nullptr;
        }
        const CNorqString condId = FieldText(rs.Get(), condColumn);
        CConditionComplex* condition =
            condId.empty() ? nullptr : GetConditionServer()->GetComplexCondition(condId);
        if (!attribute || attributeName != currentAttribute) {
            currentAttribute = attributeName;
            // Cleared first, so that an attribute unknown to the class does not inherit the value
            // of the previous attribute.
            classValue = CVariant();
            classObject->GetValue(attributeName.c_str(), classValue, nullptr);
            if (IQVObject* o = classValue.GetObject()) {
                attribute = GetObjectFactory().Copy(o, data, QVCOPY_EMPTY_TYPED);
            } else {
                // The class holds a plain value here, or none, so an attribute is built around it
                // to carry the range and the format.
                auto* a = new CQVAttribute();
                a->SetValue("RAW", classValue, nullptr);
                a->SetFormat(GetAttributeFormat(classObject->GetID(), attributeName));
                attribute = a;
            }
            range = static_cast<CQVRange*>(GetObjectFactory().Create(QVOBJ_RANGE));
            attribute->SetRange(range, false, true);
            // Read back from the attribute, so that the rows are appended to the range it really
            // holds. If that is null, the attribute's rows are skipped, their default flag
            // included.
            range = dynamic_cast<CQVRange*>(attribute->GetRange());
            data->SetAttribute(attributeName, attribute);
        }
        if (!range)
            continue;
        if (IQVObject* o = classValue.GetObject()) {
            // Each selectable value is a full copy of the class's object with its own RAW, so a
            // condition set on one value does not touch the others.
            IQVObject* value = GetObjectFactory().Copy(o, range, QVCOPY_FULL);
            value->SetValueAsString("RAW", ident.c_str(), nullptr);
            if (condition)
                value->SetCondition(condition);
            range->Append(CVariant(value));
        } else {
            CVariant value;
            // The ident is parsed as the class value's type; type 0, as after a failed lookup,
            // falls back to a string.
            value.ParseText(ident, classValue.GetType() ? classValue.GetType()
                                                        : static_cast<int>(CVariant::TYPE_STRING),
                            false);
            // A plain variant has no place for a condition, so a conditional value is wrapped in
            // an attribute owned by the range. Unconditional values stay plain, and a range can
            // hold both kinds.
            if (condition) {
                auto* a = new CQVAttribute();
                a->SetValue("RAW", value, nullptr);
                a->SetCondition(condition);
                a->SetOwner(range);
                range->Append(CVariant(static_cast<IQVObject*>(a)));
            } else {
                range->Append(value);
            }
        }
        // The default becomes the attribute's own RAW. If several rows are flagged, each
        // overwrites the one before, so the last in sort order stands. A result without the column
        // sets no defaults.
        if (defaultColumn >= 0 && atoi(FieldText(rs.Get(), defaultColumn).c_str()) != 0)
            attribute->SetValueAsString("RAW", ident.c_str(), nullptr);
    }
    return rows;
}

// Accepts two layouts of the statement's result. With both EX_ATTR and EX_VALUE each row is one
// attribute of an object; otherwise each row describes a whole object. Either way the objects are
// copies of the prototype, cached under their ID.
long CDataServer::LoadStaticExtraInfo(CQVContainer* prototype) {
    CDBServer* server = DBServer();
    if (!prototype || !server)
        return 0;
    CDBRecSet rs;
    const long rows = server->SelectStatementWithContext(rs.Inner(), "SQL_STATICEXTRAINFO", {});
    const int idColumn = rs.GetFieldIndex("ID");
    if (idColumn < 0)
        return rows;
    const int attrColumn = rs.GetFieldIndex("EX_ATTR");
    const int valueColumn = rs.GetFieldIndex("EX_VALUE");
    auto copyOf = [&](const CNorqString& id) {
        auto* object = dynamic_cast<CQVContainer*>(
            GetObjectFactory().Copy(prototype, nullptr, QVCOPY_FULL));
        if (object) {
            // The ID is set before caching, so the copy does not enter the cache under the
            // prototype's ID.
            object->SetID(id.c_str());
            CacheObject(object);
        }
        return object;
    };
    CNorqString currentId;
    CQVContainer* current = nullptr;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const CNorqString id = FieldText(rs.Get(), idColumn);
        if (attrColumn < 0 || valueColumn < 0) {
            // One row per object.
            if (id.empty() || GetCachedObject(id))
                continue;
            if (CQVContainer* object = copyOf(id))
                object->FillFromRecord(rs);
            continue;
        }
        // One row per attribute value, grouped by ID.
        if (id.empty())
            continue;
        // Only neighbouring rows are grouped, so the statement must deliver the rows of one ID
        // together: 7, 7, 9 makes two objects, while 7, 9, 7 would make three copies.
        if (!current || id != currentId) {
            currentId = id;
            current = copyOf(id);
        }
        if (current)
            current->SetValueAsString(
                (FieldText(rs.Get(), attrColumn) + ".RAW").c_str(),
                FieldText(rs.Get(), valueColumn).c_str(), nullptr);
    }
    return rows;
}

long CDataServer::LoadCfgDataDescription(CCFGData* data, CQVContainer* classObject) {
    CDBServer* server = DBServer();
    if (!data || !classObject || !server)
        return 0;
    CDBRecSet rs;
    const long rows = server->SelectStatementWithContext(rs.Inner(), "SQL_CFGDATA_DESCRIPTION",
                                                         {{"ID", data->GetID().c_str()}});
    const int attrColumn = rs.GetFieldIndex("QVCR_ATTRIBUTE");
    for (rs.MoveFirst(); rows > 0 && !rs.IsEOF(); rs.MoveNext()) {
        const CNorqString name = FieldText(rs.Get(), attrColumn);
        if (name.empty())
            continue;
        CVariant value;
        classObject->GetValue(name.c_str(), value, nullptr);
        // Object values are copied with the data object as owner, so each configuration changes
        // its own attribute and not the class's. Plain values are simply set.
        if (IQVObject* o = value.GetObject())
            data->SetAttribute(name, GetObjectFactory().Copy(o, data, QVCOPY_FULL));
        else
            data->SetValue(name.c_str(), value, nullptr);
    }
    return rows;
}

CCFGData* CDataServer::GetCfgData(const CNorqString& name) {
    EnsureConfigurationStatics();
    // A cached object of another class under this name gives null; no CCFGData is created beside
    // it.
    if (CQVContainer* cached = GetCachedObject(name))
        return dynamic_cast<CCFGData*>(cached);
    CQVContainer* object = nullptr;
    auto waiting = m_cfgData.find(name);
    if (waiting != m_cfgData.end()) {
        object = waiting->second;
        // Ownership passes from the waiting map to the cache. The entry must then leave the map
        // without being deleted, or a later LoadCfgValues would delete an object the cache still
        // holds.
        CacheObject(object);
        UncacheCfgData(name);
    } else {
        object = new CCFGData(name);
        CacheObject(object);
    }
    auto* data = dynamic_cast<CCFGData*>(object);
    // Runs once per name, on the first request, since later ones return from the cache above. It
    // comes after the selectable values, so a described attribute is set over one of the same
    // name.
    LoadCfgDataDescription(data, GetCachedObject("CLASS-CFG"));
    return data;
}

void CDataServer::UncacheCfgData(const CNorqString& name) {
    m_cfgData.erase(name);
}

// Applies the settings first and loads the statics last, so that the conditions and objects read
// then meet the final switches. False means only that there is no default database; a failed load
// of the statics is logged and still returns true.
bool StartCatalogDataServer(CDataServer& server) {
    CDBServer* db = GetApp()->GetDBServer();
    if (!db || !db->GetDefaultDatabase())
        return false;
    if (!server.IsInitialised())
        server.Init();
    SetConditionDebug(SettingOn("CATALOG.DEBUG"));
    SetIgnoreUnassignedInConditions(
        SettingOn("CATALOG.CONFIG.IGNOREUNASSIGNEDATTRIBUTESINCONDITIONS"));
    // The condition switch stays on unless the setting is the text "false" (any case).
    CNorqString conditions;
    GetGlobalStore().GetString("CATALOG.CONFIG.DISABLECONDITIONS", conditions);
    const bool conditionsOff = conditions.CompareNoCase("false") == 0;
    SetConditionSwitch(!conditionsOff);
    server.SetConfigSwitches(SettingOn("CATALOG.CONFIG.DISABLEBOM"), conditionsOff);
    server.LoadSearchSettings();
    CNorqString depth;
    GetGlobalStore().GetString("CATALOG.CONFIG.MAXTREEDEPTH", depth);
    // An empty text or one without leading digits is passed on as 0.
    SetCfgMaxTreeDepth(atoi(depth.c_str()));
    CNorqString mode;
    GetGlobalStore().GetString("CATALOG.NOATTRCONTEXTINTRANSLATION", mode);
    server.SetStdTranslatorMode(mode == "true");
    if (!server.StaticsLoaded() && !server.LoadConfigurationStatics())
        Log() << "CDataServer: no prototype classes below ROOT; the configurator statics are empty";
    return true;
}
