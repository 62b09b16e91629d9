// The application object: program paths, the command line, the start-up
// steps, serving without a window and the end of the program.
#include "app/app.h"

#include "app/glib_api.h"
#include "app/shell/shell.h"
#include "configurator/data/data_server.h"
#include "configurator/ui/presentation_functions.h"
#include "configurator/ui/script_timers.h"
#include "configurator/ui/cfg_script_classes.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/ui/next_active_row.h"
#include "configurator/ui/cfg_actions.h"
#include "configurator/ui/cfg_xml_builder.h"
#include "database/qv_objects.h"
#include "database/tech_value.h"
#include "database/unit_server.h"
#include "database/xml_serializer.h"
#include "foundation/constants.h"
#include "foundation/desktop.h"
#include "foundation/ini_file.h"
#include "foundation/log_file.h"
#include "gui/script_function_groups.h"
#include "foundation/path_finder.h"
#include "gui/common/meta_vars.h"
#include "foundation/store.h"
#include "platform/stack_bounds.h"
#include "script/bindings/class_registry.h"
#include "script/db_script_table.h"
#include "script/debugger_engine.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"
#include "gui/tables/builder_extension.h"
#include "gui/tables/table_builder.h"
#include "projects/project_list.h"
#include "projects/script_interface.h"
#include "server/catalog_system.h"
#include "server/internet_session.h"
#include "server/script_function_groups.h"


#include <algorithm>
#include <atomic>
#include <csignal>
#include <strings.h>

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
    m_instanceName = m_programDir + "/Varnel";
    m_instanceName.Replace('/', '_');
    m_iniLocation = CIniLocation{m_programDir, "Varnel"};
    return chdir(m_programDir.c_str()) == 0;
}

bool CQuorviaUIApp::CheckSingleInstance() {
    if (m_instanceName.empty())
        return false;
    return m_instanceLock.Check(platform::InstanceLockFile(m_instanceName));
}

void CQuorviaUIApp::StoreVersionInfo() {
    GetGlobalStore().SetString("STOCK.VERSION", QV_VERSION);
    GetGlobalStore().SetString("STOCK.BUILD", QV_BUILD);
}

namespace {

bool ReadBool(const char* key, bool defaultValue = false) {
    bool value = defaultValue;
    if (!GetGlobalStore().GetBool(key, value))
        return defaultValue;
    return value;
}

CNorqString ReadText(const char* key) {
    CNorqString value;
    GetGlobalStore().GetString(key, value);
    return value;
}

} // namespace

bool CQuorviaUIApp::InitInstance(const std::vector<CNorqString>& arguments) {
    m_started = true;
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
    HoldInstanceLock();
    GetLogFile();
    CreateServers();
    ReadCommandLine(arguments);
    if (IsExiting())
        return false;
    // The rest of the start-up, in its order; a step that answers false
    // ends it (with the exit code it set).
    using Step = bool (CQuorviaUIApp::*)();
    static constexpr Step kSteps[] = {
        &CQuorviaUIApp::InitCatalogSystem,         // the catalogue's init script
        &CQuorviaUIApp::HoldCatalogLock,           // the lock of CATALOG.NAME
        &CQuorviaUIApp::StoreVersion,              // STOCK.VERSION, STOCK.BUILD
        &CQuorviaUIApp::ReadModeSettings,          // modes, language and database ids
        &CQuorviaUIApp::ShowEarlySplash,           // the splash, unless after the databases
        &CQuorviaUIApp::PrepareIni,                // the ini file
        &CQuorviaUIApp::ReadSettings,              // the remaining settings
        &CQuorviaUIApp::ReadStartLanguage,         // start language, unit system
        &CQuorviaUIApp::OpenDatabases,             // CATALOG.DATABASE, the default one
        &CQuorviaUIApp::StartDataServer,           // the catalogue data server
        &CQuorviaUIApp::LoadTranslations,          // translation or string table
        &CQuorviaUIApp::SelectLanguage,            // default and start language
        &CQuorviaUIApp::ShowLateSplash,            // the splash after the databases
        &CQuorviaUIApp::LoadUnits,                 // qvunits.dtx
        &CQuorviaUIApp::KeepCatalogName,           // CATALOG.NAME
        &CQuorviaUIApp::StartPresentation,         // CATALOG.CONFIG.*: the presentation
        &CQuorviaUIApp::RegisterBuilders,          // the GUI builder extensions
        &CQuorviaUIApp::RunCatalog,                // aliases, run script, server
    };
    for (Step step : kSteps)
        if (!(this->*step)())
            return false;
    return true;
}

