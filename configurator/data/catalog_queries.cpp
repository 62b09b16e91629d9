// The product tree and the catalogue queries of the data server: related objects, tree
// depth, class, search-profile and configuration-profile lookups, formats, and objects put
// into the data store.

#include "configurator/data/data_server.h"

#include "configurator/data/data_description_server.h"
#include "configurator/data/record_text.h"
#include "database/db_server.h"
#include "database/qv_format.h"
#include "database/record_set.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <cstdlib>
#include <set>

namespace {

// The first column of the first row, empty without a row.
CNorqString FirstCell(IRecSet* rs, long rows) {
    // The count is tested before the set is touched, so callers can pass the result of a select as
    // it stands: zero, a negative count or a null set all give an empty text.
    if (rows < 1 || !rs)
        return CNorqString();
    rs->MoveFirst();
    return FieldText(rs, 0);
}

} // namespace

CVariant GetTreeEventValue(const CTreeEvent<CQVContainer*>& event) {
    return CVariant(static_cast<IQVObject*>(event.GetValue()));
}

// An object of another type, or none, becomes a null pointer through the dynamic cast, so the
// event gets null and not a wrongly typed container.
bool SetTreeEventValue(CTreeEvent<CQVContainer*>& event, const CVariant& value) {
    return event.SetValue(dynamic_cast<CQVContainer*>(value.GetObject()));
}

// Works depth first with one query for each node it expands. The result is the size of the whole
// object cache, not the number of nodes added, so it can be above zero when this node has no
// children. Each level keeps its own record set while its children load, so a long branch holds
// one per level.
long CDataServer::LoadTreeLevel(CDatabase* db, CQVProductTree* tree,
                                CQVProductTree::Position position, bool attachParent,
                                bool recurseAll, CNorqString* list, int depth) {
    if (position.IsEnd() || !position.node->GetValue())
        return static_cast<long>(m_objects.size());
    // The outer callers start at depth 0 and the test is "greater than", so levels 0 to
    // MaxTreeDepth are still queried and the next one is cut off.
    if (depth > MaxTreeDepth) {
        Log() << "CDataServer: the hierarchy below '" << position.node->GetValue()->GetID()
              << "' is deeper than " << MaxTreeDepth << " levels; the tree ends there";
        return static_cast<long>(m_objects.size());
    }
    CQVContainer* parent = position.node->GetValue();
    CNorqString sql;
    sql.Format(m_statements[0].c_str(), SqlEscapeQuotes(parent->GetID()).c_str());
    std::unique_ptr<IRecSet> rs;
    if (Select(db, sql, rs) < 1 || !rs)
        return static_cast<long>(m_objects.size());
    const int childColumn = rs->GetFieldIndex("QVCR_CHILD");
    const int flagColumn = rs->GetFieldIndex("QVCR_FLAG");
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        const CNorqString child = FieldText(rs.get(), childColumn);
        // A child already cached adds no node: this also ends a cycle in the hierarchy, which
        // is worth a line when the child is one of the node's own ancestors.
        if (child.empty())
            continue;
        if (GetCachedObject(child)) {
            // The search starts at the node itself, so a row naming a class as its own child is
            // logged too. A child that is cached but is no ancestor, such as one with a second
            // parent, is skipped without a line and stays only where it was first placed.
            for (auto* up = position.node; up; up = up->GetParent())
                if (up->GetValue() && up->GetValue()->GetID() == child) {
                    Log() << "CDataServer: the hierarchy comes back from '" << parent->GetID()
                          << "' to its ancestor '" << child << "'; the tree ends there";
                    break;
                }
            continue;
        }
        const CNorqString flag = FieldText(rs.get(), flagColumn);
        // Without attachParent the object gets no parent pointer, although its node still hangs
        // below this position in the tree.
        CQVContainer* object = CreateObject(child, attachParent ? parent : nullptr);
        CQVProductTree::Position at = tree->InsertNode(position, object, false);
        // A comma follows every name, the last one included; LoadSubtree strips it before the list
        // goes into a query.
        if (list)
            *list += SqlQuoted(child) + ",";
        // With recurseAll off, a child with a flag gets its node but is not expanded. Its child
        // count stays 0, which is what lets LoadSubtree expand it later.
        if (recurseAll || flag.empty())
            LoadTreeLevel(db, tree, at, attachParent, recurseAll, list, depth + 1);
    }
    return static_cast<long>(m_objects.size());
}

