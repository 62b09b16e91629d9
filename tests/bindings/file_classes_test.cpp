// Runs of the file classes that need more than a golden folder: standard
// input and output through pipes, symbolic links that lead out of the
// temporary folder, files older than an age, and a file beyond 4 GiB.
#include "foundation/app_services.h"
#include "foundation/document_root.h"
#include "foundation/store.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_engine.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs script text as t.cv of the catalogue through /bin/sh, so that the
// command line can pipe and redirect.
ProgramResult RunShell(const ScratchDir& catalog, const std::string& script,
                       const std::string& before, const std::string& after,
                       const std::map<std::string, std::string>& env = {}) {
    // The name has to match the --scriptexec argument below, and the folder is handed over as the
    // catalogue.
    catalog.Write("t.cv", script);
    std::map<std::string, std::string> all{{"VARNEL_CATALOG", ""}};
    // insert keeps keys that are already present, so a VARNEL_CATALOG passed in env would not
    // replace the entry set above.
    all.insert(env.begin(), env.end());
    // before and after go into the command as shell text. before stands directly in front of the
    // program, so it has to end with its own separator, as in "cat file | ".
    const std::string command = before + kVarnelProgram + " --catalog=" + catalog.path() +
                                " --scriptexec=t.cv" + after;
    return RunProgram({"/bin/sh", "-c", command}, all);
}

void SetOld(const std::string& path) {
    // The first entry is the access time and the second the modification time. With flag 0 a link
    // is followed, so its target would change. A failed ASSERT leaves only this helper, not the
    // calling test.
    struct timespec times[2] = {{978307200, 0}, {978307200, 0}}; // 2001-01-01
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FileClasses, StandardInputAndOutputThroughPipes) {
    ScratchDir dir;
    // The explicit length keeps the bytes after the zero; without it the text would end after "a".
    dir.Write("input.bin", std::string("a\0b\r\nend", 8));
    // The second readStdIn meets the end of the input and gives an empty text, hence "[]".
    // writeStdOut gives false for a number and for no argument.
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
    // The bytes of writeStdOut come before "true" because the call runs while the text for alert
    // is still being built. The length is 10 for the first line, 8 for the data and 17 for the
    // last line: 35.
    EXPECT_EQ(r.out, std::string("read 8 []\na\0b\r\nendtrue false false\n", 35));
    EXPECT_EQ(dir.Read("t.txt"), "a");
    EXPECT_EQ(dir.Read("b.txt"), std::string("a\0b\r\nend", 8));
}

TEST(FileClasses, StandardInputComesAtMostOneMebibyteAtATime) {
    ScratchDir dir;
    // 100 bytes more than one read returns: the first call gives 1048576, the second the remaining
    // 100, and the third 0 at the end.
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
    // Four links lead outside: one directly in the temporary folder, a folder and a file link
    // inside the tree to be deleted, and one among the files matched by *.txt.
    ASSERT_EQ(symlink(outside.path().c_str(), (temp / "link").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (temp / "tree/out").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (temp / "tree/file_link").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep.txt").c_str(), (temp / "old/link.txt").c_str()), 0);
    // The target is made old because deleteFiles judges a link by its target's age: the link
    // itself is new, yet the limit of 3600 seconds must remove both it and old.txt, giving 2.
    SetOld(outside / "keep.txt");
    SetOld(temp / "old/old.txt");
    // A folder whose name only begins with the temporary folder's.
    const std::string sibling = temp.path() + "data";
    ASSERT_EQ(mkdir(sibling.c_str(), 0700), 0);
    // TMPDIR names the temporary folder for the program, while T and S only carry the paths into
    // the script. A path through a link is critical, but "/./tree/../tree" is not, as it resolves
    // to a folder inside. deleteDir on the tree removes its links without entering them.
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
    // lstat looks at the link itself; stat would follow it and succeed for the folder outside.
    EXPECT_EQ(lstat((temp / "link").c_str(), &st), 0);
    EXPECT_EQ(stat(sibling.c_str(), &st), 0);
    // The sibling lies beside the scratch folder, not in it, so it is removed by hand.
    rmdir(sibling.c_str());
}

TEST(FileClasses, SizesBeyondFourGibibytes) {
    ScratchDir dir;
    const std::string big = dir / "big.bin";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 5LL makes the shift 64 bits wide: 5 * 2^30 = 5368709120 does not fit a 32-bit int.
    ASSERT_EQ(ftruncate(fd, 5LL << 30), 0); // sparse: no disk space
    close(fd);
    const ProgramResult r = RunShell(dir, R"(
var f = new FindFiles();
f.findFile("big.*");
var s = new FileStream("big.bin", "rb");
alert f.getLength() + " " + FileName.getSize("big.bin") + " " + s.getSize() + " " + s.seek(0, 2) + " " + s.tell() + " " + s.seek(100, 0) + " " + s.tell();
)",
                                     "", "");
    // getLength and FileName.getSize give the full size, the stream's getSize its low 32 bits:
    // 5368709120 - 4294967296 = 1073741824. tell gives -1 at the end of the file and 100 after the
    // seek back.
    EXPECT_EQ(r.out, "5368709120 5368709120 1073741824 true -1 true 100\n") << r.err;
}

} // namespace

