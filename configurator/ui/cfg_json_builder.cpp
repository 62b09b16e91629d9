/*
 * Turns a configuration's current object into JSON text for the page. BuildTable opens the table
 * object, BuildObjectRows adds flags and rows, and a row's CTRLSEQUENCE is split into keywords
 * that select cell writers from a table of member pointers. The CTRL keyword leads to a second
 * table, keyed by control type, for edit fields, choice lists and combos. The writers append to
 * one growing string and leave separators behind that a later step strips, so the order of appends
 * matters. Input controls also enter their id and data path in the object's DDX, and choice lists
 * may write quantities back to the data node.
 */
#include "configurator/ui/cfg_json_builder.h"

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_format_base.h"
#include "configurator/objectmodel/qv_objects.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/ui/next_active_row.h"
#include "configurator/ui/presentation_functions.h"
#include "database/alias_server.h"
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/number_text.h"
#include "foundation/store.h"
#include "gui/common/meta_vars.h"
#include "script/engine.h"
#include "script/json.h"
#include "script/symt.h"

#include <atomic>
#include <cmath>
#include <map>

namespace cfgui {

void AppendJsonStringContent(CNorqString& out, const CNorqString& text) {
    QVB::JsonEscape(text, out, true);
}

// Fills a pattern from left to right, one argument per placeholder. %s escapes the text for a JSON
// string, while %r and %d put a text in unchanged, which suits fragments that are JSON already. A
// number argument is written in decimal whatever the letter. Inserted text is not scanned again,
// so a %s inside a caption stays as it is.
void AppendJsonTemplate(CNorqString& out, const char* pattern,
                        std::initializer_list<JsonArg> args) {
    const JsonArg* arg = args.begin();
    for (const char* p = pattern; *p; ++p) {
        // A percent sign before another character is copied, and so are placeholders left over
        // once the arguments are used up. There is no doubled form: in %%s the first sign is
        // copied and the %s after it still takes an argument.
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'r' && p[1] != 'd') || arg == args.end()) {
            out.push_back(*p);
            continue;
        }
        // Steps onto the letter, so that the loop's own increment moves past the whole
        // placeholder.
        const char kind = *++p;
        if (arg->isNumber) {
            out.append(LongToText(false, static_cast<int32_t>(arg->number)));
        } else {
            // A null literal counts as an empty text. The copy is declared outside the choice
            // below because text may refer to it until the append is done.
            const CNorqString literal(arg->literal ? arg->literal : "");
            const CNorqString& text = arg->text ? *arg->text : literal;
            if (kind == 's')
                AppendJsonStringContent(out, text);
            else
                out.append(text);
        }
        ++arg;
    }
}

// Appends a complete flags member with its leading comma, or nothing when there are no pairs, so
// callers can put it after an existing member without a test of their own. Callers join two
// sources with a semicolon, hence the check for a text that is only that. The map writes the keys
// in sorted order, each once.
void AppendJsonFlags(CNorqString& out, const CNorqString& keyValueList) {
    std::map<CNorqString, CNorqString> pairs;
    if (keyValueList.empty() || keyValueList == ";" || QVGui::ParseKeyValueList(keyValueList, pairs) <= 0 ||
        pairs.empty())
        return;
    out.append(",\"flags\":{");
    bool first = true;
    for (const auto& [key, value] : pairs) {
        if (!first)
            out.push_back(',');
        first = false;
        AppendJsonTemplate(out, "\"%s\":\"%s\"", {key, value});
    }
    out.push_back('}');
}

} // namespace cfgui

namespace {

using cfgui::AppendJsonTemplate;
using cfgui::JsonArg;

// A null object gives an empty text, which callers use for children and values that may be absent.
// Without a format of its own the read goes through DefaultFormat.
CNorqString TextAt(IQVObject* object, const CNorqString& path, IFormat* format = nullptr) {
    CNorqString out;
    if (object)
        object->GetValueAsString(path.c_str(), out, format ? format : &DefaultFormat, nullptr);
    return out;
}

CNorqString RowPath(const CNorqString& row, const char* key) {
    return row + "." + key;
}

// The search goes on behind each replacement, so a new text that contains the old one is not
// replaced again, and &amp;amp; becomes &amp; in one call. The search text must not be empty: it
// would be found at every position and the loop would not end.
void ReplaceAll(CNorqString& text, const char* from, const char* to) {
    const std::string f(from), t(to);
    size_t at = 0;
    while ((at = text.find(f, at)) != CNorqString::npos) {
        text.replace(at, f.size(), t);
        at += t.size();
    }
}

// Image path of a value or help document: '\' becomes '/', '~' "&#x7e;".
CNorqString ImagePath(CNorqString path) {
    ReplaceAll(path, "\\", "/");
    ReplaceAll(path, "~", "&#x7e;");
    return path;
}

// A path placed inside an HTML attribute in apostrophes.
CNorqString HtmlAttributePath(const CNorqString& path) {
    CNorqString out;
    // Working character by character keeps the ampersands of the entities written here from being
    // escaped a second time.
    for (char c : path) {
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        case '\'': out.append("&#39;"); break;
        default: out.push_back(c);
        }
    }
    // Runs after the escaping; done before it, the &#x7e; written for a tilde would turn into
    // &amp;#x7e;.
    return ImagePath(out);
}

CNorqString Image(const char* name) {
    return CNorqString(CCFGGuiBuilder::NoLeadingDelimiter() ? "" : "/") + "QVImage/" + name;
}

// Removes the tail as often as it repeats, so two trailing commas both go. The tail must not be
// empty, or the loop would not end.
void StripTrailing(CNorqString& out, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    while (out.size() >= n && out.compare(out.size() - n, n, tail) == 0)
        out.erase(out.size() - n);
}

// A number in the C conventions: the shortest text that reads back as the same
// double; null when the text holds no finite number.
CNorqString JsonNumber(const CNorqString& text) {
    const char* end = nullptr;
    const double value = ParseDecimalText(text.c_str(), '.', &end);
    // The number must fill the whole text, so 12.5 passes and 12.5 mm gives null. The result is
    // meant for an unquoted place in the JSON.
    if (text.empty() || !end || *end != '\0' || !std::isfinite(value))
        return "null";
    return DoubleToShortestText(value);
}

// The object must not be null. The result is null when no owner of that kind is found, and callers
// have to test for it.
CQVConfiguration* ConfigurationOf(CCFGObject* object) {
    return dynamic_cast<CQVConfiguration*>(object->GetOwner(QVOBJ_CONFIGURATION));
}

CNorqString Translated(const CNorqString& key) {
    CNorqString out;
    GetApp()->Translate(out, key, 0);
    return out;
}

CNorqString AttributeCaption(const CNorqString& row) {
    CNorqString out;
    GetApp()->TranslateAttribute(out, row, 0);
    return out;
}

} // namespace

// Both maps hold member pointers rather than bound objects, so one set serves every builder. The
// first is keyed by the CTRLSEQUENCE keyword, the second by the control type of the row.
struct CFGJSONBuilder::WriterTables {
    std::map<CNorqString, Writer> cells;
    std::map<CNorqString, Writer> controls;
};

// A null configuration is accepted: the ident then stays unset, BuildTable answers -1, and
// GetDefaultInfo tries to find the configuration by the ident set later.
CFGJSONBuilder::CFGJSONBuilder(CQVConfiguration* configuration) : m_config(configuration) {
    if (configuration)
        SetConfigurationIdent(configuration->GetID());
    Tables();
}

// Two languages are in play: the base reads the GUI language, which the action captions use, while
// this one is set on the application and so governs the other translations made through it.
bool CFGJSONBuilder::Init(const CNorqString& sessionPath, const CNorqString& maskName,
                          CDialogVariableMap* variables) {
    CCFGGuiBuilder::Init(sessionPath, maskName, variables);
    CNorqString language;
    GetGlobalStore().GetString(JoinStoragePath(sessionPath, "QVCURRENTLANGUAGE").c_str(),
                               language);
    GetApp()->SetLanguage(language);
    return true;
}