bool CQuorviaUIApp::HoldInstanceLock() {
    // Other instances find this one through the lock file.
    if (!m_instanceLock.Hold(platform::InstanceLockFile(m_instanceName)))
        Log() << "[APP: the instance lock of " << m_instanceName << " cannot be held]\n";
    return true;
}

bool CQuorviaUIApp::CreateServers() {
    // The object factory that storage XML reads objects with, the serializer
    // that writes them (already for command-line scripts), and the data
    // store's technical values.
    InstallObjectFactory();
    GetGlobalStore().SetSerializator(&ObjectSerializator());
    RegisterTechvalueFactory();
    if (!m_dataServer)
        m_dataServer = std::make_unique<CDataServer>();
    GetPathFinder();
    GetKeyRegistry();
    GetTmpFiles();
    SetDBServer(&m_dbServer);
    // The global built-ins join the list before the engine's first run
    // enters the list into its function table; the server and the GUI
    // library hand in their groups first.
    ProvideServerFunctionGroups();
    ProvideServerScriptClasses();
    ProvideGuiFunctionGroups();
    ProvidePresentationFunctionGroups();
    shell::ProvideBrowserWindowFunctions();
    ProvideGuiScriptClasses();
    cfgui::InstallConfigurationActions();
    ProvideReportScriptInterface();
    ProvideConfiguratorScriptClasses();
    // The dispatcher's "QV_" project commands.
    InstallProjectCommands();
    QVB::LinkScriptFunctions();
    // Scripts may start timers from their first run on.
    StartScriptTimers();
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
    m_aliasServer = std::make_unique<CAliasServer>();
    return true;
}

bool CQuorviaUIApp::RegisterCatalogAlias(const CNorqString& name, const CNorqString& directory,
                                         bool registerFileRoot) {
    if (!m_aliasServer)
        return false;
    bool ok = m_aliasServer->AddAlias(name, directory);
    if (registerFileRoot) {
        CNorqString root = directory;
        while (!root.empty() && root.back() == '/')
            root.pop_back();
        while (!root.empty() && root.back() == '\\')
            root.pop_back();
        root.push_back('/');
        ok = RegisterPathAlias(name, root) && ok;
    }
    return ok;
}

bool CQuorviaUIApp::HoldCatalogLock() {
    // Other programs detect the running catalogue by its lock file.
    const CNorqString name = ReadText("CATALOG.NAME");
    if (!name.empty() && !m_catalogLock.Hold(platform::InstanceLockFile(name)))
        Log() << "[APP: the lock of catalogue " << name << " cannot be held]\n";
    return true;
}

bool CQuorviaUIApp::StoreVersion() {
    StoreVersionInfo();
    return true;
}

bool CQuorviaUIApp::ReadModeSettings() {
    m_settings.autostartServer = ReadBool("CATALOG.AUTOSTARTINTERNETSERVER");
    m_settings.browserMode = ReadBool("CATALOG.INTERNETSERVERINCDMODE");
    m_settings.batchMode = ReadBool("CATALOG.BATCHMODE");
    m_settings.stringTableMode = ReadBool("CATALOG.USETEXTSDTX");
    m_language.SetStringTableMode(m_settings.stringTableMode);
    m_language.SetDefaultLanguageId(ReadText("CATALOG.DEFAULTLANGUAGE.ID"));
    m_settings.splashAfterDatabases =
        ReadText("CATALOG.SPLASH.LOADDATABASESBEFORESHOWINGSPLASH") == "true";
    return true;
}

