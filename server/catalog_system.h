// The catalogue system: runs the catalogue's start-up scripts, registers
// its alias folders, keeps the table of web sessions, starts and stops the
// HTTP server and cleans up idle sessions and old temporary files.
//
// The application creates it, calls Init (the init script), opens the
// databases, calls Run (aliases, the run script, the server) and at the end
// StopServer. It has no lock of its own: session requests run one at a time
// under the server lock (or on the thread without a server), and so do the
// clean-ups (a main-queue item) and the script built-ins that use it.
#pragma once

#include "foundation/norq_string.h"
#include "server/internet_session.h"
#include "server/socket_server.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class CQVCatalogSystem {
public:
    CQVCatalogSystem();
    virtual ~CQVCatalogSystem();
    CQVCatalogSystem(const CQVCatalogSystem&) = delete;
    CQVCatalogSystem& operator=(const CQVCatalogSystem&) = delete;

    // Runs INIT_CATALOG (else the files init.cv, init.js); false when none
    // is found or it fails (logging is switched on for the reason).
    virtual bool Init();
    // Aliases, the run script (CATALOG.INIT.RUN_SCRIPT, default
    // RUN_CATALOG; a true result ends the start-up) and the server start on
    // CATALOG.PORT. False when the start-up is to end.
    virtual bool Run();
    // The CATALOG.ALIAS entries (NAME, PATH) as URL aliases; an alias named
    // "tmp" becomes the temporary-files folder and CATALOG.HTMLTEMP.
    virtual void SetupAliases();
    // Creates the server with the port and starts it; true when it runs.
    virtual bool StartServer(int32_t port);
    // Stops every session, then the server (accept loop and queues), and
    // deletes it. True.
    virtual bool StopServer();

    // ---- sessions ----------------------------------------------------------
    // A new session in the first free slot at or above the first new-session
    // index (else appended), entered in the id map and touched. A given id
    // that a session already has is not shared: the new one gets a fresh id.
    // Its values are not initialised (InitSessionValues does that). Null
    // when CATALOG.SESSION.MAX sessions exist already (the refusal is
    // counted and logged); a slot whose session is still being deleted is
    // not reused.
    virtual QVInternetSession* CreateSession(const CNorqString& id);
    virtual QVInternetSession* CreateSession() { return CreateSession(CNorqString()); }
    // The index of the session of an id; 0 when unknown.
    virtual int32_t FindSessionIndex(const CNorqString& id) const;
    // Forgets the id (the session stays in the table); false when unknown.
    virtual bool RemoveSessionId(const CNorqString& id);
    // Takes the session out of the table and deletes its data and the
    // session: while a server runs, by an item of its internal queue that
    // takes the server lock itself (this call does not wait for it); its
    // index and storage path stay reserved until that item has run.
    virtual void StopSession(int32_t index);
    virtual void StopSession(const CNorqString& id);
    virtual void StopAllSessions();
    // The session at an index, or null (empty slot, beyond the table).
    virtual QVInternetSession* GetSession(int32_t index) const;
    // The session of an id, or null.
    virtual QVInternetSession* FindSession(const CNorqString& id) const;
    // The table size, empty slots included.
    virtual int32_t GetSessionCount() const { return static_cast<int32_t>(m_sessions.size()); }
    // True when a session exists at or above the first new-session index.
    virtual bool HasSessions() const;
    virtual void SetName(const CNorqString&) {}
    virtual const CNorqString& GetName() const { return m_name; }
    // The idle handler's answer: always false.
    virtual bool OnIdle() { return false; }
    // At most every 10 seconds: old temporary files, then (not in CD mode)
    // the idle sessions: their exit script or time-out event first, deletion
    // at the next clean-up.
    virtual void CleanUp();
    virtual void SetCurrentSessionIndex(int32_t index) { m_currentSession = index; }
    virtual int32_t GetCurrentSessionIndex() const { return m_currentSession; }
    // The session whose request or script runs now, or null.
    QVInternetSession* GetCurrentSession() const { return GetSession(m_currentSession); }
    // Creates sessions 1..n-1 ahead (never timing out); true when done.
    virtual bool ReserveSessions(int32_t n);
    virtual int32_t GetFirstSessionIndex() const { return m_firstNewIndex; }

    // The sessions made for clients, at or above the first new-session index.
    int32_t GetLiveSessionCount() const { return m_liveSessions; }
    // How many sessions the cap has refused so far: a request during which
    // this grows found no room for its session.
    uint64_t GetRefusedSessionCount() const { return m_refusedSessions; }

    // Sessions ever created (the status report's nSessionsTotal).
    static uint32_t GetSessionsCreated() { return s_sessionsCreated.load(); }
    // The process-wide catalogue system, or null.
    static CQVCatalogSystem* Get();
    // The thread that ran Run.
    std::thread::id GetGuiThread() const { return m_guiThread; }
    // Runs CleanUp as an item of the server's main queue under the server
    // lock (directly under the lock when the main queue does not run), so it
    // never runs beside a session request.
    static void QueueCleanUp(QVSocketServer* server);
    // For tests: the time of the last clean-up (seconds since 1970).
    void SetLastCleanUp(int64_t seconds) { m_lastCleanUp = seconds; }

    QVSocketServer* GetServer() const { return m_server.get(); }
    bool IsAutostart() const { return m_autostart; }
    bool IsCdMode() const { return m_cdMode; }
    bool IsCdSocketMode() const { return m_cdSocketMode; }
    // Browser mode without a window serves its pages through the socket
    // server (port 0: a port the system assigns).
    void SetCdSocketMode(bool on) { m_cdSocketMode = on; }

    // Frees the slot of a session whose delete has run (under the server
    // lock, or where no server runs).
    void ReleaseSlot(int32_t index);

private:
    // Deletes a session that left the table (see StopSession).
    void DeleteSession(std::unique_ptr<QVInternetSession> session);

    std::vector<std::unique_ptr<QVInternetSession>> m_sessions;
    // Slots whose session left the table and is not deleted yet.
    std::vector<bool> m_deleting;
    int32_t m_liveSessions = 0;
    uint64_t m_refusedSessions = 0;
    int64_t m_lastRefusalLog = 0;
    std::map<CNorqString, CNorqString> m_idMap; // id -> index as decimal text
    int32_t m_firstNewIndex = 1;
    int32_t m_currentSession = 0;
    std::thread::id m_guiThread;
    CNorqString m_name;
    int64_t m_lastCleanUp = 0;
    static std::atomic<uint32_t> s_sessionsCreated;
    static std::atomic<int32_t> s_lastSessionNumber;
    bool m_autostart = false;
    bool m_cdMode = false;
    bool m_cdSocketMode = false;
    std::unique_ptr<QVSocketServer> m_server;
};

// The store path of the entry at a position below a node: "A[3]" for an
// index key, "A.NAME" for a name key; empty beyond the node's entries.
CNorqString CatalogEntryPath(const char* node, int position);
