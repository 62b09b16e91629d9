#pragma once
// The program log switched on into a file of a scratch folder while the
// object lives.

#include "foundation/log_file.h"

#include "tests/support/scratch_dir.h"

#include <string>

class ScratchLog {
public:
    explicit ScratchLog(const ScratchDir& dir) : m_path(dir / "log.txt") {
        CLogFile* log = GetLogFile();
        log->SetFileName(m_path.c_str());
        log->SetEnabled(true);
    }
    ~ScratchLog() {
        GetLogFile()->Close();
        GetLogFile()->SetEnabled(false);
    }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;

    // Everything logged so far.
    std::string Text() const {
        GetLogFile()->Flush();
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string m_path;
};
