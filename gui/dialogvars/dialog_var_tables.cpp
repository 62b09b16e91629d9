// The table kinds of the dialog-variables transformer: "table" (an array in
// the data store), "dbtable" (a named statement, or an SQL text kept in
// the store), "ztable" (a z-table kept in the store, with a filter row),
// "attrtable" (the attributes of a container) and "dbtable_transposed" (one
// record shown as one column). A column description (the named statement
// TABELLEN_BESCHREIBUNG) gives the header row and how each cell is drawn.
#include "gui/dialogvars/dialog_vars_transformer.h"

#include "configurator/data/data_server.h"
#include "configurator/data/precondition.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "database/ztable.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/number_text.h"
#include "foundation/printf_format.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"
#include "foundation/store_reference.h"
#include "gui/common/cell_format.h"
#include "gui/common/declaration_columns.h"
#include "gui/common/markup_template.h"
#include "gui/common/page_navigator.h"
#include "gui/common/text_references.h"

#include <cctype>
#include <cstdio>
#include <strings.h>

namespace {

using gui::tpl::kCellEnd;
using gui::tpl::kCellStart;
using gui::tpl::kCellStartWidth;
using gui::tpl::kCheckBox;
using gui::tpl::kEdit;
using gui::tpl::kHeaderCell;
using gui::tpl::kImage;
using gui::tpl::kKeyedRow;
using gui::tpl::kKeyedRowUserData;
using gui::tpl::kRow;
using gui::tpl::kRowUserData;
using gui::tpl::kTextCell;
using gui::tpl::kTextCellWidth;
// The last placeholder takes the column's handler as ready attribute text, which is why it stands
// without quotes.
constexpr const char* kImageStyle =
    "\t\t\t<image id=\"%s_%s_%d_IMAGE\" style=\"%s\" image=\"%s\" %s/>\r\n";
constexpr const char* kComboBox = "<combobox id=\"%s_COBX\" name=\"%s_COBX\" selected=\"%s\" "
                                  "style=\"%s\" %s %s items=\"%s\"/>";

// USE_ASDEF bits.
constexpr int kUseValueAsDefault = 1;
// The bits combine: a USE_ASDEF of 3 uses the value as default and leaves it untranslated.
constexpr int kDoNotTranslate = 2;

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

using gui::TemplateArg;

void Emit(CNorqString& out, const char* format, std::initializer_list<TemplateArg> args) {
    gui::EmitTemplate(out, format, args);
}

CNorqString Num(long long n) {
    return CNorqString(std::to_string(n));
}

// "ORDERS_CONTENT" gives "ORDERS". Each occurrence goes, wherever it stands in the name.
CNorqString TableId(const CNorqString& name) {
    CNorqString id = name;
    id.ReplaceAll("_CONTENT", "");
    return id;
}

using gui::IsReadOnlyQuery;

// A description format applied to a cell value, then the value escaped for
// GUI XML (unless the cell is markup) or, when empty, a blank.
void FormatCellValue(CNorqString& value, const std::string& format, bool translate, bool escape,
                     bool blankWhenEmpty) {
    // The shared function's last flag means "do not translate", hence the negation.
    gui::FormatCellValue(value, format, !translate);
    if (!value.empty()) {
        if (escape)
            EscapeGuiText(value, 0);
    } else if (blankWhenEmpty) {
        // Set after the escape step, because this text is already in escaped form and would
        // otherwise be escaped once more.
        value = "&amp;nbsp;";
    }
}

std::string Field(IRecSet* rs, int index) {
    std::string text;
    // GetFieldIndex results go in here unchecked: a negative index, for a column the record set
    // lacks, gives the empty text.
    if (index >= 0)
        rs->GetValueFromIdx(index, text);
    return text;
}

} // namespace

