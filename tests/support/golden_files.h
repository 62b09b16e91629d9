#pragma once
// Golden script runs that read and write files. NAME.cv of a folder runs in
// a fresh scratch copy of that folder (its input files with it) as the
// catalogue: it must print exactly NAME.out (see golden_scripts.h), and
// every file of NAME.golden/ must equal the file of the same name that the
// run wrote, byte for byte. A golden file named X.gunzipped is compared with
// the decompressed bytes of the written gzip file X, one named X.deciphered
// with the plain content of the written container X (read with the default
// key), one named X.hex with the bytes of X as lowercase hexadecimal.
//
// Input files named X.hex are written into the copy as the bytes X they
// spell, so binary inputs stay text in the source tree. An input file
// named X.symlink holds two lines, a path in the copy and a link target: the
// copy gets that symbolic link (parent folders made), as git keeps no link
// that points out of or around a fixture.

#include "foundation/qv_crypt_compress.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"

#include <cctype>
#include <zlib.h>

inline std::string GunzippedFile(const std::string& path) {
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

inline std::string DecipheredFile(const std::string& path) {
    QVCryptCompress crypt(0);
    CNorqString text;
    if (!crypt.IsContainerFile(path, false) || !crypt.ReadFileToString(path, text))
        return "<no container " + path + ">";
    return text;
}

inline std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes a hexadecimal text spells; white space is skipped.
inline std::string FromHex(const std::string& text) {
    std::string out, pair;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        pair += c;
        if (pair.size() == 2) {
            out += static_cast<char>(std::stoi(pair, nullptr, 16));
            pair.clear();
        }
    }
    return out;
}

inline void ExpectGoldenFileScriptRun(const std::string& filesDir, const std::string& name) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    for (const auto& entry : fs::directory_iterator(filesDir)) {
        if (!entry.is_regular_file())
            continue;
        const fs::path file = entry.path().filename();
        if (file.extension() == ".hex") {
            dir.Write(file.stem().string(), FromHex(ReadWholeFile(entry.path().string())));
        } else if (file.extension() == ".symlink") {
            const std::string spec = ReadWholeFile(entry.path().string());
            const size_t feed = spec.find('\n');
            ASSERT_NE(feed, std::string::npos) << entry.path();
            const fs::path link = fs::path(dir.path()) / spec.substr(0, feed);
            std::string target = spec.substr(feed + 1);
            while (!target.empty() && (target.back() == '\n' || target.back() == '\r'))
                target.pop_back();
            fs::create_directories(link.parent_path());
            fs::create_directory_symlink(target, link);
        } else
            fs::copy_file(entry.path(), fs::path(dir.path()) / file);
    }
    ExpectGoldenScriptRun(dir.path(), name);

    const fs::path golden = fs::path(filesDir) / (name + ".golden");
    ASSERT_TRUE(fs::is_directory(golden)) << golden;
    for (const auto& entry : fs::directory_iterator(golden)) {
        const fs::path file = entry.path().filename();
        const std::string want = ReadWholeFile(entry.path().string());
        const std::string written = dir / file.stem().string();
        if (file.extension() == ".gunzipped")
            EXPECT_EQ(GunzippedFile(written), want) << file;
        else if (file.extension() == ".deciphered")
            EXPECT_EQ(DecipheredFile(written), want) << file;
        else if (file.extension() == ".hex")
            EXPECT_EQ(ToHex(ReadWholeFile(written)), ToHex(FromHex(want))) << file;
        else
            EXPECT_EQ(dir.Read(file.string()), want) << file;
    }
}