// Returns 0 without a database and -1 for an unknown tree; otherwise the size of the object cache
// after loading. Without reset, only children that are not cached yet are added below the existing
// root.
long CDataServer::BuildTree(CDatabase* db, int, const CNorqString& treeName, bool attachParent,
                            bool reset) {
    if (!db)
        return 0;
    CQVProductTree* tree = FindTree(treeName);
    if (!tree)
        return -1;
    if (reset) {
        // The nodes go; the objects are set aside for their holders and taken back as the
        // new tree names them again.
        tree->Clear();
        for (auto& [name, object] : m_objects) {
            // The slot may still hold an object from an earlier reset. If a different object now
            // has that name, the older one moves to the retired list, so its pointer is kept and
            // not overwritten.
            CQVContainer*& slot = m_aside[name];
            if (slot && slot != object)
                m_retired.push_back(slot);
            slot = object;
        }
        // The cache must be empty before loading, because LoadTreeLevel skips every child it finds
        // there and the new tree would lack those nodes.
        m_objects.clear();
        // The root needs a node with an object before the load below, which returns at once for a
        // position without a value. The cast selects the overload that takes a parent container.
        CQVContainer* root = CreateObject("ROOT", static_cast<CQVContainer*>(nullptr));
        tree->InsertNode(tree->GetRootPosition(), root, false);
    }
    return LoadTreeLevel(db, tree, tree->GetRootPosition(), attachParent, true, nullptr, 0);
}

bool CDataServer::LoadSubtree(CQVProductTree::Position position) {
    if (position.IsEnd())
        return false;
    // A node that has children counts as loaded, so opening it again runs no query.
    if (position.node->GetChildCount() > 0)
        return true;
    CNorqString list;
    list.reserve(1048576);
    // Here recurseAll is off, so loading stops at flagged children; the list collects the names of
    // the new objects for the two bulk loads that follow.
    if (LoadTreeLevel(DefaultDatabase(), m_tree, position, true, false, &list, 0) < 1)
        return false;
    while (!list.empty() && list.back() == ',')
        list.pop_back();
    if (LoadDescriptionsOfClasses(DefaultDatabase(), list, "''", "") < 1)
        return false;
    return LoadValuesOfClasses(DefaultDatabase(), list, "''", "") > 0;
}

bool CDataServer::LoadSubtreeOf(const CNorqString&) {
    return false;
}

// Runs over the rows twice: first to collect the names missing from the cache and load them in one
// go, then to pick up the objects in row order. The early returns leave the output vector as it
// was.
long CDataServer::GetRelatedObjects(const CNorqString& objectClass, const CNorqString& ident,
                                    const CRelation& relation, std::vector<CQVContainer*>& out) {
    if (objectClass != "PRODUCTS")
        return 0;
    std::unique_ptr<IRecSet> rs;
    const long rows = SelectDefault(relation.BuildSQL(ident), rs);
    if (rows < 1 || !rs)
        return 0;
    CNorqString missing;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        const CNorqString name = FieldText(rs.get(), 0);
        if (GetCachedObject(name))
            continue;
        if (!missing.empty())
            missing += ',';
        missing += SqlQuoted(name);
    }
    if (!missing.empty())
        LoadObjects(DefaultDatabase(), missing, "", true);
    // Sized by the reported row count, which also bounds the loop, then cut to what was found.
    // With 5 rows of which 2 give no object, the result has 3 entries and no null gaps.
    out.assign(static_cast<size_t>(rows), nullptr);
    size_t stored = 0;
    for (rs->MoveFirst(); !rs->IsEOF() && stored < out.size(); rs->MoveNext())
        if (CQVContainer* object = GetObject(FieldText(rs.get(), 0)))
            out[stored++] = object;
    out.resize(stored);
    return static_cast<long>(stored);
}

long CDataServer::GetTreeDepth(const CNorqString& ident) {
    CNorqString sql;
    sql.Format("SELECT max(QVCR_DISTANCE) FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='%s'",
               SqlEscapeQuotes(ident).c_str());
    std::unique_ptr<IRecSet> rs;
    const long rows = SelectDefault(sql, rs);
    // A failed or empty select gives an empty text, which converts to 0.
    return std::atol(FirstCell(rs.get(), rows).c_str());
}

CNorqString CDataServer::QueryClassIdent(const CNorqString& identValue) {
    if (identValue.empty())
        return CNorqString();
    if (m_statements[5].empty())
        PrepareStatements();
    CNorqString sql;
    sql.Format(m_statements[5].c_str(), SqlEscapeQuotes(identValue).c_str());
    std::unique_ptr<IRecSet> rs;
    const long rows = SelectDefault(sql, rs);
    return FirstCell(rs.get(), rows);
}

