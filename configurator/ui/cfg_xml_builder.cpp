/*
 * Expands a configurator table declaration into GUI markup. OnTag resolves the configuration, runs
 * its start script when one is due, works out the next active row and then has the rows built into
 * one output string. A row's CTRLSEQUENCE, a "|" list of keywords, decides its cells: WriteCells
 * looks each keyword up in a table of member pointers, and the CTRL keyword goes through a second
 * table keyed by the control type. The configuration ident, the next active row and the action
 * cell mode are members that the cell writers read, so they must be set before rows are written.
 * Both tables must be registered before the first build.
 */
#include "configurator/ui/cfg_xml_builder.h"

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/ui/next_active_row.h"
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "gui/common/declaration_columns.h"
#include "gui/common/text_escapes.h"
#include "script/cvval.h"
#include "script/engine.h"

#include <atomic>
#include <mutex>

namespace {

// One setting for the whole process, atomic so that it can be switched while another thread reads
// it.
std::atomic<bool> g_xpLayout{false};

using RowWriter = int (CFGXMLBuilder::*)(const CNorqString&, CCFGObject*, CCFGData*,
                                         CNorqString&);

struct WriterTables {
    std::map<CNorqString, CFGCellWriter> cells;
    std::map<CNorqString, CFGCellWriter> controls;
};

// A function-local static, so the maps exist whenever they are first asked for, whatever the
// start-up order. Until RegisterCFGCellWriters has run they are empty, and WriteCells then finds
// no keyword and writes nothing.
WriterTables& Tables() {
    static WriterTables tables;
    return tables;
}

// A null object gives an empty text, so callers can pass a lookup result on without testing it, as
// GetDefaultInfo does.
CNorqString TextAt(IQVObject* object, const CNorqString& path) {
    CNorqString out;
    if (object)
        object->GetValueAsString(path.c_str(), out, static_cast<IFormat*>(nullptr), nullptr);
    return out;
}

CNorqString RowPath(const CNorqString& row, const char* key) {
    return row + "." + key;
}

// Splits at "|", keeping empty parts.
std::vector<CNorqString> SplitBars(const CNorqString& text) {
    // The result has at least one part: "" gives one empty part, and "A||B" gives "A", "" and "B".
    // The empty parts matter, because the empty keyword is registered as the EmptyCell writer and
    // holds a column open.
    std::vector<CNorqString> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == CNorqString::npos ? CNorqString::npos
                                                                     : bar - start));
        if (bar == CNorqString::npos)
            return parts;
        start = bar + 1;
    }
}

// An empty language falls back to the application's own Translate call instead of naming a
// language.
CNorqString Translated(const CNorqString& key, const CNorqString& language) {
    CNorqString out;
    if (!language.empty())
        GetApp()->TranslateTo(out, key, language);
    else
        GetApp()->Translate(out, key, 0);
    return out;
}

const char kEmptyCell[] = "\t\t<TD style=\"CFG_CELL\" width=\"0\" text=\"&nbsp;\"/>\n";

} // namespace

namespace cfgui {

CNorqString GuiAttribute(const CNorqString& text) {
    // Most texts (ids, row names) need no escape at all.
    if (text.find_first_of("&\"<>$~") == CNorqString::npos)
        return text;
    // The character set tested above is a shortcut only. If EscapeGuiText is to change a further
    // character, that character has to be in the set too, or a text containing it and none of the
    // others comes back unescaped.
    CNorqString out = text;
    EscapeGuiText(out, 0);
    return out;
}

CNorqString JsArgument(const CNorqString& text) {
    CNorqString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '<':
            // Only the "<" is handled here; the "/" follows through the default branch on the next
            // pass. "</script>" thus becomes "<\/script>", which JavaScript reads as the same
            // string but which no longer holds a closing tag. A "<" before anything else stays as
            // it is.
            out += (i + 1 < text.size() && text[i + 1] == '/') ? "<\\" : "<";
            break;
        default: out += c;
        }
    }
    return out;
}

