// The bill-of-materials table builder.
#include "gui/tables/bom_builder.h"

#include "configurator/data/cfg_bom.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_operators.h"
#include "database/record_set.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "gui/common/cell_format.h"
#include "gui/common/declaration_columns.h"
#include "gui/common/markup_template.h"

#include <algorithm>
#include <vector>

using gui::EmitTemplate;

namespace {

using gui::tpl::kRowUserData;
// The three id parts are table id, line position and column number. The two cell formats differ
// only in the class attribute, so their argument lists must stay in step with the placeholders:
// the class comes between the width style and the handler.
constexpr const char* kCell = "<TD id=\"%s_%d_%d\" style=\"%s\" %s>%s</TD>\r\n";
constexpr const char* kCellClass = "<TD id=\"%s_%d_%d\" style=\"%s\" class=\"%s\" %s>%s</TD>\r\n";
constexpr const char* kRowEnd = "</TR>\r\n";

// The bill a line value stands for: a bill object, or a proxy whose target
// is one; else null.
IQVCFGBom* NestedBill(IQVObject* object) {
    if (!object)
        return nullptr;
    // The object itself is tried before its proxy side, so a bill that is also a proxy stands for
    // itself. A proxy with no target, or with a target of another type, ends as null through the
    // cast.
    if (auto* bill = dynamic_cast<IQVCFGBom*>(object))
        return bill;
    if (auto* proxy = dynamic_cast<IQVObjProxy*>(object))
        return dynamic_cast<IQVCFGBom*>(proxy->GetTarget(true));
    return nullptr;
}

// Depth counts from 0 but the number shown counts from 1: depth 0 gives "1", depth 2 gives
// "....3".
CNorqString DepthMarker(int depth) {
    CNorqString marker;
    for (int i = 0; i < depth; ++i)
        marker += "..";
    marker += std::to_string(depth + 1);
    return marker;
}

} // namespace

// Finds the configuration in one of three ways. Without a context the variable field is itself the
// ident; with one, context and variable name a store entry below the base path that holds the
// ident. If the ident is still empty, CFG_THIS below the base path is used.
CQVConfiguration* CHTMLBOMBuilder::FindConfiguration(const Record& record) {
    CQVSStore& store = GetGlobalStore();
    const CDeclarationColumns& decl = GetDeclarationColumns();
    const std::string& context = DeclarationField(record, decl.progContext);
    const std::string& variable = DeclarationField(record, decl.progVar);
    CNorqString ident;
    if (context.empty())
        ident = variable;
    else
        store.GetString(JoinStoragePath(m_basePath, JoinStoragePath(context, variable)), ident);
    IQVSObject* node = nullptr;
    if (!ident.empty()) {
        if (!store.GetNode(JoinStoragePath(m_basePath, "CONFIGURATIONS") + "." + ident, node))
            return nullptr;
        auto* configuration = dynamic_cast<CQVConfiguration*>(node);
        // The node must be a configuration that carries the requested ID. A missing node or a
        // mismatch gives null and does not fall back to CFG_THIS, so a wrong ident never shows
        // another configuration's bill.
        return configuration && configuration->GetID() == ident ? configuration : nullptr;
    }
    if (!store.GetNode(JoinStoragePath(m_basePath, "CFG_THIS"), node))
        return nullptr;
    return dynamic_cast<CQVConfiguration*>(node);
}

bool CHTMLBOMBuilder::WriteRows(const Record& record, const CNorqString& tableVariable,
                                CDBRecSet& rows, CNorqString& out) {
    CQVConfiguration* configuration = FindConfiguration(record);
    CCFGObject* root = configuration ? configuration->RootObject() : nullptr;
    const int mode = GetOutputMode();
    // Only modes 2 (HTML) and 3 (tab-separated text) write lines. Without a configuration or root
    // object the output keeps what it already holds, and the method still answers true.
    if (root && (mode == 2 || mode == 3)) {
        std::vector<IQVCFGBom*> path;
        WriteBill(dynamic_cast<IQVCFGBom*>(root->GetBOM()), path, rows, TableId(tableVariable),
                  out);
    }
    // The page embeds the HTML table in a script string, also the header
    // alone (no configuration); text stays plain.
    if (mode != 3)
        EscapeGuiText(out, 1);
    return true;
}

