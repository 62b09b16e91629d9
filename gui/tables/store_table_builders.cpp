// The transposed table and the unit table builders.
#include "gui/tables/store_table_builders.h"

#include "configurator/objectmodel/qv_range.h"
#include "database/record_set.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "gui/common/markup_template.h"

#include <cctype>
#include <memory>
#include <strings.h>

using gui::EmitTemplate;

namespace {

using gui::tpl::kCellEnd;
using gui::tpl::kCellStart;
using gui::tpl::kCellStartWidth;
using gui::tpl::kCheckBox;
using gui::tpl::kEdit;
using gui::tpl::kHeaderCell;
using gui::tpl::kImage;
using gui::tpl::kRow;
using gui::tpl::kTextCell;
using gui::tpl::kTextCellWidth;
// Writes two kinds of table over store contents and puts submitted control values back. The
// transposed table has a row per description row and a column per array entry; the unit table has
// a row per iterated element and a column per visible description row. WriteRows and Submit are
// tied together by the control ids: both build them from the table id, the row number and the
// column number or value path. A change to the id form or to the row counting on one side must be
// repeated on the other.
constexpr const char* kRowEnd = "\t\t</TR>\r\n";
constexpr const char* kButton =
    "\t\t\t<button id=\"%s\" name=\"%s\" text=\"%s\" disabled=\"false\" %s/>\n";

// A request without a row and a row without the column both read as empty text, so callers cannot
// tell the two apart.
CNorqString Field(const CBuilderSubmitRequest& request, const char* column) {
    if (!request.row)
        return CNorqString();
    auto it = request.row->find(column);
    return it == request.row->end() ? CNorqString() : it->second;
}

CNorqString Upper(CNorqString text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // plain char can hold for bytes above 127.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

CNorqString Id(const char* format, const CNorqString& table, const CNorqString& row, int column) {
    CNorqString id;
    gui::EmitTemplate(id, format, {table, row, column});
    return id;
}

// The submit request's source path and table id.
CNorqString SubmitSource(const CBuilderSubmitRequest& request) {
    CNorqString path;
    // WriteRows builds its path from the same two fields but below m_basePath. Both reach the same
    // data only if that base equals the session path of the request.
    BuildStoragePath(request.sessionPath, Field(request, "PROG_CONTEXT"),
                     Field(request, "PROG_VAR"), path);
    return path;
}

CNorqString SubmitTableId(const CBuilderSubmitRequest& request) {
    // Uses the same TableId conversion as WriteRows, because the ids looked up in the request must
    // begin exactly like the ids written to the page.
    return CGUITableBuilder::TableId(Field(request, "VALUE_CTRL_ID"));
}

CNorqString SubmitDescriptionId(const CBuilderSubmitRequest& request) {
    CNorqString id = Field(request, "DESCRIPTION_ID");
    return id.empty() ? Field(request, "PROG_VAR") : id;
}

// Null means that the request does not carry the control, which leaves the stored value alone. A
// control submitted with empty text gives a pointer to an empty string, and that is stored. The
// pointer refers into the request's own map.
const CNorqString* Submitted(const CBuilderSubmitRequest& request, const CNorqString& id) {
    if (!request.parameters)
        return nullptr;
    auto it = request.parameters->find(id);
    return it == request.parameters->end() ? nullptr : &it->second;
}

// The iterator over the iterable object stored at the path, or null.
std::unique_ptr<IIterator> IteratorAt(const CNorqString& path) {
    IQVSObject* object = nullptr;
    if (!GetGlobalStore().GetNode(path, object) || !object)
        return nullptr;
    // A stored object of a kind that cannot be iterated is treated like a missing one.
    auto* iterable = dynamic_cast<IIterable*>(object);
    if (!iterable)
        return nullptr;
    return std::unique_ptr<IIterator>(iterable->CreateIterator(""));
}

} // namespace

// ---------------------------------------------------------------------------
// Transposed tables

bool CGUITransposedTableBuilder::WriteRows(const Record& record, const CNorqString& tableVariable,
                                           CDBRecSet& rows, CNorqString& out) {
    SetOutputMode(0);
    CQVSStore& store = GetGlobalStore();
    CNorqString source;
    BuildStoragePath(m_basePath, ProgContext(record), ProgVar(record), source);
    // A missing source fails the build. An existing array without entries does not: each
    // description row is still written, with its header cell alone.
    if (!store.Exists(source))
        return false;
    const CNorqString tableId = TableId(tableVariable);
    const int entries = store.GetCount(source);
    IRecSet* rs = rows.Get();
    if (!rs)
        return true;
    const Columns& col = GetColumns();
    int f = 0;
    // No visibility test is made here, so f counts each description row. Submit counts the same
    // way, and the row part of the control ids depends on it.
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++f) {
        EmitTemplate(out, kRow, {tableId, f});
        const std::string valueName = Text(rs, col.value);
        const std::string type = Text(rs, col.controlType);
        const std::string handler = Text(rs, col.handler);
        const std::string format = Text(rs, col.format);
        const long flags = Number(rs, col.useAsDef);
        const bool raw = (flags & kRaw) != 0;
        // A width of 0 still writes width="0" here; only a negative one leaves the attribute out.
        // The unit table differs and leaves it out for 0 too.
        const long width = Number(rs, col.width);
        const CNorqString widthAttribute =
            width >= 0 ? CNorqString("width=\"" + std::to_string(width) + "\"") : CNorqString();
        CNorqString header = HeaderText(rs);
        EscapeGuiText(header, 0);
        EmitTemplate(out, kHeaderCell, {tableId, f, "", "", header, HeaderStyle(rs)});
        const CNorqString rowText = std::to_string(f);
        for (int i = 0; i < entries; ++i) {
            CNorqString text;
            // Entry i's value lies below the indexed source path under the value name. When it
            // cannot be read, the constant flag shows the value name itself, otherwise the cell is
            // empty.
            if (!store.GetString(JoinStoragePath(FormatIndexedPath(source, i), valueName), text))
                text = (flags & kConstantValue) ? CNorqString(valueName) : CNorqString();
            FormatGuiCellText(text, format, raw);
            // The alternate style follows the entry and not the description row, so the stripes
            // run down the columns of the transposed table.
            const CNorqString style = CellStyle(rs, i % 2 == 1);
            // The control type is compared without regard to case, and an unknown type ends up as
            // a plain text cell. The width goes to the cell for images and text and to the control
            // itself for edits; check boxes and buttons ignore it.
            if (strcasecmp(type.c_str(), "image") == 0) {
                if (!widthAttribute.empty())
                    EmitTemplate(out, kCellStartWidth, {tableId, f, i, style, widthAttribute});
                else
                    EmitTemplate(out, kCellStart, {tableId, f, i, style});
                EmitTemplate(out, kImage, {tableId, rowText, i, text, handler});
                out += kCellEnd;
            } else if (strcasecmp(type.c_str(), "edit") == 0) {
                EmitTemplate(out, kCellStart, {tableId, f, i, style});
                EmitTemplate(out, kEdit,
                             {Id(CellIdFormat("EDIT"), tableId, rowText, i), text, style,
                              widthAttribute, handler});
                out += kCellEnd;
            } else if (strcasecmp(type.c_str(), "checkbox") == 0) {
                EmitTemplate(out, kCellStart, {tableId, f, i, style});
                const CNorqString id = Id(CellIdFormat("CHECKBOX"), tableId, rowText, i);
                EmitTemplate(out, kCheckBox, {id, id, text, handler});
                out += kCellEnd;
            } else if (strcasecmp(type.c_str(), "button") == 0) {
                EmitTemplate(out, kCellStart, {tableId, f, i, style});
                const CNorqString id = Id(CellIdFormat("BUTTON"), tableId, rowText, i);
                // A button without a value of its own, or whose value was formatted to the escaped
                // blank, is labelled with its value name. The name is new text, so it has to go
                // through the formatting again.
                if ((text.empty() || text == "&amp;nbsp;") && !valueName.empty()) {
                    text = valueName;
                    FormatGuiCellText(text, format, raw);
                }
                EmitTemplate(out, kButton, {id, id, text, handler});
                out += kCellEnd;
            } else if (!widthAttribute.empty()) {
                EmitTemplate(out, kTextCellWidth,
                             {tableId, f, i, text, style, widthAttribute, handler});
            } else {
                EmitTemplate(out, kTextCell, {tableId, f, i, text, style, handler});
            }
        }
        out += kRowEnd;
    }
    return true;
}

