// The controls of the configurator markup's CTRL cells, and the submit that
// places posted control values through the object's DDX records.
#include "configurator/ui/cfg_xml_builder.h"

#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_objects.h"
#include "configurator/objectmodel/qv_range.h"
#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/qv_context.h"

using cfgui::GuiAttribute;
using cfgui::JsArgument;
using cfgui::JsInScript;

namespace {

// Turns a row of configuration data into the cell markup of its text, info, edit, radio, checkbox
// or combobox control, and later puts the posted answers back. While an input control is drawn,
// its id and the data path it edits are recorded in the object's DDX container. Submit walks those
// records, looks each id up among the posted parameters and stores the text at the recorded path,
// so drawing has to come first and the object must still hold the records. ValueId names a list
// value in both directions, which ties the drawn values to the check made in Submit.
CNorqString TextAt(IQVObject* object, const CNorqString& path, IFormat* format = nullptr,
                   IQVContext* context = nullptr) {
    CNorqString out;
    if (!object)
        return out;
    // The two overloads exclude each other: with a context the format is not passed on, so a
    // caller giving both gets the text as read in the context.
    if (context)
        object->GetValueAsString(path.c_str(), out, context);
    else
        object->GetValueAsString(path.c_str(), out, format, nullptr);
    return out;
}

// Joins with a dot, so the row "A.B" and the key "RAW" give "A.B.RAW". Submit cuts that ending off
// again to get back to the row.
CNorqString RowPath(const CNorqString& row, const char* key) {
    return row + "." + key;
}

// Links a control id to the data path its posted text belongs to. The id must be the unescaped
// one, because Submit compares it with the posted parameter names; escaping is left to the markup.
// Drawing the same control again overwrites its earlier record.
void RecordDDX(CCFGObject* object, const CNorqString& control, const CNorqString& path) {
    CQVContainer* ddx = object->GetDDX();
    // Without a container the control is still drawn, but Submit then finds no record through
    // which to place its value.
    if (!ddx)
        return;
    if (CVariant* entry = ddx->GetOrCreatePath(control.c_str()))
        *entry = CVariant(path);
}

// The row's attribute value object and its range (both null when the row's
// value is no object with a range).
struct RowRange {
    IQVObject* attribute = nullptr;
    CQVRange* range = nullptr;
    IFormat* format = nullptr;
};

// Fetches the object stored at the row and asks it for its range. The drawing methods test only
// the range, so each failure has to leave it null: no value at the path, a scalar value, or a
// range of another type.
RowRange AttributeRange(CCFGData* data, const CNorqString& row) {
    RowRange r;
    CVariant value;
    if (!data->GetValue(row.c_str(), value, nullptr))
        return r;
    r.attribute = value.GetObject();
    if (!r.attribute)
        return r;
    r.range = dynamic_cast<CQVRange*>(r.attribute->GetRange());
    // Clearing the attribute keeps the pair consistent, both set or both null. It also lets the
    // cast below yield null, so the format stays null for a row without a range.
    if (!r.range)
        r.attribute = nullptr;
    if (auto* leaf = dynamic_cast<CQVAttribute*>(r.attribute))
        r.format = leaf->GetFormat();
    return r;
}

// Unlike AttributeRange, this reads the range as a value of its own, at a path such as
// "A.B.RANGE". The result is null when there is no value, when it is a scalar or when the object
// is no CQVRange.
CQVRange* RangeValue(CCFGData* data, const CNorqString& path) {
    CVariant value;
    if (!data->GetValue(path.c_str(), value, nullptr))
        return nullptr;
    return dynamic_cast<CQVRange*>(value.GetObject());
}

// Hidden entries are left out of the plain controls. Where the Shown variants do draw them, they
// appear disabled, so that they can be seen but not chosen.
bool Hidden(const CVariant& entry) {
    return entry.HasFlags(CVariant::FLAG_HIDDEN);
}
bool Disabled(const CVariant& entry) {
    return entry.HasFlags(CVariant::FLAG_DISABLED);
}

// The text that identifies a list value. It is written into the markup as the value and compared
// with the posted text in Submit, so changing the rule here changes both; if they differed, Submit
// would drop valid choices as unknown.
CNorqString ValueId(const CVariant& entry) {
    if (IQVObject* object = entry.GetObject())
        return TextAt(object, "RAW");
    return entry.ToString();
}

// The shown text of an entry: an object's text at the key (formatted with
// the attribute's format and/or read in a context naming the row); a
// scalar's text.
CNorqString ValueText(const CVariant& entry, const CNorqString& key, IFormat* format,
                      IQVContext* context) {
    if (IQVObject* object = entry.GetObject())
        return TextAt(object, key, format, context);
    return entry.ToString();
}

} // namespace

