/*
 * Exercises the system helpers against the real machine: it starts shell programs and searches the
 * process table, binds loopback ports, copies to and from the clipboard and reads locale
 * variables. Helpers that would depend on the hardware or on a user get prepared input instead,
 * such as a made-up adapter list with a scratch sysfs tree, or a desktop object that answers the
 * file dialog. Several tests change state that outlives a call: the exit code kept per thread, the
 * environment, the log object and the current desktop. Waits for other processes poll up to a
 * deadline, so a slow machine delays a test without failing it.
 */
#include "foundation/desktop.h"
#include "foundation/log_file.h"
#include "foundation/stop_watch.h"
#include "foundation/system_utils.h"

#include "tests/support/scratch_dir.h"
#include "tests/support/text_forms.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(SystemUtils, GuidStringsAreFreshRpcTexts) {
    const CNorqString a = CreateGuidString(), b = CreateGuidString();
    EXPECT_TRUE(IsGuidText(a)) << a;
    EXPECT_NE(a, b);
}

TEST(StopWatch, StartElapsedStop) {
    CStopWatch w;
    EXPECT_EQ(w.Elapsed(), 0) << "not started";
    // Stopping a watch that was not started must leave it at 0 and not record a time.
    w.Stop();
    EXPECT_EQ(w.Elapsed(), 0);
    w.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t running = w.Elapsed();
    EXPECT_GE(running, 30);
    w.Stop();
    const int64_t stopped = w.Elapsed();
    EXPECT_GE(stopped, running);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(w.Elapsed(), stopped) << "a stopped watch keeps its time";
    w.Start();
    // The stopped time is at least 30 ms, while a restarted watch counts from zero again and is
    // read at once.
    EXPECT_LT(w.Elapsed(), stopped) << "a new start clears the stopped time";
}

// --- starting programs -----------------------------------------------------

TEST(ShellOpen, ArgumentsReachTheProgramUnchangedByAnyShell) {
    // Only double quotes group words here. "a b" arrives as one argument, while 'single quoted' is
    // split at the blank and keeps its quote marks; a backslash before a double quote yields a
    // plain quote mark. The word sh after the script becomes $0, so "$@" starts with a b. As
    // args.txt is a relative name, finding it in the scratch folder also proves that the working
    // folder was set.
    ScratchDir dir;
    // The program is a shell here only to write down what it was given; the
    // texts with shell syntax must arrive as plain arguments.
    const CNorqString params = "-c \"printf '%s|' \\\"$@\\\" > args.txt\" sh \"a b\" $(id) \";rm "
                               "x\" 'single quoted' \"q\\\"uote\"";
    ASSERT_TRUE(ShellOpenAndWait("/bin/sh", params, dir.path(), 1, -1));
    EXPECT_EQ(GetShellExitCode(), 0);
    EXPECT_EQ(dir.Read("args.txt"), "a b|$(id)|;rm x|'single|quoted'|q\"uote|");
}

// The first program ends later than the second, so the two calls overlap, and each thread must
// still read the code of its own program. The kept code outlasts a test, so the final check needs
// a main thread whose last program, if it ran one, ended with 0, as in the test above.
TEST(ShellOpen, ExitCodesAreKeptPerThread) {
    int codes[2] = {-1, -1};
    bool ok[2] = {false, false};
    std::thread t1([&] {
        ok[0] = ShellOpenAndWait("/bin/sh", "-c \"sleep 0.2; exit 3\"", "", 0, 5000);
        codes[0] = GetShellExitCode();
    });
    std::thread t2([&] {
        ok[1] = ShellOpenAndWait("sh", "-c \"exit 4\"", "", 0, -1);
        codes[1] = GetShellExitCode();
    });
    t1.join();
    t2.join();
    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    EXPECT_EQ(codes[0], 3);
    EXPECT_EQ(codes[1], 4);
    EXPECT_EQ(GetShellExitCode(), 0) << "this thread ran nothing";
}

