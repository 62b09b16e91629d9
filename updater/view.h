#pragma once
// What the updater's dialog shows. CUpfetchDlg calls these on the main
// thread only; with "--hide" the hidden view shows nothing and writes each
// message box's text to standard error as one line.

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace upfetch {

class CUpfetchDlg;

class IUpfetchView {
public:
    virtual ~IUpfetchView() = default;
    virtual void SetTitle(const std::string& text) = 0;
    virtual void SetSource(const std::string& text) = 0;
    virtual void SetTarget(const std::string& text) = 0;
    virtual void SetExtractTo(const std::string& text) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgressText(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // While a download runs the edits, Start, Exit and About are disabled
    // and Stop is enabled; afterwards Start, Exit and About come back (the
    // edits stay disabled).
    virtual void SetDownloading(bool running) = 0;
    virtual void EnableStop(bool enable) = 0;
    // A modal message box; error gives it the error icon.
    virtual void ShowMessage(const std::string& text, bool error) = 0;
    virtual void SetVisible(bool visible) = 0;
    // Brings the first visible top-level window of that process that has a
    // title to the front (before the process is asked to close).
    virtual void BringToFront(pid_t pid) = 0;
    // The dialog goes; the main loop is ended by the caller.
    virtual void Close() = 0;
};

// The view of "--hide": message boxes become lines on standard error.
std::unique_ptr<IUpfetchView> MakeHiddenView();

// The GTK dialog; gtk_init must have succeeded. Its buttons call back into
// the dialog logic.
std::unique_ptr<IUpfetchView> MakeGtkView(CUpfetchDlg& dialog);

// A message box's text as one line: each run of line breaks becomes a blank.
std::string OneLine(const std::string& text);

} // namespace upfetch
