#pragma once
// Waits until a file's change time is some time behind the clock: a file
// the server keeps the bytes of only once it has stopped changing.

#include <chrono>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <thread>

// Milliseconds since the file's change time; -1 when it cannot be read.
inline long FileAgeMs(const std::string& path) {
    struct stat st;
    struct timespec now;
    if (stat(path.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0)
        return -1;
    return (now.tv_sec - st.st_ctim.tv_sec) * 1000 + (now.tv_nsec - st.st_ctim.tv_nsec) / 1000000;
}

// True once the file is more than 200 ms old (within 30 s).
inline bool WaitUntilSettled(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const long age = FileAgeMs(path);
        if (age < 0)
            return false;
        if (age > 200)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
