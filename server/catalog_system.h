// The catalogue system: runs the catalogue's start-up scripts, registers
// its alias folders and starts and stops the HTTP server.
//
// The application creates it, calls Init (the init script), opens the
// databases, calls Run (aliases, the run script, the server) and at the end
// StopServer. Web sessions are not kept yet.
#pragma once

#include "foundation/norq_string.h"
#include "server/socket_server.h"

#include <memory>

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
    // Stops the server (accept loop and queues) and deletes it. True.
    virtual bool StopServer();

    QVSocketServer* GetServer() const { return m_server.get(); }
    bool IsAutostart() const { return m_autostart; }
    bool IsCdMode() const { return m_cdMode; }
    bool IsCdSocketMode() const { return m_cdSocketMode; }
    // Browser mode without a window serves its pages through the socket
    // server (port 0: a port the system assigns).
    void SetCdSocketMode(bool on) { m_cdSocketMode = on; }

private:
    bool m_autostart = false;
    bool m_cdMode = false;
    bool m_cdSocketMode = false;
    std::unique_ptr<QVSocketServer> m_server;
};