// Looks the configuration up on first need and keeps it in m_config, so the session path and the
// ident must be set before. InfoCell falls back to this text when a row has no help document of
// its own.
CNorqString CFGJSONBuilder::GetDefaultInfo() {
    if (!m_config)
        m_config = GetConfiguration(ConfigurationIdent());
    return m_config ? TextAt(m_config, "INFO_DEFAULT") : CNorqString();
}

// Makes a text fit for one line of a cell. It does no JSON escaping; that happens when the text
// goes through a %s placeholder.
CNorqString CFGJSONBuilder::EscapeCellText(const CNorqString& text) {
    CNorqString out = text;
    // The pair goes first, so that a Windows line end becomes one space; with the single
    // characters first it would become two.
    ReplaceAll(out, "\r\n", " ");
    ReplaceAll(out, "\n", " ");
    ReplaceAll(out, "\r", " ");
    // Takes off one level of escaping: &amp;lt; becomes &lt;, which the page can then show as a
    // character.
    ReplaceAll(out, "&amp;", "&");
    return out;
}

// Returns the number of rows, or -1 without a current object and data node. The text grows in a
// local string and is swapped in at the end, so out is empty after a failure and never holds half
// a table.
int CFGJSONBuilder::BuildTable(CNorqString& out) {
    out.clear();
    CCFGObject* object = m_config ? m_config->CurrentObject() : nullptr;
    if (!object || !m_config->CurrentData())
        return -1;
    CNorqString table;
    AppendJsonTemplate(table,
                       "{\"ctrltype\":\"table\",\"id\":\"%s\",\"style\":\"%s\",\"value\":\"%s\","
                       "\"selectionModel\":\"row\"",
                       {m_tableId, m_tableStyle, TextAt(object, "CFGTABROW")});
    if (!m_columnModel.empty())
        AppendJsonTemplate(table, ",\"columnModel\":\"%s\"", {m_columnModel});
    // The base passes the current pair to the virtual BuildObjectRows, which brings control back
    // to the override below. That one adds its members to the object opened above, so the brace is
    // closed here afterwards.
    const int rows = BuildConfiguration(m_config, table);
    if (rows < 0)
        return rows;
    table.push_back('}');
    out.swap(table);
    return rows;
}

int CFGJSONBuilder::BuildObjectRows(CCFGObject* object, CCFGData* data, CNorqString& out) {
    if (!object || !data)
        return -1;
    // The fragment starts with a comma, and so does the rows member after it; the caller must
    // already have written at least one member into the open object.
    cfgui::AppendJsonFlags(out, TextAt(object, "CDATA5") + ";" + TextAt(object, "CFG_CONTROL"));
    out.append(",\"rows\":[");
    // Settled once before the first row, since MarkerCell compares every row and instance with
    // this name.
    m_nextActiveRow = FindNextActiveRow(object, data);
    // The names are copied because building a row can run a cell script and stores a control
    // sequence in the object, either of which might touch the sequence being walked.
    std::vector<CNorqString> rows;
    if (CQVRange* sequence = object->GetSequenceRange())
        for (int i = 0; i < sequence->GetSize(); ++i)
            rows.push_back(sequence->At(i).ToString());
    int count = 0;
    for (const CNorqString& row : rows) {
        // A row that is not in view or has another object type writes nothing and must not get a
        // separator either.
        if (BuildRow(row, object, data, out)) {
            out.append(",\n");
            ++count;
        }
    }
    // Drops the separator after the last row; with no rows the text ends in the opening bracket
    // and stays as it is.
    StripTrailing(out, ",\n");
    out.push_back(']');
    return count;
}

bool CFGJSONBuilder::BuildRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                              CNorqString& out) {
    // A visible row always leaves its row object (an empty cells array when
    // no keyword wrote a cell), so it is separated like the others.
    switch (object->GetObjType(row.c_str())) {
    // Type 1 is a child-node row with one row object per instance, type 2 an attribute row with a
    // single one. The writers return -1 for a row out of view, and 0 cells still counts as a built
    // row.
    case 1:
        return WriteObjectRow(row, object, data, out) >= 0;
    case 2:
        return WriteAttributeRow(row, object, data, out) >= 0;
    default:
        return false;
    }
}

namespace {

// Empty parts are kept, since an empty keyword stands for an empty cell: MARKER||LABEL gives
// MARKER, an empty part and LABEL. An empty text gives one empty part.
std::vector<CNorqString> SplitKeywords(const CNorqString& sequence) {
    std::vector<CNorqString> parts;
    size_t start = 0;
    while (true) {
        const size_t bar = sequence.find('|', start);
        parts.push_back(sequence.substr(start, bar == CNorqString::npos ? CNorqString::npos
                                                                         : bar - start));
        if (bar == CNorqString::npos)
            break;
        start = bar + 1;
    }
    return parts;
}

// Puts the chosen sequence back into the object, so that a later build which reads it there skips
// the search for a default.
void StoreSequence(CCFGObject* object, const CNorqString& row, const CNorqString& sequence) {
    object->SetValue(RowPath(row, "CTRLSEQUENCE").c_str(), CVariant(sequence), nullptr);
}

// The result is either empty or a fragment with its own leading comma, so it has to go in through
// %r directly behind a closed member.
CNorqString RowFlags(CCFGObject* object, const CNorqString& row) {
    CNorqString flags;
    cfgui::AppendJsonFlags(flags, TextAt(object, RowPath(row, "BDATA5")) + ";" +
                                      TextAt(object, RowPath(row, "CFG_CONTROL")));
    return flags;
}

} // namespace

// -1 for an invisible row (no row object), else the number of cells.
int CFGJSONBuilder::WriteAttributeRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                      CNorqString& out) {
    if (!object->IsAttributeInView(row.c_str()))
        return -1;
    const CNorqString group = TextAt(object, RowPath(row, "AGROUP"));
    const CNorqString flags = RowFlags(object, row);
    CNorqString sequence = TextAt(object, RowPath(row, "CTRLSEQUENCE"));
    // The row's own sequence comes first, then the configuration's default, then a built-in one by
    // control type. The short form for information rows has the same width as the long one: the
    // marker takes one column and the information cell spans five, together the six of MARKER to
    // ENDEDIT.
    if (sequence.empty()) {
        if (CQVConfiguration* configuration = ConfigurationOf(object))
            sequence = TextAt(configuration, "DEFCTRLSEQUENCE_ATTR");
        if (sequence.empty()) {
            const CNorqString type = object->GetControlType(row.c_str());
            sequence = type == "INFO_TEXT" || type == "INFO_FILE"
                           ? "MARKER|CTRL"
                           : "MARKER|INFO|LABEL|CTRL|UNIT|ENDEDIT";
        }
        StoreSequence(object, row, sequence);
    }
    AppendJsonTemplate(out,
                       "{\"id\":\"%s\",\"agroup\":\"%s\"%r,\"qvanchor\":\"\",\"qvtabindex\":\"\","
                       "\"cells\":[",
                       {row, group, flags});
    // An attribute row has a single instance, index 0. The last argument sends keywords missing
    // from the cell table to the cell script.
    const int cells = WriteCells(SplitKeywords(sequence), row, object, data, out, 0, true);
    out.append("]}");
    return cells;
}

