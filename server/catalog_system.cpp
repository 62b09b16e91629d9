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
#include "script/executer.h"
#include "server/background_items.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

// The search goes on behind the inserted text, so a replacement that itself contains the pattern
// cannot loop. With "/opt" for "$PROGDIR$" in "$PROGDIR$/a", nine characters are replaced at 0 and
// the search resumes at 4. The pattern must not be empty, since an empty one matches everywhere.
void ReplaceAll(CNorqString& text, const char* what, const CNorqString& with) {
    const size_t n = std::strlen(what);
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, n, with);
}

// A key that is missing or cannot be read as a truth value counts as false.
bool StoreBool(const char* key) {
    bool b = false;
    return GetGlobalStore().GetBool(key, b) && b;
}

} // namespace

// The store path of the entry at a position below a node ("A[3]" for an
// index key, "A.NAME" for a name key).
CNorqString CatalogEntryPath(const char* node, int position) {
    QVSKeyList keys(node);
    int32_t key = 0;
    CNorqString path = node;
    // Position and key differ: the entry at position 0 may have the key 3 and gives "A[3]". A
    // negative key stands for a name, which needs the second lookup. Empty text means there is no
    // entry at the position.
    if (!GetGlobalStore().GetKeyAt(keys, position, key))
        return CNorqString();
    if (key >= 0)
        return path + "[" + CNorqString(std::to_string(key)) + "]";
    CNorqString name;
    GetGlobalStore().GetKeyNameAt(node, position, name);
    return path + "." + name;
}


// Shared by the whole process, so both numbers go on when one catalogue system is destroyed and
// another is made; CreateSession and ReserveSessions bring the second in line with the table.
std::atomic<uint32_t> CQVCatalogSystem::s_sessionsCreated{0};
std::atomic<int32_t> CQVCatalogSystem::s_lastSessionNumber{0};

namespace {
std::atomic<CQVCatalogSystem*> g_catalogSystem{nullptr};
}

CQVCatalogSystem* CQVCatalogSystem::Get() {
    return g_catalogSystem.load();
}

// The clean-up time starts at now, so CleanUp does nothing in the first ten seconds. The object
// can be found through Get from here on, before Init has run.
CQVCatalogSystem::CQVCatalogSystem() : m_lastCleanUp(static_cast<int64_t>(time(nullptr))) {
    g_catalogSystem.store(this);
}

CQVCatalogSystem::~CQVCatalogSystem() {
    StopServer();
    StopAllSessions();
    CQVCatalogSystem* self = this;
    // Cleared only if it still points to this object, so a catalogue system made in the meantime
    // stays reachable. Done last, because code that runs while the sessions are deleted may still
    // call Get.
    g_catalogSystem.compare_exchange_strong(self, nullptr);
}

bool CQVCatalogSystem::Init() {
    // Session 0 is the catalogue's own: not in the id map, not initialised.
    if (m_sessions.empty())
        m_sessions.push_back(std::make_unique<QVInternetSession>(0, CNorqString()));
    CQVSStore& store = GetGlobalStore();
    // Set before the init script runs, so that it serves as a default the script can overwrite;
    // the value is read back further down.
    store.SetString("CATALOG.INTERNETSERVERINCDMODE", "true");
    CCorvelEngine* engine = GetApp()->GetScriptEngine();
    if (!engine)
        engine = CCorvelEngine::Get();
    if (!engine)
        return false;
    int32_t status = CCorvelEngine::kNotFound;
    // Only a script that was not found leads on to the next name. One that was found but failed
    // ends the search, and its status decides the result.
    for (const char* name : {"INIT_CATALOG", "init.cv", "init.js"}) {
        QVB::CVVal result;
        engine->ExecScript(result, nullptr, CNorqString(), name);
        status = engine->GetLastStatus();
        if (status != CCorvelEngine::kNotFound)
            break;
    }
    if (status != CCorvelEngine::kRanOk) {
        // Logging is switched on here so that the reason gets written even where the log is off,
        // and flushed because Init gives up right after.
        GetLogFile()->SetEnabled(true);
        Log() << (status == CCorvelEngine::kNotFound
                      ? "[Error: init script missing or unreadable (encrypted)]\n"
                      : "[Error: init script error]\n");
        GetLogFile()->Flush();
        return false;
    }
    // Configuration and flags are read after the script has run, since it may set them. Run uses
    // these three members as they stand here, so a later change of the store keys does not alter
    // its choice.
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
    // Trailing delimiters go, so that "$TEMP$/x" does not become "/tmp//x"; a lone "/" is kept.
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
    // The first loop places all paths and writes them back to the store, and also sets the
    // temporary directory; the second registers the aliases from this list.
    std::vector<Alias> aliases;
    const int count = store.GetCount("CATALOG.ALIAS");
    for (int i = 0; i < count; ++i) {
        Alias a;
        a.entry = CatalogEntryPath("CATALOG.ALIAS", i);
        if (a.entry.empty())
            continue;
        store.GetString(a.entry + ".NAME", a.name);
        store.GetString(a.entry + ".PATH", a.path);
        ReplaceAll(a.path, "$PROGDIR$", programDir);
        ReplaceAll(a.path, "$TEMP$", tempDir);
        store.SetString(a.entry + ".PATH", a.path);
        // The alias named tmp, in any case, also decides where temporary files go: its directory
        // is created before the program is pointed to it.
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
        CNorqString fileRoot;
        store.GetString(a.entry + ".REGFSREF", fileRoot);
        // The name "img" gives the prefix "/img/", or "img/" with the option set. The same prefix
        // goes to the program and to the server's alias table, so the two must be built alike.
        const CNorqString prefix = noLeadingDelimiter ? a.name + "/" : "/" + a.name + "/";
        GetApp()->RegisterCatalogAlias(prefix, a.path, fileRoot.CompareNoCase("true") == 0);
        AddAliasPath(prefix, a.path);
    }
}

