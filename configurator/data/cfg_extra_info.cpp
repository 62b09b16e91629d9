// Extra information of configuration values: the catalogue data a value carries beyond its
// text (order data, type-code fragments, bill texts), loaded into the data node's value
// objects from named statements of the catalogue database.
//
// Each value object gets an "EXINFO" container, a clone of the data server's prototype
// "CFG_EXTRAINFO" whose entry names decide which columns are read. An optional extension
// container "EXT" inside it is filled from a second statement, and attributes get static
// extra information ("SEXINFO") from Z_CFG_ADATA.

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/data_server.h"
#include "configurator/data/record_text.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"

#include <utility>
#include <vector>

namespace {

// Rows without an object ident apply to every node. Their ID begins with the underscore, so
// attribute COLOR gives "_COLOR", the name under which ApplyStaticExtraInfoRows asks the data
// server for the cached object.
const char* const GlobalStaticExtraInfoQuery =
    "select case when ZC_IDENT_CFG_OBJECT is null then '' else ZC_IDENT_CFG_OBJECT end  ||'_' "
    "|| ZC_ATTRIBUTE as ID, ZC_ATTRIBUTE as ATTRIBUTE from Z_CFG_ADATA where "
    "ZC_IDENT_CFG_OBJECT='' or ZC_IDENT_CFG_OBJECT is null";

// The bit of LSTATE that tells whether the extension rows were read; the other bits are preserved
// when it changes.
constexpr long ExtensionLoaded = 1;

CDataServer* CurrentDataServer() {
    return dynamic_cast<CDataServer*>(GetQVDataServer());
}

// Runs a named statement with OBJ_IDENT into rs; the rows (0 without a database server).
long SelectNamed(CDBRecSet& rs, const char* id, const CNorqString& ident) {
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return 0;
    return server->SelectStatementWithContext(rs.Inner(), id, {{"OBJ_IDENT", ident.c_str()}});
}

// The prototype entries that are columns of the record set, in name order.
std::vector<std::pair<CNorqString, int>> ColumnMap(CQVContainer& prototype, CDBRecSet& rs) {
    // Worked out once per load, so each row is read by column number without looking up names. A
    // prototype entry without a matching column is left out and is not written by the rows.
    std::vector<std::pair<CNorqString, int>> map;
    for (const auto& [name, value] : prototype.Children()) {
        const int column = rs.GetFieldIndex(name.c_str());
        if (column >= 0)
            map.emplace_back(name, column);
    }
    return map;
}

} // namespace

