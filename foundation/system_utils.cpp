/*
 * Offers system and desktop services by shaping their input and output around calls to the
 * platform layer and to the object from GetDesktop. Programs, documents and URLs share one path:
 * StartOpenRequest decides what to run and gives back a child id, which ShellOpen detaches and
 * ShellOpenAndWait waits for. The exit code travels through a per-thread variable, so it has to be
 * read on the thread that waited. The language lookups share one constant table and answer "C" for
 * what it lacks.
 */
#include "foundation/system_utils.h"

#include "foundation/desktop.h"
#include "foundation/file_utils.h"
#include "foundation/log_file.h"
#include "foundation/stop_watch.h"
#include "platform/guid.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <net/if_arp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

CNorqString CreateGuidString() {
    return CNorqString(platform::NewGuidText());
}

// ---------------------------------------------------------------------------
// Starting programs

namespace {

// Written only when a wait sees its program end, so a failed start or a timeout leaves the code of
// an earlier call in place.
thread_local int t_shellExitCode = 0;

// "http://...", "mailto:..." and the like; a drive letter ("C:") is no
// scheme.
bool LooksLikeUrl(const CNorqString& text) {
    // The scan stops at the first character that cannot belong to a scheme. "mailto:a" stops on
    // the colon at i = 6 and passes; "C:\x" stops at i = 1 and fails the length test.
    size_t i = 0;
    while (i < text.size() && (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    return i >= 2 && i < text.size() && text[i] == ':' &&
           isalpha(static_cast<unsigned char>(text[0]));
}

// The regular-file test matters because folders usually carry the execute permission too; without
// it a folder would be started as a program instead of going to xdg-open.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Starts the request; the child's id, or -1 (with a log line).
pid_t StartOpenRequest(const CNorqString& fileIn, const CNorqString& paramsIn,
                       const CNorqString& folderIn) {
    // RepairUtf8 works in place, so the constant arguments are copied first.
    CNorqString file = fileIn, params = paramsIn, folder = folderIn;
    RepairUtf8(file);
    RepairUtf8(params);
    RepairUtf8(folder);
    if (file.empty())
        return -1;
    // An empty folder stays empty instead of being resolved, which keeps "no working folder given"
    // distinct for the lookup below and for SpawnProcess.
    const std::string dir = folder.empty() ? std::string() : platform::ResolvePath(folder);
    std::vector<std::string> argv;
    bool searchPath = false;
    if (LooksLikeUrl(file)) {
        argv = {"xdg-open", file};
        searchPath = true;
    } else {
        std::string native = platform::ResolvePath(file);
        // A relative name that is not in the current folder is looked for
        // in the working folder the caller gave.
        if (!PathExists(native) && !dir.empty() && !platform::IsAbsolutePath(file)) {
            const std::string inDir =
                platform::ResolvePath(dir + "/" + static_cast<const std::string&>(file));
            // When the name is missing here as well, native keeps its first value and the tests
            // below go on to treat it as a program name or as not found.
            if (PathExists(inDir))
                native = inDir;
        }
        const bool bareName =
            file.find('/') == CNorqString::npos && file.find('\\') == CNorqString::npos;
        // The order of these tests is the rule. An existing file wins over a program of the same
        // name in PATH, so a plain file "notes" in the current folder is opened as a document.
        // Only a name without any slash may fall through to the PATH search.
        if (IsExecutableFile(native)) {
            argv.push_back(native);
        } else if (PathExists(native)) {
            argv = {"xdg-open", native};
            searchPath = true;
        } else if (bareName) {
            argv.push_back(file); // a program in PATH
            searchPath = true;
        } else {
            Log() << "[ShellOpen: '" << file << "' not found]\n" << LogFlushIfEnabled;
            return -1;
        }
        // One entry means a program is started directly, and only then are the parameters used.
        // The xdg-open form already has two entries, so parameters given with a document or folder
        // are dropped, as they are for a URL.
        if (argv.size() == 1)
            for (std::string& a : platform::SplitCommandLine(params))
                argv.push_back(std::move(a));
    }
    int err = 0;
    const pid_t pid = platform::SpawnProcess(argv, dir, searchPath, &err);
    if (pid < 0)
        Log() << "[ShellOpen: cannot start '" << argv[0] << "': " << strerror(err) << "]\n"
              << LogFlushIfEnabled;
    return pid;
}

} // namespace

bool ShellOpen(const CNorqString& file, const CNorqString& parameters, const CNorqString& folder,
               int /*showMode*/) {
    const pid_t pid = StartOpenRequest(file, parameters, folder);
    if (pid < 0)
        return false;
    // Nothing here keeps the id or waits for the child later, so it is handed over before
    // returning.
    platform::DetachProcess(pid);
    return true;
}

bool ShellOpenAndWait(const CNorqString& file, const CNorqString& parameters,
                      const CNorqString& folder, int /*showMode*/, int timeoutMs) {
    // For a document, folder or URL the child is xdg-open itself, so the wait and the exit code
    // concern that helper and not the application it launches.
    const pid_t pid = StartOpenRequest(file, parameters, folder);
    if (pid < 0)
        return false;
    int code = 0;
    if (timeoutMs < 0) {
        platform::WaitProcess(pid, -1, code);
        t_shellExitCode = code;
        return true;
    }
    // The clock is looked at only after a wait step, so a timeout of 0 still grants the program
    // one step. With timeoutMs = 1200 and a program that keeps running, the checks come at about
    // 500, 1000 and 1500 ms, and the third one kills it.
    CStopWatch watch;
    watch.Start();
    for (;;) {
        // A program that ended counts as ended even when the time ran out
        // during this step.
        if (platform::WaitProcess(pid, 500, code)) {
            t_shellExitCode = code;
            return true;
        }
        if (watch.Elapsed() >= timeoutMs) {
            platform::KillProcess(pid);
            return false;
        }
    }
}

int GetShellExitCode() {
    return t_shellExitCode;
}

// ---------------------------------------------------------------------------
// Processes and windows

void* GetMainWindowHandle() {
    return GetDesktop()->GetMainWindow();
}

bool FindProcessByName(const CNorqString& name, pid_t& pid) {
    return platform::FindProcessByName(name, pid);
}

uint64_t GetProcessMemorySize() {
    return platform::GetResidentMemorySize();
}

// ---------------------------------------------------------------------------
// Network

int FindFreeTcpPort(int port) {
    if (port == 0)
        return 0;
    // The loop stops before 65535 because that number doubles as the failure answer. A start of
    // 65535 or more probes nothing and goes straight to the log line. The bound also keeps p
    // within the 16 bits of the cast below.
    const int start = port < 0 ? 1 : port;
    for (int p = start; p < 65535; ++p) {
        int err = 0;
        if (platform::ProbeLoopbackTcpPort(static_cast<uint16_t>(p), &err)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return p;
        }
        // A port that is taken or not allowed is skipped; a failure to make
        // a socket at all will not change for the next port.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM ||
            err == EAFNOSUPPORT || err == EPROTONOSUPPORT) {
            Log() << "[FindFreeTcpPort: no socket (" << strerror(err) << ")]\n"
                  << LogFlushIfEnabled;
            return 65535;
        }
    }
    Log() << "[FindFreeTcpPort: no free port from " << start << "]\n" << LogFlushIfEnabled;
    return 65535;
}

bool SelectMacAddresses(const std::vector<platform::NetAdapter>& adapters,
                        const std::string& sysfsRoot, std::vector<CNorqString>& list,
                        bool withDescription) {
    list.clear();
    for (const platform::NetAdapter& a : adapters) {
        // Ethernet and IEEE 802.11 (Linux reports wireless cards as
        // Ethernet; 801 is a card in its raw 802.11 mode).
        if (a.hardwareType != ARPHRD_ETHER && a.hardwareType != ARPHRD_IEEE80211)
            continue;
        // The length test has to come first, since it guards the read of address[0] here and the
        // six reads in Format below. Bit 0x02 of the first byte marks a locally administered
        // address: 0x52 has it and is skipped, 0x3c does not and stays.
        if (a.address.size() != 6 || (a.address[0] & 0x02))
            continue;
        if (!platform::IsPhysicalNetAdapter(a.name, sysfsRoot))
            continue;
        CNorqString text;
        text.Format("%02x%02x%02x%02x%02x%02x", a.address[0], a.address[1], a.address[2],
                    a.address[3], a.address[4], a.address[5]);
        if (withDescription) {
            CNorqString description = a.name;
            RepairUtf8(description);
            text += " " + description;
        }
        list.push_back(std::move(text));
    }
    return !list.empty();
}

bool GetMacAddresses(std::vector<CNorqString>& list, bool withDescription) {
    return SelectMacAddresses(platform::ListNetAdapters(), "/sys", list, withDescription);
}

// ---------------------------------------------------------------------------
// Clipboard

bool CopyUnicodeTextToClipboard(const std::u16string& text) {
    if (text.empty())
        return false;
    // The desktop takes the text as UTF-8 even under the Unicode format; GetClipboardUnicodeText
    // makes the reverse conversion.
    CNorqString utf8;
    WideToUtf8(text, utf8);
    return GetDesktop()->SetClipboard({{QV_CF_UNICODETEXT, utf8}});
}

bool CopyRtfToClipboard(const CNorqString& rtf) {
    if (rtf.empty())
        return false;
    return GetDesktop()->SetClipboard({{QV_CF_RTF, rtf}});
}

// The offsets are filled in after the text is joined, which works because each eight-digit number
// replaces eight zeros and moves nothing. The header takes 85 bytes, so StartFragment becomes
// 00000085. For the fragment "<b>x</b>" the total is 85 + 20 + 8 + 18, and EndFragment becomes
// 00000131. Both searches for the field names hit the header first, ahead of anything similar in
// the fragment.
CNorqString BuildHtmlClipboardText(const CNorqString& fragment) {
    static constexpr char header[] = "Version:1.0\r\nStartHTML:-1\r\nEndHTML:-1\r\n"
                                     "StartFragment:00000000\r\nEndFragment:00000000\r\n";
    static constexpr char startMark[] = "<!--StartFragment-->";
    CNorqString text = CNorqString(header) + startMark + fragment + "<!--EndFragment-->";
    char digits[16];
    const size_t startAt = text.find(startMark);
    snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(startAt));
    text.replace(text.find("StartFragment:") + 14, 8, digits);
    snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(text.size()));
    text.replace(text.find("EndFragment:") + 12, 8, digits);
    return text;
}

