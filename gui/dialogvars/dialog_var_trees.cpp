// The tree and menu kinds of the dialog-variables transformer: nested tree
// items from the catalogue's product hierarchy ("DS"), from a tree kept in
// the session's data store ("ST") or from a folder of the file system
// ("FS"); menu items from the product hierarchy. Every item carries the attribute text that the named
// statement TREE_BESCHREIBUNG gives for its own id (or for "SELECTED" when
// it is the item stored at TREE.SELECTED); the tree's settings come from
// the table TREE_DESCRIPTIONS.
#include "gui/dialogvars/dialog_vars_transformer.h"

#include "configurator/data/data_server.h"
#include "configurator/data/relation.h"
#include "configurator/data/record_text.h"
#include "configurator/objectmodel/qv_operators.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/store.h"
#include "gui/common/declaration_columns.h"
#include "gui/common/program_documents.h"
#include "gui/common/text_escapes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Store trees deeper than this are cut (a store alias can make a node its
// own descendant).
constexpr int kMaxStoreDepth = 64;

struct TreeContext {
    CNorqString treeId;
    std::string tag;
    std::string extra;
    CNorqString selected;
    std::map<std::string, std::string> attributes;

    // The attribute text of an item by its own id.
    const std::string& AttributesOf(const std::string& ownId) const {
        static const std::string none;
        if (ownId == selected) {
            auto it = attributes.find("SELECTED");
            if (it != attributes.end())
                return it->second;
        }
        auto it = attributes.find(ownId);
        return it == attributes.end() ? none : it->second;
    }
};

// The text of a CNorqString as std::string, so that chains of "+" pick the
// standard operator.
const std::string& S(const CNorqString& text) {
    return text;
}

std::string Tabs(int n) {
    return std::string(static_cast<size_t>(std::max(n, 0)), '\t');
}

// Quotes a value for the literal of an SQL text: ' doubled.
std::string SqlLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

using Settings = std::map<std::string, std::string>;

// The settings of a tree (TREE_DESCRIPTIONS) or of a menu
// (QVTR_MENUDESCRIPTIONS, without the item tag and extra attributes).
void ReadSettings(const CNorqString& id, bool menu, Settings& settings) {
    settings = {{"STARTNODE", "ROOT"},          {"CONTEXT", "DS"},
                {"TREEID", "PRODUCTS"},         {"NODERELATION", "TR_DESCENDANTS"},
                {"LEVEL_UBOUND", "0"}};
    if (!menu) {
        settings["XMLEXTRA_ATTR"] = "";
        settings["TREEITEMTAG"] = "treeitem";
    }
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return;
    const std::string sql = menu ? "SELECT * FROM QVTR_MENUDESCRIPTIONS WHERE QVCR_ID='" +
                                       SqlLiteral(id) + "'"
                                 : "SELECT * FROM TREE_DESCRIPTIONS WHERE ID='" +
                                       SqlLiteral(id) + "'";
    CDBStringMap rows;
    if (server->SelectIntoMap(server->GetDefaultDatabase(), sql, rows,
                              menu ? "QVCR_ATTR" : "ATTR", menu ? "QVCR_VALUE" : "VALUE") < 0)
        return;
    for (auto& [key, value] : rows)
        settings[key] = value;
}

// The relation of a hierarchy tree or menu: NODERELATION over the distances
// 0 to 10000; TR_DESCENDANTS with a LEVEL_LBOUND setting takes LEVEL_LBOUND
// to LEVEL_UBOUND (0 meaning 10000).
CRelation MakeRelation(const Settings& settings) {
    CRelation relation(CRelation::KindFromName(settings.at("NODERELATION")));
    relation.m_minDistance = 0;
    relation.m_maxDistance = 10000;
    auto lower = settings.find("LEVEL_LBOUND");
    if (relation.m_kind == CRelation::TR_DESCENDANTS && lower != settings.end()) {
        relation.m_minDistance = std::atol(lower->second.c_str());
        const long upper = std::atol(settings.at("LEVEL_UBOUND").c_str());
        relation.m_maxDistance = upper == 0 ? 10000 : upper;
    }
    return relation;
}

bool IsOneLevel(int kind) {
    return kind == CRelation::TR_CHILD || kind == CRelation::TR_LEAVES ||
           kind == CRelation::TR_CHILDNONMATS;
}

