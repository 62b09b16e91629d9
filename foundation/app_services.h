// The application's shared services, as far as the foundation needs them:
// the key registry, the program folder and the number locale.
//
// There is one application object per process. The application shell
// derives its application object from CAppServices and installs it with
// SetApp; until then (and in tests) GetApp answers a default object that
// lives for the whole run.
#pragma once

#include "foundation/norq_string.h"

#include <atomic>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CCorvelEngine;
class CDBServer;
class IAliasServer;
class CPathFinder;
class CTmpFiles;
class QVStringtable;

class CAppServices {
public:
    CAppServices();
    virtual ~CAppServices();
    CAppServices(const CAppServices&) = delete;
    CAppServices& operator=(const CAppServices&) = delete;

    // The process-wide key registry, created with the object and deleted
    // with it.
    virtual QVStringtable* GetKeyRegistry();
    // Deletes the key registry (it logs its size as it goes) while the log
    // is still there; an empty one takes its place for whatever still asks.
    void DeleteKeyRegistry();

    // The program folder: the catalogue folder. Resolved from, in order, the
    // given folder (--catalog=DIR), the environment variable VARNEL_CATALOG,
    // and the folder of the executable; made absolute. False when the
    // chosen folder does not exist (the folder is then left as it was).
    bool InitProgramFolder(const char* catalogDir = nullptr);
    // Sets the folder as given (made absolute when it exists).
    void SetProgramFolder(const CNorqString& folder);
    // Without a trailing separator ("/srv/catalog"; "/" for the root).
    CNorqString GetProgramFolder() const;
    // With one trailing separator ("/srv/catalog/").
    CNorqString GetProgramFolderWithSlash() const;

    // The number locale: a C runtime locale name (the current language's
    // STO_LOCALE), used per call through its handle, never installed
    // process-wide. An unknown name keeps the name and uses the C locale.
    void SetNumberLocale(const CNorqString& name);
    CNorqString GetNumberLocaleName() const;
    // Never null; valid for the object's life.
    locale_t GetNumberLocale() const;

    // The application profile: an INI file of our own under the user's
    // configuration folder (platform/profile_file.h). ReadString answers the
    // default for a missing key; WriteProfileString creates the file.
    virtual CNorqString GetProfileString(const CNorqString& section, const CNorqString& key,
                                         const CNorqString& defaultValue);
    virtual bool WriteProfileString(const CNorqString& section, const CNorqString& key,
                                    const CNorqString& value);

    // The program's path finder and temporary-file manager, created on first
    // use and deleted with the object.
    virtual CPathFinder* GetPathFinder();
    virtual CTmpFiles* GetTmpFiles();

    // The database server: the application creates it at start-up and installs it here (it
    // keeps ownership); null until then.
    virtual CDBServer* GetDBServer() { return m_dbServer.load(); }
    void SetDBServer(CDBServer* server) { m_dbServer.store(server); }

    // The folder of the running executable.
    static CNorqString GetExecutableFolder();

    // Translation of a text into the current language (Translate; the flag
    // is handed on to the translator) or into a given language code
    // (TranslateTo). out receives the text unchanged when no translation is
    // known, and always in this base class, which knows no translations; the
    // application shell overrides both with its translation table.
    virtual bool Translate(CNorqString& out, const CNorqString& text, int /*flag*/) {
        out = text;
        return true;
    }
    virtual bool TranslateTo(CNorqString& out, const CNorqString& text,
                             const CNorqString& /*language*/) {
        out = text;
        return true;
    }

    // The text through the attribute-name translation of the object model,
    // else as Translate does (the base: the text unchanged).
    virtual bool TranslateAttribute(CNorqString& out, const CNorqString& text, int flag) {
        return Translate(out, text, flag);
    }
    // Whether the language can be shown: the current one, or one that the
    // translation table knows (the base knows only the current one).
    virtual bool HasLanguage(const CNorqString& code) {
        return !code.empty() && code == GetLanguage();
    }
    // Reads the translation table again from the catalogue's language
    // database (the base has none).
    virtual void ReloadTranslateTable() {}

