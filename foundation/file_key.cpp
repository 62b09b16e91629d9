// Keys of enciphered files; see file_key.h.

#include "foundation/file_key.h"

#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/store.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

// The letter is lowered first, so "B" and "b" both give 11, and a character that is no hexadecimal
// digit gives -1. The cast is needed because std::tolower is undefined for negative values other
// than EOF.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::atomic<bool> g_warnedBuiltIn{false};
std::atomic<bool> g_warnedBuiltInRead{false};

} // namespace

EKeyFile ReadKeyFile(const CNorqString& fileName, std::string& key) {
    CNorqString path = fileName;
    const CNorqString folder = GetApp()->GetProgramFolder();
    // The search goes on behind the inserted folder, so a folder whose own name contains the
    // marker is not expanded again and the loop ends. The 9 is the marker's length.
    for (size_t at = path.find("$PROGDIR$"); at != std::string::npos;
         at = path.find("$PROGDIR$", at + folder.size()))
        path.replace(at, 9, folder);
    CNorqString content;
    if (!ReadFileToString(path, content))
        return EKeyFile::Unreadable;
    content.Trim();
    // Both checks come before the conversion, which relies on 64 characters that HexDigit does not
    // answer with -1. Up to here the caller's key is unchanged.
    if (content.size() != 64 ||
        !std::all_of(content.begin(), content.end(), [](char c) { return HexDigit(c) >= 0; }))
        return EKeyFile::NotAKey;
    key.clear();
    // Two digits make one byte, high half first: "a3" gives 10 * 16 + 3 = 163.
    for (size_t i = 0; i < 64; i += 2)
        key += static_cast<char>(HexDigit(content[i]) * 16 + HexDigit(content[i + 1]));
    return EKeyFile::Ok;
}

bool GetCatalogueFileKey(std::string& key) {
    CNorqString fileName;
    // A missing or empty setting is no error and is not logged; UseFileKeyForWriting then takes
    // the default key.
    if (!GetGlobalStore().GetString("CATALOG.STORAGE.KEY_FILE", fileName) || fileName.empty())
        return false;
    switch (ReadKeyFile(fileName, key)) {
    case EKeyFile::Ok:
        return true;
    case EKeyFile::Unreadable:
        Log() << "[QVCryptCompress: key file '" << fileName << "' cannot be read]\n";
        return false;
    case EKeyFile::NotAKey:
        Log() << "[QVCryptCompress: key file '" << fileName << "' holds no 256-bit key]\n";
        return false;
    }
    return false;
}

void UseFileKeyForWriting(QVCryptCompress& crypt) {
    std::string key;
    if (GetCatalogueFileKey(key) && crypt.SetKeyBytes(key))
        return;
    crypt.UseDefaultKey();
    // The exchange lets just one thread see false, so the line is written once even when several
    // threads arrive together.
    if (!g_warnedBuiltIn.exchange(true))
        Log() << "[QVCryptCompress: warning: data is enciphered with the default key, which "
                 "every copy of the program holds; set CATALOG.STORAGE.KEY_FILE to protect "
                 "enciphered files and texts]\n"
              << LogFlushIfEnabled;
}

void WarnDefaultKeyRead() {
    if (!g_warnedBuiltInRead.exchange(true))
        Log() << "[QVCryptCompress: warning: data was read with the default key, which every "
                 "copy of the program holds; write it again to encipher it with the catalogue's "
                 "key]\n"
              << LogFlushIfEnabled;
}