// Runs the description statement for one table, fills columns with one entry per record and,
// unless kind is None, appends the header row to out. False means that there is no server or the
// statement gave no record set; nothing has been written to out by then. The kind decides how
// visibility, sorting, width and filters are read, and ztable and filtered matter only for
// z-tables.
bool CXMLDialogVarsTransformer::ReadTableColumns(const CNorqString& descriptionId,
                                                 const CNorqString& tableId,
                                                 std::vector<TableColumnDesc>& columns,
                                                 CNorqString& out, HeaderKind kind,
                                                 CQVZTable* ztable, bool* filtered) {
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return false;
    CDBStringMap variables;
    variables["table_id"] = descriptionId;
    CDBRecSet records;
    if (server->SelectStatement(records.Inner(), "TABELLEN_BESCHREIBUNG", m_sessionPath,
                                variables, 0) < 0 ||
        !records.Get())
        return false;
    IRecSet* rs = records.Get();
    const auto column = [rs](const char* name) { return rs->GetFieldIndex(name); };
    const int width = column("width"), value = column("value"), format = column("format"),
              colStyle = column("col_style"), altStyle = column("alternate_col_style"),
              controlType = column("control_type"), colIndex = column("col_index"),
              handler = column("handler"), useAsDef = column("USE_ASDEF"),
              visible = column("visible"), header = column("header"),
              sortValue = column("sort_value"), filterValue = column("filter_value"),
              headerStyle = column("header_style");
    const bool withHeader = kind != HeaderKind::None;
    if (withHeader)
        Emit(out, "\t\t<TR id=\"%s_COLDESC\" >\r\n", {tableId});
    int c = 0;
    // c counts hidden columns too. They stay in the list, so a header cell and the body cells
    // below it carry the same column number.
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++c) {
        TableColumnDesc col;
        col.width = static_cast<long>(StringToDouble(Field(rs, width).c_str()));
        col.value = Field(rs, value);
        col.format = Field(rs, format);
        col.colStyle = Field(rs, colStyle);
        col.altStyle = Field(rs, altStyle);
        col.controlType = Field(rs, controlType);
        col.colIndex = static_cast<long>(StringToDouble(Field(rs, colIndex).c_str()));
        col.handler = Field(rs, handler);
        col.useAsDef = static_cast<int>(StringToDouble(Field(rs, useAsDef).c_str()));
        col.widthText = Field(rs, width);
        col.filterValue = Field(rs, filterValue);
        col.sortValue = Field(rs, sortValue);
        col.header = Field(rs, header);
        col.headerStyle = Field(rs, headerStyle);
        // Without a header the texts are kept as read, with no store references resolved, and
        // visible keeps its default.
        if (!withHeader) {
            columns.push_back(std::move(col));
            continue;
        }
        CNorqString visibleText = Field(rs, visible);
        ResolveStoreReference(visibleText, m_sessionPath, false, CNorqString());
        // A column is hidden only by the text "false" in any case. A description without a
        // "visible" field shows all its columns, and attribute tables ignore the field.
        col.visible = kind == HeaderKind::Attributes || visible < 0 ||
                      !EqualsNoCase(visibleText, "false");
        CNorqString headerText = Field(rs, header);
        ResolveStoreReference(headerText, m_sessionPath, true, m_guiLanguage);
        EscapeGuiText(headerText, 0);
        CNorqString headerStyleText = Field(rs, headerStyle);
        ResolveStoreReference(headerStyleText, m_sessionPath, true, m_guiLanguage);
        const std::string& sort = col.sortValue;
        CNorqString sortAttribute;
        // Attribute tables treat any sort text as a plain yes. In the other kinds "1" and "true"
        // mean yes, and another text is itself the attribute text, after its references are
        // resolved.
        if (kind == HeaderKind::Attributes) {
            if (!sort.empty())
                sortAttribute = "sortable=\"true\"";
        } else if (sort == "1" || EqualsNoCase(sort, "true")) {
            sortAttribute = "sortable=\"true\"";
        } else {
            sortAttribute = sort;
            gui::ResolveTextReferences(sortAttribute, true, m_sessionPath, true, m_guiLanguage);
        }
        // Z-tables take the width as text: "0" too gives width="0".
        const bool withWidth = kind == HeaderKind::ZTable   ? !col.widthText.empty()
                               : kind == HeaderKind::Table ? col.width >= 1
                                                            : false;
        // The width shares the placeholder of the sort attribute: sort value "1" and width 80 give
        // sortable="true" width="80".
        if (withWidth) {
            if (!sortAttribute.empty())
                sortAttribute += " ";
            sortAttribute += "width=\"" + Num(col.width) + "\"";
        }
        CNorqString filterAttribute =
            col.filterValue.empty() ? CNorqString() : CNorqString("filtrable=\"true\"");
        if (kind == HeaderKind::ZTable && ztable && col.visible && !col.filterValue.empty()) {
            // The column's value names a query parameter of the z-table and
            // the value it starts with ("MAT.default").
            const size_t dot = col.value.find('.');
            ztable->SetParameter(col.value.substr(0, dot),
                                 dot == std::string::npos ? CNorqString()
                                                          : CNorqString(col.value.substr(dot + 1)));
            // The column gets a combobox in the filter row of BuildZTable instead of the filtrable
            // mark, and filtered tells that method to write the row.
            filterAttribute.clear();
            if (filtered)
                *filtered = true;
        }
        if (col.visible)
            Emit(out, kHeaderCell,
                 {tableId, c, filterAttribute, sortAttribute, headerText, headerStyleText});
        // The move empties col, so it must come after the header cell is written.
        columns.push_back(std::move(col));
    }
    if (withHeader)
        out += "\t\t</TR>\r\n";
    return true;
}

// Writes one cell of a "table" or "dbtable" row, choosing the template by the column's control
// type. The value is inserted as it stands, so the caller must have formatted and escaped it.
// rowPath is the row's place in the store and is empty for database rows.
void CXMLDialogVarsTransformer::EmitTableCell(const TableColumnDesc& col, int c, long r,
                                              const CNorqString& tableId, const CNorqString& key,
                                              const CNorqString& rowPath,
                                              const CNorqString& rowStyle, bool alternate,
                                              CNorqString value, CNorqString& out) {
    // The caller still counts the hidden column, so the numbers of the cells after it do not
    // shift.
    if (!col.visible)
        return;
    // The row's own style wins, then the alternate style on every second row, then the column
    // style. An empty alternate style falls back to the column style.
    CNorqString style = rowStyle;
    if (style.empty())
        style = alternate && !col.altStyle.empty() ? col.altStyle : col.colStyle;
    ResolveStoreReference(style, m_sessionPath, false, CNorqString());
    // The control type may itself be a store reference, so it is resolved before it is compared.
    CNorqString type = col.controlType;
    ResolveStoreReference(type, m_sessionPath, false, CNorqString());
    const CNorqString widthAttribute =
        col.width >= 1 ? CNorqString("width=\"" + Num(col.width) + "\"")
                       : CNorqString();
    const int cell = static_cast<int>(r);
    const auto cellStart = [&](bool withWidth) {
        if (withWidth && !widthAttribute.empty())
            Emit(out, kCellStartWidth, {tableId, cell, c, style, widthAttribute});
        else
            Emit(out, kCellStart, {tableId, cell, c, style});
    };
    // Makes control ids unique within the table: table "T", row key "7" and column index 2 give
    // "T_7_2_EDIT" for an edit field and "T_7_2_CHB" for a checkbox.
    const CNorqString controlKey = key + "_" + Num(col.colIndex);
    if (EqualsNoCase(type, "image")) {
        cellStart(true);
        // For images the alternate column style also styles the image itself, in addition to its
        // use for the cell above.
        if (!col.altStyle.empty())
            Emit(out, kImageStyle, {tableId, key, col.colIndex, col.altStyle, value, col.handler});
        else
            Emit(out, kImage, {tableId, key, col.colIndex, value, col.handler});
        out += kCellEnd;
    } else if (EqualsNoCase(type, "xml")) {
        cellStart(true);
        // The value is markup and becomes the cell's content; for this control type the callers
        // leave out the escape.
        out += value;
        out += kCellEnd;
    } else if (EqualsNoCase(type, "edit")) {
        cellStart(false);
        // The width goes to the edit field and not to the cell, and the field takes the plain
        // column style, not the row or alternate style.
        Emit(out, kEdit,
             {tableId + "_" + controlKey + "_EDIT", value, col.colStyle, widthAttribute,
              col.handler});
        out += kCellEnd;
    } else if (EqualsNoCase(type, "checkbox")) {
        cellStart(false);
        const CNorqString id = tableId + "_" + controlKey + "_CHB";
        Emit(out, kCheckBox, {id, id, value, col.handler});
        out += kCellEnd;
    } else if (EqualsNoCase(type, "combobox")) {
        const CNorqString id = tableId + "_" + controlKey;
        Emit(out, kCellStart, {tableId, cell, c, style});
        CQVSStore& store = GetGlobalStore();
        CNorqString items;
        // The first text found wins: COMBOBOX_ITEMS of the row, then the column's own list, such
        // as "COLOR_COMBOBOX_ITEMS" for column "COLOR", then the text at the column's value.
        // Database rows have no row path and get an empty list.
        if (!rowPath.empty() &&
            !store.GetString(JoinStoragePath(rowPath, "COMBOBOX_ITEMS").c_str(), items) &&
            !store.GetString(JoinStoragePath(rowPath, col.value + "_COMBOBOX_ITEMS").c_str(),
                             items))
            store.GetString(JoinStoragePath(rowPath, col.value).c_str(), items);
        // The list may be a reference to one kept elsewhere in the store, so that many rows can
        // share it.
        ResolveStoreReference(items, m_sessionPath, false, CNorqString());
        Emit(out, kComboBox, {id, id, value, style, widthAttribute, col.handler, items});
        out += kCellEnd;
    } else if (!widthAttribute.empty()) {
        Emit(out, kTextCellWidth, {tableId, cell, c, value, style, widthAttribute, col.handler});
    } else {
        Emit(out, kTextCell, {tableId, cell, c, value, style, col.handler});
    }
}

