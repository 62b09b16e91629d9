// Request parameter decoding. Each decoder walks its text once with explicit
// bounds, so a cut-off escape or hexadecimal pair at the end is safe.
#include "server/request_params.h"

#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "foundation/text_encodings.h"
#include "script/engine.h"
#include "server/http_head.h"
#include "server/server_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

// Inserts without replacing: the first value of a name stays.
void Insert(RequestParameterMap& map, CNorqString name, CNorqString value) {
    map.emplace(std::move(name), std::move(value));
}

// Whether the map has room for another name; logs when it has none.
bool HasRoom(const RequestParameterMap& map) {
    // The lower bound of 1 is applied before the cast: a setting of -1 would otherwise become a
    // huge size_t and lift the limit.
    const size_t limit = static_cast<size_t>(std::max(ServerSettings().maxRequestNames, 1));
    if (map.size() < limit)
        return true;
    Log() << "[request refused: more than " << limit << " names]\n";
    return false;
}

// One piece of a URL-encoded text: "%XX" gives a byte, the first literal
// "=" ends the name; a "%" without two hexadecimal digits stays "%".
void AddUrlEncodedPiece(std::string_view piece, RequestParameterMap& map) {
    CNorqString name, value;
    CNorqString* out = &name;
    for (size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        // Both digits must lie inside the piece, so a final "%4" is copied as it stands. A decoded
        // byte skips the test for "=" below: "a%3Db=1" gives the name "a=b".
        if (c == '%' && i + 2 < piece.size()) {
            const int hi = HexDigitValue(static_cast<unsigned char>(piece[i + 1]));
            const int lo = HexDigitValue(static_cast<unsigned char>(piece[i + 2]));
            if (hi >= 0 && lo >= 0) {
                *out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        if (c == '=' && out == &name) {
            out = &value;
            continue;
        }
        *out += c;
    }
    Insert(map, std::move(name), std::move(value));
}

bool ParseUrlEncoded(std::string_view text, RequestParameterMap& map) {
    if (text.empty())
        return true;
    // The plus signs are replaced in a copy before the percent forms are decoded, so a "%2B" still
    // ends up as a plus.
    CNorqString plain(text);
    for (char& c : plain)
        if (c == '+')
            c = ' ';
    const std::string_view all(plain);
    size_t start = 0;
    // start is where the piece begins, and from is where the search for "&" goes on. They part
    // only after "&#": "a=x&#65;y&b=1" gives the pieces "a=x&#65;y" and "b=1".
    size_t from = 0;
    for (;;) {
        size_t amp = all.find('&', from);
        // "&#" begins a numeric character reference inside a value.
        if (amp != std::string_view::npos && amp + 1 < all.size() && all[amp + 1] == '#') {
            from = amp + 1;
            continue;
        }
        const size_t end = amp == std::string_view::npos ? all.size() : amp;
        if (!HasRoom(map))
            return false;
        // An empty piece, as in "a=1&&b=2", adds an empty name with an empty value.
        AddUrlEncodedPiece(all.substr(start, end - start), map);
        if (amp == std::string_view::npos)
            break;
        start = from = amp + 1;
    }
    return true;
}

// The text between `open` and the next double quote, starting the search
// at `from`; npos when there is none.
size_t QuotedAfter(std::string_view line, std::string_view open, size_t from, CNorqString& out) {
    const size_t at = line.find(open, from);
    if (at == std::string_view::npos)
        return at;
    const size_t begin = at + open.size();
    const size_t close = line.find('"', begin);
    out = CNorqString(line.substr(begin, (close == std::string_view::npos ? line.size() : close) -
                                             begin));
    return at;
}

void ReadDisposition(std::string_view line, CNorqString& name, CNorqString& fileName) {
    const size_t at = QuotedAfter(line, "name=\"", 0, name);
    // The first "name=\"" may be the tail of "filename=\"": another one
    // after it is the field name.
    if (at != std::string_view::npos && at > 0 &&
        std::isalpha(static_cast<unsigned char>(line[at - 1]))) {
        // In a line with filename="a.txt"; name="f" the first hit lies inside filename, with an
        // "e" before it, and the search from one byte further finds "f". Without a second hit name
        // keeps the first.
        CNorqString other;
        if (QuotedAfter(line, "name=\"", at + 1, other) != std::string_view::npos)
            name = other;
    }
    CNorqString file;
    if (QuotedAfter(line, "filename=\"", 0, file) != std::string_view::npos && !file.empty())
        fileName = file;
}

bool ParseMultipart(std::string_view text, RequestParameterMap& map) {
    const size_t firstEnd = text.find("\r\n");
    if (firstEnd == std::string_view::npos)
        return true;
    // The first line is taken as the delimiter, so no boundary from the header is needed. Its
    // leading line end keeps the one before a delimiter out of the value.
    const std::string separator = "\r\n" + std::string(text.substr(0, firstEnd));
    size_t cursor = firstEnd; // the first part begins with the line end of the delimiter line
    bool first = true;
    while (cursor < text.size()) {
        const std::string_view rest = text.substr(cursor);
        if (rest[0] == '-')
            break; // the closing delimiter
        // Something other than a line end after the delimiter means a longer text that merely
        // starts alike, such as "--abc" for "--ab". The search moves on to the next delimiter.
        if (!first && rest.substr(0, 2) != "\r\n") {
            const size_t next = text.find(separator, cursor);
            if (next == std::string_view::npos)
                break;
            cursor = next + separator.size();
            continue;
        }
        first = false;
        const size_t headEnd = text.find("\r\n\r\n", cursor);
        if (headEnd == std::string_view::npos)
            break;
        const std::string_view head = text.substr(cursor, headEnd - cursor);
        CNorqString name, fileName, encoding;
        bool haveName = false;
        // cursor stands on a line end, so the first line is empty and matches neither header. pos
        // passes head.size() after the last line, which ends the loop.
        for (size_t pos = 0; pos <= head.size();) {
            size_t eol = head.find("\r\n", pos);
            if (eol == std::string_view::npos)
                eol = head.size();
            const std::string_view line = head.substr(pos, eol - pos);
            if (StartsWithNoCase(line, "Content-Disposition:")) {
                CNorqString found;
                ReadDisposition(line, found, fileName);
                if (line.find("name=\"") != std::string_view::npos) {
                    name = found;
                    haveName = true;
                }
            } else if (StartsWithNoCase(line, "Content-Encoding:")) {
                std::string_view value = line.substr(17);
                while (!value.empty() && (value[0] == ' ' || value[0] == '\t'))
                    value.remove_prefix(1);
                // A later line replaces an earlier one, so the line RewriteMultipartBody puts at
                // the end of a head is the one that counts.
                encoding = CNorqString(value);
            }
            pos = eol + 2;
        }
        const size_t valueStart = headEnd + 4;
        const size_t next = text.find(separator, valueStart);
        if (haveName) {
            if (!HasRoom(map))
                return false;
            // A part cut off before its delimiter still enters its name, with an empty value.
            const CNorqString value = next == std::string_view::npos
                                          ? CNorqString()
                                          : CNorqString(text.substr(valueStart, next - valueStart));
            Insert(map, name, value);
            if (!fileName.empty()) {
                const size_t slash = fileName.find_last_of("/\\");
                Insert(map, name + "__filename",
                       slash == std::string::npos ? fileName : fileName.substr(slash + 1));
                Insert(map, name + "__encoding", encoding);
            }
        }
        if (next == std::string_view::npos)
            break;
        cursor = next + separator.size();
    }
    return true;
}

bool IsMultipart(std::string_view text) {
    if (text.size() <= 2 || text.substr(0, 2) != "--")
        return false;
    // A multipart text is expected to have its first "=" in a part's header, ahead of the blank
    // line. Without a blank line find gives npos, the largest value, and the text also counts as
    // multipart.
    const size_t equals = text.find('=');
    return equals == std::string_view::npos || equals < text.find("\r\n\r\n");
}

// One piece of the hexadecimal form: pairs of digits give bytes, "=" at a
// pair's start switches to the value. A last single digit gives its own
// value; any other byte is copied.
void DecodeHexPiece(std::string_view piece, CNorqString& name, CNorqString& value) {
    CNorqString* out = &name;
    for (size_t i = 0; i < piece.size();) {
        // "=" is never copied here, and later ones change nothing: "61=62=63" gives the name "a"
        // and the value "bc".
        if (piece[i] == '=') {
            out = &value;
            ++i;
            continue;
        }
        const int hi = HexDigitValue(static_cast<unsigned char>(piece[i]));
        if (hi < 0) {
            *out += piece[i++];
            continue;
        }
        if (i + 1 >= piece.size()) {
            *out += static_cast<char>(hi);
            break;
        }
        const int lo = HexDigitValue(static_cast<unsigned char>(piece[i + 1]));
        // Only one byte is consumed, so the one after the digit is looked at anew: "4=" gives a
        // byte of value 4 and then the switch to the value.
        if (lo < 0) {
            *out += static_cast<char>(hi);
            ++i;
            continue;
        }
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
}

} // namespace

bool ParseRequestParameters(std::string_view text, RequestParameterMap& map) {
    // The body is handled as text: a zero byte ends it.
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    return IsMultipart(text) ? ParseMultipart(text, map) : ParseUrlEncoded(text, map);
}

// Pieces are split before their hexadecimal pairs are decoded, so a "&" written as "26" stays
// inside its name or value.
bool ParseQueryString(std::string_view text, RequestParameterMap& map) {
    if (text.empty())
        return true;
    size_t start = 0;
    for (;;) {
        if (!HasRoom(map))
            return false;
        const size_t amp = text.find('&', start);
        const size_t end = amp == std::string_view::npos ? text.size() : amp;
        CNorqString name, value;
        DecodeHexPiece(text.substr(start, end - start), name, value);
        // Names ending in "[]" are numbered: two values for "a[]" are stored as "a[0]" and "a[1]",
        // and "a_COUNT" ends at "1", the last index and not the number of values.
        if (name.size() >= 2 && name.compare(name.size() - 2, 2, "[]") == 0) {
            const CNorqString base = name.substr(0, name.size() - 2);
            const CNorqString countName = base + "_COUNT";
            auto count = map.find(countName);
            long index = 0;
            if (count == map.end()) {
                map.emplace(countName, "0");
            } else {
                index = std::strtol(count->second.c_str(), nullptr, 10) + 1;
                count->second = std::to_string(index);
            }
            map[base + ("[" + std::to_string(index) + "]").c_str()] = value;
        } else {
            Insert(map, std::move(name), std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return true;
}

CNorqString NameForLog(const CNorqString& name) {
    constexpr size_t kShown = 200;
    if (name.size() <= kShown)
        return name;
    CNorqString shown(name.substr(0, kShown));
    shown += "... (" + std::to_string(name.size()) + " bytes)";
    return shown;
}

// True means that the value may be written. An alias in the store could lead keys that seem to lie
// under base to another place, so StoreParameterMap asks before each write.
bool OutsideNameStaysBelow(const QVSKeyList& base, const QVSKeyList& keys,
                           const CNorqString& name) {
    if (!GetGlobalStore().AliasLeavesBase(base, keys))
        return true;
    Log() << "[request name refused: " << NameForLog(name) << " (an alias leads out of "
          << base.ToText() << ")]\n";
    return false;
}

// Names beginning with "*." go below basePath; the others go below basePath and subPath joined,
// and are passed over when subPath is empty. A refused name skips that parameter only.
void StoreParameterMap(const RequestParameterMap& map, const CNorqString& basePath,
                       const CNorqString& subPath, bool keep) {
    CQVSStore& store = GetGlobalStore();
    const QVSKeyList base(basePath);
    const QVSKeyList target(JoinStoragePath(basePath, subPath));
    // Deleting first keeps values of an earlier request from staying beside the new ones. It must
    // come before the loop.
    if (!subPath.empty() && !keep)
        store.Delete(target);
    CCorvelEngine* engine = CCorvelEngine::Get();
    for (const auto& [name, value] : map) {
        QVSKeyList keys;
        if (name.size() > 2 && name.compare(0, 2, "*.") == 0) {
            if (!QVSKeyList::ParseOutsideName(name.c_str() + 2, keys) || keys.empty()) {
                Log() << "[request parameter refused: " << NameForLog(name) << "]\n";
                continue;
            }
            // The test is against base, where the value is stored, and not target. These values
            // are stored as text even when they look like JSON.
            if (OutsideNameStaysBelow(base, keys, name))
                store.SetString(base + keys, value);
            continue;
        }
        if (subPath.empty())
            continue;
        // An empty key list is refused because target plus no keys would be target itself.
        if (!QVSKeyList::ParseOutsideName(name.c_str(), keys) || keys.empty()) {
            Log() << "[request parameter refused: " << NameForLog(name) << "]\n";
            continue;
        }
        if (!OutsideNameStaysBelow(target, keys, name))
            continue;
        const QVSKeyList path = target + keys;
        // A value that looks like JSON is handed to the engine. When there is no engine, or it
        // cannot parse the value, the text itself is stored below.
        if (CCorvelEngine::LooksLikeJson(value) && engine && engine->ParseJsonIntoStore(value, path))
            continue;
        store.SetString(path, value);
    }
}

CNorqString MakeSafeFileName(std::string_view text) {
    static const char* const kUnsafe[] = {"$", "/", "\\", "..", "%", "&", "*",
                                          "?", ":", "\"", "<", ">", "|"};
    CNorqString out(text);
    for (const char* unsafe : kUnsafe) {
        const size_t length = std::char_traits<char>::length(unsafe);
        // The search goes on behind the inserted "_". The entries apply in turn: "../a:b" becomes
        // ".._a:b", then "__a:b", then "__a_b".
        for (size_t at = out.find(unsafe); at != std::string::npos; at = out.find(unsafe, at + 1))
            out.replace(at, length, "_");
    }
    return out;
}
