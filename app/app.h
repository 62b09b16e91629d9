// The application object: the root of the program Varnel.
//
// It owns the process-wide services (log, key registry, path finder,
// temporary files, database server, script engine), fills the program
// paths, stores the command line in the data store and runs a script given
// with --scriptexec=NAME, whose status becomes the process exit code.
// CQuorviaUIApp holds the state and behaviour; CVarnelApp is the class of
// the one instance and only chooses what runs after start-up.
#pragma once

#include "database/db_server.h"
#include "foundation/app_services.h"
#include "platform/process.h"

#include <memory>
#include <vector>

class CCorvelEngine;
class CQVCatalogSystem;
class IScriptTable;

class CQuorviaUIApp : public CAppServices {
public:
    CQuorviaUIApp();
    ~CQuorviaUIApp() override;

    // Start-up up to the catalogue's run step; false ends the program with
    // GetExitCode() as the process exit code.
    virtual bool InitInstance(const std::vector<CNorqString>& arguments);
    // The exit processing; returns the exit code.
    virtual int ExitInstance();
    // Deletes the owned services in the fixed order of the program's end
    // (script engine, databases, data store, log). Runs once.
    void Shutdown();

    // The program folder is the catalogue folder: --catalog=DIR, else the
    // environment variable VARNEL_CATALOG, else the executable's folder.
    // It becomes the current folder. False when that folder does not exist.
    virtual bool InitProgramPaths(const CNorqString& catalogDir);
    // Empty hook: called with true at start-up and false at exit.
    virtual void ConfigureHost(bool) {}
    // Stores STOCK.VERSION and STOCK.BUILD.
    virtual void StoreVersionInfo();
    // Stores every argument (the program name excluded) at
    // CATALOG.CMDLINE[i].PARAM and runs the script named by the last
    // --scriptexec=NAME, which ends the start-up.
    virtual void ReadCommandLine(const std::vector<CNorqString>& arguments);
    // Creates the catalogue system and runs its init script; false ends
    // the start-up (exit code 1).
    virtual bool InitCatalogSystem();
    // Opens the databases under CATALOG.DATABASE and sets the default one
    // (CATALOG.DEFAULTDATABASE.ID); false when one other than "LOGGING_DB"
    // fails or there is no default database.
    virtual bool OpenDatabases();
    // SIGINT and SIGTERM end ServeUntilStopped (instead of the process).
    bool InstallStopSignals();
    // Serves until SIGINT or SIGTERM or until the exit flag is set.
    void ServeUntilStopped();
    CQVCatalogSystem* GetCatalogSystem() const { return m_catalog.get(); }
    bool IsBatchMode() const { return m_batchMode; }

    CCorvelEngine* GetScriptEngine() override { return m_engine.get(); }
    CDBServer* GetDBServer() override { return &m_dbServer; }

    // The program directory without and with a trailing separator.
    const CNorqString& GetProgramDirectory() const { return m_programDir; }
    const CNorqString& GetProgramDirectoryWithSlash() const { return m_programDirSlash; }
    // The program's full path with every '/' replaced by '_' (the name of
    // the instance lock).
    const CNorqString& GetInstanceName() const { return m_instanceName; }
    bool IsStringTableMode() const { return m_stringTableMode; }
    // The instance lock: the file "<instance name>.lock" in the folder of
    // the application profile, held shared by every running instance.
    bool CheckSingleInstance() override;

private:
    CNorqString m_programDir;
    CNorqString m_programDirSlash;
    CNorqString m_instanceName;
    CDBServer m_dbServer;
    // The table SCRIPTS of the default database, for the engine.
    std::unique_ptr<IScriptTable> m_scriptTable;
    std::unique_ptr<CCorvelEngine> m_engine;
    std::unique_ptr<CQVCatalogSystem> m_catalog;
    bool m_stringTableMode = false;
    platform::InstanceLock m_instanceLock;
    bool m_batchMode = false;
};

class CVarnelApp : public CQuorviaUIApp {
public:
    // The whole life of the program: start-up, serving the catalogue until
    // SIGINT or SIGTERM (unless batch mode is set), then the exit
    // processing. Returns the process exit code.
    int Run(int argc, char** argv);
};

// The text of a command-line argument "--name=value" after "--name=", or
// null when the argument does not begin so.
const char* ArgumentValue(const CNorqString& argument, const char* prefix);
