/*
 * Starts child processes, collects their exit codes, finds and signals processes through /proc,
 * and keeps lock files that tell running instances of each other. A pid from SpawnProcess should
 * end up in WaitProcess, KillProcess or DetachProcess, which all reap through TryReap; until then
 * an ended child stays a zombie, and after a timeout it still has to be reaped. The functions for
 * processes that need not be children do not reap, but watch a pid descriptor or read /proc. Where
 * OpenPidFd gives -1, callers fall back to short sleeps and plain kill. InstanceLock keeps its
 * state in a lock on the file, so it is shared between processes.
 */
#include "platform/process.h"

#include "platform/paths.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

// One pass from left to right, with the quote state starting afresh for each argument. A quote
// that is never closed runs to the end of the text.
std::vector<std::string> SplitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = s.size();
    for (;;) {
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            const char c = s[i];
            if ((c == ' ' || c == '\t') && !quoted)
                break;
            if (c == '\\') {
                size_t k = 0;
                while (i + k < n && s[i + k] == '\\')
                    ++k;
                // Three backslashes and a quote (k = 3) give one backslash and a literal quote;
                // two and a quote (k = 2) give one backslash, and the quote then opens or closes a
                // quoted part. In C:\dir the run is not followed by a quote and is kept whole.
                if (i + k < n && s[i + k] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2) {
                        arg += '"';
                        i += k + 1;
                    } else {
                        i += k; // the quote is read as a quote next
                    }
                } else {
                    arg.append(k, '\\');
                    i += k;
                }
                continue;
            }
            if (c == '"') {
                // The quoted part goes on after the pair: "a""b" is the single argument a"b.
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Added even when nothing was collected, which is how "" becomes an empty argument.
        args.push_back(std::move(arg));
    }
    return args;
}

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& folder, bool searchPath,
                   int* errorNumber) {
    if (errorNumber)
        *errorNumber = 0;
    if (argv.empty() || argv[0].empty()) {
        if (errorNumber)
            *errorNumber = ENOENT;
        return -1;
    }
    // These pointers refer to the caller's strings, which therefore have to stay unchanged during
    // the call. The null pointer added last marks the end of the list for the spawn call.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the child before the program is loaded, so a relative
    // program path is taken from that folder. The caller's own current folder stays as it is.
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child gets the default signal actions and an empty signal mask, so
    // that a program started from a thread that blocks signals can be
    // stopped normally.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and the default set given above would have no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // The spawn functions return the error number itself instead of setting errno, so rc is what
    // the caller receives.
    const int rc = searchPath ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                              : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (errorNumber)
            *errorNumber = rc;
        return -1;
    }
    return pid;
}

namespace {

// A child ended by SIGKILL (9) gives 137, the form shells use. An exit status from 0 to 255 is
// passed on unchanged.
int ExitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// True when the child was reaped (or is no child of ours any more).
bool TryReap(pid_t pid, int options, int& exitCode) {
    for (;;) {
        int status = 0;
        // With options 0 this blocks until the child ends; with WNOHANG it returns 0 at once while
        // the child still runs. A wait interrupted by a signal is simply started again.
        const pid_t r = waitpid(pid, &status, options);
        if (r == pid) {
            exitCode = ExitCodeOf(status);
            return true;
        }
        if (r == 0)
            return false;
        if (errno == EINTR)
            continue;
        exitCode = -1; // not our child (already reaped elsewhere)
        return true;
    }
}

// A descriptor for the process, or -1 when the kernel lacks the call or the process is gone. The
// caller has to close it.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

bool WaitProcess(pid_t pid, int timeoutMs, int& exitCode) {
    // waitpid would take such ids to mean a group of children or any child, so they are reported
    // as already ended.
    if (pid <= 0) {
        exitCode = -1;
        return true;
    }
    if (timeoutMs < 0)
        return TryReap(pid, 0, exitCode);
    // Tried before anything is set up, so a timeout of 0 is a plain test and an ended child costs
    // no descriptor.
    if (TryReap(pid, WNOHANG, exitCode))
        return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = OpenPidFd(pid);
    for (;;) {
        // Worked out again in each round, so that a poll cut short by a signal does not lengthen
        // the whole wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        if (fd >= 0) {
            // The pid file descriptor becomes readable when the child ends.
            struct pollfd p = {fd, POLLIN, 0};
            // The result is not needed: whatever woke the poll, TryReap decides whether the child
            // has ended.
            poll(&p, 1, static_cast<int>(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 5 ? left : 5));
        }
        if (TryReap(pid, WNOHANG, exitCode)) {
            if (fd >= 0)
                close(fd);
            return true;
        }
    }
    if (fd >= 0)
        close(fd);
    // A last look, for a child that ended just as the time ran out.
    return TryReap(pid, WNOHANG, exitCode);
}

