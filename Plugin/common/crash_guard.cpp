// The crash guard around every plug-in function call. While a guarded call
// runs, SIGSEGV, SIGBUS and SIGFPE are caught on an alternate stack (so a
// stack overflow can still be reported); the handler writes the report and
// ends the process with status 128 + signal. Faults of other threads, and
// signals outside a guarded call, go to the handlers installed before.
// The handlers are installed only for the length of the outermost guarded
// call, so no handler of an unloaded library can stay behind.
#include "plugin_framework.h"

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace QVB_PLUGIN {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE};
constexpr size_t kAltStackSize = 64 * 1024;
alignas(16) char g_altStack[kAltStackSize];

// The host runs one script call at a time: one guard state per library.
struct Guard {
    int depth = 0;
    pthread_t thread{};
    const char* name = nullptr;
    qvia_interface* root = nullptr;
    bool logToHost = false;
    uintptr_t stackLow = 0; // lowest address of the calling thread's stack
    struct sigaction previous[3];
    stack_t previousStack{};
};
Guard g_guard;

void Append(char* buffer, size_t size, size_t& used, const char* text) {
    while (*text && used + 1 < size)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

// A fault just below the stack's lowest address (its guard area) is a
// stack overflow.
bool IsStackOverflow(int signal, const siginfo_t* info) {
    if (signal != SIGSEGV || !g_guard.stackLow || !info)
        return false;
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    return at < g_guard.stackLow + 64 * 1024 && at + 1024 * 1024 >= g_guard.stackLow;
}

void ChainToPrevious(int signal, siginfo_t* info) {
    for (size_t k = 0; k < 3; ++k)
        if (kSignals[k] == signal) {
            sigaction(signal, &g_guard.previous[k], nullptr);
            break;
        }
    // A fault repeats when the instruction runs again; a sent signal must
    // be raised once more.
    if (!info || info->si_code <= 0)
        raise(signal);
}

void OnFault(int signal, siginfo_t* info, void*) {
    if (g_guard.depth == 0 || !pthread_equal(pthread_self(), g_guard.thread)) {
        ChainToPrevious(signal, info);
        return;
    }
    const char* head = signal == SIGFPE          ? "EXCEPTION_INT_DIVIDE_BY_ZERO!"
                       : IsStackOverflow(signal, info) ? "EXCEPTION_STACK_OVERFLOW!"
                                                       : "EXCEPTION_ACCESS_VIOLATION!";
    char message[1024];
    size_t used = 0;
    message[0] = '\0';
    Append(message, sizeof message, used, head);
    Append(message, sizeof message, used, "\n\nFunction: ");
    Append(message, sizeof message, used, g_guard.name ? g_guard.name : "unknown");
    if (ShowErrorMessages) {
        (void)!write(STDERR_FILENO, message, used);
        (void)!write(STDERR_FILENO, "\n", 1);
    }
    // The host's log writer is the only way into its log, and it flushes
    // the lines still buffered; the fault lies in plugin code, so the host
    // holds no lock of its log here. A second fault while this runs is
    // blocked and ends the process with the same signal.
    if (g_guard.logToHost && g_guard.root) {
        g_guard.root->WriteLog(message, true);
        g_guard.root->CloseLog();
    }
    _exit(128 + signal);
}

void Install() {
    pthread_attr_t attributes;
    g_guard.stackLow = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0)
            g_guard.stackLow = reinterpret_cast<uintptr_t>(low);
        pthread_attr_destroy(&attributes);
    }
    stack_t alt{};
    alt.ss_sp = g_altStack;
    alt.ss_size = kAltStackSize;
    sigaltstack(&alt, &g_guard.previousStack);
    struct sigaction action{};
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t k = 0; k < 3; ++k)
        sigaction(kSignals[k], &action, &g_guard.previous[k]);
}

void Uninstall() {
    for (size_t k = 0; k < 3; ++k)
        sigaction(kSignals[k], &g_guard.previous[k], nullptr);
    sigaltstack(&g_guard.previousStack, nullptr);
}

} // namespace

void CallGuarded(void (*call)(void*), void* context, const char* name, qvia_interface* root,
                 bool logToHost) {
    // A nested call (a plug-in function calling back into a script that
    // calls the plug-in again) reports under the inner function's name.
    const Guard saved = g_guard;
    if (g_guard.depth == 0) {
        g_guard.thread = pthread_self();
        Install();
    }
    ++g_guard.depth;
    g_guard.name = name;
    g_guard.root = root;
    g_guard.logToHost = logToHost;
    struct Restore {
        const Guard& saved;
        ~Restore() {
            --g_guard.depth;
            g_guard.name = saved.name;
            g_guard.root = saved.root;
            g_guard.logToHost = saved.logToHost;
            if (g_guard.depth == 0)
                Uninstall();
        }
    } restore{saved};
    call(context);
}

} // namespace QVB_PLUGIN
