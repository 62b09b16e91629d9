// Runs of the file classes that need more than a golden folder: standard
// input and output through pipes, symbolic links that lead out of the
// temporary folder, files older than an age, and a file beyond 4 GiB.
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs script text as t.cv of the catalogue through /bin/sh, so that the
// command line can pipe and redirect.
ProgramResult RunShell(const ScratchDir& catalog, const std::string& script,
                       const std::string& before, const std::string& after,
                       const std::map<std::string, std::string>& env = {}) {
    catalog.Write("t.cv", script);
    std::map<std::string, std::string> all{{"VARNEL_CATALOG", ""}};
    all.insert(env.begin(), env.end());
    const std::string command = before + kVarnelProgram + " --catalog=" + catalog.path() +
                                " --scriptexec=t.cv" + after;
    return RunProgram({"/bin/sh", "-c", command}, all);
}

void SetOld(const std::string& path) {
    struct timespec times[2] = {{978307200, 0}, {978307200, 0}}; // 2001-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FileClasses, StandardInputAndOutputThroughPipes) {
    ScratchDir dir;
    dir.Write("input.bin", std::string("a\0b\r\nend", 8));
    const ProgramResult r = RunShell(dir, R"(
var s = FileStream.readStdIn();
alert "read " + s.length + " [" + FileStream.readStdIn() + "]";
alert FileStream.writeStdOut(s) + " " + FileStream.writeStdOut(5) + " " + FileStream.writeStdOut();
// "t" makes the writers stop at the first zero byte.
var t = new FileStream("t.txt", "wt");
t.write(s);
t.close();
var b = new FileStream("b.txt", "wb");
b.write(s);
b.close();
)",
                                     "cat " + dir / "input.bin" + " | ", " | cat");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string("read 8 []\na\0b\r\nendtrue false false\n", 35));
    EXPECT_EQ(dir.Read("t.txt"), "a");
    EXPECT_EQ(dir.Read("b.txt"), std::string("a\0b\r\nend", 8));
}

TEST(FileClasses, StandardInputComesAtMostOneMebibyteAtATime) {
    ScratchDir dir;
    dir.Write("input.bin", std::string(1048576 + 100, 'x'));
    const ProgramResult r = RunShell(dir, R"(
alert FileStream.readStdIn().length + " " + FileStream.readStdIn().length + " " + FileStream.readStdIn().length;
)",
                                     "", " < " + dir / "input.bin");
    EXPECT_EQ(r.out, "1048576 100 0\n") << r.err;
}

TEST(FileClasses, DeletesNeverFollowLinksOutOfTheTemporaryFolder) {
    ScratchDir catalog, temp, outside;
    outside.Write("keep.txt", "keep");
    outside.Write("sub/inner.txt", "inner");
    temp.Write("tree/own.txt", "own");
    temp.Write("old/old.txt", "old");
    ASSERT_EQ(symlink(outside.path().c_str(), (temp / "link").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (temp / "tree/out").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (temp / "tree/file_link").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (temp / "old/link.txt").c_str()), 0);
    SetOld(outside / "keep.txt");
    SetOld(temp / "old/old.txt");
    // A folder whose name only begins with the temporary folder's.
    const std::string sibling = temp.path() + "data";
    ASSERT_EQ(mkdir(sibling.c_str(), 0700), 0);
    const ProgramResult r = RunShell(catalog, R"(
var t = FileName.expandEnvVars("%T%"), s = FileName.expandEnvVars("%S%");
alert "critical: " + FileName.isCriticalPath(t + "/tree") + " " + FileName.isCriticalPath(t + "/link/keep.txt") + " " + FileName.isCriticalPath(t + "/link") + " " + FileName.isCriticalPath(t + "/tree/out/sub") + " " + FileName.isCriticalPath(s + "/x") + " " + FileName.isCriticalPath(t + "/./tree/../tree");
alert "refused: " + FileName.deleteDir(t + "/link/sub", true) + " " + FileName.deleteDir(t + "/link", true) + " " + FileName.registerTempDir(t + "/link") + " " + FileName.deleteDir(s, true);
alert "tree: " + FileName.deleteDir(t + "/tree", true) + " " + FileName.dirExists(t + "/tree");
alert "old: " + FileName.deleteFiles(t + "/old/*.txt", 3600) + " " + FileName.deleteFiles(t + "/old/*.txt", 0) + " " + FileName.deleteFiles();
)",
                                     "", "",
                                     {{"TMPDIR", temp.path()},
                                      {"TEMP", ""},
                                      {"HOME", "/nonexistent-home"},
                                      {"T", temp.path()},
                                      {"S", sibling}});
    EXPECT_EQ(r.out, "critical: false true true true true false\n"
                     "refused: false false false false\n"
                     "tree: true false\n"
                     "old: 2 0 0\n")
        << r.err;
    EXPECT_EQ(outside.Read("keep.txt"), "keep");
    EXPECT_EQ(outside.Read("sub/inner.txt"), "inner");
    struct stat st;
    EXPECT_EQ(lstat((temp / "link").c_str(), &st), 0);
    EXPECT_EQ(stat(sibling.c_str(), &st), 0);
    rmdir(sibling.c_str());
}

TEST(FileClasses, SizesBeyondFourGibibytes) {
    ScratchDir dir;
    const std::string big = dir / "big.bin";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 5LL << 30), 0); // sparse: no disk space
    close(fd);
    const ProgramResult r = RunShell(dir, R"(
var f = new FindFiles();
f.findFile("big.*");
var s = new FileStream("big.bin", "rb");
alert f.getLength() + " " + FileName.getSize("big.bin") + " " + s.getSize() + " " + s.seek(0, 2) + " " + s.tell() + " " + s.seek(100, 0) + " " + s.tell();
)",
                                     "", "");
    EXPECT_EQ(r.out, "5368709120 5368709120 1073741824 true -1 true 100\n") << r.err;
}

} // namespace