// Draws the "table" kind from a store array and sends the other kinds to their own methods. Header
// and rows are collected in a local text that is copied to out at the end. When the data node is
// missing, out gets the header alone and the result is false.
bool CXMLDialogVarsTransformer::BuildTable(const Row& row, const CNorqString& name,
                                           CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    const std::string& kind = DeclarationField(row, decl.progVarUsage);
    // These two kinds read their column description themselves, with their own header kind, so
    // they leave before the read below.
    if (EqualsNoCase(kind, "ztable"))
        return BuildZTable(row, name, out);
    if (EqualsNoCase(kind, "attrtable"))
        return BuildAttributeTable(row, name, out);
    out.clear();
    const bool fromDatabase = EqualsNoCase(kind, "dbtable");
    const CNorqString tableId = TableId(name);
    CNorqString descriptionId;
    ReadTableDescriptionRef(row, descriptionId);
    std::vector<TableColumnDesc> columns;
    CNorqString text;
    text.reserve(256 * 1024);
    if (!ReadTableColumns(descriptionId, tableId, columns, text)) {
        // Only database tables have a second way to be drawn when no column description can be
        // read.
        if (fromDatabase)
            return BuildDbTableWithBuilder(row, name, out);
        return false;
    }
    CQVSStore& store = GetGlobalStore();
    const std::string& context = DeclarationField(row, decl.progContext);
    const std::string& variable = DeclarationField(row, decl.progVar);
    bool alternate = false;
    if (fromDatabase)
        return BuildDbTableRows(row, tableId, columns, text, out);

    CNorqString dataPath;
    BuildStoragePath(m_sessionPath, context, variable, dataPath);
    if (!store.Exists(dataPath.c_str())) {
        out = text;
        return false;
    }
    CNorqString firstKey;
    store.GetKeyNameAt(dataPath.c_str(), 0, firstKey);
    // Only the first child is asked: if it has a row_index, all rows of the table are keyed by
    // theirs.
    const bool keyed =
        !firstKey.empty() &&
        store.Exists(JoinStoragePath(dataPath + "[" + firstKey + "]", "row_index").c_str());
    // The paging state is kept per table id below the session, apart from the table's data.
    const CNorqString nodeAttr = JoinStoragePath(
        JoinStoragePath(m_sessionPath, "DRALOTRANSFORM.NODE_ATTR"), tableId);
    int pageSize = 0, topRow = 0;
    store.GetInt(JoinStoragePath(nodeAttr, "PAGESIZE").c_str(), pageSize);
    store.GetInt(JoinStoragePath(nodeAttr, "PAGETOPROW").c_str(), topRow);
    const int count = store.GetCount(dataPath.c_str());
    // Array indexes end at the node's next index: children that are no
    // array elements can never make the walk run on.
    CNorqString nextText;
    const int64_t lastIndex = store.GetNextIndex(dataPath.c_str(), nextText);
    int64_t j = 0;
    int emitted = 0;
    // i counts the elements and j is the array index, which may have gaps. With elements at 0, 2
    // and 5, i runs 0, 1, 2 while the inner loop moves j to 0, 2 and 5.
    for (long i = 0; i < count; ++i, ++j) {
        while (j < lastIndex && !store.Exists((dataPath + "[" + Num(j) + "]").c_str()))
            ++j;
        if (j >= lastIndex)
            break;
        const CNorqString rowPath = dataPath + "[" + Num(j) + "]";
        CNorqString key = std::to_string(j);
        // Rows before the page are skipped only after j has found their element, so i and j stay
        // in step. With a top row of 20 and a page size of 10, rows 20 to 29 are drawn and keep
        // these numbers.
        if (i < topRow)
            continue;
        // A page size of 0 means no limit.
        if (pageSize > 0 && emitted >= pageSize)
            break;
        // "IT" below the session points to the current row. It must be set before the cells are
        // drawn, because EmitTableCell resolves styles and control types as store references and
        // these may go through it.
        store.SetAlias(JoinStoragePath(m_sessionPath, "IT").c_str(), rowPath.c_str(), false, true);
        CNorqString userData;
        store.GetString(JoinStoragePath(rowPath, "userdata").c_str(), userData);
        if (keyed) {
            store.GetString(JoinStoragePath(rowPath, "row_index").c_str(), key);
            Emit(text, userData.empty() ? kKeyedRow : kKeyedRowUserData, {tableId, key, userData});
        } else {
            // Without row_index the key is the row's running number, not its array index, so gaps
            // in the array do not show in the ids.
            key = std::to_string(i);
            Emit(text, userData.empty() ? kRow : kRowUserData, {tableId, i, userData});
        }
        CNorqString rowStyle;
        store.GetString(JoinStoragePath(rowPath, "style").c_str(), rowStyle);
        for (size_t c = 0; c < columns.size(); ++c) {
            const TableColumnDesc& col = columns[c];
            CNorqString valuePath = col.value;
            const size_t dot = valuePath.rfind('.');
            // A column that names the unit list shows the unit: "MAT.UNITS" is read as "MAT.UNIT".
            // Only a last path part that is exactly "UNITS" is changed.
            if (valuePath.substr(dot == CNorqString::npos ? 0 : dot + 1) == "UNITS")
                valuePath.pop_back();
            CNorqString value;
            const CNorqString cellPath = JoinStoragePath(rowPath, valuePath);
            // For images the default bit means that the description's value is the image, and the
            // store is not asked. For other types the bit counts only when the row has no such
            // value.
            if (EqualsNoCase(col.controlType, "image")) {
                if (col.useAsDef & kUseValueAsDefault)
                    value = col.value;
                else
                    store.GetString(cellPath.c_str(), value);
            } else if (!store.GetString(cellPath.c_str(), value)) {
                value = (col.useAsDef & kUseValueAsDefault) ? CNorqString(col.value)
                                                            : CNorqString();
            }
            // Cells with a control type stay empty when their value is empty; the blank is for
            // plain text cells alone.
            FormatCellValue(value, col.format, !(col.useAsDef & kDoNotTranslate),
                            !EqualsNoCase(col.controlType, "xml"), col.controlType.empty());
            EmitTableCell(col, static_cast<int>(c), i, tableId, key, rowPath, rowStyle,
                          alternate, value, text);
        }
        text += "\t</TR>\r\n";
        alternate = !alternate;
        ++emitted;
    }
    out = text;
    return true;
}

