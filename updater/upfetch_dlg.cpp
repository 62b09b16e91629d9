/*
 * Carries one update from the command-line options to the closing of the dialog: elevation,
 * download or POST, closing programs, starting the file, extracting an archive, running a command.
 * OnInitDialog arms the first one-shot timer, OnTimer runs the step for its number, and the step,
 * or the last thing its worker posts, arms the next one. DownloadThread and InstallThread work on
 * copies of the paths and hand results back through Post, so m_source, m_target, m_fetch and
 * m_timers change on the main thread alone. Two atomics cross the threads: m_stop asks a worker to
 * give up, m_closing turns late posts and timers into nothing. A view has to be set before Run,
 * which otherwise takes the hidden one.
 */
#include "updater/upfetch_dlg.h"

#include "foundation/system_utils.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "updater/post_request.h"
#include "updater/temp_folders.h"

#include <cstdio>
#include <filesystem>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upfetch {

namespace {

constexpr char kTitleInvalidUrl[] = "Upfetch: Invalid URL";
constexpr char kNotInstalled[] = "Update not installed!";
// Used by ClosePrograms when "--kill-timeout" is absent; kReplaceWaitMs is the separate wait for
// the process named by "--rt-replace".
constexpr long kDefaultKillTimeoutMs = 10000;
constexpr int kReplaceWaitMs = 5000;
// pkexec's exits when the request was dismissed or not authorised.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

// A text shorter than the prefix is simply unequal: compare clips the range to the text and does
// not throw for position 0.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Must not return TRUE: GLib would call the function again. After the single call GLib hands the
// data to FreePosted.
gboolean RunPosted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void FreePosted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

bool ChangeFolder(const std::string& folder) {
    return chdir(folder.c_str()) == 0;
}

// "/opt/app/upd" gives "upd"; a name without a slash comes back whole, and a path ending in a
// slash gives an empty string.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Members are initialised in the order of their declaration, so m_options parses args before
// m_args takes them over. Declaring m_args first would leave Parse an emptied vector.
CUpfetchDlg::CUpfetchDlg(std::vector<std::string> args, bool visible)
    : m_options(CUpfetchOptions::Parse(args)), m_args(std::move(args)), m_visible(visible) {
    // Post compares against this id, so the object has to be built on the thread that later calls
    // Run.
    m_mainThread = std::this_thread::get_id();
}

CUpfetchDlg::~CUpfetchDlg() {
    {
        // The flag changes under m_lock so that a worker in WorkerMessage cannot test it, miss the
        // notification and then sleep; the joins below would wait for that worker for good.
        std::lock_guard<std::mutex> guard(m_lock);
        m_closing = true;
        m_messageDone.notify_all();
    }
    m_stop = 1;
    if (m_downloadThread.joinable())
        m_downloadThread.join();
    if (m_installThread.joinable())
        m_installThread.join();
    // What the workers posted after the loop ended runs now and sees the
    // dialog closing.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (m_loop)
        g_main_loop_unref(m_loop);
}

int CUpfetchDlg::Run() {
    if (!m_view)
        m_view = MakeHiddenView();
    m_loop = g_main_loop_new(nullptr, FALSE);
    // GLib calls this from the main loop and not inside the signal handler, which is why Close may
    // take a mutex. The source stays installed after a signal, so the g_source_remove calls below
    // still find it.
    auto onSignal = [](gpointer data) -> gboolean {
        static_cast<CUpfetchDlg*>(data)->Close();
        return G_SOURCE_CONTINUE;
    };
    const guint term = g_unix_signal_add(SIGTERM, onSignal, this);
    const guint intr = g_unix_signal_add(SIGINT, onSignal, this);
    OnInitDialog();
    g_main_loop_run(m_loop);
    g_source_remove(term);
    g_source_remove(intr);
    return 0;
}

void CUpfetchDlg::Post(std::function<void()> fn) {
    if (std::this_thread::get_id() == m_mainThread) {
        fn();
        return;
    }
    // While the loop runs, the main thread owns the default context and GLib queues the call. With
    // no owner GLib would run it right on the worker; that can happen after the loop ended, when
    // m_closing is set and fn is skipped. FreePosted deletes the copy in either case.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, RunPosted,
                               new std::function<void()>([this, fn = std::move(fn)] {
                                   // Tested when the call runs, not when it is posted, as the
                                   // dialog may close in between. Code that waits for fn therefore
                                   // needs a second way out, as WorkerMessage has.
                                   if (!m_closing)
                                       fn();
                               }),
                               FreePosted);
}

