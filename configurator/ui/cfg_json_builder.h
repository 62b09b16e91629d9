// The configurator table as JSON: one table object for a configuration's
// current object, with a row object per visible attribute row and per
// instance of each visible child-node row, each row an array of cells, the
// "CTRL" cell holding the row's input control. Page scripts that draw the
// configurator themselves read it (Configuration.createTable).
//
// The text is always valid JSON (RFC 8259): every text taken from the
// catalogue or the configuration goes through one string writer, and
// numbers are written in the C conventions whatever the locale.
#pragma once

#include "configurator/ui/cfg_gui_builder.h"

#include <initializer_list>

class CQVConfiguration;

namespace cfgui {

// One argument of a JSON text template: "%s" takes a text that is written
// as the content of a JSON string (escaped), "%r" a ready JSON fragment,
// "%d" a number. Arguments are taken in template order.
struct JsonArg {
    JsonArg(const CNorqString& text) : text(&text) {}
    JsonArg(const char* literal) : literal(literal) {}
    JsonArg(long number) : number(number), isNumber(true) {}
    const CNorqString* text = nullptr;
    const char* literal = nullptr;
    long number = 0;
    bool isNumber = false;
};
void AppendJsonTemplate(CNorqString& out, const char* pattern,
                        std::initializer_list<JsonArg> args);

// The content of a JSON string for the text (no quotes around it).
void AppendJsonStringContent(CNorqString& out, const CNorqString& text);

// A key=value list (pairs separated by ';', see ParseKeyValueList) as the
// members of a JSON object "flags", keys in ascending byte order, with a
// leading comma; nothing when the text holds no pair.
void AppendJsonFlags(CNorqString& out, const CNorqString& keyValueList);

} // namespace cfgui

class CFGJSONBuilder : public CCFGGuiBuilder {
public:
    explicit CFGJSONBuilder(CQVConfiguration* configuration);
    ~CFGJSONBuilder() override = default;

    // The base steps, then the session's "QVCURRENTLANGUAGE" becomes the
    // application's language.
    bool Init(const CNorqString& sessionPath, const CNorqString& maskName,
              CDialogVariableMap* variables) override;

    // The JSON table of the configuration's current object, replacing what
    // out held: the result of BuildConfiguration. Without a current object
    // out is left empty and the result is -1.
    int BuildTable(CNorqString& out);

    int BuildObjectRows(CCFGObject* object, CCFGData* data, CNorqString& out) override;
    bool BuildRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                  CNorqString& out) override;
    // The configuration's "INFO_DEFAULT" text.
    CNorqString GetDefaultInfo() override;

    void SetTableId(const CNorqString& id) { m_tableId = id; }
    void SetTableStyle(const CNorqString& style) { m_tableStyle = style; }
    void SetColumnModel(const CNorqString& model) { m_columnModel = model; }

    // A caption, value or content for a cell: CR LF, LF and CR become one
    // blank and "&amp;" becomes "&". The string writer escapes it when it is
    // written.
    static CNorqString EscapeCellText(const CNorqString& text);

    // A writer of one cell or control: row name, object, data node, output,
    // instance index; true when it wrote a cell.
    using Writer = bool (CFGJSONBuilder::*)(const CNorqString&, CCFGObject*, CCFGData*,
                                            CNorqString&, long);

private:
    struct WriterTables;
    static const WriterTables& Tables();

    int WriteAttributeRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                          CNorqString& out);
    int WriteObjectRow(const CNorqString& row, CCFGObject* object, CCFGData* data,
                       CNorqString& out);
    // The cells of one row object; true for every cell written.
    int WriteCells(const std::vector<CNorqString>& keywords, const CNorqString& row,
                   CCFGObject* object, CCFGData* data, CNorqString& out, long index,
                   bool scriptFallback);
    bool RunCellScript(const CNorqString& keyword, const CNorqString& row, CNorqString& out);

    // Cells.
    bool LineBreakCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool EmptyCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool NoCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool MarkerCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool InfoCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool LabelCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ControlCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool UnitCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool MinMaxCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool EndEditCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ActionsCell(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ActionEdit(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ActionNew(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ActionCopy(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ActionDelete(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ActionButton(int kind, const CNorqString& row, CCFGObject* object, CCFGData* data,
                      CNorqString& out, long index);

    // Controls.
    bool TextControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool InfoTextControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool InfoFileControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool EditControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool RadioControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool RadioAllControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool CheckControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool CheckAllControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ComboControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ComboAllControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ExtendedComboControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);
    bool ThumbControl(const CNorqString&, CCFGObject*, CCFGData*, CNorqString&, long);

    bool WriteChoiceList(bool check, bool allValues, const CNorqString& row, CCFGObject* object,
                         CCFGData* data, CNorqString& out);
    bool WriteCombo(bool extended, bool allValues, const CNorqString& row, CCFGObject* object,
                    CCFGData* data, CNorqString& out);
    void WriteInfoContent(const CNorqString& cellId, CNorqString content, CNorqString& out);
    CNorqString RangeText(CCFGData* data, const CNorqString& row);

    CQVConfiguration* m_config;
    CNorqString m_tableId;
    CNorqString m_tableStyle;
    CNorqString m_columnModel;
};
