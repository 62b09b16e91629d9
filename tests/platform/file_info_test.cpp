/*
 * Checks file attributes, directory listings, drive types, GUIDs, standard folders, environment
 * references and error texts against the live system. Tests that need files build them in a
 * ScratchDir, call the platform function and compare with literal values. Tests that change
 * environment variables first create an EnvGuard, which puts the earlier value back when the scope
 * ends. Removal of the private temp folder at process exit is watched from outside: a forked child
 * creates the folder and reports its path through a file, and the parent looks for it afterwards.
 */
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/guid.h"

#include "tests/support/scratch_dir.h"
#include "tests/support/text_forms.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

// Keeps the order of the list, so a comparison also checks the order in which ListDirectory
// delivers entries.
std::vector<std::string> Names(const std::vector<FileInfo>& list) {
    std::vector<std::string> names;
    for (const FileInfo& f : list)
        names.push_back(f.name);
    return names;
}

} // namespace

TEST(FileAttributes, FromModeAndName) {
    ScratchDir dir;
    dir.Write("plain.txt", "12345");
    dir.Write(".hidden", "");
    dir.Write("locked.txt", "");
    chmod((dir / "locked.txt").c_str(), 0444);
    mkdir((dir / "Folder").c_str(), 0755);
    mkfifo((dir / "pipe").c_str(), 0644);
    symlink("Folder", (dir / "link").c_str());
    // The target does not exist, so following this link fails; the link must still be reported,
    // without a directory flag.
    symlink("missing", (dir / "dangling").c_str());

    FileInfo info;
    ASSERT_TRUE(GetFileInfo(dir / "plain.txt", info));
    // Compared with ==, not by testing a bit: kAttrNormal stands alone when nothing else applies,
    // and the hidden or read-only flag replaces it below.
    EXPECT_EQ(info.attributes, kAttrNormal);
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.name, "plain.txt");
    EXPECT_GT(info.lastWriteTime, 1600000000);
    EXPECT_GT(info.creationTime, 1600000000);

    EXPECT_EQ(GetFileAttributes(dir / ".hidden"), kAttrHidden);
    EXPECT_EQ(GetFileAttributes(dir / "locked.txt"), kAttrReadOnly);
    EXPECT_EQ(GetFileAttributes(dir / "folder"), kAttrDirectory) << "found in another case";
    EXPECT_EQ(GetFileAttributes(dir / "pipe"), kAttrSystem);
    // The directory bit comes from the link's target and the reparse bit from the link itself.
    EXPECT_EQ(GetFileAttributes(dir / "link"), kAttrDirectory | kAttrReparsePoint);
    EXPECT_EQ(GetFileAttributes(dir / "dangling"), kAttrReparsePoint);
    EXPECT_EQ(GetFileAttributes(dir / "absent"), kInvalidAttributes);

    // Clearing the flag has to give the 0444 file a write permission again, so its attributes fall
    // back to normal.
    EXPECT_TRUE(SetReadOnly(dir / "locked.txt", false));
    EXPECT_EQ(GetFileAttributes(dir / "locked.txt"), kAttrNormal);
    EXPECT_TRUE(SetReadOnly(dir / "plain.txt", true));
    EXPECT_EQ(GetFileAttributes(dir / "plain.txt"), kAttrReadOnly);
    EXPECT_FALSE(SetReadOnly(dir / "link", true)) << "links are left alone";
    EXPECT_FALSE(SetReadOnly(dir / "absent", true));
}

TEST(FileListing, PatternsOrderAndDots) {
    ScratchDir dir;
    dir.Write("Data/b.txt", "");
    dir.Write("Data/A.TXT", "");
    dir.Write("Data/c.db", "");
    dir.Write("Data/readme", "");
    dir.Write("Data/..\\..\\evil", ""); // one Linux name holding backslashes
    std::vector<FileInfo> list;

    // The folder was created as "Data" and is asked for as "data" behind backslashes, so
    // separators and case are both translated before the folder is opened.
    ASSERT_TRUE(ListDirectory(dir.path() + "\\data\\*.*", list));
    // The name with backslashes is left out although *.* would match it: handed on as a Windows
    // path, it would climb out of the folder. "readme" is present because *.* also takes names
    // without a dot.
    EXPECT_EQ(Names(list),
              (std::vector<std::string>{".", "..", "A.TXT", "b.txt", "c.db", "readme"}));
    EXPECT_EQ(list[0].attributes & kAttrDirectory, kAttrDirectory);
    EXPECT_EQ(list[0].attributes & kAttrHidden, 0u) << "the dots are not hidden files";

    // The same vector is reused, so the call has to replace the old entries; appending would give
    // eight names here instead of two.
    ASSERT_TRUE(ListDirectory(dir.path() + "/Data/*.txt", list));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A.TXT", "b.txt"}));

    ASSERT_TRUE(ListDirectory(dir.path() + "/Data/C.DB", list));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c.db"}));

    // A pattern without matches is a success with an empty list, unlike the missing name part and
    // the missing folder below, which return false.
    ASSERT_TRUE(ListDirectory(dir.path() + "/Data/*.xml", list));
    EXPECT_TRUE(list.empty());

    EXPECT_FALSE(ListDirectory(dir.path() + "/Data/", list)) << "no name part";
    EXPECT_FALSE(ListDirectory(dir.path() + "/none/*", list));
}

