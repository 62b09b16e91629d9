// The table builders: builder extensions that write a whole table for one
// dialog variable, a header row from the catalogue's table description (the
// named statement TABELLEN_BESCHREIBUNG, one row per table column) and one
// row per data record.
//
// CGUITableBuilder is the common base. Its output mode selects the markup:
// 0 the GUI description (self-closing <TD .../> cells and controls, later
// turned into HTML by the page transform), 2 HTML (<TD ...>text</TD> cells
// with style and class), 3 tab-separated text lines.
//
// The builders registered at start (RegisterGuiTableBuilders) live as long
// as the program and serve every page of every session; page builds and
// mask submits run one at a time on the session work queue, so they hold
// no lock. Init keeps the base path (the dialog's data-store path) and the
// variables of the last transformer made; OnTag calls for that page use
// them. Submit works on what the submit request carries, never on a map
// kept from Init.
#pragma once

#include "gui/tables/builder_extension.h"

#include <string>
#include <vector>

class CDBRecSet;
class IRecSet;

class CGUITableBuilder : public IXMLBuilderExtension {
public:
    using Record = std::vector<std::string>;

    explicit CGUITableBuilder(int outputMode) : m_outputMode(outputMode) {}
    ~CGUITableBuilder() override = default;

    // The fourth argument is not used.
    bool OnTag(const Record& record, const CNorqString& tableVariable, CNorqString& out,
               void* extra) override;
    bool Submit(const CBuilderSubmitRequest&) override { return true; }
    // Keeps the base path and the variables and reads the GUI language
    // (<base>.QVCURRENTGUILANGUAGE, empty for the current language).
    bool Init(const CNorqString& basePath, const CNorqString& maskName,
              CDialogVariableMap* variables) override;

    // Empties out, reads the description, writes the header row and the
    // rows (also without a description); true when all three succeeded.
    virtual bool BuildTable(const Record& record, const CNorqString& tableVariable,
                            CNorqString& out);
    // Runs TABELLEN_BESCHREIBUNG with table_id = DESCRIPTION_ID (PROG_VAR
    // when that is empty); the row count, 0 or less when the statement is
    // unknown or fails.
    virtual int SelectDescription(const Record& record, const CNorqString& tableVariable,
                                  CDBRecSet& rows);
    virtual bool WriteHeaderRow(const Record& record, const CNorqString& tableVariable,
                                CDBRecSet& rows, CNorqString& out);
    virtual bool WriteRows(const Record&, const CNorqString&, CDBRecSet&, CNorqString&) {
        return true;
    }
    virtual bool WriteAfterRows(const Record&, const CNorqString&, CDBRecSet&, CNorqString&) {
        return true;
    }
    // Whether the description row the record set stands on is shown: its
    // "visible" text (a store reference below the base path) is not "0",
    // "false" or "hidden" (any case). A description without the column shows
    // every column.
    virtual bool IsColumnVisible(CDBRecSet& rows);

    int GetOutputMode() const { return m_outputMode; }
    void SetOutputMode(int mode) { m_outputMode = mode; }
    const CNorqString& GetBasePath() const { return m_basePath; }

    // The table id: the variable without any "_CONTENT".
    static CNorqString TableId(const CNorqString& tableVariable);

protected:
    // Where the description's columns are in its record set (-1: absent,
    // read as the empty text and 0). Looked up by name for every record
    // set, so descriptions and submit descriptions of any column order read
    // right.
    struct Columns {
        int width = -1, value = -1, format = -1, header = -1, headerStyle = -1, colStyle = -1,
            altStyle = -1, controlType = -1, handler = -1, useAsDef = -1, visible = -1,
            sortValue = -1, filterValue = -1;
    };
    void LookUpColumns(IRecSet* rs);
    const Columns& GetColumns() const { return m_columns; }

    // The fields of the description row the record set stands on.
    static std::string Text(IRecSet* rs, int index);
    static long Number(IRecSet* rs, int index);
    // USE_ASDEF bits.
    static constexpr int kConstantValue = 1; // a missing data field shows the value name
    static constexpr int kRaw = 2;           // the cell text is not translated
    static constexpr int kLeadingBlank = 4;  // a leading blank becomes "&nbsp;"

    // The record's fields at the positions of the declaration columns.
    static std::string ValueCtrlId(const Record& record);
    static std::string UnitCtrlId(const Record& record);
    static std::string ProgVar(const Record& record);
    static std::string DescriptionId(const Record& record);
    static std::string ProgContext(const Record& record);

    // A header text: the store reference resolved and translated into the
    // GUI language.
    CNorqString HeaderText(IRecSet* rs) const;
    // A header style: resolved and translated into the current language.
    CNorqString HeaderStyle(IRecSet* rs) const;
    // A cell style: the alternate style on odd rows when there is one, else
    // the column style, resolved without translation.
    CNorqString CellStyle(IRecSet* rs, bool odd) const;

    // The description format applied, then "&amp;nbsp;" for an empty text
    // or the text escaped for GUI XML.
    static void FormatGuiCellText(CNorqString& text, const std::string& format, bool raw);
    // The same with "&nbsp;" and the HTML escape.
    static void FormatHtmlCellText(CNorqString& text, const std::string& format, bool raw);

    // Runs a named description statement (TABELLEN_BESCHREIBUNG or
    // TABLE_SUBMIT) with one variable below a base path; the row count, the
    // record set on its first row and its columns looked up.
    int SelectDescriptionRows(const char* statement, const char* variable, const CNorqString& id,
                              const CNorqString& basePath, CDBRecSet& rows);

    CNorqString m_basePath;
    CDialogVariableMap* m_variables = nullptr;
    int m_outputMode;
    CNorqString m_guiLanguage;

private:
    Columns m_columns;
};

// The control-id format of a cell kind ("EDIT", "CHECKBOX", "BUTTON",
// "IMAGE", "COMBOBOX"; upper case), or null. Formats take the table id, the
// description row index as text and the entry index.
const char* CellIdFormat(const CNorqString& kind);

// Registers the program's table builders: "BOM", "SDBTABLE", "UNITTABLE"
// and "TABLE_TRANSPOSED". The builders live until the program ends.
void RegisterGuiTableBuilders();