// Draws the rows of a "dbtable" from a record set. text comes in with the header row, and the rows
// are appended to it. There is no paging here: each record gives a row.
bool CXMLDialogVarsTransformer::BuildDbTableRows(const Row& row, const CNorqString& tableId,
                                                 const std::vector<TableColumnDesc>& columns,
                                                 CNorqString& text, CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    const std::string& context = DeclarationField(row, decl.progContext);
    const std::string& variable = DeclarationField(row, decl.progVar);
    CDBServer* server = GetApp()->GetDBServer();
    CQVSStore& store = GetGlobalStore();
    // Set before anything can fail, so that each early return still leaves the header row in out.
    out = text;
    if (!server)
        return false;
    CDBRecSet records;
    // With context "ST" the variable is the store path of an SQL text. Otherwise it names a
    // statement, which runs with the transformer's variables.
    if (context == "ST") {
        CNorqString sql;
        if (!store.GetString(JoinStoragePath(m_sessionPath, variable).c_str(), sql) ||
            sql.empty())
            return false;
        // The text comes from the store, so it runs only when it passes this test. If it does not,
        // the refusal is logged with the table id and the table shows its header alone.
        if (!IsReadOnlyQuery(sql)) {
            LogPrintf(GetLogFile(),
                      "[DRALO: table %s: the stored SQL text is not one reading statement and "
                      "does not run]\n",
                      tableId.c_str());
            return false;
        }
        // A result of 0 counts as failure here, while the named statement below fails only on a
        // negative one.
        if (server->Select(server->GetDefaultDatabase(), sql, records.Inner(), 0) <= 0 ||
            !records.Get())
            return false;
    } else if (server->SelectStatement(records.Inner(), variable, m_sessionPath,
                                       ToStatementVariables(m_variables), 0) < 0) {
        return false;
    }
    IRecSet* rs = records.Get();
    if (!rs)
        return true;
    const int keyColumn = rs->GetFieldIndex("row_index");
    const std::string& unitCtrl = DeclarationField(row, decl.unitCtrlId);
    // The declaration's unit field names the column that holds each row's user data. -1 stands for
    // no such column, and the one table-wide text is used instead.
    const int userDataColumn = unitCtrl.empty() ? -1 : rs->GetFieldIndex(unitCtrl);
    CNorqString topUserData, topStyle;
    store.GetString("userdata", topUserData);
    // Passed as the row style of each row, so a text here overrides the column and alternate
    // styles of the whole table.
    store.GetString("style", topStyle);
    bool alternate = false;
    long r = 0;
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++r) {
        CNorqString key = std::to_string(r);
        const CNorqString userData =
            userDataColumn >= 0 ? CNorqString(Field(rs, userDataColumn)) : topUserData;
        if (keyColumn >= 0) {
            key = Field(rs, keyColumn);
            Emit(text, userDataColumn >= 0 ? kKeyedRowUserData : kKeyedRow,
                 {tableId, key, userData});
        } else {
            Emit(text, userData.empty() ? kRow : kRowUserData, {tableId, r, userData});
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            const TableColumnDesc& col = columns[c];
            CNorqString value;
            // A column the record set lacks shows the description's value if the default bit is
            // set, else nothing. A field that exists but is empty gets no default.
            const int index = rs->GetFieldIndex(col.value);
            if (index >= 0)
                value = Field(rs, index);
            else if (col.useAsDef & kUseValueAsDefault)
                value = col.value;
            FormatCellValue(value, col.format, !(col.useAsDef & kDoNotTranslate),
                            !EqualsNoCase(col.controlType, "xml"), col.controlType.empty());
            EmitTableCell(col, static_cast<int>(c), r, tableId, key, CNorqString(), topStyle,
                          alternate, value, text);
        }
        text += "\t</TR>\r\n";
        alternate = !alternate;
    }
    out = text;
    return true;
}

// The way to draw a database table without a column description: the registered extension gets the
// session, mask and variables first and then writes the whole table itself.
bool CXMLDialogVarsTransformer::BuildDbTableWithBuilder(const Row& row, const CNorqString& name,
                                                        CNorqString& out) {
    // The data-base table builder is registered under "SDBTABLE"; without
    // it the table stays empty.
    if (IXMLBuilderExtension* builder = FindBuilderExtension("SDBTABLE")) {
        builder->Init(m_sessionPath, m_maskName, m_variables);
        return builder->OnTag(row, name, out, nullptr);
    }
    out.clear();
    return false;
}

// Gives the state of a checkbox as text. A value missing from the store counts as "false", so the
// result is always true.
bool CXMLDialogVarsTransformer::BuildCheckBox(const Row& row, const CNorqString& /*name*/,
                                              CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    CNorqString path;
    BuildStoragePath(m_sessionPath, DeclarationField(row, decl.progContext),
                     DeclarationField(row, decl.progVar), path);
    if (!GetGlobalStore().GetString(path.c_str(), out))
        out = "false";
    // The state is text in an attribute: "true" and "false" pass unchanged.
    EscapeGuiText(out, 0);
    return true;
}

