// libcrypto, opened on first use.
#include "foundation/crypto_api.h"

#include "foundation/log_file.h"

#include <mutex>

platform::CLazyLibrary& CryptoLibrary() {
    static platform::CLazyLibrary library("libcrypto.so.3");
    return library;
}

bool CryptoAvailable() {
    if (CryptoLibrary().Load())
        return true;
    static std::once_flag logged;
    // The flag keeps this to one log line per process, even when several threads fail at once; a
    // later failure just returns false without logging.
    std::call_once(logged, [] {
        Log() << "[libcrypto cannot be loaded, digests and ciphers fail: "
              << CryptoLibrary().LastError() << "]\n";
    });
    return false;
}