bool CopyHtmlToClipboard(const CNorqString& fragment) {
    return GetDesktop()->SetClipboard({{QV_CF_HTML, BuildHtmlClipboardText(fragment)}});
}

bool GetClipboardText(CNorqString& text) {
    std::string data;
    if (!GetDesktop()->GetClipboard(QV_CF_TEXT, data))
        return false;
    text = data;
    return true;
}

bool GetClipboardUnicodeText(std::u16string& text) {
    std::string data;
    if (!GetDesktop()->GetClipboard(QV_CF_UNICODETEXT, data))
        return false;
    // The bytes may come from another program, so they are repaired before the conversion. The
    // caller's text is cleared only once data has arrived and keeps its content on failure.
    CNorqString utf8 = data;
    RepairUtf8(utf8);
    text.clear();
    Utf8ToWide(utf8, text);
    return true;
}

// ---------------------------------------------------------------------------
// Interface language

namespace {

// One lookup searches by id and the other by code. The ids have gaps, such as 23 and 40, so the
// position in the table says nothing about the id.
struct LanguageEntry {
    int id;
    const char* code;
};

// Windows primary language identifiers with an ISO 639-1 code.
constexpr LanguageEntry kLanguages[] = {
    {1, "ar"},  {2, "bg"},  {3, "ca"},  {4, "zh"},  {5, "cs"},  {6, "da"},   {7, "de"},  {8, "el"},
    {9, "en"},  {10, "es"}, {11, "fi"}, {12, "fr"}, {13, "he"}, {14, "hu"},  {15, "is"}, {16, "it"},
    {17, "ja"}, {18, "ko"}, {19, "nl"}, {20, "no"}, {21, "pl"}, {22, "pt"},  {24, "ro"}, {25, "ru"},
    {26, "hr"}, {27, "sk"}, {28, "sq"}, {29, "sv"}, {30, "th"}, {31, "tr"},  {32, "ur"}, {33, "id"},
    {34, "uk"}, {35, "be"}, {36, "sl"}, {37, "et"}, {38, "lv"}, {39, "lt"},  {41, "fa"}, {42, "vi"},
    {43, "hy"}, {44, "az"}, {45, "eu"}, {47, "mk"}, {54, "af"}, {55, "ka"},  {56, "fo"}, {57, "hi"},
    {62, "ms"}, {63, "kk"}, {64, "ky"}, {65, "sw"}, {67, "uz"}, {68, "tt"},  {69, "bn"}, {70, "pa"},
    {71, "gu"}, {72, "or"}, {73, "ta"}, {74, "te"}, {75, "kn"}, {76, "ml"},  {77, "as"}, {78, "mr"},
    {80, "mn"}, {86, "gl"}, {89, "sd"}, {96, "ks"}, {97, "ne"}, {101, "dv"},
};

} // namespace

