// End-to-end runs of the real `Upfetch --hide`: downloads from a loopback
// server and local files, archive tests and extraction, refusals.

#include "foundation/hashes.h"
#include "tests/updater/upfetch_fixture.h"

#include <fcntl.h>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Shared contents of the archives that are meant to install. bin has its own directory entry while
// data/deep has none, so extraction has to make those parent folders itself. ExpectInstalled
// repeats these texts and the 0755 mode, so the two must change together.
const std::vector<ArchiveItem> kUpdate = {
    {"readme.txt", "version 2\n"},
    {"bin", "", 0755, 'd'},
    {"bin/tool.sh", "#!/bin/sh\necho tool\n", 0755},
    {"data/deep/table.csv", "a;b\n1;2\n"},
};

// Checks that folder, given relative to dir, holds every file of kUpdate with its bytes, and that
// the script kept its mode and time. The ASSERT inside ends only this helper, so a calling test
// runs on after a failed stat.
void ExpectInstalled(const ScratchDir& dir, const std::string& folder) {
    EXPECT_EQ(dir.Read(folder + "/readme.txt"), "version 2\n");
    EXPECT_EQ(dir.Read(folder + "/bin/tool.sh"), "#!/bin/sh\necho tool\n");
    EXPECT_EQ(dir.Read(folder + "/data/deep/table.csv"), "a;b\n1;2\n");
    struct stat st;
    ASSERT_EQ(stat((dir / folder + "/bin/tool.sh").c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The time must come from the archive entry: a file stamped with the moment of extraction
    // fails here. The number has to match the time WriteArchive gives its items.
    EXPECT_EQ(st.st_mtime, 1700000000);
}

// A refused install may leave the target folder uncreated or created but empty, and both count as
// nothing installed. If is_empty fails, it sets ec and returns false, so a folder that cannot be
// read fails the check instead of throwing.
bool IsEmptyOrMissing(const std::string& folder) {
    std::error_code ec;
    return !fs::exists(folder) || fs::is_empty(folder, ec);
}

} // namespace

// Runs a local archive through copy, test and extraction, then looks at what stays behind in the
// temporary folder: the copy itself and the list that a later run uses for its clean-up.
TEST_F(UpfetchTest, InstallsALocal7zAndListsItsTemporaryCopy) {
    ASSERT_TRUE(WriteArchive(dir / "update.7z", "7z", kUpdate));
    const ProgramResult r = Upfetch({"--hide", "--url=" + dir / "update.7z", "--extract-to=" + dir / "inst"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ExpectInstalled(dir, "inst");
    // The copy went to the private folder under a "%03x_" name, listed for
    // the clean-up.
    const std::vector<std::string> copies = TempCopies();
    ASSERT_EQ(copies.size(), 2u);
    // The three leading hexadecimal digits are not fixed, so only the rest of the name is
    // compared.
    EXPECT_EQ(copies[0].substr(3), "_update.7z");
    EXPECT_EQ(copies[1], "_upf_cleanup.txt");
    std::string list = dir.Read("tmp/_upf/_upf_cleanup.txt");
    // The list is UTF-16 little-endian: a byte order mark, then each ASCII character followed by a
    // zero byte, so '7' becomes 37 00. The braces in std::string{c, '\0'} matter, since
    // parentheses would select the constructor that takes a count and a character.
    std::string expected = "\xFF\xFE";
    for (char c : copies[0] + "\r\n")
        expected += std::string{c, '\0'};
    EXPECT_EQ(list, expected);
    EXPECT_EQ(dir.Read("tmp/_upf/" + copies[0]), dir.Read("update.7z"));
}

// The first run has no --extract-to and just leaves a listed copy. The copy's age is then faked,
// and two runs without a URL show that the clean-up works from the list and the limit alone.
TEST_F(UpfetchTest, ALaterRunDeletesListedCopiesOnceTheyAreOldEnough) {
    ASSERT_TRUE(WriteArchive(dir / "update.7z", "7z", kUpdate));
    ASSERT_EQ(Upfetch({"--hide", "--url=" + dir / "update.7z"}).exitCode, 0);
    std::vector<std::string> copies = TempCopies();
    // Guards the copies[0] below, which would be out of range if the first run left nothing.
    ASSERT_EQ(copies.size(), 2u);
    const std::string copy = dir / "tmp/_upf/" + copies[0];
    // Two hours old: a limit of three hours keeps it, one of 1.5 hours not.
    struct timespec times[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
    // Sets access and modification time alike, two hours (7200 s) back. With a limit of 3 hours
    // the copy is too young to go; with 1.5 hours it is past the limit, which also shows that
    // fractions are accepted.
    ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    ASSERT_EQ(Upfetch({"--hide", "--temp-cleanup-h=3"}).exitCode, 0);
    EXPECT_TRUE(fs::exists(copy));
    ASSERT_EQ(Upfetch({"--hide", "--temp-cleanup-h=1.5"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(copy));
    // Once its last entry is gone the list is not deleted but cut down to the bare byte order
    // mark.
    EXPECT_EQ(dir.Read("tmp/_upf/_upf_cleanup.txt"), "\xFF\xFE");
}

TEST_F(UpfetchTest, TheTargetPathsFolderIsMadeWithItsParents) {
    ASSERT_TRUE(WriteArchive(dir / "update.7z", "7z", kUpdate));
    const ProgramResult r = Upfetch({"--hide", "--url=" + dir / "update.7z",
                                     "--target-path=" + dir / "new/deeper/update.7z",
                                     "--extract-to=" + dir / "inst"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With an explicit target path the archive stays there after the install, byte for byte.
    EXPECT_EQ(dir.Read("new/deeper/update.7z"), dir.Read("update.7z"));
    ExpectInstalled(dir, "inst");
}

// Ten redirects still succeed here, while the /redirect/11 address in the failed downloads test is
// refused; together they pin the limit. The target path is split in two arguments, as an unquoted
// space would split it, and the parts are joined without the space.
TEST_F(UpfetchTest, InstallsAnHttpZipThroughRedirectsAndJoinsSplitArguments) {
    LoopbackServer server(dir / "srv");
    ASSERT_GT(server.port(), 0);
    ASSERT_TRUE(WriteArchive(dir / "srv/update.zip", "zip", kUpdate));
    // "--target-path=<dir>/my" "file.zip" arrive as one value "myfile.zip".
    const ProgramResult r =
        Upfetch({"--hide", "--url=" + server.Url("/redirect/10/update.zip"),
                 "--target-path=" + dir / "dl/my", "file.zip", "--extract-to=" + dir / "inst"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ExpectInstalled(dir, "inst");
    EXPECT_EQ(dir.Read("dl/myfile.zip"), dir.Read("srv/update.zip"));
    // The .part name must not outlive a download that succeeded.
    EXPECT_FALSE(fs::exists(dir / "dl/myfile.zip.part"));
}

TEST_F(UpfetchTest, ACorruptArchiveIsFetchedAgainWithANumericQuery) {
    LoopbackServer server(dir / "srv");
    ASSERT_TRUE(WriteArchive(dir / "srv/update.7z", "7z", kUpdate));
    // The first answer has a damaged byte in its packed data, which follows
    // the 32-byte signature header.
    std::string bad = dir.Read("srv/update.7z");
    // Bytes 0 to 31 are the header, so offset 34 is the third byte of packed data. XOR with a
    // non-zero value is sure to change it, whatever it was.
    bad[34] ^= 0x55;
    dir.Write("srv/update.7z.bad", bad);
    ProgramResult r = Upfetch({"--hide", "--url=" + server.Url("/retry/update.7z"),
                               "--extract-to=" + dir / "inst"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Update not installed"), std::string::npos) << r.err;
    ExpectInstalled(dir, "inst");
    const std::string requests = server.Requests();
    // The newline straight after the name shows that the first request carried no query; position
    // 0 shows that nothing was asked for before it.
    ASSERT_EQ(requests.find("GET /retry/update.7z\n"), 0u) << requests;
    const size_t second = requests.find("GET /retry/update.7z?");
    ASSERT_NE(second, std::string::npos) << requests;
    // "GET /retry/update.7z?" is 21 characters long, so the query starts at second + 21 and runs
    // to the end of that log line.
    const std::string query = requests.substr(second + 21, requests.find('\n', second) - second - 21);
    // Needed beside the digit check, which an empty query would pass.
    EXPECT_FALSE(query.empty());
    EXPECT_EQ(query.find_first_not_of("0123456789"), std::string::npos) << query;

    // Corrupt both times: the second attempt (now with a query) gives up.
    fs::remove_all(dir / "inst");
    dir.Write("srv/bad.7z", bad);
    r = Upfetch({"--hide", "--url=" + server.Url("/bad.7z"), "--extract-to=" + dir / "inst",
                 "--shell-exec=/usr/bin/touch " + dir / "chain-ended"});
    // A failed install still ends with exit code 0, so the outcome has to be read from the error
    // output.
    EXPECT_EQ(r.exitCode, 0);
    const std::string last = "Update not installed!\n";
    // Keeps the subtraction in the next check from wrapping round when the output is shorter than
    // the message. That check finds the first occurrence at the very end, so the message comes
    // once and last.
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.find(last), r.err.size() - last.size()) << r.err;
    const std::string all = server.Requests();
    // The server's log still holds the two requests of the first run, hence four lines in all.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2 + 2) << all; // two runs, two fetches each
    EXPECT_TRUE(IsEmptyOrMissing(dir / "inst"));
    EXPECT_TRUE(fs::exists(dir / "chain-ended"));
}

TEST_F(UpfetchTest, DataThatFailsItsCrcIsNeverInstalledAndAnHttpCopyIsFetchedAgain) {
    // Stored (uncompressed) entries, so that a changed byte still unpacks and
    // only the entry's CRC tells.
    LoopbackServer server(dir / "srv");
    ASSERT_GT(server.port(), 0);
    for (const std::string format : {"zip", "7z"}) {
        SCOPED_TRACE(format);
        const std::string name = "update." + format;
        // The option prefix for the 7z format is spelled 7zip, unlike the format name. Storing
        // without compression also keeps the text findable in the archive's bytes below.
        ASSERT_TRUE(WriteArchive(dir / ("srv/" + name), format, kUpdate, "",
                                 (format == "zip" ? "zip" : "7zip") + std::string(":compression=store")));
        std::string bad = dir.Read("srv/" + name);
        const size_t at = bad.find("version 2\n");
        ASSERT_NE(at, std::string::npos);
        // Index 8 of "version 2\n" is the digit, so the entry would unpack as "version 3" with its
        // length unchanged.
        bad[at + 8] = '3';
        dir.Write("srv/" + name + ".bad", bad);
        // The same damaged bytes are used twice: as a local file here, and as the server's first
        // answer through the .bad name.
        dir.Write(name, bad);

        // The zip pass ends with an installed update, which would make the emptiness check of the
        // 7z pass fail.
        fs::remove_all(dir / "inst");
        ProgramResult r = Upfetch({"--hide", "--url=" + dir / name, "--extract-to=" + dir / "inst",
                                   "--shell-exec=/usr/bin/touch " + dir / "ended"});
        // A local file is not fetched again: one message, no retry, and the shell command still
        // runs.
        EXPECT_EQ(r.err, "Update not installed!\n");
        EXPECT_TRUE(IsEmptyOrMissing(dir / "inst"));
        EXPECT_TRUE(fs::exists(dir / "ended"));
        fs::remove(dir / "ended");

        // Over http the damaged first answer is fetched again with a query.
        r = Upfetch({"--hide", "--url=" + server.Url("/retry/" + name), "--extract-to=" + dir / "inst"});
        EXPECT_EQ(r.err, "");
        ExpectInstalled(dir, "inst");
        const std::string requests = server.Requests();
        EXPECT_NE(requests.find("GET /retry/" + name + "?"), std::string::npos) << requests;
    }
}

// Two runs over the same read-only file: with --no-chmod it blocks the install, without it the
// file is replaced.
TEST_F(UpfetchTest, ReplacesAReadOnlyFileUnlessChmodIsOff) {
    ASSERT_TRUE(WriteArchive(dir / "update.7z", "7z", kUpdate));
    dir.Write("inst/readme.txt", "version 1\n");
    // Mode bits do not bind the superuser, so the refused open below needs an ordinary user.
    chmod((dir / "inst/readme.txt").c_str(), 0444);

    ProgramResult r = Upfetch({"--hide", "--no-chmod", "--url=" + dir / "update.7z",
                               "--extract-to=" + dir / "inst"});
    EXPECT_EQ(r.err, "ERROR: Can't open output file " + dir / "inst/readme.txt" +
                         "\nUpdate not installed!\n");
    EXPECT_EQ(dir.Read("inst/readme.txt"), "version 1\n");
    // readme.txt is the first entry of kUpdate; its failure leaves none of the later ones behind.
    EXPECT_FALSE(fs::exists(dir / "inst/bin"));

    r = Upfetch({"--hide", "--url=" + dir / "update.7z", "--extract-to=" + dir / "inst"});
    EXPECT_EQ(r.err, "");
    ExpectInstalled(dir, "inst");
}

// Each archive puts good.txt ahead of the item that must be refused, so an empty inst afterwards
// shows that entries before the failure do not stay either. Damaged files follow at the end.
TEST_F(UpfetchTest, RefusedArchivesInstallAndRunNothing) {
    struct Case {
        const char* what;
        const char* format;
        std::vector<ArchiveItem> items;
        std::string passphrase;
        std::string message;
    };
    // Messages are the whole error output. The absolute entry is appended to the target folder, so
    // for a scratch folder /t it is reported as /t/inst//t/evil.txt. The link points at the
    // scratch folder itself, so all three tar cases aim at the same evil.txt there. The encrypted
    // archive gives no ERROR line.
    const std::vector<Case> cases = {
        {"dot-dot", "tar", {{"good.txt", "g"}, {"../evil.txt", "e"}}, "",
         "ERROR: Can't open output file " + dir / "inst/../evil.txt\nUpdate not installed!\n"},
        {"absolute", "tar", {{"good.txt", "g"}, {dir / "evil.txt", "e"}}, "",
         "ERROR: Can't open output file " + dir / "inst/" + dir / "evil.txt\nUpdate not installed!\n"},
        {"through a link", "tar", {{"good.txt", "g"}, {"link", dir.path(), 0777, 'l'}, {"link/evil.txt", "e"}}, "",
         "ERROR: Can't open output file " + dir / "inst/link/evil.txt\nUpdate not installed!\n"},
        {"encrypted", "zip", {{"good.txt", "g"}, {"evil.txt", "e"}}, "secret", "Update not installed!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = dir / (std::string("refused.") + c.format);
        ASSERT_TRUE(WriteArchive(archive, c.format, c.items, c.passphrase));
        // inst/../evil.txt resolves only if inst exists, so the folder is made first; otherwise
        // its absence alone could stop the write.
        fs::create_directories(dir / "inst");
        const ProgramResult r = Upfetch({"--hide", "--url=" + archive, "--extract-to=" + dir / "inst",
                                         "--shell-exec=/usr/bin/touch " + dir / "ended"});
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(IsEmptyOrMissing(dir / "inst"));
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
        EXPECT_TRUE(fs::exists(dir / "ended"));
        fs::remove(dir / "ended");
    }

    // A truncated and a missing archive.
    ASSERT_TRUE(WriteArchive(dir / "whole.7z", "7z", kUpdate));
    const std::string whole = dir.Read("whole.7z");
    // A 7z file keeps its closing header at the end, so the cut damages the archive's directory
    // and not just some file data. Only the final refusal is checked, not the text before it.
    dir.Write("cut.7z", whole.substr(0, whole.size() - 40));
    ProgramResult r = Upfetch({"--hide", "--url=" + dir / "cut.7z", "--extract-to=" + dir / "inst"});
    EXPECT_NE(r.err.find("Update not installed!\n"), std::string::npos) << r.err;
    EXPECT_TRUE(IsEmptyOrMissing(dir / "inst"));
    dir.Write("junk.7z", "this is no archive");
    r = Upfetch({"--hide", "--url=" + dir / "junk.7z", "--extract-to=" + dir / "inst"});
    EXPECT_EQ(r.err.find("ERROR: Archive file is invalid "), 0u) << r.err;
    EXPECT_TRUE(IsEmptyOrMissing(dir / "inst"));
}

// Every case asks for a download, an install and a shell command. The download's error must come
// first in the output, the install must not even be reported, and the shell command must run all
// the same.
TEST_F(UpfetchTest, FailedDownloadsRunNeitherExecNorInstallButTheShellCommand) {
    LoopbackServer server(dir / "srv");
    ASSERT_TRUE(WriteArchive(dir / "srv/update.zip", "zip", kUpdate));
    const std::string closedUrl =
        "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/update.zip";

    struct Case {
        std::string url;
        std::string code;
    };
    // Missing file, server error and a body cut short share one code, and so do the endless loop
    // and the eleventh redirect. A refused connection and a missing local file have codes of their
    // own.
    const std::vector<Case> cases = {
        {server.Url("/missing.zip"), "0x800C0008"},
        {server.Url("/status/500"), "0x800C0008"},
        {server.Url("/loop"), "0x800C0014"},
        {server.Url("/redirect/11/update.zip"), "0x800C0014"},
        {closedUrl, "0x800C0004"},
        {"file://" + dir / "nothing.zip", "0x800C0005"},
        {server.Url("/cut/update.zip"), "0x800C0008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const ProgramResult r =
            Upfetch({"--hide", "--url=" + c.url, "--target-path=" + dir / "dl/update.zip",
                     "--extract-to=" + dir / "inst", "--exec=",
                     "--shell-exec=/usr/bin/touch " + dir / "ended"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err.find("Download failed.  Error = " + c.code + " "), 0u) << r.err;
        // The install step is skipped rather than tried and failed, so its message must be absent.
        EXPECT_EQ(r.err.find("Update not installed"), std::string::npos) << r.err;
        EXPECT_TRUE(IsEmptyOrMissing(dir / "inst"));
        EXPECT_FALSE(fs::exists(dir / "dl/update.zip"));
        // The cut download has already received data when it fails, so the partial file has to be
        // cleared as well.
        EXPECT_FALSE(fs::exists(dir / "dl/update.zip.part"));
        EXPECT_TRUE(fs::exists(dir / "ended"));
        fs::remove(dir / "ended");
    }
}

TEST_F(UpfetchTest, ARunningProgramAsTargetIsNotReplaced) {
    // A private copy of a real program is run, so that the target is an executable in use.
    // copy_file makes no parent folders: dl must exist by now.
    fs::copy_file("/bin/sleep", dir / "dl/running");
    const pid_t pid = StartBackground({dir / "dl/running", "30"});
    // Gives the child time to start the copied program; until then the file is not yet in use and
    // could be replaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dir.Write("new", "new program");
    const ProgramResult r = Upfetch({"--hide", "--url=" + dir / "new", "--target-path=" + dir / "dl/running"});
    EXPECT_EQ(r.err.find("Download failed.  Error = 0x80070005 "), 0u) << r.err;
    std::ifstream in("/bin/sleep", std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binaries.
    EXPECT_TRUE(dir.Read("dl/running") == original);
    StopChild(pid);
}

// Serves one script from the server and from disk, and varies only the source and the hash, to
// show when --exec may start the file.
TEST_F(UpfetchTest, ExecRunsOnlyAFileThatIsKnownToBeWhatWasAskedFor) {
    LoopbackServer server(dir / "srv");
    // The script leaves its arguments in the file ran, which is both the sign that it ran and the
    // record of what it was given.
    const std::string script = "#!/bin/sh\necho \"$@\" > \"" + dir / "ran" + "\"\n";
    dir.Write("srv/setup.sh", script);
    dir.Write("setup.sh", script);
    CNorqString digest;
    ASSERT_TRUE(Sha256Hex(script.data(), script.size(), digest));
    struct Case {
        std::string url;
        std::string sha;
        bool runs;
        bool downloaded;
    };
    // Over plain http without a hash the file is kept but not run; with the right hash it runs;
    // with a wrong one it is not even kept. A local file runs without a hash. The 64 zeros have
    // the length of a real SHA-256 digest, so it is the comparison that fails.
    const std::vector<Case> cases = {
        {server.Url("/setup.sh"), "", false, true},
        {server.Url("/setup.sh"), "--sha256=" + digest, true, true},
        {server.Url("/setup.sh"), "--sha256=" + std::string(64, '0'), false, false},
        {dir / "setup.sh", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.sha);
        std::vector<std::string> args = {"--hide", "--url=" + c.url, "--target-path=" + dir / "dl/setup.sh",
                                         "--exec=one \"two three\""};
        if (!c.sha.empty())
            args.push_back(c.sha);
        const ProgramResult r = Upfetch(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(fs::exists(dir / "dl/setup.sh"), c.downloaded);
        // The script may still be running when Upfetch returns, so its file is awaited for up to
        // 200 times 10 ms, two seconds. Cases that must not run skip the wait.
        for (int i = 0; i < 200 && c.runs && !fs::exists(dir / "ran"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(fs::exists(dir / "ran"), c.runs) << r.err;
        if (c.runs)
            EXPECT_EQ(dir.Read("ran"), "one two three\n");
        else
            EXPECT_NE(r.err, "");
        // Both files would otherwise carry over and falsify the next case; remove does not throw
        // when the file is absent.
        fs::remove(dir / "ran");
        fs::remove(dir / "dl/setup.sh");
    }
}

TEST_F(UpfetchTest, NoCacheQueriesTheFirstRequestAndDeletesAnOldTarget) {
    LoopbackServer server(dir / "srv");
    ASSERT_TRUE(WriteArchive(dir / "srv/update.zip", "zip", kUpdate));
    dir.Write("dl/update.zip", "stale");
    ProgramResult r = Upfetch({"--hide", "--no-cache", "--url=" + server.Url("/nolength/update.zip"),
                               "--target-path=" + dir / "dl/update.zip", "--extract-to=" + dir / "inst"});
    EXPECT_EQ(r.err, "");
    ExpectInstalled(dir, "inst");
    const std::string requests = server.Requests();
    EXPECT_EQ(requests.find("GET /nolength/update.zip?"), 0u) << requests;
    // The only newline in the log is its last character, so exactly one request was made.
    EXPECT_EQ(requests.find('\n'), requests.size() - 1) << requests;

    // A read-only target stays, so the download cannot replace it.
    fs::remove_all(dir / "inst");
    dir.Write("dl/ro.zip", "old");
    // With --no-chmod the program may not lift this protection, so the old file survives
    // --no-cache and the download ends with the same code as for a running program.
    chmod((dir / "dl/ro.zip").c_str(), 0444);
    r = Upfetch({"--hide", "--no-cache", "--no-chmod", "--url=" + server.Url("/update.zip"),
                 "--target-path=" + dir / "dl/ro.zip", "--extract-to=" + dir / "inst"});
    EXPECT_EQ(r.err.find("Download failed.  Error = 0x80070005 "), 0u) << r.err;
    EXPECT_EQ(dir.Read("dl/ro.zip"), "old");
    EXPECT_TRUE(IsEmptyOrMissing(dir / "inst"));
}

// With neither a URL nor a target path there is no archive to open. The message then names the
// --extract-to folder as the target path, and the shell command still runs.
TEST_F(UpfetchTest, WithoutAUrlTheChainStartsAtClosingAndReportsTheMissingArchive) {
    const ProgramResult r = Upfetch({"--hide", "--extract-to=" + dir / "inst",
                                     "--shell-exec=/usr/bin/touch " + dir / "ended"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "ERROR: Can't open target path " + dir / "inst" + "\nUpdate not installed!\n");
    EXPECT_TRUE(fs::exists(dir / "ended"));
}

TEST_F(UpfetchTest, AnHttpsServerWithoutATrustedCertificateIsRefused) {
    // A self-signed certificate made for this test.
    const ProgramResult made = RunProgram(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir / "key.pem",
         "-out", dir / "cert.pem"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    LoopbackServer server(dir / "srv", dir / "cert.pem", dir / "key.pem");
    ASSERT_TRUE(WriteArchive(dir / "srv/update.zip", "zip", kUpdate));
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/update.zip";
    const ProgramResult r = Upfetch({"--hide", "--url=" + url, "--extract-to=" + dir / "inst", "--exec="});
    // The connection is refused as a failed download, so the install is never reached and inst
    // stays empty.
    EXPECT_EQ(r.err.find("Download failed.  Error = 0x800C0019 "), 0u) << r.err;
    EXPECT_TRUE(IsEmptyOrMissing(dir / "inst"));
}
