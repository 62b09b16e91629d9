// Small shared writers of GUI-description markup: table header cells, rows,
// cells and control ids, and the item lists of combo boxes.
//
// An item list is the "items" attribute of a combobox element: entries
// "value=text" joined by "|", with the texts escaped for GUI XML. The
// writers of cells, rows and ids insert their texts as they are; callers
// escape what needs it.
#pragma once

#include "foundation/norq_string.h"

#include <map>

namespace gui {

using VariableMap = std::map<CNorqString, CNorqString>;

// "table_key_index suffix" without the blanks: "%s_%s_%d%s".
CNorqString BuildControlId(const CNorqString& table, const CNorqString& key, int32_t index,
                           const CNorqString& suffix);
// A header cell; filtrable and sortable add their attributes in two fixed places (empty when
// off, so two blanks stand before "/>" with both off).
CNorqString BuildHeaderCell(const CNorqString& id, const CNorqString& text,
                            const CNorqString& style, bool filtrable, bool sortable);
// The opening tag of a table row "<table>_<rowKey>" with further attributes.
CNorqString BuildRowStart(const CNorqString& table, const CNorqString& rowKey,
                          const CNorqString& attributes);
// The opening tag of a cell (no line end: the caller closes the cell).
CNorqString BuildCellStart(const CNorqString& id, const CNorqString& style,
                           const CNorqString& text, const CNorqString& attributes);

// The item list of a named statement run with the session path and the variables: value =
// column 0, text = column 1 translated and escaped. Empty when the statement fails or no
// database server is installed.
CNorqString BuildComboItemsFromQuery(const CNorqString& statement, const CNorqString& sessionPath,
                                     const VariableMap& variables);
// The item list of the store array at the path: its entries in ascending index order, with
// the fields "id" and "text" (or "ID" and "TEXT" when the first entry lacks the lower-case
// ones); an entry whose QVK_STATE is true is left out. Empty when nothing is stored there.
CNorqString BuildComboItemsFromStore(const CNorqString& path);

} // namespace gui
