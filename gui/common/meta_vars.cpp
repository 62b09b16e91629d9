/*
 * Fills placeholders in a text by running every form over it in rounds, and holds the helpers for
 * HTML bodies, option lists and catalogue paths. ReplaceGuiMetaVars first escapes the seal byte,
 * then lets ReplaceForm find each occurrence and MetaVarValue fetch its value, and finally
 * ReleaseSealed puts the session texts back. These three steps belong together: a text that was
 * escaped must also be released. The values depend on the current session, so the same text can
 * give different results per request. The only state kept here is the clean-up switch.
 */
#include "gui/common/meta_vars.h"

#include "configurator/data/cfg_object.h"
#include "configurator/data/configuration.h"
#include "database/alias_server.h"
#include "foundation/app_services.h"
#include "foundation/document_root.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/store.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace QVGui {
namespace {

CNorqString SessionText(const CNorqString& path) {
    CNorqString out;
    GetGlobalStore().GetString(JoinStoragePath(GetApp()->GetCurrentSessionPath(), path).c_str(),
                               out);
    return out;
}

CNorqString TypeCodeOfCurrentConfiguration() {
    IQVSObject* node = nullptr;
    const CNorqString path = JoinStoragePath(GetApp()->GetCurrentSessionPath(), "CFG_THIS");
    if (!GetGlobalStore().GetNode(path.c_str(), node))
        return CNorqString();
    // The cast gives null for a null node and for a node of another type, so both end in an empty
    // type code.
    auto* configuration = dynamic_cast<CQVConfiguration*>(node);
    if (!configuration || !configuration->RootObject())
        return CNorqString();
    return configuration->RootObject()->BuildTypeCode(configuration->RootData(), CNorqString(),
                                                      CNorqString());
}

// The value of one occurrence of a form; the forms are told apart by their
// open marker.
CNorqString MetaVarValue(std::string_view open, const CNorqString& name) {
    // The marker is a string_view, so these tests compare characters and not pointers. A marker
    // that matches no branch gives the empty text, and ReplaceForm then removes the occurrence.
    if (open == "%") {
        if (name.CompareNoCase("LANG") == 0)
            return GetApp()->GetLanguage();
        return SessionText("CFGSETTINGS." + name);
    }
    if (open == "$*.")
        return SessionText(name);
    if (open == "($" || open == "(&amp;#x24;")
        return SessionText("CFGVARIABLES.INFO." + name);
    CNorqString out;
    if (open == "{{FILE:") {
        CNorqString path;
        if (ResolveCatalogFile(name, path))
            ReadFileToString(path, out);
    } else if (open == "{{DICT:") {
        GetApp()->Translate(out, name, 0);
    } else if (open == "{{SPECIAL:") {
        if (name == "TYPECODE")
            out = TypeCodeOfCurrentConfiguration();
    }
    return out;
}

// Session texts inserted by "$*." are final: while the rounds run they
// stand in the text as a token (kSeal, the index, kSealEnd) that no form
// reads, and they come back after the last round. A kSeal byte of the text
// itself is doubled as kSeal kSealLiteral.
constexpr char kSeal = '\x1A';
// The first sealed text stands as 1A '0' 1C, while a 1A byte of the text itself stands as 1A 1B.
// The byte after 1A tells them apart, because an index starts with a digit.
constexpr char kSealLiteral = '\x1B';
constexpr char kSealEnd = '\x1C';

void EscapeSealBytes(CNorqString& text) {
    if (text.find(kSeal) == CNorqString::npos)
        return;
    CNorqString out;
    for (char c : text) {
        out += c;
        if (c == kSeal)
            out += kSealLiteral;
    }
    text.swap(out);
}

// One pass from left to right into a new string. Sealed texts are appended to the output and not
// read again, so a kSeal byte or a form inside them stays as it was stored.
void ReleaseSealed(CNorqString& text, const std::vector<CNorqString>& sealed) {
    if (text.find(kSeal) == CNorqString::npos)
        return;
    CNorqString out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kSeal || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == kSealLiteral) {
            out += kSeal;
            ++i;
            continue;
        }
        const size_t end = text.find(kSealEnd, i + 1);
        // A missing end marker gives sealed.size() as the index, which the range test below
        // rejects, so the byte is copied as ordinary text.
        const size_t index =
            end == CNorqString::npos ? sealed.size()
                                     : std::strtoul(text.substr(i + 1, end - i - 1).c_str(),
                                                    nullptr, 10);
        if (index >= sealed.size()) {
            out += text[i];
            continue;
        }
        out += sealed[index];
        // The loop's own increment then steps over the end marker.
        i = end;
    }
    text.swap(out);
}

