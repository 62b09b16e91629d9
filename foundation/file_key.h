#pragma once
// Keys of enciphered files and texts.
//
// The container's built-in key ships with the program, so data enciphered
// with it is hidden, not protected. A catalogue protects what it enciphers
// (storage-XML files, the files and texts of Crypt objects without a key of
// their own, its enciphered scripts) with its own key: the file that the
// setting CATALOG.STORAGE.KEY_FILE names holds a 256-bit key as 64
// hexadecimal digits. New data is enciphered with that key; reading tries
// it first and falls back to the built-in key, so data written before
// stays readable (with one warning per process that it is only hidden).
// Without the setting everything uses the built-in key, and writing warns
// once. Keys never reach the log.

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

// Gives a container the key for new data: the catalogue's file key, else
// the default key, with one warning line per process that the data is
// only hidden.
void UseFileKeyForWriting(QVCryptCompress& crypt);

// One warning line per process that data the catalogue has a key for was
// read with the default key (written before the key was set).
void WarnDefaultKeyRead();

// Runs a read with the catalogue's file key, then (when there is none or
// the read fails) with the default key; `read` answers whether it
// succeeded. A default-key read while the catalogue has a key (its file
// key, or one of its own the caller tried first: `triedOwnKey`) warns.
// `byFileKey`, when given, tells whether the file key did the read. The
// container keeps the default key afterwards.
template <class Read>
bool ReadWithFileKeys(QVCryptCompress& crypt, Read&& read, bool triedOwnKey = false,
                      bool* byFileKey = nullptr) {
    if (byFileKey)
        *byFileKey = false;
    std::string key;
    const bool haveKey = GetCatalogueFileKey(key);
    if (haveKey) {
        const bool ok = crypt.SetKeyBytes(key) && read();
        crypt.UseDefaultKey();
        if (ok) {
            if (byFileKey)
                *byFileKey = true;
            return true;
        }
    }
    if (!read())
        return false;
    if (haveKey || triedOwnKey)
        WarnDefaultKeyRead();
    return true;
}
