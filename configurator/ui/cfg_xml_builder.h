// The configurator table of a mask as GUI-description markup: a dialog
// variable of the kind "CFGTABLE" names a configuration (PROG_VAR, or the
// store text at PROG_CONTEXT.PROG_VAR), and the builder writes one TR per
// row of the configuration's current object, with TD/tdh cells of images,
// captions, buttons and controls, plus script blocks (the combo boxes'
// options and a pending message). The page's handlers post the clicks back
// as configurator events; the mask submit hands the posted controls back
// to Submit, which places them through the object's DDX records.
//
// Texts are escaped for where they land: attribute values get the GUI-XML
// escape, handler arguments are JavaScript-escaped first, strings inside
// script blocks are JavaScript-escaped with "]]>", "$" and "~" as \x
// escapes, captions get a single HTML escape keeping the inline tags.
#pragma once

#include "configurator/ui/cfg_gui_builder.h"

#include <functional>
#include <map>

class CFGXMLBuilder;

// A cell writer: (row, object, data, out, instance index) → cell written.
using CFGCellWriter = bool (CFGXMLBuilder::*)(const CNorqString&, CCFGObject*, CCFGData*,
                                              CNorqString&, long);

class CFGXMLBuilder : public CCFGGuiBuilder {
public:
    // Expands a "CFGTABLE" variable (fields: the declaration row). False only
    // for a missing record.
    bool OnTag(const std::vector<std::string>& fields, const CNorqString& placeholder,
               CNorqString& output, void* extra) override;
    bool Submit(const CBuilderSubmitRequest& request) override;
    bool BuildRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                  CNorqString& out) override;
    // The configuration's INFO_DEFAULT text.
    CNorqString GetDefaultInfo() override;

    // The configuration a declaration names (PROG_VAR, PROG_CONTEXT); the
    // ident becomes the head of every control id.
    CQVConfiguration* GetTagConfiguration(const CNorqString& context, const CNorqString& variable);

    // The handler of an edit control: a range check for an interval, a
    // numeric check for a number, else the plain submit.
    CNorqString BuildEditHandler(const CNorqString& row, CCFGData* data);

    // The XP layout of radio buttons and check boxes (CATALOG.DRALO.VERSION
    // "XP"); else the group layout.
    static void SetXPLayout(bool on);
    static bool XPLayout();

    // Fills the writer tables (once; later calls change nothing).
    static void RegisterCFGCellWriters();

    // Cells.
    bool RowBreakCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString& out, long);
    bool EmptyCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString& out, long);
    bool MarkerCell(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                    long index);
    bool InfoCell(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                  long index);
    bool LabelCell(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                   long index);
    bool ControlCell(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                     long index);
    bool UnitCell(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                  long index);
    bool NoCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long) { return true; }
    bool MinMaxCell(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                    long index);
    bool EndEditCell(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                     long index);
    bool ActionsCell(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                     long index);
    bool ActionNewCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                       CNorqString& out, long index);
    bool ActionEditCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                        CNorqString& out, long index);
    bool ActionCopyCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                        CNorqString& out, long index);
    bool ActionDeleteCell(const CNorqString& row, CCFGObject* object, CCFGData* data,
                          CNorqString& out, long index);

    // Controls (cfg_xml_controls.cpp).
    bool TextControl(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                     long);
    bool InfoTextControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                         CNorqString& out, long);
    bool InfoFileControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                         CNorqString& out, long);
    bool EditControl(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                     long);
    bool RadioControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                      CNorqString& out, long);
    bool RadioShownControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                           CNorqString& out, long);
    bool CheckControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                      CNorqString& out, long);
    bool CheckShownControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                           CNorqString& out, long);
    bool ComboControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                      CNorqString& out, long);
    bool ComboShownControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                           CNorqString& out, long);
    bool EnhancedComboControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                              CNorqString& out, long);
    bool EnhancedComboShownControl(const CNorqString& row, CCFGObject* object, CCFGData* data,
                                   CNorqString& out, long);

private:
    int AttributeRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                     CNorqString& out);
    int ChildRow(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out);
    bool WriteCells(const std::vector<CNorqString>& keywords, const CNorqString& row,
                    CCFGObject* object, CCFGData* data, CNorqString& out, long index,
                    int* written);
    CNorqString CellId(CCFGObject* object, const CNorqString& row, const char* kind);
    bool ActionButton(const CNorqString& row, CCFGObject* object, CCFGData* data,
                      CNorqString& out, long index, bool allowed, const char* kind,
                      const char* event, const char* captionKey);
    bool Radio(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
               bool showExcluded);
    bool Check(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
               bool showExcluded);
    // The cell head and the combo element; false when the row's value has no
    // range.
    bool ComboHead(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
                   bool enhanced, CNorqString& ctrl);
    bool Combo(const CNorqString& row, CCFGObject* object, CCFGData* data, CNorqString& out,
               bool showExcluded);
    bool EnhancedCombo(const CNorqString& row, CCFGObject* object, CCFGData* data,
                       CNorqString& out, bool showExcluded);
};

namespace cfgui {

// Escapes for the configurator markup.
// A text for an attribute value of the markup (GUI-XML escape).
CNorqString GuiAttribute(const CNorqString& text);
// A text between single or double quotes of a JavaScript string: backslash,
// quotes, CR, LF and "</".
CNorqString JsArgument(const CNorqString& text);
// The same for a string inside a script block, "]]>", "$" and "~" written
// as \x escapes.
CNorqString JsInScript(const CNorqString& text);
// A caption inside CDATA: one HTML escape, the inline tags kept.
CNorqString CaptionText(const CNorqString& text);
// Markup inside CDATA: "]]>" becomes "]]&gt;".
CNorqString MarkupInCData(const CNorqString& text);

// Creates the one registered builder ("CFGTABLE") at start-up.
void RegisterConfiguratorTableBuilder();

} // namespace cfgui