bool IsDescendants(int kind) {
    return kind == CRelation::TR_DESCENDANTS || kind == CRelation::TR_DESCENDANTSNONLEAVES ||
           kind == CRelation::TR_DESCENDANTSNONMATS;
}

// "\" and "'" escaped for a JavaScript string between single quotes.
CNorqString JsQuoted(const CNorqString& text) {
    CNorqString out;
    for (char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out;
}

// A node of a hierarchy walk as it is written.
struct HierarchyNode {
    CNorqString ident;
    CQVContainer* object;
};

// The recursive walk of the descendant relations, one level per call. A
// node is written when its distance reaches the relation's minimum (nearer
// nodes are skipped and their children take their place) and gets children
// below the maximum distance. The idents on the way down are kept: a node
// that is its own ancestor (a cyclic hierarchy) ends the walk there.
class HierarchyWalk {
public:
    virtual ~HierarchyWalk() = default;

    void Walk(const HierarchyNode& node, long distance, int indent, CNorqString& out) {
        if (!m_ancestors.insert(node.ident).second || distance > CDataServer::MaxTreeDepth)
            return;
        bool shows = true, mayHaveChildren = true;
        Policy(node.ident, shows, mayHaveChildren);
        std::vector<HierarchyNode> children;
        if (mayHaveChildren && distance < m_relation.m_maxDistance)
            Children(node.ident, children);
        const bool written = shows && distance >= m_relation.m_minDistance;
        if (written && ShowsNode(children)) {
            WriteItem(node, !children.empty(), indent, out);
            for (const HierarchyNode& child : children)
                Walk(child, distance + 1, indent + 1, out);
            if (!children.empty())
                WriteEnd(indent, out);
        } else if (!written) {
            for (const HierarchyNode& child : children)
                Walk(child, distance + 1, indent, out);
        }
        m_ancestors.erase(node.ident);
    }

protected:
    HierarchyWalk(CDataServer& server, const CRelation& relation)
        : m_server(server), m_relation(relation) {}

    // Whether the node shows and may get children at all, by the depth of
    // the hierarchy below it for the non-leaf and non-material relations.
    virtual void Policy(const CNorqString& ident, bool& shows, bool& mayHaveChildren) {
        if (m_relation.m_kind == CRelation::TR_DESCENDANTS)
            return;
        const long depth = m_server.GetTreeDepth(ident);
        const bool nonLeaves = m_relation.m_kind == CRelation::TR_DESCENDANTSNONLEAVES;
        shows = depth >= (nonLeaves ? 1 : 0);
        mayHaveChildren = depth >= (nonLeaves ? 2 : 1);
    }
    virtual bool ShowsNode(const std::vector<HierarchyNode>&) { return true; }
    virtual void Children(const CNorqString& ident, std::vector<HierarchyNode>& out) = 0;
    virtual void WriteItem(const HierarchyNode& node, bool open, int indent, CNorqString& out) = 0;
    virtual void WriteEnd(int indent, CNorqString& out) = 0;

    // The idents of the first column of a relation's statement for a node.
    void RelationChildren(const CRelation& relation, const CNorqString& ident,
                          std::vector<HierarchyNode>& out) {
        std::unique_ptr<IRecSet> rs;
        if (m_server.SelectDefault(relation.BuildSQL(ident), rs) < 1 || !rs)
            return;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            const CNorqString child = FieldText(rs.get(), 0);
            if (CQVContainer* object = m_server.GetObject(child))
                out.push_back({child, object});
        }
    }

    CDataServer& m_server;
    CRelation m_relation;
    std::set<std::string> m_ancestors;
};

// The text of an object's attribute.
CNorqString ObjectText(CQVContainer* object, const std::string& attribute) {
    CNorqString out;
    if (object)
        object->GetValueAsString(attribute.c_str(), out, static_cast<IFormat*>(nullptr),
                                 static_cast<IQVContext*>(nullptr));
    return out;
}

