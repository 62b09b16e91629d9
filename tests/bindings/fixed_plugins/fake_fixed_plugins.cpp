// Fake plug-ins of the four fixed interfaces, for the tests of the script
// classes that call them: built against the public plug-in header only.
// Every operation records its slot number, its name and its arguments
// (texts with their UTF-16 length); the error text operation answers the
// record so far and starts a new one, so a script sees which slot each of
// its calls reached.
//
// Exports: Createfake_compress, Createfake_decompress, Createfake_saprfc,
// Createfake_ftp.
#include "plugin_abi.h"

#include <cstdio>
#include <string>

namespace {

// Turns zero-terminated UTF-16 into UTF-8 for the record. A null pointer gives the text (null)
// instead of a crash, and a surrogate without its partner is encoded alone as three bytes.
std::string Utf8(const char16_t* text) {
    std::string out;
    if (!text)
        return "(null)";
    for (; *text; ++text) {
        uint32_t c = *text;
        // Reading text[1] stays inside the text, because the current unit is not zero and so at
        // worst the terminator follows. Units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600; the extra step over the low half happens inside the sum.
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 + 6 bits: U+00FC becomes C3 BC.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The longest long long takes 20 characters with its sign, so 32 bytes cannot cut the number.
std::string Num(long long n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", n);
    return buffer;
}

// One argument as the record shows it.
std::string A(const char16_t* text) {
    // The length counts UTF-16 units, not characters or UTF-8 bytes: U+1F600 alone is shown with
    // [2]. A null pointer is shown as '(null)'[0], which differs from the ''[0] of an empty text.
    size_t units = 0;
    while (text && text[units])
        ++units;
    return "'" + Utf8(text) + "'[" + Num(static_cast<long long>(units)) + "]";
}
std::string A(int32_t n) {
    return Num(n);
}
// The suffix shows in the record that the argument arrived through an unsigned parameter: 5 is
// written as 5u.
std::string A(uint32_t n) {
    return Num(n) + "u";
}
// Without this overload a bool would be promoted to int and appear as 1 or 0, like a number.
std::string A(bool b) {
    return b ? "true" : "false";
}

// Holds the state of one fake object: the record grows with each call until Take empties it, and
// one buffer backs the texts handed out. A returned pointer is therefore good only until the next
// Answer or Take on the same object.
class Recorder {
protected:
    // Builds one line per call, for example 12 AddFolder('x'[1], true). The overloads of A choose
    // the form of each argument by its type, and the fold over the comma runs left to right, so
    // arguments keep their order; the separator is empty before the first one.
    template <class... T> void Rec(int slot, const char* name, T... args) {
        std::string line = Num(slot) + " " + name + "(";
        const char* separator = "";
        ((line += separator + A(args), separator = ", "), ...);
        (void)separator;
        m_record += line + ")\n";
    }
    // The record so far, ending with the call that asked for it.
    const char16_t* Take(int slot, const char* name) {
        // Recording comes before the copy, so even an otherwise empty record answers one line. The
        // answer is a copy in UTF-16, which is why the record can be cleared before the pointer is
        // returned.
        Rec(slot, name);
        m_answer = FromUtf8(m_record);
        m_record.clear();
        return m_answer.c_str();
    }
    // Callers pass temporaries, so the text is copied into the member before its pointer goes out;
    // a pointer into the argument would dangle after the return.
    const char16_t* Answer(const std::u16string& text) {
        m_answer = text;
        return m_answer.c_str();
    }
    // The text of a writable argument, and a mark at the last unit it must
    // have room for.
    void Writable(int slot, const char* name, char16_t* text) {
        // Recorded before the buffer is changed, so the line shows the text as the caller passed
        // it.
        Rec(slot, name, static_cast<const char16_t*>(text));
        // Index 259 is the last of 260 units, so the caller must pass a buffer of at least that
        // size; a shorter one would be written past its end.
        text[259] = u'\0';
        // The change in place lets the caller see that its own buffer was written: zip comes back
        // as ZIP. Characters outside a to z stay as they are.
        for (char16_t* c = text; *c; ++c)
            if (*c >= u'a' && *c <= u'z')
                *c = static_cast<char16_t>(*c - u'a' + u'A');
    }

private:
    // The reverse of Utf8, needed because the record is collected in UTF-8 while the interfaces
    // answer UTF-16. Its input is the record built by Rec, so it does not check for malformed
    // sequences beyond staying inside the text.
    static std::u16string FromUtf8(const std::string& text) {
        std::u16string out;
        for (size_t i = 0; i < text.size();) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            uint32_t code = c;
            size_t n = 1;
            // The first byte tells the length of the sequence. The tests must go from the highest
            // limit down, since a byte such as F0 also passes the limits for three and two bytes.
            if (c >= 0xF0)
                code = c & 0x07, n = 4;
            else if (c >= 0xE0)
                code = c & 0x0F, n = 3;
            else if (c >= 0xC0)
                code = c & 0x1F, n = 2;
            // The bound on i + k keeps a sequence cut off at the end of the text from reading
            // beyond it.
            for (size_t k = 1; k < n && i + k < text.size(); ++k)
                code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += n;
            // Code points above FFFF are split into a surrogate pair: 1F600 less 10000 is F600,
            // whose upper bits 3D give D83D and whose lower ten bits 200 give DE00.
            if (code >= 0x10000) {
                code -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (code >> 10));
                out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
            } else {
                out += static_cast<char16_t>(code);
            }
        }
        return out;
    }

    // Lines in UTF-8 since the last Take, each ended by a newline.
    std::string m_record;
    // Keeps the last answered text alive for the caller that holds its pointer.
    std::u16string m_answer;
};

// The common header, and the three value operations that the archive and
// FTP interfaces share in slots 4 to 6.
template <class I> class Fake : public I, protected Recorder {
public:
    void Init() override { this->Rec(2, "Init"); }
    void Reserved() override { this->Rec(3, "Reserved"); }
};

// Inside this template the base depends on I, so the inherited Rec and Answer are found only
// through this->. The final classes derive from a concrete instantiation and can call them
// plainly.
template <class I> class FakeWithValues : public Fake<I> {
public:
    void CleanUp() override { this->Rec(4, "CleanUp"); }
    const char16_t* GetValue(const char16_t* name) override {
        this->Rec(5, "GetValue", name);
        // The answer contains the name, so a script can check that argument and result both passed
        // through. The name must not be null here, although the record itself could show one.
        return this->Answer(u"value of " + std::u16string(name));
    }
    const char16_t* SetValue(const char16_t* name, const char16_t* value) override {
        this->Rec(6, "SetValue", name, value);
        // No value is kept: a GetValue after this call still answers with its own fixed prefix and
        // the name.
        return this->Answer(u"old " + std::u16string(name));
    }
};

class FakeCompress final : public FakeWithValues<compress_interface> {
public:
    // This is the name of the interface, not of the plug-in: PDL::InterfaceCast is given an
    // interface name to compare, and a different answer makes the cast fail.
    const char* GetClassName() override { return "compress_interface"; }
    bool Create(const char16_t* a, const char16_t* b) override {
        // Rec returns nothing, so the comma operator records the call first and then yields the
        // fixed result. The other one-line operations use the same form.
        return Rec(7, "Create", a, b), true;
    }
    bool Close() override { return Rec(8, "Close"), true; }
    bool SetTarget(const char16_t* t) override { return Rec(9, "SetTarget", t), true; }
    bool AddFile(const char16_t* f) override { return Rec(10, "AddFile", f), true; }
    bool AddFileAs(const char16_t* f, const char16_t* n) override {
        // Answers false where its neighbours answer true, so a script can tell that the result is
        // passed on and not assumed.
        return Rec(11, "AddFileAs", f, n), false;
    }
    bool AddFolder(const char16_t* f, bool flag) override {
        return Rec(12, "AddFolder", f, flag), true;
    }
    bool SetType(char16_t* type) override { return Writable(13, "SetType", type), true; }
    bool SetLevel(int32_t level) override { return Rec(14, "SetLevel", level), true; }
    const char16_t* GetLastError() override { return Take(15, "GetLastError"); }
};

class FakeDecompress final : public FakeWithValues<decompress_interface> {
public:
    const char* GetClassName() override { return "decompress_interface"; }
    bool Open(const char16_t* a, const char16_t* b) override { return Rec(7, "Open", a, b), true; }
    bool Close() override { return Rec(8, "Close"), true; }
    bool SetTarget(const char16_t* t) override { return Rec(9, "SetTarget", t), true; }
    // The result depends on the argument, so a script can get both outcomes: index 0 gives true
    // and -1 gives false.
    bool GetItem(int32_t index) override { return Rec(10, "GetItem", index), index >= 0; }
    const char16_t* GetItemName() override {
        Rec(11, "GetItemName");
        // Nine UTF-16 units but ten UTF-8 bytes, so a wrong conversion or length shows in the
        // script's output.
        return Answer(u"na\u00efve.txt");
    }
    const char16_t* GetItemPath() override {
        Rec(12, "GetItemPath");
        // A null text, unlike the other text operations here, shows what the calling side makes of
        // a missing answer.
        return nullptr;
    }
    int32_t GetItemSize(bool flag) override {
        Rec(13, "GetItemSize", flag);
        // The largest 32-bit value and a negative one show whether the size keeps its range and
        // sign on the way to the script.
        return flag ? 2147483647 : -1;
    }
    bool ExtractItem() override { return Rec(14, "ExtractItem"), true; }
    bool ExtractItemTo(const char16_t* t) override { return Rec(15, "ExtractItemTo", t), true; }
    bool ExtractAllFiles() override { return Rec(16, "ExtractAllFiles"), true; }
    bool SetType(char16_t* type) override { return Writable(17, "SetType", type), true; }
    const char16_t* GetLastError() override { return Take(18, "GetLastError"); }
};

// Derives from Fake directly, because this interface has Open, Close and IsOpen in slots 4 to 6
// and its CleanUp in slot 7.
class FakeSapRfc final : public Fake<qvsaprfc_interface> {
public:
    const char* GetClassName() override { return "qvsaprfc_interface"; }
    bool Open(const char16_t* c) override { return Rec(4, "Open", c), true; }
    bool Close() override { return Rec(5, "Close"), true; }
    bool IsOpen() override { return Rec(6, "IsOpen"), false; }
    void CleanUp() override { Rec(7, "CleanUp"); }
    bool InitFunctionCall(const char16_t* f) override {
        return Rec(8, "InitFunctionCall", f), true;
    }
    int32_t ExecFunctionCall() override { return Rec(9, "ExecFunctionCall"), 7; }
    bool AddExportParam(const char16_t* n, const char16_t* v) override {
        return Rec(10, "AddExportParam", n, v), true;
    }
    bool AddImportParam(const char16_t* a, const char16_t* b, uint32_t n) override {
        return Rec(11, "AddImportParam", a, b, n), true;
    }
    const char16_t* GetExportParam(const char16_t* n) override {
        Rec(12, "GetExportParam", n);
        return Answer(u"export " + std::u16string(n));
    }
    const char16_t* GetImportParam(const char16_t* n) override {
        Rec(13, "GetImportParam", n);
        return Answer(u"import " + std::u16string(n));
    }
    bool AddExportTableFile(const char16_t* a, int32_t n, const char16_t* b) override {
        return Rec(14, "AddExportTableFile", a, n, b), true;
    }
    bool AddImportTableFile(const char16_t* a, int32_t n, const char16_t* b) override {
        return Rec(15, "AddImportTableFile", a, n, b), true;
    }
    void SetWriteFilemode(const char16_t* m) override { Rec(16, "SetWriteFilemode", m); }
    void SetReadFilemode(const char16_t* m) override { Rec(17, "SetReadFilemode", m); }
    const char16_t* GetSAPInfo() override {
        Rec(18, "GetSAPInfo");
        return Answer(u"fake system");
    }
    // The same record-and-clear step as GetLastError in the other fakes, under the name and slot
    // this interface gives it.
    const char16_t* GetLastErrorTxt() override { return Take(19, "GetLastErrorTxt"); }
};

class FakeFtp final : public FakeWithValues<ftp_interface> {
public:
    const char* GetClassName() override { return "ftp_interface"; }
    bool Open(const char16_t* a, const char16_t* b, const char16_t* c) override {
        return Rec(7, "Open", a, b, c), true;
    }
    bool OpenEx(const char16_t* a, int32_t n, const char16_t* b, const char16_t* c,
                const char16_t* d) override {
        return Rec(8, "OpenEx", a, n, b, c, d), true;
    }
    bool Close() override { return Rec(9, "Close"), true; }
    bool SetFirewall(const char16_t* a, int32_t n, const char16_t* b, const char16_t* c,
                     const char16_t* d) override {
        return Rec(10, "SetFirewall", a, n, b, c, d), true;
    }
    void DisableFirewall() override { Rec(11, "DisableFirewall"); }
    bool IsConnected() override { return Rec(12, "IsConnected"), true; }
    bool IsTransferringData() override { return Rec(13, "IsTransferringData"), false; }
    void SetResumeMode(bool on) override { Rec(14, "SetResumeMode", on); }
    void SetPassiveMode(bool on) override { Rec(15, "SetPassiveMode", on); }
    void SetBinaryMode(bool on) override { Rec(16, "SetBinaryMode", on); }
    const char16_t* GetDirList() override {
        Rec(17, "GetDirList");
        // The newline inside the answer must survive the way to the script; the name list below
        // separates the same names with a space.
        return Answer(u"a.txt\nb.txt");
    }
    const char16_t* GetNameList() override {
        Rec(18, "GetNameList");
        return Answer(u"a.txt b.txt");
    }
    bool DownloadFile(const char16_t* a, const char16_t* b) override {
        return Rec(19, "DownloadFile", a, b), true;
    }
    bool UploadFile(const char16_t* a, const char16_t* b) override {
        return Rec(20, "UploadFile", a, b), true;
    }
    bool RenameFile(const char16_t* a, const char16_t* b) override {
        return Rec(21, "RenameFile", a, b), true;
    }
    bool DeleteFile(const char16_t* f) override { return Rec(22, "DeleteFile", f), true; }
    bool DeleteDir(const char16_t* f) override { return Rec(23, "DeleteDir", f), true; }
    bool MakeDir(const char16_t* f) override { return Rec(24, "MakeDir", f), true; }
    bool ChangeToParent() override { return Rec(25, "ChangeToParent"), true; }
    bool ChangeDir(const char16_t* f) override { return Rec(26, "ChangeDir", f), true; }
    const char16_t* GetDir() override {
        Rec(27, "GetDir");
        // Mixes ASCII, a two-byte character and a surrogate pair: eight UTF-16 units, eleven UTF-8
        // bytes.
        return Answer(u"/pub/\u00fc\U0001F600");
    }
    bool SiteParam(const char16_t* t) override { return Rec(28, "SiteParam", t), true; }
    bool GetStatus(const char16_t* t) override { return Rec(29, "GetStatus", t), true; }
    bool GetSystem() override { return Rec(30, "GetSystem"), true; }
    bool Reinitialize() override { return Rec(31, "Reinitialize"), true; }
    bool Restart(int32_t offset) override { return Rec(32, "Restart", offset), true; }
    bool Abort() override { return Rec(33, "Abort"), false; }
    int32_t GetFileSize(const char16_t* f) override { return Rec(34, "GetFileSize", f), 1234; }
    int64_t GetFileMTime(const char16_t* f) override {
        // This is 2 to the power 40, plus 1. A caller that cut the result to 32 bits would see 1.
        return Rec(35, "GetFileMTime", f), 1099511627777LL;
    }
    void Reserved36() override { Rec(36, "Reserved36"); }
    bool SetTransferMode(const char16_t* m) override { return Rec(37, "SetTransferMode", m), true; }
    const char16_t* GetResponse() override {
        Rec(38, "GetResponse");
        return Answer(u"226 done");
    }
    const char16_t* GetLastError() override { return Take(39, "GetLastError"); }
};

} // namespace

// The exported name is Create followed by the class name that the loader is asked for. Each call
// makes a new object, which belongs to the caller.
VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createfake_compress() {
    return new FakeCompress();
}

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createfake_decompress() {
    return new FakeDecompress();
}

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createfake_saprfc() {
    return new FakeSapRfc();
}

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createfake_ftp() {
    return new FakeFtp();
}