CNorqString JsInScript(const CNorqString& text) {
    // JsArgument has to come first, since it doubles backslashes: run after the replacements
    // below, it would turn "\x24" into "\\x24", and the script would show the escape instead of
    // "$".
    CNorqString out = JsArgument(text);
    out.ReplaceAll("]]>", "]]\\x3e");
    out.ReplaceAll("$", "\\x24");
    out.ReplaceAll("~", "\\x7e");
    return out;
}

CNorqString CaptionText(const CNorqString& text) {
    CNorqString out = text;
    // Everything is escaped first and then a fixed list of tags is turned back, so markup outside
    // the list stays visible text. Only the bare forms match: "<b>" comes back as a tag, while "<b
    // class=x>" stays escaped because "&lt;b&gt;" does not occur in it.
    EscapeHtmlText(out);
    const auto restore = [&out](const char* tag) {
        // The empty string gives the opening tag and "/" the closing one, so for "sub" both
        // "<sub>" and "</sub>" are restored.
        for (const char* slash : {"", "/"}) {
            const CNorqString escaped = CNorqString("&lt;") + slash + tag + "&gt;";
            const CNorqString markup = CNorqString("<") + slash + tag + ">";
            out.ReplaceAll(escaped.c_str(), markup.c_str());
        }
    };
    for (const char* tag : {"sub", "sup", "b", "h1", "h2", "h3", "h4", "h5", "h6", "i", "ul",
                            "ol", "li"})
        restore(tag);
    // Comment marks are restored separately because they do not have the "<name>" shape that
    // restore looks for.
    out.ReplaceAll("&lt;!--", "<!--");
    out.ReplaceAll("--&gt;", "-->");
    return out;
}

CNorqString MarkupInCData(const CNorqString& text) {
    CNorqString out = text;
    out.ReplaceAll("]]>", "]]&gt;");
    return out;
}

void RegisterConfiguratorTableBuilder() {
    // The static object lives until the program ends, so the pointer handed to the registration
    // stays valid. The writer tables are filled before the builder is registered, so a "CFGTABLE"
    // variable cannot reach it while they are empty.
    static CFGXMLBuilder builder;
    CFGXMLBuilder::RegisterCFGCellWriters();
    RegisterBuilderExtension("CFGTABLE", &builder);
}

} // namespace cfgui

using cfgui::GuiAttribute;
using cfgui::JsArgument;

void CFGXMLBuilder::SetXPLayout(bool on) {
    g_xpLayout.store(on);
}

bool CFGXMLBuilder::XPLayout() {
    return g_xpLayout.load();
}

