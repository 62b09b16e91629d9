// The data-base table builder.
#include "gui/tables/db_table_builder.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "foundation/store_reference.h"
#include "gui/common/cell_format.h"
#include "gui/common/markup_template.h"
#include "gui/common/text_escapes.h"
#include "gui/dialogvars/dialog_vars_transformer.h"

using gui::EmitTemplate;
using gui::tpl::kKeyedRow;
using gui::tpl::kKeyedRowUserData;
using gui::tpl::kRow;
using gui::tpl::kRowUserData;

namespace {

// Writes a table of database rows as markup, in one of two ways chosen by BuildTable. With
// description rows, the base class writes the header and WriteRows adds the formatted cells, then
// escapes the whole buffer for a script string. Without them, the data's own field names form the
// header and each field becomes a cell, with no escaping of the buffer as a whole. Both ways get
// their rows from SelectTableData and open each row through WriteRowStart.
constexpr const char* kRowEnd = "\t</TR>\r\n";
constexpr const char* kHtmlCell = "<TD id=\"%s_%d_%d\" style=\"%s\" class=\"%s\" %s>%s</TD>\r\n";
constexpr const char* kFieldNameCell = "<TD id=\"%sCOL%d\" text=\"%s\"/>\r\n";
constexpr const char* kFieldCell = "<TD id=\"%s_%d_%d\" text=\"%s\"/>\r\n";

// A negative index gives empty text, so callers can pass on the result of a failed field lookup
// without testing it.
std::string FieldText(IRecSet* rs, int index) {
    std::string text;
    if (index >= 0)
        rs->GetValueFromIdx(index, text);
    return text;
}

// A row start: by the row_index key when the data has that field, else by
// the row counter; with userdata when the data has the userdata field (by
// counter only when it is not empty).
void WriteRowStart(IRecSet* data, CNorqString& out, const CNorqString& tableId, long r,
                   int keyField, int userDataField) {
    const std::string userData = FieldText(data, userDataField);
    if (keyField >= 0) {
        const std::string key = FieldText(data, keyField);
        if (userDataField >= 0)
            EmitTemplate(out, kKeyedRowUserData, {tableId, key, userData});
        else
            EmitTemplate(out, kKeyedRow, {tableId, key});
    } else if (userDataField >= 0 && !userData.empty()) {
        EmitTemplate(out, kRowUserData, {tableId, r, userData});
    } else {
        EmitTemplate(out, kRow, {tableId, r});
    }
}

} // namespace

long CGUIDBTableBuilder::SelectTableData(const Record& record, CDBRecSet& data, bool& noText) {
    noText = false;
    CDBServer* server = GetApp()->GetDBServer();
    if (!server)
        return 0;
    long n = 0;
    if (ProgContext(record) == "ST") {
        CNorqString path, sql;
        // "ST" is only a marker here and not part of the path: the SQL text is looked up directly
        // below the base path under PROG_VAR.
        BuildStoragePath(m_basePath, "", ProgVar(record), path);
        if (!GetGlobalStore().GetString(path, sql) || sql.empty()) {
            noText = true;
            return 0;
        }
        // The text may come from a request: it runs only when it just reads.
        if (!gui::IsReadOnlyQuery(sql)) {
            LogPrintf(GetLogFile(),
                      "[DRALO: table %s: the stored SQL text is not one reading statement and "
                      "does not run]\n",
                      ValueCtrlId(record).c_str());
            return 0;
        }
        n = server->Select(server->GetDefaultDatabase(), sql, data.Inner(), 0);
    } else {
        n = server->SelectStatement(data.Inner(), ProgVar(record), m_basePath,
                                    ToStatementVariables(m_variables), 0);
    }
    // The callers look up field indexes before they walk the rows, so the set is handed over
    // standing on its first row.
    if (n > 0 && data.Get())
        data.Get()->MoveFirst();
    // A count above zero is returned only together with a record set. The callers rely on this and
    // use data.Get() without a null test once the count is positive.
    return data.Get() ? n : 0;
}

bool CGUIDBTableBuilder::BuildTable(const Record& record, const CNorqString& tableVariable,
                                    CNorqString& out) {
    out.clear();
    CDBRecSet description;
    if (SelectDescription(record, tableVariable, description) > 0) {
        // Both parts run before their results are combined. A header that fails therefore does not
        // skip WriteRows, which also does the escaping for the header text already in the buffer.
        const bool header = CGUITableBuilder::WriteHeaderRow(record, tableVariable, description, out);
        const bool rows = WriteRows(record, tableVariable, description, out);
        return header && rows;
    }
    CDBRecSet data;
    bool noText = false;
    if (SelectTableData(record, data, noText) < 1)
        return false;
    // From here the table describes itself. Rows are numbered by counter unless the data has a
    // row_index field, and user data is looked up only when the record names a unit control.
    IRecSet* rs = data.Get();
    const CNorqString tableId = TableId(tableVariable);
    const std::string unitCtrl = UnitCtrlId(record);
    WriteAutoHeaderRow(rs, out, tableId);
    WriteAutoRows(rs, out, tableId, rs->GetFieldIndex("row_index"),
                  unitCtrl.empty() ? -1 : rs->GetFieldIndex(unitCtrl));
    return true;
}

