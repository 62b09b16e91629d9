// corvel_run: runs one Corvel script file as `Varnel --scriptexec=NAME`
// runs a script: `alert` writes to standard output, syntax and run-time
// error reports go to standard output too, and the exit status is 0 for
// success, 2 for a syntax or parse error and 3 for a run-time error.
//
//   corvel_run [--mode=legacy|ecma|full-ecma] [--session=PATH] FILE
//
// Scripts without a "#mode(" line run in full-ECMA mode, as in a
// command-line script run (or in the mode given).
#include "script/garbage_collector.h"
#include "script/script_pools.h"
#include "script/script_run.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace QVB;

namespace {
int Usage() {
    std::fputs("usage: corvel_run [--mode=legacy|ecma|full-ecma] [--session=PATH] FILE\n", stderr);
    return 64;
}
} // namespace

int main(int argc, char** argv) {
    uint32_t mode = kModeFullEcma;
    CNorqString file, session = "SN1";
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--mode=", 7) == 0) {
            if (!ParseLanguageModeName(a + 7, mode))
                return Usage();
        } else if (std::strncmp(a, "--session=", 10) == 0) {
            session = a + 10;
        } else if (a[0] == '-' || !file.empty()) {
            return Usage();
        } else {
            file = a;
        }
    }
    if (file.empty())
        return Usage();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "corvel_run: cannot read %s\n", file.c_str());
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    size_t slash = file.find_last_of('/');
    CNorqString name = slash == std::string::npos ? file : CNorqString(file.substr(slash + 1));

    g_scriptEngineAlive = true;
    CreateThreadCache();
    int status;
    {
        ScriptRunHost host;
        host.scriptExecMode = true;
        host.defaultMode = mode;
        ApplyLanguageMode(mode);
        RunRequest request;
        request.sessionPath = session;
        CVVal result;
        status = host.ParseAndRun(name, CNorqString(buffer.str()), result, request);
        result.SetInt(0);
        DeleteGlobalObjectTable();
        SweepTrackedTables(false);
    }
    ReleaseThreadScriptState();
    return status;
}
