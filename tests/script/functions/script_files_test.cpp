// Built-ins that read and write files, run as command-line script runs of
// the program. Every tests/script/functions/data/files/NAME.cv runs in a
// fresh copy of that folder (its input files with it) as the catalogue: it
// must print exactly NAME.out, and every file of NAME.golden/ must equal the
// file of the same name that the run wrote, byte for byte. A golden file
// named X.gunzipped is compared with the decompressed bytes of the written
// gzip file X, one named X.deciphered with the plain content of the written
// container X (read with the default key).
#include "foundation/qv_crypt_compress.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"

#include <zlib.h>

namespace {

namespace fs = std::filesystem;

const std::string kFiles = VARNEL_SOURCE_DIR "/tests/script/functions/data/files";

std::string Gunzipped(const std::string& path) {
    std::string out;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        return "<no gzip file " + path + ">";
    char buffer[4096];
    for (int n; (n = gzread(file, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    gzclose(file);
    return out;
}

std::string Deciphered(const std::string& path) {
    QVCryptCompress crypt(0);
    CNorqString text;
    if (!crypt.IsContainerFile(path, false) || !crypt.ReadFileToString(path, text))
        return "<no container " + path + ">";
    return text;
}

class FileScript : public ::testing::TestWithParam<std::string> {};

TEST_P(FileScript, PrintsItsOutputAndWritesItsGoldenFiles) {
    const std::string name = GetParam();
    ScratchDir dir;
    for (const auto& entry : fs::directory_iterator(kFiles))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), fs::path(dir.path()) / entry.path().filename());
    ExpectGoldenScriptRun(dir.path(), name);

    const fs::path golden = fs::path(kFiles) / (name + ".golden");
    ASSERT_TRUE(fs::is_directory(golden)) << golden;
    for (const auto& entry : fs::directory_iterator(golden)) {
        const fs::path file = entry.path().filename();
        const std::string want = ReadWholeFile(entry.path().string());
        if (file.extension() == ".gunzipped")
            EXPECT_EQ(Gunzipped(dir / file.stem().string()), want) << file;
        else if (file.extension() == ".deciphered")
            EXPECT_EQ(Deciphered(dir / file.stem().string()), want) << file;
        else
            EXPECT_EQ(dir.Read(file.string()), want) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, FileScript, ::testing::ValuesIn(GoldenScriptNames(kFiles)),
                         GoldenScriptTestName);

} // namespace