// One form; with `sealed` the values are escaped for the rounds and
// session texts are sealed.
bool ReplaceForm(CNorqString& text, const char* open, const char* close,
                 std::vector<CNorqString>* sealed) {
    const size_t openLength = std::strlen(open);
    const size_t closeLength = std::strlen(close);
    CNorqString out;
    size_t pos = 0;
    bool replaced = false;
    for (;;) {
        const size_t start = text.find(open, pos);
        if (start == CNorqString::npos)
            break;
        // The search starts behind the open marker, otherwise a form such as "%" with equal
        // markers would find its own opening as the close.
        const size_t end = text.find(close, start + openLength);
        if (end == CNorqString::npos)
            break;
        const CNorqString name = text.substr(start + openLength, end - start - openLength);
        // In "50% of %LANG%" the first pair encloses " of ", which holds a space. The text up to
        // the second '%' is copied and the search resumes on that '%', which then opens %LANG%.
        // The position still moves forward, so the loop ends.
        if (name.empty() || name.find_first_of(" <") != CNorqString::npos) {
            // Not a meta-variable: the close marker may open the next one.
            out.append(text, pos, end - pos);
            pos = end;
            continue;
        }
        out.append(text, pos, start - pos);
        CNorqString value = MetaVarValue(open, name);
        if (sealed && std::strcmp(open, "$*.") == 0) {
            // The token takes the size before the push as its index, so it must be written before
            // the value is added.
            out += kSeal + std::to_string(sealed->size()) + kSealEnd;
            sealed->push_back(std::move(value));
        } else {
            // This value becomes part of the text that later rounds scan and ReleaseSealed
            // decodes, so its kSeal bytes need the same doubling as those of the text.
            if (sealed)
                EscapeSealBytes(value);
            out += value;
        }
        pos = end + closeLength;
        replaced = true;
    }
    // Without a replacement the text stays untouched and the partial copy is dropped. Otherwise
    // the rest behind the last handled position is still to be added.
    if (replaced) {
        out.append(text, pos, CNorqString::npos);
        text.swap(out);
    }
    return replaced;
}

} // namespace

// Passing no sealed list means a single pass with raw values: nothing is escaped, so no release
// step is needed.
bool ReplaceMetaVar(CNorqString& text, const char* open, const char* close) {
    return ReplaceForm(text, open, close, nullptr);
}

void ReplaceGuiMetaVars(CNorqString& text, bool withSettings) {
    if (text.size() < 3)
        return;
    // The order counts where markers overlap. In "($*.A$)" the "$*." form runs first and takes
    // $*.A$, leaving the parentheses; with "($" first, the name would be "*.A" under
    // CFGVARIABLES.INFO.
    static const char* const forms[][2] = {
        {"$*.", "$"},           {"($", "$)"},           {"(&amp;#x24;", "&amp;#x24;)"},
        {"{{FILE:", "}}"},      {"{{DICT:", "}}"},      {"{{SPECIAL:", "}}"},
    };
    std::vector<CNorqString> sealed;
    // Must come before the first round, so that a kSeal followed by a digit can only be a token
    // made by ReplaceForm.
    EscapeSealBytes(text);
    for (int round = 0; round < MetaVarRounds; ++round) {
        // Every open marker holds at least one of these characters, so a text without them is
        // finished. A new form whose marker has none of them must extend this set.
        if (text.find_first_of("${(%") == CNorqString::npos)
            break;
        bool any = withSettings && ReplaceForm(text, "%", "%", &sealed);
        // The call stands left of the "||" so that each form runs even when an earlier one has
        // already replaced something.
        for (const auto& form : forms)
            any = ReplaceForm(text, form[0], form[1], &sealed) || any;
        if (!any)
            break;
    }
    // Needed on every way out of the loop, even when nothing was replaced, since the text was
    // escaped above.
    ReleaseSealed(text, sealed);
}