bool CGUITransposedTableBuilder::Submit(const CBuilderSubmitRequest& request) {
    CDBRecSet rows;
    if (SelectDescriptionRows("TABLE_SUBMIT", "TABLEID", SubmitDescriptionId(request),
                              request.sessionPath, rows) <= 0)
        return false;
    CQVSStore& store = GetGlobalStore();
    const CNorqString source = SubmitSource(request);
    const CNorqString tableId = SubmitTableId(request);
    // The entries are counted anew at submit time. Values sent for entries that no longer exist
    // are ignored, and added entries that the request does not carry stay as they are.
    const int entries = store.GetCount(source);
    IRecSet* rs = rows.Get();
    const Columns& col = GetColumns();
    int k = 0;
    // k also advances over rows that are skipped below, to stay level with f in WriteRows. With a
    // text row followed by an edit row, the edit's ids carry row 1 in both places. The submit
    // description must therefore list its rows in the same positions as the displayed one.
    for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext(), ++k) {
        // WriteRows accepts the type in any case but asks for id formats by upper-case names, so
        // "Edit" has to become "EDIT" to find the same format.
        const CNorqString kind = Upper(Text(rs, col.controlType));
        const char* format = kind.empty() ? nullptr : CellIdFormat(kind);
        if (!format)
            continue;
        const std::string valueName = Text(rs, col.value);
        // Only controls present in the request are written to the store; the others keep their old
        // value.
        for (int i = 0; i < entries; ++i)
            if (const CNorqString* text =
                    Submitted(request, Id(format, tableId, std::to_string(k), i)))
                store.SetValueText(JoinStoragePath(FormatIndexedPath(source, i), valueName),
                                   *text);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Unit tables

bool CGUIUnitTableBuilder::WriteRows(const Record& record, const CNorqString& tableVariable,
                                     CDBRecSet& rows, CNorqString& out) {
    CNorqString source;
    BuildStoragePath(m_basePath, ProgContext(record), ProgVar(record), source);
    // The iterator is fetched before anything is written, so a source that cannot be iterated
    // fails without adding rows to the output.
    std::unique_ptr<IIterator> it = IteratorAt(source);
    if (!it)
        return false;
    SetOutputMode(0);
    WriteUnitRows(*it, rows, TableId(tableVariable), out);
    return true;
}

void CGUIUnitTableBuilder::WriteUnitRows(IIterator& it, CDBRecSet& rows,
                                         const CNorqString& tableId, CNorqString& out) {
    IRecSet* rs = rows.Get();
    const Columns& col = GetColumns();
    int r = 0;
    // The elements form the outer loop, and the description is rewound for each one. r is the
    // element's position and becomes the row part of the ids that Submit rebuilds.
    for (it.First(); !it.IsEnd(); it.Next(), ++r) {
        EmitTemplate(out, kRow, {tableId, r});
        int c = 0;
        if (rs)
            for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
                if (!IsColumnVisible(rows))
                    continue;
                const bool raw = (Number(rs, col.useAsDef) & kRaw) != 0;
                const std::string valuePath = Text(rs, col.value);
                // The description's value is a path that the iterator resolves against its current
                // element.
                CNorqString text = it.GetValueAsString(valuePath.c_str(), nullptr);
                FormatGuiCellText(text, Text(rs, col.format), raw);
                const CNorqString style = CellStyle(rs, r % 2 == 1);
                const long width = Number(rs, col.width);
                const CNorqString widthAttribute =
                    width > 0 ? CNorqString("width=\"" + std::to_string(width) + "\"")
                              : CNorqString();
                const std::string handler = Text(rs, col.handler);
                // Unlike in the transposed table, only the exact lower-case "edit" makes an input
                // control; other types are shown as text. Submit makes the same comparison.
                if (Text(rs, col.controlType) == "edit") {
                    EmitTemplate(out, kCellStart, {tableId, r, c, style});
                    CNorqString id;
                    // The id carries the value path instead of the column number, so hidden
                    // columns or another column order in the submit description do no harm. Table
                    // T, row 2 and path PRICE give "T_2_PRICE_EDIT". Two edit columns with the
                    // same path would share one id within a row.
                    EmitTemplate(id, "%s_%s_%s_EDIT", {tableId, std::to_string(r), valuePath});
                    EmitTemplate(out, kEdit, {id, text, style, widthAttribute, handler});
                    out += kCellEnd;
                } else if (!widthAttribute.empty()) {
                    EmitTemplate(out, kTextCellWidth,
                                 {tableId, r, c, text, style, widthAttribute, handler});
                } else {
                    EmitTemplate(out, kTextCell, {tableId, r, c, text, style, handler});
                }
                ++c;
            }
        out += kRowEnd;
    }
}

