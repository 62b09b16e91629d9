// The process-wide log and the performance timer.
//
// The log is off until switched on. Each line starts with the local time in
// brackets and the seconds since the log's clock was (re)started:
//     [2024-05-01 12:00:00] 0012.345: text
// The file is opened for appending on the first line (with a banner line),
// and copied aside and restarted when it grows past a maximum size.
//
// Lines are written whole under the log's lock: Log() returns a line object
// that gathers what is streamed into it and writes it, with its prefix, when
// the statement ends:
//     Log() << "[CORVEL: " << text << "]\n" << LogFlushIfEnabled;
// Every entry starts with one prefix and ends with its line feed: blank
// lines before and after a text are dropped and the line feed is added, so
// a text of nothing but blanks writes nothing. A text of several lines (an
// error report that quotes its script) stays one entry: its later lines
// carry no prefix.
//
// Without auto-flush the file is buffered; a thread of the log flushes
// what was written at least once a second, and the HTTP server flushes
// after every request it served.
#pragma once

#include "foundation/norq_string.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

// A stopwatch on the monotonic clock. value 0: reset; positive: running
// since that counter value (minus accumulated time); negative: stopped,
// holding minus the accumulated ticks.
class CPerfTimer {
public:
    explicit CPerfTimer(bool start = false);
    CPerfTimer(const CPerfTimer& other);
    CPerfTimer& operator=(const CPerfTimer& other);
    virtual ~CPerfTimer() = default;
    virtual void Lock() {}
    virtual void Unlock() {}

    void Start() { Start(ReadCounter()); }
    void Start(int64_t counter);
    void Stop();
    void Reset() { m_value = 0; }
    // Elapsed time times unitFactor (1.0: seconds, 1000.0: milliseconds).
    double GetElapsed(double unitFactor = 1.0);
    int64_t GetValue() const { return m_value; }

    static void Calibrate();
    static int64_t ReadCounter();
    static int64_t GetFrequency() { return s_frequency; }
    static int64_t GetOverhead() { return s_overhead; }

private:
    struct NoCalibration {};
    explicit CPerfTimer(NoCalibration) {}

    int64_t m_value = 0;
    static int64_t s_frequency;
    static int64_t s_overhead;
};

class CLogFile {
public:
    CLogFile();
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Writes a text as one entry: the checks of a line start (switching
    // logging off after too many failed opens), the prefix, the text
    // without the blank lines around it, and a line feed.
    void WriteLine(const char* text, size_t length);
    // Whether a line started now would be written; switches logging off
    // when more than five consecutive opens failed (and closes the file
    // when logging is off).
    bool CheckEnabled();

    void WriteBanner();
    bool IsOpen();
    void Close();
    void Flush();
    void RestartTimer();

    // Settings (written by the log script functions).
    void SetEnabled(bool on) { m_enabled.store(on); }
    bool IsEnabled() const { return m_enabled.load(); }
    // A non-empty name only; an open file keeps its old name until the next
    // rotation or Close.
    void SetFileName(const CNorqString& name);
    CNorqString GetFileName();
    void SetTimestamps(bool on) { m_timestamps.store(on); }
    bool GetTimestamps() const { return m_timestamps.load(); }
    void SetAutoFlush(bool on) { m_autoFlush.store(on); }
    bool GetAutoFlush() const { return m_autoFlush.load(); }
    void SetMaxSize(int32_t bytes) { m_maxSize.store(bytes); }
    int32_t GetMaxSize() const { return m_maxSize.load(); }
    uint32_t GetOpenFailures() const { return m_openFailures.load(); }
    // The open file's descriptor (-1 when none), for the last lines that a
    // fatal-signal handler writes with write(2).
    int GetRawDescriptor() const { return m_rawFd.load(); }

    static constexpr int32_t DefaultMaxSize = 20 * 1024 * 1024;
    static constexpr uint32_t FormatBufferSize = 0xFFFF;
    static constexpr const char* DefaultFileName = "./logfile.txt";

private:
    friend void LogPrintf(CLogFile* log, const char* format, ...);
    void BeginLine();
    void WriteEntryLocked(const char* text, size_t length);
    void WriteRaw(const char* p, size_t n);
    bool OpenFile(bool append);
    // The flusher thread: started with the first open file, ended with the
    // object.
    void StartFlusher();
    void FlushLoop();

    std::recursive_mutex m_lock;
    FILE* m_file = nullptr;
    std::atomic<int> m_rawFd{-1};
    int64_t m_size = 0;
    std::atomic<uint32_t> m_openFailures{0};
    char m_formatBuffer[FormatBufferSize + 1];
    std::atomic<bool> m_enabled{false};
    std::atomic<int32_t> m_maxSize{DefaultMaxSize};
    CNorqString m_fileName{DefaultFileName};
    std::atomic<bool> m_timestamps{true};
    std::atomic<bool> m_autoFlush{false};
    CPerfTimer m_clock;
    // Bytes written since the last flush; read without the lock by Flush,
    // so that a caller with nothing to flush takes no lock.
    std::atomic<bool> m_unflushed{false};
    std::mutex m_flusherLock;
    std::condition_variable m_flusherWake;
    bool m_flusherStop = false;
    std::thread m_flusher;
};

// The log object, created on first use.
CLogFile* GetLogFile();
// The log object when one exists, else null (creates nothing).
CLogFile* FindLogFile();
// Deletes the log object (the application does this at its end); later
// lines go nowhere until GetLogFile creates a new one.
void DeleteLogFile();

// One line of the log, written whole when the object is destroyed (at the
// end of the statement that called Log()).
class CLogLine {
public:
    explicit CLogLine(CLogFile* log);
    CLogLine(CLogLine&& other) noexcept;
    CLogLine(const CLogLine&) = delete;
    CLogLine& operator=(const CLogLine&) = delete;
    ~CLogLine();

    template <typename T> CLogLine& operator<<(const T& value) {
        if (m_log)
            m_text << value;
        return *this;
    }
    CLogLine& operator<<(std::ostream& (*manip)(std::ostream&));
    bool IsActive() const { return m_log != nullptr; }

private:
    CLogFile* m_log;
    std::ostringstream m_text;
};

// A line of the log; inactive (discarding) when there is no log object or
// logging is off.
CLogLine Log();

// Stream manipulator: flushes the stream when the log's auto-flush is on.
// Streamed into a log line it flushes the file after that line.
std::ostream& LogFlushIfEnabled(std::ostream& os);

// One printf-style line (the format carries its own newline). A text longer
// than the log's 65,535-byte buffer is dropped; the prefix stays.
void LogPrintf(CLogFile* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text of a connect value or option list with its secrets masked, for
// every log line that shows one: the values of PWD=, PASSWORD=, KEY= and
// similar items, the key part of ":see:KEY:path" and ":cerod:KEY:path", and
// the quoted text of "PRAGMA key = '...'" become "***".
CNorqString MaskSecrets(const CNorqString& text);
// The text with every session id after "sessionid=" or "sessionid%3D"
// (any case), and every bare generated id ("SN" and 32 hexadecimal digits),
// replaced by "***", for request lines, URLs and session lines in logs.
// Ids are also found where percent escapes ("%53N...") or the hexadecimal
// form of posted values hide them.
CNorqString MaskSessionIds(const CNorqString& text);
// Received request bytes as a log shows them: the secrets of MaskSecrets,
// the values of Cookie, Authorization and Proxy-Authorization lines, posted
// values under a secret name (URL-encoded, multipart and hexadecimal
// forms) and every session id become "***".
CNorqString MaskRequestText(const CNorqString& text);