// Item id -> attribute text (" ATTR=\"VALUE\" " per row) from TREE_BESCHREIBUNG.
void ReadItemAttributes(const CNorqString& treeId, const CNorqString& sessionPath,
                        std::map<std::string, std::string>& attributes) {
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return;
    CDBStringMap variables;
    variables["TreeID"] = treeId;
    CDBRecSet records;
    if (server->SelectStatement(records.Inner(), "TREE_BESCHREIBUNG", sessionPath, variables,
                                0) < 0 ||
        !records.Get())
        return;
    IRecSet* rs = records.Get();
    const int itemCol = rs->GetFieldIndex("ITEMID"), attrCol = rs->GetFieldIndex("ATTR"),
              valueCol = rs->GetFieldIndex("VALUE");
    const auto field = [rs](int col) {
        std::string value;
        if (col >= 0)
            rs->GetValueFromIdx(col, value);
        return value;
    };
    std::string current;
    std::string* text = nullptr;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        const std::string item = field(itemCol);
        if (!text || item != current) {
            current = item;
            text = &attributes[item];
            *text = " ";
        }
        *text += field(attrCol) + "=\"" + field(valueCol) + "\" ";
    }
}

// Writes DEPTH (1 at the top) into every item below `path`; the deepest
// level seen.
int MarkDepths(CQVSStore& store, const CNorqString& path, int level) {
    if (level > kMaxStoreDepth)
        return level - 1;
    int deepest = 0;
    const int count = store.GetCount(path.c_str());
    for (int i = 1; i <= count; ++i) {
        const CNorqString item = path + "[" + CNorqString(std::to_string(i)) + "]";
        if (!store.Exists(item.c_str()))
            continue;
        deepest = std::max(deepest, level);
        store.SetInt(JoinStoragePath(item, "DEPTH").c_str(), level);
        const CNorqString children = JoinStoragePath(item, "TREEOBJ");
        if (store.Exists(children.c_str()))
            deepest = std::max(deepest, MarkDepths(store, children, level + 1));
    }
    return deepest;
}

void CloseItem(CNorqString& out, int indent, const std::string& tag) {
    out += Tabs(indent) + "</" + tag + ">\r\n";
}

// The entries of one folder, sorted by name; directory links are listed
// as nothing (they are never followed).
void BuildFolderEntries(const TreeContext& tree, const fs::path& walk, const CNorqString& key,
                        int indent, bool urlEncode, CNorqString& out) {
    std::error_code ec;
    fs::directory_iterator it(walk, ec);
    if (ec)
        return;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
        const std::string raw = entry.path().filename().string();
        std::error_code sec;
        const bool link = entry.is_symlink(sec);
        const bool folder = entry.is_directory(sec);
        if (link && folder)
            continue;
        CNorqString name(raw);
        EscapeGuiText(name, 0);
        const CNorqString itemKey = key + "\\" + name;
        CNorqString id = tree.treeId + "_" + itemKey;
        MakeIdentifier(id);
        const std::string& attrs = tree.AttributesOf(itemKey);
        if (folder) {
            out += Tabs(indent) + "<" + tree.tag + " ID=\"" + S(id) + "\" label=\"" + S(name) +
                   "\" url=\"\" onmouseover=\"makeHandcursor(this)\" " + tree.extra + attrs +
                   ">\r\n";
            BuildFolderEntries(tree, entry.path(), key + "/" + CNorqString(raw), indent + 1,
                               urlEncode, out);
            CloseItem(out, indent, tree.tag);
            continue;
        }
        const auto size = entry.file_size(sec);
        CNorqString urlKey = itemKey;
        if (urlEncode)
            UrlEscape(urlKey);
        urlKey.ReplaceAll("\\", "/");
        urlKey.ReplaceAll("'", "\\'");
        out += Tabs(indent) + "<" + tree.tag + " ID=\"" + S(id) + "\" label=\"" + S(name) + " (" +
               std::to_string(sec ? 0 : size) + " Bytes)\" url=\"window.open('" +
               S(urlKey) +
               "', 'Docs', 'width=620 height=600 toolbar=no resizable=yes')\"  "
               "onmouseover=\"makeHandcursor(this)\" " +
               tree.extra + attrs + "/>\r\n";
    }
}

bool StoreFlagOn(const char* key) {
    bool on = false;
    return GetGlobalStore().GetBool(key, on) && on;
}

void TrimSlashes(CNorqString& text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\\' || s.back() == '/'))
        s.pop_back();
    text = s;
}