// False tells the caller not to go on: either the run script asked for that or the server did not
// start. True does not imply a server, as some settings need none.
bool CQVCatalogSystem::Run() {
    m_guiThread = std::this_thread::get_id();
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
        // A script that ran well and returned true ends the start here, before any server exists.
        // A script that is missing or failed does not hold the start up.
        if (engine->GetLastStatus() == CCorvelEngine::kRanOk && result.ToBool())
            return false;
        engine->ReadConfiguration();
    }
    // Read after the script, which may have set it; stays 0 when the key is missing.
    int port = 0;
    store.GetInt("CATALOG.PORT", port);
    // Autostart takes any port. Otherwise, outside CD mode, port 0 starts the server with -1 and a
    // negative port starts none, and both store "-" as the port. In the remaining cases a server
    // starts for a positive port or in CD socket mode. CD mode without either runs with no server.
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
    if (m_server) {
        // Two main and three background threads give 2 + 2 = 4: indexes 0 to 3 are set aside and
        // new sessions begin at 4. The max keeps a server without background threads from lowering
        // the sum.
        int32_t n = m_server->GetMainThreads() + std::max(m_server->GetBackgroundThreads() - 1, 0);
        if (m_cdMode && n == 2)
            n = 1;
        ReserveSessions(n);
        store.SetInt("CATALOG.SESSION.MIN_INDEX", n);
    }
    return true;
}

// The server object stays in m_server even if Start fails; StopServer therefore asks IsRunning
// before it shuts anything down.
bool CQVCatalogSystem::StartServer(int32_t port) {
    m_server = std::make_unique<QVSocketServer>();
    m_server->SetPort(port);
    return m_server->Start() == 0;
}

bool CQVCatalogSystem::StopServer() {
    // The server's workers end first: a request still being answered holds
    // its session, which must not be deleted under it.
    if (m_server) {
        if (m_server->IsRunning())
            m_server->Shutdown();
        // With the server gone, DeleteSession finds no queue and deletes the sessions on this
        // thread, so none is left to a worker that has ended.
        m_server.reset();
    }
    StopAllSessions();
    return true;
}

// ---- sessions --------------------------------------------------------------