bool CQuorviaUIApp::WantsWindow() const {
    return !m_settings.batchMode && !IsExiting() && shell::StartDisplay();
}

bool CQuorviaUIApp::ShowEarlySplash() {
    if (m_settings.browserMode && !m_settings.splashAfterDatabases && WantsWindow())
        shell::ShowSplash();
    return true;
}

bool CQuorviaUIApp::ShowLateSplash() {
    if (m_settings.browserMode && m_settings.splashAfterDatabases && WantsWindow())
        shell::ShowSplash();
    return true;
}

bool CQuorviaUIApp::ShowWindow() {
    if (!WantsWindow())
        return true;
    if (m_settings.browserMode)
        return shell::RunBrowserMode(*this);
    return shell::RunDialogMode(*this);
}

bool CQuorviaUIApp::PrepareIni() {
    PrepareIniFile();
    return true;
}

void CQuorviaUIApp::PrepareIniFile() {
    ::PrepareIniFile(GetGlobalStore(), m_iniLocation);
}

CNorqString CQuorviaUIApp::GetIniFilePath() {
    if (m_iniLocation.programDir.empty())
        return CNorqString();
    return ::GetIniFilePath(GetGlobalStore(), m_iniLocation);
}

bool CQuorviaUIApp::ReadSettings() {
    m_settings.urlEncode = ReadBool("CATALOG.URLENCODE");
    m_settings.resizable = ReadBool("CATALOG.RESIZABLE", true);
    m_settings.verbose = ReadBool("CATALOG.VERBOSE", true);
    m_settings.removePreviousXml = strcasecmp(ReadText("CATALOG.KEEPPREVXML").c_str(), "true") != 0;
    m_settings.noCenterWindow = ReadBool("CATALOG.NOCENTERWINDOW");
    m_settings.noLeadingDelimInAlias = ReadBool("CATALOG.NOLEADINGDELIMINALIAS");
    m_settings.debug = ReadBool("CATALOG.DEBUG");
    SetDebugFlag(m_settings.debug);
    m_settings.draloXp = strcasecmp(ReadText("CATALOG.DRALO.VERSION").c_str(), "XP") == 0;
    // The HTML clean-up switch keeps its state when the setting is missing.
    bool cleanup = false;
    if (GetGlobalStore().GetBool("CATALOG.CLEANUPHTML", cleanup))
        QVGui::SetHtmlCleanup(cleanup);
    return true;
}

bool CQuorviaUIApp::ReadStartLanguage() {
    const CNorqString ini = GetIniFilePath();
    m_startLanguage = m_language.GetStartLanguage(ini);
    SetUnitSystemSI(ReadMetricUnits(ini));
    return true;
}

bool CQuorviaUIApp::StartDataServer() {
    StartCatalogDataServer(*m_dataServer);
    return true;
}

bool CQuorviaUIApp::StartPresentation() {
    // The strategy of the next row to fill in, image paths, the XP layout
    // and, with CATALOG.CONFIG.DEBUG, raw values and row names.
    cfgui::StartConfiguratorPresentation();
    return true;
}

bool CQuorviaUIApp::RegisterBuilders() {
    // The table builders that page templates, dialog variables and mask
    // submits reach by name: BOM, SDBTABLE, UNITTABLE, TABLE_TRANSPOSED
    // and the configurator's CFGTABLE.
    RegisterGuiTableBuilders();
    cfgui::RegisterConfiguratorTableBuilder();
    return true;
}

