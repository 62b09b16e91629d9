// The page-navigator row of a paged table: first and last arrows, the
// previous and next arrows where they lead somewhere, and one cell per
// page between the first and the end index, the current one selected.
// Every cell submits "MyQVSubmit('<table>', '<cell id>');".
#pragma once

#include "foundation/norq_string.h"

namespace gui {

// Appends nothing for a single page (pageCount 1 or less).
void BuildPageNavigator(const CNorqString& table, long first, long end, long current,
                        long pageCount, CNorqString& out);

} // namespace gui
