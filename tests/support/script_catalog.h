#pragma once
// A scratch catalogue folder for golden script runs against files that the
// test makes: every file of a data folder (scripts and their golden
// outputs) is copied in, the test adds its databases and runs a script.

#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <string>

class ScriptCatalog {
public:
    explicit ScriptCatalog(const std::string& dataDir) {
        for (const auto& entry : std::filesystem::directory_iterator(dataDir))
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename().string());
    }
    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& rel) const { return dir_ / rel; }
    const ScratchDir& dir() const { return dir_; }

    // Puts a text in place of every occurrence of a placeholder in a file.
    void Replace(const std::string& file, const std::string& placeholder, const std::string& text) {
        std::string bytes = dir_.Read(file);
        for (size_t at = 0; (at = bytes.find(placeholder, at)) != std::string::npos;
             at += text.size())
            bytes.replace(at, placeholder.size(), text);
        dir_.Write(file, bytes);
    }

    // Runs NAME.cv with this folder as the catalogue; it must print NAME.out.
    ProgramResult Run(const std::string& name) const { return ExpectGoldenScriptRun(path(), name); }

private:
    ScratchDir dir_;
};