namespace {

// Adds one "value=text" item to a list separated by "|": ("1", "Red") and then ("2", "Blue") give
// "1=Red|2=Blue". "=" divides value and text, which is why one inside the text is escaped.
void AppendComboItem(CNorqString& out, const CNorqString& value, CNorqString text) {
    EscapeGuiText(text, 0);
    EscapeEquals(text);
    if (!out.empty())
        out += "|";
    out += value + "=" + text;
}

} // namespace

// Builds the item list of a combobox, from a statement for "dbcombobox" and from the store
// otherwise. A source without entries gives an empty list and true; false means that the statement
// failed or the store path does not exist.
bool CXMLDialogVarsTransformer::BuildComboBox(const Row& row, const CNorqString& /*name*/,
                                              CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    const std::string& kind = DeclarationField(row, decl.progVarUsage);
    out.clear();
    if (EqualsNoCase(kind, "dbcombobox")) {
        CDBServer* server = GetApp()->GetDBServer();
        CDBRecSet records;
        if (!server ||
            server->SelectStatement(records.Inner(), DeclarationField(row, decl.progVar),
                                    m_sessionPath, ToStatementVariables(m_variables), 0) < 0)
            return false;
        IRecSet* rs = records.Get();
        if (!rs)
            return true;
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            CNorqString text;
            // The statement's columns count by position: the first is the value, the second the
            // text, and only the text is translated.
            GetApp()->Translate(text, CNorqString(Field(rs, 1)), 1);
            AppendComboItem(out, CNorqString(Field(rs, 0)), text);
        }
        return true;
    }
    CQVSStore& store = GetGlobalStore();
    CNorqString path;
    BuildStoragePath(m_sessionPath, DeclarationField(row, decl.progContext),
                     DeclarationField(row, decl.progVar), path);
    if (!store.Exists(path.c_str()))
        return false;
    const size_t dot = path.rfind('.');
    const CNorqString last = path.substr(dot == CNorqString::npos ? 0 : dot + 1);
    // These nodes are read as one finished text instead of being walked as an array.
    if (last == "UNITS" || last == "UNITIDS") {
        store.GetString(path.c_str(), out);
        EscapeGuiText(out, 0);
        return true;
    }
    // In this kind the unit and description fields name the children that hold an item's value and
    // text. Left empty, they mean "id" and "text".
    CNorqString valueKey = DeclarationField(row, decl.unitCtrlId);
    CNorqString textKey = DeclarationField(row, decl.descriptionId);
    if (valueKey.empty())
        valueKey = "id";
    if (textKey.empty())
        textKey = "text";
    const int count = store.GetCount(path.c_str());
    CNorqString nextText;
    const int64_t lastIndex = store.GetNextIndex(path.c_str(), nextText);
    int64_t j = 0;
    // The same walk as in BuildTable: i counts elements, j passes over gaps in the array, and the
    // next index bounds the search.
    for (int i = 0; i < count; ++i, ++j) {
        while (j < lastIndex && !store.Exists((path + "[" + Num(j) + "]").c_str()))
            ++j;
        if (j >= lastIndex)
            break;
        const CNorqString element = path + "[" + Num(j) + "]";
        CNorqString value, text;
        store.GetString(JoinStoragePath(element, valueKey).c_str(), value);
        store.GetString(JoinStoragePath(element, textKey).c_str(), text);
        AppendComboItem(out, value, text);
    }
    return true;
}

// Writes the page navigator that belongs to a table, from the START, END, SEL and MAXPAGES numbers
// at the variable's store node. It reads only from the store, so a context other than empty or
// "ST" gives false.
bool CXMLDialogVarsTransformer::BuildRpnTable(const Row& row, const CNorqString& name,
                                              CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    const std::string& context = DeclarationField(row, decl.progContext);
    out.clear();
    if (!context.empty() && context != "ST")
        return false;
    CNorqString tableId = name;
    // Takes the ending off as often as it is there, "T_CONTENT_CONTENT" giving "T", but leaves it
    // alone inside the name, unlike TableId.
    while (tableId.size() >= 8 && tableId.compare(tableId.size() - 8, 8, "_CONTENT") == 0)
        tableId.resize(tableId.size() - 8);
    const CNorqString node = JoinStoragePath(m_sessionPath, DeclarationField(row, decl.progVar));
    CQVSStore& store = GetGlobalStore();
    int start = 0, end = 0, selected = 0, pages = 0;
    store.GetInt(JoinStoragePath(node, "START").c_str(), start);
    store.GetInt(JoinStoragePath(node, "END").c_str(), end);
    store.GetInt(JoinStoragePath(node, "SEL").c_str(), selected);
    store.GetInt(JoinStoragePath(node, "MAXPAGES").c_str(), pages);
    gui::BuildPageNavigator(tableId, start, end, selected, pages, out);
    return true;
}