CNorqString CDataServer::QueryAttrIdent(const CNorqString& id) {
    CDBServer* server = DBServer();
    if (id.empty() || !server)
        return CNorqString();
    IRecSet* raw = nullptr;
    // The named statement binds its variables.
    const long rows = server->SelectStatementWithContext(raw, "ATTR_IDENTS", {{"ID", id}});
    // Ownership is taken before the row count is checked, so a set returned along with a count
    // below 1 is released as well.
    std::unique_ptr<IRecSet> rs(raw);
    if (rows < 1 || !rs)
        return CNorqString();
    rs->MoveFirst();
    std::string ident;
    rs->GetValue("QVCR_IDENT", ident);
    return ident;
}

// The index counts from 0 within the one class whose profiles are used; profiles of classes
// further up are not appended.
CNorqString CDataServer::QuerySearchProfileId(const CNorqString& ident, long index) {
    CQVContainer* object = GetObject(ident);
    if (!object)
        return CNorqString();
    std::unique_ptr<IRecSet> rs;
    long rows = 0;
    std::set<CNorqString> visited;
    // The nearest class up the hierarchy that has search profiles gives them.
    while (object) {
        // The visited set does two jobs: a repeated ident shows a cycle, and its size limits the
        // length of the walk. Leaving here keeps the count of the previous query, which was below
        // 1, so the result is empty.
        if (!visited.insert(object->GetID()).second ||
            static_cast<int>(visited.size()) > MaxTreeDepth) {
            Log() << "CDataServer: the parents of '" << ident
                  << "' come back on themselves; the search-profile walk ends at '"
                  << object->GetID() << "'";
            break;
        }
        CNorqString sql;
        sql.Format("SELECT %s FROM %s WHERE %s='%s' ORDER BY %s", "QVCR_ID_SEARCHPROFILES",
                   "QVTR_CLASS_SEARCHPROFILES", "QVCR_CLASS",
                   SqlEscapeQuotes(object->GetID()).c_str(), "QVCR_SORT");
        rows = SelectDefault(sql, rs);
        if (rows > 0)
            break;
        object = object->GetParent();
    }
    // The count belongs to the last class queried: with 3 profiles, indexes 0 to 2 are valid and 3
    // gives an empty text.
    if (!rs || rows < 1 || index < 0 || index >= rows)
        return CNorqString();
    rs->MoveFirst();
    rs->Skip(index);
    if (rs->IsEOF())
        return CNorqString();
    return FieldText(rs.get(), 0);
}

// Goes from the profile to the first class that lists it, in sort order, and reads the attribute
// from that class's object. The output is written only when the result is true.
bool CDataServer::GetSearchProfileValue(const CNorqString& profileId, const char* attributePath,
                                        CVariant& out) {
    if (!m_initialised)
        return false;
    CNorqString sql;
    sql.Format("SELECT %s FROM %s WHERE %s='%s' ORDER BY %s", "QVCR_CLASS",
               "QVTR_CLASS_SEARCHPROFILES", "QVCR_ID_SEARCHPROFILES",
               SqlEscapeQuotes(profileId).c_str(), "QVCR_SORT");
    std::unique_ptr<IRecSet> rs;
    const long rows = SelectDefault(sql, rs);
    const CNorqString className = FirstCell(rs.get(), rows);
    if (rows < 1)
        return false;
    CQVContainer* object = GetObject(className);
    if (!object)
        return false;
    CVariant* entry = object->GetOrCreatePath(attributePath);
    if (!entry)
        return false;
    out = *entry;
    return true;
}

CNorqString CDataServer::QueryCfgProfileIdent(const CNorqString& ident) {
    CNorqString sql;
    // The second condition compares two columns, so its right side is not quoted: it joins the
    // configuration table to the class table. The sort column decides which match comes first.
    sql.Format("SELECT %s FROM %s WHERE %s='%s' AND %s=%s ORDER BY %s", "QVCR_IDENT",
               "QVTR_CFG_CONFIG,QVTR_CFG_CLASS", "QVCR_ID_PE", SqlEscapeQuotes(ident).c_str(),
               "QVCR_ID_CONFIG_CONFIG", "QVTR_CFG_CONFIG.QVCR_ID", "QVTR_CFG_CONFIG.QVCR_SORT");
    std::unique_ptr<IRecSet> rs;
    const long rows = SelectDefault(sql, rs);
    return FirstCell(rs.get(), rows);
}

