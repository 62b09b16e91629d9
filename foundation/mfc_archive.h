// Reader and writer of the MFC archive byte form.
//
// Catalogue files made on Windows (text databases, stored addresses) hold
// objects serialised by MFC's CArchive. This is our own reader and writer
// of that byte form:
//   - integers little-endian: BYTE, WORD (16 bits), DWORD/int (32 bits);
//   - counts: a WORD, or 0xFFFF followed by a DWORD (and 0xFFFFFFFF
//     followed by a 64-bit count);
//   - strings in one of two forms: 8-bit (a length, then the bytes) or wide
//     (the marker 0xFF 0xFFFE, then a length in UTF-16 units, then the units
//     little-endian). A length is a BYTE below 0xFF, else 0xFF and a WORD
//     below 0xFFFF, else 0xFFFF and a DWORD (and 0xFFFFFFFF and a 64-bit
//     length);
//   - string arrays and string lists: a count, then the strings;
//   - object references: a WORD tag. 0 is a null object; 0xFFFF introduces
//     a new class (WORD schema, WORD name length, the name) followed by the
//     object's own data; 0x8000|n names the class registered at index n and
//     is followed by a new object's data; a plain n (below 0x7FFF) refers
//     to the object loaded at index n. 0x7FFF is followed by a DWORD tag for
//     indexes too large for a WORD (bit 31 marking a class). Classes and
//     objects share one index space that starts at 1, in the order they
//     first appear;
//   - object lists: a count, then one object reference each.
//
// Errors never throw: the first short read or broken structure marks the
// archive as failed (IsOK false, GetError tells why); every later read then
// answers zero or empty, and the caller checks IsOK once at the end.
//
// Strings come out as UTF-8: wide strings are converted, and 8-bit strings
// that are not valid UTF-8 are taken as Latin-1 (RepairUtf8), since files
// from older catalogues carry Windows code-page text.
#pragma once

#include "foundation/norq_string.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using CNorqStringArray = std::vector<CNorqString>;

class CArchive;
class CArchiveObject;

// The run-time class of a serialisable object: the name and schema written
// into the archive, and the factory that makes an empty object to load.
struct CArchiveClass {
    const char* name;
    uint16_t schema;
    CArchiveObject* (*create)();
};

// A serialisable object. Serialize reads or writes the object's own data
// (IsLoading tells which); the class tag around it is the archive's job.
class CArchiveObject {
public:
    virtual ~CArchiveObject() = default;
    virtual const CArchiveClass& GetArchiveClass() const = 0;
    virtual void Serialize(CArchive& ar) = 0;
};

// The classes an archive can create by name. Registering a name twice keeps
// the first entry. The classes must outlive every archive that loads them.
void RegisterArchiveClass(const CArchiveClass& cls);
const CArchiveClass* FindArchiveClass(const std::string& name);

using CArchiveObjectList = std::vector<std::shared_ptr<CArchiveObject>>;

class CArchive {
public:
    // How strings are written: Auto writes ASCII text in the 8-bit form and
    // any other text in the wide form (lossless, and what MFC reads in every
    // build); Narrow writes the bytes as they are; Wide always the wide form.
    enum class EStringForm { Auto, Narrow, Wide };

    // Reads up to n bytes into the buffer; 0 at the end or on an error.
    using ReadFn = std::function<size_t(void* buffer, size_t n)>;

    // An archive for loading: bytes come from read, in pieces of bufferSize.
    explicit CArchive(ReadFn read, size_t bufferSize = 4096);
    // An archive for loading from bytes in memory (copied).
    static CArchive FromBytes(std::string bytes);
    // An archive for storing: bytes are appended to out.
    explicit CArchive(std::string& out);

    CArchive(CArchive&&) = default;
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return m_out == nullptr; }
    bool IsStoring() const { return m_out != nullptr; }

    bool IsOK() const { return m_error.empty(); }
    const std::string& GetError() const { return m_error; }
    // Marks the archive failed (the first reason is kept).
    void Fail(const std::string& why);

    void SetStringForm(EStringForm form) { m_stringForm = form; }
    // True once a wide string was read (a file written by a Unicode build).
    bool SawWideString() const { return m_sawWide; }

    // Raw bytes. Read fails the archive when fewer than n bytes remain.
    bool Read(void* buffer, size_t n);
    void Write(const void* buffer, size_t n);
    // True when the input is used up (a load archive at its end).
    bool AtEnd();

    uint8_t ReadByte();
    uint16_t ReadWord();
    uint32_t ReadDWord();
    int32_t ReadInt() { return static_cast<int32_t>(ReadDWord()); }
    uint64_t ReadQWord();
    void WriteByte(uint8_t v);
    void WriteWord(uint16_t v);
    void WriteDWord(uint32_t v);
    void WriteInt(int32_t v) { WriteDWord(static_cast<uint32_t>(v)); }
    void WriteQWord(uint64_t v);

    uint64_t ReadCount();
    void WriteCount(uint64_t count);

    CNorqString ReadString();
    void WriteString(const CNorqString& text);
    // Writes a string in the 8-bit form with its bytes unchanged, whatever
    // the string form (fixtures of files made by a code-page build).
    void WriteNarrowString(const std::string& bytes);
    // The wide form of a UTF-8 text.
    void WriteWideString(const CNorqString& text);

    // String arrays and string lists share one layout.
    void ReadStringArray(CNorqStringArray& out);
    void WriteStringArray(const CNorqStringArray& strings);

    // One object reference. A new object is created through its class and
    // its Serialize runs; a reference to an earlier object answers that
    // object again; a null tag answers null. With an expected class, an
    // object of any other class fails the archive (the expected class also
    // serves when its name is not registered). The schema read must equal
    // the class's schema.
    std::shared_ptr<CArchiveObject> ReadObject(const CArchiveClass* expected = nullptr);
    // Writes a reference: null, an object written before (by address), or
    // the object's class tag followed by its data.
    void WriteObject(const CArchiveObject* object);

    void ReadObjectList(CArchiveObjectList& out, const CArchiveClass* expected = nullptr);
    void WriteObjectList(const std::vector<const CArchiveObject*>& objects);

private:
    struct LoadEntry {
        const CArchiveClass* cls = nullptr;     // a class entry
        std::shared_ptr<CArchiveObject> object; // an object entry
    };

    bool Fill(size_t need);
    std::string ReadClassName(uint16_t& schema);
    void WriteLength(uint64_t length);
    uint64_t ReadLength();

    ReadFn m_read;
    std::string m_buffer;
    size_t m_pos = 0;
    size_t m_bufferSize = 4096;
    bool m_eof = false;

    std::string* m_out = nullptr;
    EStringForm m_stringForm = EStringForm::Auto;
    bool m_sawWide = false;
    std::string m_error;

    // Load: index -> class or object (index 0 stays empty). Store: address
    // of a class or object -> index.
    std::vector<LoadEntry> m_loaded;
    std::map<const void*, uint32_t> m_stored;
    uint32_t m_mapCount = 1;
    int m_depth = 0;
};