void CFGXMLBuilder::RegisterCFGCellWriters() {
    static std::once_flag once;
    // Callers arriving at the same time wait here until both maps are filled. The code in this
    // file only reads the maps afterwards, which is why the lookups take no lock.
    std::call_once(once, [] {
        WriterTables& t = Tables();
        // Keywords of a CTRLSEQUENCE or ACTIONS list. UNITS and IMAGE are accepted but put nothing
        // into the row; since NoCell returns true, they still count as written in WriteCells.
        t.cells = {
            {"\n", &CFGXMLBuilder::RowBreakCell},
            {"", &CFGXMLBuilder::EmptyCell},
            {"MARKER", &CFGXMLBuilder::MarkerCell},
            {"INFO", &CFGXMLBuilder::InfoCell},
            {"LABEL", &CFGXMLBuilder::LabelCell},
            {"CTRL", &CFGXMLBuilder::ControlCell},
            {"UNIT", &CFGXMLBuilder::UnitCell},
            {"UNITS", &CFGXMLBuilder::NoCell},
            {"IMAGE", &CFGXMLBuilder::NoCell},
            {"MINMAX", &CFGXMLBuilder::MinMaxCell},
            {"ENDEDIT", &CFGXMLBuilder::EndEditCell},
            {"ACTIONS", &CFGXMLBuilder::ActionsCell},
            {"ACTION_NEW", &CFGXMLBuilder::ActionNewCell},
            {"ACTION_EDIT", &CFGXMLBuilder::ActionEditCell},
            {"ACTION_COPY", &CFGXMLBuilder::ActionCopyCell},
            {"ACTION_DELETE", &CFGXMLBuilder::ActionDeleteCell},
        };
        // Values of a row's CONTROL_TYPE. The plain and "_H" names share one writer, while the
        // "_D" names go to the Shown variant. ENHCO_H and ENHCO_D are second names for the
        // ENHCOMBO_H and ENHCOMBO_D writers.
        t.controls = {
            {"TEXT", &CFGXMLBuilder::TextControl},
            {"INFO_FILE", &CFGXMLBuilder::InfoFileControl},
            {"INFO_TEXT", &CFGXMLBuilder::InfoTextControl},
            {"EDIT", &CFGXMLBuilder::EditControl},
            {"RADIO", &CFGXMLBuilder::RadioControl},
            {"RADIO_H", &CFGXMLBuilder::RadioControl},
            {"RADIO_D", &CFGXMLBuilder::RadioShownControl},
            {"CHECK", &CFGXMLBuilder::CheckControl},
            {"CHECK_H", &CFGXMLBuilder::CheckControl},
            {"CHECK_D", &CFGXMLBuilder::CheckShownControl},
            {"COMBO", &CFGXMLBuilder::ComboControl},
            {"COMBO_H", &CFGXMLBuilder::ComboControl},
            {"COMBO_D", &CFGXMLBuilder::ComboShownControl},
            {"ENHCOMBO", &CFGXMLBuilder::EnhancedComboControl},
            {"ENHCOMBO_H", &CFGXMLBuilder::EnhancedComboControl},
            {"ENHCO_H", &CFGXMLBuilder::EnhancedComboControl},
            {"ENHCOMBO_D", &CFGXMLBuilder::EnhancedComboShownControl},
            {"ENHCO_D", &CFGXMLBuilder::EnhancedComboShownControl},
        };
    });
}

CQVConfiguration* CFGXMLBuilder::GetTagConfiguration(const CNorqString& context,
                                                     const CNorqString& variable) {
    // Without a context the variable name itself is the ident. With one, the ident is the store
    // text found under session path, context and variable.
    CNorqString ident;
    if (context.empty())
        ident = variable;
    else
        GetGlobalStore().GetString(
            JoinStoragePath(JoinStoragePath(m_sessionPath, context), variable).c_str(), ident);
    // Kept even when no configuration is found under the ident. GetDefaultInfo looks the
    // configuration up by it again, and ActionButton writes it into each click handler.
    m_configuration = ident;
    return GetConfiguration(ident);
}

CNorqString CFGXMLBuilder::GetDefaultInfo() {
    return TextAt(GetConfiguration(m_configuration), "INFO_DEFAULT");
}

namespace {

// A column of the declaration row, at the positions the page build bound.
CNorqString Field(const std::vector<std::string>& fields, int position) {
    return CNorqString(DeclarationField(fields, position));
}

// Prefers the application's engine and falls back to the global one. No engine, a failed run and
// an undefined result all give an empty text, so the caller cannot tell them apart.
CNorqString RunScript(const char* name, CDialogVariableMap* context, const CNorqString& session) {
    CCorvelEngine* engine = GetApp()->GetScriptEngine();
    if (!engine)
        engine = CCorvelEngine::Get();
    if (!engine)
        return CNorqString();
    QVB::CVVal result;
    engine->ExecScript(result, context, session, name);
    if (engine->GetLastStatus() != CCorvelEngine::kRanOk || result.IsUndefined())
        return CNorqString();
    return result.GetString();
}

} // namespace

