#pragma once
// A fresh folder below the test's working folder, removed with its contents
// when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class ScratchDir {
public:
    ScratchDir() : ScratchDir(std::string()) {}
    // Below base instead of the working folder (when base is not empty).
    explicit ScratchDir(const std::string& base) {
        std::string templ = (base.empty() ? std::string() : base + "/") + "scratch-XXXXXX";
        path_ = std::filesystem::absolute(mkdtemp(templ.data())).string();
    }
    ~ScratchDir() {
        std::error_code ec;
        // Give back write access so that read-only entries can go.
        for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            if (!e.is_symlink())
                std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

    // Writes a file (and its folders) below the scratch folder.
    std::string Write(const std::string& rel, const std::string& bytes) const {
        std::filesystem::path p = std::filesystem::path(path_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string Read(const std::string& rel) const {
        std::ifstream in(std::filesystem::path(path_) / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};
