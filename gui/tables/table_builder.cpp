// The common base of the table builders: description, header row, cell
// texts and the registration of the program's builders.
#include "gui/tables/table_builder.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "foundation/store_reference.h"
#include "gui/common/cell_format.h"
#include "gui/common/declaration_columns.h"
#include "gui/common/markup_template.h"
#include "gui/common/text_escapes.h"
#include "gui/tables/bom_builder.h"
#include "gui/tables/db_table_builder.h"
#include "gui/tables/store_table_builders.h"

#include <cstdlib>
#include <strings.h>

using gui::EmitTemplate;

namespace {

// WriteHeaderRow fills this in output mode 2, with the escaped header text as the last argument.
// Table T1 gives its first shown column the id T1COL0.
constexpr const char* kHtmlHeaderCell =
    "<TD id=\"%sCOL%d\" style=\"%s\" class=\"%s\">%s</TD>\r\n";

} // namespace

// Searches a fixed list by kind. BUTTON puts its word in front, the other kinds use a suffix:
// table T1, row "2" and entry 5 give T1_2_5_EDIT but BUTTON_T1_2_5. The result is a string literal
// that needs no freeing; test it for null before formatting.
const char* CellIdFormat(const CNorqString& kind) {
    static const struct {
        const char* kind;
        const char* format;
    } kFormats[] = {
        {"EDIT", "%s_%s_%d_EDIT"},     {"CHECKBOX", "%s_%s_%d_CHB"},
        {"BUTTON", "BUTTON_%s_%s_%d"}, {"IMAGE", "%s_%s_%d_IMAGE"},
        {"COMBOBOX", "%s_%s_%d_CBO"},
    };
    for (const auto& f : kFormats)
        if (kind == f.kind)
            return f.format;
    return nullptr;
}

// ORDERS_CONTENT becomes ORDERS. The text is cut out wherever it stands, not just at the end.
CNorqString CGUITableBuilder::TableId(const CNorqString& tableVariable) {
    CNorqString id = tableVariable;
    id.ReplaceAll("_CONTENT", "");
    return id;
}

// Has to run before OnTag, since store references are resolved below m_basePath. The variables are
// kept as a bare pointer, so the map must outlive its use by the builder.
bool CGUITableBuilder::Init(const CNorqString& basePath, const CNorqString&,
                            CDialogVariableMap* variables) {
    m_basePath = basePath;
    m_variables = variables;
    // Cleared first so that the language of an earlier dialog cannot carry over when the store has
    // no value.
    m_guiLanguage.clear();
    GetGlobalStore().GetString(JoinStoragePath(basePath, "QVCURRENTGUILANGUAGE"), m_guiLanguage);
    return true;
}

bool CGUITableBuilder::OnTag(const Record& record, const CNorqString& tableVariable,
                             CNorqString& out, void*) {
    return BuildTable(record, tableVariable, out);
}

bool CGUITableBuilder::BuildTable(const Record& record, const CNorqString& tableVariable,
                                  CNorqString& out) {
    out.clear();
    CDBRecSet rows;
    const int n = SelectDescription(record, tableVariable, rows);
    bool ok = n > 0;
    // The writer stands left of &&: with ok in front, a missing description would skip the call
    // and out would get no header row.
    ok = WriteHeaderRow(record, tableVariable, rows, out) && ok;
    return WriteRows(record, tableVariable, rows, out) && ok;
}

int CGUITableBuilder::SelectDescriptionRows(const char* statement, const char* variable,
                                            const CNorqString& id, const CNorqString& basePath,
                                            CDBRecSet& rows) {
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return 0;
    CDBStringMap variables;
    variables[variable] = id;
    const long n = server->SelectStatement(rows.Inner(), statement, basePath, variables, 0);
    if (n > 0 && rows.Get()) {
        rows.Get()->MoveFirst();
        LookUpColumns(rows.Get());
    }
    return static_cast<int>(n);
}

