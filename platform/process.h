#pragma once
// Child processes and the process table.
//
// Programs are started with posix_spawn, never through a shell: a command
// line is split into arguments by the rules Windows programs use to read
// their own command line, so catalogue texts written for Windows keep their
// meaning and no shell ever interprets them.

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// Splits a command line by the Windows C runtime's rules:
//   - arguments are separated by blanks and tabs outside double quotes;
//   - a double quote starts or ends a quoted part; inside one, two double
//     quotes in a row give one literal double quote;
//   - 2n backslashes before a double quote give n backslashes and the quote
//     keeps its meaning; 2n+1 give n backslashes and a literal quote;
//     backslashes before anything else are literal;
//   - "" gives an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts argv[0] with the arguments argv. With searchPath a program name
// without a slash is looked up in PATH. The child starts in folder when that
// is not empty. Returns the child's id, or -1 when it could not be started
// (errorNumber, when given, receives the errno).
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& folder, bool searchPath,
                   int* errorNumber = nullptr);

// Waits up to timeoutMs milliseconds (a negative value waits without end)
// for the child to end. True when it ended; exitCode then receives its exit
// status (128 + the signal number when a signal ended it) and the child is
// reaped. False when it is still running.
bool WaitProcess(pid_t pid, int timeoutMs, int& exitCode);

// Kills the child (SIGKILL) and reaps it.
void KillProcess(pid_t pid);

// Reaps the child on a background thread when it ends, for callers that do
// not wait for it.
void DetachProcess(pid_t pid);

// The id of the first process whose executable name equals name without
// regard to ASCII case, looked up in /proc. A name
// ending in ".exe" also matches the name without that ending, since
// catalogues name Windows programs. The executable name is the file name of
// the process's executable, else of its first argument, else its command
// name. False when no process matches or the table cannot be read.
// A process whose id is skip (when not 0) is passed over.
bool FindProcessByName(std::string_view name, pid_t& pid, pid_t skip = 0);

// Asks a process that need not be our child to end (SIGTERM) and waits up
// to waitMs milliseconds for it (on a pid file descriptor); when it still
// runs then and waitMs is not 0, it is killed (SIGKILL). False when the
// process cannot be reached (it is gone, or it is another user's).
bool CloseProcess(pid_t pid, int waitMs);

// True when /proc lists the id as a process that has not ended (a zombie,
// ended but not yet reaped, does not count). False for ids 0 and below.
bool IsProcessRunning(pid_t pid);

// Kills (SIGKILL) a process that IsProcessRunning finds, and waits up to a
// second for it to end, so that a search by name right afterwards does not
// find it again. 1 when the signal was sent, 0 when this user may not
// signal the process, -1 when no such process runs (ids 0 and below never
// run).
int KillRunningProcess(pid_t pid);

// True when the process runs and this user may signal it.
bool CanSignalProcess(pid_t pid);

// The lock of a named instance: every instance holds the lock file shared
// for as long as it runs. Check answers whether no other process holds it:
// the own hold is given up, an exclusive lock is tried without waiting, and
// the shared hold is taken again in either case, so that two running
// instances both answer false. The file is created (mode 0600) when
// missing; false when it cannot be opened.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool Check(const std::string& lockFile);
    // Opens the file (unless open) and holds it shared; false when it
    // cannot be opened.
    bool Hold(const std::string& lockFile);
    bool IsHeld() const { return m_fd >= 0; }

private:
    bool Open(const std::string& lockFile);
    int m_fd = -1;
};

// The folder of the instance lock files: $XDG_RUNTIME_DIR/varnel/ when that
// variable names an absolute folder, else varnel-<uid>/ under $TMPDIR (or
// /tmp). Made with mode 0700; a folder that is a symbolic link or belongs to
// another user is refused. Ends with '/'; empty when it cannot be used.
std::string InstanceLockFolder();
// The lock file of a name in that folder, every '/' of the name turned into
// '_'; empty when the folder cannot be used.
std::string InstanceLockFile(std::string name);

// The resident set size of this process in bytes; 0 when unknown.
uint64_t GetResidentMemorySize();

} // namespace platform
