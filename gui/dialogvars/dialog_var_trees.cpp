// The tree kind of the dialog-variables transformer: nested tree items from
// a tree kept in the session's data store ("ST") or from a folder of the
// file system ("FS"). Every item carries the attribute text that the named
// statement TREE_BESCHREIBUNG gives for its own id (or for "SELECTED" when
// it is the item stored at TREE.SELECTED); the tree's settings come from
// the table TREE_DESCRIPTIONS.
#include "gui/dialogvars/dialog_vars_transformer.h"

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
#include "gui/common/text_escapes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

void ReadTreeSettings(const CNorqString& treeId, std::map<std::string, std::string>& settings) {
    settings = {{"STARTNODE", "ROOT"},          {"CONTEXT", "DS"},
                {"TREEID", "PRODUCTS"},         {"NODERELATION", "TR_DESCENDANTS"},
                {"LEVEL_UBOUND", "0"},          {"XMLEXTRA_ATTR", ""},
                {"TREEITEMTAG", "treeitem"}};
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return;
    const std::string sql = "SELECT * FROM TREE_DESCRIPTIONS WHERE ID='" +
                            SqlLiteral(treeId) + "'";
    CDBStringMap rows;
    if (server->SelectIntoMap(server->GetDefaultDatabase(), sql, rows, "ATTR", "VALUE") < 0)
        return;
    for (auto& [key, value] : rows)
        settings[key] = value;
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

} // namespace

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
    std::map<std::string, std::string> settings;
    ReadTreeSettings(tree.treeId, settings);
    tree.tag = settings["TREEITEMTAG"];
    tree.extra = settings["XMLEXTRA_ATTR"];
    const std::string& context = settings["CONTEXT"];
    if (context == "ST") {
        treeDepth = MarkDepths(store, root, 1);
        StoreTreeItems(tree, root, out, treeDepth, std::strtol(settings["LEVEL_UBOUND"].c_str(),
                                                                nullptr, 10),
                       0);
    } else if (context == "FS") {
        BuildFileItems(tree, settings["STARTNODE"], out);
    } else if (context == "DS") {
        return GeneratorPending("tree (context DS)", name, out);
    }
    return true;
}
