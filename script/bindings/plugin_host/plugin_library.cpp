// The plug-in library loader.
#include "script/bindings/plugin_host/plugin_library.h"

#include "foundation/log_file.h"

#include <cstring>

namespace PDL {

namespace {

using Creator = DynamicClass* (*)();

// What the creator of a class answers; a creator that throws (a plug-in
// that lets an exception escape) answers null.
DynamicClass* CallCreator(Creator creator, const char* className, const CNorqString& library) {
    try {
        DynamicClass* object = creator();
        if (!object)
            Log() << "[Plugin Loader error: Create" << className << " of " << library
                  << " answered no object]\n"
                  << LogFlushIfEnabled;
        return object;
    } catch (...) {
        Log() << "[Plugin Loader error: Create" << className << " of " << library
              << " raised an exception]\n"
              << LogFlushIfEnabled;
        return nullptr;
    }
}

} // namespace

PluginLibrary::~PluginLibrary() {
    Close();
}

bool PluginLibrary::Open(const char* name) {
    if (!name)
        return false;
    if (m_module.IsOpen())
        return m_name == name;
    if (name[0] != '/') {
        Log() << "[Plugin Loader error: Cannot load library " << name << ": not an absolute path]\n"
              << LogFlushIfEnabled;
        return false;
    }
    const std::string given(name);
    if (!m_module.Open(given)) {
        const std::string first = m_module.LastError();
        if (!m_module.Open(given + ".so")) {
            // The dynamic linker's reason follows on a line of its own.
            Log() << "[Plugin Loader error: Cannot load library " << given << "]\n"
                  << first << "\n"
                  << LogFlushIfEnabled;
            return false;
        }
    }
    m_name = given;
    return true;
}

// 1. Without noCache an entry of the cache answers at once: a null entry
//    (a class found missing before) answers null without a second attempt.
// 2. A closed library throws "Library is not opened".
// 3. The creator "Create" + class name makes the object; without noCache the
//    answer is cached, null included.
// 4. A missing creator records a null entry (with noCache too) and throws.
DynamicClass* PluginLibrary::GetClassInstance(const char* className, bool noCache) {
    const std::string name = className ? className : "";
    if (!noCache) {
        auto it = m_instances.find(name);
        if (it != m_instances.end())
            return it->second;
    }
    const std::string exportName = "Create" + name;
    if (!m_module.IsOpen())
        throw LoaderException("Library is not opened");
    auto creator = reinterpret_cast<Creator>(m_module.Symbol(exportName.c_str()));
    if (!creator) {
        m_instances.emplace(name, nullptr);
        throw LoaderException("Class `" + name + "` not found in " + std::string(m_name));
    }
    DynamicClass* object = CallCreator(creator, name.c_str(), m_name);
    if (!noCache)
        m_instances[name] = object;
    return object;
}

bool PluginLibrary::Close() {
    // The objects go before their code does.
    for (auto& [name, object] : m_instances)
        delete object;
    m_instances.clear();
    const bool ok = m_module.Close();
    m_name.clear();
    return ok;
}

DynamicClass* CheckInterface(DynamicClass* object, const char* interfaceName,
                             const char* className) {
    if (!object || !interfaceName)
        return nullptr;
    const char* name = object->GetClassName();
    if (name && std::strcmp(name, interfaceName) == 0)
        return object;
    Log() << "[Plugin Loader error: class `" << (className ? className : "?") << "` is '"
          << (name ? name : "") << "', not '" << interfaceName << "']\n"
          << LogFlushIfEnabled;
    return nullptr;
}

} // namespace PDL