void BuildFileItems(const TreeContext& tree, const std::string& startNode, CNorqString& out) {
    CNorqString walk(startNode);
    if (CPathFinder* finder = GetApp()->GetPathFinder())
        finder->ExpandPath(walk);
    CNorqString key = walk;
    EscapeGuiText(key, 0);
    const bool server = StoreFlagOn("CATALOG.AUTOSTARTINTERNETSERVER");
    if (server) {
        TrimSlashes(key);
        key += "\\";
        ApplyPathAlias(key);
        TrimSlashes(key);
    }
    CNorqString id = tree.treeId + "_" + key;
    MakeIdentifier(id);
    out += "<" + tree.tag + " ID=\"" + S(id) + "\" label=\"" + S(key) +
           "\" url=\"\" onmouseover=\"makeHandcursor(this)\" " + tree.extra +
           tree.AttributesOf(key) + ">\r\n";
    std::error_code ec;
    const fs::path start = fs::absolute(fs::path(S(walk)), ec);
    BuildFolderEntries(tree, ec ? fs::path(S(walk)) : start, key, 0,
                       server && StoreFlagOn("CATALOG.URLENCODE"), out);
    CloseItem(out, 0, tree.tag);
}

void StoreTreeItems(const TreeContext& tree, const CNorqString& path, CNorqString& out,
                    int treeDepth, long bound, int depth) {
    if (depth >= kMaxStoreDepth || !((bound < 1 || depth < bound) &&
                                     (bound >= 0 || depth < treeDepth + bound)))
        return;
    CQVSStore& store = GetGlobalStore();
    const int count = store.GetCount(path.c_str());
    for (int i = 1; i <= count; ++i) {
        const CNorqString item = path + "[" + CNorqString(std::to_string(i)) + "]";
        if (!store.Exists(item.c_str()))
            continue;
        CNorqString ownId, text, label;
        store.GetString(JoinStoragePath(item, "ID").c_str(), ownId);
        store.GetString(JoinStoragePath(item, "TEXT").c_str(), text);
        GetApp()->Translate(label, text, 1);
        EscapeGuiText(label, 0);
        const CNorqString children = JoinStoragePath(item, "TREEOBJ");
        const bool open = store.Exists(children.c_str());
        out += Tabs(depth) + "<" + tree.tag + " ID=\"" + S(tree.treeId) + "_" + S(ownId) +
               "\" label=\"" + S(label) + "\" url=\"javascript: qvSubmit(this);\"" +
               (open ? "" : " ") + tree.AttributesOf(ownId) + (open ? ">\r\n" : "/>\r\n");
        if (open) {
            StoreTreeItems(tree, children, out, treeDepth, bound, depth + 1);
            CloseItem(out, depth, tree.tag);
        }
    }
}

// Items of a hierarchy tree: the tag's elements with the submit action,
// labels from ITEMLABEL_ATTR (translated when TRANSLATE is "true") or the
// translated ident, and the item attributes.
class TreeWalk : public HierarchyWalk {
public:
    TreeWalk(CDataServer& server, const CRelation& relation, const TreeContext& tree,
             const Settings& settings)
        : HierarchyWalk(server, relation), m_tree(tree) {
        if (auto it = settings.find("ITEMLABEL_ATTR"); it != settings.end())
            m_labelAttribute = it->second;
        auto translate = settings.find("TRANSLATE");
        m_translate = translate != settings.end() && translate->second == "true";
        switch (relation.m_kind) {
        case CRelation::TR_DESCENDANTSNONLEAVES:
            m_level = CRelation(CRelation::TR_CHILDNONLEAVES);
            break;
        case CRelation::TR_DESCENDANTSNONMATS:
            m_level = CRelation(CRelation::TR_CHILDNONMATS);
            break;
        default:
            m_level = CRelation(CRelation::TR_CHILD);
            break;
        }
        m_level.m_excluded = relation.m_excluded;
    }

