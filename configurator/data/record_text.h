#pragma once
// The text of a column of a record set's current row.

#include "database/record_set.h"
#include "foundation/norq_string.h"

// Empty for a missing column (-1) or record set.
inline CNorqString FieldText(IRecSet* rs, int column) {
    std::string text;
    if (rs && column >= 0)
        rs->GetValueFromIdx(column, text);
    return text;
}