TEST(FileListing, PatternWithoutFolderListsTheCurrentFolder) {
    ScratchDir dir;
    dir.Write("Only.one", "");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::vector<FileInfo> list;
    // The result is held back until the old folder is restored. The working directory belongs to
    // the whole process, and a failing ASSERT returns at once, which would leave later tests
    // running in the scratch folder.
    bool ok = ListDirectory("*.one", list);
    ASSERT_EQ(chdir(old), 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Only.one"}));
}

TEST(DriveTypes, FromTheFileSystem) {
    ScratchDir dir;
    const int here = GetDriveType(dir.path());
    struct statfs fs;
    ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
    // The expected type is computed from statfs, so the test passes wherever the scratch folder
    // happens to be mounted.
    EXPECT_EQ(here, fs.f_type == 0x01021994 ? kDriveRamdisk : kDriveFixed);
    // A path that does not exist is judged by its nearest existing folder.
    EXPECT_EQ(GetDriveType(dir.path() + "\\not\\there.db"), here);
    struct statfs shm;
    if (statfs("/dev/shm", &shm) == 0 && shm.f_type == 0x01021994) {
        EXPECT_EQ(GetDriveType("/dev/shm"), kDriveRamdisk);
    }
}

TEST(Guids, RandomVersionFourInRpcTextForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string g = NewGuidText();
        ASSERT_TRUE(IsGuidText(g)) << g;
        // In the 8-4-4-4-12 layout the third group starts at index 8+1+4+1 = 14, where the version
        // digit stands, and the fourth at 14+4+1 = 19, where the variant digit stands. The
        // variant's top bits are 10, giving 8, 9, a or b; the search also demands lower case.
        EXPECT_EQ(g[14], '4') << "version 4";
        EXPECT_NE(std::string_view("89ab").find(g[19]), std::string_view::npos) << "RFC variant";
        seen.insert(g);
    }
    // The set drops duplicates, so a size of 100 means that no text was repeated.
    EXPECT_EQ(seen.size(), 100u);
}

// Remembers one environment variable and restores it on destruction. An unset variable is told
// apart from an empty one, so it is unset again and not left as "".
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        const char* v = getenv(name);
        had_ = v != nullptr;
        // The text is copied because a later setenv or unsetenv can invalidate the pointer from
        // getenv.
        if (had_)
            old_ = v;
    }
    ~EnvGuard() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Kept as a pointer, not copied: the name must outlive the guard, as the string literals used
    // here do.
    const char* name_;
    bool had_;
    std::string old_;
};