// The id is compared whole, so a full Windows language identifier must be reduced to its primary
// part first: 1031 (German, Germany) finds nothing, while its low ten bits, 7, give "de".
const char* LanguageCodeForPrimaryLanguage(int primaryLanguage) {
    for (const LanguageEntry& e : kLanguages)
        if (e.id == primaryLanguage)
            return e.code;
    return "C";
}

// Only the part before the first separator counts, in lower case, and it must equal a code
// completely. "sr_RS@latin" becomes "sr" and then "hr"; "fil_PH" becomes "fil", which does not
// match "fi"; "C.UTF-8" becomes "c" and ends at the "C" below.
const char* LanguageCodeForLocaleName(const CNorqString& localeName) {
    std::string lang;
    for (char c : localeName) {
        if (c == '_' || c == '.' || c == '@' || c == '-')
            break;
        lang += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    // Windows files the Norwegian forms under one identifier and Serbian and
    // Bosnian under the Croatian one.
    if (lang == "nb" || lang == "nn")
        lang = "no";
    else if (lang == "sr" || lang == "bs")
        lang = "hr";
    for (const LanguageEntry& e : kLanguages)
        if (lang == e.code)
            return e.code;
    return "C";
}

CNorqString GetUserUILanguageCode() {
    // LANGUAGE is a colon-separated preference list; its first entry wins.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (!value || !*value)
            continue;
        CNorqString text = value;
        const int32_t colon = text.Find(':');
        if (colon >= 0)
            text = text.Left(colon);
        // A value such as ":de" has an empty first entry and passes the decision to the next
        // variable. A first entry that is not empty settles the result, even when its language is
        // outside the table.
        if (!text.empty())
            return LanguageCodeForLocaleName(text);
    }
    return "C";
}

