// FileStream: script values in and out of the stream layer.
#include "script/bindings/bind_filestream.h"

#include "foundation/text_encodings.h"
#include "script/bindings/builtin_classes.h"
#include "script/bindings/class_registry.h"
#include "script/symt.h"

#include <climits>
#include <cstring>
#include <new>

namespace QVB {

namespace {

// Whole-file reads and the standard input stop at this many bytes per read.
constexpr size_t kStdInLimit = 1048576;
// Size of one step in ReadGrowing, and the first step of ReadToEnd when the stream reports no
// length.
constexpr size_t kReadChunk = 65536;

// Up to count units read in chunks, the text grown as the data arrives, so a
// count far beyond the file costs nothing; read(to, n) answers the units it
// read, fewer at the end.
template <class Text, class ReadFn>
Text ReadGrowing(size_t count, ReadFn read) {
    // The text is made longer by one chunk, filled, then cut back to what arrived, so it never
    // ends in unread filler. With count 100000 and a file of 70000 units, the first step reads
    // 65536, the second asks for 34464 and gets 4464, and that short read ends the loop.
    Text text;
    for (size_t left = count; left;) {
        const size_t chunk = std::min(left, kReadChunk);
        const size_t at = text.size();
        text.resize(at + chunk);
        const size_t got = read(text.data() + at, chunk);
        text.resize(at + got);
        if (got < chunk)
            break;
        left -= got;
    }
    return text;
}

IObjectBind* Factory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    return InitObjectBinding(executer, node, table, new Bind_FileStream());
}

// The failure result of readFile and readStdIn, which lets a script tell a failed read from an
// empty file, whose result is "".
CVVal Undefined() {
    CVVal v;
    v.SetUndefined();
    return v;
}

CVVal Text(const std::string& bytes) {
    CVVal v;
    v.SetString(bytes);
    return v;
}

// The argument's text when it is a string.
bool StringArg(ArgSymt& args, int i, CNorqString& out) {
    const CVVal* v = args.FindEntry(i);
    if (!v || !v->IsString())
        return false;
    out = v->GetString();
    return true;
}

// The rest of the stream: bytes, or UTF-8 of the UTF-16 units read.
bool ReadToEnd(platform::CrtStream& stream, std::string& out) {
    const int64_t length = stream.Length();
    try {
        if (stream.IsWide()) {
            std::u16string units;
            // One unit more than the reported length is asked for, so that a single read can come
            // up short and prove the end. A length of 10 asks for 11, gets 10 and stops. The
            // length is only a first guess: if the chunk is filled, the loop goes on.
            size_t chunk = length > 0 ? size_t(length) + 1 : kReadChunk;
            for (;;) {
                const size_t at = units.size();
                units.resize(at + chunk);
                const size_t got = stream.ReadWide(units.data() + at, chunk);
                units.resize(at + got);
                if (got < chunk)
                    break;
                // The next step is as large as all that was read so far, so the buffer doubles and
                // a long stream needs few reallocations.
                chunk = units.size();
            }
            CNorqString utf8;
            WideCharsToUtf8(units.data(), units.size(), utf8);
            out.swap(utf8);
        } else {
            size_t chunk = length > 0 ? size_t(length) + 1 : kReadChunk;
            for (;;) {
                const size_t at = out.size();
                out.resize(at + chunk);
                const size_t got = stream.Read(out.data() + at, chunk);
                out.resize(at + got);
                if (got < chunk)
                    break;
                chunk = out.size();
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A short read means either the end or a failure; the error state tells them apart.
    return !stream.Error();
}

// Opens, reads to the end and closes in one call. Any failure gives undefined, and a partly read
// text is never returned.
CVVal StaticReadFile(ArgSymt& args) {
    CNorqString name;
    if (!StringArg(args, 0, name))
        return Undefined();
    CNorqString mode = ArgText(args, 1);
    if (mode.empty())
        mode = "rb";
    std::unique_ptr<platform::CrtStream> stream =
        platform::CrtStream::Open(name, Bind_FileStream::NormalizeMode(mode));
    if (!stream)
        return Undefined();
    std::string data;
    const bool ok = ReadToEnd(*stream, data);
    stream->Close();
    if (!ok)
        return Undefined();
    // A wide stream's data is already UTF-8 text here, so the encoding argument has no effect on
    // it.
    if (stream->IsWide())
        return Text(data);
    const CNorqString encoding = ArgText(args, 2);
    // Base64 covers data.size() bytes, zero bytes included, so this is the way to get binary
    // content across whole.
    if (encoding == "base64" || encoding == "base64_encode" || encoding == "base64url") {
        CNorqString encoded;
        const bool url = encoding == "base64url";
        Base64Encode(data.data(), data.size(), encoded, url ? 0 : 1024, url);
        return Text(encoded);
    }
    // Without an encoding the text ends at the first zero byte: a file holding "ab", a zero and
    // "cd" gives "ab".
    return Text(std::string(data.c_str()));
}

// Both the name and the data must be strings. The result is true only when the data was written in
// full and the close succeeded too.
CVVal StaticWriteFile(ArgSymt& args) {
    CNorqString name, data;
    if (!StringArg(args, 0, name) || !StringArg(args, 1, data))
        return CVVal::FromBool(false);
    CNorqString mode = ArgText(args, 2);
    if (mode.empty())
        mode = "wb";
    else if (mode == "a")
        mode = "ab";
    const std::string normalized = Bind_FileStream::NormalizeMode(mode);
    const CNorqString encoding = ArgText(args, 3);
    const bool base64 = encoding == "base64" || encoding == "base64_decode";
    const bool base64url = encoding == "base64url";
    // Decoded before the file is opened: a text that does not decode
    // leaves an existing file as it was.
    QVMemBuffer<char> decoded;
    if ((base64 || base64url) && !Base64Decode(data, decoded, base64url))
        return CVVal::FromBool(false);
    std::unique_ptr<platform::CrtStream> stream = platform::CrtStream::Open(name, normalized);
    if (!stream)
        return CVVal::FromBool(false);
    bool ok;
    if (base64 || base64url) {
        const size_t n = decoded.GetLength();
        // Data that decodes to nothing still succeeds, and no write is made for it.
        ok = n == 0 || stream->Write(decoded.GetData(), n) == n;
    } else {
        ok = Bind_FileStream::WriteText(*stream, data, Bind_FileStream::ModeIsWide(normalized),
                                        Bind_FileStream::ModeIsText(normalized));
    }
    // Close stands first in the expression so that it runs even after a failed write; its result
    // counts because buffered data may reach the file only then.
    ok = stream->Close() == 0 && ok;
    return CVVal::FromBool(ok);
}

// Takes no notice of its arguments. A failed read and a lack of memory both answer undefined.
CVVal StaticReadStdIn(ArgSymt&) {
    std::string bytes;
    try {
        if (!platform::ReadStandardInput(bytes, kStdInLimit))
            return Undefined();
    } catch (const std::bad_alloc&) {
        return Undefined();
    }
    return Text(bytes);
}

CVVal StaticWriteStdOut(ArgSymt& args) {
    CNorqString text;
    if (!StringArg(args, 0, text))
        return CVVal::FromBool(false);
    // The length is passed along, so zero bytes do not end the output, and no newline is added.
    return CVVal::FromBool(platform::WriteStandardOutput(text.data(), text.size()));
}

// These hang on the class object, so scripts call them without creating a stream. Each function
// that needs arguments checks them itself.
void AddStatics(CVVal* classObject) {
    AddStaticMethod(classObject, "readFile", -1, MakeStaticFunctor(StaticReadFile));
    AddStaticMethod(classObject, "writeFile", -1, MakeStaticFunctor(StaticWriteFile));
    AddStaticMethod(classObject, "readStdIn", -1, MakeStaticFunctor(StaticReadStdIn));
    AddStaticMethod(classObject, "writeStdOut", -1, MakeStaticFunctor(StaticWriteStdOut));
}

} // namespace

// ModeIsWide and ModeIsText search for lower-case text, so they must be given this result and not
// the script's own mode. The mode is read up to its first zero byte, and only the letters A to Z
// are changed.
std::string Bind_FileStream::NormalizeMode(const CNorqString& mode) {
    std::string m(mode.c_str());
    for (char& c : m)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // The step of 5 passes over the "utf-8" just put in. "r,ccs=UTF8" is lower-cased, the match is
    // found at 6, and the search resumes at 11, the end of "r,ccs=utf-8".
    for (size_t at = 0; (at = m.find("utf8", at)) != std::string::npos; at += 5)
        m.replace(at, 4, "utf-8");
    return m;
}

bool Bind_FileStream::ModeIsWide(const std::string& normalized) {
    return normalized.find("ccs=") != std::string::npos;
}

bool Bind_FileStream::ModeIsText(const std::string& normalized) {
    const size_t t = normalized.find('t');
    // The position matters because "utf-8" has a "t" of its own: in "r,ccs=utf-8" the first "t" is
    // at 7, after the "ccs=" at 2, and does not count. Without "ccs=" the second find gives npos,
    // so a "t" anywhere counts, as in "rt".
    return t != std::string::npos && t < normalized.find("ccs=");
}

bool Bind_FileStream::WriteText(platform::CrtStream& stream, const CNorqString& text, bool wide,
                                bool textFlag) {
    if (wide) {
        std::u16string units;
        Utf8ToWide(text, units);
        // The string writer stops at the first zero unit; so does the
        // conversion, which reads the text up to its first zero byte.
        return stream.WriteWide(units.data(), units.size()) == units.size() && !stream.Error();
    }
    // For a text of "ab", a zero byte and "cd", the text flag gives 2 bytes to write and its
    // absence gives 5.
    const size_t n = textFlag ? strlen(text.c_str()) : text.size();
    return stream.Write(text.data(), n) == n && !stream.Error();
}

bool Bind_FileStream::CreateInstance(bool refill) {
    // The methods and the value are already in place from the first call.
    if (refill)
        return true;
    SetValue(new QVBValue<std::unique_ptr<platform::CrtStream>>(&m_stream, false), false);
    using F = Bind_FileStream;
    // The methods bound with MakeArgsFunctor receive the argument list itself and deal with
    // missing or wrongly typed arguments; the others receive plain C++ values.
    AddMethod("FileStream", 2, MakeArgsFunctor(this, &F::Construct));
    AddMethod("open", 2, MakeArgsFunctor(this, &F::Open));
    AddMethod("close", 0, MakeFunctor(this, &F::Close));
    AddMethod("setBufferSize", 1, MakeFunctor(this, &F::SetBufferSize));
    AddMethod("getBufferSize", 0, MakeFunctor(this, &F::GetBufferSize));
    AddMethod("readLine", 0, MakeFunctor(this, &F::ReadLine));
    AddMethod("read", 1, MakeFunctor(this, &F::Read));
    AddMethod("writeLine", -1, MakeArgsFunctor(this, &F::WriteLine));
    AddMethod("write", 1, MakeArgsFunctor(this, &F::Write));
    AddMethod("isOpen", 0, MakeFunctor(this, &F::IsOpen));
    AddMethod("eof", 0, MakeFunctor(this, &F::Eof));
    AddMethod("flush", 0, MakeFunctor(this, &F::Flush));
    AddMethod("getChar", 0, MakeFunctor(this, &F::GetChar));
    AddMethod("putChar", 1, MakeFunctor(this, &F::PutChar));
    AddMethod("error", 0, MakeFunctor(this, &F::Error));
    AddMethod("ok", 0, MakeFunctor(this, &F::Ok));
    AddMethod("getSize", 0, MakeFunctor(this, &F::GetSize));
    AddMethod("tell", 0, MakeFunctor(this, &F::Tell));
    AddMethod("seek", 2, MakeFunctor(this, &F::Seek));
    AddMethod("fromCurrent", 0, MakeFunctor(this, &F::FromCurrent));
    AddMethod("fromEnd", 0, MakeFunctor(this, &F::FromEnd));
    AddMethod("fromStart", 0, MakeFunctor(this, &F::FromStart));
    AddMethod("rewind", 0, MakeFunctor(this, &F::Rewind));
    AddMethod("readBinaryInt", 0, MakeFunctor(this, &F::ReadBinaryInt));
    AddMethod("writeBinaryInt", 1, MakeFunctor(this, &F::WriteBinaryInt));
    return true;
}

// The result of the open is dropped: the object exists even when the file could not be opened, and
// a script learns of it through ok() or error().
void Bind_FileStream::Construct(ArgSymt& args) {
    Open(args);
}

bool Bind_FileStream::Open(ArgSymt& args) {
    // The old stream goes first, whatever follows, so a failed open leaves the object without a
    // stream and not with the previous file.
    Close();
    CNorqString name;
    if (!StringArg(args, 0, name))
        return false;
    const std::string mode = NormalizeMode(ArgText(args, 1));
    m_stream = platform::CrtStream::Open(name, mode);
    if (!m_stream)
        return false;
    // The flags change only after a successful open. Old values do no harm in between, since each
    // method that uses them tests m_stream first.
    m_wide = ModeIsWide(mode);
    m_text = ModeIsText(mode);
    return true;
}

// May be called repeatedly or without a stream. Dropping the stream is what makes the other
// methods fall back to their default answers.
void Bind_FileStream::Close() {
    if (m_stream) {
        m_stream->Close();
        m_stream.reset();
    }
}

// An empty line, the end of the file and a missing stream all give "", so a reading loop has to
// ask eof() as well.
CVVal Bind_FileStream::ReadLine() {
    CVVal result;
    result.SetEmptyString();
    if (!m_stream || m_bufferSize == 0)
        return result;
    // The zero test above keeps this subtraction from wrapping round to 4294967295. The default
    // size of 65536 gives a limit of 65535.
    const size_t limit = m_bufferSize - 1;
    // The line buffers are members so that their memory can serve the next call.
    std::string& line = m_line;
    try {
        if (m_wide) {
            m_stream->ReadLineWide(m_wideLine, limit);
            CNorqString utf8;
            WideCharsToUtf8(m_wideLine.data(), m_wideLine.size(), utf8);
            line.swap(utf8);
        } else {
            m_stream->ReadLine(line, limit);
        }
    } catch (const std::bad_alloc&) {
        return result;
    }
    // Newlines are taken off first and carriage returns after them, so "abc\r\n" becomes "abc",
    // and so does "abc" followed by several of either in that order.
    size_t end = line.size();
    while (end && line[end - 1] == '\n')
        --end;
    while (end && line[end - 1] == '\r')
        --end;
    result.SetBytes(line.data(), end);
    return result;
}

// count is in UTF-16 units on a wide stream and in bytes otherwise.
CVVal Bind_FileStream::Read(unsigned int count) {
    CVVal result;
    result.SetEmptyString();
    if (!m_stream || count == 0)
        return result;
    try {
        // Grown as the data arrives: a count far beyond the file costs
        // nothing.
        if (m_wide) {
            const std::u16string units = ReadGrowing<std::u16string>(
                count, [&](char16_t* to, size_t n) { return m_stream->ReadWide(to, n); });
            // The result ends at the first zero, but the stream has moved past all that was read:
            // reading 5 units of "ab", a zero and "cd" gives "ab", and the next read starts after
            // the "d".
            const size_t zero = units.find(u'\0');
            result.SetWString(units.data(), zero == std::u16string::npos ? units.size() : zero);
        } else {
            const std::string bytes = ReadGrowing<std::string>(
                count, [&](char* to, size_t n) { return m_stream->Read(to, n); });
            result.SetCString(bytes.c_str());
        }
    } catch (const std::bad_alloc&) {
        result.SetEmptyString();
    }
    return result;
}

bool Bind_FileStream::WriteLine(ArgSymt& args) {
    if (!m_stream)
        return false;
    CNorqString text = ArgText(args, 0);
    // The newline becomes part of the text, so on a wide stream it is converted to UTF-16 with the
    // rest.
    text += "\n";
    return WriteText(*m_stream, text, m_wide, m_text);
}

bool Bind_FileStream::Write(ArgSymt& args) {
    if (!m_stream)
        return false;
    return WriteText(*m_stream, ArgText(args, 0), m_wide, m_text);
}

void Bind_FileStream::Flush() {
    if (m_stream)
        m_stream->Flush();
}

// Without a stream the answer is 0, which a zero character in the file gives too.
int Bind_FileStream::GetChar() {
    if (!m_stream)
        return 0;
    return m_wide ? m_stream->GetWideChar() : m_stream->GetChar();
}

void Bind_FileStream::PutChar(int c) {
    if (!m_stream)
        return;
    if (m_wide)
        m_stream->PutWideChar(char16_t(c));
    else
        m_stream->PutChar(c);
}

unsigned int Bind_FileStream::GetSize() {
    // The 64-bit length is narrowed to 32 bits, so the result can express sizes up to 4294967295.
    return m_stream ? static_cast<unsigned int>(m_stream->Length()) : 0;
}

long Bind_FileStream::Tell() {
    if (!m_stream)
        return 0;
    const int64_t at = m_stream->Tell();
    // A long has 32 bits on Windows; a position above 2147483647 is answered as -1 instead of a
    // wrapped number.
    return at > INT32_MAX ? -1 : long(at);
}

bool Bind_FileStream::Seek(long offset, long origin) {
    // The stream answers 0 for success, which becomes true here. The origin is the number from
    // fromStart(), fromCurrent() or fromEnd(), so seek(-4, fromEnd()) goes to four bytes before
    // the end.
    return m_stream && m_stream->Seek(offset, int(origin)) == 0;
}

void Bind_FileStream::Rewind() {
    if (m_stream)
        m_stream->Rewind();
}

// A stored zero and a missing stream look alike here, so the stream state has to be asked
// separately.
int Bind_FileStream::ReadBinaryInt() {
    return m_stream ? m_stream->GetInt32() : 0;
}

// Nothing is returned; a failed write shows only in error() and ok().
void Bind_FileStream::WriteBinaryInt(int value) {
    if (m_stream)
        m_stream->PutInt32(value);
}

void RegisterFileStreamClass(ClassRegistry& registry) {
    // Factory serves each new FileStream, while AddStatics supplies the methods of the class
    // object itself.
    registry.RegisterClass("FileStream", Factory, AddStatics);
}

} // namespace QVB