namespace {

constexpr const char* kButton =
    "\t\t\t<button id=\"%s\" name=\"%s\" text=\"%s\" disabled=\"false\" %s/>\n";

// What a cell of a z-table or an attribute table shows and where its
// controls point.
struct ObjectCell {
    // Points into the caller's column list and is not owned, so the list must not change while the
    // cell is in use.
    const CXMLDialogVarsTransformer::TableColumnDesc* col = nullptr;
    int c = 0;
    long r = 0;
    CNorqString rowKey;
    // Already resolved: EmitObjectCell writes style and value as they are and looks up no store
    // references.
    CNorqString style;
    CNorqString widthAttribute;
    CNorqString value;
    // Set by the caller, because an edit field may carry a store reference as its id instead of
    // one made from the table and row.
    CNorqString editId;
    // Button cells (z-tables only): the text shown.
    bool buttons = false;
    CNorqString buttonText;
};

// A cell by its control type; image cells name the column by its position.
void EmitObjectCell(const ObjectCell& cell, const CNorqString& tableId, CNorqString& out) {
    const auto& col = *cell.col;
    const int r = static_cast<int>(cell.r);
    const auto start = [&](bool withWidth) {
        if (withWidth && !cell.widthAttribute.empty())
            Emit(out, kCellStartWidth, {tableId, r, cell.c, cell.style, cell.widthAttribute});
        else
            Emit(out, kCellStart, {tableId, r, cell.c, cell.style});
    };
    // Row key and column index together, such as "4_2", keep the ids of checkboxes and buttons
    // apart within one table.
    const CNorqString control = cell.rowKey + "_" + Num(col.colIndex);
    if (EqualsNoCase(col.controlType, "image")) {
        start(true);
        Emit(out, kImage, {tableId, cell.rowKey, cell.c, cell.value, col.handler});
        out += kCellEnd;
    } else if (EqualsNoCase(col.controlType, "edit")) {
        start(false);
        Emit(out, kEdit,
             {cell.editId, cell.value, col.colStyle, cell.widthAttribute, col.handler});
        out += kCellEnd;
    } else if (EqualsNoCase(col.controlType, "checkbox")) {
        start(false);
        const CNorqString id = tableId + "_" + control + "_CHB";
        Emit(out, kCheckBox, {id, id, cell.value, col.handler});
        out += kCellEnd;
    } else if (cell.buttons && EqualsNoCase(col.controlType, "button")) {
        start(false);
        const CNorqString id = "BUTTON_" + tableId + "_" + control;
        Emit(out, kButton, {id, id, cell.buttonText, col.handler});
        out += kCellEnd;
    } else if (!cell.widthAttribute.empty()) {
        Emit(out, kTextCellWidth,
             {tableId, r, cell.c, cell.value, cell.style, cell.widthAttribute, col.handler});
    } else {
        Emit(out, kTextCell, {tableId, r, cell.c, cell.value, cell.style, col.handler});
    }
}

// Null when the path holds no object. The callers use the pointer without freeing it.
IQVSObject* StoredObject(const CNorqString& path) {
    IQVSObject* object = nullptr;
    return GetGlobalStore().GetNode(path.c_str(), object) ? object : nullptr;
}

// A null object gives the empty text, so callers can pass a lookup result on unchecked.
CNorqString ObjectText(IQVObject* object, const std::string& path) {
    CNorqString out;
    if (object)
        object->GetValueAsString(path.c_str(), out, static_cast<IFormat*>(nullptr),
                                 static_cast<IQVContext*>(nullptr));
    return out;
}

} // namespace

// Finds or makes the z-table object in the store, brings it up to date and draws it with an
// optional filter row. The object stays in the store between requests, so its parameters and the
// filter choices last. False comes back when no z-table can be had at the path or the column
// description cannot be read.
bool CXMLDialogVarsTransformer::BuildZTable(const Row& row, const CNorqString& name,
                                            CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    out.clear();
    out.reserve(1 << 20);
    const CNorqString tableId = TableId(name);
    const std::string& context = DeclarationField(row, decl.progContext);
    const std::string& variable = DeclarationField(row, decl.progVar);
    if (context.empty())
        return false;
    CQVSStore& store = GetGlobalStore();
    // With "ST" the variable is the object's path. Otherwise the context is the path and the
    // variable names the statement that fills a new table.
    const CNorqString relative = context == "ST" ? variable : context;
    const CNorqString path = JoinStoragePath(m_sessionPath, relative);
    IQVSObject* stored = StoredObject(path);
    auto* ztable = dynamic_cast<CQVZTable*>(stored);
    bool made = false;
    if (!ztable && context == "ST") {
        auto* container = dynamic_cast<CQVContainer*>(stored);
        if (!container)
            return false;
        // A container kept where a z-table is declared becomes one.
        auto replacement = std::make_unique<CQVZTable>(*container);
        // The pointer is released only after the store has accepted the object. If it refuses, the
        // unique_ptr still owns the object and deletes it.
        if (!store.SetObject(path.c_str(), replacement.get(), false))
            return false;
        ztable = replacement.release();
        made = true;
    } else if (!ztable) {
        // Something else already lies at the path; it is left as it is and not overwritten.
        if (stored || store.Exists(path.c_str()))
            return false;
        std::unique_ptr<CQVZTable> fresh;
        CDataServer* server = GetCatalogDataServer();
        // The declaration's format field can name a catalogue object to copy the new table from.
        // Without a server or such an object the table starts empty.
        CQVContainer* prototype =
            server ? server->GetObject(DeclarationField(row, decl.format)) : nullptr;
        fresh = prototype ? std::make_unique<CQVZTable>(*prototype) : std::make_unique<CQVZTable>();
        // The statement's name and the session must be set before the Update below, which fills
        // the table.
        fresh->SetValueAsString("SQLID", variable.c_str(), nullptr);
        fresh->SetContextText(m_sessionPath);
        if (!store.SetObject(path.c_str(), fresh.get(), false))
            return false;
        ztable = fresh.release();
        made = true;
    }
    CQVContextValueMap values = ToStatementVariables(m_variables);
    CContextInfo info("", m_sessionPath, &values);
    // A table made just now is always filled. A kept one is forced only when it reports that it no
    // longer fits the current variables.
    const bool force = made || !ztable->IsUpToDate(&info, true);
    ztable->Update(&info, force);
    // The table may still stand where an earlier drawing left it, at its end, so it is rewound
    // before the rows are read.
    ztable->MoveFirst();

    CNorqString descriptionId;
    ReadTableDescriptionRef(row, descriptionId);
    std::vector<TableColumnDesc> columns;
    bool filtered = false;
    if (!ReadTableColumns(descriptionId, tableId, columns, out, HeaderKind::ZTable, ztable,
                          &filtered))
        return false;
    // The filter row has one cell per visible column, so that it lines up with the header: a blank
    // for a column without filter, an empty cell when the table offers no list for the parameter,
    // else a combobox.
    if (filtered) {
        std::map<CNorqString, CNorqString> lists;
        ztable->CollectParameterValues(lists);
        Emit(out, "\t\t<TR id=\"%s_FILTER\" >\r\n", {tableId});
        for (const TableColumnDesc& col : columns) {
            if (!col.visible)
                continue;
            if (col.filterValue.empty()) {
                out += "\t\t\t<td text=\"&nbsp;\"/>\n";
                continue;
            }
            // The same split as in ReadTableColumns, so "MAT.default" looks up the list under
            // "MAT", the name the parameter was set with.
            const CNorqString parameter(col.value.substr(0, col.value.find('.')));
            auto list = lists.find(parameter);
            if (list == lists.end()) {
                out += "\t\t\t<td/>\n";
                continue;
            }
            const CNorqString parameterPath = "__PARAM__." + parameter;
            // Read back from the table itself, so the combobox shows the choice now in force.
            CNorqString selected = ObjectText(ztable, parameterPath);
            EscapeGuiText(selected, 0);
            // The id is a store reference into the kept z-table: the submitted
            // choice goes straight into the parameter.
            std::string cell = "\t\t\t<td><combobox id=\"*.";
            // For a table at "ORDERS" and parameter "MAT" the id is "*.ORDERS.__PARAM__.MAT". The
            // leading "=|" of the items is an entry with empty value and text, which lets the user
            // choose nothing.
            cell += relative + "." + parameterPath + "\" items=\"=|";
            cell += list->second + "\" selected=\"";
            cell += selected + "\" style=\"";
            cell += col.headerStyle;
            cell += "\" onchanged=\"onTableFilter(this,'";
            cell += parameter + "')\"/></td>\n";
            out += cell;
        }
        out += "\t\t</TR>\r\n";
    }

    const std::string& unitCtrl = DeclarationField(row, decl.unitCtrlId);
    const bool keyed = ztable->GetFieldIndex("row_index") >= 0;
    const long count = ztable->GetRecordCount();
    // The record position and r move together. The loop ends at whichever comes first, the record
    // count or the end of the table.
    for (long r = 0; r < count && !ztable->IsEOF(); ++r, ztable->MoveNext()) {
        const CNorqString userData = unitCtrl.empty() ? CNorqString() : ObjectText(ztable, unitCtrl);
        // Control ids use the row number even in a keyed table: a row whose row_index is "A7"
        // carries "A7" in its row id, while its first edit fields are named by "0".
        const CNorqString rowKey = Num(r);
        if (keyed) {
            std::string key;
            // The qualified name calls the record set's own GetValue, whatever CQVZTable declares
            // under that name.
            ztable->CDBRecSet::GetValue("row_index", key);
            Emit(out, userData.empty() ? kKeyedRow : kKeyedRowUserData, {tableId, key, userData});
        } else {
            Emit(out, userData.empty() ? kRow : kRowUserData, {tableId, r, userData});
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            const TableColumnDesc& col = columns[c];
            // Skipped without renumbering: c is the position in the full list, as in the header.
            if (!col.visible)
                continue;
            ObjectCell cell;
            cell.col = &col;
            cell.c = static_cast<int>(c);
            cell.r = r;
            cell.rowKey = rowKey;
            cell.style = col.colStyle;
            cell.value = ObjectText(ztable, col.value);
            // Escaped for each control type, since z-tables have no "xml" cells whose value would
            // be markup.
            FormatCellValue(cell.value, col.format, !(col.useAsDef & kDoNotTranslate), true,
                            col.controlType.empty());
            ResolveStoreReference(cell.style, m_sessionPath, false, CNorqString());
            // Tests the text, as the header does, so a width of "0" is written in both places.
            if (!col.widthText.empty())
                cell.widthAttribute = "width=\"" + Num(col.width) + "\"";
            cell.editId = tableId + "_" + rowKey + "_" + Num(col.colIndex) + "_EDIT";
            cell.buttons = true;
            cell.buttonText = cell.value;
            // A button without a value is labelled with the column's value entry instead: a column
            // described as "Open", with no such field in the table, shows "Open", translated
            // unless the column forbids it.
            if ((cell.value.empty() || cell.value == "&amp;nbsp;") && !col.value.empty()) {
                cell.buttonText = col.value;
                FormatCellValue(cell.buttonText, col.format, !(col.useAsDef & kDoNotTranslate),
                                true, true);
            }
            EmitObjectCell(cell, tableId, out);
        }
        out += "\t</TR>\r\n";
    }
    return true;
}

