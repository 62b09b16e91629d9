/*
 * Holds the services that the whole process shares and hands them out through one current
 * application object. GetApp gives the installed object, or a default one built on first need, and
 * SetApp exchanges it. The folder, the number locale and the helpers made on first use share
 * m_lock, which is not recursive, so code that holds it must not call a method that takes it.
 */
#include "foundation/app_services.h"
#include "platform/locale_names.h"

#include "foundation/key_hash.h"
#include "foundation/path_finder.h"
#include "foundation/tmp_files.h"
#include "platform/profile_file.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The root keeps its slash: "/srv/x//" becomes "/srv/x", but "//" becomes "/".
CNorqString StripTrailingSlashes(CNorqString path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// realpath also resolves symbolic links. It fails for a path that does not exist, which then comes
// back as given, even if relative.
CNorqString Absolute(const CNorqString& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf))
        return CNorqString(buf);
    return path;
}

bool IsDirectory(const CNorqString& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    return c;
}

} // namespace

CAppServices::CAppServices() : m_keyRegistry(std::make_unique<QVStringtable>()) {
    m_localeName = "C";
    m_programFolder = GetExecutableFolder();
}

CAppServices::~CAppServices() {
    if (m_locale)
        freelocale(m_locale);
    for (locale_t l : m_oldLocales)
        freelocale(l);
}

QVStringtable* CAppServices::GetKeyRegistry() {
    return m_keyRegistry.get();
}

void CAppServices::DeleteKeyRegistry() {
    ResetKeyRegistry();
    // Destroys the old registry before the new one is built; a plain assignment would build the
    // new one first. Pointers from an earlier GetKeyRegistry end here.
    m_keyRegistry.reset();
    m_keyRegistry = std::make_unique<QVStringtable>();
}

CNorqString CAppServices::GetExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return CNorqString(".");
    // readlink writes no terminating zero, so the text is taken by its length n.
    CNorqString exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return CNorqString(".");
    return slash == 0 ? CNorqString("/") : CNorqString(exe.substr(0, slash));
}

// The first non-empty source decides. If its folder does not exist the call fails; the next source
// is not tried.
bool CAppServices::InitProgramFolder(const char* catalogDir) {
    CNorqString folder;
    if (catalogDir && *catalogDir)
        folder = catalogDir;
    else if (const char* env = getenv("VARNEL_CATALOG"); env && *env)
        folder = env;
    else
        folder = GetExecutableFolder();
    if (!IsDirectory(folder))
        return false;
    SetProgramFolder(folder);
    return true;
}

void CAppServices::SetProgramFolder(const CNorqString& folder) {
    CNorqString f = StripTrailingSlashes(Absolute(folder));
    std::lock_guard<std::mutex> guard(m_lock);
    m_programFolder = f;
}

CNorqString CAppServices::GetProgramFolder() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_programFolder;
}

CNorqString CAppServices::GetProgramFolderWithSlash() const {
    CNorqString f = GetProgramFolder();
    if (f.empty() || f.back() != '/')
        f.push_back('/');
    return f;
}

void CAppServices::SetNumberLocale(const CNorqString& name) {
    // Windows names ("German_Germany") are opened under their glibc names.
    locale_t l = platform::OpenLocale(name);
    std::lock_guard<std::mutex> guard(m_lock);
    m_localeName = name;
    if (m_locale)
        m_oldLocales.push_back(m_locale);
    m_locale = l;
}

CNorqString CAppServices::GetNumberLocaleName() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_localeName;
}

locale_t CAppServices::GetNumberLocale() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_locale ? m_locale : CLocale();
}

namespace {
std::atomic<CAppServices*> g_app{nullptr};
}

CAppServices* GetApp() {
    CAppServices* app = g_app.load(std::memory_order_acquire);
    if (app)
        return app;
    static CAppServices defaultApp;
    return &defaultApp;
}

void SetApp(CAppServices* app) {
    g_app.store(app, std::memory_order_release);
    ResetKeyRegistry();
}

CNorqString CAppServices::GetProfileString(const CNorqString& section, const CNorqString& key,
                                           const CNorqString& defaultValue) {
    std::string value;
    if (!platform::ReadProfileString(platform::ApplicationProfilePath(), section, key, value))
        return defaultValue;
    CNorqString out(std::move(value));
    RepairUtf8(out);
    return out;
}

bool CAppServices::WriteProfileString(const CNorqString& section, const CNorqString& key,
                                      const CNorqString& value) {
    return platform::EnsureApplicationProfileFolder() &&
           platform::WriteProfileString(platform::ApplicationProfilePath(), section, key, value);
}

// The lock covers both test and creation, so two threads cannot make two finders. The constructor
// runs under it and must not call back into a method that locks m_lock.
CPathFinder* CAppServices::GetPathFinder() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pathFinder)
        m_pathFinder = std::make_unique<CPathFinder>();
    return m_pathFinder.get();
}

CTmpFiles* CAppServices::GetTmpFiles() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_tmpFiles)
        m_tmpFiles = std::make_unique<CTmpFiles>();
    return m_tmpFiles.get();
}
