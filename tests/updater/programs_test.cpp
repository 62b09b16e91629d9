// Closing programs, the self-replacement and the elevated restart, with the
// real `Upfetch --hide`.

#include "tests/updater/upfetch_fixture.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

// A program that ignores SIGTERM, as a program that will not close does.
// An ignored signal stays ignored across exec.
const std::vector<std::string> kStubborn = {"/bin/sh", "-c",
                                            "trap '' TERM; echo 1; exec /bin/sleep 30"};

pid_t StartStubborn() {
    int out = -1;
    const pid_t pid = StartBackground(kStubborn, &out);
    char c;
    struct pollfd p = {out, POLLIN, 0};
    if (poll(&p, 1, 10000) > 0 && read(out, &c, 1) == 1) {
    }
    close(out);
    return pid;
}

} // namespace

TEST_F(UpfetchTest, ClosesProgramsByIdAndByNameButNeverItself) {
    // Two copies of sleep under a name of their own, and an Upfetch copy
    // under the same name: --close-name closes both sleeps, matched without
    // regard to case and with ".exe", and leaves the updater running.
    fs::copy_file("/bin/sleep", dir / "UpfSleeper");
    fs::copy_file(kUpfetch, dir / "upfsleeper.exe");
    const pid_t a = StartBackground({dir / "UpfSleeper", "30"});
    const pid_t b = StartBackground({dir / "UpfSleeper", "30"});
    const pid_t byId = StartBackground({"/bin/sleep", "30"});
    ASSERT_GT(a, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // With both, only the process with the id is closed.
    ProgramResult r = Upfetch({"--hide", "--close-pid=" + std::to_string(byId), "--close-name=UPFSLEEPER.exe"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const int byIdCode = WaitChild(byId, 5000);
    EXPECT_EQ(byIdCode, 128 + SIGTERM);
    EXPECT_EQ(WaitChild(a, 0), -1);

    r = RunProgram({dir / "upfsleeper.exe", "--hide", "--close-name=UPFSLEEPER.exe"},
                   {{"TMPDIR", dir / "tmp"}}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const int aCode = WaitChild(a, 5000), bCode = WaitChild(b, 5000);
    EXPECT_EQ(aCode, 128 + SIGTERM);
    EXPECT_EQ(bCode, 128 + SIGTERM);
    // Only children not reaped yet: a reaped id may already name another
    // process.
    for (auto [pid, code] : {std::pair{a, aCode}, {b, bCode}, {byId, byIdCode}})
        if (code < 0)
            StopChild(pid);
}

TEST_F(UpfetchTest, AProgramThatDoesNotCloseIsKilledAfterTheTimeoutUnlessItIsZero) {
    pid_t pid = StartStubborn();
    auto started = std::chrono::steady_clock::now();
    ProgramResult r = Upfetch({"--hide", "--close-pid=" + std::to_string(pid), "--kill-timeout=300"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WaitChild(pid, 5000), 128 + SIGKILL);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));

    // 0: asked to close, neither waited for nor killed.
    pid = StartStubborn();
    r = Upfetch({"--hide", "--close-pid=" + std::to_string(pid), "--kill-timeout=0"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WaitChild(pid, 200), -1);
    kill(pid, SIGKILL);
    WaitChild(pid, 5000);
}

TEST_F(UpfetchTest, ProgramsAreNotClosedAfterAFailedDownload) {
    const pid_t pid = StartBackground({"/bin/sleep", "30"});
    const ProgramResult r = Upfetch({"--hide", "--url=file://" + dir / "missing.7z",
                                     "--target-path=" + dir / "dl/x.7z",
                                     "--close-pid=" + std::to_string(pid)});
    EXPECT_EQ(r.err.find("Download failed."), 0u) << r.err;
    EXPECT_EQ(WaitChild(pid, 100), -1);
    kill(pid, SIGKILL);
    WaitChild(pid, 5000);
}

TEST_F(UpfetchTest, ReplacesItsOwnRunningExecutableThroughItsCopy) {
    // The installed updater runs from inst/ and the update holds a new
    // version of it; the installed one cannot be written while it runs.
    fs::create_directories(dir / "inst");
    fs::copy_file(kUpfetch, dir / "inst/Upfetch");
    ASSERT_TRUE(WriteArchive(dir / "update.7z", "7z",
                             {{"Upfetch", "new updater\n", 0755}, {"readme.txt", "version 2\n"}}));
    const std::string marker = dir / "done";
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r =
        RunProgram({dir / "inst/Upfetch", "--hide", "--no-cache", "--url=" + dir / "update.7z",
                    "--extract-to=" + dir / "inst", "--shell-exec=/usr/bin/touch " + marker},
                   {{"TMPDIR", dir / "tmp"}}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The copy closed the first run and finishes the installation.
    for (int i = 0; i < 3000 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(marker)) << r.err;
    EXPECT_EQ(dir.Read("inst/Upfetch"), "new updater\n");
    EXPECT_EQ(dir.Read("inst/readme.txt"), "version 2\n");
    struct stat st;
    ASSERT_EQ(stat((dir / "tmp/_upf/Upfetch").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Elevation is asked for only by a user who is not root; as root the test
// runs Upfetch as "nobody".
TEST_F(UpfetchTest, AnUnprivilegedRunRestartsThroughPkexecWithAbsolutePaths) {
    std::vector<std::string> asUser;
    // As root the run needs a folder "nobody" can reach whatever the checkout's
    // folders allow: a scratch folder below /tmp with its own copy of Upfetch.
    std::unique_ptr<ScratchDir> reachable;
    std::string upfetch = kUpfetch;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is missing";
        asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        reachable = std::make_unique<ScratchDir>("/tmp");
        Prepare(*reachable);
        upfetch = *reachable / "Upfetch";
        fs::copy_file(kUpfetch, upfetch);
        chmod(upfetch.c_str(), 0755);
        chmod(reachable->path().c_str(), 0777);
        for (const char* sub : {"tmp", "bin", "dl"})
            chmod((*reachable / sub).c_str(), 0777);
    }
    const ScratchDir& dir = reachable ? *reachable : this->dir;
    // The folder to install into belongs to root (mode 0755) when run as root,
    // else it has no write bit: the user cannot write it.
    fs::create_directories(dir / "locked");
    chmod((dir / "locked").c_str(), geteuid() == 0 ? 0755 : 0555);
    ASSERT_TRUE(WriteArchive(dir / "update.zip", "zip", {{"a.txt", "a"}}));
    chmod((dir / "update.zip").c_str(), 0644);
    auto run = [&](const std::string& pkexecExit) {
        std::vector<std::string> argv = asUser;
        argv.insert(argv.end(), {upfetch, "--hide", "--url=update.zip", "--extract-to=locked"});
        // Relative paths, from the scratch folder.
        std::vector<std::string> withCd = {"/usr/bin/env", "-C", dir.path()};
        withCd.insert(withCd.end(), argv.begin(), argv.end());
        return RunProgram(withCd,
                          {{"TMPDIR", dir / "tmp"},
                           {"PATH", dir / "bin" + ":" + getenv("PATH")},
                           {"PKEXEC_EXIT", pkexecExit}},
                          60);
    };
    // pkexec declined (127): the run goes on unelevated and fails to write.
    ProgramResult r = run("127");
    EXPECT_EQ(r.exitCode, 0);
    const std::string log = dir.Read("pkexec.log");
    EXPECT_EQ(log, "/usr/bin/env -C " + dir.path() + " " + upfetch + " --hide --url=file://" +
                       dir / "update.zip" + " --extract-to=" + dir / "locked\n");
    EXPECT_NE(r.err.find("Update not installed!"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "locked/a.txt"));

    // --run-elevated asks even when everything could be written.
    fs::remove(dir / "pkexec.log");
    {
        std::vector<std::string> argv = {"/usr/bin/env", "-C", dir.path()};
        argv.insert(argv.end(), asUser.begin(), asUser.end());
        argv.insert(argv.end(), {upfetch, "--hide", "--run-elevated", "--url=update.zip",
                                 "--extract-to=" + dir / "tmp/open"});
        r = RunProgram(argv, {{"TMPDIR", dir / "tmp"}, {"PATH", dir / "bin" + ":" + getenv("PATH")}}, 60);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(dir.Read("pkexec.log").find(" --run-elevated "), std::string::npos) << dir.Read("pkexec.log");
        EXPECT_EQ(dir.Read("tmp/open/a.txt"), "a"); // declined (127), then installed unelevated
    }

    // The elevated run did the work (exit 0): nothing more happens here.
    fs::remove(dir / "pkexec.log");
    r = run("0");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(dir.Read("pkexec.log"), "");
    EXPECT_FALSE(fs::exists(dir / "locked/a.txt"));
}