void CUpfetchDlg::WorkerMessage(const std::string& text) {
    if (!m_visible) {
        m_view->ShowMessage(text, false); // a line on standard error; thread-safe
        return;
    }
    if (m_closing)
        return;
    // Shared, not a local variable: closing can end the wait below while the posted function still
    // holds the flag.
    auto done = std::make_shared<bool>(false);
    Post([this, text, done] {
        m_view->ShowMessage(text, false);
        // Taken after the box has closed. Holding m_lock while it is open would block Close, which
        // needs the same lock.
        std::lock_guard<std::mutex> guard(m_lock);
        *done = true;
        m_messageDone.notify_all();
    });
    std::unique_lock<std::mutex> guard(m_lock);
    m_messageDone.wait(guard, [&] { return *done || m_closing; });
}

// Arming a number that is still pending replaces the old timer, and GLib frees the old Tick
// through the destroy function.
void CUpfetchDlg::SetTimer(int id, unsigned ms) {
    auto it = m_timers.find(id);
    if (it != m_timers.end())
        g_source_remove(it->second);
    struct Tick {
        CUpfetchDlg* dialog;
        int id;
    };
    m_timers[id] = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
            const Tick* tick = static_cast<Tick*>(data);
            // Erased before the step runs: the source ends with this call, and a later SetTimer
            // must not remove a dead source. Erasing afterwards could also drop an entry the step
            // had just made.
            tick->dialog->m_timers.erase(tick->id);
            tick->dialog->OnTimer(tick->id);
            return G_SOURCE_REMOVE;
        },
        new Tick{this, id}, [](gpointer data) { delete static_cast<Tick*>(data); });
}

void CUpfetchDlg::OnInitDialog() {
    m_noCache = m_options.Has("--no-cache");
    m_makeWritable = !m_options.Has("--no-chmod");

    // Stays 24 when the option's text is no number, because sscanf then stores nothing. "1.5"
    // gives a limit of 5,400 seconds.
    double hours = 24;
    if (m_options.Has("--temp-cleanup-h"))
        std::sscanf(m_options.Get("--temp-cleanup-h").c_str(), "%lg", &hours);
    // Has to come before the steps that use GetTempFolders or MakeTempName, such as
    // RestartElevated and DownloadThread.
    InitTempFolders("_upf", hours);

    long replacePid = 0;
    // Zero and negative ids are refused because POSIX signal calls take them for process groups,
    // and our own id because this process would end itself.
    if (ParseLong(m_options.Get("--rt-replace"), replacePid) && replacePid > 0 &&
        replacePid != getpid())
        platform::CloseProcess(static_cast<pid_t>(replacePid), kReplaceWaitMs);

    std::string url = m_options.Get("--url");
    if (m_noCache)
        url = AddCacheBuster(url);

    if (m_options.Has("--extract-to")) {
        m_extractTo = NormalisePath(m_options.Get("--extract-to"), true);
        m_view->SetExtractTo(m_extractTo);
    }
    const unsigned first = m_visible ? 500 : 50;
    if (!url.empty()) {
        m_source = NormaliseUrl(url);
        m_view->SetSource(m_source);
        const std::string target = m_options.Get("--target-path");
        if (!target.empty()) {
            m_target = NormalisePath(target, false);
            // The download's folder is made here, before the write test of
            // the elevation check; one that cannot be made is left to that test.
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(m_target).parent_path(), ec);
            m_view->SetTarget(m_target);
            if (m_noCache)
                RemoveFile(m_target, false); // a read-only file stays
        }
        m_validUrl = true;
        SetTimer(41, first);
    } else {
        // Without a URL the chain starts at 42, past elevation and download. "--target-path" is
        // not read on this branch, so m_target stays empty and step 43 has nothing to start.
        m_view->SetTitle(kTitleInvalidUrl);
        m_validUrl = false;
        SetTimer(42, first);
    }
}