bool CFGXMLBuilder::OnTag(const std::vector<std::string>& fields, const CNorqString&,
                          CNorqString& out, void*) {
    Log() << "\tBuilding XML (CFGXMLBuilder::OnTag) ...\n";
    // Has to run before the rows are built, because MarkerCell asks CompletionImageAvailable for
    // each child instance.
    DecideCompletionImage();
    out.clear();
    if (fields.empty())
        return false;
    const CDeclarationColumns& columns = GetDeclarationColumns();
    CQVConfiguration* configuration =
        GetTagConfiguration(Field(fields, columns.progContext), Field(fields, columns.progVar));
    // With no configuration under the ident, the ExternalConfig script supplies the whole table
    // instead. Its result is markup and is therefore not escaped; only "]]>" is rewritten.
    if (!configuration) {
        out = cfgui::MarkupInCData(RunScript("ExternalConfig", m_context, m_sessionPath));
        return true;
    }
    CCFGObject* object = configuration->CurrentObject();
    CCFGData* data = configuration->CurrentData();
    // A configuration without a current object or data is not an error: the variable expands to
    // nothing.
    if (!object || !data)
        return true;
    CVariant initial;
    // A true BINIT makes the Config script run before any row is written, so the table already
    // shows what the script has set. A missing or false BINIT skips it.
    if (object->GetValue("BINIT", initial, nullptr) && initial.ToBool()) {
        RunScript("Config", m_context, m_sessionPath);
        // The script may have moved the current pair.
        object = configuration->CurrentObject();
        data = configuration->CurrentData();
        if (!object || !data)
            return true;
        // Cleared on the object read back after the script, so a later build of that object does
        // not run Config again unless BINIT is set anew.
        object->SetValue("BINIT", CVariant(false), nullptr);
    }
    // Computed after the script, which may have changed object and data, and before the rows,
    // because MarkerCell compares each row with it.
    m_nextActiveRow = FindNextActiveRow(object, data);
    const int rows = BuildObjectRows(object, data, out);
    const CNorqString message = TextAt(configuration, "__CFG_MSG__");
    if (!message.empty()) {
        out += "\n\t\t<script><![CDATA[alert('" + cfgui::JsInScript(message) + "')]]></script>";
        // Emptied once it is in the output, so the alert appears on one page only and does not
        // return with the next build.
        configuration->SetValue("__CFG_MSG__", CVariant(CNorqString()), nullptr);
    }
    Log() << "\tBuilding XML (CFGXMLBuilder::OnTag) done\n";
    return rows >= 0;
}

bool CFGXMLBuilder::BuildRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                             CNorqString& out) {
    // Type 1 is a child row with one TR per instance, type 2 an attribute row with a single entry.
    // Both writers return zero or more, so a row that is out of view still counts as built; any
    // other type gives false.
    switch (object->GetObjType(row.c_str())) {
    case 1: return ChildRow(row, object, data, out) >= 0;
    case 2: return AttributeRow(row, object, data, out) >= 0;
    default: return false;
    }
}

bool CFGXMLBuilder::WriteCells(const std::vector<CNorqString>& keywords, const CNorqString& row,
                               CCFGObject* object, CCFGData* data, CNorqString& out,
                               long index, int* written) {
    const auto& cells = Tables().cells;
    for (const CNorqString& keyword : keywords) {
        auto it = cells.find(keyword);
        // An unknown keyword is passed over without a placeholder, so the cells after it move one
        // column to the left.
        if (it == cells.end())
            continue;
        // The writer call must stay on the left of the "&&": with the operands swapped, a null
        // counter would keep the cell from being written at all.
        if ((this->*(it->second))(row, object, data, out, index) && written)
            ++*written;
    }
    return true;
}