// Writes one row object per instance and returns the cells of all instances together. The row
// objects are separated here; the separator behind the last one is left to BuildObjectRows.
int CFGJSONBuilder::WriteObjectRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                   CNorqString& out) {
    if (!object->IsAttributeInView(row.c_str()))
        return -1;
    CQVConfiguration* configuration = ConfigurationOf(object);
    const CNorqString group = TextAt(object, RowPath(row, "AGROUP"));
    const CNorqString flags = RowFlags(object, row);
    CNorqString sequence = TextAt(object, RowPath(row, "CTRLSEQUENCE"));
    if (sequence.empty()) {
        if (configuration)
            sequence = TextAt(configuration, "DEFCTRLSEQUENCE_OBJ");
        if (sequence.empty())
            sequence = "MARKER|INFO|LABEL|ACTIONS";
        StoreSequence(object, row, sequence);
    } else if (sequence == "MARKER|INFO|LABEL|ACTION_EDIT|ACTION_COPY|ACTION_DELETE|ACTION_NEW" ||
               sequence == "MARKER||LABEL|ACTION_EDIT|ACTION_COPY|ACTION_DELETE|ACTION_NEW") {
        // A sequence that lists the four actions singly is replaced by the combined cell, and an
        // empty second cell becomes INFO. ACTIONS spans three columns, so with MARKER, INFO and
        // LABEL the row is six wide, like an attribute row.
        sequence = "MARKER|INFO|LABEL|ACTIONS";
        StoreSequence(object, row, sequence);
    }
    const std::vector<CNorqString> keywords = SplitKeywords(sequence);
    int cells = 0;
    // The test stands at the end, so a node without instances still gets one row, numbered 0 and
    // marked as not instantiated, which can carry the button for a new one. With three instances
    // the loop writes 0, 1 and 2.
    for (long i = 0;; ++i) {
        const bool complete = object->IsChildComplete(data, row.c_str(), static_cast<int>(i), true);
        // The child is null for an instance that has not been built; the row then says false for
        // both instantiated and visited.
        CCFGObject* child =
            configuration ? configuration->GetChildObject(row.c_str(), i) : nullptr;
        const bool visited = child && child->IsVisited();
        CNorqString id;
        // The same name_index form that MarkerCell builds to recognise the next active row.
        id.Format("%s_%ld", row.c_str(), i);
        AppendJsonTemplate(out,
                           "{\"id\":\"%s\",\"agroup\":\"%s\",\"instantiated\":\"%r\","
                           "\"visited\":\"%r\",\"complete\":\"%r\"%r,\"qvanchor\":\"\","
                           "\"qvtabindex\":\"\",\"cells\":[",
                           {id, group, child ? "true" : "false", visited ? "true" : "false",
                            complete ? "true" : "false", flags});
        // No script fallback here: a keyword unknown to the cell table is skipped in child-node
        // rows.
        cells += WriteCells(keywords, row, object, data, out, i, false);
        out.append("]},\n");
        // The size is read again on each turn, so the loop follows a change made while the cells
        // were written.
        if (i + 1 >= data->GetRangeSize(row.c_str()))
            break;
    }
    StripTrailing(out, ",\n");
    return cells;
}

// Cells are separated by commas. A keyword that counts as a cell but writes
// nothing ("UNITS", "IMAGE") leaves a null between two cells; at the end of
// the cells such slots are dropped. The line-feed keyword closes the row
// object and opens a continuation row object, after which no comma follows.
int CFGJSONBuilder::WriteCells(const std::vector<CNorqString>& keywords, const CNorqString& row,
                               CCFGObject* object, CCFGData* data, CNorqString& out, long index,
                               bool scriptFallback) {
    const auto& cells = Tables().cells;
    // Marks where this row's cells begin, so that the clean-up at the end cannot eat into text
    // written before.
    const size_t start = out.size();
    int count = 0;
    for (const CNorqString& keyword : keywords) {
        const size_t before = out.size();
        bool wrote;
        // The table decides first. An unknown keyword goes to the script when the caller allows it
        // and is otherwise passed over without a cell or a separator.
        const auto writer = cells.find(keyword);
        if (writer != cells.end())
            wrote = (this->*(writer->second))(row, object, data, out, index);
        else if (scriptFallback)
            wrote = RunCellScript(keyword, row, out);
        else
            continue;
        if (!wrote)
            continue;
        // Counts keywords that report a cell, including those that write no text; slots dropped
        // below stay in the count.
        ++count;
        // The writer reported a cell but added nothing, so null holds its column.
        // MARKER|UNITS|LABEL becomes marker, null, label.
        if (out.size() == before)
            out.append("null");
        // After a line feed the text ends in the bracket of the new cells array, where a comma
        // would make the JSON invalid.
        if (out.back() != '[')
            out.push_back(',');
    }
    // Trailing separators and empty slots go (never past this row's start).
    while (out.size() > start) {
        if (out.back() == ',') {
            // Works backwards until real cell text is reached: for LABEL|UNITS|IMAGE the ending
            // ,null,null, shrinks step by step to the label alone. A null is taken only when a
            // comma, a bracket or the start of the cells stands before it, so text that merely
            // ends in those letters stays.
            out.pop_back();
        } else if (out.size() - start >= 4 && out.compare(out.size() - 4, 4, "null") == 0 &&
                   (out.size() - start == 4 || out[out.size() - 5] == ',' ||
                    out[out.size() - 5] == '[')) {
            out.erase(out.size() - 4);
        } else {
            break;
        }
    }
    return count;
}

// Lets the script ConfigCtrlEx supply the cell, with the keyword passed as Ctrl and the row name
// as Attribute. Its text is appended unescaped, so the script must return one complete JSON value.
// Without an engine, or with an empty, null or undefined result, a placeholder cell keeps the
// column.
bool CFGJSONBuilder::RunCellScript(const CNorqString& keyword, const CNorqString& row,
                                   CNorqString& out) {
    CNorqString text;
    if (CCorvelEngine* engine = GetApp()->GetScriptEngine()) {
        QVB::CVVal arguments;
        arguments.NewObject(QVB::GetAtoms().object);
        QVB::CVVal ctrl(keyword), attribute(row);
        arguments.GetObject()->Insert(QVB::KeyToAtom("Ctrl"), ctrl, Symt::kTake);
        arguments.GetObject()->Insert(QVB::KeyToAtom("Attribute"), attribute, Symt::kTake);
        QVB::CVVal result;
        engine->ExecScript(result, nullptr, SessionPath(), "ConfigCtrlEx", arguments.GetObject());
        if (!result.IsUndefined() && !result.IsNull())
            text = result.GetString();
    }
    if (text.empty())
        out.append("{\"style\":\"CFG_INCOGNITO\",\"content\":\"&nbsp;\"}");
    else
        out.append(text);
    return true;
}

// ---- cells ---------------------------------------------------------------------------------

bool CFGJSONBuilder::LineBreakCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString& out,
                                   long) {
    // The comma behind the previous cell must go before the array is closed. A line feed between
    // two cells A and B gives [A]},{"cells":[B, and the caller's usual ending then closes the
    // second row object.
    StripTrailing(out, ",");
    out.append("]},{\"cells\":[");
    return true;
}

bool CFGJSONBuilder::EmptyCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString& out,
                               long) {
    out.append("{\"style\":\"CFG_CELL\",\"content\":\"&nbsp;\"}");
    return true;
}

bool CFGJSONBuilder::NoCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long) {
    return true;
}

namespace {

bool IsObjectRow(CCFGObject* object, const CNorqString& row) {
    return object->GetObjType(row.c_str()) == 1;
}

// The node below which a row's help texts are read: the row name, or for a
// child-node row the row name + "_INFO".
CNorqString HelpNode(CCFGObject* object, const CNorqString& row) {
    return IsObjectRow(object, row) ? row + "_INFO" : row;
}

void StyledEmptyCell(CNorqString& out, const char* style) {
    AppendJsonTemplate(out, "{\"style\":\"%r\",\"content\":\"&nbsp;\"}", {style});
}

} // namespace

