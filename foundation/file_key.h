#pragma once
// Keys of enciphered files.
//
// The container's built-in key ships with the program, so a file enciphered
// with it is hidden, not protected. A catalogue protects its enciphered
// files (storage XML, Crypt files made without a key of their own) with its
// own key: the file that the setting CATALOG.STORAGE.KEY_FILE names holds a
// 256-bit key as 64 hexadecimal digits. New files are written with that
// key; reading tries it first and falls back to the built-in key, so files
// written before stay readable. Keys never reach the log.

#include "foundation/norq_string.h"
#include "foundation/qv_crypt_compress.h"

#include <string>

enum class EKeyFile { Ok, Unreadable, NotAKey };

// Reads a key file of 64 hexadecimal digits (white space around them is
// ignored) into the 32 key bytes; "$PROGDIR$" stands for the catalogue
// folder.
EKeyFile ReadKeyFile(const CNorqString& fileName, std::string& key);

// The catalogue's file key when the setting names a key file that holds
// one (a file that cannot be read or holds no key is logged).
bool GetCatalogueFileKey(std::string& key);

// Gives a container the key for a new file: the catalogue's file key, else
// the default key, with one warning line per process that the file is
// only hidden.
void UseFileKeyForWriting(QVCryptCompress& crypt);

// Runs a read with the catalogue's file key, then (when there is none or
// the read fails) with the default key; `read` answers whether it
// succeeded. The container keeps the default key afterwards.
template <class Read> bool ReadWithFileKeys(QVCryptCompress& crypt, Read&& read) {
    std::string key;
    if (GetCatalogueFileKey(key)) {
        const bool ok = crypt.SetKeyBytes(key) && read();
        crypt.UseDefaultKey();
        if (ok)
            return true;
    }
    return read();
}