long CCFGData::LoadExtraInfo() {
    // An already loaded node answers 1, which is not a row count; the first load answers the
    // number of rows applied.
    CVariant bisinit;
    if (GetValue("BISINIT", bisinit, nullptr) && bisinit.ToBool())
        return 1;
    LogPrintf(GetLogFile(), "\tCCFGData::LoadExtraInfo (%s) ...\n", GetID().c_str());
    CDataServer* server = CurrentDataServer();
    CQVContainer* prototype = server ? server->GetCachedObject("CFG_EXTRAINFO") : nullptr;
    long count = 0;
    if (prototype) {
        CDBRecSet rs;
        const long rows = SelectNamed(rs, "SQL_CFG_OBJ_EXTRAINFO", GetID());
        const int attributeColumn = rs.GetFieldIndex("QVCR_IDENT_ATTRIBUTE");
        // With the value's ident in the row, rows find their value by it; else the rows of an
        // attribute go to its values in range order.
        const int identColumn = rs.GetFieldIndex("QVCR_IDENT");
        const auto columns = ColumnMap(*prototype, rs);
        CNorqString previous;
        bool first = true;
        IQVObject* attribute = nullptr;
        CQVRange* range = nullptr;
        bool hadExtraInfo = false;
        bool borrowed = false;
        int position = 0;
        for (rs.MoveFirst(); rows > 0 && !rs.IsEOF(); rs.MoveNext()) {
            const CNorqString name = FieldText(rs.Get(), attributeColumn);
            // The lookups below are done once per run of rows with the same attribute name, so the
            // statement has to deliver the rows of an attribute together. An empty name selects no
            // attribute, and its rows are skipped.
            if (first || name != previous) {
                first = false;
                previous = name;
                CVariant value;
                GetValue(name.c_str(), value, nullptr);
                attribute = name.empty() ? nullptr : value.GetObject();
                range = attribute ? dynamic_cast<CQVRange*>(attribute->GetRange()) : nullptr;
                hadExtraInfo = attribute && attribute->GetExtraInfo();
                borrowed = false;
                position = 0;
            } else {
                // Counts rows, not stored values, so a skipped row still uses up its place. Rows
                // for COLOR, COLOR, SIZE get positions 0, 1 and 0.
                ++position;
            }
            if (!range)
                continue;
            int index = position;
            // An ident that is not in the range makes the index negative and the row is skipped;
            // it does not fall back to the position.
            if (identColumn >= 0)
                index = range->FindValue(FieldText(rs.Get(), identColumn));
            if (index < 0 || index >= range->GetSize())
                continue;
            CVariant& element = range->At(index);
            IQVObject* valueObject = element.GetObject();
            // A plain element has nowhere to keep extra information, so it is wrapped in an
            // attribute. RAW takes over the old value before the element is overwritten with the
            // new object.
            if (!valueObject) {
                auto* made = new CQVAttribute();
                made->SetValue("RAW", element, nullptr);
                made->SetOwner(range);
                element = CVariant(static_cast<IQVObject*>(made));
                valueObject = made;
            }
            IQVObject* ex = valueObject->GetExtraInfo();
            if (!ex) {
                ex = GetObjectFactory().Copy(prototype, nullptr, QVCOPY_FULL);
                // The copy belongs to this method until SetValue accepts it; on failure it is
                // deleted here and the row is not counted.
                if (!ex || !valueObject->SetValue("EXINFO", CVariant(ex), nullptr)) {
                    delete ex;
                    continue;
                }
                // Read back, so the columns are written to the container the value object really
                // holds.
                ex = valueObject->GetExtraInfo();
            }
            // An existing container is filled again in place, so a later row for the same value
            // overwrites the columns of an earlier one.
            for (const auto& [entry, column] : columns)
                ex->SetValueAsString((entry + ".RAW").c_str(), FieldText(rs.Get(), column).c_str(),
                                     nullptr);
            ++count;
            // The attribute shares the container of its chosen value. This happens once per run of
            // rows, and not at all if the attribute already had extra information when the run
            // began.
            if (!borrowed && !hadExtraInfo && attribute->HasValue("") &&
                attribute->GetOwnValue().Equals(valueObject->GetOwnValue())) {
                attribute->SetExtraInfo(ex, false);
                borrowed = true;
            }
        }
        CVariant state;
        GetValue("LSTATE", state, nullptr);
        // Clears the extension bit, so the next LoadExtraInfoExt reads the extension rows again;
        // an LSTATE of 5 becomes 4.
        AddChild("LSTATE", CVariant(static_cast<long>(state.ToLong() & ~ExtensionLoaded)));
        LoadStaticExtraInfoExt();
        LogPrintf(GetLogFile(), "\tCCFGData::LoadExtraInfo complete (%ld Rows)\n", count);
    }
    // Set even when there was no prototype and nothing was loaded, so the node does not try again
    // until BISINIT is reset.
    AddChild("BISINIT", CVariant(true));
    return count;
}

long CCFGData::LoadExtraInfoExt(bool force, bool recursive) {
    return LoadExtraInfoExtAt(force, recursive, 0);
}