// ---------------------------------------------------------------------------
// File dialogs

int ShowFileDialog(CNorqString& path, bool open, const CNorqString& defaultExtension,
                   const CNorqString& initialFileName, const CNorqString& filter,
                   const CNorqString& initialFolder) {
    CFileDialogRequest request;
    request.open = open;
    request.defaultExtension = defaultExtension;
    request.initialFileName = initialFileName;
    request.initialFolder = initialFolder;
    std::vector<CNorqString> parts;
    filter.Split('|', parts, true);
    // Parts are taken in pairs, and a last description without a pattern is ignored:
    // "Text|*.txt|All" gives one filter. An empty filter text adds none.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        request.filters.emplace_back(parts[i], parts[i + 1]);
    CNorqString chosen;
    if (GetDesktop()->FileDialog(request, chosen) != 1)
        return 0;
    // The chosen folder in its short form, then the file name.
    const size_t slash = chosen.find_last_of("/\\");
    // The folder keeps its trailing slash so that the two pieces can simply be joined again:
    // "/home/a/x.txt" splits into "/home/a/" and "x.txt".
    CNorqString folder = slash == CNorqString::npos ? CNorqString() : chosen.substr(0, slash + 1);
    const CNorqString name = slash == CNorqString::npos ? chosen : chosen.substr(slash + 1);
    CNorqString shortFolder;
    if (folder.empty() || GetShortPathUtf8(folder, shortFolder))
        path = shortFolder + name;
    return 1;
}