QVInternetSession* CQVCatalogSystem::CreateSession(const CNorqString& id) {
    int maxSessions = 0;
    // A missing or non-positive limit means 10000. Sessions below m_firstNewIndex are not part of
    // the count it is compared with.
    if (!GetGlobalStore().GetInt("CATALOG.SESSION.MAX", maxSessions) || maxSessions < 1)
        maxSessions = 10000;
    if (m_liveSessions >= maxSessions) {
        // Existing sessions go on; a flood of new ones is logged once in a while.
        ++m_refusedSessions;
        const int64_t now = static_cast<int64_t>(time(nullptr));
        if (now - m_lastRefusalLog >= 10) {
            m_lastRefusalLog = now;
            Log() << "CQVCatalogSystem::CreateSession() refused: " << m_liveSessions
                  << " sessions (CATALOG.SESSION.MAX), " << m_refusedSessions
                  << " refused so far\n";
        }
        return nullptr;
    }
    ++s_sessionsCreated;
    // An id that already names a session is dropped, so two sessions cannot share one entry of the
    // id map.
    const CNorqString useId = FindSession(id) ? CNorqString() : id;
    int32_t index = -1;
    // Brought to the table's size first, because the loop reads both vectors with the same index.
    m_deleting.resize(m_sessions.size(), false);
    // The lowest free slot is reused, starting behind the reserved ones. A slot whose old session
    // is still waiting to be deleted is passed over, as the storage path belongs to the index.
    for (size_t i = static_cast<size_t>(std::max(m_firstNewIndex, 0)); i < m_sessions.size(); ++i)
        if (!m_sessions[i] && !m_deleting[i]) {
            index = static_cast<int32_t>(i);
            break;
        }
    QVInternetSession* session = nullptr;
    if (index >= 0) {
        m_sessions[static_cast<size_t>(index)] = std::make_unique<QVInternetSession>(index, useId);
        session = m_sessions[static_cast<size_t>(index)].get();
    } else {
        // The process-wide number follows the table; it can only differ
        // when an earlier catalogue system of this process numbered others.
        int32_t number = ++s_lastSessionNumber;
        // A session's index must be its position in the table, because GetSession looks it up that
        // way. With four entries and a last number of 3 the next number is 4 and fits; any other
        // number is replaced by the table's size.
        if (number != static_cast<int32_t>(m_sessions.size())) {
            number = static_cast<int32_t>(m_sessions.size());
            s_lastSessionNumber = number;
        }
        m_sessions.push_back(std::make_unique<QVInternetSession>(number, useId));
        session = m_sessions.back().get();
    }
    // Uses the session's own id, which can differ from the requested one when that was empty or
    // taken. The index is kept as text and turned back with atoi on each lookup.
    m_idMap[session->GetId()] = CNorqString(std::to_string(session->GetIndex()));
    ++m_liveSessions;
    // Sets the access time, from which CleanUp measures the timeout.
    session->Touch();
    return session;
}

// An unknown id gives 0, the index of the catalogue's own session, which is not in the map; 0 thus
// means not found.
int32_t CQVCatalogSystem::FindSessionIndex(const CNorqString& id) const {
    auto it = m_idMap.find(id);
    return it == m_idMap.end() ? 0 : std::atoi(it->second.c_str());
}

bool CQVCatalogSystem::RemoveSessionId(const CNorqString& id) {
    return m_idMap.erase(id) > 0;
}

// Null for an index out of range and for a freed slot. The table keeps ownership, so the pointer
// must not be used once StopSession has run for that index.
QVInternetSession* CQVCatalogSystem::GetSession(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_sessions.size())
        return nullptr;
    return m_sessions[static_cast<size_t>(index)].get();
}

QVInternetSession* CQVCatalogSystem::FindSession(const CNorqString& id) const {
    if (id.empty())
        return nullptr;
    auto it = m_idMap.find(id);
    if (it == m_idMap.end())
        return nullptr;
    return GetSession(std::atoi(it->second.c_str()));
}

// Reserved sessions do not count; only slots from m_firstNewIndex on are looked at.
bool CQVCatalogSystem::HasSessions() const {
    for (size_t i = static_cast<size_t>(std::max(m_firstNewIndex, 0)); i < m_sessions.size(); ++i)
        if (m_sessions[i])
            return true;
    return false;
}

// Works while no ordinary session has been added to the table, otherwise it changes nothing. With
// one entry and n = 4 it adds 1, 2 and 3 and sets the last number to 3, so the next new session
// gets 4. Reserved sessions enter neither the id map nor the live count.
bool CQVCatalogSystem::ReserveSessions(int32_t n) {
    const int32_t size = GetSessionCount();
    if (m_firstNewIndex < size || n <= size)
        return false;
    m_firstNewIndex = n;
    s_lastSessionNumber = n - 1;
    for (int32_t i = size; i < n; ++i)
        m_sessions.push_back(std::make_unique<QVInternetSession>(i, CNorqString()));
    return true;
}

namespace {

// Deletes one session that left the table, on a thread of the server's
// internal queue: under the server lock, as every user of the store and the
// session table runs; nothing ever waits for it. An item destroyed unrun
// (the queue stopped or refused it) deletes the session then and there.
class QVDeleteSessionWorkItem : public WorkItemBase {
public:
    // Holds plain pointers to the server and the catalogue, so both must outlive the item;
    // StopServer shuts the server down before releasing it.
    QVDeleteSessionWorkItem(QVSocketServer* server, CQVCatalogSystem* catalog,
                            std::unique_ptr<QVInternetSession> session)
        : m_server(server), m_catalog(catalog), m_session(std::move(session)) {}
    // After Run the session pointer is already null, so the deletion is not done twice.
    ~QVDeleteSessionWorkItem() override {
        if (m_session)
            Finish();
    }
    void Run() override {
        {
            // The inner block ends the lock before the item deletes itself.
            std::lock_guard<std::recursive_mutex> hold(m_server->ServerLock());
            Finish();
        }
        delete this;
    }

private:
    void Finish() {
        // The index is read while the session still exists. The slot is released last, because
        // from then on CreateSession may give it, and its storage path, to a new session.
        const int32_t index = m_session->GetIndex();
        m_session->DeleteData();
        m_session.reset();
        m_catalog->ReleaseSlot(index);
    }

