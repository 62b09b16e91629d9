#pragma once
// The updater's flow: a chain of one-shot timers on the GLib main loop
// (with or without the GTK dialog), with the download and the installation
// on worker threads of their own.
//
//   41  elevation check; then Start: the download thread (or the POST)
//   42  close programs, when the URL was not valid or the download worked
//   43  "--exec": run the downloaded file
//   44  the install thread: test, pre-check and extract the archive
//   45  "--shell-exec": run the given command
//   46  close the dialog
//
// A failed download skips 43 and 44, so no stale or partial file is run or
// extracted. The workers never touch the view: they post to the main loop.

#include "updater/archive.h"
#include "updater/download.h"
#include "updater/options.h"
#include "updater/view.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

typedef struct _GMainLoop GMainLoop;

namespace upfetch {

class CUpfetchDlg : public IArchiveHost {
public:
    // args: the command-line items after the program name.
    CUpfetchDlg(std::vector<std::string> args, bool visible);
    ~CUpfetchDlg() override;
    CUpfetchDlg(const CUpfetchDlg&) = delete;
    CUpfetchDlg& operator=(const CUpfetchDlg&) = delete;

    void SetView(std::unique_ptr<IUpfetchView> view) { m_view = std::move(view); }

    // Runs the dialog until it closes (the process's exit code).
    int Run();

    // Buttons.
    void OnStart();
    void OnStop();
    void OnExit();

    const CUpfetchOptions& Options() const { return m_options; }

    // IArchiveHost, called on the install thread.
    bool StopRequested() const override { return m_stop.load() != 0; }
    bool MakeWritableEnabled() const override { return m_makeWritable; }
    void SetStatus(const std::string& text) override;
    void SetProgressText(const std::string& text) override;
    void SetProgress(int percent) override;
    void EnableStop(bool enable) override;
    void ShowMessage(const std::string& text) override;

private:
    void OnInitDialog();
    void SetTimer(int id, unsigned ms);
    void OnTimer(int id);
    void ElevationCheck();
    bool RestartElevated();
    void ClosePrograms();
    void RunDownloadedFile();
    void StartInstallThread();
    void RunShellExec();
    void Close();

    void DownloadThread(std::string source, std::string target);
    void InstallThread(std::string source, std::string archivePath, std::string folder);
    void SelfReplace();
    void FinishInstall();

    // Runs fn on the main loop (at once when called there).
    void Post(std::function<void()> fn);
    // A message box from a worker: blocks the worker until it is closed.
    void WorkerMessage(const std::string& text);

    CUpfetchOptions m_options;
    std::vector<std::string> m_args;
    std::unique_ptr<IUpfetchView> m_view;
    GMainLoop* m_loop = nullptr;
    std::thread::id m_mainThread;

    bool m_visible;
    bool m_makeWritable = true;
    bool m_noCache = false;
    bool m_validUrl = false;
    bool m_downloaded = false;
    bool m_downloadFailed = false;
    DownloadResult m_fetch;

    // The dialog's three edits.
    std::string m_source;
    std::string m_target;
    std::string m_extractTo;

    std::atomic<int> m_stop{0};
    std::map<int, unsigned> m_timers;
    std::thread m_downloadThread;
    std::thread m_installThread;
    pid_t m_elevatedPid = -1;

    std::mutex m_lock;
    std::condition_variable m_messageDone;
    std::atomic<bool> m_closing{false};
};

} // namespace upfetch