long CCFGData::LoadExtraInfoExtAt(bool force, bool recursive, int level) {
    long result = 0;
    CVariant state;
    GetValue("LSTATE", state, nullptr);
    // With force the rows are read again even if the bit is set; otherwise a node marked as loaded
    // adds nothing of its own to the result.
    if (force || !(state.ToLong() & ExtensionLoaded)) {
        CDBRecSet rs;
        result = SelectNamed(rs, "SQL_CFG_OBJ_EXTRAINFO_EXTENSION_COMPLETE", GetID());
        if (result > 0) {
            const int attributeColumn = rs.GetFieldIndex("IDENT_ATTRIBUTE");
            const int valueColumn = rs.GetFieldIndex("IDENT_VALUE");
            const int nameColumn = rs.GetFieldIndex("ATTRIBUTE");
            const int textColumn = rs.GetFieldIndex("VALUE");
            CNorqString attributeIdent, valueIdent;
            bool firstRow = true;
            CQVRange* range = nullptr;
            IQVObject* target = nullptr;
            for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
                const CNorqString a = FieldText(rs.Get(), attributeColumn);
                // A new attribute also drops the current value, because the same value ident may
                // occur in the range of another attribute.
                if (firstRow || a != attributeIdent) {
                    firstRow = false;
                    attributeIdent = a;
                    CVariant value;
                    GetValue(a.c_str(), value, nullptr);
                    IQVObject* o = a.empty() ? nullptr : value.GetObject();
                    range = o ? dynamic_cast<CQVRange*>(o->GetRange()) : nullptr;
                    valueIdent.clear();
                    target = nullptr;
                }
                if (!range)
                    continue;
                const CNorqString v = FieldText(rs.Get(), valueColumn);
                // The container is looked up once per run of rows with the same value. While none
                // is found, each further row tries again.
                if (v != valueIdent || !target) {
                    valueIdent = v;
                    target = nullptr;
                    const int i = range->FindValue(v);
                    IQVObject* element = i >= 0 ? range->At(i).GetObject() : nullptr;
                    IQVObject* ex = element ? element->GetExtraInfo() : nullptr;
                    CVariant ext;
                    // Only a value whose extra information already has an EXT container can take
                    // extension rows, so LoadExtraInfo has to run before this. Rows for other
                    // values are skipped but remain in the result.
                    if (ex && ex->GetValue("EXT", ext, nullptr))
                        target = dynamic_cast<CQVContainer*>(ext.GetObject());
                }
                if (target)
                    target->SetValue(FieldText(rs.Get(), nameColumn).c_str(),
                                     CVariant(FieldText(rs.Get(), textColumn)), nullptr);
            }
        }
        GetValue("LSTATE", state, nullptr);
        // Set even when the statement gave no rows, so an empty result is not queried again
        // without force. An LSTATE of 4 becomes 5.
        AddChild("LSTATE", CVariant(static_cast<long>(state.ToLong() | ExtensionLoaded)));
    }
    // The children are visited even when this node was already loaded, since each node keeps its
    // own LSTATE.
    if (recursive && CfgDepthAllowed(level + 1, "the extension load")) {
        for (CCFGData* child : ChildNodes())
            result += child->LoadExtraInfoExtAt(force, recursive, level + 1);
    }
    return result;
}

long CCFGData::ApplyStaticExtraInfoRows(CDBRecSet& rs) {
    CDataServer* server = CurrentDataServer();
    const int idColumn = rs.GetFieldIndex("ID");
    const int attributeColumn = rs.GetFieldIndex("ATTRIBUTE");
    long rows = 0;
    // Without a data server no row is read and the answer is 0. Otherwise every row read counts,
    // including those whose attribute or cached object is not found.
    for (rs.MoveFirst(); server && !rs.IsEOF(); rs.MoveNext(), ++rows) {
        CVariant* entry = FindChild(FieldText(rs.Get(), attributeColumn));
        // The cached object stays the data server's: only attributes hold it unowned.
        auto* attribute = entry ? dynamic_cast<CQVAttribute*>(entry->GetObject()) : nullptr;
        if (!attribute)
            continue;
        if (CQVContainer* info = server->GetCachedObject(FieldText(rs.Get(), idColumn)))
            attribute->SetStaticExtraInfo(info);
    }
    return rows;
}

long CCFGData::LoadStaticExtraInfoExt() {
    LogPrintf(GetLogFile(), "\tCCFGData::LoadStaticExtraInfoExt ...\n");
    CDBServer* server = GetApp()->GetDBServer();
    if (server && server->GetDefaultDatabase()) {
        CDBRecSet global;
        // The general rows go first, so a row for this node's own ident is applied after them to
        // the same attribute. They are not part of the returned count.
        if (server->Select(server->GetDefaultDatabase(), GlobalStaticExtraInfoQuery,
                           global.Inner(), 0) > 0)
            ApplyStaticExtraInfoRows(global);
    }
    CDBRecSet rs;
    // No rows and a negative result both end up as 0 for the caller.
    long rows = SelectNamed(rs, "SQL_CFG_OBJ_STATICEXTRAINFO", GetID());
    if (rows > 0)
        ApplyStaticExtraInfoRows(rs);
    else
        rows = 0;
    LogPrintf(GetLogFile(), "\tCCFGData::LoadStaticExtraInfoExt complete (%ld Rows)\n", rows);
    return rows;
}