    void WriteItem(const HierarchyNode& node, bool open, int indent, CNorqString& out) override {
        CNorqString label;
        if (m_labelAttribute.empty()) {
            GetApp()->Translate(label, node.ident, 1);
        } else {
            label = ObjectText(node.object, m_labelAttribute);
            if (m_translate) {
                CNorqString text = label;
                GetApp()->Translate(label, text, 1);
            }
        }
        EscapeGuiText(label, 0);
        const CNorqString itemId = m_tree.treeId + "_" + node.ident;
        // Idents are catalogue data: quoted for the script call and escaped
        // for the attribute they stand in.
        CNorqString action = "MyQVSubmit('" + JsQuoted(m_tree.treeId) + "', '" +
                             JsQuoted(itemId) + "');";
        EscapeGuiText(action, 0);
        CNorqString id = itemId;
        EscapeGuiText(id, 0);
        out += Tabs(indent) + "<" + m_tree.tag + " ID=\"" + S(id) + "\" label=\"" + S(label) +
               "\" url=\"javascript: " + S(action) + ";\"" + (open ? " " : "  ") +
               "onmouseover=\"makeHandcursor(this)\" " + m_tree.extra +
               m_tree.AttributesOf(node.ident) + (open ? ">\r\n" : "/>\r\n");
    }
    void WriteEnd(int indent, CNorqString& out) override { CloseItem(out, indent, m_tree.tag); }
    void Children(const CNorqString& ident, std::vector<HierarchyNode>& out) override {
        RelationChildren(m_level, ident, out);
    }

private:
    const TreeContext& m_tree;
    std::string m_labelAttribute;
    bool m_translate = false;
    CRelation m_level;
};

// Menu items of the hierarchy: children from the child statement, labels
// from ITEMLABEL_ATTR untranslated, the submit action with the ident.
class MenuWalk : public HierarchyWalk {
public:
    MenuWalk(CDataServer& server, const CRelation& relation, const CNorqString& menuId,
             const Settings& settings)
        : HierarchyWalk(server, relation), m_menuId(menuId) {
        if (auto it = settings.find("ITEMLABEL_ATTR"); it != settings.end())
            m_labelAttribute = it->second;
    }

    void WriteItem(const HierarchyNode& node, bool open, int indent, CNorqString& out) override {
        CNorqString label = ObjectText(node.object, m_labelAttribute);
        EscapeGuiText(label, 0);
        CNorqString id = m_menuId + "_" + node.ident;
        EscapeGuiText(id, 0);
        CNorqString action =
            "MyQVSubmit('" + JsQuoted(m_menuId) + "', '" + JsQuoted(node.ident) + "')";
        EscapeGuiText(action, 0);
        out += Tabs(indent) + "<MenuItem ID=\"" + S(id) + "\" label=\"" + S(label) +
               "\" url=\"javascript: " + S(action) + ";\" icon=\"/ulbringifs/blank.gif\" " +
               (open ? ">\r\n" : "/>\r\n");
    }
    void WriteEnd(int indent, CNorqString& out) override {
        out += Tabs(indent) + "</MenuItem>\r\n";
    }

protected:
    void Policy(const CNorqString&, bool&, bool&) override {}
    // The non-leaf and non-material walks leave out nodes without children.
    bool ShowsNode(const std::vector<HierarchyNode>& children) override {
        return m_relation.m_kind == CRelation::TR_DESCENDANTS || !children.empty();
    }
    void Children(const CNorqString& ident, std::vector<HierarchyNode>& out) override {
        RelationChildren(CRelation(CRelation::TR_CHILD), ident, out);
    }

private:
    CNorqString m_menuId;
    std::string m_labelAttribute;
};

// The SQL that excludes nodes: the named statement SQLID_EXCLUDE filled for
// the session, else the text of SQL_EXCLUDE.
CNorqString ExclusionSql(const Settings& settings, const CNorqString& sessionPath,
                         const CDialogVariableMap* variables) {
    auto id = settings.find("SQLID_EXCLUDE");
    if (id != settings.end() && !id->second.empty()) {
        CDBServer* server = GetApp()->GetDBServer();
        std::string dbName;
        return server ? CNorqString(server->BuildStatementSQL(
                            id->second, sessionPath, ToStatementVariables(variables), dbName))
                      : CNorqString();
    }
    auto text = settings.find("SQL_EXCLUDE");
    return text == settings.end() ? CNorqString() : CNorqString(text->second);
}