namespace {

// Empty when the object has no owning configuration, because the cast of a null or foreign owner
// gives null. Callers then use their built-in sequence.
CNorqString OwnerDefault(CCFGObject* object, const char* key) {
    auto* configuration =
        dynamic_cast<CQVConfiguration*>(object->GetOwner(QVOBJ_CONFIGURATION));
    return configuration ? TextAt(configuration, key) : CNorqString();
}

} // namespace

int CFGXMLBuilder::AttributeRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                CNorqString& out) {
    if (!object->IsAttributeInView(row.c_str()))
        return 0;
    const CNorqString sequencePath = RowPath(row, "CTRLSEQUENCE");
    CNorqString sequence = TextAt(object, sequencePath);
    // The sequence is taken from the row itself, then from the configuration's default, then from
    // the control type. The two info types get no label or unit cells, only the marker and the
    // control.
    if (sequence.empty()) {
        sequence = OwnerDefault(object, "DEFCTRLSEQUENCE_ATTR");
        if (sequence.empty()) {
            const CNorqString type = TextAt(object, RowPath(row, "CONTROL_TYPE"));
            sequence = type == "INFO_TEXT" || type == "INFO_FILE"
                           ? "MARKER|CTRL"
                           : "MARKER|INFO|LABEL|CTRL|UNIT|ENDEDIT";
        }
        // Stored on the row, so the next build finds it at once. A later change of the
        // configuration's default therefore no longer reaches this row.
        object->SetValue(sequencePath.c_str(), CVariant(sequence), nullptr);
    }
    out += "\t<TR id=\"" + GuiAttribute(row) + "\">\n";
    WriteCells(SplitBars(sequence), row, object, data, out, 0, nullptr);
    out += "\t</TR>\n";
    return 0;
}

int CFGXMLBuilder::ChildRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                            CNorqString& out) {
    if (!object->IsAttributeInView(row.c_str()))
        return 0;
    const CNorqString sequencePath = RowPath(row, "CTRLSEQUENCE");
    CNorqString sequence = TextAt(object, sequencePath);
    const char kGrouped[] = "MARKER|INFO|LABEL|ACTIONS";
    if (sequence.empty()) {
        sequence = OwnerDefault(object, "DEFCTRLSEQUENCE_OBJ");
        if (sequence.empty())
            sequence = kGrouped;
        object->SetValue(sequencePath.c_str(), CVariant(sequence), nullptr);
    }
    // The list of four separate action cells is replaced by the single ACTIONS cell and stored
    // that way, so such rows get the grouped layout.
    if (sequence == "MARKER|INFO|LABEL|ACTION_EDIT|ACTION_COPY|ACTION_DELETE|ACTION_NEW") {
        sequence = kGrouped;
        object->SetValue(sequencePath.c_str(), CVariant(sequence), nullptr);
    }
    const std::vector<CNorqString> keywords = SplitBars(sequence);
    int count = 0;
    long i = 0;
    // The test stands at the end so that a child without instances still gets one row, with index
    // 0, where a button for creating the first one can appear. Three instances give the row ids
    // "_0", "_1" and "_2".
    do {
        CNorqString head;
        head.Format("\t<TR id=\"%s_%ld\">\n", GuiAttribute(row).c_str(), i);
        out += head;
        WriteCells(keywords, row, object, data, out, i, &count);
        out += "</TR>\n";
        ++i;
    } while (i < data->GetRangeSize(row.c_str()));
    return count;
}

// The id is already escaped for an attribute, so callers put it into the markup as it is and must
// not escape it again.
CNorqString CFGXMLBuilder::CellId(CCFGObject* object, const CNorqString& row, const char* kind) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, kind, CNorqString());
    return GuiAttribute(id);
}

bool CFGXMLBuilder::RowBreakCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString& out,
                                 long) {
    // Ends the current TR and opens another within the same sequence. The new TR carries no id;
    // only the first one of a row does.
    out += "\t</TR>\n\t<TR>\n";
    return true;
}

