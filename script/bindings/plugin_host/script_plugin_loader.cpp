// The script plug-in loader.
#include "script/bindings/plugin_host/script_plugin_loader.h"

#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "platform/paths.h"
#include "script/bindings/object_bind.h"
#include "script/symt.h"

#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QVB {

namespace {

// The shared libraries by resolved path. The path, not the settings' text,
// is the key: a folder and a file joined without separator could name two
// libraries alike, and two spellings of one file share one entry.
struct ManagedLibraries {
    std::mutex lock;
    std::map<std::string, PDL::PluginLibraryPtr> libraries;
};

// The map and its mutex are made on first use and are never destroyed, so a library in the map
// gives up its place only in ReleaseManagedPluginLibraries.
ManagedLibraries& Managed() {
    static ManagedLibraries* managed = new ManagedLibraries(); // outlives static teardown
    return *managed;
}

// stat follows symbolic links, so a link to a regular file passes, while a folder is refused even
// when it is readable.
bool IsReadableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// An empty folder returns the name untouched, which lets FindPluginLibrary pass absolute files
// through the same join.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
    const size_t n = std::char_traits<char>::length(tail);
    return text.size() >= n &&
           platform::CompareNoCaseAscii(text.substr(text.size() - n), tail) == 0;
}

// The names a library file may have here, most likely first.
std::vector<std::string> NameVariants(const std::string& file) {
    // The slash stays with the folder, so the parts join again without a separator. "bin/Foo.dll"
    // gives "bin/Foo.so", then "bin/Foo.dll"; "bin/Foo" gives "bin/Foo", "bin/Foo.so", then
    // "bin/libFoo.so".
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const std::string base = file.substr(folder.size());
    if (EndsWithNoCase(base, ".dll"))
        return {folder + base.substr(0, base.size() - 4) + ".so", file};
    if (base.find('.') == std::string::npos)
        return {file, file + ".so", folder + "lib" + base + ".so"};
    return {file};
}

// The file name without folder and extension: the default class name.
CNorqString FileStem(const CNorqString& file) {
    std::string base = platform::ToNativePath(file);
    const size_t slash = base.rfind('/');
    if (slash != std::string::npos)
        base.erase(0, slash + 1);
    const size_t dot = base.rfind('.');
    // Only the last extension goes, and a leading dot is kept: "Foo.1.so" gives "Foo.1", while
    // ".so" stays ".so" rather than becoming empty.
    if (dot != std::string::npos && dot > 0)
        base.erase(dot);
    return base;
}

// A folder text as an absolute folder: relative ones lie in the program
// folder.
std::string AbsoluteFolder(const CNorqString& folder) {
    const std::string native = platform::ToNativePath(folder);
    // An empty folder stays empty instead of becoming the program folder, so that callers can tell
    // it apart and apply their own fallback.
    if (native.empty() || native[0] == '/')
        return native;
    return JoinPath(GetApp()->GetProgramFolder(), native);
}

struct Request {
    CNorqString folder, file, className;
    // Managed means that the library is shared through the map and each script object gets a new
    // instance. Otherwise the library is private to one holder, and its cache owns the instance.
    bool managed = true;
};

CNorqString Upper(CNorqString text) {
    // The cast keeps characters above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The library, class and mode of a new object of the class `name`.
Request ReadRequest(ObjectBind& binding, const CNorqString& name) {
    Request r;
    CVVal holder;
    ArgSymt& args = binding.CreationArguments(holder);
    // Entries count from 0, so the arguments replace the settings only when entry 1, the class
    // name, is present. A file name alone still leads to the settings.
    if (args.FindEntry(1)) {
        r.file = ArgText(args, 0);
        r.className = ArgText(args, 1);
        if (args.FindEntry(2))
            r.managed = Arg(args, 2).ToBool();
        return r;
    }
    CQVSStore& store = GetGlobalStore();
    r.folder = PluginFolder();
    // The class name is upper-cased for the store: a class "Foo" reads PLUGINS.FOO.LIBFILE,
    // LIBCLASS and MANAGED.
    const CNorqString node = "PLUGINS." + Upper(name);
    store.GetString(node + ".LIBFILE", r.file);
    store.GetString(node + ".LIBCLASS", r.className);
    bool managed = true;
    if (store.GetBool(node + ".MANAGED", managed))
        r.managed = managed;
    return r;
}

// The object of the class, checked to be of the interface; a wrong or
// missing object counts as a failure of the library, like any exception.
PDL::DynamicClass* MakeInstance(PDL::PluginLibrary& library, const CNorqString& className,
                                bool noCache, const char* interfaceName, PluginInit init) {
    PDL::DynamicClass* object = library.GetClassInstance(className.c_str(), noCache);
    if (!object)
        throw std::runtime_error("no object");
    const char* kind = object->GetClassName();
    if (!kind || std::string(kind) != interfaceName) {
        // Only an uncached object is deleted here. A cached one belongs to the library, whose
        // Close would delete it a second time.
        if (noCache)
            delete object;
        throw std::runtime_error("wrong interface");
    }
    // The callback runs after the name check, because it may treat the object as that interface.
    init(object);
    return object;
}

} // namespace