// Draws a read-only cell. It records no DDX entry, so nothing posted is stored through it. The id
// is made without a part name, which keeps it apart from the "CTRL" and "GROUP" ids of the input
// controls.
bool CFGXMLBuilder::TextControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                CNorqString& out, long) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, CNorqString(), CNorqString());
    out += "\t\t<TD id = \"" + GuiAttribute(id) +
           "\" style=\"CFG_TEXT\" colspan=\"1\" text=\"" +
           GuiAttribute(TextAt(data, RowPath(row, "VALUE"))) + "\"/>\n";
    return true;
}

namespace {

// The content goes into a CDATA section and so passes MarkupInCData, while the id stands in an
// attribute and passes GuiAttribute. The two must not be swapped.
void InfoBlock(CNorqString& out, const CNorqString& id, const CNorqString& content) {
    out += "\t\t<tdh id=\"" + GuiAttribute(id) + "\" style=\"CFG_TEXT\" colspan=\"5\">\n<![CDATA[" +
           cfgui::MarkupInCData(content) + "]]>\n</tdh>\n";
}

} // namespace

bool CFGXMLBuilder::InfoTextControl(const CNorqString& row, CCFGObject* object,
                                    CCFGData* data, CNorqString& out, long) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, CNorqString(), CNorqString());
    CNorqString text = TextAt(data, RowPath(row, "TRANS_A"));
    // The row's own translated text wins; the application's translation for the row is asked only
    // when that text is empty.
    if (text.empty())
        GetApp()->TranslateAttribute(text, row, 0);
    InfoBlock(out, id, text);
    return true;
}

// Looks for the content in three places and takes the first text that is not empty: CONTENT in the
// data, then EXINFO.INFOFILE.CONTENT in the data, then INFOFILE.CONTENT on the object. If all are
// empty, an empty block is still written.
bool CFGXMLBuilder::InfoFileControl(const CNorqString& row, CCFGObject* object,
                                    CCFGData* data, CNorqString& out, long) {
    CNorqString id;
    MakeControlId(id, object->GetID(), row, CNorqString(), CNorqString());
    CNorqString content = TextAt(data, RowPath(row, "CONTENT"));
    if (content.empty())
        content = TextAt(data, RowPath(row, "EXINFO.INFOFILE.CONTENT"));
    if (content.empty())
        content = TextAt(object, RowPath(row, "INFOFILE.CONTENT"));
    InfoBlock(out, id, content);
    return true;
}