bool CFGJSONBuilder::MarkerCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                CNorqString& out, long index) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, "MARKER", "");
    const bool objectRow = IsObjectRow(object, row);
    CNorqString name = row;
    // The name must have the form used for m_nextActiveRow: child-node rows carry their index even
    // for instance 0, as in NODE_0, while an attribute row at index 0 is just its name.
    if (objectRow || index != 0)
        name.Format("%s_%ld", row.c_str(), index);
    const bool next = name == m_nextActiveRow;
    // With the focus marker switched off no picture is written for any row, and the next active
    // row differs from the others by its style alone.
    if (!IsFocusMarkerShown()) {
        AppendJsonTemplate(out, next ? "{\"id\":\"%s\",\"style\":\"CFG_HIDDENMARKER\"}"
                                     : "{\"id\":\"%s\",\"style\":\"CFG_MARKER\"}",
                           {id});
    } else if (next) {
        AppendJsonTemplate(out,
                           "{\"id\":\"%s\",\"style\":\"CFG_MARKER\",\"content\":{\"ctrltype\":"
                           "\"img\",\"id\":\"MARKER\",\"src\":\"%s\"}}",
                           {id, Image("marker.gif")});
    } else if (CompletionImageAvailable() && objectRow &&
               object->IsChildComplete(data, row.c_str(), static_cast<int>(index), true)) {
        // Reached for a complete child instance that is not the next active row, since the focus
        // marker takes precedence. The picture must also have been found by DecideCompletionImage
        // before; until then such rows get the plain marker cell.
        AppendJsonTemplate(out,
                           "{\"id\":\"%s\",\"style\":\"CFG_MARKER\",\"content\":{\"ctrltype\":"
                           "\"img\",\"src\":\"%s\"}}",
                           {id, Image("Complete.gif")});
    } else {
        AppendJsonTemplate(out, "{\"id\":\"%s\",\"style\":\"CFG_MARKER\"}", {id});
    }
    return true;
}

bool CFGJSONBuilder::InfoCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                              CNorqString& out, long) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, "INFO", "");
    const CNorqString node = HelpNode(object, row);
    CNorqString document = TextAt(data, node + ".SEXINFO.ADATA_HELP_FILE.VALUE");
    const CNorqString path = TextAt(data, node + ".SEXINFO.ADATA_HELP_FILE.ABSPATH");
    // The absolute path serves only to test that the file exists; the page gets the document's
    // VALUE. If the name, the path or the file is missing, the configuration's default takes its
    // place, and if that is empty too, the cell stays blank.
    if (document.empty() || path.empty() || !FileExists(CUtf8Conv(path, false)))
        document = GetDefaultInfo();
    ReplaceAll(document, "\\", "/");
    if (document.empty()) {
        AppendJsonTemplate(out, "{\"id\":\"%s\",\"style\":\"CFG_INFO\",\"content\":\"&nbsp;\"}",
                           {id});
        return true;
    }
    ReplaceAll(document, "~", "&#x7e;");
    // The picture takes its id from the cell id with INFO_ in front, so the two stay distinct on
    // the page.
    AppendJsonTemplate(out,
                       "{\"id\":\"%s\",\"style\":\"CFG_INFO\",\"content\":{\"ctrltype\":\"img\","
                       "\"id\":\"INFO_%s\",\"style\":\"CFG_INFO_IMG\",\"src\":\"%s\","
                       "\"doc\":\"%s\"}}",
                       {id, id, Image("info_cfg.gif"), document});
    return true;
}

bool CFGJSONBuilder::LabelCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                               CNorqString& out, long index) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, "LABEL", "");
    CNorqString tooltip =
        TextAt(data, HelpNode(object, row) + ".SEXINFO.ADATA_TEXT_MOUSEOVER.VALUE");
    const size_t marker = tooltip.find("___");
    // A text such as NOTE___KEY is replaced by the translation of KEY, the part behind the first
    // three underscores. A text that begins with the underscores is left as it is.
    if (marker != CNorqString::npos && marker > 0) {
        CNorqString translated;
        GetApp()->TranslateAttribute(translated, tooltip.substr(marker + 3), 0);
        tooltip = translated;
    }
    // A line feed stays one (the string writer writes it as \n); CRs go.
    ReplaceAll(tooltip, "\r", "");
    // With captions untranslated for debugging, the raw row name is shown. Otherwise the number
    // placeholder in the caption gets the instance counted from 1, so index 0 shows as 1.
    CNorqString caption = row;
    if (TranslateCaptions()) {
        caption = AttributeCaption(row);
        caption.ReplaceNumberPlaceholder(LongToText(false, static_cast<int32_t>(index + 1)).c_str());
    }
    // Applied to the caption only; the tooltip keeps its line feeds, which this call would turn
    // into spaces.
    caption = EscapeCellText(caption);
    const char* style =
        object->IsGuiDisabled(row.c_str()) ? "CFG_LABEL_DISABLED" : "CFG_LABEL";
    AppendJsonTemplate(out, "{\"id\":\"%s\",\"style\":\"%r\",\"content\":\"%s\",\"tooltip\":\"%s\"}",
                       {id, style, caption, tooltip});
    return true;
}

bool CFGJSONBuilder::UnitCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                              CNorqString& out, long) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, "UNIT", "");
    CNorqString content = EscapeCellText(TextAt(data, RowPath(row, "UNIT.VALUE")));
    // A row without a unit still writes a cell, so that the columns after it keep their place.
    if (content.empty())
        content = "&nbsp;";
    const char* style = object->IsGuiDisabled(row.c_str()) ? "CFG_UNIT_DISABLED" : "CFG_UNIT";
    AppendJsonTemplate(out, "{\"id\":\"%s\",\"style\":\"%r\",\"content\":\"%s\"}",
                       {id, style, content});
    return true;
}

namespace {

// Null stands for no bounds, whether the row has no range or its range is a list of single values.
// MinMaxCell, RangeText and EditControl all decide by this answer.
CQVRange* IntervalRange(CCFGData* data, const CNorqString& row) {
    CVariant value;
    if (!data->GetValue(RowPath(row, "RANGE").c_str(), value, nullptr))
        return nullptr;
    auto* range = dynamic_cast<CQVRange*>(value.GetObject());
    return range && range->IsInterval() ? range : nullptr;
}

} // namespace

bool CFGJSONBuilder::MinMaxCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                CNorqString& out, long) {
    CQVRange* range = IntervalRange(data, row);
    if (!range) {
        out.append("{\"style\":\"CFG_CELL\",\"content\":\"&nbsp;\"}");
        return true;
    }
    CNorqString id;
    MakeControlId(id, object->GetID(), row, "MINMAX", "");
    // Bounds 5 and 20 give [5;20]. The square brackets are fixed and say nothing about whether a
    // bound belongs to the interval; RangeText passes that on in bIncl.
    const CNorqString content = "[" + TextAt(range, "MIN") + ";" + TextAt(range, "MAX") + "]";
    const char* style =
        object->IsGuiDisabled(row.c_str()) ? "CFG_MINMAX_DISABLED" : "CFG_MINMAX";
    AppendJsonTemplate(out, "{\"id\":\"%s\",\"style\":\"%r\",\"content\":\"%s\"}",
                       {id, style, content});
    return true;
}

bool CFGJSONBuilder::EndEditCell(const CNorqString& row, CCFGObject* object, CCFGData*,
                                 CNorqString& out, long) {
    // Only the control type EDIT itself gets the picture; other types drawn by EditControl, such
    // as TEXTAREA, get the empty cell of the same style.
    if (object->GetControlType(row.c_str()) == "EDIT")
        AppendJsonTemplate(out,
                           "{\"style\":\"CFG_EDITOK\",\"content\":{\"ctrltype\":\"img\","
                           "\"src\":\"%s\"}}",
                           {Image("StateOK.gif")});
    else
        StyledEmptyCell(out, "CFG_EDITOK");
    return true;
}

bool CFGJSONBuilder::ActionsCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                 CNorqString& out, long index) {
    // While this is false, a button that is not allowed writes nothing and returns false, so no
    // blank cell lands inside the group. It must be true again at the end, because a single
    // ACTION_ keyword handled later relies on it to fill its column.
    m_singleActionCells = false;
    out.append("{\"style\":\"CFG_CELL\",\"colspan\":3,\"content\":[");
    for (Writer writer : {&CFGJSONBuilder::ActionEdit, &CFGJSONBuilder::ActionNew,
                          &CFGJSONBuilder::ActionCopy, &CFGJSONBuilder::ActionDelete})
        if ((this->*writer)(row, object, data, out, index))
            out.push_back(',');
    // Also right when no button is allowed: nothing is stripped and the content is an empty array.
    StripTrailing(out, ",");
    out.append("]}");
    m_singleActionCells = true;
    return true;
}