// Only a description of exactly this class counts; parent classes are not searched, and no row
// gives null.
IFormat* CDataServer::GetAttributeFormat(const CNorqString& className,
                                         const CNorqString& attribute) {
    CNorqString sql;
    sql.Format("SELECT QVCR_FORMAT FROM QVTR_DESCRIPTION WHERE QVCR_CLASS = '%s' AND "
               "QVCR_ATTRIBUTE = '%s'",
               SqlEscapeQuotes(className).c_str(), SqlEscapeQuotes(attribute).c_str());
    std::unique_ptr<IRecSet> rs;
    const long rows = SelectDefault(sql, rs);
    if (rows < 1)
        return nullptr;
    return FindFormat(FirstCell(rs.get(), rows));
}

bool CDataServer::StoreObject(CQVSStore* store, const CNorqString& path, CQVContainer* object) {
    return store->SetObject(QVSPathArg(path), object, true);
}

long CDataServer::PutObjectsIntoStore(const std::vector<CQVContainer*>& objects, CQVSStore* store,
                                      const CNorqString& path) {
    if (!store)
        return 0;
    long stored = 0;
    for (CQVContainer* object : objects) {
        if (!object)
            continue;
        // The object is looked up again by its ident, so the store gets the one the server holds
        // now, even if the caller's pointer dates from before a tree reset.
        CQVContainer* current = GetObject(object->GetID());
        if (!current)
            continue;
        CNorqString at;
        // The index counts stored objects, not input positions: A, null, B become [0] and [1]
        // without a gap.
        at.Format("%s[%ld]", path.c_str(), stored);
        StoreObject(store, at, current);
        ++stored;
    }
    return stored;
}

long CDataServer::PutRecordSetIntoStore(IRecSet* rs, CQVSStore* store, const CNorqString& path,
                                        const CNorqString& idColumn) {
    if (!rs)
        return 0;
    rs->MoveFirst();
    // No column name means the first column; a name the set does not have gives a negative index
    // and ends the call with 0.
    const int column = idColumn.empty() ? 0 : rs->GetFieldIndex(idColumn);
    if (!store || rs->IsEOF() || column < 0)
        return 0;
    long stored = 0;
    // A single column, or a named one, gives a flat list in which rows without an object take no
    // index.
    if (rs->GetFieldCount() <= 1 || !idColumn.empty()) {
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const CNorqString name = FieldText(rs, column);
            CQVContainer* object = name.empty() ? nullptr : GetObject(name);
            if (!object)
                continue;
            CNorqString at;
            at.Format("%s[%ld]", path.c_str(), stored);
            StoreObject(store, at, object);
            ++stored;
        }
        return stored;
    }
    const int columns = rs->GetFieldCount();
    // Several columns without a name keep their grid position, so gaps remain: if row 0 has no
    // object in column 1, [0][0] and [0][2] are set and [0][1] is not. The result counts the
    // stored cells only.
    for (long row = 0; !rs->IsEOF(); rs->MoveNext(), ++row) {
        for (int c = 0; c < columns; ++c) {
            const CNorqString name = FieldText(rs, c);
            CQVContainer* object = name.empty() ? nullptr : GetObject(name);
            if (!object)
                continue;
            CNorqString at;
            at.Format("%s[%ld][%d]", path.c_str(), row, c);
            StoreObject(store, at, object);
            ++stored;
        }
    }
    return stored;
}

bool CDataServer::SetStdTranslatorMode(bool on) {
    if (!m_descriptions)
        return false;
    auto* translator = dynamic_cast<COpTranslator*>(m_descriptions->Find(QVOBJ_TRANSLATOR, "STD"));
    if (!translator)
        return false;
    // On: the catalogue translates without the attribute context (no name prefix).
    translator->SetKeyOption(!on);
    return true;
}

// Reads the parent from the hierarchy table, not from the object's own parent pointer, which may
// be unset. The query has no order, so with several parents whichever row comes first is used.
CQVContainer* CDataServer::GetParentObject(const CNorqString& ident) {
    CNorqString sql;
    sql.Format("SELECT QVCR_PARENT FROM QVTR_HIERARCHY WHERE QVCR_CHILD='%s'",
               SqlEscapeQuotes(ident).c_str());
    std::unique_ptr<IRecSet> rs;
    const long rows = SelectDefault(sql, rs);
    if (rows < 1)
        return nullptr;
    const CNorqString parent = FirstCell(rs.get(), rows);
    return parent.empty() ? nullptr : GetObject(parent);
}
