/*
 * Reads the criteria of a search profile from the database and keeps them cached by profile id, so
 * a profile's statement runs on the first request and later requests get the same vector. Loading
 * a profile records only the id of each criterion's control descriptions; the description rows
 * come in a second step, into a row vector the criterion must already point to. That step ends by
 * building the store order, a list of pointers into those rows sorted by their STOREVALUE. The
 * order is valid only as long as the row vector is not resized.
 */
#include "configurator/data/search_profiles.h"

#include "configurator/data/data_description_server.h"
#include "configurator/data/data_server.h"
#include "configurator/data/record_text.h"
#include "configurator/data/relation.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/record_set.h"
#include "foundation/number_text.h"
#include "foundation/qv_object.h"

#include <algorithm>

namespace {

// The profile statement: the template with its table and columns put in,
// leaving the profile id's place.
const CNorqString& ProfileStatement() {
    // Two passes, because Format would use up every "%s": "@s" survives the first and then becomes
    // the one place left. The result is SELECT * FROM QVTR_SEARCHPROFILES WHERE QVCR_ID='%s' ORDER
    // BY QVCR_SORT, which LoadProfile fills with the id.
    static const CNorqString statement = [] {
        CNorqString t;
        t.Format("SELECT * FROM %s WHERE %s='@s' ORDER BY %s", "QVTR_SEARCHPROFILES", "QVCR_ID",
                 "QVCR_SORT");
        t.ReplaceAll("@s", "%s");
        return t;
    }();
    return statement;
}

// A row without the column counts as 0, which keeps it out of the store order.
double RowNumber(const SCritRow& row, const CNorqString& column) {
    auto it = row.find(column);
    return it == row.end() ? 0.0 : StringToDouble(it->second.c_str());
}

// True for "true" in any letter case or for a number other than 0, so "1" and "TRUE" both set a
// flag and "0" does not.
bool FieldBool(IRecSet* rs, int column) {
    const CNorqString t = FieldText(rs, column);
    if (t.CompareNoCase("true") == 0)
        return true;
    return StringToDouble(t.c_str()) != 0;
}

} // namespace

// The assignment copies all but the store order, which a new criterion has empty.
CQVStdSearchCrit::CQVStdSearchCrit(const CQVStdSearchCrit& other) {
    *this = other;
}

// The description rows are shared with the source, not duplicated. The target's store order is
// left as it was, so BuildStoreOrder has to run on the target before its order matches the rows
// taken over.
CQVStdSearchCrit& CQVStdSearchCrit::operator=(const CQVStdSearchCrit& other) {
    if (this == &other)
        return *this;
    flags = other.flags;
    attribute = other.attribute;
    controlDescriptions = other.controlDescriptions;
    controlDescriptionsId = other.controlDescriptionsId;
    control = other.control;
    range = other.range;
    sqlRange = other.sqlRange;
    metric = other.metric;
    reserved = other.reserved;
    maxDistance = other.maxDistance;
    defaultValue = other.defaultValue;
    sort = other.sort;
    loadScript = other.loadScript;
    return *this;
}

// Rows whose STOREVALUE is missing, zero or negative are left out. With the values 2, 0, 1 the
// order is the third row, then the first.
void CQVStdSearchCrit::BuildStoreOrder() {
    storeOrder.clear();
    if (!controlDescriptions)
        return;
    for (SCritRow& row : *controlDescriptions)
        if (RowNumber(row, "STOREVALUE") > 0)
            storeOrder.push_back(&row);
    // Stable, so rows with equal numbers keep their description order.
    std::stable_sort(storeOrder.begin(), storeOrder.end(), SSCritSubmitOrder("STOREVALUE"));
}

// Hands out pointers into the description rows, in description order, and returns their count.
// They become invalid when the row vector is resized.
int CQVStdSearchCrit::FindRowsByFunction(const CNorqString& name,
                                         std::vector<SCritRow*>& out) const {
    out.clear();
    if (!controlDescriptions)
        return 0;
    for (SCritRow& row : *controlDescriptions) {
        auto it = row.find("FUNCTION");
        if (it != row.end() && it->second == name)
            out.push_back(&row);
    }
    return static_cast<int>(out.size());
}

bool SSCritSubmitOrder::operator()(const SCritRow* a, const SCritRow* b) const {
    if (!a || !b)
        return false;
    return RowNumber(*a, column) < RowNumber(*b, column);
}

// Criteria are destroyed from last to first while m_rows still exists, since members go only after
// this body; the rows they point to outlive them.
CSCritProfileServer::~CSCritProfileServer() {
    for (auto& [id, criteria] : m_profiles)
        while (criteria && !criteria->empty())
            criteria->pop_back();
    m_profiles.clear();
}

// Only looks into the cache; null means the profile has not been requested through
// GetOrLoadCriteria yet.
SCritVector* CSCritProfileServer::GetCriteria(const CNorqString& profileId) {
    auto it = m_profiles.find(profileId);
    return it == m_profiles.end() ? nullptr : it->second.get();
}

SCritVector* CSCritProfileServer::GetOrLoadCriteria(const CNorqString& profileId) {
    if (SCritVector* cached = GetCriteria(profileId))
        return cached;
    // The entry stays whatever LoadProfile returns. A profile without rows is therefore cached as
    // an empty vector, callers still get a non-null pointer, and the statement is not run again
    // for it.
    auto& slot = m_profiles[profileId];
    slot = std::make_unique<SCritVector>();
    LoadProfile(profileId, *slot);
    return slot.get();
}

