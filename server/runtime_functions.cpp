// The built-ins that reach services of the catalogue runtime: temporary
// file names of the application's temporary-file set.
#include "foundation/app_services.h"
#include "foundation/tmp_files.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"
#include "server/script_function_groups.h"

namespace QVB {

namespace {

using namespace fnargs;

// gettempfile(folder, extension): a new name "<folder>/t<32 hex digits>.<extension>",
// registered for the clean-up. A folder that is given and can be written becomes the
// temporary folder for the rest of the run; one that cannot be written keeps the current
// folder. An extension holding a separator gives the empty text.
QVB_USER_FN(gettempfile) {
    const CNorqString folder = Text(executer, callNode, 1);
    const CNorqString extension = Text(executer, callNode, 2);
    CNorqString name;
    if (CTmpFiles* files = GetApp()->GetTmpFiles()) {
        if (!folder.empty())
            files->SetTempDir(folder);
        files->CreateTempFileName(name, extension);
    }
    SetStringResult(callNode, name);
}

} // namespace

void RegisterRuntimeServiceFunctions() {
    AddBuiltin<QVBUserFn_gettempfile>("gettempfile", kReturnsValue, 2);
}

} // namespace QVB