void CUpfetchDlg::OnTimer(int id) {
    if (m_closing)
        return;
    switch (id) {
    case 41:
        ElevationCheck();
        break;
    case 42:
        // After a failed download the programs are left running, while the chain itself goes on.
        if (!m_validUrl || m_downloaded)
            ClosePrograms();
        SetTimer(43, 250);
        break;
    case 43:
        RunDownloadedFile();
        SetTimer(44, 250);
        break;
    case 44:
        // No timer is armed here, since the thread's duration is unknown; FinishInstall arms 45 or
        // 46 when the work is over.
        StartInstallThread();
        break;
    case 45:
        RunShellExec();
        SetTimer(46, 250);
        break;
    case 46:
        Close();
        break;
    default:
        break;
    }
}

// Root skips the test, so the elevated process does not ask pkexec again although it may carry
// "--run-elevated". The write test can itself change the target's mode when m_makeWritable is set.
// An empty m_target is not tested: that download goes to the temporary folder. If pkexec cannot be
// started, the work goes on unelevated.
void CUpfetchDlg::ElevationCheck() {
    if (geteuid() != 0) {
        const bool needed = m_options.Has("--run-elevated") ||
                            (!m_target.empty() && !CanWriteFile(m_target, m_makeWritable)) ||
                            (!m_extractTo.empty() && !CanCreateOrWriteFolder(m_extractTo));
        if (needed && RestartElevated())
            return;
    }
    OnStart();
}

// Starts this program again through pkexec with the same options (paths made
// absolute, since pkexec gives the new process another working folder and
// environment) and waits for it. Its exits 126 and 127 (dismissed, not
// authorised) go on here unelevated.
bool CUpfetchDlg::RestartElevated() {
    CUpfetchOptions options = m_options;
    options.Set("--url", m_source);
    if (!m_target.empty())
        options.Set("--target-path", m_target);
    if (!m_extractTo.empty())
        options.Set("--extract-to", m_extractTo);
    if (options.Has("--post-file"))
        options.Set("--post-file", NormalisePath(options.Get("--post-file"), false));
    // env restores what pkexec drops: "-C" sets the working folder, then come NAME=value items,
    // then the program. The order matters, since env takes the first item without "=" as the
    // program to run.
    std::vector<std::string> argv = {"pkexec", "/usr/bin/env", "-C",
                                     GetTempFolders().startFolder};
    if (m_visible) {
        for (const char* name : {"DISPLAY", "XAUTHORITY"})
            if (const char* value = getenv(name))
                argv.push_back(std::string(name) + "=" + value);
    }
    argv.push_back(GetTempFolders().ownExecutable);
    for (std::string& item : options.ToArguments())
        argv.push_back(std::move(item));
    const pid_t pid = platform::SpawnProcess(argv, "", true);
    if (pid < 0)
        return false;
    m_elevatedPid = pid;
    m_view->SetVisible(false);
    // Asks twice a second with a wait of 0 ms, so the main loop stays responsive while the
    // elevated process works.
    g_timeout_add(500, [](gpointer data) -> gboolean {
        CUpfetchDlg* self = static_cast<CUpfetchDlg*>(data);
        if (self->m_closing)
            return G_SOURCE_REMOVE;
        int code = 0;
        if (!platform::WaitProcess(self->m_elevatedPid, 0, code))
            return G_SOURCE_CONTINUE;
        self->m_elevatedPid = -1;
        if (code == kPkexecDismissed || code == kPkexecNotAuthorised) {
            self->m_view->SetVisible(true);
            self->OnStart();
        } else {
            // With another exit code the elevated process has been through the steps itself, so
            // this one closes without repeating them.
            self->Close();
        }
        return G_SOURCE_REMOVE;
    }, this);
    return true;
}