bool CFGXMLBuilder::EmptyCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString& out,
                              long) {
    out += kEmptyCell;
    return true;
}

bool CFGXMLBuilder::MarkerCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                               CNorqString& out, long index) {
    const bool child = object->GetObjType(row.c_str()) == 1;
    CNorqString key = row;
    // The key has to be spelled as in m_nextActiveRow. An attribute row "Speed" at index 0 stays
    // "Speed", while a child row "Axis" is "Axis_0" even for its first instance.
    if (index != 0 || child)
        key.Format("%s_%ld", row.c_str(), index);
    const CNorqString id = CellId(object, row, "MARKER");
    CNorqString cell;
    // The active marker wins over the completion image, so a complete instance that is also the
    // next active row shows the marker. Attribute rows never get the completion image.
    if (key == m_nextActiveRow)
        cell.Format("\t\t<TD id = \"%s\" style=\"CFG_MARKER\"><image id=\"MARKER\" "
                    "src=\"%s\"/></TD>\n",
                    id.c_str(), ImagePath("marker.gif").c_str());
    else if (CompletionImageAvailable() && child &&
             object->IsChildComplete(data, row.c_str(), static_cast<int>(index), true))
        cell.Format("\t\t<TD id = \"%s\" style=\"CFG_MARKER\"><image src=\"%s\"/></TD>\n",
                    id.c_str(), ImagePath("Complete.gif").c_str());
    else
        cell.Format("\t\t<TD id = \"%s\" style=\"CFG_MARKER\"/>\n", id.c_str());
    out += cell;
    return true;
}

bool CFGXMLBuilder::InfoCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                             CNorqString& out, long index) {
    CNorqString base = row;
    // A child has its help text per instance: index 2 of "Axis" is read below "Axis.RANGE.2", an
    // attribute directly below its row name.
    if (index != 0 || object->GetObjType(row.c_str()) == 1)
        base.Format("%s.RANGE.%ld", row.c_str(), index);
    CNorqString document = TextAt(data, base + ".SEXINFO.ADATA_HELP_FILE.VALUE");
    const CNorqString file = TextAt(data, base + ".SEXINFO.ADATA_HELP_FILE.ABSPATH");
    // The absolute path only serves to check that the file exists; the handler gets the VALUE
    // text. A missing file is treated like a missing entry and leads to the configuration's
    // default document.
    if (document.empty() || !FileExists(CUtf8Conv(file.c_str())))
        document = GetDefaultInfo();
    // Done before JsArgument, which would otherwise double each backslash of a Windows path.
    document.ReplaceAll("\\", "/");
    const CNorqString id = CellId(object, row, "INFO");
    CNorqString cell;
    if (!document.empty()) {
        document.ReplaceAll("~", "&#x7e;");
        // Two layers in a fixed order: the text is first escaped as a JavaScript string, then the
        // finished handler as an attribute. Reading undoes them the other way round, the attribute
        // first.
        const CNorqString handler = "HandleCfgInfo('" + JsArgument(document) + "')";
        cell.Format("\t\t<TD id = \"%s\" style=\"CFG_INFO\"><image id=\"INFO_%s\" "
                    "src=\"%s\" onclicked=\"%s\"/></TD>\n",
                    id.c_str(), id.c_str(), ImagePath("info_cfg.gif").c_str(),
                    GuiAttribute(handler).c_str());
    } else {
        cell.Format("\t\t<TD id = \"%s\" style=\"CFG_INFO\" text=\"&nbsp;\"/>\n", id.c_str());
    }
    out += cell;
    return true;
}