// Chooses the script call for a changed edit field. An interval range gives a check against both
// bounds, a numeric value without an interval gives the same check function without bounds, and
// other values are submitted directly. The caller still has to escape the result for the
// attribute.
CNorqString CFGXMLBuilder::BuildEditHandler(const CNorqString& row, CCFGData* data) {
    const CNorqString ident = JsArgument(m_configuration);
    const CNorqString name = JsArgument(row);
    CQVRange* range = RangeValue(data, RowPath(row, "RANGE"));
    CNorqString handler;
    // The interval test comes first because it decides alone: with an interval the type of the
    // current value is not looked at, so even an empty field gets the bounds check.
    if (range && range->IsInterval()) {
        CNorqString lower, upper;
        GetApp()->Translate(lower, "CFG_MSG_OUTOFRANGE_LB", 0);
        GetApp()->Translate(upper, "CFG_MSG_OUTOFRANGE_UB", 0);
        // The bounds go unquoted into the script: only numbers and the
        // words true/false pass, anything else becomes a quoted string.
        const auto literal = [](const CNorqString& text) {
            // The end pointer tells whether strtod used up the whole text. "10" ends at the
            // terminator and goes out as 10, while "10mm" stops at the "m" and becomes '10mm' in
            // quotes. An empty text never reaches strtod, leaves the pointer null and becomes ''.
            char* end = nullptr;
            if (!text.empty())
                std::strtod(text.c_str(), &end);
            if ((!text.empty() && end && *end == '\0') || text == "true" || text == "false")
                return text;
            return "'" + JsArgument(text) + "'";
        };
        // Each bound carries its value, whether the bound itself is allowed, and its own message.
        // A minimum of 5 that is included gives {dVal:5, bIncl:true, strMsg:'...'}, provided
        // MIN_INCL reads as "true".
        handler = "CheckAndSubmitCFG('CFG', '" + ident + "', '" + name + "', this, {dVal:" +
                  literal(TextAt(range, "MIN.VALUE")) + ", bIncl:" +
                  literal(TextAt(range, "MIN_INCL")) + ", strMsg:'" + JsArgument(lower) +
                  "'}, {dVal:" + literal(TextAt(range, "MAX.VALUE")) + ", bIncl:" +
                  literal(TextAt(range, "MAX_INCL")) + ", strMsg:'" + JsArgument(upper) + "'});";
        return handler;
    }
    CVariant value;
    if (data->GetValue(RowPath(row, "VALUE").c_str(), value, nullptr) && (value.GetTypeWord() & CVariant::FLAG_NUMERIC) != 0)
        return "CheckAndSubmitCFG('CFG', '" + ident + "', '" + name + "', this);";
    return "qvSubmitCFG('CFG', '" + ident + "', '" + name + "');";
}

bool CFGXMLBuilder::EditControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                CNorqString& out, long) {
    CNorqString id, ctrl;
    MakeControlId(id, object->GetID(), row, CNorqString(), CNorqString());
    MakeControlId(ctrl, object->GetID(), row, "CTRL", CNorqString());
    CVariant value;
    // A row holding an object is edited through its VALUE, so the posted text goes to "A.B.VALUE";
    // a scalar row is replaced itself, at "A.B".
    const bool isObject = data->GetValue(row.c_str(), value, nullptr) && value.GetObject();
    RecordDDX(object, ctrl, isObject ? RowPath(row, "VALUE") : row);
    // The escaped id is for the markup only. The DDX record above takes the plain id, since that
    // is what Submit looks for among the posted names.
    const CNorqString c = GuiAttribute(ctrl);
    const CNorqString text = GuiAttribute(TextAt(data, RowPath(row, "VALUE")));
    out += "\t\t<TD id = \"" + GuiAttribute(id) + "\" style=\"CFG_CELL\" colspan=\"1\">\n";
    // The disabled form gets no onchanged handler, so a change to it cannot start a submit.
    if (object->IsGuiDisabled(row.c_str()))
        out += "\t\t\t<EDIT id = \"" + c + "\" name=\"" + c +
               "\" style=\"CFG_EDIT_DISABLED\" text=\"" + text + "\" disabled=\"true\"/>\n";
    else
        out += "\t\t\t<EDIT id = \"" + c + "\" name=\"" + c + "\" style=\"CFG_EDIT\" text=\"" +
               text + "\" onchanged=\"" + GuiAttribute(BuildEditHandler(row, data)) + "\"/>\n";
    out += "\t\t</TD>\n";
    return true;
}