// The items of a hierarchy tree, kept as the program document of the tree
// and its start node; false without a start object or for a relation that
// walks neither one level nor the descendants.
bool BuildHierarchyItems(CXMLDialogVarsTransformer& transformer, const TreeContext& tree,
                         const Settings& settings, CNorqString& out) {
    CRelation relation = MakeRelation(settings);
    relation.m_excluded =
        ExclusionSql(settings, transformer.GetSessionPath(), transformer.GetVariables());
    CNorqString start(settings.at("STARTNODE"));
    if (!start.empty() && start.front() == '$')
        transformer.ResolveSessionReference(start);
    const CNorqString documentId = tree.treeId + start;
    CNorqString saved;
    if (gui::LoadProgramDocument(documentId, saved)) {
        out = saved;
        return true;
    }
    CDataServer* server = GetCatalogDataServer();
    CQVContainer* object = server ? server->GetObject(start) : nullptr;
    if (!object)
        return false;
    TreeWalk walk(*server, relation, tree, settings);
    if (IsOneLevel(relation.m_kind)) {
        std::vector<CQVContainer*> related;
        server->GetRelatedObjects(settings.at("TREEID"), start, relation, related);
        walk.WriteItem({start, object}, !related.empty(), 0, out);
        for (CQVContainer* child : related)
            if (child)
                walk.WriteItem({child->GetID(), child}, false, 1, out);
        if (!related.empty())
            walk.WriteEnd(0, out);
    } else if (IsDescendants(relation.m_kind)) {
        walk.Walk({start, object}, 0, 0, out);
    } else {
        return false;
    }
    gui::SaveProgramDocument(documentId, out);
    return true;
}

} // namespace

void CXMLDialogVarsTransformer::BuildStoreTreeItems(
    const CNorqString& treeId, const CNorqString& path, CNorqString& out, int treeDepth,
    const CNorqString& tag, long levelBound, int depth,
    const std::map<std::string, std::string>& itemAttributes) {
    TreeContext tree;
    tree.treeId = treeId;
    tree.tag = tag;
    tree.attributes = itemAttributes;
    GetGlobalStore().GetString(JoinStoragePath(m_sessionPath, "TREE.SELECTED").c_str(),
                               tree.selected);
    StoreTreeItems(tree, path, out, treeDepth, levelBound, depth);
}

bool CXMLDialogVarsTransformer::BuildMenu(const Row&, const CNorqString& name, CNorqString& out) {
    CNorqString menuId = name;
    menuId.ReplaceAll("_CONTENT", "");
    Settings settings;
    ReadSettings(menuId, true, settings);
    out.clear();
    if (settings["CONTEXT"] != "DS")
        return false;
    out.reserve(1 << 20);
    const CRelation relation = MakeRelation(settings);
    const CNorqString start(settings["STARTNODE"]);
    CDataServer* server = GetCatalogDataServer();
    CQVContainer* object = server ? server->GetObject(start) : nullptr;
    if (!object)
        return false;
    MenuWalk walk(*server, relation, menuId, settings);
    if (IsOneLevel(relation.m_kind)) {
        std::vector<CQVContainer*> related;
        server->GetRelatedObjects(settings["TREEID"], start, relation, related);
        for (CQVContainer* child : related)
            if (child)
                walk.WriteItem({child->GetID(), child}, false, 1, out);
        return true;
    }
    if (!IsDescendants(relation.m_kind) || relation.m_maxDistance < 0)
        return false;
    walk.Walk({start, object}, 0, 1, out);
    return true;
}

bool CXMLDialogVarsTransformer::BuildTree(const Row& row, const CNorqString& name,
                                          CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    out.clear();
    out.reserve(1 << 20);
    TreeContext tree;
    tree.treeId = name;
    tree.treeId.ReplaceAll("_CONTENT", "");
    CNorqString variable;
    BuildStoragePath(m_sessionPath, DeclarationField(row, decl.progContext),
                     DeclarationField(row, decl.progVar), variable);
    const CNorqString root = variable + "[1].TREEOBJ";
    CQVSStore& store = GetGlobalStore();
    int treeDepth = MarkDepths(store, root, 1);
    ReadItemAttributes(tree.treeId, m_sessionPath, tree.attributes);
    store.GetString(JoinStoragePath(m_sessionPath, "TREE.SELECTED").c_str(), tree.selected);
    Settings settings;
    ReadSettings(tree.treeId, false, settings);
    tree.tag = settings["TREEITEMTAG"];
    tree.extra = settings["XMLEXTRA_ATTR"];
    const std::string& context = settings["CONTEXT"];
    if (context == "ST") {
        treeDepth = MarkDepths(store, root, 1);
        BuildStoreTreeItems(tree.treeId, root, out, treeDepth, tree.tag,
                            std::strtol(settings["LEVEL_UBOUND"].c_str(), nullptr, 10), 0,
                            tree.attributes);
    } else if (context == "FS") {
        BuildFileItems(tree, settings["STARTNODE"], out);
    } else if (context == "DS") {
        return BuildHierarchyItems(*this, tree, settings, out);
    }
    return true;
}
