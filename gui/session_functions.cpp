// The session built-ins and the builders of GUI-description markup.
//
// The builders return single cells, rows and control ids of the GUI table
// description and combo-box item lists; texts are inserted as they are,
// without escaping (the item lists escape their item texts).
#include "gui/markup_helpers.h"
#include "gui/script_function_groups.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <cstdint>
#include <cstdlib>

namespace QVB {

namespace {

using namespace fnargs;

// setsessionpath(path): the rest of the run reads and writes session data below the path.
QVB_USER_FN(setsessionpath) {
    executer->SetSessionPath(Text(executer, callNode, 1));
}

// The text's leading decimal integer as the C library reads it (0 when it starts with none),
// clamped to 32 bits.
int32_t LeadingInteger(const CNorqString& text) {
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

// buildid(table, column, row, suffix)
QVB_USER_FN(buildid) {
    const CNorqString table = Text(executer, callNode, 1);
    const CNorqString column = Text(executer, callNode, 2);
    const CNorqString row = Text(executer, callNode, 3);
    const CNorqString suffix = Text(executer, callNode, 4);
    SetStringResult(callNode, gui::BuildControlId(table, column, LeadingInteger(row), suffix));
}

// buildheader(id, text, style, filterable, sortable)
QVB_USER_FN(buildheader) {
    const CNorqString id = Text(executer, callNode, 1);
    const CNorqString text = Text(executer, callNode, 2);
    const CNorqString style = Text(executer, callNode, 3);
    const bool filtrable = executer->EvalArg(callNode, 4).ToBool();
    const bool sortable = executer->EvalArg(callNode, 5).ToBool();
    SetStringResult(callNode, gui::BuildHeaderCell(id, text, style, filtrable, sortable));
}

// buildtd(id, style, text, attributes)
QVB_USER_FN(buildtd) {
    const CNorqString id = Text(executer, callNode, 1);
    const CNorqString style = Text(executer, callNode, 2);
    const CNorqString text = Text(executer, callNode, 3);
    const CNorqString attributes = Text(executer, callNode, 4);
    SetStringResult(callNode, gui::BuildCellStart(id, style, text, attributes));
}

// buildtr(table, row, attributes)
QVB_USER_FN(buildtr) {
    const CNorqString table = Text(executer, callNode, 1);
    const CNorqString row = Text(executer, callNode, 2);
    const CNorqString attributes = Text(executer, callNode, 3);
    SetStringResult(callNode, gui::BuildRowStart(table, row, attributes));
}

// buildcbitems(from query, source): the items of a named statement (run with the session
// path and the dialog variables) or of a store array.
QVB_USER_FN(buildcbitems) {
    const bool fromQuery = executer->EvalArg(callNode, 1).ToBool();
    const CNorqString source = Text(executer, callNode, 2);
    CNorqString items;
    if (fromQuery) {
        static const gui::VariableMap kNone;
        const DialogVariables* vars = executer->GetDialogVariables();
        items = gui::BuildComboItemsFromQuery(source, executer->GetSessionPath(),
                                              vars ? *vars : kNone);
    } else {
        items = gui::BuildComboItemsFromStore(source);
    }
    SetStringResult(callNode, items);
}

} // namespace

void RegisterSessionFunctions() {
    AddBuiltin<QVBUserFn_setsessionpath>("setsessionpath", kVoid, 1);
    AddBuiltin<QVBUserFn_buildid>("buildid", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_buildheader>("buildheader", kReturnsValue, 5);
    AddBuiltin<QVBUserFn_buildtd>("buildtd", kReturnsValue, 4);
    AddBuiltin<QVBUserFn_buildtr>("buildtr", kReturnsValue, 3);
    AddBuiltin<QVBUserFn_buildcbitems>("buildcbitems", kReturnsValue, 2);
}

} // namespace QVB

void ProvideGuiFunctionGroups() {
    QVB::ProvideGroup(QVB::ProvidedGroup::PageRun, &QVB::RegisterPageRunFunctions);
    QVB::ProvideGroup(QVB::ProvidedGroup::Sessions, &QVB::RegisterSessionFunctions);
    QVB::ProvideGroup(QVB::ProvidedGroup::Presentation, &QVB::RegisterPresentationFunctions);
}
