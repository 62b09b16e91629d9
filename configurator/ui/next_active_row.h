// The row of a configurator object that needs the user's input next: its
// marker cell shows the marker image, and the configuration's JSON form
// names it.
#pragma once

#include "foundation/norq_string.h"

class CCFGData;
class CCFGObject;

namespace cfgui {

// The run-wide search strategy: 2 (the default) starts the search at the
// object's current table row (CFGTABROW), any other value at the first row.
// Read from CATALOG.CONFIG.NEXTREQUIREDATTRSTRATEGY at start-up; a value of
// 0 or less keeps the default.
inline constexpr int DefaultNextRowStrategy = 2;
int GetNextRowStrategy();
void SetNextRowStrategy(int strategy);

// Reads the presentation's start-up settings from the data store: the
// strategy, the debug display (CATALOG.CONFIG.DEBUG) and image paths
// without a leading "/" (CATALOG.NOLEADINGDELIMINALIAS).
void StartConfiguratorPresentation();

} // namespace cfgui

// Walks the object's SEQUENCE from the start row (see the strategy) to its
// end over the visible, enabled rows that are no information rows, and
// answers:
//  - "ROW_i" for the first child-node row whose instance i (i < CARD_MIN) is
//    not complete for its data node;
//  - the first attribute row that needs input (no value, or an empty RAW
//    text for an edit or internal control) and is required;
//  - else the first such row that is not required;
//  - else the last visible row, or the start row when none was visible.
// The empty text for a null object or data node, an object without
// SEQUENCE, or a start row (CFGTABROW) that is not in the sequence.
CNorqString FindNextActiveRow(CCFGObject* object, CCFGData* data);