namespace {
// Atomic, so that the switch can be set and read from different threads without a lock.
std::atomic<bool> g_htmlCleanup{false};
} // namespace

bool HtmlCleanup() {
    return g_htmlCleanup.load();
}

void SetHtmlCleanup(bool on) {
    g_htmlCleanup.store(on);
}

void ExtractHtmlBody(CNorqString& text) {
    // One element: its opening tag becomes "<div" (its attributes and
    // content stay), everything up to it goes; everything from its closing
    // tag on becomes "</div>\n".
    const auto unwrap = [&text](const char* lower, const char* upper, const char* closeLower,
                                const char* closeUpper) {
        size_t at = text.find(lower);
        if (at == CNorqString::npos)
            at = text.find(upper);
        if (at == CNorqString::npos)
            return;
        // Five is the length of both "<body" and "<html". Thus '<body class="x">Hi</body></html>'
        // becomes '<div class="x">Hi</div>' and a line feed.
        text = "<div" + text.substr(at + 5);
        size_t close = text.find(closeLower);
        if (close == CNorqString::npos)
            close = text.find(closeUpper);
        if (close != CNorqString::npos)
            text = text.substr(0, close) + "</div>\n";
    };
    // The body goes first: once it is found, an <html tag before it has been cut away, and the
    // second call usually finds nothing.
    unwrap("<body", "<BODY", "</body", "</BODY");
    unwrap("<html", "<HTML", "</html", "</HTML");
    const size_t first = text.find('<');
    if (first != CNorqString::npos && first > 0)
        text.erase(0, first);
    RepairUtf8(text);
}

int ParseKeyValueList(const CNorqString& text, std::map<CNorqString, CNorqString>& map) {
    size_t pos = 0;
    // The position may equal the size, as after a trailing ';' or for an empty text. That gives
    // one empty entry, which is skipped, and then the position passes the size and ends the loop.
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == CNorqString::npos)
            end = text.size();
        const CNorqString entry = text.substr(pos, end - pos);
        // Only the first '=' separates, so "a=b=c" gives the key "a" and the value "b=c".
        const size_t equals = entry.find('=');
        if (equals != CNorqString::npos && equals > 0) {
            CNorqString key = entry.substr(0, equals);
            CNorqString value = entry.substr(equals + 1);
            key.Trim();
            value.Trim();
            if (!key.empty())
                map[key] = value;
        }
        pos = end + 1;
    }
    // Counts the whole map, including keys the caller had put in before the call.
    return static_cast<int>(map.size());
}

bool LookupKeyValue(const CNorqString& text, const CNorqString& key, CNorqString& out,
                    bool requireValue) {
    out.clear();
    if (text.empty())
        return false;
    std::map<CNorqString, CNorqString> map;
    if (ParseKeyValueList(text, map) == 0)
        return false;
    const auto at = map.find(key);
    if (at == map.end() || (requireValue && at->second.empty()))
        return false;
    out = at->second;
    return true;
}

bool ResolveCatalogFile(const CNorqString& name, CNorqString& out) {
    out.clear();
    if (name.empty())
        return false;
    CNorqString path = name;
    // Once the alias server has expanded the name, the answer is decided here: an unreadable file
    // fails and is not looked for in the program folder.
    if (auto* aliases = dynamic_cast<CAliasServer*>(GetApp()->GetAliasServer());
        aliases && aliases->ExpandAliasPathInside(path)) {
        if (!IsFileReadable(path.c_str()))
            return false;
        out = path;
        return true;
    }
    // Starts again from the name, as the alias attempt worked on the same variable.
    path = name;
    // Done before the test for a leading '/', so that a name starting with a backslash also counts
    // as absolute. Such a name gets no folder prefix and must pass the IsPathInside test as it is.
    path.Replace('\\', '/');
    if (path.front() != '/')
        path = GetApp()->GetProgramFolderWithSlash() + path;
    if (!IsFileReadable(path.c_str()) || !IsPathInside(path, GetApp()->GetProgramFolder()))
        return false;
    out = path;
    return true;
}

} // namespace QVGui