// This method and the ones that follow only fix the last argument of a shared routine. The plain
// variants pass false and leave hidden values out; the Shown variants pass true to have them drawn
// as not selectable.
bool CFGXMLBuilder::RadioControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                 CNorqString& out, long) {
    return Radio(row, object, data, out, false);
}
bool CFGXMLBuilder::RadioShownControl(const CNorqString& row, CCFGObject* object,
                                      CCFGData* data, CNorqString& out, long) {
    return Radio(row, object, data, out, true);
}
bool CFGXMLBuilder::CheckControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                 CNorqString& out, long) {
    return Check(row, object, data, out, false);
}
bool CFGXMLBuilder::CheckShownControl(const CNorqString& row, CCFGObject* object,
                                      CCFGData* data, CNorqString& out, long) {
    return Check(row, object, data, out, true);
}
bool CFGXMLBuilder::ComboControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                 CNorqString& out, long) {
    return Combo(row, object, data, out, false);
}
bool CFGXMLBuilder::ComboShownControl(const CNorqString& row, CCFGObject* object,
                                      CCFGData* data, CNorqString& out, long) {
    return Combo(row, object, data, out, true);
}
bool CFGXMLBuilder::EnhancedComboControl(const CNorqString& row, CCFGObject* object,
                                         CCFGData* data, CNorqString& out, long) {
    return EnhancedCombo(row, object, data, out, false);
}
bool CFGXMLBuilder::EnhancedComboShownControl(const CNorqString& row, CCFGObject* object,
                                              CCFGData* data, CNorqString& out, long) {
    return EnhancedCombo(row, object, data, out, true);
}

bool CFGXMLBuilder::Radio(const CNorqString& row, CCFGObject* object, CCFGData* data,
                          CNorqString& out, bool showExcluded) {
    const RowRange r = AttributeRange(data, row);
    // Returning before the cell is opened leaves the output untouched, so on false there is no
    // half-written TD to close.
    if (!r.range)
        return false;
    CNorqString id, group;
    MakeControlId(id, object->GetID(), row, CNorqString(), CNorqString());
    MakeControlId(group, object->GetID(), row, "GROUP", CNorqString());
    out += "\t\t<TD id = \"" + GuiAttribute(id) + "\" style=\"CFG_CELL\">\n";
    // One record serves the whole group: the buttons share the group's name, and the posted text
    // is the id of the chosen value. The ".RAW" ending also makes Submit check the choice against
    // the range.
    RecordDDX(object, group, RowPath(row, "RAW"));
    const bool rowDisabled = object->IsGuiDisabled(row.c_str());
    const CNorqString current = TextAt(data, RowPath(row, "RAW"));
    const CNorqString g = GuiAttribute(group);
    const CNorqString ident = JsArgument(m_configuration);
    const CNorqString name = JsArgument(row);
    if (XPLayout()) {
        CContextInfo context(row, m_sessionPath);
        // The buttons are collected apart from the output so that the code after the loop can tell
        // whether any were written.
        CNorqString buttons;
        for (int i = 0; i < r.range->GetSize(); ++i) {
            const CVariant& entry = r.range->At(i);
            const bool hidden = Hidden(entry);
            if (hidden && !showExcluded)
                continue;
            const CNorqString valueId = ValueId(entry);
            CNorqString option;
            MakeControlId(option, object->GetID(), row, valueId, CNorqString());
            const CNorqString text =
                ValueText(entry, DisplayValueKey(), r.format, &context);
            // This compares texts, not numbers, so the row's RAW and the entry's RAW must be
            // written alike: "1" does not match "1.0".
            const char* checked = current == valueId ? "true" : "false";
            const CNorqString head = "\t\t\t<radiobutton id=\"" + GuiAttribute(option) +
                                     "\" name=\"" + g + "\" value=\"" + GuiAttribute(valueId) +
                                     "\" text=\"" + GuiAttribute(text) + "\" checked=\"" +
                                     checked + "\" style=\"CFG_RADIOBUTTON\" labelstyle=\"";
            const char* tail = "\" paddingleft=\"10\" width=\"15\" height=\"15\" "
                               "textposition=\"right\"";
            if (!rowDisabled && !Disabled(entry) && !hidden) {
                // JsArgument handles the pieces inside the script's quotes and GuiAttribute then
                // handles the finished call. The order follows the reading: the attribute is
                // decoded first, the script is run afterwards.
                const CNorqString handler =
                    "qvSubmitCFG('CFG', '" + ident + "', '" + name + "', '" +
                    JsArgument(valueId) + "');";
                buttons += head + "CFG_RADIOBUTTON_LABEL" + tail + " onclicked=\"" +
                           GuiAttribute(handler) + "\"/>\n";
            } else {
                // A disabled row or entry takes precedence over a hidden one. The INVALID label is
                // thus reached only when hiding is the sole reason: an entry both hidden and
                // disabled gets the DISABLED label.
                const char* label = !rowDisabled && !Disabled(entry)
                                        ? "CFG_RADIOBUTTON_LABEL_INVALID"
                                        : "CFG_RADIOBUTTON_LABEL_DISABLED";
                buttons += head + label + tail + " disabled=\"true\"/>\n";
            }
        }
        // The filler keeps a plain cell from being empty. With excluded values shown, an empty
        // list means the range itself has no entries, and the cell stays empty.
        out += buttons.empty() && !showExcluded ? CNorqString("&nbsp;") : buttons;
    } else {
        // In this layout the group element carries the selection, not the single buttons. Hidden
        // entries are skipped here whatever showExcluded says.
        out += "\t\t\t<group id=\"" + g + "\" selected=\"" + GuiAttribute(current) + "\"/>\n";
        for (int i = 0; i < r.range->GetSize(); ++i) {
            const CVariant& entry = r.range->At(i);
            if (Hidden(entry))
                continue;
            const CNorqString valueId = ValueId(entry);
            CNorqString option;
            MakeControlId(option, object->GetID(), row, valueId, CNorqString());
            const CNorqString handler = "qvSubmitCFG('CFG', '" + ident + "', '" + name + "', '" +
                                        JsArgument(valueId) + "');";
            out += "\t\t\t<radiobutton id=\"" + GuiAttribute(option) + "\" name=\"" + g +
                   "\" value=\"" + GuiAttribute(valueId) +
                   "\" width=\"15\" height=\"15\" onclicked=\"" + GuiAttribute(handler) +
                   "\"/><text id=\"\" text=\"" +
                   GuiAttribute(ValueText(entry, DisplayValueKey(), nullptr, nullptr)) +
                   "\" style=\"CFG_CTRLTEXT\"/>\n";
        }
    }
    out += "\t\t</TD>\n";
    return true;
}

