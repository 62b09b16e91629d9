#pragma once
// A dynamic library opened by name at run time (dlopen underneath).
//
// Libraries are opened with RTLD_LOCAL by default so that two builds of the
// same library (for example plain and encrypting SQLite) can live in one
// process without one's symbols resolving into the other.

#include <string>

namespace platform {

class CSharedLibrary {
public:
    CSharedLibrary() = default;
    ~CSharedLibrary();
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;
    CSharedLibrary(CSharedLibrary&& other) noexcept;
    CSharedLibrary& operator=(CSharedLibrary&& other) noexcept;

    // Opens the library. A name containing '/' is a path; any other name goes
    // through the dynamic linker's search. False (with LastError) on failure.
    bool Open(const std::string& name, bool local = true);
    // Takes a further reference to a library that is already in the process,
    // without loading it. False when it is not loaded.
    bool OpenIfLoaded(const std::string& name);
    // False when the dynamic linker refused to unload (nothing open: true).
    bool Close();
    bool IsOpen() const { return m_handle != nullptr; }
    // Address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    const std::string& Name() const { return m_name; }
    const std::string& LastError() const { return m_lastError; }

private:
    void* m_handle = nullptr;
    std::string m_name;
    std::string m_lastError;
};

} // namespace platform