// The FileName methods over the server's document root and aliases, in the
// process (a command-line run registers no aliases).
namespace {

class FileNameServerPaths : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(program_.path());
        GetGlobalStore().SetString("CATALOG.SOCKETSERVER.DOCUMENT_ROOT", root_.path().c_str());
        // Follows the change of the document root and comes before the aliases are added; TearDown
        // calls it again once the root setting is deleted.
        ResetDocumentTables();
        root_.Write("a.txt", "a");
        root_.Write("pics/x.png", "x");
        // Alias folders are placed below the document root.
        ASSERT_TRUE(AddAliasPath("img", "pics"));
        other_.Write("x.png", "x");
        const std::string otherName = std::filesystem::path(other_.path()).filename().string();
        // As aliases start at the document root, "../" is needed to reach other_. This relies on
        // both scratch folders having the same parent.
        ASSERT_TRUE(AddAliasPath("ext", ("../" + otherName).c_str()));
        engine_ = std::make_unique<TestScriptEngine>();
    }
    void TearDown() override {
        engine_.reset();
        GetGlobalStore().Delete("CATALOG.SOCKETSERVER.DOCUMENT_ROOT");
        ResetDocumentTables();
        GetApp()->SetProgramFolder(savedFolder_);
    }
    std::string Eval(const std::string& text) { return engine_->Eval(text); }

    ScratchDir program_, root_, other_;
    CNorqString savedFolder_;
    std::unique_ptr<TestScriptEngine> engine_;
};

TEST_F(FileNameServerPaths, MapBetweenUrlPathsAndFiles) {
    const std::string root = root_.path(), pics = root + "/pics", other = other_.path();
    EXPECT_EQ(Eval("return FileName.getDocumentRoot();"), root);
    EXPECT_EQ(Eval("return FileName.getLocalPath('a/b.txt');"), root + "/a/b.txt");
    EXPECT_EQ(Eval("return FileName.getLocalPath('/img/sub/x.png');"), pics + "/sub/x.png");
    EXPECT_EQ(Eval("return FileName.getAliasDir('/img/x.png');"), pics + "/x.png");
    // The alias name alone, with nothing after it, is not replaced and is placed below the root
    // like an ordinary path.
    EXPECT_EQ(Eval("return FileName.getLocalPath('/img');"), root + "/img");
    // The document root comes first; an alias folder outside it has its prefix.
    EXPECT_EQ(Eval("return FileName.getWebPath('" + pics + "/x.png');"), "/pics/x.png");
    // The second argument true leaves out the leading slash.
    EXPECT_EQ(Eval("return FileName.getWebPath('" + other + "/x.png', true);"), "ext/x.png");
    EXPECT_EQ(Eval("return FileName.getLocalPath('/ext/x.png');"), other + "/x.png");
    EXPECT_EQ(Eval("return FileName.getWebPath('" + root + "/a.txt');"), "/a.txt");
    // A file outside the root and the alias folders has no web path; the brackets make the empty
    // answer visible.
    EXPECT_EQ(Eval("return '[' + FileName.getWebPath('/etc/passwd') + ']';"), "[]");
    // Without an argument getLocalPath takes the object's own name as a URL path, so the root is
    // put in front of a path that is already full. With an argument it resolves the alias.
    EXPECT_EQ(Eval("var f = new FileName('" + pics + "/x.png'); return f.getWebPath() + ' ' + "
                   "f.getLocalPath() + ' ' + f.getLocalPath('/img/y.png');"),
              "/pics/x.png " + root + pics + "/x.png " + pics + "/y.png");
    // What the server may send counts as the catalogue's own.
    EXPECT_EQ(Eval("return FileName.isCriticalPath('" + pics + "/x.png') + ' ' + "
                   "FileName.isCriticalPath('" + root + "/a.txt') + ' ' + "
                   "FileName.isCriticalPath('" + other + "/x.png') + ' ' + "
                   "FileName.isCriticalPath('/etc/passwd');"),
              "false false false true");
}

} // namespace