int CGUITableBuilder::SelectDescription(const Record& record, const CNorqString&,
                                        CDBRecSet& rows) {
    std::string id = DescriptionId(record);
    if (id.empty())
        id = ProgVar(record);
    return SelectDescriptionRows("TABELLEN_BESCHREIBUNG", "table_id", id, m_basePath, rows);
}

// Writes into m_columns, which the whole builder shares, so the positions fit only the set looked
// up last. Run this on another description before reading fields from it.
void CGUITableBuilder::LookUpColumns(IRecSet* rs) {
    const auto at = [rs](const char* name) { return rs->GetFieldIndex(name); };
    m_columns.width = at("width");
    m_columns.value = at("value");
    m_columns.format = at("format");
    m_columns.header = at("header");
    m_columns.headerStyle = at("header_style");
    m_columns.colStyle = at("col_style");
    m_columns.altStyle = at("alternate_col_style");
    m_columns.controlType = at("control_type");
    m_columns.handler = at("handler");
    m_columns.useAsDef = at("USE_ASDEF");
    m_columns.visible = at("visible");
    m_columns.sortValue = at("sort_value");
    m_columns.filterValue = at("filter_value");
}

std::string CGUITableBuilder::Text(IRecSet* rs, int index) {
    std::string text;
    if (rs && index >= 0)
        rs->GetValueFromIdx(index, text);
    return text;
}

// strtol takes the leading digits: "120" and "120px" give 120, while an empty or non-numeric text
// gives 0, which WriteHeaderRow treats as no width.
long CGUITableBuilder::Number(IRecSet* rs, int index) {
    return std::strtol(Text(rs, index).c_str(), nullptr, 10);
}

std::string CGUITableBuilder::ValueCtrlId(const Record& record) {
    return DeclarationField(record, GetDeclarationColumns().valueCtrlId);
}
std::string CGUITableBuilder::UnitCtrlId(const Record& record) {
    return DeclarationField(record, GetDeclarationColumns().unitCtrlId);
}
std::string CGUITableBuilder::ProgVar(const Record& record) {
    return DeclarationField(record, GetDeclarationColumns().progVar);
}
std::string CGUITableBuilder::DescriptionId(const Record& record) {
    return DeclarationField(record, GetDeclarationColumns().descriptionId);
}
std::string CGUITableBuilder::ProgContext(const Record& record) {
    return DeclarationField(record, GetDeclarationColumns().progContext);
}

bool CGUITableBuilder::IsColumnVisible(CDBRecSet& rows) {
    if (m_columns.visible < 0)
        return true;
    CNorqString text = Text(rows.Get(), m_columns.visible);
    if (text.empty())
        return true;
    // Resolved before the comparison, so a store value can hide the column. The whole text has to
    // match: "False" hides, while "00" or "no" leaves the column shown.
    ResolveStoreReference(text, m_basePath, false, CNorqString());
    return !(text == "0" || strcasecmp(text.c_str(), "false") == 0 ||
             strcasecmp(text.c_str(), "hidden") == 0);
}

CNorqString CGUITableBuilder::HeaderText(IRecSet* rs) const {
    CNorqString text = Text(rs, m_columns.header);
    ResolveStoreReference(text, m_basePath, true, m_guiLanguage);
    return text;
}

CNorqString CGUITableBuilder::HeaderStyle(IRecSet* rs) const {
    CNorqString style = Text(rs, m_columns.headerStyle);
    ResolveStoreReference(style, m_basePath, true, CNorqString());
    return style;
}

CNorqString CGUITableBuilder::CellStyle(IRecSet* rs, bool odd) const {
    CNorqString style;
    if (odd)
        style = Text(rs, m_columns.altStyle);
    // The fallback tests the text before it is resolved. An alternate style that refers to an
    // empty value therefore does not fall back to the column style.
    if (style.empty())
        style = Text(rs, m_columns.colStyle);
    ResolveStoreReference(style, m_basePath, false, CNorqString());
    return style;
}

