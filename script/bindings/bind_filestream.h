// The script class FileStream: one file stream with the Windows C runtime's
// modes (platform/crt_stream.h), read by lines, blocks, characters and
// 32-bit integers, written as texts, with positions and the stream state
// tests; and the static methods readFile, writeFile, readStdIn and
// writeStdOut. Restricted evaluation cannot create it.
//
// The mode is lower-cased and every "utf8" in it becomes "utf-8" before a
// file is opened. A mode with "ccs=" makes a wide stream (texts cross as
// UTF-16); a "t" before the "ccs=" makes the writers stop at the first zero
// character, as the runtime's string writers do.
#pragma once

#include "platform/crt_stream.h"
#include "script/bindings/object_bind.h"

#include <memory>
#include <string>

namespace QVB {

class Bind_FileStream final : public ObjectBind {
public:
    bool CreateInstance(bool refill) override;

    // The mode as it reaches the stream layer, and the two flags it sets.
    static std::string NormalizeMode(const CNorqString& mode);
    static bool ModeIsWide(const std::string& normalized);
    static bool ModeIsText(const std::string& normalized);
    // Writes the text with the flags' writer; false when not all of it was
    // taken.
    static bool WriteText(platform::CrtStream& stream, const CNorqString& text, bool wide,
                          bool textFlag);

private:
    void Construct(ArgSymt& args);
    bool Open(ArgSymt& args);
    void Close();
    void SetBufferSize(unsigned int size) { m_bufferSize = size; }
    unsigned int GetBufferSize() const { return m_bufferSize; }
    CVVal ReadLine();
    CVVal Read(unsigned int count);
    bool WriteLine(ArgSymt& args);
    bool Write(ArgSymt& args);
    bool IsOpen() const { return !m_stream; }
    bool Eof() const { return !m_stream || m_stream->Eof(); }
    void Flush();
    int GetChar();
    void PutChar(int c);
    bool Error() const { return !m_stream || m_stream->Error(); }
    bool Ok() const { return m_stream && !m_stream->Error() && !m_stream->Eof(); }
    unsigned int GetSize();
    long Tell();
    bool Seek(long offset, long origin);
    long FromCurrent() const { return 1; }
    long FromEnd() const { return 2; }
    long FromStart() const { return 0; }
    void Rewind();
    int ReadBinaryInt();
    void WriteBinaryInt(int value);

    std::unique_ptr<platform::CrtStream> m_stream;
    bool m_wide = false;
    bool m_text = false;
    // Characters; readLine reads at most one less.
    unsigned int m_bufferSize = 0x10000;
    std::string m_line;
    std::u16string m_wideLine;
};

} // namespace QVB