// Draws one box per range entry. Unlike the radio group, each box has its own id and its own DDX
// record, because several can be set at once.
bool CFGXMLBuilder::Check(const CNorqString& row, CCFGObject* object, CCFGData* data,
                          CNorqString& out, bool showExcluded) {
    CQVRange* range = RangeValue(data, RowPath(row, "RANGE"));
    if (!range)
        return false;
    const bool rowDisabled = object->IsGuiDisabled(row.c_str());
    CNorqString id;
    MakeControlId(id, object->GetID(), row, CNorqString(), CNorqString());
    out += "\t\t<TD id = \"" + GuiAttribute(id) + "\" style=\"CFG_CELL\">\n";
    const CNorqString ident = JsArgument(m_configuration);
    const CNorqString name = JsArgument(row);
    const bool xp = XPLayout();
    CContextInfo context(row, m_sessionPath);
    CNorqString boxes;
    for (int i = 0; i < range->GetSize(); ++i) {
        const CVariant& entry = range->At(i);
        const bool hidden = Hidden(entry);
        // Showing excluded values needs both the flag and the XP layout; the other layout has no
        // form for them and skips them.
        if (hidden && !(showExcluded && xp))
            continue;
        const CNorqString valueId = ValueId(entry);
        CNorqString option;
        MakeControlId(option, object->GetID(), row, valueId, CNorqString());
        CNorqString path;
        // The index is the position in the range, not among the drawn boxes. If entry 1 of three
        // is hidden and skipped, the paths are RANGE.0.CHECKED and RANGE.2.CHECKED. The record
        // fits its value only while the range keeps its order.
        path.Format("%s.RANGE.%d.CHECKED", row.c_str(), i);
        RecordDDX(object, option, path);
        const char* checked = entry.HasFlags(CVariant::FLAG_CHECKED) ? "true" : "false";
        const CNorqString o = GuiAttribute(option);
        const CNorqString handler = "qvSubmitCFG('CFG', '" + ident + "', '" + name + "', '" +
                                    JsArgument(valueId) + "');";
        if (xp) {
            const CNorqString text =
                GuiAttribute(ValueText(entry, DisplayValueKey(), nullptr, &context));
            const CNorqString head = "\t\t\t<checkbox id=\"" + o + "\" name=\"" + o +
                                     "\" text=\"" + text + "\" checked=\"" + checked +
                                     "\" style=\"CFG_CHECK\" labelstyle=\"";
            if (!rowDisabled && !Disabled(entry) && !hidden)
                boxes += head + "CFG_CHECK_LABEL\" textposition=\"right\" onclicked=\"" +
                         GuiAttribute(handler) + "\"/>\n";
            else
                boxes += head +
                         (!rowDisabled && !Disabled(entry) ? "CFG_CHECK_LABEL_INVALID"
                                                           : "CFG_CHECK_LABEL_DISABLED") +
                         "\" textposition=\"right\" disabled=\"true\"/>\n";
        } else {
            out += "\t\t\t<checkbox id=\"" + o + "\" name=\"" + o +
                   "\" style=\"CFG_CHECK\" checked=\"" + checked + "\" onclicked=\"" +
                   GuiAttribute(handler) + "\"/><text id=\"\" text=\"" +
                   GuiAttribute(ValueText(entry, DisplayValueKey(), nullptr, nullptr)) +
                   "\" style=\"CFG_CTRLTEXT_BLOCK\"/>&lt;br&gt;\n";
        }
    }
    // Only the XP branch collects its boxes; the other has already written to the output, so it
    // must not pass through here.
    if (xp)
        out += boxes.empty() && !showExcluded ? CNorqString("&nbsp;") : boxes;
    out += "\t\t</TD>\n";
    return true;
}