void CUpfetchDlg::OnStart() {
    if (m_options.Has("--post-data") || m_options.Has("--post-file")) {
        CXMLHttpRequest request(m_options, [this](const std::string& text) {
            m_view->ShowMessage(text, false);
        });
        const bool stored = request.Run(m_target);
        // A failed POST counts as a failed download: its answer file is
        // neither run nor extracted.
        m_downloadFailed = !stored;
        // Starts from an empty result so that a digest match from an earlier download cannot let
        // RunDownloadedFile start this answer file.
        m_fetch = DownloadResult();
        m_fetch.ok = stored;
        m_fetch.verifiedHttps = stored && request.WasHttps();
        SetTimer(42, 250);
        return;
    }
    // Assigning to a std::thread that is still joinable ends the program. After a retry the old
    // thread has already posted its result, so the join is short.
    if (m_downloadThread.joinable())
        m_downloadThread.join();
    // Cleared after the join, so that an earlier worker that was told to stop still sees the
    // request.
    m_stop = 0;
    try {
        m_downloadThread = std::thread(&CUpfetchDlg::DownloadThread, this, m_source, m_target);
    } catch (const std::system_error&) {
        m_view->ShowMessage("Couldn't create worker thread!", true);
        return;
    }
    m_view->SetDownloading(true);
}

void CUpfetchDlg::OnStop() {
    // Merely raises the flag; the download reads it through stopFlag and the archive code through
    // StopRequested, and both end in their own time.
    m_stop.exchange(1);
}

void CUpfetchDlg::OnExit() {
    Close();
}

// Does not join the workers: it wakes and stops them, and the destructor joins them once the loop
// has returned. m_loop is null before Run.
void CUpfetchDlg::Close() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closing = true;
        m_messageDone.notify_all();
    }
    m_stop = 1;
    if (m_view)
        m_view->Close();
    if (m_loop)
        g_main_loop_quit(m_loop);
}

void CUpfetchDlg::DownloadThread(std::string source, std::string target) {
    // The temporary path stays local until the download succeeds; after a failure m_target keeps
    // its old value.
    if (target.empty())
        target = MakeTempName(UrlFileName(source));
    DownloadRequest request;
    request.url = source;
    request.target = target;
    request.sha256 = m_options.Get("--sha256");
    request.stopFlag = &m_stop;
    request.progress = [this](uint64_t now, uint64_t total) {
        char text[160];
        if (total > 0)
            std::snprintf(text, sizeof text, "Downloaded %s of %s", FormatByteSize(now).c_str(),
                          FormatByteSize(total).c_str());
        else
            std::snprintf(text, sizeof text, "Downloaded %s (total size unknown)",
                          FormatByteSize(now).c_str());
        // Computed in double because now * 100 could overflow 64 bits. 512 of 2048 gives 25, 999
        // of 1000 is cut to 99, and an unknown total gives 0.
        const int percent = total > 0 ? static_cast<int>(static_cast<double>(now) * 100.0 /
                                                         static_cast<double>(total))
                                      : 0;
        Post([this, line = std::string(text), percent] {
            m_view->SetProgressText(line);
            m_view->SetProgress(percent);
        });
    };
    const DownloadResult result = DownloadFile(request);
    // Blocks until the box is closed, so step 42 is not armed before the user has seen the
    // failure.
    if (!result.ok)
        WorkerMessage(DownloadFailedText(result));
    // The result and the timer travel in one post, so step 42 cannot run with half of the fields
    // set.
    Post([this, result, target] {
        m_fetch = result;
        m_downloaded = result.ok;
        m_downloadFailed = !result.ok;
        if (result.ok) {
            m_target = target;
            m_view->SetTarget(target);
        }
        m_view->SetDownloading(false);
        SetTimer(42, 250);
    });
}