// On entry the buffer already holds the header row. The escaping at the end covers the whole
// buffer, so this must run only once per buffer; a second run would escape the same text twice.
bool CGUIDBTableBuilder::WriteRows(const Record& record, const CNorqString& tableVariable,
                                   CDBRecSet& description, CNorqString& out) {
    CDBRecSet data;
    bool noText = false;
    const long n = SelectTableData(record, data, noText);
    if (n > 0) {
        IRecSet* rs = data.Get();
        const std::string unitCtrl = UnitCtrlId(record);
        SetOutputMode(2);
        WriteDescribedRows(rs, description, out, TableId(tableVariable),
                           rs->GetFieldIndex("row_index"),
                           unitCtrl.empty() ? -1 : rs->GetFieldIndex(unitCtrl));
    }
    // The page embeds the table in a script string: the header alone (no
    // stored SQL text, no data) is escaped too.
    EscapeGuiText(out, 1);
    RepairUtf8(out);
    return !noText && n > 0;
}

void CGUIDBTableBuilder::WriteDescribedRows(IRecSet* data, CDBRecSet& description,
                                            CNorqString& out, const CNorqString& tableId,
                                            int keyField, int userDataField) {
    IRecSet* desc = description.Get();
    const Columns& col = GetColumns();
    long r = 0;
    // The description is walked again from its first row for each data row, so its cursor position
    // is not kept for the caller.
    for (data->MoveFirst(); !data->IsEOF(); data->MoveNext(), ++r) {
        WriteRowStart(data, out, tableId, r, keyField, userDataField);
        // Counts written cells only. If the second of three description rows is hidden, the cells
        // get the column numbers 0 and 1, without a gap.
        int c = 0;
        if (desc)
            for (desc->MoveFirst(); !desc->IsEOF(); desc->MoveNext()) {
                if (!IsColumnVisible(description))
                    continue;
                const long flags = Number(desc, col.useAsDef);
                const std::string valueName = Text(desc, col.value);
                // The description's value is taken as a field name first. Only when the data has
                // no such field can the constant flag turn the name itself into the cell text;
                // without the flag the cell stays empty.
                const int field = data->GetFieldIndex(valueName);
                CNorqString text;
                if (field >= 0)
                    text = FieldText(data, field);
                else if (flags & kConstantValue)
                    text = valueName;
                FormatHtmlCellText(text, Text(desc, col.format), (flags & kRaw) != 0);
                // The script string keeps backslashes of the data.
                text.ReplaceAll("\\", "\\\\");
                // Done after the formatting, so that the inserted entity does not go through it.
                // Only the first blank is replaced: two leading blanks become "&nbsp;" and one
                // blank.
                if ((flags & kLeadingBlank) && !text.empty() && text[0] == ' ')
                    text.replace(0, 1, "&nbsp;");
                // A width of 120 becomes "width:120;", while zero or a negative width leaves the
                // style attribute empty.
                const long width = Number(desc, col.width);
                const CNorqString widthStyle =
                    width >= 1 ? CNorqString("width:" + std::to_string(width) + ";")
                               : CNorqString();
                // The description's cell style goes into the class attribute and the width into
                // style. The handler stands outside any quotes, so it has to be complete attribute
                // text. Odd data rows, counted from 0, ask for the alternate style.
                EmitTemplate(out, kHtmlCell,
                             {tableId, r, c, widthStyle, CellStyle(desc, r % 2 == 1),
                              Text(desc, col.handler), text});
                ++c;
            }
        out += kRowEnd;
    }
}

void CGUIDBTableBuilder::WriteAutoHeaderRow(IRecSet* data, CNorqString& out,
                                            const CNorqString& tableId) {
    out += "<TR id=\"" + tableId + "_COLDESC\" >\r\n";
    const int fields = data->GetFieldCount();
    for (int i = 0; i < fields; ++i) {
        CNorqString name = data->GetFieldName(i);
        // A field name may be a reference to a text in the store. It is resolved first and escaped
        // afterwards, so the resolved text is escaped as well.
        ResolveStoreReference(name, m_basePath, true, m_guiLanguage);
        EscapeGuiText(name, 0);
        EmitTemplate(out, kFieldNameCell, {tableId, i, name});
    }
    out += "</TR>\r\n";
}

void CGUIDBTableBuilder::WriteAutoRows(IRecSet* data, CNorqString& out,
                                       const CNorqString& tableId, int keyField,
                                       int userDataField) {
    const int fields = data->GetFieldCount();
    long r = 0;
    for (data->MoveFirst(); !data->IsEOF(); data->MoveNext(), ++r) {
        WriteRowStart(data, out, tableId, r, keyField, userDataField);
        // Each field gets a cell, including row_index and the user data field when they also serve
        // the row start. The cell numbers thus match the COL numbers of the header.
        for (int i = 0; i < fields; ++i) {
            CNorqString text = FieldText(data, i);
            FormatGuiCellText(text, "", true);
            EmitTemplate(out, kFieldCell, {tableId, r, i, text});
        }
        out += kRowEnd;
    }
}
