// The plug-in's folders and names: the download folder's fallbacks, free
// names for downloads and temporary files, the writable-folder probe, the
// save-as extensions and the path helpers.
#include "Plugin/chromium/plugin_settings.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace chromium;

class DownloadNamesTest : public ::testing::Test {
protected:
    // The settings are read once per process: every test shares one home.
    static void SetUpTestSuite() {
        home_ = new ScratchDir();
        setenv("HOME", home_->path().c_str(), 1);
        setenv("XDG_DATA_HOME", (*home_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*home_ / "config").c_str(), 1);
        setenv("TMPDIR", home_->path().c_str(), 1);
        setenv("DOWNLOAD_ROOT", home_->path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        DeleteTempFiles();
        delete home_;
    }
    static ScratchDir* home_;
};
ScratchDir* DownloadNamesTest::home_ = nullptr;

TEST_F(DownloadNamesTest, TheDownloadFolderFallsBackAndNamesAreHandedOutOnce) {
    // A setting naming a folder below a file cannot be made: ~/Downloads.
    home_->Write("a-file", "x");
    IniFile(PluginSettings().UserFile())
        .Set(PluginSettings().section, "default_download_dir", home_->path() + "/a-file/sub");
    SetDownloadFolder("");
    EXPECT_EQ(DownloadFolder(), home_->path() + "/Downloads/");

    // When that folder is gone (a file now), the setting is read again: its
    // variable expanded, its separators made single, the folder made.
    IniFile(PluginSettings().UserFile())
        .Set(PluginSettings().section, "default_download_dir", "%DOWNLOAD_ROOT%//chosen");
    std::filesystem::remove_all(home_->path() + "/Downloads");
    home_->Write("Downloads", "now a file");
    SetDownloadFolder("");
    const std::string folder = home_->path() + "/chosen/";
    EXPECT_EQ(DownloadFolder(), folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A folder the user chooses is written back.
    SetDownloadFolder(home_->path() + "/chosen");
    EXPECT_EQ(IniFile(PluginSettings().UserFile()).Get(PluginSettings().section, "default_download_dir"),
              folder);

    // Free names: the name itself, then "-1", "-2" skipping names handed
    // out and files present; a released name is free again.
    home_->Write("chosen/report-2.pdf", "present");
    std::string name = "report.pdf";
    EXPECT_EQ(MakeFreeFileName(folder, name), folder + "report.pdf");
    name = "report.pdf";
    EXPECT_EQ(MakeFreeFileName(folder, name), folder + "report-1.pdf");
    name = "report.pdf";
    EXPECT_EQ(MakeFreeFileName(folder, name), folder + "report-3.pdf");
    EXPECT_EQ(name, "report-3.pdf");
    ReleaseDownloadName(folder + "report-1.pdf");
    name = "report.pdf";
    EXPECT_EQ(MakeFreeFileName(folder, name), folder + "report-1.pdf");
    // A missing folder means the download folder; a name without extension.
    name = "README";
    EXPECT_EQ(MakeFreeFileName(home_->path() + "/missing", name), folder + "README");

    // Temporary names: numbered while the file is there and kept.
    const std::string temp = MakeFreeTempName("debug.log");
    EXPECT_EQ(GetFileNamePart(temp), "debug.log");
    const std::string generated = MakeGeneratedTempName("pdf", "print");
    EXPECT_EQ(GetFolderPart(generated), GetFolderPart(temp));
    EXPECT_EQ(GetExtension(generated), "pdf");
    EXPECT_NE(MakeGeneratedTempName("pdf", "print"), generated);
}

TEST_F(DownloadNamesTest, AFolderIsWritableOnlyWhereAProbeFileCanBeMade) {
    EXPECT_TRUE(IsFolderWritable(home_->path()));
    EXPECT_FALSE(std::filesystem::exists(home_->path() + "/._fs_chk"));
    // Missing: writable when it can be made, and not left behind.
    EXPECT_TRUE(IsFolderWritable(home_->path() + "/new-folder"));
    EXPECT_FALSE(std::filesystem::exists(home_->path() + "/new-folder"));
    home_->Write("a-file", "x");
    EXPECT_FALSE(IsFolderWritable(home_->path() + "/a-file"));
    EXPECT_FALSE(IsFolderWritable(""));
    // A read-only probe file left behind says not writable.
    const std::string probe = home_->Write("probe/._fs_chk", "");
    chmod(probe.c_str(), 0444);
    EXPECT_FALSE(IsFolderWritable(home_->path() + "/probe"));
    chmod(probe.c_str(), 0644);
    EXPECT_TRUE(IsFolderWritable(home_->path() + "/probe"));
}

TEST(ChromiumPaths, HelpersAndSaveAsExtensions) {
    struct Case {
        const char* path;
        bool trailing;
        const char* normalized;
    };
    for (const Case& c : {Case{"/a//b///c/", false, "/a/b/c"}, Case{"/a/b", true, "/a/b/"},
                          Case{"/", false, "/"}, Case{"", true, ""}})
        EXPECT_EQ(NormalizePath(c.path, c.trailing), c.normalized) << c.path;
    EXPECT_EQ(GetFolderPart("/x/y/file.tar.gz"), "/x/y/");
    EXPECT_EQ(GetFileNamePart("/x/y/file.tar.gz"), "file.tar.gz");
    EXPECT_EQ(GetExtension("/x/y/file.tar.gz"), "gz");
    EXPECT_EQ(GetExtension("/x.d/file"), "");
    EXPECT_EQ(ReplaceAll("a+b+c", "+", ""), "abc");
    EXPECT_EQ(ReplaceAll("xxx", "x", "xx"), "xxxxxx");
    EXPECT_EQ(ReplaceAll("abc", "", "z"), "abc");
    // The default list, whole words only, in any case.
    EXPECT_TRUE(IsSaveAsExtension("ZIP"));
    EXPECT_TRUE(IsSaveAsExtension("7z"));
    EXPECT_FALSE(IsSaveAsExtension("z"));
    EXPECT_FALSE(IsSaveAsExtension("pdf"));
    EXPECT_FALSE(IsSaveAsExtension(""));
}

} // namespace
