// PDL::PluginLibrary: one plug-in library loaded at run time, and the
// objects it creates by class name.
//
// A plug-in library exports, for each class it offers, an unmangled creator
// "Create" + class name that takes no arguments and answers a new
// PDL::DynamicClass or null (Plugin/abi/plugin_abi.h). The loader keeps the
// module, the name it was opened by and a cache of one object per class
// name; the cache owns its objects and deletes them, through their virtual
// destructors, before the module is unloaded.
//
// Libraries are opened by absolute path only (dlopen with RTLD_NOW |
// RTLD_LOCAL): a bare name would go through the system's library search,
// where any folder on it could supply a library of that name. The current
// folder is never changed. Failures of the dynamic linker are logged with
// its own text.
//
// Library objects are shared through QVSmartPtr<PDL::PluginLibrary>; the
// last owner's release deletes the object, which closes the library. There
// are no locks: a library is loaded and used on the thread that loads the
// plug-in.
#pragma once

#include "Plugin/abi/plugin_abi.h"
#include "foundation/norq_string.h"
#include "foundation/smart_ptr.h"
#include "platform/shared_library.h"

#include <map>
#include <stdexcept>
#include <string>

namespace PDL {

// A failure to create an object of a library: the class has no creator, or
// the library is not open.
class LoaderException : public std::exception {
public:
    explicit LoaderException(std::string message) : m_message(std::move(message)) {}
    LoaderException(const LoaderException&) = default;
    LoaderException& operator=(const LoaderException&) = default;
    ~LoaderException() override = default;
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class PluginLibrary {
public:
    PluginLibrary() = default;
    // Close.
    virtual ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the library at the absolute path `name`, else at name + ".so";
    // the name given (without the added ".so") becomes the library name.
    // False for a null or relative name, or when neither file loads (each
    // with a log line). A library object is opened once: while open it
    // answers true for its own name and false for any other.
    bool Open(const char* name);
    // The object of a class (see the source for the cache rules). Throws
    // LoaderException when the library is not open or has no creator for
    // the class. With noCache the object is new and the caller's, who
    // deletes it before the library is closed.
    DynamicClass* GetClassInstance(const char* className, bool noCache = false);
    // Deletes the cached objects, then unloads the module; false only when
    // the dynamic linker refused to unload it.
    bool Close();

    bool IsOpen() const { return m_module.IsOpen(); }
    const CNorqString& GetName() const { return m_name; }

private:
    platform::CSharedLibrary m_module;
    CNorqString m_name;
    // Class name -> the object made for it; null records a class without
    // creator.
    std::map<std::string, DynamicClass*> m_instances;
};

using PluginLibraryPtr = QVSmartPtr<PluginLibrary>;

// The object as the interface named `interfaceName` (its GetClassName text),
// or null with a log line when it is another kind of object. No run-time type
// information crosses the module boundary, so the name is the test.
DynamicClass* CheckInterface(DynamicClass* object, const char* interfaceName,
                             const char* className = nullptr);

template <class T>
T* InterfaceCast(DynamicClass* object, const char* interfaceName, const char* className = nullptr) {
    return static_cast<T*>(CheckInterface(object, interfaceName, className));
}

} // namespace PDL