// Shows the attributes of one container, one row per attribute or, for an attribute with a range,
// one per element. The container comes from the store for context "ST", else from the catalogue.
// The header is written before the container is looked up, so when there is none out holds the
// header row and the result is false.
bool CXMLDialogVarsTransformer::BuildAttributeTable(const Row& row, const CNorqString& name,
                                                    CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    out.clear();
    out.reserve(1 << 20);
    const CNorqString tableId = TableId(name);
    const std::string& description = DeclarationField(row, decl.descriptionId);
    const std::string& variable = DeclarationField(row, decl.progVar);
    // Also the id under which the pre-conditions are loaded further down, so both fall back to the
    // variable together.
    const CNorqString descriptionId(description.empty() ? variable : description);
    std::vector<TableColumnDesc> columns;
    if (!ReadTableColumns(descriptionId, tableId, columns, out, HeaderKind::Attributes))
        return false;
    CQVContainer* object = nullptr;
    if (DeclarationField(row, decl.progContext) == "ST") {
        object = dynamic_cast<CQVContainer*>(
            StoredObject(JoinStoragePath(m_sessionPath, variable)));
    } else if (CDataServer* server = GetCatalogDataServer()) {
        object = server->GetObject(variable);
    }
    if (!object)
        return false;

    // The attributes: the pre-condition list of the description id with a
    // yes or no per entry, else the container's children but ID.
    CQVConfPreCondition preconditions(m_sessionPath);
    preconditions.Load(descriptionId);
    std::vector<std::pair<CNorqString, bool>> attributes;
    // With a pre-condition list its entries decide which attributes appear and in what order, and
    // the container's own children are not looked at.
    if (!preconditions.AttributeList.empty()) {
        CQVContextValueMap values = ToStatementVariables(m_variables);
        CContextInfo info("", m_sessionPath, &values);
        for (const auto& entry : preconditions.AttributeList)
            attributes.emplace_back(entry.first, preconditions.Evaluate(entry, object, &info));
    } else {
        for (const auto& [child, value] : object->Children())
            attributes.emplace_back(child, child != "ID");
    }

    bool alternate = false;
    for (size_t n = 0; n < attributes.size(); ++n) {
        const auto& [attribute, shown] = attributes[n];
        if (!shown)
            continue;
        // Hidden attributes count too: with the second of three hidden, the rows are numbered 0
        // and 2. A row number thus belongs to its attribute and does not move when another one is
        // hidden.
        const long r = static_cast<long>(n);
        const CNorqString rowKey = Num(r);
        // A value with a range gives one row per element of the range.
        std::vector<CVariant> rowValues;
        // The entry itself: an attribute object stays an object.
        const CVariant* entry = object->FindChild(attribute);
        // An attribute that the container lacks gives an empty value and still gets its row.
        const CVariant value = entry ? *entry : CVariant();
        CQVRange* elements = nullptr;
        if (IQVObject* attributeObject = value.GetObject())
            elements = dynamic_cast<CQVRange*>(attributeObject->GetRange());
        // An existing but empty range adds nothing to the list, so the attribute gets no row at
        // all.
        if (elements)
            for (int i = 0; i < elements->GetSize(); ++i)
                rowValues.push_back(elements->At(i));
        else
            rowValues.push_back(value);
        const bool single = !elements;
        for (size_t e = 0; e < rowValues.size(); ++e) {
            const CVariant& rowValue = rowValues[e];
            Emit(out, kRow, {tableId, r});
            for (size_t c = 0; c < columns.size(); ++c) {
                const TableColumnDesc& col = columns[c];
                CNorqString text;
                // Only the first row of a range names the attribute. For plain values the name
                // cells of the later rows stay blank.
                if (e == 0 && col.value == "ATTRIBUTE") {
                    GetApp()->TranslateAttribute(text, attribute, 1);
                } else if (e == 0 && col.value == "ATTRIBUTE.IDENT") {
                    if (CDataServer* server = GetCatalogDataServer())
                        text = server->QueryAttrIdent(attribute);
                } else if (IQVObject* valueObject = rowValue.GetObject()) {
                    text = ObjectText(valueObject, col.value);
                } else if (col.value.empty() || col.value.rfind("VALUE", 0) == 0 ||
                           col.value.rfind("RAW", 0) == 0) {
                    text = col.format.empty() ? rowValue.ToString()
                                              : rowValue.Format(col.format.c_str());
                    EscapeGuiText(text, 0);
                }
                if (text.empty() && col.controlType.empty())
                    text = "&amp;nbsp;";
                ObjectCell cell;
                cell.col = &col;
                cell.c = static_cast<int>(c);
                cell.r = r;
                cell.rowKey = rowKey;
                cell.style = alternate && !col.altStyle.empty() ? col.altStyle : col.colStyle;
                cell.value = text;
                ResolveStoreReference(cell.style, m_sessionPath, false, CNorqString());
                if (col.width >= 1)
                    cell.widthAttribute = "width=\"" + Num(col.width) + "\"";
                // A single row edits the stored container's attribute directly.
                cell.editId = single ? "*." + std::string(JoinStoragePath(JoinStoragePath(variable, attribute),
                                                                col.value))
                                     : tableId + "_" + rowKey + "_" + Num(col.colIndex) + "_EDIT";
                EmitObjectCell(cell, tableId, out);
            }
            out += "\t</TR>\r\n";
            // Changes with each row written, not with each attribute, so the elements of a range
            // alternate as well.
            alternate = !alternate;
        }
    }
    return true;
}