CNorqString PluginFolder() {
    CNorqString folder;
    GetGlobalStore().GetString("PLUGINS.PATH", folder);
    folder.ReplaceAll("$PROGDIR$", GetApp()->GetProgramFolder().c_str());
    return folder;
}

// Composes a path without looking at the disk; it serves log lines and the load attempt made when
// the search found nothing.
CNorqString PluginLibraryPath(const CNorqString& folder, const CNorqString& file) {
    const std::string native = platform::ToNativePath(file);
    if (!native.empty() && native[0] == '/')
        return native;
    const std::string base = AbsoluteFolder(folder);
    return JoinPath(base.empty() ? std::string(GetApp()->GetProgramFolder()) : base, native);
}

CNorqString FindPluginLibrary(const CNorqString& folder, const CNorqString& file) {
    const std::string native = platform::ToNativePath(file);
    if (native.empty())
        return CNorqString();
    std::vector<std::string> folders;
    if (native[0] == '/') {
        folders.push_back("");
    } else {
        const std::string base = AbsoluteFolder(folder);
        if (!base.empty())
            folders.push_back(base);
        folders.push_back(GetApp()->GetProgramFolder());
        folders.push_back(CAppServices::GetExecutableFolder());
    }
    // The folder is the outer loop, so a less likely name in an earlier folder wins over the best
    // name in a later one.
    for (const std::string& where : folders) {
        // A relative file joined to an empty folder would depend on the current folder.
        if (where.empty() && native[0] != '/')
            continue;
        for (const std::string& name : NameVariants(native)) {
            const std::string path = platform::ResolvePath(JoinPath(where, name));
            if (!path.empty() && path[0] == '/' && IsReadableFile(path))
                return path;
        }
    }
    return CNorqString();
}

PDL::DynamicClass* LoadScriptPluginObject(ObjectBind& binding, const char* interfaceName,
                                          PluginInit init, PDL::PluginLibraryPtr& holder) {
    Symt* table = binding.Table();
    if (!binding.Executer() || !table || !interfaceName || !init)
        return nullptr;
    const CNorqString name = AtomToKey(table->GetClassKey());
    if (name.empty())
        return nullptr;
    // Declared outside the try so that the last handler can still name the file and class.
    Request r;
    try {
        r = ReadRequest(binding, name);
        const CNorqString className = r.className.empty() ? FileStem(r.file) : r.className;
        const CNorqString path = FindPluginLibrary(r.folder, r.file);
        ManagedLibraries& managed = Managed();
        if (r.managed && !path.empty()) {
            // This copy keeps the library open after the lock is dropped. Creation runs plug-in
            // code, which must not happen under the lock: a nested load on this thread would lock
            // the same mutex again.
            PDL::PluginLibraryPtr shared;
            {
                std::lock_guard<std::mutex> guard(managed.lock);
                auto it = managed.libraries.find(path);
                if (it != managed.libraries.end())
                    shared = it->second;
            }
            if (shared)
                return MakeInstance(*shared, className, true, interfaceName, init);
        }
        if (r.file.empty()) {
            Log() << "[Plugin Loader error: Cannot load library "
                  << PluginLibraryPath(r.folder, r.file) << "]\nno library file is set\n"
                  << LogFlushIfEnabled;
            return nullptr;
        }
        holder.Reset(new PDL::PluginLibrary());
        // Open logs the dynamic linker's reason.
        if (!holder->Open(path.empty() ? PluginLibraryPath(r.folder, r.file).c_str()
                                       : path.c_str())) {
            holder.Release();
            return nullptr;
        }
        // Passing the managed flag as noCache decides ownership: a managed object is the caller's
        // to delete, an unmanaged one lives as long as the library in holder.
        PDL::DynamicClass* object =
            MakeInstance(*holder, className, r.managed, interfaceName, init);
        if (r.managed) {
            std::lock_guard<std::mutex> guard(managed.lock);
            // The map must take its share before the holder lets go, since releasing a sole owner
            // closes the library under the new object.
            managed.libraries.emplace(path, holder);
            holder.Release();
        }
        return object;
    } catch (const PDL::LoaderException& e) {
        Log() << "[Plugin Loader exception: " << e.what() << ")]\n" << LogFlushIfEnabled;
    } catch (...) {
        // The errors MakeInstance raises for a null object or a wrong interface end here too,
        // without their own text.
        Log() << "[Plugin Loader exception: " << r.file << ", " << r.className << ")]\n"
              << LogFlushIfEnabled;
    }
    // Reached only after an exception. Dropping a library opened above closes it and deletes its
    // cached object.
    holder.Release();
    return nullptr;
}

void ReleaseManagedPluginLibraries() {
    // The swap empties the map under the lock, and the libraries are let go when this local map
    // ends, after the unlock. Objects made from them must be deleted before this call, as their
    // code may be unloaded.
    std::map<std::string, PDL::PluginLibraryPtr> libraries;
    {
        std::lock_guard<std::mutex> guard(Managed().lock);
        libraries.swap(Managed().libraries);
    }
}

} // namespace QVB
