#pragma once
// Runs a program to its end with its standard output and error captured,
// for tests that start the real executables.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

struct ProgramResult {
    int exitCode = -1; // 128 + signal when a signal ended it; -1 when it did not start
    std::string out;
    std::string err;
};

// env: variables to set ("" as value removes one). Gives up after the
// timeout and kills the program (exit code -2).
inline ProgramResult RunProgram(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& env = {},
                                int timeoutSeconds = 60) {
    ProgramResult r;
    char outName[] = "/tmp/varnel-out-XXXXXX";
    char errName[] = "/tmp/varnel-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string key = entry.substr(0, entry.find('='));
        if (!env.count(key))
            envText.push_back(entry);
    }
    for (const auto& [k, v] : env)
        if (!v.empty())
            envText.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    if (rc == 0) {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        for (;;) {
            pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                r.exitCode = -2;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    auto slurp = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = slurp(outName);
    r.err = slurp(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

// curl -s against url with the given options (and -i for the head too),
// bounded to 20 s: the reply as received.
inline std::string Curl(const std::vector<std::string>& options, const std::string& url,
                        bool withHead = true) {
    std::vector<std::string> argv{"/usr/bin/curl", "-s", "--max-time", "20"};
    if (withHead)
        argv.push_back("-i");
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(url);
    return RunProgram(argv).out;
}

// The body of an HTTP reply that holds its head: what follows the first
// blank line, "" when there is none.
inline std::string HttpBody(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}