bool CSCritProfileServer::LoadProfile(const CNorqString& profileId, SCritVector& out) {
    if (!m_dataServer)
        return false;
    CNorqString sql;
    // The id lands between single quotes, so its own quotes are doubled first.
    sql.Format(ProfileStatement().c_str(), SqlEscapeQuotes(profileId).c_str());
    std::unique_ptr<IRecSet> rs;
    if (m_dataServer->SelectDefault(sql, rs) < 1 || !rs)
        return false;
    const int attribute = rs->GetFieldIndex("QVCR_ATTRIBUTE");
    const int mandatory = rs->GetFieldIndex("QVCR_MANDATORY");
    const int exact = rs->GetFieldIndex("QVCR_EXACTMATCH");
    const int onChange = rs->GetFieldIndex("QVCR_SUBMITREQ_ONCHANGE");
    const int sort = rs->GetFieldIndex("QVCR_SORT");
    const int control = rs->GetFieldIndex("QVCR_CTRL");
    const int descriptions = rs->GetFieldIndex("QVCR_ID_CTRLDESCRIPTIONS");
    const int range = rs->GetFieldIndex("QVCR_RANGE");
    const int sqlRange = rs->GetFieldIndex("QVCR_SQLRANGE");
    const int metric = rs->GetFieldIndex("QVCR_METRIC");
    const int defaultValue = rs->GetFieldIndex("QVCR_DEFVALUE");
    const int maxDistance = rs->GetFieldIndex("QVCR_MAXDISTANCE");
    CDataDescriptionServer* descriptionServer = m_dataServer->GetDescriptionServer();
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        CQVStdSearchCrit c;
        c.attribute = FieldText(rs.get(), attribute);
        if (FieldBool(rs.get(), mandatory))
            c.flags |= CQVStdSearchCrit::FLAG_MANDATORY;
        if (FieldBool(rs.get(), exact))
            c.flags |= CQVStdSearchCrit::FLAG_EXACTMATCH;
        if (FieldBool(rs.get(), onChange))
            c.flags |= CQVStdSearchCrit::FLAG_SUBMIT_ONCHANGE;
        c.sort = StringToDouble(FieldText(rs.get(), sort).c_str());
        c.control = FieldText(rs.get(), control);
        c.controlDescriptionsId = FieldText(rs.get(), descriptions);
        // The class's value of the attribute tells whether its values are numbers.
        CVariant value;
        if (m_dataServer->GetSearchProfileValue(profileId, c.attribute.c_str(), value)) {
            // Starts as the value itself, so a plain value is tested directly and one that holds
            // an object is asked for its RAW value.
            CVariant raw = value;
            if (IQVObject* o = value.GetObject())
                o->GetValue("RAW", raw, nullptr);
            if (raw.HasFlags(CVariant::FLAG_NUMERIC))
                c.flags |= CQVStdSearchCrit::FLAG_NUMERIC;
        }
        const CNorqString rangeName = FieldText(rs.get(), range);
        // An existing range object is preferred; otherwise one is requested with the object of the
        // attribute's value as context. The cast leaves the range null if nothing was found or the
        // object is of another type.
        if (!rangeName.empty() && descriptionServer) {
            IQVObject* found = descriptionServer->Find(QVOBJ_RANGE, rangeName);
            if (!found)
                found = descriptionServer->Get(QVOBJ_RANGE, rangeName, value.GetObject());
            c.range = dynamic_cast<CQVRange*>(found);
        }
        c.sqlRange = FieldText(rs.get(), sqlRange);
        c.metric = FieldText(rs.get(), metric);
        c.defaultValue = FieldText(rs.get(), defaultValue);
        c.maxDistance = StringToDouble(FieldText(rs.get(), maxDistance).c_str());
        out.push_back(std::make_unique<CQVStdSearchCrit>(c));
    }
    return true;
}

// A criterion without a description id has nothing to load and counts as success. Otherwise false
// means no data server, no rows, or no row vector set on the criterion beforehand.
bool CSCritProfileServer::LoadControlDescriptions(CQVStdSearchCrit& criterion) {
    if (criterion.controlDescriptionsId.empty())
        return true;
    if (!m_dataServer)
        return false;
    CNorqString sql;
    sql.Format("SELECT * FROM %s WHERE %s='%s' ORDER BY %s", "CTRLDESCRIPTIONS", "ID",
               SqlEscapeQuotes(criterion.controlDescriptionsId).c_str(), "SORT");
    std::unique_ptr<IRecSet> rs;
    const long rows = m_dataServer->SelectDefault(sql, rs);
    if (rows < 1 || !rs)
        return false;
    if (!criterion.controlDescriptions)
        return false;
    std::vector<SCritRow>& target = *criterion.controlDescriptions;
    // Grows but never shrinks: with 5 rows present and 3 read, the last 2 keep their contents.
    // Columns the statement does not deliver also stay in the overwritten rows.
    if (target.size() < static_cast<size_t>(rows))
        target.resize(static_cast<size_t>(rows));
    const int columns = rs->GetFieldCount();
    size_t i = 0;
    // The bound on i guards against a record set that yields more rows than the count reported.
    for (rs->MoveFirst(); !rs->IsEOF() && i < target.size(); rs->MoveNext(), ++i)
        for (int col = 0; col < columns; ++col)
            target[i][rs->GetFieldName(col)] = FieldText(rs.get(), col);
    // Has to come after the resize and the fill, because it stores row addresses and reads the
    // STOREVALUE just loaded.
    criterion.BuildStoreOrder();
    return true;
}

// The server keeps ownership and the caller gets a plain pointer. Each vector is allocated
// separately, so earlier pointers stay valid when m_rows grows.
std::vector<SCritRow>* CSCritProfileServer::NewRows() {
    m_rows.push_back(std::make_unique<std::vector<SCritRow>>());
    return m_rows.back().get();
}