// Writes one bill depth first. The path holds the bills open from the root down to the caller, so
// its size is the depth of this bill, and each return after the push must pop again.
void CHTMLBOMBuilder::WriteBill(IQVCFGBom* bill, std::vector<IQVCFGBom*>& path,
                                CDBRecSet& rows, const CNorqString& tableId, CNorqString& out) {
    if (!bill)
        return;
    const int depth = static_cast<int>(path.size());
    // Only open ancestors count as a repeat, compared by pointer. A bill used in two separate
    // branches is written both times, while one that contains itself stops here instead of
    // recursing without end.
    if (depth >= kMaxDepth || std::find(path.begin(), path.end(), bill) != path.end()) {
        LogPrintf(GetLogFile(),
                  "[DRALO: bill table %s: a bill that contains itself or lies deeper than %d "
                  "levels is not written]\n",
                  tableId.c_str(), kMaxDepth);
        return;
    }
    path.push_back(bill);
    CQVSeqContainer* items = bill->GetItems();
    if (!items) {
        path.pop_back();
        return;
    }
    IRecSet* rs = rows.Get();
    const Columns& col = GetColumns();
    const bool html = GetOutputMode() == 2;
    const CNorqString marker = DepthMarker(depth);
    const CIndexedValueVector& entries = items->Entries();
    // The striping belongs to this call: a nested bill starts again with false and does not
    // disturb the alternation of the lines around it.
    bool odd = false;
    for (size_t n = 0; n < entries.Size(); ++n) {
        // A later bill line may change the list (a script behind a value):
        // the entry is read by position on every step.
        const CIndexedValueVector::Entry& entry = entries.At(n);
        IQVObject* line = entry.value.GetObject();
        // A nested bill gets no row of its own; its lines appear in its place. It still uses up a
        // position, so line, bill, line gives this level the row numbers 0 and 2. The nested call
        // moves the same column record set, which does no harm because it runs outside the column
        // loop and each line starts with MoveFirst.
        if (IQVCFGBom* nested = NestedBill(line)) {
            WriteBill(nested, path, rows, tableId, out);
            continue;
        }
        // LEVEL is set before the columns are read, so a column that shows LEVEL gets the marker
        // of the current depth.
        if (line)
            line->SetValue("LEVEL", CVariant(marker), nullptr);
        if (html)
            EmitTemplate(out, kRowUserData, {tableId, static_cast<long>(n), entry.name});
        // Counts only the visible columns, so the cell ids of a row run without gaps: with the
        // second of three columns hidden, the cells are numbered 0 and 1.
        int c = 0;
        if (rs)
            for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
                if (!IsColumnVisible(rows))
                    continue;
                const bool raw = (Number(rs, col.useAsDef) & kRaw) != 0;
                CNorqString text;
                // An object is asked for the value that the column names. A plain value has no
                // fields, so its one text is repeated in each visible column.
                if (line)
                    line->GetValueAsString(Text(rs, col.value).c_str(), text,
                                           static_cast<IFormat*>(nullptr), nullptr);
                else
                    text = entry.value.ToString();
                if (!html) {
                    gui::FormatCellValue(text, Text(rs, col.format), raw);
                    out += text + "\t";
                    continue;
                }
                FormatHtmlCellText(text, Text(rs, col.format), raw);
                // The script string keeps backslashes of the data.
                text.ReplaceAll("\\", "\\\\");
                const CNorqString style = CellStyle(rs, odd);
                const long width = Number(rs, col.width);
                // A width below 1 leaves the style empty; 120 gives "width:120px;".
                const CNorqString widthStyle =
                    width >= 1 ? CNorqString("width:" + std::to_string(width) + "px;")
                               : CNorqString();
                const std::string handler = Text(rs, col.handler);
                if (style.empty())
                    EmitTemplate(out, kCell, {tableId, static_cast<long>(n), c, widthStyle,
                                              handler, text});
                else
                    EmitTemplate(out, kCellClass, {tableId, static_cast<long>(n), c, widthStyle,
                                                   style, handler, text});
                ++c;
            }
        if (html) {
            out += kRowEnd;
        } else {
            // Takes off the tab after the last cell, and with it the tabs of empty cells at the
            // end: "a" followed by two empty cells becomes "a". The previous line's newline stops
            // the loop, so a line of empty cells cannot eat into the one before it.
            while (!out.empty() && out.back() == '\t')
                out.pop_back();
            out += "\n";
        }
        odd = !odd;
    }
    // Closing the bill lets the same one be written again in a later branch.
    path.pop_back();
}

// Builds the table without a stored declaration by filling a record by hand. Its context field
// stays empty, so FindConfiguration takes the ident as it is, and an empty ident leads to
// CFG_THIS.
bool BuildBomTable(const CNorqString& basePath, const CNorqString& ident,
                   const CNorqString& descriptionId, int outputMode, CNorqString& out) {
    const CDeclarationColumns& decl = GetDeclarationColumns();
    CGUITableBuilder::Record record(20);
    // The record has 20 fields, and a column position outside 0 to 19 is skipped instead of
    // written past its ends.
    if (decl.progVar >= 0 && decl.progVar < 20)
        record[static_cast<size_t>(decl.progVar)] = ident;
    if (decl.descriptionId >= 0 && decl.descriptionId < 20)
        record[static_cast<size_t>(decl.descriptionId)] = descriptionId;
    CHTMLBOMBuilder builder;
    // WriteRows and WriteBill read this mode back to choose between HTML and text, so it has to be
    // set before BuildTable.
    builder.SetOutputMode(outputMode);
    builder.Init(basePath, "", nullptr);
    return builder.BuildTable(record, "Gaga", out);
}