bool CQuorviaUIApp::StartDataServerOnDemand() {
    if (!m_dataServer)
        return false;
    if (m_dataServer->IsInitialised())
        return true;
    // The default database of a command-line script: the one its script named as
    // CATALOG.DEFAULTDATABASE.ID (start-up has not picked one yet).
    if (!m_dbServer.GetDefaultDatabase()) {
        CNorqString name;
        GetGlobalStore().GetString("CATALOG.DEFAULTDATABASE.ID", name);
        if (CDatabase* db = m_dbServer.GetDatabase(name)) {
            m_dbServer.SetDefaultDatabaseName(name);
            m_dbServer.SetDefaultDatabase(db);
        }
    }
    // Likewise the debug switch, which start-up reads with the settings.
    if (!GetDebugFlag())
        SetDebugFlag(ReadBool("CATALOG.DEBUG"));
    return StartCatalogDataServer(*m_dataServer);
}

bool CQuorviaUIApp::LoadTranslations() {
    m_language.BindDataServer(m_dataServer.get());
    m_language.LoadTranslations(m_dbServer, GetGlobalStore());
    return true;
}

bool CQuorviaUIApp::SelectLanguage() {
    CNorqString id = m_language.GetDefaultLanguageId();
    if (!m_language.SetDefaultLanguageID(id) && m_language.EnsureDefaultLanguage(id))
        m_language.SetDefaultLanguageId(id);
    SetLanguage(m_startLanguage);
    m_languageChosen = true;
    return true;
}

bool CQuorviaUIApp::LoadUnits() {
    // The catalogue's unit file, "qvunits.dtx" in the program folder.
    LoadUnitFile(m_programDir);
    return true;
}

bool CQuorviaUIApp::KeepCatalogName() {
    StoreCatalogName();
    return true;
}

void CQuorviaUIApp::StoreCatalogName() {
    const CNorqString name = ReadText("CATALOG.NAME");
    if (name.empty())
        return;
    std::lock_guard<std::mutex> guard(m_nameLock);
    m_catalogName = name;
}

CNorqString CQuorviaUIApp::GetCatalogName() {
    std::lock_guard<std::mutex> guard(m_nameLock);
    return m_catalogName;
}

CNorqString CQuorviaUIApp::GetCurrentSessionPath() {
    if (!m_catalog)
        return CNorqString();
    const QVInternetSession* session = m_catalog->GetSession(m_catalog->GetCurrentSessionIndex());
    return session ? session->GetStoragePath() : CNorqString();
}

bool CQuorviaUIApp::RunCatalog() {
    // No embedded browser here: browser mode is served like CD socket mode.
    if (m_catalog && m_settings.browserMode) {
        GetGlobalStore().SetBool("CATALOG.CDSOCKETMODE", true);
        m_catalog->SetCdSocketMode(true);
    }
    if (m_catalog && !m_catalog->Run()) {
        SetExitCode(m_catalog->GetServer() ? 1 : 0);
        if (m_catalog->GetServer())
            std::fputs("Varnel: the HTTP server did not start\n", stderr);
        return false;
    }
    return true;
}

bool CQuorviaUIApp::Translate(CNorqString& out, const CNorqString& text, int flag) {
    out = m_language.TranslateStandard(text, flag);
    return true;
}

bool CQuorviaUIApp::TranslateTo(CNorqString& out, const CNorqString& text,
                                const CNorqString& language) {
    out = m_language.TranslateForLanguage(text, language);
    return true;
}

bool CQuorviaUIApp::TranslateAttribute(CNorqString& out, const CNorqString& text, int flag) {
    out = m_language.TranslateAttribute(text, flag);
    return true;
}

void CQuorviaUIApp::SetLanguage(const CNorqString& code) {
    CNorqString locale;
    if (m_language.SetLanguage(code, locale))
        SetNumberLocale(locale);
}

CNorqString CQuorviaUIApp::GetLanguage() const {
    return m_language.GetLanguage();
}

bool CQuorviaUIApp::HasLanguage(const CNorqString& code) {
    return m_language.HasLanguage(code);
}

