// The catalogue system's start-up and the server start.
#include "server/catalog_system.h"

#include "foundation/app_services.h"
#include "foundation/document_root.h"
#include "foundation/file_utils.h"
#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/path_finder.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"
#include "script/engine.h"

#include <cstring>
#include <vector>

namespace {

void ReplaceAll(CNorqString& text, const char* what, const CNorqString& with) {
    const size_t n = std::strlen(what);
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, n, with);
}

bool StoreBool(const char* key) {
    bool b = false;
    return GetGlobalStore().GetBool(key, b) && b;
}

// The store path of the entry at a position below a node ("A[3]" for an
// index key, "A.NAME" for a name key).
CNorqString EntryPath(const char* node, int position) {
    QVSKeyList keys(node);
    int32_t key = 0;
    CNorqString path = node;
    if (!GetGlobalStore().GetKeyAt(keys, position, key))
        return CNorqString();
    if (key >= 0)
        return path + "[" + CNorqString(std::to_string(key)) + "]";
    CNorqString name;
    GetGlobalStore().GetKeyNameAt(node, position, name);
    return path + "." + name;
}

} // namespace

CQVCatalogSystem::CQVCatalogSystem() = default;

CQVCatalogSystem::~CQVCatalogSystem() {
    StopServer();
}

bool CQVCatalogSystem::Init() {
    CQVSStore& store = GetGlobalStore();
    store.SetString("CATALOG.INTERNETSERVERINCDMODE", "true");
    CCorvelEngine* engine = GetApp()->GetScriptEngine();
    if (!engine)
        engine = CCorvelEngine::Get();
    if (!engine)
        return false;
    int32_t status = CCorvelEngine::kNotFound;
    for (const char* name : {"INIT_CATALOG", "init.cv", "init.js"}) {
        QVB::CVVal result;
        engine->ExecScript(result, nullptr, CNorqString(), name);
        status = engine->GetLastStatus();
        if (status != CCorvelEngine::kNotFound)
            break;
    }
    if (status != CCorvelEngine::kRanOk) {
        GetLogFile()->SetEnabled(true);
        Log() << (status == CCorvelEngine::kNotFound
                      ? "[Error: init script missing or unreadable (encrypted)]\n"
                      : "[Error: init script error]\n");
        GetLogFile()->Flush();
        return false;
    }
    engine->ReadConfiguration();
    m_autostart = StoreBool("CATALOG.AUTOSTARTINTERNETSERVER");
    m_cdMode = StoreBool("CATALOG.INTERNETSERVERINCDMODE");
    m_cdSocketMode = StoreBool("CATALOG.CDSOCKETMODE");
    return true;
}

void CQVCatalogSystem::SetupAliases() {
    CQVSStore& store = GetGlobalStore();
    const CNorqString programDir = GetApp()->GetProgramFolder();
    CNorqString tempDir;
    CPathFinder::GetSpecialDir(tempDir, "TEMP", false);
    while (tempDir.size() > 1 && (tempDir.back() == '/' || tempDir.back() == '\\'))
        tempDir.pop_back();
    CNorqString stylesheet;
    if (store.GetString("CATALOG.STYLESHEET.FILE", stylesheet)) {
        ReplaceAll(stylesheet, "$PROGDIR$", programDir);
        store.SetString("CATALOG.STYLESHEET.FILE", stylesheet);
    }
    // The alias entries: their store paths, names and (placed) paths.
    struct Alias {
        CNorqString entry, name, path;
    };
    std::vector<Alias> aliases;
    const int count = store.GetCount("CATALOG.ALIAS");
    for (int i = 0; i < count; ++i) {
        Alias a;
        a.entry = EntryPath("CATALOG.ALIAS", i);
        if (a.entry.empty())
            continue;
        store.GetString(a.entry + ".NAME", a.name);
        store.GetString(a.entry + ".PATH", a.path);
        ReplaceAll(a.path, "$PROGDIR$", programDir);
        ReplaceAll(a.path, "$TEMP$", tempDir);
        store.SetString(a.entry + ".PATH", a.path);
        if (a.name.CompareNoCase("tmp") == 0) {
            MakeDirectoryUtf8(CUtf8Conv(a.path.c_str()));
            GetApp()->GetTmpFiles()->SetTempDir(a.path);
            store.SetString("CATALOG.HTMLTEMP", a.path);
        }
        aliases.push_back(a);
    }
    const bool noLeadingDelimiter = StoreBool("CATALOG.NOLEADINGDELIMINALIAS");
    for (const Alias& a : aliases) {
        if (a.name.empty())
            continue;
        AddAliasPath(noLeadingDelimiter ? a.name + "/" : "/" + a.name + "/", a.path);
    }
}

bool CQVCatalogSystem::Run() {
    SetupAliases();
    CQVSStore& store = GetGlobalStore();
    CNorqString runScript;
    store.GetString("CATALOG.INIT.RUN_SCRIPT", runScript);
    if (runScript.empty())
        runScript = "RUN_CATALOG";
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (engine) {
        QVB::CVVal result;
        engine->ExecScript(result, nullptr, "SN1", runScript);
        if (engine->GetLastStatus() == CCorvelEngine::kRanOk && result.ToBool())
            return false;
        engine->ReadConfiguration();
    }
    int port = 0;
    store.GetInt("CATALOG.PORT", port);
    if (m_autostart) {
        if (!StartServer(port))
            return false;
    } else if (!m_cdMode && port <= 0) {
        if (port == 0 && !StartServer(-1))
            return false;
        store.SetString("CATALOG.PORT", "-");
    } else if (m_cdSocketMode || port > 0) {
        if (!StartServer(port))
            return false;
    }
    return true;
}

bool CQVCatalogSystem::StartServer(int32_t port) {
    m_server = std::make_unique<QVSocketServer>();
    m_server->SetPort(port);
    return m_server->Start() == 0;
}

bool CQVCatalogSystem::StopServer() {
    if (m_server) {
        if (m_server->IsRunning())
            m_server->Shutdown();
        m_server.reset();
    }
    return true;
}