bool CFGJSONBuilder::ActionEdit(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                CNorqString& out, long i) {
    return ActionButton(0, r, o, d, out, i);
}
bool CFGJSONBuilder::ActionNew(const CNorqString& r, CCFGObject* o, CCFGData* d, CNorqString& out,
                               long i) {
    return ActionButton(1, r, o, d, out, i);
}
bool CFGJSONBuilder::ActionCopy(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                CNorqString& out, long i) {
    return ActionButton(2, r, o, d, out, i);
}
bool CFGJSONBuilder::ActionDelete(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                  CNorqString& out, long i) {
    return ActionButton(3, r, o, d, out, i);
}

bool CFGJSONBuilder::ActionButton(int kind, const CNorqString& row, CCFGObject* object,
                                  CCFGData* data, CNorqString& out, long index) {
    // Both arrays are indexed by kind, 0 edit, 1 new, 2 copy, 3 delete, and must stay in step with
    // the switch below and with the four callers above.
    static const char* const suffixes[] = {"EDIT", "NEW", "COPY", "DELETE"};
    static const char* const actions[] = {"CFG_ACTION_EDIT", "CFG_ACTION_NEW", "CFG_ACTION_COPY",
                                          "CFG_ACTION_DELETE"};
    bool allowed = false;
    switch (kind) {
    case 0: allowed = IsIndexInRange(row, object, data, index); break;
    case 1: allowed = CanAddChild(row, object, data, index); break;
    case 2: allowed = CanCopyChild(row, object, data, index); break;
    default: allowed = CanDeleteChild(row, object, data, index); break;
    }
    if (!allowed) {
        // Inside the group, false tells ActionsCell to add no comma. As a cell of its own, the
        // refused button leaves a blank cell and counts as written.
        if (!m_singleActionCells)
            return false;
        out.append("{\"style\":\"CFG_CELL\",\"content\":\"&nbsp;\"}");
        return true;
    }
    const CNorqString action = actions[kind];
    CNorqString caption;
    // The caption follows the GUI language that Init read from the session; without one it follows
    // the application's current language.
    if (GuiLanguage().empty())
        GetApp()->Translate(caption, action, 0);
    else
        GetApp()->TranslateTo(caption, action, GuiLanguage());
    CNorqString tooltipPart;
    // Only the edit button has a tooltip, taken from the child it opens. If that child is not
    // built yet, the tooltip is written empty.
    if (kind == 0) {
        CQVConfiguration* configuration = ConfigurationOf(object);
        CCFGObject* child = configuration ? configuration->GetChildObject(row.c_str(), index)
                                          : nullptr;
        AppendJsonTemplate(tooltipPart, ",\"tooltip\":\"%s\"", {TextAt(child, "TOOLTIP")});
    }
    CNorqString id;
    MakeControlId(id, object->GetID(), row, suffixes[kind], "");
    // The id names just the row and the action; the instance number goes to the page in the value
    // member. The tooltip is a finished fragment with its own comma and so goes in through %r.
    AppendJsonTemplate(out,
                       "{\"ctrltype\":\"button\",\"id\":\"%s\",\"attrid\":\"%s\",\"text\":\"%s\","
                       "\"value\":\"%d\",\"cfgaction\":\"%s\"%r,\"style\":\"CFG_BUTTON\"}",
                       {id, row, caption, index, action, tooltipPart});
    return true;
}

bool CFGJSONBuilder::ControlCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                 CNorqString& out, long) {
    const auto& controls = Tables().controls;
    const auto writer = controls.find(object->GetControlType(row.c_str()));
    // For a control type missing from the table, false makes WriteCells drop the column
    // altogether, without a null and without counting it.
    if (writer == controls.end())
        return false;
    // A control writes into a scratch text first, so a control that gives
    // up leaves no half-written cell.
    CNorqString cell;
    if (!(this->*(writer->second))(row, object, data, cell, 0))
        return false;
    out.append(cell);
    return true;
}

// ---- controls ------------------------------------------------------------------------------

namespace {

// The DDX entry of a control: control id → data path below the data node.
// The id is one entry name (ids of values may hold dots), as the submit
// looks it up.
void RegisterDdx(CCFGObject* object, const CNorqString& controlId, const CNorqString& path) {
    // An object without a DDX container gets no entry; the control is written all the same.
    if (CQVContainer* ddx = object->GetDDX())
        ddx->AddChild(controlId, CVariant(path));
}

// The row's value as an object with a range: the value list of a choice
// control; null when there is none.
struct RowValue {
    // The members fill up in steps. A scalar value leaves them all empty, an object without a
    // range leaves range null, and format and multiSelect are set only when the object is an
    // attribute.
    IQVObject* value = nullptr;
    CQVRange* range = nullptr;
    IFormat* format = nullptr;
    bool multiSelect = false;
};

// Choice controls give up when range is null, while EditControl also accepts a row without a value
// object.
RowValue GetRowValue(CCFGData* data, const CNorqString& row) {
    RowValue out;
    CVariant value;
    if (!data->GetValue(row.c_str(), value, nullptr))
        return out;
    out.value = value.GetObject();
    if (!out.value)
        return out;
    out.range = dynamic_cast<CQVRange*>(out.value->GetRange());
    if (auto* attribute = dynamic_cast<CQVAttribute*>(out.value)) {
        out.format = attribute->GetFormat();
        out.multiSelect = attribute->IsMultiValued();
    }
    return out;
}

struct ValueTexts {
    IQVObject* object = nullptr; // the value object, null for a scalar
    // Identifies the value in control ids and in comparisons with the row's RAW, so it is kept
    // exactly as read; only the display text is made fit for a cell.
    CNorqString raw;
    CNorqString display;
    uint32_t flags = 0;
};

ValueTexts GetValueTexts(const CVariant& entry, IFormat* format) {
    ValueTexts out;
    out.flags = entry.GetTypeWord();
    out.object = entry.GetObject();
    if (out.object) {
        out.raw = TextAt(out.object, "RAW");
        // The display text is read with the attribute's format when it has one; a scalar entry
        // shows its own text instead.
        out.display = CFGJSONBuilder::EscapeCellText(TextAt(out.object, "TRANS_A", format));
    } else {
        out.raw = entry.ToString();
        out.display = CFGJSONBuilder::EscapeCellText(out.raw);
    }
    return out;
}

bool IsDisabledValue(const ValueTexts& v) {
    return (v.flags & CVariant::FLAG_DISABLED) != 0;
}
bool IsHiddenValue(const ValueTexts& v) {
    return (v.flags & CVariant::FLAG_HIDDEN) != 0;
}

// The flags and picture of a value object, each with a leading comma.
CNorqString ImagePart(IQVObject* value) {
    CNorqString out;
    if (!value)
        return out;
    cfgui::AppendJsonFlags(out, TextAt(value, "EXINFO.ADATA5"));
    const CNorqString image = TextAt(value, "EXINFO.IMAGE.VALUE");
    if (!image.empty())
        AppendJsonTemplate(out, ",\"img\":\"%s\"", {ImagePath(image)});
    return out;
}

// Pictures of a range's values are resolved through aliases once the first
// value has a picture object.
bool EnableAliasPictures(CQVRange* range) {
    // Asks only the first value, so a list whose first entry has no picture object returns false
    // and is left unchanged. It has to run before the pictures are read.
    if (!range || range->GetSize() == 0)
        return false;
    IQVObject* first = range->At(0).GetObject();
    if (!first)
        return false;
    CVariant image;
    if (!first->GetValue("EXINFO.IMAGE", image, nullptr) || !image.GetObject())
        return false;
    image.GetObject()->SetValue("OPERATOR.ALIASENABLED", CVariant(true), nullptr);
    return true;
}

} // namespace

