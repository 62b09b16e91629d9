#pragma once
// A library that the program links only by name and opens on first use.
//
// Heavy libraries (the GTK stack, the HTTP client, the picture library, the
// ODBC driver manager) are needed by a few features only; linking them
// would make every start of the program map and relocate them. A header of
// the library's user includes the library's own headers, then names each
// function it calls with VARNEL_LAZY_FUNCTION, so that the call sites stay
// as they are written:
//
//     #define curl_easy_init VARNEL_LAZY_FUNCTION(CurlLibrary(), curl_easy_init)
//
// Each call site looks its function up once. The feature calls Load() before
// its first call and reports a missing library as its own error; a function
// missing from a library that did load ends the program with a message
// naming it, as the dynamic linker would have at start-up.

#include <mutex>
#include <string>

namespace platform {

class CLazyLibrary {
public:
    // soname: the name the dynamic linker searches for, e.g. "libodbc.so.2".
    // Opened with RTLD_LOCAL, so its names never take the place of another
    // library's (see shared_library.h), and never unloaded: the libraries
    // keep state (GTK's types, OpenSSL's providers) until the process ends.
    explicit CLazyLibrary(const char* soname) : m_soname(soname) {}
    CLazyLibrary(const CLazyLibrary&) = delete;
    CLazyLibrary& operator=(const CLazyLibrary&) = delete;

    // Opens the library the first time; true while it is open. The library
    // stays open for the life of the process.
    bool Load();
    // Why Load() failed ("" when it did not); read after Load().
    const std::string& LastError() const { return m_error; }
    const char* Name() const { return m_soname; }
    // The function's address; loads the library first. Ends the program when
    // the library or the function is missing.
    void* Function(const char* name);

private:
    const char* m_soname;
    std::once_flag m_once;
    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace platform

// The function `name` of `library` (an expression giving a CLazyLibrary&),
// with the type its header declares, looked up on the call site's first run.
#define VARNEL_LAZY_FUNCTION(library, name)                                                        \
    ([]() {                                                                                        \
        static const auto function = reinterpret_cast<decltype(&::name)>((library).Function(#name)); \
        return function;                                                                           \
    }())