bool CFGXMLBuilder::LabelCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                              CNorqString& out, long index) {
    const CNorqString tooltip = TextAt(data, RowPath(row, "SEXINFO.ADATA_TEXT_MOUSEOVER.VALUE"));
    // The row name is the caption when captions are not translated.
    CNorqString caption = row;
    if (TranslateCaptions()) {
        GetApp()->TranslateAttribute(caption, row, 0);
        CNorqString number;
        // Instances count from 0 but are shown from 1, so "Axis %NR%" at index 0 reads "Axis 1".
        // Only the first "%NR%" is replaced, and the 4 below is its length.
        number.Format("%ld", index + 1);
        const size_t at = caption.find("%NR%");
        if (at != CNorqString::npos)
            caption.replace(at, 4, number);
    }
    const char* style =
        object->IsGuiDisabled(row.c_str()) ? "CFG_LABEL_DISABLED" : "CFG_LABEL";
    // The tooltip is an attribute and the caption is CDATA content, hence the two different
    // escapes.
    out += "\t\t<tdh id=\"" + CellId(object, row, "LABEL") + "\" style=\"" + style +
           "\" tooltip=\"" + GuiAttribute(tooltip) + "\"><![CDATA[" + cfgui::CaptionText(caption) +
           "]]></tdh>\n";
    return true;
}

bool CFGXMLBuilder::ControlCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                CNorqString& out, long) {
    const auto& controls = Tables().controls;
    auto it = controls.find(TextAt(object, RowPath(row, "CONTROL_TYPE")));
    // A type without a writer gives no cell and returns false, so WriteCells does not count it.
    if (it == controls.end())
        return false;
    return (this->*(it->second))(row, object, data, out, 0);
}

bool CFGXMLBuilder::UnitCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                             CNorqString& out, long) {
    const CNorqString unit = TextAt(data, RowPath(row, "UNIT.VALUE"));
    const char* style = object->IsGuiDisabled(row.c_str()) ? "CFG_UNIT_DISABLED" : "CFG_UNIT";
    // The "&nbsp;" placeholder is already markup and bypasses GuiAttribute, which would escape its
    // ampersand.
    out += "\t\t<TD id=\"" + CellId(object, row, "UNIT") + "\" style=\"" + style +
           "\" text=\"" + (unit.empty() ? CNorqString("&nbsp;") : GuiAttribute(unit)) + "\"/>\n";
    return true;
}

bool CFGXMLBuilder::MinMaxCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                               CNorqString& out, long) {
    CVariant value;
    CQVRange* range = nullptr;
    if (data->GetValue(RowPath(row, "RANGE").c_str(), value, nullptr))
        range = dynamic_cast<CQVRange*>(value.GetObject());
    // A missing range, a value that is not a range and a range that is not an interval all get the
    // empty cell, which keeps the column in place. An interval from 0 to 10 is shown as "[0;10]".
    if (!range || !range->IsInterval()) {
        out += kEmptyCell;
        return true;
    }
    const CNorqString text = "[" + TextAt(range, "MIN") + ";" + TextAt(range, "MAX") + "]";
    const char* style =
        object->IsGuiDisabled(row.c_str()) ? "CFG_MINMAX_DISABLED" : "CFG_MINMAX";
    out += "\t\t<TD id=\"" + CellId(object, row, "MINMAX") + "\" style=\"" + style +
           "\" text=\"" + GuiAttribute(text) + "\"/>\n";
    return true;
}

bool CFGXMLBuilder::EndEditCell(const CNorqString& row, CCFGObject* object, CCFGData*,
                                CNorqString& out, long) {
    // Only the plain EDIT control gets the state image; other types get a blank cell of the same
    // style so that the columns still line up.
    if (TextAt(object, RowPath(row, "CONTROL_TYPE")) == "EDIT")
        out += "\t\t<TD style=\"CFG_EDITOK\">\n\t\t\t<image src=\"" + ImagePath("StateOK.gif") +
               "\" disabled=\"false\"/>\n\t\t</TD>\n";
    else
        out += "\t\t<TD style=\"CFG_EDITOK\" text=\"&nbsp;\"/>\n";
    return true;
}