    // The language code of the user interface. The application shell
    // selects the language with its translation and string tables; this
    // base keeps the code only.
    virtual void SetLanguage(const CNorqString& code) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_language = code;
    }
    virtual CNorqString GetLanguage() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_language;
    }

    // The cancel flag: long copies (a database copied off a CD-ROM) stop
    // when it is set.
    void SetCancelFlag(bool on) { m_cancel.store(on); }
    bool GetCancelFlag() const { return m_cancel.load(); }
    // The debug flag: the setting CATALOG.DEBUG as read at start-up.
    void SetDebugFlag(bool on) { m_debug.store(on); }
    bool GetDebugFlag() const { return m_debug.load(); }
    // The script engine: the application creates and owns it; null until
    // then (the engine also registers itself process-wide).
    virtual CCorvelEngine* GetScriptEngine() { return nullptr; }
    // Starts the catalogue's data server when start-up has not done so yet (a command-line
    // script runs before the catalogue's start-up and may open the catalogue's database
    // itself); whether a started data server is there afterwards.
    virtual bool StartDataServerOnDemand() { return false; }

    // The application's alias server (folders that short names stand for);
    // null until the application creates it.
    virtual IAliasServer* GetAliasServer() { return nullptr; }
    // Adds a catalogue alias to the alias server; with registerFileRoot the
    // folder also becomes a file-reference root of the object model. True
    // only when every registration succeeded (the base has no alias server).
    virtual bool RegisterCatalogAlias(const CNorqString& /*name*/, const CNorqString& /*directory*/,
                                      bool /*registerFileRoot*/) {
        return false;
    }

    // The exit flag: 0 until the program is asked to end, 1 from then on
    // (it never returns to 0). Worker loops poll it; while it is set the
    // script engine shows no error message box.
    void SetExitFlag() { std::atomic_ref<int32_t>(m_exitFlag).store(1); }
    bool IsExiting() const {
        return std::atomic_ref<int32_t>(const_cast<int32_t&>(m_exitFlag)).load() != 0;
    }
    // The flag as a plain word, for the interpreter's statement loops.
    int32_t* ExitFlagWord() { return &m_exitFlag; }
    // Asks the program to end from anywhere (a script's exitapp): sets the
    // exit flag, which ends serving and the worker loops. The application
    // shell adds closing its windows.
    virtual void RequestExit() { SetExitFlag(); }
    // True when no other running instance of this program holds the
    // instance lock (the base object knows no instances: true).
    virtual bool CheckSingleInstance() { return true; }
    // The data-store path of the session whose request is being handled
    // ("SN<n>"); empty when there is none (the base knows no sessions).
    virtual CNorqString GetCurrentSessionPath() { return CNorqString(); }
    // The catalogue's name, the caption of its message boxes (empty until
    // the application keeps one).
    virtual CNorqString GetCatalogName() { return CNorqString(); }
    // The full path of the application's ini file; empty while the
    // application has none.
    virtual CNorqString GetIniFilePath() { return CNorqString(); }
    // The process exit code (0 unless a command-line script run sets it).
    void SetExitCode(int32_t code) { m_exitCode.store(code); }
    int32_t GetExitCode() const { return m_exitCode.load(); }

    // The unit system kept in the ini file: true for SI, false for US.
    void SetUnitSystemSI(bool on) { m_unitSystemSI.store(on); }
    bool IsUnitSystemSI() const { return m_unitSystemSI.load(); }

    // The external search-index tables by the first character of a search word.
    // Readers get a copy; nothing in the program fills the map yet.
    std::map<char, CNorqString> GetSearchIndexTables() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_searchIndexTables;
    }
    void SetSearchIndexTable(char first, const CNorqString& table) {
        std::lock_guard<std::mutex> g(m_lock);
        m_searchIndexTables[first] = table;
    }
    void ClearSearchIndexTables() {
        std::lock_guard<std::mutex> g(m_lock);
        m_searchIndexTables.clear();
    }

private:
    std::map<char, CNorqString> m_searchIndexTables;
    std::atomic<bool> m_cancel{false};
    alignas(std::atomic_ref<int32_t>::required_alignment) int32_t m_exitFlag = 0;
    std::atomic<int32_t> m_exitCode{0};
    std::atomic<CDBServer*> m_dbServer{nullptr};
    std::atomic<bool> m_debug{false};
    std::atomic<bool> m_unitSystemSI{true};
    mutable std::mutex m_lock;
    std::unique_ptr<QVStringtable> m_keyRegistry;
    std::unique_ptr<CPathFinder> m_pathFinder;
    std::unique_ptr<CTmpFiles> m_tmpFiles;
    CNorqString m_programFolder;
    CNorqString m_localeName;
    CNorqString m_language;
    locale_t m_locale = nullptr;
    // Handles handed out earlier stay valid until the object ends.
    std::vector<locale_t> m_oldLocales;
};

// The current application object (a default one when none is installed).
CAppServices* GetApp();
// Installs the application object (null returns to the default one). The
// caller keeps ownership and removes it before destroying it.
void SetApp(CAppServices* app);
