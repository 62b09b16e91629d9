// Reader and writer of the MFC archive byte form (see mfc_archive.h).

#include "foundation/mfc_archive.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Loads and stores object graphs in a byte stream through a single class whose direction is fixed
// by its constructor. Loading pulls bytes through a buffer that Fill tops up, and integers,
// counts, strings and objects are all built on Read; storing appends through Write. An object's
// Serialize may call ReadObject or WriteObject again, so both directions recurse through nested
// objects. Both sides number classes and objects from one counter in order of first appearance,
// and must do so in step for back references to resolve. The first failure sticks, and later reads
// yield zeros or empty values.
constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint32_t kBigClassTag = 0x80000000u;
constexpr uint16_t kBigObjectTag = 0x7FFF;
// The largest index an archive may hand out (MFC's limit as well).
constexpr uint32_t kMaxMapCount = 0x3FFFFFFEu;
// Class names are at most 63 characters.
constexpr uint16_t kMaxClassName = 64;
// Nested objects deeper than this are taken as a broken file.
constexpr int kMaxDepth = 64;
// Long strings are read in pieces so that a broken length costs no more
// memory than the bytes actually there.
constexpr size_t kStringPiece = 1 << 16;

struct ClassRegistry {
    std::mutex lock;
    std::map<std::string, const CArchiveClass*> classes;
};

// The function-local static is built on first use, so a registration made from another file's
// static initialiser finds a live registry.
ClassRegistry& Registry() {
    static ClassRegistry r;
    return r;
}

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

} // namespace

void RegisterArchiveClass(const CArchiveClass& cls) {
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    // The key is a copy of the name but the value is the caller's pointer. emplace leaves an
    // existing entry untouched.
    r.classes.emplace(cls.name, &cls);
}

const CArchiveClass* FindArchiveClass(const std::string& name) {
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.classes.find(name);
    // The pointer stays usable after the lock is released because entries are never removed or
    // replaced.
    return it == r.classes.end() ? nullptr : it->second;
}

// --- set-up and raw bytes ----------------------------------------------------

CArchive::CArchive(ReadFn read, size_t bufferSize)
    : m_read(std::move(read)), m_bufferSize(bufferSize ? bufferSize : 4096) {
    // Entry 0 stands for null. With it in place m_loaded.size() equals m_mapCount, so a new entry
    // lands at the index the writer gave it.
    m_loaded.resize(1);
}

// The bytes and position sit behind shared pointers because std::function may copy the lambda, and
// each copy must go on from the same position. At the end k is 0, which Fill takes as end of
// input.
CArchive CArchive::FromBytes(std::string bytes) {
    auto data = std::make_shared<std::string>(std::move(bytes));
    auto pos = std::make_shared<size_t>(0);
    return CArchive([data, pos](void* buffer, size_t n) {
        size_t k = std::min(n, data->size() - *pos);
        std::memcpy(buffer, data->data() + *pos, k);
        *pos += k;
        return k;
    });
}

// Only the address of out is kept, so the string must outlive the archive. A non-null m_out is
// also what makes this a storing archive.
CArchive::CArchive(std::string& out) : m_out(&out) {}

void CArchive::Fail(const std::string& why) {
    // An empty m_error means success, so an empty reason is replaced by a default text; otherwise
    // the failure would go unnoticed.
    if (m_error.empty())
        m_error = why.empty() ? "archive error" : why;
}

// Makes at least 'need' unread bytes available; false at the end of input.
bool CArchive::Fill(size_t need) {
    while (m_buffer.size() - m_pos < need) {
        if (m_eof || !m_read)
            return false;
        // Consumed bytes are dropped before growing, which moves the unread rest to the front.
        // With 3 of 4096 bytes unread and need 4, 4093 bytes go, have is 3 and up to 4096 more are
        // requested.
        if (m_pos > 0) {
            m_buffer.erase(0, m_pos);
            m_pos = 0;
        }
        size_t have = m_buffer.size();
        size_t want = std::max(m_bufferSize, need - have);
        m_buffer.resize(have + want);
        size_t got = m_read(m_buffer.data() + have, want);
        // Cuts the buffer back to what arrived. The min keeps a callback that reports more than it
        // was asked for from exposing bytes it never wrote.
        m_buffer.resize(have + std::min(got, want));
        if (got == 0)
            m_eof = true;
    }
    return true;
}

