/*
 * Reads and changes single values in INI files by loading the whole file, decoding it to UTF-8
 * lines and, for a change, encoding the lines again in the encoding noted at load time. Reading
 * and writing share one path: ReadRaw fetches the bytes, Parse turns them into an IniText, and
 * FindSection and FindKey return indexes into its lines. A write goes on through EncodeText and
 * WriteWhole, which renames a finished temporary file over the old one. No parsed text is kept
 * between calls, so a mutex is the one state they share.
 */
#include "platform/profile_file.h"

#include "platform/folders.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Held from the read to the rename in WriteProfileString, so two threads that change different
// keys of one file cannot each write back a copy that lacks the other's change.
std::mutex gProfileMutex;

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Latin1 };

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into s and lives only as long as that text. A '\r' is dropped at the end
// but not at the front.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Expects cp to be at most 0x10FFFF and no surrogate, which the callers see to. U+00E9, for
// example, takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 character at s[i] strictly (RFC 3629); 0 when invalid.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
    const unsigned char b = (unsigned char)s[i];
    size_t n;
    uint32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        // Lead bytes C0 and C1 are left out because they could only spell values below 0x80 in two
        // bytes. min is the smallest value that needs n bytes and serves to refuse longer
        // spellings below.
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = (unsigned char)s[i + k];
        if ((c & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: for E2 82 AC, cp goes from 2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    // The bytes can be well formed and the value still be refused: E0 80 80 gives 0, which is
    // below min, ED A0 80 gives the surrogate D800, and F4 90 80 80 gives 0x110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool IsValidUtf8(std::string_view s) {
    uint32_t cp;
    for (size_t i = 0; i < s.size();) {
        size_t n = DecodeUtf8(s, i, cp);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

// The text of an INI file as UTF-8 lines, with what is needed to write it
// back in the form it came in.
struct IniText {
    Encoding encoding = Encoding::Utf8;
    std::string newline = "\n";
    // Whether the last line ends in a line break; without this, writing would add or drop one at
    // the end of the file.
    bool finalNewline = true;
    std::vector<std::string> lines;
};

// The order of the tests matters. The UTF-8 mark is itself valid UTF-8 and would stay in front of
// the first line if validity were tested first, and Latin-1 accepts any bytes, so it has to come
// last.
std::string DecodeBytes(const std::string& raw, Encoding& enc) {
    if (raw.size() >= 2 && (unsigned char)raw[0] == 0xFF && (unsigned char)raw[1] == 0xFE) {
        enc = Encoding::Utf16Le;
        std::string out;
        for (size_t i = 2; i + 1 < raw.size(); i += 2) {
            uint32_t u = (unsigned char)raw[i] | ((unsigned char)raw[i + 1] << 8);
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < raw.size()) {
                uint32_t v = (unsigned char)raw[i + 2] | ((unsigned char)raw[i + 3] << 8);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    // A surrogate pair carries ten bits in each half: D83D DE00 gives 0x10000 +
                    // (0x3D << 10) + 0x200 = 0x1F600. The extra step of two bytes below skips the
                    // second half.
                    AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // A surrogate without its partner has no UTF-8 form, so it becomes the replacement
            // character U+FFFD.
            AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
        }
        return out;
    }
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        enc = Encoding::Utf8Bom;
        return raw.substr(3);
    }
    if (IsValidUtf8(raw)) {
        enc = Encoding::Utf8;
        return raw;
    }
    enc = Encoding::Latin1;
    std::string out;
    // Latin-1 byte values are the code points themselves. The loop variable must be unsigned, or
    // bytes from 0x80 up would turn into huge code points where char is signed.
    for (unsigned char c : raw)
        AppendUtf8(out, c);
    return out;
}

// The reverse of DecodeBytes. enc is also an output, since it may change to Utf8 on the way; on
// false, raw is left empty.
bool EncodeText(const std::string& text, Encoding& enc, std::string& raw) {
    raw.clear();
    if (enc == Encoding::Utf8 || enc == Encoding::Utf8Bom) {
        if (enc == Encoding::Utf8Bom)
            raw = "\xEF\xBB\xBF";
        raw += text;
        return true;
    }
    std::string out = enc == Encoding::Utf16Le ? std::string("\xFF\xFE") : std::string();
    for (size_t i = 0; i < text.size();) {
        uint32_t cp;
        size_t n = DecodeUtf8(text, i, cp);
        if (!n)
            return false;
        i += n;
        if (enc == Encoding::Latin1) {
            if (cp > 0xFF) {
                // A character Latin-1 cannot hold: the file becomes UTF-8.
                enc = Encoding::Utf8;
                // This recurses once at most, because Utf8 is handled by the early return above.
                // What was gathered in out is dropped and the whole text is encoded afresh.
                return EncodeText(text, enc, raw);
            }
            out += char(cp);
        } else if (cp >= 0x10000) {
            uint32_t v = cp - 0x10000;
            // U+1F600 gives v = 0xF600, hi = 0xD83D and lo = 0xDE00, written low byte first as 3D
            // D8 00 DE.
            uint32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
            out += char(hi & 0xFF), out += char(hi >> 8);
            out += char(lo & 0xFF), out += char(lo >> 8);
        } else {
            out += char(cp & 0xFF), out += char(cp >> 8);
        }
    }
    raw = std::move(out);
    return true;
}

// Reads the whole file; false when it cannot be opened (missing included).
bool ReadRaw(const std::string& native, std::string& raw, bool& missing) {
    raw.clear();
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    // errno has to be read before another call can change it. Only ENOENT counts as missing; a
    // file that exists but cannot be opened must not be taken for a new one.
    missing = fd < 0 && errno == ENOENT;
    if (fd < 0)
        return false;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        raw.append(buf, size_t(n));
    close(fd);
    // A failed read leaves n negative. The part read so far must not be used then, as a write
    // based on it would cut the file short.
    return n == 0;
}

// Lines are stored without their line ends, and the first line break decides the newline used for
// writing. A final line break adds no empty line: "a\nb\n" gives two lines. Empty input gives no
// lines and finalNewline true.
IniText Parse(const std::string& raw) {
    IniText t;
    std::string text = DecodeBytes(raw, t.encoding);
    size_t firstNl = text.find('\n');
    if (firstNl != std::string::npos && firstNl > 0 && text[firstNl - 1] == '\r')
        t.newline = "\r\n";
    t.finalNewline = text.empty() || text.back() == '\n';
    size_t i = 0;
    while (i < text.size()) {
        size_t nl = text.find('\n', i);
        size_t end = nl == std::string::npos ? text.size() : nl;
        size_t len = end - i;
        if (len && text[end - 1] == '\r')
            --len;
        t.lines.emplace_back(text, i, len);
        i = nl == std::string::npos ? text.size() : nl + 1;
    }
    return t;
}

// The section name of a header line, or false for another line.
bool SectionOf(std::string_view line, std::string_view& name) {
    std::string_view s = TrimBlanks(line);
    if (s.empty() || s.front() != '[')
        return false;
    s.remove_prefix(1);
    size_t close = s.find(']');
    // A header without ']' takes the rest of the line as its name, and text after the first ']' is
    // ignored: "[ Main ] x" names "Main".
    name = TrimBlanks(close == std::string_view::npos ? s : s.substr(0, close));
    return true;
}

// The key of a key line, or false for a comment, a blank line or a line
// without '='; valuePos is where the value text starts.
bool KeyOf(std::string_view line, std::string_view& key, size_t& valuePos) {
    std::string_view s = TrimBlanks(line);
    if (s.empty() || s.front() == ';')
        return false;
    // Searched in the untrimmed line so that valuePos is an index into the line itself: "  Name =
    // x" gives the key "Name" and valuePos 8.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = TrimBlanks(line.substr(0, eq));
    valuePos = eq + 1;
    return true;
}

// Blanks are trimmed before the quotes come off, so blanks inside the quotes survive. One pair is
// removed at most, and the length test keeps a lone quote from counting as both ends.
std::string_view Unquote(std::string_view v) {
    v = TrimBlanks(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Line range [begin, end) of the first section named section; begin is the
// header's index + 1. False when there is no such section.
bool FindSection(const IniText& t, std::string_view section, size_t& begin, size_t& end) {
    std::string_view name;
    for (size_t i = 0; i < t.lines.size(); ++i) {
        if (!SectionOf(t.lines[i], name) || CompareNoCaseAscii(name, section) != 0)
            continue;
        begin = i + 1;
        end = begin;
        // name is reused as scratch here, as the section has already been matched. The range ends
        // at the next header, even one that repeats the same name.
        while (end < t.lines.size() && !SectionOf(t.lines[end], name))
            ++end;
        return true;
    }
    return false;
}

bool FindKey(const IniText& t, size_t begin, size_t end, std::string_view key, size_t& line,
             size_t& valuePos) {
    std::string_view k;
    for (size_t i = begin; i < end; ++i) {
        if (KeyOf(t.lines[i], k, valuePos) && CompareNoCaseAscii(k, key) == 0) {
            line = i;
            return true;
        }
    }
    return false;
}

// The temporary file lies in the target's own folder because rename works only within one file
// system. For "/a/b.ini" and process 42 it is "/a/.b.ini.tmp42".
bool WriteWhole(const std::string& native, const std::string& raw, mode_t mode) {
    size_t slash = native.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    std::string tmp = dir + "." + name + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take only part of the data or be interrupted by a signal, so it is repeated from
    // the first byte not yet written.
    while (done < raw.size()) {
        ssize_t n = write(fd, raw.data() + done, raw.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // The data is flushed before the rename, so the final name does not come to stand for contents
    // that never reached the disk. close comes first in the next line so that it runs even after a
    // failure.
    bool ok = done == raw.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    // The umask may have removed bits from the mode given to open, so the wanted mode is set
    // again.
    if (ok)
        fchmodat(AT_FDCWD, tmp.c_str(), mode, 0);
    if (!ok || rename(tmp.c_str(), native.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

// value is assigned only on success, so a caller can put a default in it beforehand.
bool ReadProfileString(std::string_view file, std::string_view section, std::string_view key,
                       std::string& value) {
    std::lock_guard<std::mutex> lock(gProfileMutex);
    std::string raw;
    bool missing;
    if (!ReadRaw(ResolvePath(file), raw, missing))
        return false;
    IniText t = Parse(raw);
    size_t begin, end, line, valuePos;
    if (!FindSection(t, section, begin, end) || !FindKey(t, begin, end, key, line, valuePos))
        return false;
    value = std::string(Unquote(std::string_view(t.lines[line]).substr(valuePos)));
    return true;
}

// The texts are checked before the lock is taken or the file touched. Each later failure up to
// WriteWhole returns with the old file unchanged.
bool WriteProfileString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (TrimBlanks(section).empty() || TrimBlanks(key).empty() || HasLineBreak(section) ||
        HasLineBreak(key) || HasLineBreak(value) || key.find('=') != std::string_view::npos ||
        section.find(']') != std::string_view::npos)
        return false;
    std::lock_guard<std::mutex> lock(gProfileMutex);
    std::string native = ResolvePath(file);
    struct stat st;
    if (lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Write through a link to the file it names, not over the link.
        char* real = realpath(native.c_str(), nullptr);
        if (!real)
            return false;
        native = real;
        free(real);
    }
    std::string raw;
    bool missing;
    // A missing file goes on with empty text and ends in the branch that adds a section; any other
    // read failure stops here, so an unreadable file is not replaced by a nearly empty one.
    if (!ReadRaw(native, raw, missing) && !missing)
        return false;
    mode_t mode = 0644;
    // The rename puts a new file in place, so the permission bits of the old one are carried over;
    // the mask strips the file type from st_mode.
    if (!missing && stat(native.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    IniText t = Parse(raw);
    size_t begin, end, line, valuePos;
    if (FindSection(t, section, begin, end)) {
        if (FindKey(t, begin, end, key, line, valuePos)) {
            // Keep the key as written and the blanks after '='.
            std::string& l = t.lines[line];
            while (valuePos < l.size() && IsBlank(l[valuePos]))
                ++valuePos;
            // Everything from the old value to the line's end is replaced, quotes included: "Name
            // =  'old'" has valuePos 8 after the blanks and becomes "Name =  new".
            l = l.substr(0, valuePos) + std::string(value);
        } else {
            size_t at = end;
            // Blank lines before the next header stay below the new key. With "[A]", "a=1", "" and
            // "[B]", begin is 1 and end is 3, so the key goes in at index 2.
            while (at > begin && TrimBlanks(t.lines[at - 1]).empty())
                --at;
            t.lines.insert(t.lines.begin() + at, std::string(key) + "=" + std::string(value));
        }
    } else {
        t.lines.push_back("[" + std::string(section) + "]");
        t.lines.push_back(std::string(key) + "=" + std::string(value));
        t.finalNewline = true;
    }
    std::string text;
    for (size_t i = 0; i < t.lines.size(); ++i) {
        text += t.lines[i];
        if (i + 1 < t.lines.size() || t.finalNewline)
            text += t.newline;
    }
    std::string out;
    if (!EncodeText(text, t.encoding, out))
        return false;
    return WriteWhole(native, out, mode);
}

// An empty result means there is no configuration folder. The path is only built here; writing to
// it needs EnsureApplicationProfileFolder first, because WriteWhole creates no folders.
std::string ApplicationProfilePath() {
    std::string config = UserConfigFolder();
    return config.empty() ? std::string() : config + "/Varnel/profile.ini";
}

// Creates each missing level in turn, since mkdir makes only one. For "/u/c/Varnel" the prefixes
// are "", which is skipped, then "/u", "/u/c" and the whole path.
bool EnsureApplicationProfileFolder() {
    std::string config = UserConfigFolder();
    if (config.empty())
        return false;
    std::string dir;
    size_t i = 0;
    std::string target = config + "/Varnel";
    while (i <= target.size()) {
        size_t j = target.find('/', i);
        if (j == std::string::npos)
            j = target.size();
        dir = target.substr(0, j);
        if (!dir.empty() && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        i = j + 1;
    }
    struct stat st;
    // EEXIST is also reported when a plain file has the name, so the last level is checked to be a
    // folder.
    return stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace platform
