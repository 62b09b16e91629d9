// The presentation group of the built-in list: every built-in of the
// configurator's presentation, in the list's order, taken from the tables of
// the files that implement them.

#include "configurator/ui/presentation_functions.h"

#include "configurator/ui/cfg_functions.h"

#include "gui/script_function_groups.h"
#include "script/functions/builtin_groups.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace QVB {

namespace {

// The presentation group's names in the order of the built-in list; a name
// that no table has yet is skipped.
const char* const kListOrder[] = {
    "TranslateEx", "CompareFileTime", "setTimer", "dbbuildsql",
    "dscopy", "dsqueryclassidfromident", "dscopychildren", "dscopybyrelation",
    "dsgettreedepth", "dsgetstring", "dssetstring", "DSsetStringEx",
    "DSsetInstFlags", "enableUnitOpPreference", "CopyOperator", "spbuildsql",
    "spbuildsqlwhere", "spexecsql", "spsetvalue", "dsquerysprofileid",
    "dsloadsubtree", "createobject", "execute", "beep",
    "EnableServerMessage", "EnableFocusMarker", "changeunitsystem", "ChangeUnitProfileUnit",
    "changelanguage", "IsDriveRemovable", "HtmlToAscii", "resetglobkoordmap",
    "dsquerycfgprofileident", "isbitset", "isbitmask", "CreateCombobox1",
    "CreateCombobox2", "CreateCombobox3", "CreateCombobox4", "CreateTable1",
    "closeSplash", "cfgInitialize", "cfgGetIdentCurrentElement", "cfgGetIdentRootStructure",
    "cfgGetIdentCurrentStructure", "cfgGetValue", "cfgSetValue", "cfgGetMin",
    "cfgGetMax", "cfgSetMinMax", "cfgResetMinMax", "cfgIsMultiValued",
    "cfgIsValueSelected", "cfgIsValueSelectedAnywhere", "cfgSelectValue", "cfgDeselectValue",
    "cfgDeselectAttribute", "cfgGetSize", "cfgAttributeHide", "cfgAttributeShow",
    "cfgIsNodeVisibleAnywhere", "cfgIsComplete", "cfgGetCompleteStatus", "cfgSetCompleteStatus",
    "cfgIsAttributeVisible", "cfgAttributeValueHide", "cfgAttributeValueShow", "cfgAttributeValueGetData",
    "cfgAttributeValueSetData", "cfgIsAttributeValueVisible", "cfgAttributeValueShowAll", "cfgAttributeValueHideAll",
    "cfgAttributeEnable", "cfgAttributeDisable", "cfgIsAttributeEnabled", "cfgAttributeValueEnable",
    "cfgAttributeValueDisable", "cfgIsAttributeValueEnabled", "cfgAttributeValueEnableAll", "cfgAttributeValueDisableAll",
    "cfgCreateVariable", "cfgSetVariable", "cfgGetVariable", "cfgGetStatusProcess",
    "cfgGetTreeDepth", "cfgAddPart", "cfgDeletePart", "cfgPlusPart",
    "cfgMinusPart", "cfgPartExist", "cfgGetPart", "cfgSetPartQty",
    "cfgGetPartQty", "cfgSetPartProperty", "cfgGetPartProperty", "cfgSetPartMulti",
    "cfgReplacePart", "cfgBuildBom", "cfgBuildBomTable", "cfgUpdateBom",
    "cfgClearBom", "cfgUpdateTypeCode", "cfgBuildTypeCode", "cfgSetExtraInfo",
    "cfgLoadExtraInfoExt", "cfgSetState", "getVersion", "getBuild",
    "cfgMessage", "cfgCreateGUITree", "cfgIsAssigned", "cfgDeleteChildNodeByGUID",
    "cfgResetChildNodes", "cfgMoveChildNode", "cfgDumpObjectInstances", "killTimer",
    "getMainWnd", "sleep", "dirdialog", "ServerMessageBox",
    "translateEx", "translateAttribute", "translateValue", "replaceGuiMetaVars",
    "cleanupHTML", "cfgGetConfigString", "cfgEvalNCC", "ping",
    "setApplicationTitle",
};

// HtmlToAscii lives with the page-run functions of the GUI layer.
void AddHtmlToAscii(const char*, bool, int32_t) {
    // The arguments are ignored, because the GUI layer's function registers the name by itself.
    // They are there so that the function fits the add pointer of a table entry.
    RegisterHtmlToAsciiFunction();
}

// This one-entry table lets HtmlToAscii be found through the name list like the built-ins of the
// other files, and so keep its place in the order.
const PresentationBuiltin kGuiBuiltins[] = {{"HtmlToAscii", kReturnsValue, 1, &AddHtmlToAscii}};

} // namespace

// Brings two things together: the tables say how a built-in is added, kListOrder says when. An
// entry whose name is not in the list is left out without a message. Names are compared with case,
// so "TranslateEx" and "translateEx" are two built-ins.
void RegisterPresentationGroup() {
    const std::span<const PresentationBuiltin> tables[] = {
        SessionSystemBuiltins(), WindowTextBuiltins(), DataSetBuiltins(), ComboboxBuiltins(),
        kGuiBuiltins,
        CfgValueBuiltins(),      CfgStateBuiltins(),   CfgNodeBuiltins(), CfgBomBuiltins()};
    // Every entry, sorted by name; entries of one name keep the tables'
    // order. Each name of the list then finds its entries by a search.
    std::vector<const PresentationBuiltin*> entries;
    // Just pointers are collected, so the arrays behind the spans have to outlive this function's
    // work on them.
    for (const auto& table : tables)
        for (const PresentationBuiltin& entry : table)
            entries.push_back(&entry);
    // The sort and the search must use this same order; equal_range gives wrong ranges on a list
    // sorted by another rule.
    const auto byName = [](const PresentationBuiltin* a, const PresentationBuiltin* b) {
        return std::strcmp(a->name, b->name) < 0;
    };
    std::stable_sort(entries.begin(), entries.end(), byName);
    for (const char* name : kListOrder) {
        const PresentationBuiltin key{name, false, 0, nullptr};
        const auto [first, last] = std::equal_range(entries.begin(), entries.end(), &key, byName);
        // For a name without an entry the range is empty and nothing happens. If two tables hold
        // the same name, both entries are added, the one from the earlier table first, which is
        // why the sort above has to be stable.
        for (auto it = first; it != last; ++it)
            (*it)->add((*it)->name, (*it)->returnsValue, (*it)->argCount);
    }
}

} // namespace QVB

void ProvidePresentationFunctionGroups() {
    // Hands over the address of the function and does not call it, so the tables are read when the
    // group is asked for and not here.
    QVB::ProvideGroup(QVB::ProvidedGroup::Presentation, &QVB::RegisterPresentationGroup);
}

namespace {
// One flag for the whole process, not one per session, and on until a call turns it off. It is
// atomic so that a thread can read it while another sets it.
std::atomic<bool> g_focusMarkerShown{true};
} // namespace

bool IsFocusMarkerShown() {
    return g_focusMarkerShown.load();
}

void SetFocusMarkerShown(bool on) {
    g_focusMarkerShown.store(on);
}
