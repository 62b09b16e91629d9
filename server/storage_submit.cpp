// Mask submit: DLG_OUT_VARS rows decide where each submitted value goes.
#include "server/storage_submit.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "database/ztable.h"
#include "foundation/app_services.h"
#include "foundation/key_hash.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/number_text.h"
#include "foundation/store.h"
#include "script/cvval.h"
#include "script/engine.h"
#include "script/executer.h"
#include "script/symt.h"
#include "server/catalog_system.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Works on its own copy. SelectRows uses it so that Field can look columns up by fixed upper-case
// names, however the database spells them.
CNorqString Upper(CNorqString text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Ignores case, so usages, formats and control types from the control rows may be written either
// way.
bool Is(const CNorqString& text, const char* word) {
    return text.CompareNoCase(word) == 0;
}

// A missing column and an empty one look the same to callers; both give empty text.
CNorqString Field(const QVStorageSubmit::ControlRow& row, const char* column) {
    auto it = row.find(column);
    return it == row.end() ? CNorqString() : it->second;
}

// This is a copy, so the statement's variables don't change when cells are later taken out of the
// request.
CDBStringMap Variables(const RequestParameterMap& parameters) {
    CDBStringMap out;
    for (const auto& [name, value] : parameters)
        out.emplace(name, value);
    return out;
}

// The rows of a named statement, each as upper-case column name -> text.
// DATUM, CHANGED and BEMERKUNG (bookkeeping columns) are left out.
std::vector<QVStorageSubmit::ControlRow> SelectRows(const char* id, const CNorqString& path,
                                                    const CDBStringMap& variables) {
    // Stays empty without a database server, on a failed select and when nothing matches; callers
    // can't tell these apart.
    std::vector<QVStorageSubmit::ControlRow> rows;
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return rows;
    IRecSet* rs = nullptr;
    const long n = server->SelectStatement(rs, id, path, variables, 0);
    // Takes ownership before the count is tested, so the early return frees the record set too.
    std::unique_ptr<IRecSet> owned(rs);
    if (n < 1 || !rs)
        return rows;
    const int columns = rs->GetFieldCount();
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
        QVStorageSubmit::ControlRow row;
        for (int i = 0; i < columns; ++i) {
            const CNorqString name = Upper(rs->GetFieldName(i));
            if (name == "DATUM" || name == "CHANGED" || name == "BEMERKUNG")
                continue;
            std::string value;
            rs->GetValueFromIdx(i, value);
            // If two columns have the same name in upper case, the later one wins.
            row[name] = value;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The format must take two strings and then an integer: "%s_%s_%d_EDIT" with table "ORDERS", row
// "7" and column 2 gives "ORDERS_7_2_EDIT".
CNorqString CellId(const char* format, const CNorqString& table, const CNorqString& row, int col) {
    CNorqString id;
    id.Format(format, table.c_str(), row.c_str(), col);
    return id;
}

// The table's control id: VALUE_CTRL_ID without any "_CONTENT".
CNorqString TableId(const QVStorageSubmit::ControlRow& row) {
    CNorqString id = Field(row, "VALUE_CTRL_ID");
    // Eight is the length of "_CONTENT". The search goes on at the place of the cut, so text that
    // closes up there is examined as well. "ORDERS_CONTENT" becomes "ORDERS".
    for (size_t at = id.find("_CONTENT"); at != std::string::npos; at = id.find("_CONTENT", at))
        id.erase(at, 8);
    return id;
}

} // namespace

// Maps the list of units to the chosen unit: "PRICE.UNITS" becomes "PRICE.UNIT". A bare ".UNITS"
// has just six characters and is left as it is.
CNorqString ComboboxTarget(const CNorqString& value) {
    if (value.size() > 6 && value.compare(value.size() - 6, 6, ".UNITS") == 0)
        return value.substr(0, value.size() - 1);
    return value;
}

namespace {
// Null means that no extension is installed. The pointers are atomic, so a hook can be set while
// another thread is handling a submit.
std::atomic<BuilderSubmitHook> g_builderSubmit{nullptr};
std::atomic<ProfileFormsSubmitHook> g_profileFormsSubmit{nullptr};
}

void SetBuilderSubmitHook(BuilderSubmitHook hook) {
    g_builderSubmit.store(hook);
}

void SetProfileFormsSubmitHook(ProfileFormsSubmitHook hook) {
    g_profileFormsSubmit.store(hook);
}

void QVStorageSubmit::CallBuilder(const char* name, const ControlRow& row) {
    // Loaded once, so that the test and the call use the same pointer even if the hook is replaced
    // meanwhile. A hook that answers false is logged just like a missing one.
    BuilderSubmitHook hook = g_builderSubmit.load();
    if (!hook || !hook(name, m_path, row, m_parameters))
        Log() << "QVStorageSubmit: no builder extension " << name << " for '"
              << Field(row, "VALUE_CTRL_ID") << "'\n";
}

// The whole submit happens in the constructor: read the control rows, store the table cells, store
// the single values, then call the profile forms hook. The parameter map is the caller's and is
// changed on the way.
QVStorageSubmit::QVStorageSubmit(const CNorqString& storagePath, RequestParameterMap& parameters)
    : m_path(storagePath), m_parameters(parameters) {
    // With two parameters or fewer nothing is read or stored, and the profile forms hook is not
    // called either.
    if (m_parameters.size() <= 2)
        return;
    CQVSStore& store = GetGlobalStore();
    store.GetString(JoinStoragePath(m_path, "AKTUELLE_MASKE"), m_mask);
    m_rows = SelectRows("DLG_OUT_VARS", m_path, Variables(m_parameters));
    // Indexes the rows by control id for SubmitValue. If an id occurs twice the last row stands
    // here, while m_rows keeps both.
    for (const ControlRow& row : m_rows)
        m_controls[Field(row, "VALUE_CTRL_ID")] = row;
    // Tables go first because their cells are removed from the request as they are stored; the
    // later steps then no longer see them.
    for (const auto& [id, row] : m_controls) {
        const CNorqString usage = Field(row, "PROG_VAR_USAGE");
        if (Is(usage, "table"))
            SubmitTable(row);
        else if (Is(usage, "ztable"))
            SubmitZTable(row);
        else if (Is(usage, "cfgtable") || Is(usage, "unittable"))
            CallBuilder(Is(usage, "cfgtable") ? "CFGTABLE" : "UNITTABLE", row);
        else if (Is(usage, "TABLE_TRANSPOSED")) {
            // The builder stores the cells of each entry; the mask's own
            // cells of the table follow.
            CallBuilder("TABLE_TRANSPOSED", row);
            SubmitTransposedTable(row);
        }
    }
    // Second pass, for parameters named exactly like a control. "ztable" and "unittable" rows are
    // not skipped, so a parameter with the table's own id is still stored.
    for (const ControlRow& row : m_rows) {
        const CNorqString usage = Field(row, "PROG_VAR_USAGE");
        if (Is(usage, "table") || Is(usage, "TABLE_TRANSPOSED") || Is(usage, "cfgtable"))
            continue;
        const CNorqString id = Field(row, "VALUE_CTRL_ID");
        auto it = m_parameters.find(id);
        // Both arguments refer into the map. That holds because SubmitValue may rewrite the text
        // of QVSUBMITEVENT but removes no entry.
        if (it != m_parameters.end())
            SubmitValue(it->first, it->second);
    }
    // Runs last, so it finds the values above already stored and the request without the cells
    // that were taken.
    if (ProfileFormsSubmitHook hook = g_profileFormsSubmit.load())
        hook(m_path, m_mask, m_parameters);
}

QVStorageSubmit::~QVStorageSubmit() = default;

// Puts session path, PROG_CONTEXT and PROG_VAR together; both table and single values get their
// store path from here.
CNorqString QVStorageSubmit::StoreKey(const ControlRow& row) const {
    CNorqString key;
    BuildStoragePath(m_path, Field(row, "PROG_CONTEXT"), Field(row, "PROG_VAR"), key);
    return key;
}

bool QVStorageSubmit::TakeParameter(const CNorqString& name, CNorqString& value) {
    auto it = m_parameters.find(name);
    if (it == m_parameters.end())
        return false;
    // The text is copied before the erase, which destroys the entry. When the name is missing,
    // value is left untouched.
    value = it->second;
    m_parameters.erase(it);
    return true;
}

bool QVStorageSubmit::StoreText(const CNorqString& path, const CNorqString& text) {
    return GetGlobalStore().SetString(path, text);
}

std::vector<QVStorageSubmit::Column> QVStorageSubmit::TableColumns(const ControlRow& row) const {
    CDBStringMap variables;
    // The columns are looked up by the row's DESCRIPTION_ID, not by its control id.
    variables["TABLEID"] = Field(row, "DESCRIPTION_ID");
    std::vector<Column> columns;
    for (const ControlRow& r : SelectRows("TABLE_SUBMIT", m_path, variables)) {
        Column c;
        c.controlType = Field(r, "CONTROL_TYPE");
        c.value = Field(r, "VALUE");
        // A column index that is empty or not a number becomes 0.
        c.index = std::atoi(Field(r, "COL_INDEX").c_str());
        columns.push_back(c);
    }
    return columns;
}

void QVStorageSubmit::SubmitTable(const ControlRow& row) {
    CQVSStore& store = GetGlobalStore();
    const CNorqString table = StoreKey(row);
    const CNorqString tableId = TableId(row);
    const std::vector<Column> columns = TableColumns(row);
    // The entries of the table and their row texts.
    std::vector<std::pair<CNorqString, CNorqString>> entries; // entry path, row text
    // Entry paths and row texts are gathered before any cell is stored, so a cell that changes
    // row_index can't shift the matching of those after it.
    const int count = store.GetCount(table);
    bool rowIndexMember = false;
    for (int k = 0; k < count; ++k) {
        const CNorqString entry = CatalogEntryPath(table.c_str(), k);
        if (entry.empty())
            continue;
        // The first usable entry decides for the whole table whether rows are numbered by their
        // row_index member or by position.
        if (entries.empty())
            rowIndexMember = store.Exists(JoinStoragePath(entry, "row_index"));
        // Positions count from 0 and include skipped entries: if entry 1 has no path, the next one
        // is still "2".
        CNorqString rowText = std::to_string(k);
        if (rowIndexMember)
            store.GetString(JoinStoragePath(entry, "row_index"), rowText);
        entries.emplace_back(entry, rowText);
    }
    for (const Column& c : columns) {
        // Image columns are passed over completely, including the combobox lookup below.
        if (Is(c.controlType, "image"))
            continue;
        for (const auto& [entry, rowText] : entries) {
            CNorqString value;
            const char* format = Is(c.controlType, "edit")       ? "%s_%s_%d_EDIT"
                                 : Is(c.controlType, "checkbox") ? "%s_%s_%d_CHB"
                                                                 : nullptr;
            // The suffix depends on the control type. Types other than edit and checkbox have no
            // format and can only match the combobox name.
            if (format && TakeParameter(CellId(format, tableId, rowText, c.index), value))
                StoreText(JoinStoragePath(entry, c.value), value);
            // Tried for every remaining column whatever its type, so one cell may submit both an
            // input and a combobox. The combobox value is stored second, under the unit member if
            // the column names a unit list.
            if (TakeParameter(CellId("%s_%s_%d_COBX", tableId, rowText, c.index), value))
                StoreText(JoinStoragePath(entry, ComboboxTarget(c.value)), value);
        }
    }
}

void QVStorageSubmit::SubmitTransposedTable(const ControlRow& row) {
    const CNorqString table = StoreKey(row);
    const CNorqString tableId = TableId(row);
    for (const Column& c : TableColumns(row)) {
        CNorqString value;
        CNorqString id;
        // The column index fills both number places, so index 3 in table "T" reads "T_3_3_EDIT".
        // The value goes directly below the table's path, since no entry is involved.
        id.Format("%s_%d_%d_EDIT", tableId.c_str(), c.index, c.index);
        if (TakeParameter(id, value))
            StoreText(JoinStoragePath(table, c.value), value);
    }
}

bool QVStorageSubmit::SubmitZTable(const ControlRow& row) {
    const std::vector<Column> columns = TableColumns(row);
    // Only tables in context "ST" are handled; for others the cells stay in the request.
    if (!Is(Field(row, "PROG_CONTEXT"), "ST"))
        return false;
    CNorqString path;
    // The context is passed empty here, unlike in StoreKey, so the path comes from the session
    // path and PROG_VAR alone.
    BuildStoragePath(m_path, CNorqString(), Field(row, "PROG_VAR"), path);
    IQVSObject* object = nullptr;
    if (!GetGlobalStore().GetNode(path, object))
        return false;
    // The node may hold any kind of object; one that is not a CQVZTable is left alone.
    auto* ztable = dynamic_cast<CQVZTable*>(object);
    if (!ztable)
        return false;
    const CNorqString tableId = TableId(row);
    for (const Column& c : columns) {
        const char* format = Is(c.controlType, "edit")       ? "%s_%s_%d_EDIT"
                             : Is(c.controlType, "checkbox") ? "%s_%s_%d_CHB"
                             : Is(c.controlType, "combobox") ? "%s_%s_%d_COBX"
                                                             : nullptr;
        // Unlike in SubmitTable, a combobox cell counts only if the column itself is of type
        // combobox.
        if (!format)
            continue;
        const CNorqString member = Is(c.controlType, "combobox") ? ComboboxTarget(c.value) : c.value;
        // Rows are matched by position from 0, so the order must be the one in which the mask
        // showed them. The table's cursor is rewound for each column and stands at the end
        // afterwards.
        int r = 0;
        for (ztable->MoveFirst(); !ztable->IsEOF(); ztable->MoveNext(), ++r) {
            CNorqString value;
            if (TakeParameter(CellId(format, tableId, std::to_string(r), c.index), value))
                ztable->SetValueAsString(member.c_str(), value.c_str(), nullptr);
        }
    }
    return true;
}

// False means the name was refused or is unknown. True does not prove that something was stored:
// some names are accepted and ignored, and the typed stores at the end don't report failure.
bool QVStorageSubmit::SubmitValue(const CNorqString& name, const CNorqString& value) {
    CQVSStore& store = GetGlobalStore();
    // "*.path": below the session, the path read as an outside name.
    if (name.size() > 2 && name.compare(0, 2, "*.") == 0 &&
        name.find("_QV_REMOVED") == std::string::npos) {
        // Names containing "_QV_REMOVED" don't get here; they are looked up as ordinary control
        // names further down.
        QVSKeyList keys;
        if (!QVSKeyList::ParseOutsideName(name.c_str() + 2, keys) || keys.empty()) {
            Log() << "[submitted name refused: " << NameForLog(name) << "]\n";
            return false;
        }
        const QVSKeyList base(m_path);
        // The check comes before the write, so a name that would lead out of the session's subtree
        // stores nothing.
        return OutsideNameStaysBelow(base, keys, name) && store.SetString(base + keys, value);
    }
    // Matches a star, one more character and a dot. Characters other than "R" and "*" fall through
    // to the control lookup.
    if (name.size() > 3 && name[0] == '*' && name[2] == '.') {
        if (name[1] == 'R') {
            // An absolute path only for names the catalogue declares.
            if (!m_controls.count(name)) {
                Log() << "[submitted name refused: " << NameForLog(name) << "]\n";
                return false;
            }
            QVSKeyList keys;
            if (!QVSKeyList::ParseOutsideName(name.c_str() + 3, keys) || keys.empty())
                return false;
            // The keys are used without the session path, so "*R.a.b" writes to a.b from the root
            // of the store.
            return store.SetString(keys, value);
        }
        if (name[1] == '*') {
            // "**.a.b.prop": property prop of the script object at the name
            // path a.b of the session's script object; names, never code.
            const size_t last = name.rfind('.');
            // The last dot is the one after the stars, as in "**.prop": no object is named, so
            // nothing is set.
            if (last <= 2)
                return true;
            // For "**.a.b.prop" the last dot is at 6, which gives the object path "a.b" and the
            // property "prop".
            const CNorqString objectPath = name.substr(3, last - 3);
            const CNorqString property = name.substr(last + 1);
            CCorvelEngine* engine = CCorvelEngine::Get();
            std::unique_lock<std::recursive_mutex> hold;
            // Held until this branch returns, so no script can change the objects between the walk
            // and the assignment. The lock is recursive, so a thread that already holds it can
            // enter again.
            if (engine)
                hold = std::unique_lock<std::recursive_mutex>(engine->EngineLock());
            Symt* table = QVB::GlobalObjectTable(false);
            // The session's script object is filed under the hash of the session path.
            QVB::CVVal* at = table ? table->FindEntry(HashStringKey(m_path)) : nullptr;
            size_t start = 0;
            // Goes down one name per round. A missing member, a value that is not an object or an
            // empty part as in "a..b" ends the walk; missing objects are not created.
            while (at && at->IsObject() && start <= objectPath.size()) {
                const size_t dot = objectPath.find('.', start);
                const CNorqString part = objectPath.substr(
                    start, dot == std::string::npos ? std::string::npos : dot - start);
                at = part.empty() || !at->GetObject() ? nullptr
                                                      : at->GetObject()->FindEntry(QVB::KeyToAtom(part));
                if (dot == std::string::npos)
                    break;
                start = dot + 1;
            }
            // The value is set as text on the object itself. If the walk failed nothing is
            // written, yet the name counts as handled.
            if (at && at->IsObject() && at->GetObject() && !property.empty()) {
                QVB::CVVal text;
                text.SetString(value);
                at->GetObject()->SetOwnProperty(QVB::KeyToAtom(property), text, Symt::kTake);
            }
            return true;
        }
    }
    auto it = m_controls.find(name);
    if (it == m_controls.end())
        return false;
    const ControlRow& row = it->second;
    // Values of context "MASKE" are accepted but not stored.
    if (Is(Field(row, "PROG_CONTEXT"), "MASKE"))
        return true;
    const CNorqString key = StoreKey(row);
    const CNorqString usage = Field(row, "PROG_VAR_USAGE");
    const CNorqString format = Field(row, "FORMAT");
    const CNorqString control = Field(row, "VALUE_CTRL_ID");
    if (Is(usage, "table_select") || Is(usage, "tree_select")) {
        CNorqString text = value;
        // The submitted text carries the control id in front: for control "TREE", "TREE_12" is
        // stored as "12". Every occurrence is cut, and the word "null" is stored as empty text.
        const CNorqString prefix = control + "_";
        for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
            text.erase(at, prefix.size());
        if (text == "null")
            text.clear();
        store.SetString(key, text);
        // An event that begins with the control id is shortened to that id, so "TREE_12" becomes
        // "TREE" for whoever reads the event later.
        auto event = m_parameters.find("QVSUBMITEVENT");
        if (event != m_parameters.end() && event->second.compare(0, control.size(), control) == 0)
            event->second = control;
    } else if (Is(usage, "techval_edit")) {
        // The unit is a parameter of its own, named by UNIT_CTRL_ID. It stays empty when not
        // submitted, and it is not removed from the request.
        CNorqString unit;
        auto u = m_parameters.find(Field(row, "UNIT_CTRL_ID"));
        if (u != m_parameters.end())
            unit = u->second;
        store.SetTechValue(key, unit.c_str(), format.c_str(), StringToDouble(value.c_str()));
    } else if (Is(format, "string") || Is(usage, "dbtable") || Is(usage, "combobox") ||
               Is(usage, "table") || Is(usage, "dbcombobox") || Is(usage, "textarea")) {
        // These usages come before the numeric formats, so a combobox with format "double" still
        // keeps its text.
        store.SetString(key, value);
    } else if (Is(format, "double")) {
        store.SetDouble(key, StringToDouble(value.c_str()));
    } else if (Is(format, "integer")) {
        // Text without leading digits gives 0, and "12abc" gives 12.
        store.SetInt(key, std::atoi(value.c_str()));
    } else if (format.empty()) {
        // Without a format the store gets the plain text through SetValueText, not SetString.
        store.SetValueText(key, value);
    } else {
        // Any other non-empty format is taken to describe a number.
        store.SetDouble(key, StringToDouble(value.c_str()));
    }
    return true;
}