bool CFGJSONBuilder::TextControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                 CNorqString& out, long) {
    // Unlike the input controls, this one makes no DDX entry, as it has nothing to post.
    CNorqString id;
    MakeControlId(id, object->GetID(), row, "", "");
    AppendJsonTemplate(out,
                       "{\"id\":\"%s\",\"style\":\"CFG_TEXT\",\"colspan\":\"1\",\"content\":\"%s\"}",
                       {id, EscapeCellText(TextAt(data, RowPath(row, "VALUE")))});
    return true;
}

void CFGJSONBuilder::WriteInfoContent(const CNorqString& cellId, CNorqString content,
                                      CNorqString& out) {
    // The body is cut out first, so variables are replaced only in what is shown. The span of five
    // columns fills a row whose only other cell is the marker.
    if (QVGui::HtmlCleanup())
        QVGui::ExtractHtmlBody(content);
    QVGui::ReplaceGuiMetaVars(content, false);
    AppendJsonTemplate(out,
                       "{\"id\":\"%s\",\"style\":\"CFG_TEXT\",\"colspan\":\"5\",\"content\":\"%s\"}",
                       {cellId, EscapeCellText(content)});
}

bool CFGJSONBuilder::InfoTextControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                     CNorqString& out, long) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, "", "");
    CNorqString content = TextAt(data, RowPath(row, "TRANS_A"));
    // Without a text of its own the row shows its translated caption.
    if (content.empty())
        content = AttributeCaption(row);
    WriteInfoContent(id, content, out);
    return true;
}

bool CFGJSONBuilder::InfoFileControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                     CNorqString& out, long) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, "", "");
    // Three places are tried in order: the row's value, the value's extra information, then the
    // object's own entry for the row. The content below is searched for in the same order.
    CNorqString file = TextAt(data, RowPath(row, "FILENAME"));
    if (file.empty())
        file = TextAt(data, RowPath(row, "EXINFO.INFOFILE.FILENAME"));
    if (file.empty())
        file = TextAt(object, RowPath(row, "INFOFILE.FILENAME"));
    CNorqString content;
    const size_t open = file.find("(&amp;#x24;");
    const size_t close = file.find("&amp;#x24;)");
    // A name that carries both variable markers is a path still to be resolved: variables first,
    // then the alias, since the alias may come out of a variable, and the file is read last. If it
    // cannot be read, the cell is written with empty content. Any other name, also an empty one,
    // leads to the stored content.
    if (open != CNorqString::npos && close != CNorqString::npos && close >= 10) {
        QVGui::ReplaceGuiMetaVars(file, false);
        if (IAliasServer* aliases = GetApp()->GetAliasServer())
            aliases->ExpandAliasPath(file);
        if (!ReadFileToString(file, content))
            content.clear();
    } else {
        content = TextAt(data, RowPath(row, "CONTENT"));
        if (content.empty())
            content = TextAt(data, RowPath(row, "EXINFO.INFOFILE.CONTENT"));
        if (content.empty())
            content = TextAt(object, RowPath(row, "INFOFILE.CONTENT"));
    }
    WriteInfoContent(id, content, out);
    return true;
}

// Returns the Lb and Ub members without a leading comma, or an empty text when the row has no
// interval, which EditControl tests before it adds one.
CNorqString CFGJSONBuilder::RangeText(CCFGData* data, const CNorqString& row) {
    CQVRange* range = IntervalRange(data, row);
    if (!range)
        return CNorqString();
    bool minIncluded = false, maxIncluded = false;
    CVariant bound;
    // Only the inclusion flags are used from these two calls; the bounds themselves are read as
    // text below, and the second call simply overwrites the first bound.
    range->GetMin(bound, minIncluded);
    range->GetMax(bound, maxIncluded);
    const CNorqString lower = EscapeCellText(Translated("CFG_MSG_OUTOFRANGE_LB"));
    const CNorqString upper = EscapeCellText(Translated("CFG_MSG_OUTOFRANGE_UB"));
    CNorqString out;
    // An interval from 5 to 20 with the lower end included gives dVal 5 and bIncl true for Lb.
    // Numbers and truth values go in unquoted through %r, and a bound that is no finite number
    // becomes null.
    AppendJsonTemplate(out,
                       "\"Lb\":{\"dVal\":%r,\"bIncl\":%r,\"strMsg\":\"%s\"},"
                       "\"Ub\":{\"dVal\":%r,\"bIncl\":%r,\"strMsg\":\"%s\"}",
                       {JsonNumber(TextAt(range, "MIN.VALUE")), minIncluded ? "true" : "false",
                        lower, JsonNumber(TextAt(range, "MAX.VALUE")),
                        maxIncluded ? "true" : "false", upper});
    return out;
}

bool CFGJSONBuilder::EditControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                 CNorqString& out, long) {
    CNorqString cellId, controlId;
    MakeControlId(cellId, object->GetID(), row, "", "");
    MakeControlId(controlId, object->GetID(), row, "CTRL", "");
    const RowValue rowValue = GetRowValue(data, row);
    // A value object takes the posted text at its VALUE, a scalar at the row path itself.
    // StorePostedValue accepts both forms and finds the same range for them.
    RegisterDdx(object, controlId, rowValue.value ? RowPath(row, "VALUE") : row);
    AppendJsonTemplate(out, "{\"id\":\"%s\",\"style\":\"CFG_CELL\",\"colspan\":\"1\",\"content\":",
                       {cellId});
    CNorqString value;
    CVariant current;
    // The text is shown only when the variant carries a value, so an attribute not yet set gives
    // an empty field. The variant is used again below to choose the data type.
    if (data->GetValue(RowPath(row, "VALUE").c_str(), current, nullptr) &&
        current.HasFlags(CVariant::FLAG_HAS_VALUE))
        value = EscapeCellText(TextAt(data, RowPath(row, "VALUE")));
    CNorqString imagePart;
    // An edit field has no list of options, so the picture and flags come from the first value of
    // the range. The alias switch must be on before the picture's path is read.
    if (rowValue.range && EnableAliasPictures(rowValue.range))
        imagePart = ImagePart(rowValue.range->At(0).GetObject());
    // An interval makes the field numeric even while no value is set; otherwise the current value
    // decides.
    const bool number = IntervalRange(data, row) || current.HasFlags(CVariant::FLAG_NUMERIC);
    const char* type = number ? "number" : "string";
    if (object->IsGuiDisabled(row.c_str())) {
        AppendJsonTemplate(out,
                           "{\"ctrltype\":\"input\",\"datatype\":\"%r\",\"id\":\"%s\","
                           "\"attrid\":\"%s\",\"style\":\"CFG_EDIT_DISABLED\",\"value\":\"%s\"%r,"
                           "\"disabled\":true}",
                           {type, controlId, row, value, imagePart});
    } else {
        // The bounds go only to a field that can be edited; the disabled form above leaves them
        // out.
        CNorqString rangePart = RangeText(data, row);
        if (!rangePart.empty())
            rangePart = "," + rangePart;
        AppendJsonTemplate(out,
                           "{\"ctrltype\":\"input\",\"datatype\":\"%r\",\"id\":\"%s\","
                           "\"attrid\":\"%s\",\"style\":\"CFG_EDIT\",\"value\":\"%s\"%r%r}",
                           {type, controlId, row, value, imagePart, rangePart});
    }
    out.push_back('}');
    return true;
}

