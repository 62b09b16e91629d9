/*
 * Holds at most one dlopen handle per object: opening first releases the old one, symbol lookup
 * goes through the handle, and the destructor or a move assignment closes it.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

CSharedLibrary::~CSharedLibrary() {
    Close();
}

// Leaves other with a null handle, so its destructor does not close the library this object now
// owns.
CSharedLibrary::CSharedLibrary(CSharedLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_name(std::move(other.m_name)),
      m_lastError(std::move(other.m_lastError)) {}

CSharedLibrary& CSharedLibrary::operator=(CSharedLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_name = std::move(other.m_name);
        m_lastError = std::move(other.m_lastError);
    }
    return *this;
}

static void* OpenWithFlags(const std::string& name, int flags, std::string& error) {
    // Clears any earlier error, so that the text read after a failed dlopen belongs to this call.
    dlerror();
    void* h = dlopen(name.c_str(), flags);
    if (!h) {
        const char* e = dlerror();
        error = e ? e : ("cannot open " + name);
    }
    return h;
}

bool CSharedLibrary::Open(const std::string& name, bool local) {
    Close();
    m_lastError.clear();
    m_handle = OpenWithFlags(name, RTLD_NOW | (local ? RTLD_LOCAL : RTLD_GLOBAL), m_lastError);
    if (m_handle)
        m_name = name;
    return m_handle != nullptr;
}

bool CSharedLibrary::OpenIfLoaded(const std::string& name) {
    Close();
    m_lastError.clear();
    m_handle = OpenWithFlags(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD, m_lastError);
    if (m_handle)
        m_name = name;
    return m_handle != nullptr;
}

bool CSharedLibrary::Close() {
    bool ok = true;
    if (m_handle) {
        // The handle is dropped even if dlclose fails, so a later Close cannot release it twice.
        ok = dlclose(m_handle) == 0;
        m_handle = nullptr;
    }
    m_name.clear();
    return ok;
}

void* CSharedLibrary::Symbol(const char* name) const {
    if (!m_handle || !name)
        return nullptr;
    return dlsym(m_handle, name);
}

} // namespace platform