// Ids of 0 and below are turned away because kill would signal a whole process group or more. The
// wait has no time limit, as a process cannot catch or ignore SIGKILL.
void KillProcess(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    int code;
    TryReap(pid, 0, code);
}

void DetachProcess(pid_t pid) {
    if (pid <= 0)
        return;
    // The thread outlives this call, so it holds the pid by value. Once it has reaped the child
    // the id may be reused, so the caller should not wait for or signal that pid afterwards.
    std::thread([pid] {
        int code;
        TryReap(pid, 0, code);
    }).detach();
}

namespace {

std::string BaseName(std::string path) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(0, slash + 1);
    return path;
}

// The name a process is known by: its executable's file name, else its first
// argument's, else its command name.
std::string ProcessName(const std::string& dir) {
    char target[4096];
    // readlink does not end the text with a null byte, so the length comes from n. It fails for
    // kernel threads and for processes this user may not inspect, which is when the command line
    // and the command name are tried.
    const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<size_t>(n));
        // The kernel adds this ending when the executable was removed or replaced while running;
        // "/opt/app (deleted)" has to match as "app".
        static constexpr std::string_view deleted = " (deleted)";
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        return BaseName(exe);
    }
    std::ifstream cmdline(dir + "/cmdline", std::ios::binary);
    std::string argv0;
    if (std::getline(cmdline, argv0, '\0') && !argv0.empty())
        return BaseName(argv0);
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool IsZombie(const std::string& dir) {
    std::ifstream stat(dir + "/stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) S ...": the state follows the last ')'.
    const size_t close = line.rfind(')');
    // In "42 (sh) Z 1" the bracket is at index 6 and the state at index 8. The last bracket is
    // searched for because a command name may itself contain one. An unreadable file gives an
    // empty line and counts as no zombie.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace

bool FindProcessByName(std::string_view name, pid_t& pid, pid_t skip) {
    if (name.empty())
        return false;
    std::string_view stem = name;
    // The length test keeps a name that is just ".exe" from becoming an empty stem. "Setup.EXE" is
    // compared both as given and as "Setup".
    if (stem.size() > 4 && CompareNoCaseAscii(stem.substr(stem.size() - 4), ".exe") == 0)
        stem.remove_suffix(4);
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long id = strtol(e->d_name, &end, 10);
        // /proc also holds entries such as "self" and "meminfo"; only names that are a positive
        // number throughout are processes.
        if (id <= 0 || *end != '\0' || (skip != 0 && id == skip))
            continue;
        // A process that has ended but is not yet reaped runs no more.
        if (IsZombie(std::string("/proc/") + e->d_name))
            continue;
        const std::string own = ProcessName(std::string("/proc/") + e->d_name);
        if (own.empty())
            continue;
        if (CompareNoCaseAscii(own, name) == 0 || CompareNoCaseAscii(own, stem) == 0) {
            pid = static_cast<pid_t>(id);
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

bool IsProcessRunning(pid_t pid) {
    if (pid <= 0)
        return false;
    const std::string dir = "/proc/" + std::to_string(pid);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && !IsZombie(dir);
}

int KillRunningProcess(pid_t pid) {
    // The descriptor names this very process even if its id is reused
    // between the test and the signal.
    const int fd = OpenPidFd(pid);
    if (!IsProcessRunning(pid)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    int rc;
#ifdef SYS_pidfd_send_signal
    rc = fd >= 0 ? static_cast<int>(syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0))
                 : kill(pid, SIGKILL);
#else
    rc = kill(pid, SIGKILL);
#endif
    // Kept at once, since the poll and close calls below may change errno.
    const int error = errno;
    if (rc == 0) {
        if (fd >= 0) {
            struct pollfd p = {fd, POLLIN, 0};
            // Waits up to a second and ignores the outcome: the return value 1 says that the
            // signal was sent, not that the process has ended. The loop below has the same limit,
            // 100 rounds of 10 ms.
            poll(&p, 1, 1000);
        } else {
            for (int i = 0; i < 100 && IsProcessRunning(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (fd >= 0)
        close(fd);
    if (rc == 0)
        return 1;
    return error == EPERM ? 0 : -1;
}

bool CanSignalProcess(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the process exists and may be signalled.
    return IsProcessRunning(pid) && kill(pid, 0) == 0;
}

InstanceLock::~InstanceLock() {
    // Closing the descriptor also gives up the lock, so an instance that ends in any way stops
    // counting as running.
    if (m_fd >= 0)
        close(m_fd);
}

bool InstanceLock::Open(const std::string& lockFile) {
    // An object that is already open keeps its first file, whatever name is passed later.
    // O_CLOEXEC matters because a started program that inherited the descriptor would keep the
    // lock after this process ends, and O_NOFOLLOW refuses a symbolic link in place of the file.
    if (m_fd < 0 && !lockFile.empty())
        m_fd = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return m_fd >= 0;
}

bool InstanceLock::Hold(const std::string& lockFile) {
    return Open(lockFile) && flock(m_fd, LOCK_SH | LOCK_NB) == 0;
}

std::string InstanceLockFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && runtime[0] == '/') {
        folder = std::string(runtime) + "/varnel";
    } else {
        const char* tmp = getenv("TMPDIR");
        struct stat base;
        std::string parent = tmp && tmp[0] == '/' && stat(tmp, &base) == 0 && S_ISDIR(base.st_mode)
                                 ? std::string(tmp)
                                 : std::string("/tmp");
        folder = parent + "/varnel-" + std::to_string(getuid());
    }
    // The result is ignored because the folder usually exists already; the test below decides
    // whether it can be used.
    mkdir(folder.c_str(), 0700);
    // A folder made by someone else (a name squatted in /tmp) is not used.
    struct stat st;
    // lstat looks at the name itself, so a symbolic link is not taken for the folder it points to.
    // Any right for group or others rules the folder out: 0700 passes, while 0750 leaves 050 under
    // the mask.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return std::string();
    return folder + "/";
}

std::string InstanceLockFile(std::string name) {
    const std::string folder = InstanceLockFolder();
    if (folder.empty() || name.empty())
        return std::string();
    // Keeps the name a single path component: "a/b" becomes "a_b.lock" in the folder instead of
    // pointing into a subfolder.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return folder + name + ".lock";
}

bool InstanceLock::Check(const std::string& lockFile) {
    if (!Open(lockFile))
        return false;
    flock(m_fd, LOCK_UN);
    // Another instance's shared hold makes this fail at once. When it succeeds, the next call
    // turns the exclusive lock back into a shared one, so that instances started later can hold
    // the file too and still notice this one.
    const bool alone = flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    flock(m_fd, LOCK_SH | LOCK_NB);
    return alone;
}

bool CloseProcess(pid_t pid, int waitMs) {
    if (pid <= 0)
        return false;
    // The descriptor names this very process even if its id is reused.
    const int fd = OpenPidFd(pid);
    // A missing descriptor can mean an old kernel or a process that is gone; signal 0 tells the
    // two apart.
    if (fd < 0 && kill(pid, 0) != 0)
        return false;
    if (kill(pid, SIGTERM) != 0) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (waitMs > 0) {
        bool ended = false;
        if (fd >= 0) {
            struct pollfd p = {fd, POLLIN, 0};
            // Above 0 means that the descriptor became readable because the process ended; 0 means
            // that the time ran out.
            ended = poll(&p, 1, waitMs) > 0;
        } else {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            while (!(ended = kill(pid, 0) != 0) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
#ifdef SYS_pidfd_send_signal
            if (fd >= 0)
                syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
            else
#endif
                kill(pid, SIGKILL);
        }
    }
    if (fd >= 0)
        close(fd);
    // True says that SIGTERM was sent. With waitMs 0 nothing is waited for, so the process may
    // still be running.
    return true;
}

uint64_t GetResidentMemorySize() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    // Both numbers are counts of memory pages, and the first is read only to reach the second.
    // With 4096-byte pages, 2500 resident pages give 10240000 bytes.
    if (!(statm >> size >> resident))
        return 0;
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

} // namespace platform