bool CFGJSONBuilder::RadioControl(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                  CNorqString& out, long) {
    // The first argument chooses checkboxes instead of radio buttons. The second also lists hidden
    // values, which then appear as disabled entries with the invalid style.
    return WriteChoiceList(false, false, r, o, d, out);
}
bool CFGJSONBuilder::RadioAllControl(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                     CNorqString& out, long) {
    return WriteChoiceList(false, true, r, o, d, out);
}
bool CFGJSONBuilder::CheckControl(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                  CNorqString& out, long) {
    return WriteChoiceList(true, false, r, o, d, out);
}
bool CFGJSONBuilder::CheckAllControl(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                     CNorqString& out, long) {
    return WriteChoiceList(true, true, r, o, d, out);
}
bool CFGJSONBuilder::ComboControl(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                  CNorqString& out, long) {
    // The first argument asks for the extended list with a picture column, the second for hidden
    // values as well; the extended list leaves hidden values out in either case.
    return WriteCombo(false, false, r, o, d, out);
}
bool CFGJSONBuilder::ComboAllControl(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                     CNorqString& out, long) {
    return WriteCombo(false, true, r, o, d, out);
}
bool CFGJSONBuilder::ExtendedComboControl(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                          CNorqString& out, long) {
    return WriteCombo(true, false, r, o, d, out);
}
bool CFGJSONBuilder::ThumbControl(const CNorqString& r, CCFGObject* o, CCFGData* d,
                                  CNorqString& out, long) {
    // An attribute with several values needs a control per value, so it becomes checkboxes with
    // hidden values shown. One with a single value becomes the combo with pictures.
    if (GetRowValue(d, r).multiSelect)
        return WriteChoiceList(true, true, r, o, d, out);
    return WriteCombo(true, false, r, o, d, out);
}

bool CFGJSONBuilder::WriteChoiceList(bool check, bool allValues, const CNorqString& row,
                                     CCFGObject* object, CCFGData* data, CNorqString& out) {
    const RowValue rowValue = GetRowValue(data, row);
    // Without a range there is nothing to choose from; false makes ControlCell write no cell.
    if (!rowValue.range)
        return false;
    const CNorqString objectId = object->GetID();
    CNorqString cellId, group;
    MakeControlId(cellId, objectId, row, "", "");
    AppendJsonTemplate(out, "{\"id\":\"%s\",\"style\":\"CFG_CELL\",\"content\":[", {cellId});
    // Radio buttons share one name and one DDX entry that leads to the row's RAW. Checkboxes get
    // an entry per value in the loop, because each can be set on its own.
    if (!check) {
        MakeControlId(group, objectId, row, "GROUP", "");
        RegisterDdx(object, group, RowPath(row, "RAW"));
    }
    const bool rowDisabled = object->IsGuiDisabled(row.c_str());
    CNorqString enable;
    // Quantities are handled only when the row's BDATA5 holds CFGQtyEnable with exactly the value
    // 1.
    const bool quantities =
        QVGui::LookupKeyValue(TextAt(object, RowPath(row, "BDATA5")), "CFGQtyEnable", enable, false) &&
        enable == "1";
    const CNorqString current = TextAt(data, RowPath(row, "RAW"));
    CQVRange* range = rowValue.range;
    for (int i = 0; i < range->GetSize(); ++i) {
        const ValueTexts v = GetValueTexts(range->At(i), rowValue.format);
        // A skipped value still uses up its index. If entry 1 of three is hidden, the others keep
        // the positions 0 and 2, which the ri member and the RANGE paths need in order to address
        // the right value.
        if (!allValues && IsHiddenValue(v))
            continue;
        const CNorqString imagePart = ImagePart(v.object);
        CNorqString id;
        MakeControlId(id, objectId, row, v.raw, "");
        // A checkbox reads its own flag, as several may be set; a radio button is on when its raw
        // text equals the row's.
        const bool checked =
            check ? (v.flags & CVariant::FLAG_CHECKED) != 0 : v.raw == current;
        if (check) {
            CNorqString path;
            // The third value of the row SIZE, for example, is posted to SIZE.RANGE.2.CHECKED.
            path.Format("%s.RANGE.%d.CHECKED", row.c_str(), i);
            RegisterDdx(object, id, path);
        }
        CNorqString quantityPart;
        if (quantities && checked) {
            CNorqString path;
            path.Format("%s.RANGE.%d.EXINFO.QTY", row.c_str(), i);
            RegisterDdx(object, id + "_QTY", path);
            CNorqString quantity = TextAt(data, path);
            // The quantity stored before wins, then the value's CFGQtyDefault, then 1.
            if (quantity.empty() && v.object)
                QVGui::LookupKeyValue(TextAt(v.object, "EXINFO.ADATA5"), "CFGQtyDefault", quantity, false);
            if (quantity.empty())
                quantity = "1";
            // Written back during the build, so that the data node holds the quantity the page
            // shows even if nobody changes it.
            data->SetValueAsString(path.c_str(), quantity.c_str(), nullptr);
            // Only one radio value can be chosen, so its quantity also counts for the row as a
            // whole; with checkboxes each value keeps its own.
            if (!check)
                data->SetValueAsString(RowPath(row, "EXINFO.QTY").c_str(), quantity.c_str(),
                                       nullptr);
            AppendJsonTemplate(quantityPart, ",\"qty\":\"%s\"", {quantity});
        }
        const char* checkedPart = checked ? ",\"checked\":true" : "";
        const char* disabledStyle = check ? "CFG_CHECK_LABEL_DISABLED"
                                          : "CFG_RADIOBUTTON_LABEL_DISABLED";
        const char* invalidStyle = check ? "CFG_CHECK_LABEL_INVALID"
                                         : "CFG_RADIOBUTTON_LABEL_INVALID";
        const bool disabled = rowDisabled || IsDisabledValue(v);
        const long position = i;
        // A hidden value gets this far only when all values were asked for. If it is disabled as
        // well, or the row is, the disabled style wins over the invalid one. These templates carry
        // neither the quantity nor the picture part.
        if (disabled || IsHiddenValue(v)) {
            const char* style = disabled ? disabledStyle : invalidStyle;
            if (check)
                AppendJsonTemplate(out,
                                   "{\"ctrltype\":\"input\",\"type\":\"checkbox\",\"id\":\"%s\","
                                   "\"attrid\":\"%s\",\"value\":\"%s\",\"text\":\"%s\","
                                   "\"ri\":\"%d\",\"style\":\"CFG_CHECK\",\"labelstyle\":\"%r\"%r,"
                                   "\"labelAlign\":\"right\",\"disabled\":true}",
                                   {id, row, v.raw, v.display, position, style, checkedPart});
            else
                AppendJsonTemplate(out,
                                   "{\"ctrltype\":\"input\",\"type\":\"radio\",\"id\":\"%s\","
                                   "\"name\":\"%s\",\"attrid\":\"%s\",\"value\":\"%s\","
                                   "\"text\":\"%s\",\"ri\":\"%d\"%r,\"style\":\"CFG_RADIOBUTTON\","
                                   "\"labelstyle\":\"%r\",\"paddingleft\":\"10\","
                                   "\"labelAlign\":\"right\",\"disabled\":true}",
                                   {id, group, row, v.raw, v.display, position, checkedPart,
                                    style});
        } else if (check) {
            AppendJsonTemplate(out,
                               "{\"ctrltype\":\"input\",\"type\":\"checkbox\",\"id\":\"%s\","
                               "\"attrid\":\"%s\",\"value\":\"%s\",\"text\":\"%s\",\"ri\":\"%d\","
                               "\"style\":\"CFG_CHECK\",\"labelstyle\":\"CFG_CHECK_LABEL\"%r,"
                               "\"labelAlign\":\"right\"%r%r}",
                               {id, row, v.raw, v.display, position, checkedPart, quantityPart,
                                imagePart});
        } else {
            AppendJsonTemplate(out,
                               "{\"ctrltype\":\"input\",\"type\":\"radio\",\"id\":\"%s\","
                               "\"name\":\"%s\",\"attrid\":\"%s\",\"value\":\"%s\",\"text\":\"%s\","
                               "\"ri\":\"%d\"%r,\"style\":\"CFG_RADIOBUTTON\","
                               "\"labelstyle\":\"CFG_RADIOBUTTON_LABEL\",\"paddingleft\":\"10\","
                               "\"labelAlign\":\"right\"%r%r}",
                               {id, group, row, v.raw, v.display, position, checkedPart,
                                quantityPart, imagePart});
        }
        out.push_back(',');
    }
    // Removes the last separator; if every value was skipped, the content is an empty array.
    StripTrailing(out, ",");
    out.append("]}");
    return true;
}