TEST(ShellOpen, TimeoutKillsTheProgram) {
    ScratchDir dir;
    // A copy of sleep under a name of its own, so that the test can look for
    // it in the process table.
    const std::string name = "vsleep" + std::to_string(getpid());
    // The process id in the name keeps parallel runs of the tests from finding each other's copy.
    fs::copy_file("/bin/sleep", dir / name);
    const auto t0 = Clock::now();
    EXPECT_FALSE(ShellOpenAndWait((dir / name).c_str(), "30", "", 0, 600));
    const auto waited = Clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(600));
    // The limit lies between the 600 ms timeout and the 30 seconds the program would sleep, so
    // waiting for its natural end fails here.
    EXPECT_LT(waited, std::chrono::seconds(20)) << "killed, not waited for";
    pid_t pid = 0;
    EXPECT_FALSE(FindProcessByName(name.c_str(), pid)) << "the program was killed";
}

TEST(ShellOpen, TimeoutZero) {
    // Timeout 0 still waits one step of 500 ms: a program that ended in that
    // step counts as ended, a longer one is killed.
    EXPECT_TRUE(ShellOpenAndWait("/bin/sh", "-c \"exit 9\"", "", 0, 0));
    EXPECT_EQ(GetShellExitCode(), 9);
    const auto t0 = Clock::now();
    EXPECT_FALSE(ShellOpenAndWait("/bin/sleep", "30", "", 0, 0));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(20)) << "killed, not waited for";
    // The 9 comes from the call before: a killed program leaves the thread's earlier code as it
    // was.
    EXPECT_EQ(GetShellExitCode(), 9) << "no code kept for a killed program";
}

