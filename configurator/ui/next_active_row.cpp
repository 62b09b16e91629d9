/*
 * Picks the row of a configurator object that should be filled in next and keeps the run-wide
 * setting for where that search begins. FindNextActiveRow takes its start index from that setting
 * and walks the sequence once; child-node rows are judged by IncompleteInstance, other rows by
 * NeedsInput. The object supplies the sequence and the state of the rows, the data node the values
 * entered so far. StartConfiguratorPresentation has to run before the first search, or the default
 * strategy applies.
 */
#include "configurator/ui/next_active_row.h"

#include "configurator/ui/cfg_xml_builder.h"
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/objectmodel/qv_range.h"
#include "foundation/store.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

namespace cfgui {
namespace {

std::atomic<int> g_strategy{DefaultNextRowStrategy};

} // namespace

int GetNextRowStrategy() {
    return g_strategy.load();
}

void SetNextRowStrategy(int strategy) {
    // A value of 0 or less resets to the default and does not keep the previous setting: after 3,
    // a call with 0 gives 2.
    g_strategy.store(strategy > 0 ? strategy : DefaultNextRowStrategy);
}

void StartConfiguratorPresentation() {
    CNorqString text;
    GetGlobalStore().GetString("CATALOG.CONFIG.NEXTREQUIREDATTRSTRATEGY", text);
    // atoi gives 0 for an empty or non-numeric text, which the setter turns into the default, so a
    // missing setting needs no check here.
    SetNextRowStrategy(std::atoi(text.c_str()));
    bool on = false;
    GetGlobalStore().GetBool("CATALOG.CONFIG.DEBUG", on);
    CCFGGuiBuilder::SetDebugDisplay(on);
    // Reset so that the debug setting cannot carry over into the next one if its key is missing.
    on = false;
    GetGlobalStore().GetBool("CATALOG.NOLEADINGDELIMINALIAS", on);
    CCFGGuiBuilder::SetNoLeadingDelimiter(on);
    CNorqString version;
    GetGlobalStore().GetString("CATALOG.DRALO.VERSION", version);
    // The comparison ignores case, so "xp" selects the layout too; any other text, also the empty
    // one, turns it off.
    CFGXMLBuilder::SetXPLayout(version.CompareNoCase("XP") == 0);
}

} // namespace cfgui

namespace {

CNorqString TextAt(IQVObject* object, const CNorqString& path) {
    CNorqString out;
    object->GetValueAsString(path.c_str(), out, static_cast<IFormat*>(nullptr), nullptr);
    return out;
}

// The position of the current table row in the sequence: the row itself,
// else the row without an instance suffix ("LEAF_1"); the size of the
// sequence when neither is in it.
int StartPosition(CCFGObject* object, CQVRange* sequence) {
    const CNorqString current = TextAt(object, "CFGTABROW");
    // The full name is tried first, so a row whose own name ends in a number is not cut short.
    int at = sequence->FindValue(current);
    if (at >= 0)
        return at;
    CNorqString wanted = current;
    const size_t bar = current.rfind('_');
    // Just the character after the last underscore is checked. "LEAF_1" becomes "LEAF", while
    // "LEAF_A" and "LEAF_" stay whole; the length test keeps the index inside the text.
    if (bar != CNorqString::npos && bar + 1 < current.size() &&
        std::isdigit(static_cast<unsigned char>(current[bar + 1])))
        wanted = current.substr(0, bar);
    if (wanted.empty())
        return 0;
    at = sequence->FindValue(wanted);
    // The size as start index makes the caller's loop run zero times, which leads to its empty
    // answer.
    return at >= 0 ? at : sequence->GetSize();
}

// The first instance below CARD_MIN that is not complete for its data node;
// -1 when all are (or the row has no CARD_MIN). The object's and the data
// node's ranges hold one entry per instance; the check ends at the shorter.
long IncompleteInstance(CCFGObject* object, CCFGData* data, const CNorqString& row) {
    CQVRange* objects = object->GetAttributeRange(row.c_str());
    CQVRange* datas = data->GetAttributeRange(row.c_str());
    const CNorqString minText = TextAt(object, CfgEntryPath(row.c_str(), "CARD_MIN"));
    if (!objects || !datas || minText.empty())
        return -1;
    const long cardMin = std::atol(minText.c_str());
    const long count = std::min(objects->GetSize(), datas->GetSize());
    // With CARD_MIN 3, two objects and five data nodes, instances 0 and 1 are checked. A CARD_MIN
    // that is no number reads as 0 and checks none. Entries of another type are passed over, not
    // reported as incomplete.
    for (long i = 0; i < cardMin && i < count; ++i) {
        auto* child = dynamic_cast<CCFGObject*>(objects->At(i).GetObject());
        auto* childData = dynamic_cast<CCFGData*>(datas->At(i).GetObject());
        if (child && childData && !child->IsComplete(childData, true))
            return i;
    }
    return -1;
}

bool NeedsInput(CCFGObject* object, CCFGData* data, const CNorqString& row) {
    if (!data->HasValue(row.c_str()))
        return true;
    // Text controls can have a value entry whose text is still empty, so RAW is looked at as well.
    // For other controls having a value is enough.
    const CNorqString kind = object->GetControlClass(row.c_str(), data);
    return (kind == "edit" || kind == "internal") &&
           TextAt(data, CfgEntryPath(row.c_str(), "RAW")).empty();
}

} // namespace

CNorqString FindNextActiveRow(CCFGObject* object, CCFGData* data) {
    CQVRange* sequence = object && data ? object->GetSequenceRange() : nullptr;
    if (!sequence)
        return CNorqString();
    const int size = sequence->GetSize();
    const int start =
        cfgui::GetNextRowStrategy() == 2 ? StartPosition(object, sequence) : 0;
    CNorqString optional;
    CNorqString lastVisible;
    for (int i = start; i < size; ++i) {
        const CNorqString row = sequence->At(i).ToString();
        const char* name = row.c_str();
        if (!object->IsAttributeInView(name) || object->IsGuiDisabled(name) ||
            object->IsInfoAttribute(name))
            continue;
        lastVisible = row;
        if (object->GetObjType(name) == 1) {
            const long instance = IncompleteInstance(object, data, row);
            if (instance >= 0) {
                CNorqString out;
                // Instance 1 of "LEAF" gives "LEAF_1", the form StartPosition takes apart again.
                out.Format("%s_%ld", name, instance);
                return out;
            }
            // A child-node row with no incomplete instance is done and does not become the
            // optional candidate.
            continue;
        }
        if (!NeedsInput(object, data, row))
            continue;
        // A required row ends the search even after an optional one: with an optional row at 0 and
        // a required one at 4, row 4 is returned.
        if (object->IsAttributeRequired(name))
            return row;
        if (optional.empty())
            optional = row;
    }
    if (!optional.empty())
        return optional;
    // Also catches an empty sequence, and must stay before the At(start) below, which needs a
    // valid index.
    if (start >= size)
        return CNorqString();
    if (!lastVisible.empty())
        return lastVisible;
    return sequence->At(start).ToString();
}