bool CFGJSONBuilder::WriteCombo(bool extended, bool allValues, const CNorqString& row,
                                CCFGObject* object, CCFGData* data, CNorqString& out) {
    const RowValue rowValue = GetRowValue(data, row);
    if (!rowValue.range)
        return false;
    const CNorqString objectId = object->GetID();
    CNorqString cellId, controlId;
    MakeControlId(cellId, objectId, row, "", "");
    MakeControlId(controlId, objectId, row, "CTRL", "");
    // One entry serves the whole list: the chosen option's raw text is posted to the row's RAW.
    RegisterDdx(object, controlId, RowPath(row, "RAW"));
    AppendJsonTemplate(out, "{\"id\":\"%s\",\"style\":\"CFG_CELL\",\"content\":", {cellId});
    const CNorqString current = TextAt(data, RowPath(row, "RAW"));
    const bool disabled = object->IsGuiDisabled(row.c_str());
    if (extended)
        AppendJsonTemplate(
            out,
            disabled ? "{\"ctrltype\":\"select\",\"type\":\"ext\",\"id\":\"%s\",\"attrid\":\"%s\","
                       "\"style\":\"CFG_COMBO_DISABLED\",\"value\":\"%s\",\"displaycol\":2,"
                       "\"disabled\":true,\"options\":["
                     : "{\"ctrltype\":\"select\",\"type\":\"ext\",\"id\":\"%s\",\"attrid\":\"%s\","
                       "\"style\":\"CFG_COMBO\",\"value\":\"%s\",\"droppedheight\":\"400\","
                       "\"displaycol\":2,\"options\":[",
            {controlId, row, current});
    else
        AppendJsonTemplate(out,
                           disabled ? "{\"ctrltype\":\"select\",\"id\":\"%s\",\"attrid\":\"%s\","
                                      "\"style\":\"CFG_COMBO_DISABLED\",\"value\":\"%s\","
                                      "\"disabled\":true,\"options\":["
                                    : "{\"ctrltype\":\"select\",\"id\":\"%s\",\"attrid\":\"%s\","
                                      "\"style\":\"CFG_COMBO\",\"value\":\"%s\",\"options\":[",
                           {controlId, row, current});
    // An empty option comes first, so the list can show that nothing is chosen. Its text has the
    // shape of the entries after it: a pair of picture and caption in the extended list, a plain
    // text otherwise.
    out.append(extended ? "{\"value\":\"\",\"text\":[\"\",\"\"]}," : "{\"value\":\"\",\"text\":\"\"},");
    CQVRange* range = rowValue.range;
    if (extended)
        EnableAliasPictures(range);
    for (int i = 0; i < range->GetSize(); ++i) {
        const ValueTexts v = GetValueTexts(range->At(i), rowValue.format);
        const bool hidden = IsHiddenValue(v);
        // The position still counts hidden entries, so ri remains the index in the full range.
        if (hidden && (extended || !allValues))
            continue;
        const long position = i;
        if (extended) {
            const char* disabledPart = IsDisabledValue(v) ? ",\"disabled\":true" : "";
            // The picture path sits inside an apostrophe-quoted src attribute within a JSON
            // string, so it is escaped for HTML first and for JSON by %s afterwards. A scalar
            // value has no picture and gives a plain text instead of a pair.
            if (v.object)
                AppendJsonTemplate(out,
                                   "{\"value\":\"%s\"%r,\"text\":[\"<img src='%s'/>\",\"%s\"],"
                                   "\"ri\":\"%d\"%r}",
                                   {v.raw, disabledPart,
                                    HtmlAttributePath(TextAt(v.object, "EXINFO.IMAGE.VALUE")),
                                    v.display, position, ImagePart(v.object)});
            else
                AppendJsonTemplate(out, "{\"value\":\"%s\",\"text\":\"%s\",\"ri\":\"%d\"%r}",
                                   {v.raw, v.display, position, disabledPart});
        } else {
            // Disabled is tested before hidden, so a value that is both gets the disabled style. A
            // hidden value that is shown cannot be picked either.
            const char* state =
                IsDisabledValue(v)
                    ? ",\"disabled\":true,\"style\":\"CFG_COMBO_OPTION_DISABLED\""
                : hidden ? ",\"disabled\":true,\"style\":\"CFG_COMBO_OPTION_INVALID\""
                         : "";
            if (v.object)
                AppendJsonTemplate(out, "{\"value\":\"%s\",\"text\":\"%s\",\"ri\":\"%d\"%r%r}",
                                   {v.raw, v.display, position, state, ImagePart(v.object)});
            else
                AppendJsonTemplate(out, "{\"value\":\"%s\",\"text\":\"%s\",\"ri\":\"%d\"%r}",
                                   {v.raw, v.display, position, state});
        }
        out.push_back(',');
    }
    StripTrailing(out, ",");
    // Closes the options, the select control and the cell, in this order.
    out.append("]}}");
    return true;
}

// The writer tables: built once, on the first use in the run.
const CFGJSONBuilder::WriterTables& CFGJSONBuilder::Tables() {
    // The language guarantees that a function static is initialised once even with several
    // threads, and the maps are constant afterwards, so lookups need no lock.
    static const WriterTables tables = [] {
        WriterTables t;
        using B = CFGJSONBuilder;
        // The first two keys are a real line-feed character and the empty part that SplitKeywords
        // returns between two bars. A keyword absent here is left to the cell script in attribute
        // rows and ignored in child-node rows.
        t.cells = {{"\n", &B::LineBreakCell},      {"", &B::EmptyCell},
                   {"ACTIONS", &B::ActionsCell},   {"ACTION_NEW", &B::ActionNew},
                   {"ACTION_EDIT", &B::ActionEdit}, {"ACTION_COPY", &B::ActionCopy},
                   {"ACTION_DELETE", &B::ActionDelete}, {"LABEL", &B::LabelCell},
                   {"MARKER", &B::MarkerCell},     {"INFO", &B::InfoCell},
                   {"CTRL", &B::ControlCell},      {"UNIT", &B::UnitCell},
                   {"UNITS", &B::NoCell},          {"IMAGE", &B::NoCell},
                   {"ENDEDIT", &B::EndEditCell},   {"MINMAX", &B::MinMaxCell}};
        // These types share the plain input field; the type name still matters elsewhere, for
        // instance in EndEditCell.
        for (const char* type : {"EDIT", "TEXTAREA", "TABLE", "TABLE_D", "TABLE_H", "BASKET",
                                 "DATEPICKER", "SEL2CO"})
            t.controls[type] = &B::EditControl;
        t.controls["TEXT"] = &B::TextControl;
        t.controls["INFO_TEXT"] = &B::InfoTextControl;
        t.controls["INFO_FILE"] = &B::InfoFileControl;
        // The form with _H uses the same writer as the plain name, while _D takes the one that
        // also lists hidden values. Check boxes and plain combos follow the same pattern.
        t.controls["RADIO"] = t.controls["RADIO_H"] = &B::RadioControl;
        t.controls["RADIO_D"] = &B::RadioAllControl;
        t.controls["CHECK"] = t.controls["CHECK_H"] = &B::CheckControl;
        t.controls["CHECK_D"] = &B::CheckAllControl;
        t.controls["COMBO"] = t.controls["COMBO_H"] = &B::ComboControl;
        t.controls["COMBO_D"] = &B::ComboAllControl;
        // For the extended combos the endings make no difference, since WriteCombo leaves hidden
        // values out of that list in any case.
        for (const char* type : {"ENHCOMBO", "ENHCOMBO_H", "ENHCOMBO_D", "ENHCO", "ENHCO_H",
                                 "ENHCO_D"})
            t.controls[type] = &B::ExtendedComboControl;
        for (const char* type : {"THUMB", "THUMB_H", "THUMB_D"})
            t.controls[type] = &B::ThumbControl;
        return t;
    }();
    return tables;
}