// Shows one record upright: each description entry becomes a row with its header on the left and
// the value on the right. No header row is written, and visibility is not read in this mode, so no
// entry is left out.
bool CXMLDialogVarsTransformer::BuildTransposedTable(const Row& row, const CNorqString& name,
                                                     CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    out.clear();
    out.reserve(1 << 20);
    const CNorqString tableId = TableId(name);
    const std::string& variable = DeclarationField(row, decl.progVar);
    CNorqString descriptionId(DeclarationField(row, decl.descriptionId));
    // The description id falls back to the variable and then to the context, so a table can be
    // described under the name of its statement.
    if (descriptionId.empty())
        descriptionId = variable.empty() ? DeclarationField(row, decl.progContext) : variable;
    CDBServer* server = GetApp()->GetDBServer();
    CDBRecSet records;
    if (!server ||
        server->SelectStatement(records.Inner(), variable, m_sessionPath,
                                ToStatementVariables(m_variables), 0) < 0 ||
        !records.Get() || records.Get()->GetFieldCount() <= 0)
        // A statement that fails gives a record set without columns.
        return false;
    std::vector<TableColumnDesc> columns;
    if (!ReadTableColumns(descriptionId, tableId, columns, out, HeaderKind::None))
        return false;
    // The first record only: each description row shows one of its columns.
    IRecSet* rs = records.Get();
    rs->MoveFirst();
    // A statement may succeed and yet give no record. The rows are drawn all the same, with the
    // fallback of the value below.
    const bool hasRecord = !rs->IsEOF();
    for (size_t i = 0; i < columns.size(); ++i) {
        const TableColumnDesc& col = columns[i];
        const int n = static_cast<int>(i);
        // The row is keyed by the name of the record's column it shows, not by a number.
        Emit(out, kKeyedRow, {tableId, col.value});
        CNorqString header, translated(col.header);
        GetApp()->Translate(header, translated, 1);
        EscapeGuiText(header, 0);
        Emit(out, kHeaderCell,
             {tableId, n, col.filterValue.empty() ? "" : "filtrable=\"true\"",
              col.sortValue.empty() ? "" : "sortable=\"true\"", header, col.headerStyle});
        const int index = hasRecord ? rs->GetFieldIndex(col.value) : -1;
        // Without a record, or without a column of that name, the description's value itself is
        // shown, whatever USE_ASDEF says. This allows rows of fixed text.
        CNorqString value = index >= 0 ? CNorqString(Field(rs, index)) : CNorqString(col.value);
        // Values are not translated here, even where the column would allow it; only the headers
        // are.
        FormatCellValue(value, col.format, false, true, col.controlType.empty());
        const CNorqString colIndex = Num(col.colIndex);
        if (EqualsNoCase(col.controlType, "image")) {
            // n is the row here and the value always stands in column 1. The header cell before it
            // takes n as its column number.
            Emit(out, kCellStart, {tableId, n, 1, col.colStyle});
            Emit(out, kImage, {tableId, colIndex, n, value, col.handler});
            out += kCellEnd;
        } else if (EqualsNoCase(col.controlType, "edit")) {
            Emit(out, kCellStart, {tableId, n, 1, col.colStyle});
            const CNorqString width =
                col.width >= 1 ? CNorqString("width=\"" + Num(col.width) + "\"") : CNorqString();
            // There is only one record and so no row key; the column index takes its place, and
            // index 3 in table "T" gives "T_3_3_EDIT".
            Emit(out, kEdit,
                 {tableId + "_" + colIndex + "_" + colIndex + "_EDIT", value, col.colStyle, width,
                  col.handler});
            out += kCellEnd;
        } else {
            Emit(out, kTextCell, {tableId, n, 1, value, col.colStyle, col.handler});
        }
        out += "\t\t</TR>\r\n";
    }
    return true;
}