void CGUITableBuilder::FormatGuiCellText(CNorqString& text, const std::string& format, bool raw) {
    gui::FormatCellValue(text, format, raw);
    // Tested after formatting, because the formatted text is what the cell shows. The ampersand of
    // the blank entity is itself escaped, so that one XML decoding leaves the HTML entity.
    if (text.empty())
        text = "&amp;nbsp;";
    else
        EscapeGuiText(text, 0);
}

void CGUITableBuilder::FormatHtmlCellText(CNorqString& text, const std::string& format,
                                          bool raw) {
    gui::FormatCellValue(text, format, raw);
    if (text.empty())
        text = "&nbsp;";
    else
        EscapeHtmlText(text);
}

bool CGUITableBuilder::WriteHeaderRow(const Record&, const CNorqString& tableVariable,
                                      CDBRecSet& rows, CNorqString& out) {
    IRecSet* rs = rows.Get();
    const CNorqString tableId = TableId(tableVariable);
    const int mode = m_outputMode;
    // Other modes write nothing and still count as success.
    if (mode != 0 && mode != 2 && mode != 3)
        return true;
    if (mode != 3)
        out += "<TR id=\"" + tableId + "_COLDESC\" >\r\n";
    int c = 0;
    if (rs)
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            // Skipping before ++c numbers just the shown columns: with the second of three hidden,
            // the others get 0 and 1. Code that looks up these ids has to count the same way.
            if (!IsColumnVisible(rows))
                continue;
            CNorqString header = HeaderText(rs);
            const long width = Number(rs, m_columns.width);
            if (mode == 3) {
                out += header + "\t";
                continue;
            }
            if (mode == 2) {
                EscapeHtmlText(header);
                // A width of 120 gives width:120px; while 0 or a negative number gives an empty
                // style.
                const CNorqString widthStyle =
                    width > 0 ? CNorqString("width:" + std::to_string(width) + "px;")
                              : CNorqString();
                EmitTemplate(out, kHtmlHeaderCell,
                             {tableId, c, widthStyle, HeaderStyle(rs), header});
            } else {
                EscapeGuiText(header, 0);
                // The argument list has no separate place for the width, so it travels with the
                // sortable attribute: sortable="true" width="120" when both are set. The blank is
                // added only between two attributes.
                CNorqString sortable =
                    Text(rs, m_columns.sortValue).empty() ? "" : "sortable=\"true\"";
                if (width > 0) {
                    if (!sortable.empty())
                        sortable += " ";
                    sortable += "width=\"" + std::to_string(width) + "\"";
                }
                const char* filtrable =
                    Text(rs, m_columns.filterValue).empty() ? "" : "filtrable=\"true\"";
                EmitTemplate(out, gui::tpl::kHeaderCell,
                             {tableId, c, filtrable, sortable, header, HeaderStyle(rs)});
            }
            ++c;
        }
    if (mode == 3) {
        // This also drops the tabs of empty headers at the end: A, B and an empty third column
        // give A, tab, B.
        while (!out.empty() && out.back() == '\t')
            out.pop_back();
        out += "\n";
    } else {
        out += "</TR>\r\n";
    }
    return true;
}

// Registration takes plain addresses, so the builders are static locals: they are built at the
// first call, and a later call would register the same objects again.
void RegisterGuiTableBuilders() {
    static CHTMLBOMBuilder bom;
    static CGUIDBTableBuilder database;
    static CGUIUnitTableBuilder units;
    static CGUITransposedTableBuilder transposed;
    RegisterBuilderExtension("BOM", &bom);
    RegisterBuilderExtension("SDBTABLE", &database);
    RegisterBuilderExtension("UNITTABLE", &units);
    RegisterBuilderExtension("TABLE_TRANSPOSED", &transposed);
}
