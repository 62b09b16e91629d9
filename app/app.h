// The application object: the root of the program Varnel.
//
// It owns the process-wide services (log, key registry, path finder,
// temporary files, database server, script engine, catalogue system), runs
// the start-up as one table of steps that call each subsystem's own start,
// keeps the language, the translation table and the ini file, and ends the
// program in a fixed order. CQuorviaUIApp holds the state and behaviour;
// CVarnelApp is the class of the one instance and only chooses what runs
// after start-up. Without a display both modes run windowless: the catalogue
// is served until the exit function, SIGINT or SIGTERM.
#pragma once

#include "app/ini_path.h"
#include "app/language.h"
#include "database/alias_server.h"
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "platform/process.h"

#include <memory>
#include <vector>

class CCorvelEngine;
class CDataServer;
class CQVCatalogSystem;
class IScriptTable;

// The settings that start-up reads for the application and keeps.
struct CAppSettings {
    bool autostartServer = false; // CATALOG.AUTOSTARTINTERNETSERVER
    bool browserMode = false;     // CATALOG.INTERNETSERVERINCDMODE
    bool batchMode = false;       // CATALOG.BATCHMODE
    bool stringTableMode = false; // CATALOG.USETEXTSDTX
    bool urlEncode = false;
    bool resizable = true;
    bool verbose = true;
    bool removePreviousXml = true; // unless CATALOG.KEEPPREVXML is "true"
    bool noCenterWindow = false;
    bool noLeadingDelimInAlias = false;
    bool debug = false;
    bool draloXp = false; // CATALOG.DRALO.VERSION is "XP"
    bool splashAfterDatabases = false;
};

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
    // (catalogue system, translations, script engine, databases, data
    // store, log, locks). Runs once.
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
    // True when a window is to be shown: not in batch mode, and GTK runs
    // on a display (started by the first call).
    bool WantsWindow() const;
    // Shows the browser window or the server dialog when WantsWindow();
    // false when the browser window cannot be made.
    bool ShowWindow();
    // A new catalogue system.
    virtual std::unique_ptr<CQVCatalogSystem> CreateCatalogSystem();
    // Stops and deletes an earlier catalogue system, creates one and runs
    // its init script; false ends the start-up (exit code 1).
    virtual bool InitCatalogSystem();
    // Opens the databases under CATALOG.DATABASE and sets the default one
    // (CATALOG.DEFAULTDATABASE.ID); false when one other than "LOGGING_DB"
    // fails or there is no default database.
    virtual bool OpenDatabases();
    // Makes sure the ini file exists (start-up only).
    virtual void PrepareIniFile();
    // Keeps CATALOG.NAME, when it is not empty, as the catalogue name.
    virtual void StoreCatalogName();

    CQVCatalogSystem* GetCatalogSystem() const { return m_catalog.get(); }
    const CAppSettings& GetSettings() const { return m_settings; }
    bool IsBatchMode() const { return m_settings.batchMode; }
    bool IsStringTableMode() const { return m_settings.stringTableMode; }
    CAppLanguage& GetAppLanguage() { return m_language; }

    CCorvelEngine* GetScriptEngine() override { return m_engine.get(); }
    bool StartDataServerOnDemand() override;
    CDBServer* GetDBServer() override { return &m_dbServer; }
    // The catalogue data server, made at start-up and initialised once the databases are open.
    CDataServer* GetDataServer() const { return m_dataServer.get(); }
    IAliasServer* GetAliasServer() override { return m_aliasServer.get(); }
    bool RegisterCatalogAlias(const CNorqString& name, const CNorqString& directory,
                              bool registerFileRoot) override;

    // The program directory without and with a trailing separator.
    const CNorqString& GetProgramDirectory() const { return m_programDir; }
    const CNorqString& GetProgramDirectoryWithSlash() const { return m_programDirSlash; }
    // The catalogue folder + "/Varnel" with every '/' replaced by '_' (the
    // name of the instance lock).
    const CNorqString& GetInstanceName() const { return m_instanceName; }

    // The shared services of the application object.
    bool CheckSingleInstance() override;
    void RequestExit() override;
    CNorqString GetCatalogName() override;
    CNorqString GetCurrentSessionPath() override;
    CNorqString GetIniFilePath() override;
    bool Translate(CNorqString& out, const CNorqString& text, int flag) override;
    bool TranslateTo(CNorqString& out, const CNorqString& text,
                     const CNorqString& language) override;
    bool TranslateAttribute(CNorqString& out, const CNorqString& text, int flag) override;
    void SetLanguage(const CNorqString& code) override;
    CNorqString GetLanguage() const override;
    bool HasLanguage(const CNorqString& code) override;
    void ReloadTranslateTable() override;

private:
    // The start-up steps, in their order (each false ends the start-up).
    bool CreateServers();
    bool HoldInstanceLock();
    bool HoldCatalogLock();
    bool StoreVersion();
    bool ReadModeSettings();
    bool ShowEarlySplash();
    bool PrepareIni();
    bool ReadSettings();
    bool ReadStartLanguage();
    bool StartDataServer();
    bool LoadTranslations();
    bool SelectLanguage();
    bool ShowLateSplash();
    bool LoadUnits();
    bool KeepCatalogName();
    bool StartPresentation();
    bool RegisterBuilders();
    bool RunCatalog();

    CNorqString m_programDir;
    CNorqString m_programDirSlash;
    CNorqString m_instanceName;
    CIniLocation m_iniLocation;
    CDBServer m_dbServer;
    std::unique_ptr<CDataServer> m_dataServer;
    // The table SCRIPTS of the default database, for the engine.
    std::unique_ptr<IScriptTable> m_scriptTable;
    std::unique_ptr<CCorvelEngine> m_engine;
    std::unique_ptr<CQVCatalogSystem> m_catalog;
    std::unique_ptr<CAliasServer> m_aliasServer;
    CAppSettings m_settings;
    CAppLanguage m_language;
    CNorqString m_startLanguage;
    // Set once the start-up has chosen the language: only then does the
    // end of the program write it to the ini file.
    bool m_languageChosen = false;
    bool m_started = false;
    CNorqString m_catalogName;
    mutable std::mutex m_nameLock;
    platform::InstanceLock m_instanceLock;
    platform::InstanceLock m_catalogLock;
};

// The windowless main loop: a GLib main loop that SIGINT and SIGTERM end
// (through RequestExit), and every setter of the exit flag.
class CWindowlessLoop {
public:
    CWindowlessLoop();
    ~CWindowlessLoop();
    CWindowlessLoop(const CWindowlessLoop&) = delete;
    CWindowlessLoop& operator=(const CWindowlessLoop&) = delete;
    // Makes the loop (GLib, its wake-up descriptors, the signal sources)
    // without running it: done before clients are let in, a crowd of them
    // can take every descriptor the loop would need. False when GLib
    // cannot be loaded.
    bool Prepare();
    // Runs until the exit flag is set.
    void Run();

private:
    struct _GMainLoop* m_loop = nullptr; // made by Prepare or the first Run()
    unsigned m_sources[3] = {};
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