namespace {

// Each list entry is written with a comma after it, so the last one leaves a comma too many:
// "[{..},{..}," becomes "[{..},{..}" before the bracket is closed.
void TrimCommas(CNorqString& out) {
    while (!out.empty() && out.back() == ',')
        out.pop_back();
}

// Opens the script that fills the combobox from QVCombos under the control's id. The first entry
// is given by the caller and must bring its own comma, since further entries are appended straight
// after it.
void ScriptHead(CNorqString& out, const CNorqString& ctrl, const char* empty) {
    out += "\t\t\t<script><![CDATA[\n\t\t\t\tQVCombos[\"" + JsInScript(ctrl) + "\"] = [";
    out += empty;
}

// Closes the TD as well as the script. That cell was opened by ComboHead, so each successful
// ComboHead needs exactly one ScriptTail.
void ScriptTail(CNorqString& out) {
    TrimCommas(out);
    out += "];\n\t\t\t]]></script>\n\t\t</TD>\n";
}

} // namespace

// Writes the part common to both combobox kinds and hands the plain control id back through ctrl,
// for ScriptHead to use as the list's key. On false nothing has been written; on true the TD is
// still open.
bool CFGXMLBuilder::ComboHead(const CNorqString& row, CCFGObject* object, CCFGData* data,
                              CNorqString& out, bool enhanced, CNorqString& ctrl) {
    if (!AttributeRange(data, row).range)
        return false;
    CNorqString id;
    MakeControlId(id, object->GetID(), row, CNorqString(), CNorqString());
    MakeControlId(ctrl, object->GetID(), row, "CTRL", CNorqString());
    out += "\t\t<TD id = \"" + GuiAttribute(id) + "\" style=\"CFG_CELL\">\n";
    RecordDDX(object, ctrl, RowPath(row, "RAW"));
    const CNorqString raw = GuiAttribute(TextAt(data, RowPath(row, "RAW")));
    const CNorqString c = GuiAttribute(ctrl);
    const CNorqString head = "\t\t\t<combobox id=\"" + c + "\" name=\"" + c + "\" style=\"";
    const CNorqString ident = JsArgument(m_configuration);
    const CNorqString name = JsArgument(row);
    if (object->IsGuiDisabled(row.c_str()))
        out += head + "CFG_COMBO_DISABLED\" enhanced=\"" + (enhanced ? "true" : "false") +
               "\" selected=\"" + raw + (enhanced ? "\" displaycol=\"2" : "") +
               "\" disabled=\"true\"/>\n";
    else if (enhanced)
        out += head + "CFG_COMBO\" enhanced=\"true\" droppedheight=\"400\" selected=\"" + raw +
               "\" displaycol=\"2\" onchanged=\"" +
               GuiAttribute("qvSubmitCFG('CFG', '" + ident + "', '" + name + "');") + "\"/>\n";
    else
        out += head + "CFG_COMBO\" enhanced=\"false\" selected=\"" + raw + "\" onchanged=\"" +
               GuiAttribute("onchangedCFGCombo(this, 'CFG', '" + ident + "', '" + name + "');") +
               "\"/>\n";
    return true;
}