    QVSocketServer* m_server;
    CQVCatalogSystem* m_catalog;
    std::unique_ptr<QVInternetSession> m_session;
};

} // namespace

void CQVCatalogSystem::ReleaseSlot(int32_t index) {
    if (index >= 0 && static_cast<size_t>(index) < m_deleting.size())
        m_deleting[static_cast<size_t>(index)] = false;
}

// Takes over a session that has already left the table. It is deleted by the internal queue if
// that is running and no script runs on this thread, otherwise before this call returns.
void CQVCatalogSystem::DeleteSession(std::unique_ptr<QVInternetSession> session) {
    CWorkQueue* queue = m_server ? m_server->GetInternalQueue() : nullptr;
    // Inside a script run this thread holds the engine lock that DeleteData
    // takes, and may go on to use the slot: the session goes at once.
    const bool inScript = CCorvelExecuter::Current() != nullptr;
    if (queue && queue->IsStarted() && !inScript) {
        // The slot stays taken until the item has run, so that a new session
        // never gets data that is about to be wiped.
        const size_t index = static_cast<size_t>(session->GetIndex());
        m_deleting.resize(std::max(m_deleting.size(), index + 1), false);
        // Must be set before the push: if the queue refuses the item, its destructor deletes the
        // session at once and clears the mark. Set afterwards, the mark would stay and the slot
        // would never be reused.
        m_deleting[index] = true;
        queue->Push(new QVDeleteSessionWorkItem(m_server.get(), this, std::move(session)));
        return;
    }
    session->DeleteData();
}

void CQVCatalogSystem::StopSession(int32_t index) {
    Log() << "CQVCatalogSystem::StopSession() 'SN" << index << "'\n";
    if (index < 0 || static_cast<size_t>(index) >= m_sessions.size() ||
        !m_sessions[static_cast<size_t>(index)])
        return;
    Log() << "CQVCatalogSystem::StopSession() delete session 'SN" << index << "'\n";
    // The session leaves the table, the id map and the live count before its data is deleted, so
    // no lookup can return it while the deletion waits in the queue.
    std::unique_ptr<QVInternetSession> session = std::move(m_sessions[static_cast<size_t>(index)]);
    m_idMap.erase(session->GetId());
    if (index >= m_firstNewIndex)
        --m_liveSessions;
    // The current session falls back to the catalogue's own, since this slot is now empty and may
    // later hold a different session.
    if (m_currentSession == index)
        m_currentSession = 0;
    DeleteSession(std::move(session));
}

void CQVCatalogSystem::StopSession(const CNorqString& id) {
    auto it = m_idMap.find(id);
    if (it != m_idMap.end())
        StopSession(std::atoi(it->second.c_str()));
}

// Stops the reserved sessions and session 0 as well. Slots are emptied but not removed, so the
// bound of the loop does not shrink.
void CQVCatalogSystem::StopAllSessions() {
    for (int32_t i = 0; i < GetSessionCount(); ++i)
        StopSession(i);
}

namespace {

class QVCleanUpWorkItem : public WorkItemBase {
public:
    explicit QVCleanUpWorkItem(QVSocketServer* server) : m_server(server) {}
    void Run() override {
        {
            std::lock_guard<std::recursive_mutex> hold(m_server->ServerLock());
            // The catalogue is looked up when the item runs rather than when it was queued, since
            // it may have ended in between.
            if (CQVCatalogSystem* catalog = CQVCatalogSystem::Get())
                catalog->CleanUp();
        }
        delete this;
    }

private:
    QVSocketServer* m_server;
};

} // namespace

void CQVCatalogSystem::QueueCleanUp(QVSocketServer* server) {
    if (!server)
        return;
    CWorkQueue* queue = server->GetMainQueue();
    // If the main queue is missing, not started or refuses the item, the pass runs on the calling
    // thread under the same lock.
    if (queue && queue->IsStarted() && queue->Push(new QVCleanUpWorkItem(server)))
        return;
    std::lock_guard<std::recursive_mutex> hold(server->ServerLock());
    if (CQVCatalogSystem* catalog = Get())
        catalog->CleanUp();
}