void CQuorviaUIApp::ReloadTranslateTable() {
    m_language.ReloadTranslateTable(m_dbServer, GetGlobalStore());
}

namespace {

// SIGINT and SIGTERM during a command-line script run stop the run at its
// next statement and set the exit flag (which ends the waits that watch
// it); the program then ends with 128 plus the signal's number. The first
// signal is the one reported. Both signals get their default action back
// at once, so that a second one still ends a run that is blocked in a long
// call.
volatile std::sig_atomic_t g_scriptStopSignal = 0;
std::atomic<CQuorviaUIApp*> g_scriptRunApp{nullptr};

extern "C" void OnScriptRunStop(int signal) {
    if (!g_scriptStopSignal)
        g_scriptStopSignal = signal;
    CCorvelEngine::StopRunningScripts();
    if (CQuorviaUIApp* app = g_scriptRunApp.load())
        app->SetExitFlag();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

// Holds the handler above for the length of one script run and gives the
// signals their earlier handlers back afterwards.
class CScriptRunSignals {
public:
    explicit CScriptRunSignals(CQuorviaUIApp* app) {
        g_scriptStopSignal = 0;
        g_scriptRunApp.store(app);
        struct sigaction action {};
        action.sa_handler = OnScriptRunStop;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaction(SIGINT, &action, &m_previous[0]);
        sigaction(SIGTERM, &action, &m_previous[1]);
    }
    ~CScriptRunSignals() {
        sigaction(SIGINT, &m_previous[0], nullptr);
        sigaction(SIGTERM, &m_previous[1], nullptr);
        g_scriptRunApp.store(nullptr);
    }
    CScriptRunSignals(const CScriptRunSignals&) = delete;
    CScriptRunSignals& operator=(const CScriptRunSignals&) = delete;
    // The signal that stopped the run, 0 when none came.
    static int StopSignal() { return g_scriptStopSignal; }

private:
    struct sigaction m_previous[2] {};
};

} // namespace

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
    m_settings.stringTableMode = false;
    m_language.SetStringTableMode(false);
    if (!m_engine)
        m_engine = std::make_unique<CCorvelEngine>();
    m_engine->SetScriptExecMode(true);
    // A command-line script runs before the start-up's later steps; it
    // reaches the table builders by name all the same (its data server
    // likewise starts on demand).
    RegisterBuilders();
    QVB::CVVal result;
    int stopSignal = 0;
    {
        CScriptRunSignals signals(this);
        m_engine->ExecScript(result, nullptr, CNorqString(), script);
        stopSignal = CScriptRunSignals::StopSignal();
    }
    const int32_t status = m_engine->GetLastStatus();
    if (stopSignal) {
        std::fprintf(stderr, "Varnel: script '%s' stopped by %s\n", script.c_str(),
                     stopSignal == SIGINT ? "SIGINT" : "SIGTERM");
        SetExitCode(128 + stopSignal);
        SetExitFlag();
        return;
    }
    // A file that is there but does not read (a container that does not
    // decipher) has the status of a missing script; say which it was.
    if (status == CCorvelEngine::kNotFound)
        std::fprintf(stderr, "Varnel: script '%s' %s\n", script.c_str(),
                     m_engine->ScriptExists(script) ? "cannot be read" : "not found");
    SetExitCode(status);
    SetExitFlag();
}

std::unique_ptr<CQVCatalogSystem> CQuorviaUIApp::CreateCatalogSystem() {
    return std::make_unique<CQVCatalogSystem>();
}

bool CQuorviaUIApp::InitCatalogSystem() {
    // A catalogue system from an earlier start stops its server first.
    if (m_catalog)
        m_catalog->StopServer();
    m_catalog.reset();
    m_catalog = CreateCatalogSystem();
    if (m_catalog && m_catalog->Init())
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
            if (m_settings.browserMode)
                QVMessageBox("Error: no database connection: (" + MaskSecrets(connect) + ")");
            Log() << "[Error: no database connection: " << name << " (" << MaskSecrets(connect)
                  << ")]\n";
            std::fprintf(stderr, "Varnel: no database connection: %s (%s)\n", name.c_str(),
                         MaskSecrets(connect).c_str());
            SetExitCode(1);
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
        SetExitCode(1);
        return false;
    }
    return true;
}

