// The application object: program paths, the command line, start-up and
// the end of the program.
#include "app/app.h"

#include "database/qv_objects.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "script/bindings/class_registry.h"
#include "script/db_script_table.h"
#include "script/debugger_engine.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

const char* ArgumentValue(const CNorqString& argument, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return argument.compare(0, n, prefix) == 0 ? argument.c_str() + n : nullptr;
}

CQuorviaUIApp::CQuorviaUIApp() = default;

CQuorviaUIApp::~CQuorviaUIApp() {
    Shutdown();
}

bool CQuorviaUIApp::InitProgramPaths(const CNorqString& catalogDir) {
    if (!InitProgramFolder(catalogDir.empty() ? nullptr : catalogDir.c_str()))
        return false;
    m_programDir = GetProgramFolder();
    m_programDirSlash = GetProgramFolderWithSlash();
    m_instanceName = GetExecutableFolder() + "/Varnel";
    m_instanceName.Replace('/', '_');
    return chdir(m_programDir.c_str()) == 0;
}

void CQuorviaUIApp::StoreVersionInfo() {
    GetGlobalStore().SetString("STOCK.VERSION", "2.4");
    GetGlobalStore().SetString("STOCK.BUILD", "2291");
}

bool CQuorviaUIApp::InitInstance(const std::vector<CNorqString>& arguments) {
    CNorqString catalogDir;
    for (size_t i = 1; i < arguments.size(); ++i)
        if (const char* dir = ArgumentValue(arguments[i], "--catalog="))
            catalogDir = dir;
    if (!InitProgramPaths(catalogDir)) {
        CNorqString shown = catalogDir.empty() ? GetProgramFolder() : catalogDir;
        std::fprintf(stderr, "Varnel: the catalogue folder '%s' cannot be used\n", shown.c_str());
        SetExitCode(1);
        return false;
    }
    ConfigureHost(true);
    GetLogFile();
    // The object factory of storage XML (until the object model brings its
    // own) and the data store's technical values.
    InstallBasicObjectFactory();
    RegisterTechvalueFactory();
    GetPathFinder();
    GetTmpFiles();
    SetDBServer(&m_dbServer);
    // The global built-ins join the list before the engine's first run
    // enters the list into its function table.
    QVB::LinkScriptFunctions();
    // The native script classes; the engine starts their registry.
    QVB::InstallNativeBindings();
    if (!m_engine)
        m_engine = std::make_unique<CCorvelEngine>();
    // A script that calls debug(true) then reports to the debugger front end.
    InstallEngineDebugger();
    if (!m_scriptTable)
        m_scriptTable = std::make_unique<CDBScriptTable>(&m_dbServer);
    m_engine->SetScriptTable(m_scriptTable.get());
    // Statement lists stop once the program is asked to end.
    QVB::g_applicationStopFlag = ExitFlagWord();

    ReadCommandLine(arguments);
    if (IsExiting())
        return false;
    if (!InitCatalogSystem())
        return false;
    StoreVersionInfo();
    // The catalogue's unit file, "qvunits.dtx" in the program folder.
    LoadUnitFile(m_programDir);
    return true;
}

void CQuorviaUIApp::ReadCommandLine(const std::vector<CNorqString>& arguments) {
    CQVSStore& store = GetGlobalStore();
    CNorqString script;
    bool named = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        CNorqString path;
        path.Format("CATALOG.CMDLINE[%zu].PARAM", i - 1);
        store.SetString(path.c_str(), arguments[i]);
        if (const char* name = ArgumentValue(arguments[i], "--scriptexec=")) {
            script = name;
            named = true;
        }
    }
    if (!named || script.empty())
        return;
    m_stringTableMode = false;
    if (!m_engine)
        m_engine = std::make_unique<CCorvelEngine>();
    m_engine->SetScriptExecMode(true);
    QVB::CVVal result;
    m_engine->ExecScript(result, nullptr, CNorqString(), script);
    const int32_t status = m_engine->GetLastStatus();
    // A file that is there but does not read (a container that does not
    // decipher) has the status of a missing script; say which it was.
    if (status == CCorvelEngine::kNotFound)
        std::fprintf(stderr, "Varnel: script '%s' %s\n", script.c_str(),
                     m_engine->ScriptExists(script) ? "cannot be read" : "not found");
    SetExitCode(status);
    SetExitFlag();
}

bool CQuorviaUIApp::InitCatalogSystem() {
    Log() << "[APP: no catalogue runtime in this build]\n";
    std::fputs("Varnel: this build runs scripts only: start it with --scriptexec=NAME\n", stderr);
    SetExitCode(1);
    return false;
}

int CQuorviaUIApp::ExitInstance() {
    SetExitFlag();
    ConfigureHost(false);
    return GetExitCode();
}

void CQuorviaUIApp::Shutdown() {
    if (!m_engine && !FindLogFile())
        return;
    if (QVB::g_applicationStopFlag == ExitFlagWord())
        QVB::g_applicationStopFlag = nullptr;
    m_engine.reset();
    m_dbServer.CloseAll();
    SetDBServer(nullptr);
    GetGlobalStore().Clear();
    DeleteLogFile();
}

int CVarnelApp::Run(int argc, char** argv) {
    std::vector<CNorqString> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    InitInstance(arguments);
    int code = ExitInstance();
    Shutdown();
    return code;
}