void CQVCatalogSystem::CleanUp() {
    const int64_t now = static_cast<int64_t>(time(nullptr));
    // Callers may ask as often as they like; a pass within ten seconds of the last one returns at
    // once.
    if (now - m_lastCleanUp < 10)
        return;
    m_lastCleanUp = now;
    CQVSStore& store = GetGlobalStore();
    int seconds = 0;
    if (!store.GetInt("CATALOG.CLEANUP.TIMEOUT_SEC", seconds) || seconds < 1)
        seconds = 120;
    GetApp()->GetTmpFiles()->CleanUpSet(seconds, "DEFFSET");
    // In CD mode only temporary files are cleaned up; sessions do not time out.
    if (m_cdMode)
        return;
    const bool timeoutEvent = StoreBool("CATALOG.SESSION.TIMEOUT_EVENT");
    CNorqString exitScript;
    store.GetString("CATALOG.SESSION.EXIT_SESSION_SCRIPT", exitScript);
    int timeout = 0;
    // 10800 seconds are three hours.
    if (!store.GetInt("CATALOG.SESSION.TIMEOUT_SEC", timeout) || timeout < 1)
        timeout = 10800;
    // A session that saw no more than the request that made it goes sooner:
    // requests to made-up paths cannot fill the table for hours.
    int firstTimeout = 0;
    if (!store.GetInt("CATALOG.SESSION.FIRST_REQUEST_TIMEOUT_SEC", firstTimeout) ||
        firstTimeout < 1)
        firstTimeout = 300;
    // The first-request limit may not exceed the general one: with a timeout of 60 the default of
    // 300 comes down to 60.
    firstTimeout = std::min(firstTimeout, timeout);
    int counted = 0, states[3] = {0, 0, 0};
    CCorvelEngine* engine = CCorvelEngine::Get();
    // Starts behind the reserved sessions, which therefore do not expire.
    for (int32_t i = std::max(m_firstNewIndex, 0); i < GetSessionCount(); ++i) {
        QVInternetSession* session = GetSession(i);
        if (!session)
            continue;
        const int limit = session->GetRequestCount() == 1 ? firstTimeout : timeout;
        // A session marked as stopping is due whatever its access time. With an exit script or
        // timeout event it thus goes in two passes: the first marks it and gives notice, a later
        // one deletes it.
        const bool due =
            now - session->GetAccessTime() > limit || session->IsStopping();
        // Ids go into log lines masked.
        const CNorqString id = MaskSessionIds(session->GetId());
        if (!due) {
            ++counted;
            const int32_t state = session->GetState();
            if (state >= 0 && state <= 2)
                ++states[state];
            continue;
        }
        if (!exitScript.empty() && !session->IsStopping() && m_server) {
            // Marked before the script runs, so that isValidSession and activateSession already
            // turn the session down. The exit script takes precedence over the timeout event.
            session->SetStopping(true);
            Log() << "CQVCatalogSystem::CleanUp() execute exit session script '" << exitScript
                  << "', " << id << ", " << session->GetStoragePath() << "\n";
            if (engine) {
                QVB::CVVal result;
                engine->ExecScript(result, nullptr, session->GetStoragePath(), exitScript);
            }
            ++counted;
        } else if (timeoutEvent && !session->IsStopping() && m_server) {
            session->SetStopping(true);
            Log() << "CQVCatalogSystem::CleanUp() send 'SESSION_TIMEOUT' event, " << id << ", "
                  << session->GetStoragePath() << "\n";
            // Carries the real id, not the masked one, since the server has to find the session by
            // it. The same text is passed as query and as body, which makes the request a POST.
            const CNorqString query = "sessionid=" + session->GetId() + "&QVSUBMITEVENT=SESSION_TIMEOUT";
            if (CWorkQueue* queue = m_server->GetInternalQueue())
                queue->Push(new QVInternalWorkItem(query, query));
            ++counted;
        } else {
            Log() << "CQVCatalogSystem::CleanUp() delete session " << id << ", "
                  << session->GetStoragePath() << "\n";
            // Reached for a session already marked, or when there is no server or neither kind of
            // notice is set up. Emptying the slot does not disturb the loop.
            StopSession(i);
        }
    }
    // The total includes sessions marked in this pass, while the three states cover only those not
    // yet due, so they can add up to less.
    Log() << "CQVCatalogSystem::CleanUp() sessions: total=" << counted << " running=" << states[1]
          << " waiting=" << states[0] << " stopped=" << states[2] << "\n";
}