namespace {

// The application whose exit flag the fatal-signal handler reads.
std::atomic<CQuorviaUIApp*> g_guardedApp{nullptr};
// The main thread's stack, to tell a stack overflow from other faults.
uintptr_t g_stackLow = 0;

void WriteFatal(const char* text) {
    const size_t n = std::strlen(text);
    [[maybe_unused]] ssize_t e = write(STDERR_FILENO, text, n);
    if (CLogFile* log = FindLogFile(); log && log->GetRawDescriptor() >= 0)
        [[maybe_unused]] ssize_t l = write(log->GetRawDescriptor(), text, n);
}

extern "C" void OnFatalSignal(int, siginfo_t* info, void*) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    const bool overflow = g_stackLow != 0 && at + 65536 >= g_stackLow && at < g_stackLow + 65536;
    WriteFatal(overflow ? "[Fatal exception: stack overflow]\n"
                        : "[Fatal exception: access violation]\n");
    CQuorviaUIApp* app = g_guardedApp.load();
    if (app && app->IsExiting()) {
        WriteFatal("[Terminate process!]\n");
        _exit(0);
    }
    // No normal exit after a fault: the state cannot be trusted.
    _exit(70);
}

// SIGSEGV and SIGBUS on an alternate stack, so that a stack overflow is
// reported too.
void InstallFatalGuard(CQuorviaUIApp* app) {
    static std::vector<char> altStack(std::max<size_t>(SIGSTKSZ, 64 * 1024));
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    sigaltstack(&ss, nullptr);
    g_stackLow = platform::StackLow();
    g_guardedApp.store(app);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

// SIGINT and SIGTERM that come before the main loop runs (during the
// start-up or a script run) are noted here and acted on when it starts; a
// run that ends without the loop drops them, as the loop's own handlers
// would. GLib is opened only when the loop is to run.
volatile std::sig_atomic_t g_earlyStop = 0;
std::atomic<bool> g_loopReady{false};

void OnEarlyStop(int) {
    g_earlyStop = 1;
}

gboolean OnStopSignal(gpointer loop) {
    Log() << "[APP: stop signal received]\n";
    GetApp()->RequestExit();
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

gboolean OnExitPoll(gpointer loop) {
    // A main window that the exit command could not close keeps it going.
    if (GetApp()->IsExiting() && !shell::HasMainWindow())
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_CONTINUE;
}

} // namespace

void CQuorviaUIApp::RequestExit() {
    SetExitFlag();
    // With a window the exit command closes it (which may still refuse).
    if (shell::HasMainWindow())
        shell::PostMainWindowClose();
    // The main loop sees the flag at its next poll; waking it shortens that.
    if (g_loopReady.load())
        g_main_context_wakeup(nullptr);
}

CWindowlessLoop::CWindowlessLoop() {
    struct sigaction action {};
    action.sa_handler = OnEarlyStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

CWindowlessLoop::~CWindowlessLoop() {
    if (!m_loop) {
        // The loop never ran: the signals get their default action back,
        // as GLib gives it when its last handler goes.
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        return;
    }
    g_loopReady.store(false);
    for (guint source : m_sources)
        g_source_remove(source);
    g_main_loop_unref(m_loop);
}

bool CWindowlessLoop::Prepare() {
    if (!m_loop) {
        if (!GLibLibrary().Load()) {
            Log() << "[APP: GLib cannot be loaded, the program cannot wait: "
                  << GLibLibrary().LastError() << "]\n";
            return false;
        }
        m_loop = g_main_loop_new(nullptr, FALSE);
        // GLib's handlers take the signals over from here.
        m_sources[0] = g_unix_signal_add(SIGTERM, OnStopSignal, m_loop);
        m_sources[1] = g_unix_signal_add(SIGINT, OnStopSignal, m_loop);
        // Whoever sets the exit flag (exitapp, the parent-process watch)
        // ends the loop.
        m_sources[2] = g_timeout_add(100, OnExitPoll, m_loop);
        g_loopReady.store(true);
        if (g_earlyStop)
            OnStopSignal(m_loop);
    }
    return true;
}

void CWindowlessLoop::Run() {
    if (Prepare() && !GetApp()->IsExiting())
        g_main_loop_run(m_loop);
}

int CQuorviaUIApp::ExitInstance() {
    SetExitFlag();
    shell::CloseSplash();
    if (m_languageChosen && !m_settings.autostartServer) {
        const CNorqString ini = GetIniFilePath();
        if (!CIniFile(ini, "LANGUAGES").WriteString("LanguageID", GetLanguage()))
            Log() << "[APP: LanguageID cannot be written to " << ini << "]\n";
    }
    // Script timers end first (their queued firings are dropped), then the
    // accept loop and the queues, before the services they use go.
    StopScriptTimers();
    if (m_catalog)
        m_catalog->StopServer();
    GetGlobalStore().SetSerializator(nullptr);
    // The registry of builder extensions ends with the program (it owns
    // none of them).
    std::vector<CNorqString> extensions;
    for (const auto& [name, extension] : GetBuilderExtensions())
        extensions.push_back(name);
    for (const CNorqString& name : extensions)
        RegisterBuilderExtension(name, nullptr);
    const bool keepHostConfig = ReadBool("CATALOG.KEEPFWCFG");
    if (CheckSingleInstance() && !keepHostConfig)
        ConfigureHost(false);
    return GetExitCode();
}

void CQuorviaUIApp::Shutdown() {
    // An object that never started owns nothing of the process.
    if (!m_started && !m_engine)
        return;
    if (QVB::g_applicationStopFlag == ExitFlagWord())
        QVB::g_applicationStopFlag = nullptr;
    if (g_guardedApp.load() == this)
        g_guardedApp.store(nullptr);
    SetExitFlag();
    StopScriptTimers();
    m_catalog.reset();
    m_language.BindDataServer(nullptr);
    m_dataServer.reset();
    m_aliasServer.reset();
    m_language.ClearTranslateTable();
    m_engine.reset();
    m_dbServer.CloseAll();
    SetDBServer(nullptr);
    GetGlobalStore().Clear();
    GetGlobalStore().SetSerializator(nullptr);
    DeleteKeyRegistry();
    DeleteLogFile();
    m_started = false;
}

int CVarnelApp::Run(int argc, char** argv) {
    std::vector<CNorqString> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    InstallFatalGuard(this);
    // SIGINT and SIGTERM are taken from here on; one that comes during the
    // start-up ends the program once the start-up is done.
    CWindowlessLoop loop;
    // Browser mode and dialog mode both run windowless here: the catalogue
    // is served until the program is asked to end.
    if (InitInstance(arguments) && !IsBatchMode()) {
        int port = 0;
        CQVCatalogSystem* catalog = GetCatalogSystem();
        // The loop's descriptors exist before the port is named: clients
        // that take every descriptor left cannot keep it from being made.
        loop.Prepare();
        if (catalog && catalog->GetServer() && catalog->GetServer()->IsListening() &&
            GetGlobalStore().GetInt("CATALOG.PORT", port)) {
            std::printf("Varnel: serving http://localhost:%d/\n", port);
            std::printf("Server is running on Port %d\n", port);
            std::fflush(stdout);
        }
        // With a display the window (browser mode) or the server dialog.
        if (ShowWindow())
            loop.Run();
        else
            SetExitCode(1);
        shell::EndShell();
    }
    int code = ExitInstance();
    Shutdown();
    return code;
}
