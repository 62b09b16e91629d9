// Combo boxes from the distinct values of a table column (or a complete
// query), and the markup of a combo box's records: an item list
// ("value=text|...", the texts escaped for GUI XML) or HTML options.
#pragma once

#include "foundation/norq_string.h"

#include <string>
#include <vector>

class IRecSet;

namespace gui {

// A condition of the query: the column equals (or relates by the operator
// to) the store value at <base path>.<column>. With an operator path the
// operator is the store text at <base path>.<operator path>.
struct CComboboxCondition {
    CNorqString column;
    CNorqString op;
    CNorqString opPath;
};

struct CComboboxDescription {
    CNorqString mode = "XML";     // "XML" or "HTML"
    CNorqString database;         // empty: the default database
    CNorqString table;            // or a complete query when column is empty
    CNorqString column;
    bool allowEmpty = false;
    bool translate = false;
    CNorqString storeBasePath;
    CNorqString filterText;       // comma-separated filter names
    std::vector<CNorqString> filterNames;
    std::vector<CComboboxCondition> conditions;
    CNorqString extraCondition;   // one more condition, as written
    CNorqString orderColumn;
};

// The records as an item list (mode "XML", any case: texts escaped for GUI
// XML and their "=" protected) or as "<option>" lines (mode "HTML", values
// and texts escaped for GUI XML); the
// empty text for any other mode. The text is column 1 (column 0 when there
// is only one), translated when asked.
CNorqString BuildComboboxMarkup(IRecSet* records, const CNorqString& mode, bool translate);

// Runs the query that the description makes and answers its markup. Values
// go into the query as string literals with their quotes doubled; an
// operator (the condition's own, or the store text at its operator path) is
// an id of the relation-operator map (its SQL text), one of the map's SQL
// texts, or empty ("="); any other operator makes no condition. Without a query but with a
// store base path ending in UNITS or UNITIDS (mode "XML"), the stored unit
// list is the answer.
CNorqString BuildDistinctValuesCombobox(CComboboxDescription& description);

} // namespace gui