TEST(ShellOpen, DoesNotWaitAndFindsFilesInItsFolder) {
    ScratchDir dir;
    // The script ends only after the test let it go: ShellOpen returning
    // first shows that it did not wait.
    dir.Write("run.sh", "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.01; done\necho done > out.txt\n");
    // The script is started by its file name and not through sh, so it needs the execute
    // permission.
    fs::permissions(dir / "run.sh", fs::perms::owner_all);
    // A relative file name is found in the working folder; the backslash
    // form of the folder is mapped.
    ASSERT_TRUE(ShellOpen("run.sh", "", dir.path().c_str(), 1));
    // The script tests only whether the file exists, so empty content is enough to let it go.
    dir.Write("go", "");
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The shell creates out.txt before echo writes to it, so the loop waits for content and not
    // just for the file.
    while (dir.Read("out.txt").empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(dir.Read("out.txt"), "done\n");
}

// Each call fails for a different reason: an empty name, an absolute path that does not exist, a
// bare name that is not found, and a missing working folder. The last one uses a program that
// exists, so that only the folder can be the cause.
TEST(ShellOpen, FailuresAnswerFalse) {
    EXPECT_FALSE(ShellOpen("", "", "", 1));
    EXPECT_FALSE(ShellOpen("/no/such/program", "", "", 1));
    EXPECT_FALSE(ShellOpenAndWait("no-such-program-anywhere", "", "", 1, 1000));
    EXPECT_FALSE(ShellOpenAndWait("/bin/true", "", "/no/such/folder", 1, 1000));
}

// --- processes ---------------------------------------------------------------

TEST(Processes, FindByNameIgnoringCaseAndExe) {
    ScratchDir dir;
    const std::string name = "VarnelProbe" + std::to_string(getpid());
    fs::copy_file("/bin/sleep", dir / name);
    // The probe runs until it is killed below; the search waits for its
    // start (the exec of the copy) however long that takes.
    ASSERT_TRUE(ShellOpen((dir / name).c_str(), "600", "", 1));
    pid_t pid = 0;
    bool found = false;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // The copied file has no extension, so a match on the name with .EXE shows that this suffix is
    // dropped before comparing, in upper case too.
    while (!(found = FindProcessByName((CNorqString(name) + ".EXE").c_str(), pid)) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(found);
    // The search without the suffix must lead to the same process, not merely to some process.
    pid_t again = 0;
    EXPECT_TRUE(FindProcessByName(CNorqString(name).c_str(), again));
    EXPECT_EQ(pid, again);
    // The probe would sleep for 600 seconds, so it is ended as soon as both searches are done.
    kill(pid, SIGKILL);
    EXPECT_FALSE(FindProcessByName("no-such-process-name", pid));
    // An empty name must match nothing rather than the first process in the table.
    EXPECT_FALSE(FindProcessByName("", pid));
}

TEST(Processes, MemorySizeIsTheResidentSet) {
    const uint64_t before = GetProcessMemorySize();
    EXPECT_GT(before, 100u * 1024);
    std::vector<char> block(64u << 20, 1); // touched, so resident
    // The block has 64 MiB but only 48 MiB of growth is asked for, which leaves room for other
    // pages that the system takes back in the meantime.
    EXPECT_GE(GetProcessMemorySize(), before + (48u << 20));
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
}

// --- network -----------------------------------------------------------------

namespace {

// Binds and listens on 127.0.0.1:port (0: one the system picks); -1 when
// that fails. Shared, other runs of these tests can hold the same port at
// the same time (SO_REUSEPORT): a port held here stays taken for the
// program's probe, whichever run lets it go first.
int Listen(int port, bool shared = false) {
    // Returns a descriptor that the caller must close; the port stays taken until then. The
    // address is loopback only, so nothing is reachable from outside the machine.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The option must be set before bind, because the system decides there whether the port may be
    // shared.
    const int on = 1;
    if (shared)
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        // A socket that could not bind or listen is closed here, so a result of -1 leaves nothing
        // for the caller to release.
        close(fd);
        return -1;
    }
    return fd;
}

// Tells which port the system picked after Listen(0). The address starts zeroed, so the answer is
// 0 if the query fails.
int BoundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

} // namespace

TEST(FreePort, SkipsTakenPortsAndReportsNone) {
    EXPECT_EQ(FindFreeTcpPort(0), 0);
    // The search starts at a port the system gave this run and that it
    // holds, not at a fixed one that parallel runs would share.
    const int own = Listen(0);
    ASSERT_GE(own, 0);
    const int start = BoundPort(own);
    const int first = FindFreeTcpPort(start);
    EXPECT_GT(first, start) << "the held port is skipped";
    // 65535 is also the answer for "none found", so a result below it is required before the port
    // is used.
    ASSERT_LT(first, 65535);
    const int held = Listen(first);
    ASSERT_GE(held, 0) << "the port found is bindable";
    // With the first result now held as well, a search that starts on it has to move on.
    EXPECT_GT(FindFreeTcpPort(first), first);
    close(held);
    close(own);

    // Every port from 65530 taken (by us or by someone else): none is found.
    std::vector<int> fds;
    // A port that cannot be bound here is held by someone else, which serves the test equally
    // well, so a failed Listen is simply passed over. 65535 itself is left out because it is what
    // the search returns when it runs out of ports.
    for (int p = 65530; p < 65535; ++p)
        if (int fd = Listen(p, true); fd >= 0)
            fds.push_back(fd);
    EXPECT_EQ(FindFreeTcpPort(65530), 65535);
    for (int fd : fds)
        close(fd);
}

TEST(MacAddresses, OnlyPhysicalGloballyAdministeredCards) {
    ScratchDir sys;
    // The cards that must be rejected get a device folder too, so that eth1, eth2 and tun0 fail on
    // their address or type and not for want of hardware.
    for (const char* card : {"eth0", "wlan0", "eth1", "eth2", "tun0"})
        fs::create_directories(fs::path(sys.path()) / "class/net" / card / "device");
    fs::create_directories(fs::path(sys.path()) / "class/net/veth0"); // virtual: no device
    using A = platform::NetAdapter;
    // The second value is the adapter type, and only adapters of type 1 are accepted below. An
    // address is locally administered when bit 0x02 of its first byte is set: 0x02 has it, while
    // 0x00 and 0xF4 (binary 11110100) do not, so eth0 and wlan0 remain.
    const std::vector<A> adapters = {
        {"lo", 772, {0, 0, 0, 0, 0, 0}},
        {"eth0", 1, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}},
        {"veth0", 1, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"eth1", 1, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}}, // locally administered
        {"eth2", 1, {0x00, 0x1a, 0x2b}},                   // not 6 bytes
        {"tun0", 65534, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5f}},
        {"wlan0", 1, {0xF4, 0x8C, 0x50, 0x01, 0x02, 0x03}},
    };
    // The old entry must vanish, which shows that the result replaces the list and is not appended
    // to it.
    std::vector<CNorqString> list = {"stale"};
    EXPECT_TRUE(SelectMacAddresses(adapters, sys.path(), list, false));
    EXPECT_EQ(list, (std::vector<CNorqString>{"001a2b3c4d5e", "f48c50010203"}));
    // The last argument adds a blank and the adapter name to each address; the order stays that of
    // the adapter list.
    EXPECT_TRUE(SelectMacAddresses(adapters, sys.path(), list, true));
    EXPECT_EQ(list, (std::vector<CNorqString>{"001a2b3c4d5e eth0", "f48c50010203 wlan0"}));

    // Only virtual adapters: nothing.
    ScratchDir empty;
    // The same adapters under a root without device folders yield nothing, and the list left from
    // the previous call is emptied although the answer is false.
    EXPECT_FALSE(SelectMacAddresses(adapters, empty.path(), list, true));
    EXPECT_TRUE(list.empty());
}