bool CFGXMLBuilder::ActionsCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                CNorqString& out, long index) {
    // While this is false, ActionButton leaves out a forbidden action entirely instead of writing
    // an empty TD, which would be nested in the TD opened here. It must be set back to true before
    // leaving, since action keywords placed directly in a sequence rely on it.
    m_singleActionCells = false;
    CNorqString actions = TextAt(object, RowPath(row, "ACTIONS"));
    if (actions.empty())
        actions = "ACTION_EDIT|ACTION_DELETE|ACTION_COPY|ACTION_NEW";
    const std::vector<CNorqString> parts = SplitBars(actions);
    CNorqString head;
    // The cell spans one column per listed action, counting those whose button is left out: the
    // default list gives a colspan of 4.
    head.Format("\t\t<TD style=\"CFG_CELL\" colspan=\"%zu\">\n", parts.size());
    out += head;
    WriteCells(parts, row, object, data, out, index, nullptr);
    out += "\t\t</TD>\n";
    m_singleActionCells = true;
    return true;
}

// kind forms the control id, event is what the click posts, and captionKey is the text to
// translate. event goes into the handler unescaped, so it must remain a plain literal without
// quotes.
bool CFGXMLBuilder::ActionButton(const CNorqString& row, CCFGObject* object, CCFGData*,
                                 CNorqString& out, long index, bool allowed, const char* kind,
                                 const char* event, const char* captionKey) {
    if (!allowed) {
        if (!m_singleActionCells)
            return false;
        out += kEmptyCell;
        return true;
    }
    const CNorqString id = CellId(object, row, kind);
    const CNorqString caption = Translated(captionKey, m_guiLanguage);
    CNorqString handler;
    // For index 2 of row "Axis" in configuration "C", an edit click runs
    // qvSubmitCFG('CFG_ACTION_EDIT', 'C', 'Axis', '2').
    handler.Format("qvSubmitCFG('%s', '%s', '%s', '%ld');", event,
                   JsArgument(m_configuration).c_str(), JsArgument(row).c_str(), index);
    out += "\t\t\t<button id=\"" + id + "\" name=\"" + id + "\" text=\"" + GuiAttribute(caption) +
           "\" style=\"CFG_BUTTON\" width=\"104\" height=\"24\" " +
           (object->IsGuiDisabled(row.c_str()) ? "disabled=\"true\"" : "") + " onclicked=\"" +
           GuiAttribute(handler) + "\"/>\n";
    return true;
}

bool CFGXMLBuilder::ActionNewCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                  CNorqString& out, long index) {
    CQVRange* instances = data->GetAttributeRange(row.c_str());
    // Existing instances change only the caption, from new to insert; the posted event is
    // CFG_ACTION_NEW in both cases. A null range counts as no instances.
    const bool some = instances && instances->GetSize() > 0;
    return ActionButton(row, object, data, out, index, CanAddChild(row, object, data, index),
                        "NEW", "CFG_ACTION_NEW", some ? "CFG_ACTION_INSERT" : "CFG_ACTION_NEW");
}

bool CFGXMLBuilder::ActionEditCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                   CNorqString& out, long index) {
    return ActionButton(row, object, data, out, index,
                        IsIndexInRange(row, object, data, index), "EDIT", "CFG_ACTION_EDIT",
                        "CFG_ACTION_EDIT");
}

bool CFGXMLBuilder::ActionCopyCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                   CNorqString& out, long index) {
    return ActionButton(row, object, data, out, index, CanCopyChild(row, object, data, index),
                        "COPY", "CFG_ACTION_COPY", "CFG_ACTION_COPY");
}

bool CFGXMLBuilder::ActionDeleteCell(const CNorqString& row, CCFGObject* object,
                                     CCFGData* data, CNorqString& out, long index) {
    return ActionButton(row, object, data, out, index,
                        CanDeleteChild(row, object, data, index), "DELETE",
                        "CFG_ACTION_DELETE", "CFG_ACTION_DELETE");
}