void CUpfetchDlg::ClosePrograms() {
    long wait = kDefaultKillTimeoutMs;
    if (m_options.Has("--kill-timeout"))
        ParseLong(m_options.Get("--kill-timeout"), wait);
    const int waitMs = wait < 0 ? 0 : static_cast<int>(wait);
    long pid = 0;
    // A readable id settles the matter: even one that is refused, such as 0, returns without
    // looking at "--close-name".
    if (m_options.Has("--close-pid") && ParseLong(m_options.Get("--close-pid"), pid)) {
        if (pid > 0 && pid != getpid()) {
            m_view->BringToFront(static_cast<pid_t>(pid));
            platform::CloseProcess(static_cast<pid_t>(pid), waitMs);
        }
        return;
    }
    const std::string name = m_options.Get("--close-name");
    if (name.empty())
        return;
    // A process that survives CloseProcess would be found again without end. If the search yields
    // 100, 200, 200, the first two are closed and the repeat ends the loop.
    pid_t last = 0, found = 0;
    // Until none is left, or the same process is found twice in a row.
    while (platform::FindProcessByName(name, found, getpid()) && found != last) {
        last = found;
        m_view->BringToFront(found);
        platform::CloseProcess(found, waitMs);
    }
}

void CUpfetchDlg::RunDownloadedFile() {
    if (!m_options.Has("--exec") || m_target.empty() || (m_validUrl && m_downloadFailed))
        return;
    // Downloaded code runs only when it is known to be what was asked for.
    if (!m_fetch.digestMatched && !m_fetch.verifiedHttps && !m_fetch.localFile &&
        !StartsWith(m_source, "file://")) {
        std::fprintf(stderr, "Upfetch: %s is not started: it came without a verified "
                             "https server or a matching --sha256\n",
                     m_target.c_str());
        return;
    }
    // st_mode also holds the file type, which the mask removes before chmod: 0100644 becomes 0644
    // and, with the owner's execute bit, 0744.
    struct stat st;
    if (stat(m_target.c_str(), &st) == 0)
        chmod(m_target.c_str(), (st.st_mode & 07777) | S_IXUSR);
    // "--exec" supplies the parameters alone; the program is m_target itself.
    std::vector<std::string> argv = {m_target};
    for (std::string& a : platform::SplitCommandLine(m_options.Get("--exec")))
        argv.push_back(std::move(a));
    const pid_t pid = platform::SpawnProcess(argv, "", false);
    if (pid > 0)
        platform::DetachProcess(pid);
}

void CUpfetchDlg::StartInstallThread() {
    // The chain still goes to FinishInstall, so a "--shell-exec" command runs after a failed
    // download too.
    if (m_validUrl && m_downloadFailed) {
        FinishInstall();
        return;
    }
    if (m_installThread.joinable())
        m_installThread.join();
    try {
        m_installThread =
            std::thread(&CUpfetchDlg::InstallThread, this, m_source, m_target, m_extractTo);
    } catch (const std::system_error&) {
        m_view->ShowMessage("Couldn't create worker thread!", true);
        FinishInstall();
    }
}

void CUpfetchDlg::FinishInstall() {
    // Called from both the main and the install thread; posting keeps SetTimer and m_timers on the
    // main one.
    Post([this] {
        SetTimer(m_options.Has("--shell-exec") ? 45 : 46, 250);
    });
}