// All or nothing: either n bytes are copied and m_pos advances, or the buffer is zeroed and the
// position stays. The integer readers rely on this, as they pass uninitialised arrays and use them
// without checking the result.
bool CArchive::Read(void* buffer, size_t n) {
    if (!IsOK() || IsStoring()) {
        // On a loading archive that has already failed this changes nothing, since Fail keeps the
        // first reason.
        Fail("read on a storing archive");
        if (n)
            std::memset(buffer, 0, n);
        return false;
    }
    if (!Fill(n)) {
        Fail("unexpected end of archive");
        std::memset(buffer, 0, n);
        return false;
    }
    std::memcpy(buffer, m_buffer.data() + m_pos, n);
    m_pos += n;
    return true;
}

void CArchive::Write(const void* buffer, size_t n) {
    if (!m_out) {
        Fail("write on a loading archive");
        return;
    }
    m_out->append(static_cast<const char*>(buffer), n);
}

bool CArchive::AtEnd() {
    // May call the read callback to look ahead; the byte it finds stays in the buffer for the next
    // Read. A storing archive answers false.
    return IsLoading() && !Fill(1);
}

uint8_t CArchive::ReadByte() {
    uint8_t b[1];
    Read(b, 1);
    return b[0];
}

uint16_t CArchive::ReadWord() {
    uint8_t b[2];
    Read(b, 2);
    // Assembling by shifts makes the result independent of the host's byte order: bytes 34 12 give
    // 0x1234.
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t CArchive::ReadDWord() {
    uint8_t b[4];
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint64_t CArchive::ReadQWord() {
    // The two halves need separate statements, because the low half comes first in the stream and
    // operand order within one expression is not fixed.
    uint64_t lo = ReadDWord();
    uint64_t hi = ReadDWord();
    return lo | hi << 32;
}

void CArchive::WriteByte(uint8_t v) {
    Write(&v, 1);
}

void CArchive::WriteWord(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Write(b, 2);
}

void CArchive::WriteDWord(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Write(b, 4);
}

void CArchive::WriteQWord(uint64_t v) {
    WriteDWord(static_cast<uint32_t>(v));
    WriteDWord(static_cast<uint32_t>(v >> 32));
}

// --- counts and strings ------------------------------------------------------

uint64_t CArchive::ReadCount() {
    uint16_t w = ReadWord();
    if (w != 0xFFFF)
        return w;
    uint32_t d = ReadDWord();
    if (d != 0xFFFFFFFFu)
        return d;
    return ReadQWord();
}

void CArchive::WriteCount(uint64_t count) {
    // 0xFFFF itself must take the longer form since it is the escape value: 65534 is written as FE
    // FF, 65535 as FF FF FF FF 00 00.
    if (count < 0xFFFF) {
        WriteWord(static_cast<uint16_t>(count));
        return;
    }
    WriteWord(0xFFFF);
    if (count < 0xFFFFFFFFu) {
        WriteDWord(static_cast<uint32_t>(count));
        return;
    }
    WriteDWord(0xFFFFFFFFu);
    WriteQWord(count);
}

// The length after the optional wide marker; the marker itself is read by
// ReadString.
uint64_t CArchive::ReadLength() {
    // A WORD of 0xFFFE is an ordinary length here, as the wide marker has already been consumed.
    uint8_t b = ReadByte();
    if (b < 0xFF)
        return b;
    uint16_t w = ReadWord();
    if (w < 0xFFFF)
        return w;
    uint32_t d = ReadDWord();
    if (d < 0xFFFFFFFFu)
        return d;
    return ReadQWord();
}

void CArchive::WriteLength(uint64_t length) {
    // Each form stops short of its escape value: 254 is the single byte FE, 255 becomes FF FF 00,
    // and 65534 goes on to the DWORD form as FF FF FF FE FF 00 00.
    if (length < 0xFF) {
        WriteByte(static_cast<uint8_t>(length));
        return;
    }
    WriteByte(0xFF);
    // A WORD of 0xFFFE would read as the wide marker.
    if (length < 0xFFFE) {
        WriteWord(static_cast<uint16_t>(length));
        return;
    }
    WriteWord(0xFFFF);
    if (length < 0xFFFFFFFFu) {
        WriteDWord(static_cast<uint32_t>(length));
        return;
    }
    WriteDWord(0xFFFFFFFFu);
    WriteQWord(length);
}

CNorqString CArchive::ReadString() {
    bool wide = false;
    uint64_t length;
    // Repeats the steps of ReadLength because the marker can only be recognised once the first
    // WORD has been read.
    uint8_t b = ReadByte();
    if (b < 0xFF) {
        length = b;
    } else {
        uint16_t w = ReadWord();
        if (w == 0xFFFE) {
            // The wide marker; the real length follows.
            wide = true;
            length = ReadLength();
        } else if (w < 0xFFFF) {
            length = w;
        } else {
            uint32_t d = ReadDWord();
            length = d < 0xFFFFFFFFu ? d : ReadQWord();
        }
    }
    if (!IsOK())
        return {};
    const uint64_t bytes = wide ? length * 2 : length;
    // Tests the length, not the product, which may already have wrapped: 2^63 units would double
    // to 0 bytes and pass for an empty string.
    if (wide && length > UINT64_MAX / 2) {
        Fail("string length out of range");
        return {};
    }
    std::string raw;
    for (uint64_t done = 0; done < bytes && IsOK();) {
        // A length of 200,000 bytes is read as three pieces of 65,536 and one of 3,392. A short
        // read fails the archive and ends the loop.
        size_t piece = static_cast<size_t>(std::min<uint64_t>(kStringPiece, bytes - done));
        size_t at = raw.size();
        raw.resize(at + piece);
        Read(raw.data() + at, piece);
        done += piece;
    }
    if (!IsOK())
        return {};
    CNorqString text;
    if (wide) {
        m_sawWide = true;
        // Units are joined from byte pairs, low byte first, so E9 00 becomes 0x00E9 on any host.
        std::u16string units(raw.size() / 2, u'\0');
        for (size_t i = 0; i < units.size(); ++i)
            units[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                             static_cast<uint8_t>(raw[2 * i + 1]) << 8);
        WideCharsToUtf8(units.data(), units.size(), text);
    } else {
        text.assign(raw);
    }
    // Code-page text, lone surrogates and embedded zeros leave no invalid
    // UTF-8 behind.
    RepairUtf8(text);
    return text;
}

void CArchive::WriteNarrowString(const std::string& bytes) {
    WriteLength(bytes.size());
    Write(bytes.data(), bytes.size());
}

void CArchive::WriteWideString(const CNorqString& text) {
    std::u16string units;
    CNorqString repaired = text;
    // Repairs a copy before conversion, so the caller's text is unchanged and the converter gets
    // valid UTF-8.
    RepairUtf8(repaired);
    Utf8ToWide(repaired, units);
    WriteByte(0xFF);
    WriteWord(0xFFFE);
    // The length counts UTF-16 units, not bytes. A lone é is written as FF FE FF 01 E9 00.
    WriteLength(units.size());
    std::string raw(units.size() * 2, '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        raw[2 * i] = static_cast<char>(units[i] & 0xFF);
        raw[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    Write(raw.data(), raw.size());
}

void CArchive::WriteString(const CNorqString& text) {
    switch (m_stringForm) {
    case EStringForm::Narrow:
        WriteNarrowString(text);
        return;
    case EStringForm::Wide:
        WriteWideString(text);
        return;
    case EStringForm::Auto:
        // Empty text counts as ASCII and is written as a single zero byte.
        if (IsAscii(text))
            WriteNarrowString(text);
        else
            WriteWideString(text);
        return;
    }
}

void CArchive::ReadStringArray(CNorqStringArray& out) {
    out.clear();
    uint64_t count = ReadCount();
    // Nothing is reserved from the count, so a broken one costs no memory up front; the loop ends
    // at the first failed read. A failure discards the strings already read.
    for (uint64_t i = 0; i < count && IsOK(); ++i)
        out.push_back(ReadString());
    if (!IsOK())
        out.clear();
}

void CArchive::WriteStringArray(const CNorqStringArray& strings) {
    WriteCount(strings.size());
    for (const CNorqString& s : strings)
        WriteString(s);
}

// --- objects -----------------------------------------------------------------

std::string CArchive::ReadClassName(uint16_t& schema) {
    schema = ReadWord();
    uint16_t length = ReadWord();
    if (!IsOK())
        return {};
    // Checked before the name is allocated or read: 63 passes, 64 fails.
    if (length >= kMaxClassName) {
        Fail("class name too long");
        return {};
    }
    std::string name(length, '\0');
    Read(name.data(), length);
    return name;
}

// Resolves one tag to null, an earlier object or a new one. Null is also the answer on failure, so
// only IsOK tells a null reference from an error.
std::shared_ptr<CArchiveObject> CArchive::ReadObject(const CArchiveClass* expected) {
    uint16_t tag = ReadWord();
    if (!IsOK())
        return nullptr;
    uint32_t obTag;
    if (tag == kBigObjectTag)
        obTag = ReadDWord();
    else
        obTag = static_cast<uint32_t>(tag & kClassTag) << 16 | (tag & ~kClassTag);
    // Moves the class bit of a short tag up to bit 31 so both tag sizes share the tests below:
    // 0x8005 becomes 0x80000005, class index 5.
    if (!IsOK())
        return nullptr;

    const CArchiveClass* cls = nullptr;
    uint16_t schema = 0;
    // Must be tested on the raw tag first, because 0xFFFF also has the class bit set and would
    // otherwise look like class index 0x7FFF.
    if (tag == kNewClassTag) {
        const std::string name = ReadClassName(schema);
        if (!IsOK())
            return nullptr;
        cls = FindArchiveClass(name);
        // A registered class wins over the expected one, so its factory is the one that runs.
        if (!cls && expected && name == expected->name)
            cls = expected;
        if (!cls) {
            Fail("unknown class " + name);
            return nullptr;
        }
        if (schema != cls->schema) {
            Fail("wrong schema of class " + name);
            return nullptr;
        }
        if (m_mapCount > kMaxMapCount) {
            Fail("too many objects");
            return nullptr;
        }
        // The class takes its index before its first object does. In a fresh archive the class
        // gets 1, the object 2, and a second object of that class 3.
        m_loaded.resize(m_mapCount + 1);
        m_loaded[m_mapCount++].cls = cls;
    } else if (obTag & kBigClassTag) {
        uint32_t index = obTag & ~kBigClassTag;
        // Entries for objects have a null cls, so a class tag pointing at an object is refused as
        // well as one out of range.
        if (index == 0 || index >= m_loaded.size() || !m_loaded[index].cls) {
            Fail("bad class index");
            return nullptr;
        }
        cls = m_loaded[index].cls;
    } else {
        // A reference to an object read before, or null.
        if (obTag == kNullTag)
            return nullptr;
        if (obTag >= m_loaded.size() || !m_loaded[obTag].object) {
            Fail("bad object index");
            return nullptr;
        }
        std::shared_ptr<CArchiveObject> earlier = m_loaded[obTag].object;
        // Two descriptors with the same name count as the same class, even at different addresses.
        if (expected && &earlier->GetArchiveClass() != expected &&
            std::strcmp(earlier->GetArchiveClass().name, expected->name) != 0) {
            Fail("object of the wrong class");
            return nullptr;
        }
        // With circular references this object may still be inside its own Serialize, and so only
        // partly loaded.
        return earlier;
    }

    if (expected && cls != expected && std::strcmp(cls->name, expected->name) != 0) {
        Fail(std::string("object of class ") + cls->name + " where " + expected->name +
             " was expected");
        return nullptr;
    }
    // m_depth counts the Serialize calls now running, so 64 nested objects load and the 65th
    // fails. This bounds the recursion a file can cause.
    if (m_depth >= kMaxDepth) {
        Fail("objects nested too deeply");
        return nullptr;
    }
    // Tested again because registering a new class above may have used the last index.
    if (m_mapCount > kMaxMapCount) {
        Fail("too many objects");
        return nullptr;
    }
    std::shared_ptr<CArchiveObject> object(cls->create ? cls->create() : nullptr);
    if (!object) {
        Fail(std::string("cannot create ") + cls->name);
        return nullptr;
    }
    m_loaded.resize(m_mapCount + 1);
    // Entered before Serialize runs, so that children can refer back to this object and receive
    // the indexes after it, matching WriteObject.
    m_loaded[m_mapCount++].object = object;
    ++m_depth;
    object->Serialize(*this);
    --m_depth;
    return IsOK() ? object : nullptr;
}

void CArchive::WriteObject(const CArchiveObject* object) {
    if (!object) {
        WriteWord(kNullTag);
        return;
    }
    // Identity is the address, so objects and their class descriptors must stay alive while the
    // archive is storing; a reused address would be written as a reference to the old object.
    auto seen = m_stored.find(object);
    if (seen != m_stored.end()) {
        if (seen->second < kBigObjectTag) {
            WriteWord(static_cast<uint16_t>(seen->second));
        } else {
            WriteWord(kBigObjectTag);
            WriteDWord(seen->second);
        }
        return;
    }
    const CArchiveClass& cls = object->GetArchiveClass();
    auto known = m_stored.find(&cls);
    if (known != m_stored.end()) {
        // Index 0x7FFE still fits, as 0xFFFE. Index 0x7FFF would give 0xFFFF, the new-class tag,
        // so it uses the DWORD form.
        if (known->second < kBigObjectTag) {
            WriteWord(static_cast<uint16_t>(kClassTag | known->second));
        } else {
            WriteWord(kBigObjectTag);
            WriteDWord(kBigClassTag | known->second);
        }
    } else {
        const uint16_t length = static_cast<uint16_t>(std::strlen(cls.name));
        WriteWord(kNewClassTag);
        WriteWord(cls.schema);
        WriteWord(length);
        Write(cls.name, length);
        m_stored[&cls] = m_mapCount++;
    }
    // Recorded before Serialize, so a cycle ends in a back reference instead of endless recursion,
    // and nested objects get later indexes.
    m_stored[object] = m_mapCount++;
    // Serialize is not const in the interface; storing does not change the
    // object.
    const_cast<CArchiveObject*>(object)->Serialize(*this);
}

void CArchive::ReadObjectList(CArchiveObjectList& out, const CArchiveClass* expected) {
    out.clear();
    uint64_t count = ReadCount();
    // A null tag adds a null element, so callers must expect nulls even in a list that loaded
    // well. After a failure the list is empty.
    for (uint64_t i = 0; i < count && IsOK(); ++i)
        out.push_back(ReadObject(expected));
    if (!IsOK())
        out.clear();
}

void CArchive::WriteObjectList(const std::vector<const CArchiveObject*>& objects) {
    WriteCount(objects.size());
    for (const CArchiveObject* o : objects)
        WriteObject(o);
}