// --- clipboard -----------------------------------------------------------------

TEST(Clipboard, TextFormatsAndEmptying) {
    EXPECT_FALSE(CopyUnicodeTextToClipboard(u""));
    ASSERT_TRUE(CopyUnicodeTextToClipboard(u"Gr\u00fc\u00dfe \u20ac"));
    std::u16string wide;
    ASSERT_TRUE(GetClipboardUnicodeText(wide));
    EXPECT_EQ(wide, u"Gr\u00fc\u00dfe \u20ac");
    CNorqString text;
    ASSERT_TRUE(GetClipboardText(text));
    // The text comes back as UTF-8. The literal is split after \x9f because a hex escape takes in
    // as many hex digits as follow, and the next letter, e, is one.
    EXPECT_EQ(text, "Gr\xc3\xbc\xc3\x9f"
                    "e \xe2\x82\xac");

    ASSERT_TRUE(CopyRtfToClipboard("{\\rtf1 x}"));
    EXPECT_FALSE(GetClipboardText(text)) << "each copy empties the clipboard first";
    std::string rtf;
    // The desktop is asked for the RTF format directly, since the text getter does not return it.
    ASSERT_TRUE(GetDesktop()->GetClipboard(QV_CF_RTF, rtf));
    EXPECT_EQ(rtf, "{\\rtf1 x}");
}

TEST(Clipboard, HtmlHeaderOffsets) {
    // Offsets count bytes from the start of the header. The header is 85 bytes long, so the
    // fragment starts at 85; the two markers add 20 and 18 bytes, which puts the end at 123. Both
    // markers lie within the range.
    const CNorqString empty = BuildHtmlClipboardText("");
    EXPECT_EQ(empty, "Version:1.0\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:00000085\r\n"
                     "EndFragment:00000123\r\n<!--StartFragment--><!--EndFragment-->");
    // The markup has 9 bytes, because the umlaut takes two in UTF-8, so the end moves from 123 to
    // 132. Counting characters would give 131.
    const CNorqString html = BuildHtmlClipboardText("<b>\xc3\xa4</b>");
    EXPECT_NE(html.find("EndFragment:00000132\r\n"), CNorqString::npos) << html;
    ASSERT_TRUE(CopyHtmlToClipboard("<b>x</b>"));
    std::string got;
    ASSERT_TRUE(GetDesktop()->GetClipboard(QV_CF_HTML, got));
    EXPECT_EQ(got, BuildHtmlClipboardText("<b>x</b>"));
}

// --- language ------------------------------------------------------------------

TEST(Language, PrimaryIdentifiersAndLocaleNames) {
    // Numbers without an entry, such as 0, 23 or 102, give "C" rather than null, so the result can
    // be compared as a string.
    const struct {
        int id;
        const char* code;
    } ids[] = {{7, "de"},  {9, "en"}, {12, "fr"}, {16, "it"}, {19, "nl"},  {20, "no"},
               {26, "hr"}, {23, "C"}, {40, "C"},  {46, "C"},  {0, "C"},    {1, "ar"},
               {47, "mk"}, {48, "C"}, {54, "af"}, {80, "mn"}, {101, "dv"}, {102, "C"}};
    for (const auto& c : ids)
        EXPECT_STREQ(LanguageCodeForPrimaryLanguage(c.id), c.code) << c.id;
    // Only the part before "_", "." or "@" counts, and its case is ignored: "PT_br" gives "pt".
    // Some languages share a code, so "nb" gives "no" and "sr" gives "hr", and a language without
    // an entry such as "rm" gives "C".
    const struct {
        const char* name;
        const char* code;
    } names[] = {{"de_DE.UTF-8", "de"}, {"en", "en"},    {"fr_CA@euro", "fr"},
                 {"nb_NO", "no"},       {"sr_RS", "hr"}, {"C", "C"},
                 {"POSIX", "C"},        {"rm_CH", "C"},  {"", "C"},
                 {"PT_br", "pt"}};
    for (const auto& c : names)
        EXPECT_STREQ(LanguageCodeForLocaleName(c.name), c.code) << c.name;
}