bool CFGXMLBuilder::Combo(const CNorqString& row, CCFGObject* object, CCFGData* data,
                          CNorqString& out, bool showExcluded) {
    CNorqString ctrl;
    if (!ComboHead(row, object, data, out, false, ctrl))
        return false;
    const RowRange r = AttributeRange(data, row);
    ScriptHead(out, ctrl, "{\"value\": \"\", \"text\": \"\"},");
    CContextInfo context(row, m_sessionPath);
    for (int i = 0; i < r.range->GetSize(); ++i) {
        const CVariant& entry = r.range->At(i);
        const bool hidden = Hidden(entry);
        if (hidden && !showExcluded)
            continue;
        CNorqString text = ValueText(entry, DisplayValueKey(), r.format, &context);
        // The text ends up in a script string inside CDATA, where entities are not decoded, so "A
        // &amp; B" would be shown literally. This has to happen before JsInScript. Scalar texts
        // are taken as they are.
        if (entry.GetObject())
            text.ReplaceAll("&amp;", "&");
        const CNorqString value = JsInScript(ValueId(entry));
        text = JsInScript(text);
        // Disabled is tested first, so an entry that is both disabled and hidden gets the disabled
        // style. A null style marks an ordinary entry that can be chosen.
        const char* style = Disabled(entry)           ? "CFG_COMBO_OPTION_DISABLED"
                            : hidden && showExcluded ? "CFG_COMBO_OPTION_INVALID"
                                                     : nullptr;
        if (style)
            out += "{\"value\": \"" + value + "\", \"text\": \"" + text +
                   "\", \"disabled\":true, \"style\":\"" + style + "\"},";
        else
            out += "{\"value\": \"" + value + "\", \"text\": \"" + text + "\"},";
    }
    ScriptTail(out);
    return true;
}

// Like Combo, but with two columns per object entry, image and text. ComboHead sets displaycol to
// 2 for this kind, so the text has to stay the second element even when there is no image.
bool CFGXMLBuilder::EnhancedCombo(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                  CNorqString& out, bool showExcluded) {
    CNorqString ctrl;
    if (!ComboHead(row, object, data, out, true, ctrl))
        return false;
    const RowRange r = AttributeRange(data, row);
    ScriptHead(out, ctrl,
               showExcluded ? "{\"value\": \"\", \"text\": \"\"}," : "{\"value\": \"\", \"text\":['','']},");
    CContextInfo context(row, m_sessionPath);
    for (int i = 0; i < r.range->GetSize(); ++i) {
        const CVariant& entry = r.range->At(i);
        const bool hidden = Hidden(entry);
        if (hidden && !showExcluded)
            continue;
        // Hidden entries get here only with showExcluded, and are then listed but not selectable.
        const char* disabled = Disabled(entry) || hidden ? "true" : "false";
        if (IQVObject* value = entry.GetObject()) {
            CNorqString image = TextAt(value, "EXINFO.IMAGE.VALUE");
            const CNorqString file = TextAt(value, "EXINFO.IMAGE.ABSPATH");
            CNorqString text = TextAt(value, showExcluded ? DisplayValueKey() : CNorqString("TRANS_A"),
                                      r.format, &context);
            text.ReplaceAll("&amp;", "&");
            text = JsInScript(text);
            const CNorqString raw = JsInScript(TextAt(value, "RAW"));
            // The file is tested by its absolute path, but the markup uses the separate VALUE text
            // as the source. If the file is missing, the first column stays empty and the text
            // keeps its place.
            if (!file.empty() && FileExists(CUtf8Conv(file.c_str()))) {
                // Backslashes become slashes for use in an image source, and "~" becomes a
                // character reference: "a\b~1.png" turns into "a/b&#x7e;1.png". Both run before
                // the text is made fit for the script.
                image.ReplaceAll("\\", "/");
                image.ReplaceAll("~", "&#x7e;");
                out += "{\"value\": \"" + raw + "\", \"disabled\": " + disabled +
                       ",\"text\":['<img src=\"" + JsInScript(image) + "\"/>', '" + text + "']},";
            } else {
                out += "{\"value\": \"" + raw + "\", \"disabled\": " + disabled +
                       ",\"text\":['', '" + text + "']},";
            }
        } else {
            // A scalar has no image or separate RAW text, so one string serves as value and text,
            // without the two-column array.
            const CNorqString text = JsInScript(entry.ToString());
            out += "{\"value\": \"" + text + "\", \"text\": \"" + text + "\", \"disabled\": " +
                   disabled + "}";
            out += ",";
        }
    }
    ScriptTail(out);
    return true;
}

