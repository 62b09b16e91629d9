// The application object: program paths, the command line, start-up and
// the end of the program.
#include "app/app.h"

#include "database/qv_objects.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "database/xml_serializer.h"
#include "foundation/log_file.h"
#include "gui/script_function_groups.h"
#include "foundation/path_finder.h"
#include "foundation/store.h"
#include "platform/profile_file.h"
#include "script/bindings/class_registry.h"
#include "script/db_script_table.h"
#include "script/debugger_engine.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"
#include "server/catalog_system.h"
#include "server/script_function_groups.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

const char* ArgumentValue(const CNorqString& argument, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return argument.compare(0, n, prefix) == 0 ? argument.c_str() + n : nullptr;
}

CQuorviaUIApp::CQuorviaUIApp() = default;

namespace {

CXMLSerializator& ObjectSerializator() {
    static CXMLSerializator serializator;
    return serializator;
}

} // namespace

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

bool CQuorviaUIApp::CheckSingleInstance() {
    if (m_instanceName.empty() || !platform::EnsureApplicationProfileFolder())
        return false;
    const std::string profile = platform::ApplicationProfilePath();
    const std::string folder = profile.substr(0, profile.rfind('/') + 1);
    return m_instanceLock.Check(folder + static_cast<const std::string&>(m_instanceName) + ".lock");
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
    // The object factory that storage XML reads objects with, the serializer
    // that writes them, and the data store's technical values.
    InstallObjectFactory();
    GetGlobalStore().SetSerializator(&ObjectSerializator());
    RegisterTechvalueFactory();
    GetPathFinder();
    GetTmpFiles();
    SetDBServer(&m_dbServer);
    // The global built-ins join the list before the engine's first run
    // enters the list into its function table; the server and the GUI
    // library hand in their groups first.
    ProvideServerFunctionGroups();
    ProvideGuiFunctionGroups();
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
    bool batch = false;
    m_batchMode = GetGlobalStore().GetBool("CATALOG.BATCHMODE", batch) && batch;
    bool debug = false;
    SetDebugFlag(GetGlobalStore().GetBool("CATALOG.DEBUG", debug) && debug);
    if (!OpenDatabases()) {
        SetExitCode(1);
        return false;
    }
    // The catalogue's unit file, "qvunits.dtx" in the program folder.
    LoadUnitFile(m_programDir);
    if (m_catalog && !m_catalog->Run()) {
        SetExitCode(m_catalog->GetServer() ? 1 : 0);
        if (m_catalog->GetServer())
            std::fputs("Varnel: the HTTP server did not start\n", stderr);
        return false;
    }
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
    m_catalog = std::make_unique<CQVCatalogSystem>();
    if (m_catalog->Init())
        return true;
    std::fputs("Varnel: the catalogue's init script (INIT_CATALOG, init.cv or init.js) is missing "
               "or failed; see logfile.txt\n",
               stderr);
    SetExitCode(1);
    return false;
}

bool CQuorviaUIApp::OpenDatabases() {
    CQVSStore& store = GetGlobalStore();
    CNorqString tempDir;
    CPathFinder::GetSpecialDir(tempDir, "TEMP", false);
    while (tempDir.size() > 1 && (tempDir.back() == '/' || tempDir.back() == '\\'))
        tempDir.pop_back();
    auto replaceAll = [](CNorqString& text, const char* what, const CNorqString& with) {
        const size_t n = std::strlen(what);
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
            text.replace(at, n, with);
    };
    const int count = store.GetCount("CATALOG.DATABASE");
    for (int i = 0; i < count; ++i) {
        int32_t key = 0;
        if (!store.GetKeyAt(QVSKeyList("CATALOG.DATABASE"), i, key))
            continue;
        CNorqString entry;
        if (key >= 0) {
            entry.Format("CATALOG.DATABASE[%d]", key);
        } else {
            CNorqString name;
            store.GetKeyNameAt("CATALOG.DATABASE", i, name);
            entry = "CATALOG.DATABASE." + name;
        }
        CNorqString name, connect, options;
        store.GetString(entry + ".NAME", name);
        store.GetString(entry + ".CONNECT", connect);
        store.GetString(entry + ".CONNECT_OPTIONS", options);
        replaceAll(connect, "$PROGDIR$", m_programDir);
        replaceAll(connect, "$TEMP$", tempDir);
        if (!m_dbServer.InitDB(connect, name, options) && name != "LOGGING_DB") {
            Log() << "[Error: no database connection: " << name << " (" << MaskSecrets(connect)
                  << ")]\n";
            std::fprintf(stderr, "Varnel: no database connection: %s (%s)\n", name.c_str(),
                         MaskSecrets(connect).c_str());
            return false;
        }
    }
    CNorqString defaultName;
    store.GetString("CATALOG.DEFAULTDATABASE.ID", defaultName);
    m_dbServer.SetDefaultDatabaseName(defaultName);
    m_dbServer.SetDefaultDatabase(m_dbServer.GetDatabase(defaultName));
    if (!m_dbServer.GetDefaultDatabase()) {
        Log() << "[Error: no database connection\n";
        std::fputs("Varnel: no default database (CATALOG.DEFAULTDATABASE.ID)\n", stderr);
        return false;
    }
    return true;
}

namespace {

// The write end of the pipe that SIGINT and SIGTERM write to.
int g_signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool CQuorviaUIApp::InstallStopSignals() {
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

void CQuorviaUIApp::ServeUntilStopped() {
    if (!InstallStopSignals())
        return;
    while (!IsExiting()) {
        pollfd p{g_signalPipe[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            Log() << "[APP: stop signal received]\n";
            break;
        }
    }
}

int CQuorviaUIApp::ExitInstance() {
    SetExitFlag();
    // The accept loop and the queues end before the services they use go.
    if (m_catalog)
        m_catalog->StopServer();
    m_catalog.reset();
    ConfigureHost(false);
    return GetExitCode();
}

void CQuorviaUIApp::Shutdown() {
    if (!m_engine && !FindLogFile())
        return;
    if (QVB::g_applicationStopFlag == ExitFlagWord())
        QVB::g_applicationStopFlag = nullptr;
    SetExitFlag();
    m_catalog.reset();
    m_engine.reset();
    m_dbServer.CloseAll();
    SetDBServer(nullptr);
    GetGlobalStore().Clear();
    GetGlobalStore().SetSerializator(nullptr);
    DeleteLogFile();
}

int CVarnelApp::Run(int argc, char** argv) {
    std::vector<CNorqString> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    if (InitInstance(arguments) && !IsBatchMode() && InstallStopSignals()) {
        int port = 0;
        CQVCatalogSystem* catalog = GetCatalogSystem();
        if (catalog && catalog->GetServer() && catalog->GetServer()->IsListening() &&
            GetGlobalStore().GetInt("CATALOG.PORT", port)) {
            std::printf("Varnel: serving http://localhost:%d/\n", port);
            std::fflush(stdout);
        }
        ServeUntilStopped();
    }
    int code = ExitInstance();
    Shutdown();
    return code;
}