bool CGUIUnitTableBuilder::Submit(const CBuilderSubmitRequest& request) {
    CDBRecSet rows;
    if (SelectDescriptionRows("TABLE_SUBMIT", "TABLEID", SubmitDescriptionId(request),
                              request.sessionPath, rows) <= 0)
        return false;
    std::unique_ptr<IIterator> it = IteratorAt(SubmitSource(request));
    // An object that is gone or cannot be iterated leaves nothing to store and counts as success,
    // whereas a missing submit description above gives false.
    if (!it)
        return true;
    const CNorqString tableId = SubmitTableId(request);
    IRecSet* rs = rows.Get();
    const Columns& col = GetColumns();
    int r = 0;
    // Elements are matched by position alone, so they must come in the same order as when the
    // table was written for a value to reach its own element.
    for (it->First(); !it->IsEnd(); it->Next(), ++r)
        for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
            if (Text(rs, col.controlType) != "edit")
                continue;
            const std::string valuePath = Text(rs, col.value);
            CNorqString id;
            EmitTemplate(id, "%s_%s_%s_EDIT", {tableId, std::to_string(r), valuePath});
            // The value is set through the iterator on the element it stands on, so this has to
            // happen before the iterator moves on.
            if (const CNorqString* text = Submitted(request, id))
                it->SetValueAsString(valuePath.c_str(), text->c_str());
        }
    return true;
}
