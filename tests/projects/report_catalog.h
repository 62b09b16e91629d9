#pragma once
// A copy of the reports catalogue for one test program: its databases made
// from SQL text, its pictures written with FreeImage, the golden scripts
// beside them.

#include "tests/support/sqlite_file.h"

#include <FreeImage.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace reports {

namespace fs = std::filesystem;

// A w x h picture with a colour gradient, of 24 bits (or converted to the
// bits given), saved in the format.
inline bool WritePicture(const std::string& path, FREE_IMAGE_FORMAT format, int w, int h,
                         int bits = 24) {
    FIBITMAP* dib = FreeImage_Allocate(w, h, 24);
    if (!dib)
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            RGBQUAD c{static_cast<BYTE>(x * 255 / (w > 1 ? w - 1 : 1)),
                      static_cast<BYTE>(y * 255 / (h > 1 ? h - 1 : 1)), 128, 0};
            FreeImage_SetPixelColor(dib, x, y, &c);
        }
    if (bits == 8) {
        FIBITMAP* q = FreeImage_ColorQuantize(dib, FIQ_WUQUANT);
        FreeImage_Unload(dib);
        dib = q;
    }
    const bool ok = dib && FreeImage_Save(format, dib, path.c_str(), 0);
    if (dib)
        FreeImage_Unload(dib);
    return ok;
}

// An enhanced metafile header only: its frame in 0.01 mm (5080 x 2540 gives
// 192 x 96 pixels).
inline void WriteEmf(const std::string& path) {
    unsigned char bytes[108] = {};
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    put32(0, 1);
    put32(4, 108);
    put32(24, 0);
    put32(28, 0);
    put32(32, 5080);
    put32(36, 2540);
    bytes[40] = ' ', bytes[41] = 'E', bytes[42] = 'M', bytes[43] = 'F';
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(bytes), sizeof bytes);
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the catalogue below the folder; answers its path.
inline std::string MakeCatalog(const std::string& folder) {
    const std::string src = VARNEL_SOURCE_DIR "/tests/catalogs/reports";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy(src, folder, fs::copy_options::recursive);
    for (const auto& e : fs::directory_iterator(VARNEL_SOURCE_DIR "/tests/projects/data/run"))
        fs::copy(e.path(), folder + "/" + e.path().filename().string());
    EXPECT_TRUE(MakeSqlite3File(folder + "/catalog.db", ReadAll(src + "/catalog.sql")));
    EXPECT_TRUE(MakeSqlite3File(folder + "/old.db", ReadAll(src + "/old.sql")));
    fs::create_directories(folder + "/pics");
    EXPECT_TRUE(WritePicture(folder + "/pics/small.png", FIF_PNG, 3, 2));
    EXPECT_TRUE(WritePicture(folder + "/pics/photo.jpg", FIF_JPEG, 16, 8));
    EXPECT_TRUE(WritePicture(folder + "/pics/flat.bmp", FIF_BMP, 4, 4));
    EXPECT_TRUE(WritePicture(folder + "/pics/few.gif", FIF_GIF, 4, 4, 8));
    WriteEmf(folder + "/pics/drawing.emf");
    return folder;
}

} // namespace reports