// Each way out has to keep the chain alive, through FinishInstall, a retry or the updater's copy.
// A stop is the exception: it arms nothing and leaves the dialog open.
void CUpfetchDlg::InstallThread(std::string source, std::string archivePath, std::string folder) {
    if (!m_options.Has("--extract-to")) {
        FinishInstall();
        return;
    }
    SetProgressText("");
    const std::string start = GetTempFolders().startFolder;
    // The archive command gets no folder and works in the current one. chdir holds for the whole
    // process, so the start folder is restored on the ways out after this. A folder that cannot be
    // entered is created and tried once more.
    bool inFolder = !archivePath.empty() && !folder.empty() && ChangeFolder(folder);
    if (!inFolder && !archivePath.empty() && !folder.empty() && CreateFolderForWriting(folder))
        inFolder = ChangeFolder(folder);
    if (!inFolder) {
        WorkerMessage("ERROR: Can't open target path\n" + folder);
        WorkerMessage(kNotInstalled);
        FinishInstall();
        return;
    }
    int r = RunArchiveCommand("t", archivePath, *this);
    SetStatus("");
    SetProgressText("");
    if (r != kArchiveOk) {
        SetProgress(0);
        ChangeFolder(start);
    }
    // Stop stays enabled only when the extraction follows.
    EnableStop(r == kArchiveOk);
    if (r == kArchiveStopped)
        return;
    if (r == kArchiveSelfCopied) {
        SelfReplace();
        return;
    }
    // The new address becomes m_source and returns here as source, so the retries end once it
    // holds a "?". Going back to step 41 repeats the elevation check and downloads over the same
    // m_target.
    if (r == kArchiveFailed && StartsWith(source, "http://") && source.find('?') == std::string::npos) {
        const std::string retry = AddCacheBuster(source);
        Post([this, retry] {
            m_source = retry;
            m_view->SetSource(retry);
            m_view->SetStatus("Invalid archive, retry download...");
            SetTimer(41, 250);
        });
        return;
    }
    if (r != kArchiveOk) {
        WorkerMessage(kNotInstalled);
        FinishInstall();
        return;
    }
    r = RunArchiveCommand("x", archivePath, *this);
    SetStatus("");
    SetProgressText("");
    if (r != kArchiveOk)
        SetProgress(0);
    EnableStop(false);
    // Restored after success and failure alike, before "--shell-exec" can run.
    ChangeFolder(start);
    if (r == kArchiveStopped)
        return;
    if (r != kArchiveOk)
        WorkerMessage(kNotInstalled);
    FinishInstall();
}

// The updater's own executable is among the files: the pre-check copied it
// to the temporary folder; that copy is started with the same options and
// "--rt-replace=<our id>", closes this process and installs the update.
void CUpfetchDlg::SelfReplace() {
    const TempFolders& temp = GetTempFolders();
    std::vector<std::string> argv = {temp.basePrefix + BaseName(temp.ownExecutable)};
    // Passes on the arguments as they were given. "--no-cache" is left out because the copy would
    // delete the downloaded target at its start, and an old "--rt-replace" because it names
    // another process.
    for (const std::string& item : m_args)
        if (item != "--no-cache" && !StartsWith(item, "--rt-replace"))
            argv.push_back(item);
    argv.push_back("--rt-replace=" + std::to_string(getpid()));
    int err = 0;
    const pid_t pid = platform::SpawnProcess(argv, "", false, &err);
    if (pid < 0) {
        WorkerMessage(kNotInstalled);
        FinishInstall();
        return;
    }
    // No next step is armed after a successful start, as the copy is expected to close this
    // process.
    platform::DetachProcess(pid);
    if (!m_visible) {
        // The copy ends this process; should it fail to, do not wait forever.
        Post([this] { SetTimer(46, 60000); });
    }
}

void CUpfetchDlg::RunShellExec() {
    const std::string line = m_options.Get("--shell-exec");
    // An option without a value does nothing here, and step 46 still closes the dialog.
    if (line.empty())
        return;
    const auto [program, parameters] = SplitProgramAndParameters(line);
    ShellOpen(program, parameters, "", 1);
}

// The text is captured by value, since the archive code may have dropped its string before the
// main loop gets to the call.
void CUpfetchDlg::SetStatus(const std::string& text) {
    Post([this, text] { m_view->SetStatus(text); });
}

void CUpfetchDlg::SetProgressText(const std::string& text) {
    Post([this, text] { m_view->SetProgressText(text); });
}

void CUpfetchDlg::SetProgress(int percent) {
    Post([this, percent] { m_view->SetProgress(percent); });
}

void CUpfetchDlg::EnableStop(bool enable) {
    Post([this, enable] { m_view->EnableStop(enable); });
}

void CUpfetchDlg::ShowMessage(const std::string& text) {
    // Unlike the setters above, this holds up the archive code until a visible box is closed.
    WorkerMessage(text);
}

} // namespace upfetch
