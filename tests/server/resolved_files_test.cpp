// The kept request paths and the bytes of small files kept with them.
#include "server/resolved_files.h"

#include "tests/support/scratch_dir.h"
#include "tests/support/settled_file.h"

#include <gtest/gtest.h>

namespace {

// Keeps the path and its bytes as read now; the lstat it was read as.
struct stat KeepWithBytes(ResolvedFiles& files, const std::string& folder, const std::string& path,
                          const std::string& bytes) {
    struct stat st {};
    EXPECT_TRUE(files.Keep(folder, path)) << path;
    lstat(path.c_str(), &st);
    files.KeepBytes(folder, path, st, bytes);
    return st;
}

} // namespace

TEST(ResolvedFiles, KeptBytesAreHandedOutOnlyForTheirVersion) {
    ScratchDir dir;
    const std::string file = dir.Write("a.txt", "first\n");
    ASSERT_TRUE(WaitUntilSettled(file));
    ResolvedFiles files;
    KeepWithBytes(files, dir.path(), file, "first\n");
    struct stat st;
    KeptBytes bytes;
    ASSERT_TRUE(files.Find(dir.path(), file, st, &bytes));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "first\n");
    // Rewritten in place with the same size: found changed, no bytes.
    dir.Write("a.txt", "again\n");
    bytes.reset();
    EXPECT_FALSE(files.Find(dir.path(), file, st, &bytes));
    EXPECT_FALSE(bytes);
    // A file written moments ago may still be written within the same tick
    // of the file clock: its path is kept, its bytes are not.
    const std::string young = dir.Write("young.txt", "young\n");
    KeepWithBytes(files, dir.path(), young, "young\n");
    const long age = FileAgeMs(young);
    ASSERT_TRUE(files.Find(dir.path(), young, st, &bytes));
    // (A machine too busy to get here within the clock's margin says nothing.)
    if (age >= 0 && age < 100) {
        EXPECT_FALSE(bytes);
    }
    // Bytes that are not the whole file, or more than a small file holds.
    const std::string big = dir.Write("big.txt", std::string(ResolvedFiles::kMaxFileBytes + 1, 'b'));
    const std::string part = dir.Write("part.txt", "whole file\n");
    ASSERT_TRUE(WaitUntilSettled(big));
    ASSERT_TRUE(WaitUntilSettled(part));
    KeepWithBytes(files, dir.path(), big, std::string(ResolvedFiles::kMaxFileBytes + 1, 'b'));
    KeepWithBytes(files, dir.path(), part, "whole");
    for (const std::string& path : {big, part}) {
        ASSERT_TRUE(files.Find(dir.path(), path, st, &bytes)) << path;
        EXPECT_FALSE(bytes) << path;
    }
}

TEST(ResolvedFiles, ManySmallFilesStayWithinTheBound) {
    ScratchDir dir;
    const std::string bytes(ResolvedFiles::kMaxFileBytes, 'x');
    const int count = static_cast<int>(ResolvedFiles::kMaxTotalBytes / bytes.size()) * 2;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(dir.Write("f" + std::to_string(i) + ".txt", bytes));
    ASSERT_TRUE(WaitUntilSettled(paths.back()));
    ResolvedFiles files;
    struct stat st;
    KeptBytes kept;
    for (const std::string& path : paths) {
        KeepWithBytes(files, dir.path(), path, bytes);
        ASSERT_LE(files.BytesHeld(), ResolvedFiles::kMaxTotalBytes);
        // The first file is asked for again and again: it stays.
        ASSERT_TRUE(files.Find(dir.path(), paths.front(), st, &kept));
        EXPECT_TRUE(kept) << path;
    }
    EXPECT_EQ(files.BytesHeld(), ResolvedFiles::kMaxTotalBytes);
    // The files used longest ago went; the newest is there.
    ASSERT_TRUE(files.Find(dir.path(), paths[1], st, &kept));
    EXPECT_FALSE(kept);
    ASSERT_TRUE(files.Find(dir.path(), paths.back(), st, &kept));
    EXPECT_TRUE(kept);
    files.Clear();
    EXPECT_EQ(files.BytesHeld(), 0u);
}
