/*
 * Supplies the view used when no window is wanted: the setters are empty, and only message texts
 * come out, flattened by OneLine and written to standard error.
 */
#include "updater/view.h"

#include <cstdio>
#include <mutex>

namespace upfetch {

std::string OneLine(const std::string& text) {
    std::string out;
    bool inBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            // One blank stands for a whole run of breaks, so "a\r\n\r\nb" becomes "a b".
            if (!inBreak)
                out += ' ';
            inBreak = true;
            continue;
        }
        inBreak = false;
        out += c;
    }
    return out;
}

namespace {

class CHiddenView : public IUpfetchView {
public:
    void SetTitle(const std::string&) override {}
    void SetSource(const std::string&) override {}
    void SetTarget(const std::string&) override {}
    void SetExtractTo(const std::string&) override {}
    void SetStatus(const std::string&) override {}
    void SetProgressText(const std::string&) override {}
    void SetProgress(int) override {}
    void SetDownloading(bool) override {}
    void EnableStop(bool) override {}
    void ShowMessage(const std::string& text, bool) override {
        // Static, so all instances share one lock and messages from several threads come out as
        // whole lines, each flushed before the next.
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        std::fprintf(stderr, "%s\n", OneLine(text).c_str());
        std::fflush(stderr);
    }
    void SetVisible(bool) override {}
    void BringToFront(pid_t) override {}
    void Close() override {}
};

} // namespace

std::unique_ptr<IUpfetchView> MakeHiddenView() {
    return std::make_unique<CHiddenView>();
}

} // namespace upfetch