TEST(Folders, TemporaryAndConfigurationFolders) {
    EnvGuard tmp("TMPDIR"), xdg("XDG_CONFIG_HOME"), home("HOME");
    ScratchDir dir;
    setenv("TMPDIR", (dir.path() + "/").c_str(), 1);
    EXPECT_EQ(TempBaseFolder(), dir.path());
    // A relative TMPDIR is ignored in favour of /tmp, since its meaning would change with the
    // working directory.
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(TempBaseFolder(), "/tmp");
    setenv("TMPDIR", dir.path().c_str(), 1);

    // The private folder is ours alone and comes back after being removed.
    ASSERT_TRUE(RemovePrivateTempFolderIfEmpty());
    std::string priv = PrivateTempFolder();
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    ASSERT_EQ(priv.rfind(dir.path() + "/varnel-", 0), 0u) << priv;
    struct stat st;
    ASSERT_EQ(stat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second call returns the existing folder and does not make another one.
    EXPECT_EQ(PrivateTempFolder(), priv);
    // Write takes a path relative to dir, so the scratch path and its slash are cut off: with dir
    // "/t/s", "/t/s/varnel-1" becomes "varnel-1".
    dir.Write(priv.substr(dir.path().size() + 1) + "/f", "");
    EXPECT_FALSE(RemovePrivateTempFolderIfEmpty()) << "a folder with files stays";
    unlink((priv + "/f").c_str());
    EXPECT_TRUE(RemovePrivateTempFolderIfEmpty());
    std::string again = PrivateTempFolder();
    EXPECT_FALSE(again.empty());
    EXPECT_EQ(stat(again.c_str(), &st), 0);
    EXPECT_TRUE(RemovePrivateTempFolderIfEmpty());

    setenv("XDG_CONFIG_HOME", "/cfg/here/", 1);
    EXPECT_EQ(UserConfigFolder(), "/cfg/here");
    // Without XDG_CONFIG_HOME the folder is derived from HOME with "/.config" added.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(UserConfigFolder(), "/home/someone/.config");

    EXPECT_EQ(ExecutableFolder(), std::string(VARNEL_BINARY_DIR) + "/tests");
}

TEST(Environment, PercentReferences) {
    EnvGuard a("VARNEL_T_A"), b("VARNEL_T_UNSET");
    setenv("VARNEL_T_A", "alpha", 1);
    unsetenv("VARNEL_T_UNSET");
    EXPECT_EQ(GetEnvironment("VARNEL_T_A"), "alpha");
    EXPECT_EQ(GetEnvironment("VARNEL_T_UNSET"), "");
    EXPECT_EQ(GetEnvironment("A=B"), "");
    // A reference to an unset variable stays as written, and its closing percent sign may open the
    // next one: in "%VARNEL_T_UNSET%VARNEL_T_A%" the first name is unknown, so "%VARNEL_T_UNSET"
    // is copied and the second % starts VARNEL_T_A, which gives "alpha".
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%VARNEL_T_A%\\x", "alpha\\x"},
        {"a%VARNEL_T_A%b%VARNEL_T_A%", "aalphabalpha"},
        {"%VARNEL_T_UNSET%x", "%VARNEL_T_UNSET%x"},
        {"100% sure", "100% sure"},
        {"%VARNEL_T_UNSET%VARNEL_T_A%", "%VARNEL_T_UNSETalpha"},
        {"%%", "%%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandEnvironmentReferences(c.in), c.out) << c.in;
}

TEST(ErrorTexts, NumberAndMessage) {
    EXPECT_EQ(ErrorText(2), "2 No such file or directory");
}

namespace {

// Runs body in a child process that ends with exit(0) (so atexit handlers
// run) and answers the text the child wrote to the file "out" of dir.
std::string InChild(const ScratchDir& dir, void (*body)(const std::string& out)) {
    pid_t pid = fork();
    if (pid == 0) {
        body(dir / "out");
        exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An ASSERT cannot be used in a function that returns a value, so a failed child is recorded
    // and the caller continues with whatever text was written.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return dir.Read("out");
}

void MakePrivateFolder(const std::string& out, bool leaveFile) {
    // The child inherits the parent's memory, including a private folder the parent may have
    // created. Dropping it first makes the next call create one under the current TMPDIR.
    RemovePrivateTempFolderIfEmpty();
    std::string folder = PrivateTempFolder();
    if (leaveFile)
        fclose(fopen((folder + "/left").c_str(), "w"));
    FILE* f = fopen(out.c_str(), "w");
    fputs(folder.c_str(), f);
    fclose(f);
}

} // namespace

TEST(Folders, EmptyPrivateFolderEndsWithTheProcess) {
    EnvGuard tmp("TMPDIR");
    ScratchDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    struct stat st;
    // InChild takes a plain function pointer, so the lambda may not capture anything; the flag is
    // therefore fixed inside its body.
    const std::string empty =
        InChild(dir, [](const std::string& out) { MakePrivateFolder(out, false); });
    ASSERT_EQ(empty.rfind(dir.path() + "/varnel-", 0), 0u) << empty;
    EXPECT_NE(stat(empty.c_str(), &st), 0) << "removed at exit";
    const std::string used =
        InChild(dir, [](const std::string& out) { MakePrivateFolder(out, true); });
    ASSERT_FALSE(used.empty());
    EXPECT_EQ(stat((used + "/left").c_str(), &st), 0) << "a folder with files stays";
}