// Returns false only when the request has no row, or no configuration, data or object is found.
// Unknown choices and an empty post still give true, so the result does not tell whether something
// was stored.
bool CFGXMLBuilder::Submit(const CBuilderSubmitRequest& request) {
    if (!request.row)
        return false;
    const auto field = [&request](const char* name) {
        auto it = request.row->find(name);
        return it == request.row->end() ? CNorqString() : it->second;
    };
    // An empty path in the request keeps the session path the builder already has.
    if (!request.sessionPath.empty())
        m_sessionPath = request.sessionPath;
    CQVConfiguration* configuration =
        GetTagConfiguration(field("PROG_CONTEXT"), field("PROG_VAR"));
    if (!configuration)
        return false;
    CCFGData* data = configuration->CurrentData();
    CCFGObject* object = configuration->CurrentObject();
    if (!data || !object)
        return false;
    const CNorqString ident = configuration->GetID();
    Log() << "\tCFGXMLBuilder::Submit (" << ident << ") ...\n";
    // Parameters given with the request replace the builder's own context entirely; the two are
    // not merged.
    const std::map<CNorqString, CNorqString>* posted =
        request.parameters ? request.parameters : m_context;
    CQVContainer* ddx = object->GetDDX();
    if (ddx && posted) {
        for (const auto& [control, entry] : ddx->Children()) {
            auto it = posted->find(control);
            // A control that was not posted is skipped, and its stored value stays as it was.
            if (it == posted->end())
                continue;
            const CNorqString path = entry.ToString();
            const CNorqString& text = it->second;
            // A choice must name a value of the row's list.
            if (!text.empty() && path.size() > 4 && path.compare(path.size() - 4, 4, ".RAW") == 0) {
                // Removes the four characters of ".RAW", so "A.COLOR.RAW" gives the row "A.COLOR".
                // The size test above requires more than four characters, so the row is never
                // empty. An empty posted text skips this check and is stored, which is how the
                // blank combobox entry clears a choice.
                const CNorqString row = path.substr(0, path.size() - 4);
                const RowRange r = AttributeRange(data, row);
                // An interval lists no single values to compare with, so only ranges that are
                // lists are searched.
                if (r.range && !r.range->IsInterval()) {
                    bool known = false;
                    for (int i = 0; i < r.range->GetSize() && !known; ++i)
                        known = ValueId(r.range->At(i)) == text;
                    if (!known) {
                        Log() << "\tCFGXMLBuilder::Submit: '" << text << "' is no value of "
                              << row << "\n";
                        // Drops just this one value; the remaining controls are still processed.
                        continue;
                    }
                }
            }
            StorePostedValue(*data, path, text);
        }
    }
    Log() << "\tCFGXMLBuilder::Submit (" << ident << ") done\n";
    return true;
}