TEST(Language, ReadFromTheEnvironment) {
    // The variables of the calling shell are cleared first, since any of them could decide the
    // answer.
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        unsetenv(v);
    EXPECT_EQ(GetUserUILanguageCode(), "C");
    setenv("LANG", "it_IT.UTF-8", 1);
    EXPECT_EQ(GetUserUILanguageCode(), "it");
    // LANG stays set, so this shows that LC_ALL wins over it; in the same way LANGUAGE below wins
    // over both.
    setenv("LC_ALL", "nl_NL", 1);
    EXPECT_EQ(GetUserUILanguageCode(), "nl");
    // LANGUAGE may hold a list separated by colons, of which the first entry is taken.
    setenv("LANGUAGE", "de:en", 1);
    EXPECT_EQ(GetUserUILanguageCode(), "de");
}

// --- message boxes and dialogs ---------------------------------------------------

TEST(Desktop, HeadlessMessageBoxLogsAndAnswersItsDefault) {
    // The bits 0x100 and 0x200 select the second and third button as the default. With 0x300 the
    // two-button box has no such button, so the first one is answered.
    EXPECT_EQ(DefaultMessageBoxAnswer(QV_MB_OK), QV_IDOK);
    EXPECT_EQ(DefaultMessageBoxAnswer(QV_MB_YESNO), QV_IDYES);
    EXPECT_EQ(DefaultMessageBoxAnswer(QV_MB_YESNO | 0x100), QV_IDNO);
    EXPECT_EQ(DefaultMessageBoxAnswer(QV_MB_YESNOCANCEL | 0x200), QV_IDCANCEL);
    EXPECT_EQ(DefaultMessageBoxAnswer(QV_MB_ABORTRETRYIGNORE | 0x100), QV_IDRETRY);
    EXPECT_EQ(DefaultMessageBoxAnswer(QV_MB_OKCANCEL | 0x300), QV_IDOK);

    ScratchDir dir;
    CLogFile* log = GetLogFile();
    log->SetFileName((dir / "log.txt").c_str());
    log->SetEnabled(true);
    EXPECT_EQ(QVMessageBox("Really?", "Script Error", QV_MB_YESNO | 0x100), QV_IDNO);
    // The log is closed before its file is read, and disabled again because GetLogFile hands out
    // an object that later tests can reach too.
    log->Close();
    log->SetEnabled(false);
    EXPECT_NE(dir.Read("log.txt").find("[MessageBox: Script Error: Really?]\n"), std::string::npos)
        << dir.Read("log.txt");
}

namespace {

// Stands in for a user: it records the request it was given and answers with a prepared path. An
// empty answer means cancelled, reported as 0.
class PickingDesktop : public CHeadlessDesktop {
public:
    int FileDialog(const CFileDialogRequest& request, CNorqString& path) override {
        seen = request;
        path = answer;
        return answer.empty() ? 0 : 1;
    }
    CFileDialogRequest seen;
    CNorqString answer;
};

} // namespace

TEST(Desktop, FileDialog) {
    CNorqString path = "before";
    EXPECT_EQ(ShowFileDialog(path, true, "txt", "a.txt", "Text|*.txt|All|*.*", ""), 0);
    EXPECT_EQ(path, "before") << "headless: cancelled";

    ScratchDir dir;
    PickingDesktop desk;
    desk.answer = dir / "chosen.txt";
    // The desktop is a local object, so it is withdrawn again right after the one call, before an
    // assertion can leave the test early and leave a dangling pointer behind.
    SetDesktop(&desk);
    EXPECT_EQ(ShowFileDialog(path, false, "txt", "a.txt", "Text|*.txt|All|*.*", dir.path()), 1);
    SetDesktop(nullptr);
    EXPECT_EQ(path, dir / "chosen.txt");
    EXPECT_FALSE(desk.seen.open);
    // The filter text is read in pairs of label and pattern, so its four pieces make two filters.
    // The size is asserted first because the next lines use the second one.
    ASSERT_EQ(desk.seen.filters.size(), 2u);
    EXPECT_EQ(desk.seen.filters[1].first, "All");
    EXPECT_EQ(desk.seen.filters[1].second, "*.*");
    EXPECT_EQ(desk.seen.initialFolder, dir.path());
}
