// Cell values of description-driven tables: the value formats of the
// description's "format" column, and the check that an SQL text kept in
// the data store only reads.
#pragma once

#include "foundation/norq_string.h"

#include <string>

namespace gui {

// Formats a cell value in place by a description format:
//   - a format with "%s": the value (translated first unless raw) is its
//     one text argument;
//   - another format with "%": the value read as a double when the format
//     holds "f" or "g", else as an integer, is its one number argument;
//   - "zahl" (any case): the value read as a double, printed with "%g";
//   - any other format: the value translated unless raw.
// Formats go through the checked formatter: one that does not take exactly
// that one argument leaves the value as it is.
void FormatCellValue(CNorqString& value, const std::string& format, bool raw);

// Whether an SQL text is one statement that only reads: it starts with
// SELECT or WITH, holds no second statement and names no statement that
// writes or changes the schema or the connection (quoted texts and names
// are skipped).
bool IsReadOnlyQuery(const std::string& sql);

} // namespace gui
