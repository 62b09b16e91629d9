// The configurator's script classes through the program: every
// data/classes/NAME.cv runs as a command-line script in a copy of that folder
// that also holds the product catalogue as catalog.db, and must print
// NAME.out. Besides: the free disk space against statvfs, and the weak
// references and node handles under the bindings.
#include "configurator/objectmodel/qv_object_watch.h"
#include "configurator/objectmodel/qv_objects.h"

#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <filesystem>
#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kRun = VARNEL_SOURCE_DIR "/tests/configurator/ui/data/classes";

// The catalogue folder of this test process (tests run in parallel in one
// working folder), made on first use and removed at the end.
struct CatalogCopy {
    std::string folder = fs::absolute("cfg_catalog-" + std::to_string(getpid())).string();
    CatalogCopy() {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& e : fs::directory_iterator(kRun))
            fs::copy(e.path(), folder + "/" + e.path().filename().string());
        EXPECT_TRUE(MakeSqlite3File(
            folder + "/catalog.db",
            ReadWholeFile(VARNEL_SOURCE_DIR "/tests/catalogs/products/catalog.sql") +
                ReadWholeFile(VARNEL_SOURCE_DIR "/tests/configurator/ui/data/classes_statics.sql")));
    }
    ~CatalogCopy() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

const std::string& Catalog() {
    static const CatalogCopy copy;
    return copy.folder;
}

class CfgScriptRun : public ::testing::TestWithParam<std::string> {};

TEST_P(CfgScriptRun, PrintsItsGoldenOutput) {
    ExpectGoldenScriptRun(Catalog(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Golden, CfgScriptRun, ::testing::ValuesIn(GoldenScriptNames(kRun)),
                         GoldenScriptTestName);

// All free blocks of the volume in KiB, as statvfs gives them now.
long long FreeKiB(const std::string& path) {
    struct statvfs fs;
    if (statvfs(path.c_str(), &fs) != 0)
        return -1;
    return static_cast<long long>(fs.f_bfree) * fs.f_frsize / 1024;
}

// The volume's free space moves while other programs write; the answer
// must lie between what statvfs says just before and just after the run.
TEST(SystemClass, FreeDiskSpaceAgreesWithStatvfs) {
    ScratchDir dir;
    dir.Write("space.cv", "print(System.getFreeDiskSpace(getenv('SPACE_PATH')));\n"
                          "print(System.getFreeDiskSpace('/no/such/folder'));\n");
    const std::string path = fs::exists("/dev/shm") ? "/dev/shm" : dir.path();
    const long long before = FreeKiB(path);
    ProgramResult r = RunProgram(
        {kVarnelProgram, "--catalog=" + dir.path(), "--scriptexec=space.cv"},
        {{"VARNEL_CATALOG", ""}, {"SPACE_PATH", path}});
    const long long after = FreeKiB(path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const size_t newline = r.out.find('\n');
    ASSERT_NE(newline, std::string::npos) << r.out;
    const long long answer = std::stoll(r.out.substr(0, newline));
    const long long slack = 16 * 1024; // 16 MiB written meanwhile by others
    EXPECT_GE(answer, std::min(before, after) - slack) << before << " " << after;
    EXPECT_LE(answer, std::max(before, after) + slack) << before << " " << after;
    EXPECT_GT(answer, 0);
    EXPECT_EQ(r.out.substr(newline + 1), "0\n");
}

// Weak references and handles follow the container's life; a handle is
// found only for a session that was given it, and numbers are not reused.
TEST(ObjectWatch, ReferencesAndHandlesDieWithTheObject) {
    const size_t handlesBefore = CountObjectHandles();
    auto node = std::make_unique<CQVContainer>();
    CQVWeakRef ref(node.get()), second(node.get());
    EXPECT_EQ(ref.Get(), node.get());
    const int64_t handle = GetObjectHandle("SN7", node.get());
    EXPECT_GT(handle, 0);
    EXPECT_EQ(GetObjectHandle("SN7", node.get()), handle);
    EXPECT_EQ(FindObjectByHandle("SN7", handle), node.get());
    EXPECT_EQ(FindObjectByHandle("SN8", handle), nullptr);
    EXPECT_EQ(FindObjectByHandle("SN7", handle + 1000), nullptr);
    EXPECT_EQ(CountObjectHandles(), handlesBefore + 1);

    node.reset();
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_EQ(FindObjectByHandle("SN7", handle), nullptr);
    EXPECT_EQ(CountObjectHandles(), handlesBefore);

    // A new object, even at the same address, gets a new number.
    auto other = std::make_unique<CQVContainer>();
    const int64_t next = GetObjectHandle("SN7", other.get());
    EXPECT_GT(next, handle);
    EXPECT_EQ(CQVWeakRef(other.get()).Get(), other.get());
    DropSessionHandles("SN7");
    EXPECT_EQ(FindObjectByHandle("SN7", next), nullptr);
    EXPECT_EQ(CountObjectHandles(), handlesBefore);
}

} // namespace
