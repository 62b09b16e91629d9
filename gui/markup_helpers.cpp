// Small shared writers of GUI-description markup.
#include "gui/markup_helpers.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/store.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

namespace {

// The parts one after the other (the formats are fixed; texts go in as
// they are, also with "%" or zero bytes in them).
CNorqString Concat(std::initializer_list<std::string_view> parts) {
    CNorqString out;
    for (std::string_view part : parts)
        out.append(part);
    return out;
}

} // namespace

// The suffix follows the index directly, so it must bring its own separator: table "T", key "K",
// index 3 and suffix "_x" give "T_K_3_x", and an empty suffix gives "T_K_3".
CNorqString BuildControlId(const CNorqString& table, const CNorqString& key, int32_t index,
                           const CNorqString& suffix) {
    return Concat({table, "_", key, "_", std::to_string(index), suffix});
}

CNorqString BuildHeaderCell(const CNorqString& id, const CNorqString& text,
                            const CNorqString& style, bool filtrable, bool sortable) {
    return Concat({"\t\t\t<TD id=\"", id, "\" text=\"", text, "\" style=\"", style, "\" ",
                   filtrable ? "filtrable=\"true\"" : "", " ", sortable ? "sortable=\"true\"" : "",
                   "/>\r\n"});
}

CNorqString BuildRowStart(const CNorqString& table, const CNorqString& rowKey,
                          const CNorqString& attributes) {
    return Concat({"\t\t<TR id=\"", table, "_", rowKey, "\" ", attributes, " >\r\n"});
}

CNorqString BuildCellStart(const CNorqString& id, const CNorqString& style,
                           const CNorqString& text, const CNorqString& attributes) {
    return Concat({"\t\t\t<TD id=\"", id, "\" style=\"", style, "\" text=\"", text, "\" ",
                   attributes, ">"});
}

namespace {

// The text of an item: translated by the application when asked, then
// escaped for GUI XML.
CNorqString ItemText(const CNorqString& text, bool translate) {
    // The copy stands as the result when no translation is asked for. Escaping comes last, so
    // markup characters that a translation brings in are escaped as well.
    CNorqString out = text;
    if (translate)
        GetApp()->Translate(out, text, 0);
    EscapeGuiText(out, 0);
    return out;
}

// The value goes in unescaped, and no separator is written here, because one caller puts the bar
// before an entry and the other puts it after.
void AppendItem(CNorqString& items, const CNorqString& value, const CNorqString& text) {
    items += value;
    items += '=';
    items += text;
}

} // namespace

CNorqString BuildComboItemsFromQuery(const CNorqString& statement, const CNorqString& sessionPath,
                                     const VariableMap& variables) {
    CNorqString items;
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return items;
    CDBStringMap values(variables.begin(), variables.end());
    CDBRecSet records;
    // A result of zero or below, or a missing record set, ends in the empty list; the column reads
    // below rely on records.Get() being non-null.
    if (server->SelectStatement(records.Inner(), statement, sessionPath, values, 0) <= 0 ||
        !records.Get())
        return items;
    // The bar goes before each entry except the first, so nothing has to be trimmed: rows (1, Red)
    // and (2, Blue) give "1=Red|2=Blue" if the translation leaves the texts alone.
    bool first = true;
    for (records.MoveFirst(); !records.IsEOF(); records.MoveNext()) {
        std::string value, text;
        records.Get()->GetValueFromIdx(0, value);
        records.Get()->GetValueFromIdx(1, text);
        if (!first)
            items += '|';
        first = false;
        AppendItem(items, value, ItemText(text, true));
    }
    return items;
}

namespace {

// The array indexes stored below the node, ascending (an array may have
// holes: entries 0, 2 and 5).
std::vector<int64_t> ArrayIndexes(CQVSStore& store, const CNorqString& path) {
    std::vector<int64_t> indexes;
    const int count = store.GetCount(path);
    for (int position = 0; position < count; ++position) {
        CNorqString name;
        if (!store.GetKeyNameAt(path, position, name) || name.empty())
            continue;
        int64_t index = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
        // The whole name must be a non-negative number that fits 64 bits: "5" is taken, while
        // "5a", "-1" and "+5" are skipped.
        if (error == std::errc() && end == name.data() + name.size() && index >= 0)
            indexes.push_back(index);
    }
    // The order is numeric, not textual, so 2 comes before 10.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// Path "A.B", index 2 and field "id" give "A.B[2].id".
CNorqString EntryPath(const CNorqString& path, int64_t index, const char* field) {
    CNorqString entry = path;
    entry += '[';
    entry += std::to_string(index);
    entry += "].";
    entry += field;
    return entry;
}

} // namespace

CNorqString BuildComboItemsFromStore(const CNorqString& path) {
    CNorqString items;
    CQVSStore& store = GetGlobalStore();
    if (path.empty() || !store.Exists(path))
        return items;
    // Entry 0 decides the spelling once for the whole list, separately for the two fields. An
    // array without an entry 0 is therefore read with the upper-case names.
    const char* idField = store.Exists(EntryPath(path, 0, "id")) ? "id" : "ID";
    const char* textField = store.Exists(EntryPath(path, 0, "text")) ? "text" : "TEXT";
    for (int64_t index : ArrayIndexes(store, path)) {
        bool hidden = false;
        // An entry without a readable QVK_STATE stays in the list; it takes both a successful read
        // and a true value to leave it out.
        if (store.GetBool(EntryPath(path, index, "QVK_STATE"), hidden) && hidden)
            continue;
        CNorqString value, text;
        store.GetString(EntryPath(path, index, idField), value);
        store.GetString(EntryPath(path, index, textField), text);
        // Unlike the query's texts, the stored text is escaped without being translated.
        EscapeGuiText(text, 0);
        AppendItem(items, value, text);
        items += '|';
    }
    // Each entry was followed by a bar, so the end is trimmed here. When every entry is hidden the
    // list is empty and the loop does not run.
    while (!items.empty() && items.back() == '|')
        items.pop_back();
    return items;
}

} // namespace gui
