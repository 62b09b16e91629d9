#include "foundation/log_file.h"

#include "foundation/constants.h"
#include "foundation/text_encodings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// CPerfTimer

int64_t CPerfTimer::s_frequency = 0;
int64_t CPerfTimer::s_overhead = 0;

namespace {
std::once_flag g_calibrateOnce;
}

int64_t CPerfTimer::ReadCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Never 0, so that a started timer is always positive.
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec + 1;
}

CPerfTimer::CPerfTimer(bool start) {
    std::call_once(g_calibrateOnce, &CPerfTimer::Calibrate);
    m_value = 0;
    if (start)
        Start();
}

CPerfTimer::CPerfTimer(const CPerfTimer& other) : m_value(other.m_value) {}

CPerfTimer& CPerfTimer::operator=(const CPerfTimer& other) {
    m_value = other.m_value;
    return *this;
}

void CPerfTimer::Start(int64_t counter) {
    Lock();
    if (m_value < 0)
        m_value += counter; // carries the accumulated time on
    else
        m_value = counter;
    Unlock();
}

void CPerfTimer::Stop() {
    int64_t now = ReadCounter();
    Lock();
    if (m_value > 0) {
        m_value -= now;
        // No more than the cost of a start/stop pair: nothing was measured.
        if (m_value >= s_overhead)
            m_value = 0;
        else
            m_value -= s_overhead;
    }
    Unlock();
}

double CPerfTimer::GetElapsed(double unitFactor) {
    Lock();
    CPerfTimer copy(*this);
    Unlock();
    copy.Stop();
    return static_cast<double>(-copy.m_value) * unitFactor / static_cast<double>(s_frequency);
}

void CPerfTimer::Calibrate() {
    s_frequency = 1000000000; // the counter counts nanoseconds
    s_overhead = 0;
    int64_t sum = 0;
    for (int i = 0; i < 10; ++i) {
        CPerfTimer t{NoCalibration{}};
        t.Start(ReadCounter());
        t.Stop();
        sum += t.m_value;
    }
    s_overhead = sum / 10;
}

// ---------------------------------------------------------------------------
// CLogFile

namespace {

// Files are named as the catalogue writes them (".\logfile.txt"); on Linux
// the separators are slashes.
std::string SystemPath(const CNorqString& name) {
    std::string p(name);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

bool CopyFileOver(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok)
            break;
    }
    close(in);
    if (close(out) != 0)
        ok = false;
    return ok;
}

// The rotation copy's name: "0" before the last '.' of the file's own name
// (a '.' in a folder name does not count). Empty when there is none.
std::string RotatedName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return path.substr(0, dot) + "0" + path.substr(dot);
}

} // namespace

CLogFile::CLogFile() {
    m_formatBuffer[0] = 0;
    RestartTimer();
}

CLogFile::~CLogFile() {
    {
        std::lock_guard<std::mutex> hold(m_flusherLock);
        m_flusherStop = true;
    }
    m_flusherWake.notify_all();
    if (m_flusher.joinable())
        m_flusher.join();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_rawFd.store(-1);
    if (m_file)
        fclose(m_file);
    m_file = nullptr;
}

bool CLogFile::OpenFile(bool append) {
    std::string path = SystemPath(m_fileName);
    int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0)
        return false;
    struct stat st;
    m_size = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    m_file = fdopen(fd, append ? "a" : "w");
    if (!m_file) {
        close(fd);
        return false;
    }
    m_rawFd.store(fd);
    StartFlusher();
    return true;
}

void CLogFile::StartFlusher() {
    std::lock_guard<std::mutex> hold(m_flusherLock);
    if (!m_flusher.joinable() && !m_flusherStop)
        m_flusher = std::thread([this] { FlushLoop(); });
}

void CLogFile::FlushLoop() {
    using std::chrono::milliseconds;
    std::unique_lock<std::mutex> hold(m_flusherLock);
    milliseconds wait(1000);
    while (!m_flusherWake.wait_for(hold, wait, [this] { return m_flusherStop; })) {
        hold.unlock();
        {
            // A writer that holds the log is not waited for (it may be
            // the one stopping this thread); the next try comes soon.
            std::unique_lock<std::recursive_mutex> log(m_lock, std::try_to_lock);
            if (log.owns_lock()) {
                if (m_unflushed && m_file)
                    fflush(m_file);
                m_unflushed = false;
                wait = milliseconds(1000);
            } else {
                wait = milliseconds(50);
            }
        }
        hold.lock();
    }
}

void CLogFile::WriteRaw(const char* p, size_t n) {
    if (!m_file || n == 0)
        return;
    size_t w = fwrite(p, 1, n, m_file);
    m_size += static_cast<int64_t>(w);
    m_unflushed = true;
}

void CLogFile::WriteEntryLocked(const char* text, size_t length) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    // Blank lines before and after the text go; what is left is one entry.
    size_t begin = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n')
            begin = i + 1;
        else if (!blank(text[i]))
            break;
    }
    size_t end = length;
    while (end > begin && (text[end - 1] == '\n' || blank(text[end - 1])))
        --end;
    if (end > begin) {
        BeginLine();
        WriteRaw(text + begin, end - begin);
        WriteRaw("\n", 1);
    }
    if (m_autoFlush && m_file) {
        fflush(m_file);
        m_unflushed = false;
    }
}

void CLogFile::WriteBanner() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CNorqString banner;
    banner.Format("Quorvia V%s %s (%s)\n", QV_VERSION, QV_BUILD, QV_BUILD_DATE);
    WriteRaw(banner.data(), banner.size());
}

void CLogFile::BeginLine() {
    // 1. Not open: try to open for appending; a fresh open gets the banner.
    if (!m_file) {
        ++m_openFailures;
        if (OpenFile(true))
            WriteBanner();
    }
    // 2. Open: past the maximum size, copy aside and restart.
    if (m_file) {
        m_openFailures = 0;
        int64_t max = m_maxSize.load();
        if (m_size > max) {
            m_rawFd.store(-1);
            fclose(m_file);
            m_file = nullptr;
            std::string path = SystemPath(m_fileName);
            std::string copy = RotatedName(path);
            if (!copy.empty())
                CopyFileOver(path, copy); // a failed copy is ignored
            OpenFile(false);
        }
    }
    // 3. Push out the previous line.
    if (m_autoFlush && m_file)
        fflush(m_file);
    // 4. The prefix.
    if (m_timestamps && m_file) {
        char prefix[128];
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        size_t n = strftime(prefix, sizeof prefix, "[%Y-%m-%d %H:%M:%S] ", &local);
        WriteRaw(prefix, n);
        int k = snprintf(prefix, sizeof prefix, "%08.3f: ", m_clock.GetElapsed(1.0));
        if (k > 0)
            WriteRaw(prefix, std::min(static_cast<size_t>(k), sizeof prefix - 1));
    }
}

bool CLogFile::CheckEnabled() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_enabled && m_openFailures > 5) {
        Close();
        m_openFailures = 0;
        m_enabled = false;
    }
    if (m_enabled)
        return true;
    if (m_file)
        Close();
    return false;
}

void CLogFile::WriteLine(const char* text, size_t length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    WriteEntryLocked(text, length);
}

bool CLogFile::IsOpen() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_file != nullptr;
}

void CLogFile::Close() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_rawFd.store(-1);
    if (m_file)
        fclose(m_file);
    m_file = nullptr;
    m_unflushed = false;
}

void CLogFile::Flush() {
    // Without an open file there is nothing to wait for the lock for.
    if (m_rawFd.load() < 0 || !m_unflushed.load())
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_file && m_unflushed)
        fflush(m_file);
    m_unflushed = false;
}

void CLogFile::RestartTimer() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_clock.Reset();
    m_clock.Start();
}

void CLogFile::SetFileName(const CNorqString& name) {
    if (name.empty())
        return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fileName = name;
}

CNorqString CLogFile::GetFileName() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_fileName;
}

// ---------------------------------------------------------------------------
// The log object and lines

namespace {
std::mutex g_logObjectLock;
std::atomic<CLogFile*> g_logFile{nullptr};

// Deletes the log at process exit unless the application did it first.
struct LogFileReaper {
    ~LogFileReaper() { DeleteLogFile(); }
} g_logFileReaper;
} // namespace

CLogFile* GetLogFile() {
    CLogFile* log = g_logFile.load(std::memory_order_acquire);
    if (log)
        return log;
    std::lock_guard<std::mutex> guard(g_logObjectLock);
    log = g_logFile.load(std::memory_order_relaxed);
    if (!log) {
        log = new CLogFile();
        g_logFile.store(log, std::memory_order_release);
    }
    return log;
}

CLogFile* FindLogFile() {
    return g_logFile.load(std::memory_order_acquire);
}

void DeleteLogFile() {
    std::lock_guard<std::mutex> guard(g_logObjectLock);
    delete g_logFile.exchange(nullptr);
}

CLogLine::CLogLine(CLogFile* log) : m_log(log) {}

CLogLine::CLogLine(CLogLine&& other) noexcept
    : m_log(other.m_log), m_text(std::move(other.m_text)) {
    other.m_log = nullptr;
}

CLogLine::~CLogLine() {
    if (!m_log)
        return;
    std::string text = m_text.str();
    m_log->WriteLine(text.data(), text.size());
}

CLogLine& CLogLine::operator<<(std::ostream& (*manip)(std::ostream&)) {
    // The line is flushed after it is written when auto-flush is on; the
    // manipulator has nothing to do on the gathered text.
    if (m_log && manip != &LogFlushIfEnabled)
        manip(m_text);
    return *this;
}

CLogLine Log() {
    CLogFile* log = g_logFile.load(std::memory_order_acquire);
    if (!log || !log->CheckEnabled())
        return CLogLine(nullptr);
    return CLogLine(log);
}

std::ostream& LogFlushIfEnabled(std::ostream& os) {
    if (GetLogFile()->GetAutoFlush())
        os.flush();
    return os;
}

void LogPrintf(CLogFile* log, const char* format, ...) {
    if (!log || !log->IsEnabled() || !format)
        return;
    std::lock_guard<std::recursive_mutex> guard(log->m_lock);
    log->m_formatBuffer[CLogFile::FormatBufferSize] = 0;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(log->m_formatBuffer, CLogFile::FormatBufferSize, format, args);
    va_end(args);
    // A text that does not fit is dropped whole, as is an empty one.
    if (n < 0 || static_cast<uint32_t>(n) >= CLogFile::FormatBufferSize)
        n = -1;
    if (n >= 1)
        log->WriteEntryLocked(log->m_formatBuffer, static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------
// Masking secrets

namespace {

bool IEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The names whose values are secrets in connect texts, option lists and
// posted forms.
const char* const kSecretNames[] = {"PWD",    "PASSWORD", "PASSWD",  "PASS",     "KEY",
                                    "DBKEY",  "SECRET",   "TOKEN",   "APIKEY",   "API_KEY",
                                    "CIPHERKEY"};

bool IsSecretName(std::string_view name) {
    while (!name.empty() && isspace(static_cast<unsigned char>(name.front())))
        name.remove_prefix(1);
    while (!name.empty() && isspace(static_cast<unsigned char>(name.back())))
        name.remove_suffix(1);
    for (const char* n : kSecretNames)
        if (IEquals(name, n))
            return true;
    return false;
}

size_t IFind(const std::string& s, const char* what, size_t from) {
    size_t n = strlen(what);
    for (size_t i = from; i + n <= s.size(); ++i)
        if (IEquals(std::string_view(s).substr(i, n), what))
            return i;
    return std::string::npos;
}

bool IsNameChar(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The end of a value that starts at `begin`: a braced ODBC value ends at
// the '}' that is not doubled ("{ab}}cd}" is the value "ab}cd"), a quoted
// one at its closing quote (the quotes stay), any other at ';' or the end
// of the line.
size_t ValueEnd(const std::string& s, size_t& begin) {
    if (begin < s.size() && s[begin] == '{') {
        for (size_t i = begin + 1; i < s.size(); ++i) {
            if (s[i] != '}')
                continue;
            if (i + 1 < s.size() && s[i + 1] == '}') {
                ++i;
                continue;
            }
            return i + 1;
        }
        return s.size();
    }
    if (begin < s.size() && (s[begin] == '\'' || s[begin] == '"')) {
        const char quote = s[begin++];
        size_t end = begin;
        while (end < s.size() && s[end] != quote && s[end] != '\n' && s[end] != '\r')
            ++end;
        return end;
    }
    const size_t end = s.find_first_of(";\r\n", begin);
    return end == std::string::npos ? s.size() : end;
}

} // namespace

CNorqString MaskSecrets(const CNorqString& text) {
    std::string s(text);
    // NAME=value items (ODBC connect texts, option lists, also source lines
    // of error reports): the name is the word before the '='.
    for (size_t eq = s.find('='); eq != std::string::npos; eq = s.find('=', eq + 1)) {
        // A comparison ("==", "!=", "<=", ">=") assigns nothing.
        if ((eq + 1 < s.size() && s[eq + 1] == '=') ||
            (eq > 0 && std::strchr("=!<>", s[eq - 1]))) {
            eq = s.find_first_not_of('=', eq) - 1;
            continue;
        }
        size_t nameEnd = eq;
        while (nameEnd > 0 && s[nameEnd - 1] == ' ')
            --nameEnd;
        size_t start = nameEnd;
        while (start > 0 && IsNameChar(s[start - 1]))
            --start;
        if (start == nameEnd || !IsSecretName(std::string_view(s).substr(start, nameEnd - start)))
            continue;
        size_t vbeg = eq + 1;
        while (vbeg < s.size() && s[vbeg] == ' ')
            ++vbeg;
        const size_t vend = ValueEnd(s, vbeg);
        if (vend > vbeg)
            s.replace(vbeg, vend - vbeg, "***");
        eq = vbeg;
    }
    // ":see:KEY:path" and ":cerod:KEY:path".
    for (const char* marker : {":see:", ":cerod:"}) {
        size_t m = 0;
        while ((m = IFind(s, marker, m)) != std::string::npos) {
            size_t kbeg = m + strlen(marker);
            size_t kend = s.find(':', kbeg);
            if (kend == std::string::npos)
                break;
            if (kend > kbeg)
                s.replace(kbeg, kend - kbeg, "***");
            m = kbeg;
        }
    }
    // PRAGMA key = '...' (also rekey).
    for (size_t p = IFind(s, "key", 0); p != std::string::npos; p = IFind(s, "key", p + 1)) {
        size_t q = p + 3;
        while (q < s.size() && s[q] == ' ')
            ++q;
        if (q >= s.size() || s[q] != '=')
            continue;
        ++q;
        while (q < s.size() && s[q] == ' ')
            ++q;
        if (q >= s.size() || (s[q] != '\'' && s[q] != '"'))
            continue;
        char quote = s[q];
        size_t end = s.find(quote, q + 1);
        if (end == std::string::npos)
            end = s.size();
        if (end > q + 1)
            s.replace(q + 1, end - q - 1, "***");
    }
    return CNorqString(std::move(s));
}

namespace {

using Span = std::pair<size_t, size_t>;

// Where the session ids of a text lie: the value after "sessionid=" or
// "sessionid%3D" (any case), and the 32 digits of every bare generated id
// ("SN" and 32 hexadecimal digits as a word of its own).
std::vector<Span> SessionIdSpans(const std::string& s) {
    std::vector<Span> spans;
    for (size_t p = IFind(s, "sessionid", 0); p != std::string::npos;
         p = IFind(s, "sessionid", p + 1)) {
        size_t v = p + 9;
        if (s.compare(v, 1, "=") == 0)
            v += 1;
        else if (s.size() >= v + 3 && s[v] == '%' && s[v + 1] == '3' &&
                 (s[v + 2] == 'D' || s[v + 2] == 'd'))
            v += 3;
        else
            continue;
        size_t end = v;
        while (end < s.size() && std::isalnum(static_cast<unsigned char>(s[end])))
            ++end;
        if (end > v)
            spans.emplace_back(v, end);
    }
    for (size_t p = s.find("SN"); p != std::string::npos; p = s.find("SN", p + 2)) {
        if (p > 0 && std::isalnum(static_cast<unsigned char>(s[p - 1])))
            continue;
        size_t end = p + 2;
        while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end])))
            ++end;
        if (end - p - 2 == 32 && (end == s.size() || !std::isalnum(static_cast<unsigned char>(s[end]))))
            spans.emplace_back(p + 2, end);
    }
    return spans;
}

// Replaces the spans by "***"; spans that overlap or touch become one.
void MaskSpans(std::string& s, std::vector<Span> spans) {
    if (spans.empty())
        return;
    std::sort(spans.begin(), spans.end());
    std::vector<Span> merged{spans.front()};
    for (const Span& span : spans) {
        if (span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    for (auto it = merged.rbegin(); it != merged.rend(); ++it)
        if (it->second > it->first)
            s.replace(it->first, it->second - it->first, "***");
}

// Ids that show only once percent escapes are decoded ("%53N...",
// "sessionid%3D%53%4E..."): found in the decoded text, masked in the
// source bytes they came from.
void MaskPercentEncodedIds(std::string& s) {
    if (s.find('%') == std::string::npos)
        return;
    std::string decoded;
    std::vector<size_t> from; // the source position of each decoded byte
    for (size_t i = 0; i < s.size(); ++i) {
        from.push_back(i);
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexDigitValue(static_cast<unsigned char>(s[i + 1]));
            const int lo = HexDigitValue(static_cast<unsigned char>(s[i + 2]));
            if (hi >= 0 && lo >= 0) {
                decoded += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        decoded += s[i];
    }
    from.push_back(s.size());
    std::vector<Span> spans;
    for (const Span& d : SessionIdSpans(decoded))
        spans.emplace_back(from[d.first], from[d.second]);
    MaskSpans(s, std::move(spans));
}

// The value of a hexadecimal pair, or -1.
int HexPair(const std::string& s, size_t at) {
    if (at + 1 >= s.size())
        return -1;
    const int hi = HexDigitValue(static_cast<unsigned char>(s[at]));
    const int lo = HexDigitValue(static_cast<unsigned char>(s[at + 1]));
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Ids in the hexadecimal form of posted values: "534E" ("SN") followed by
// the codes of 32 hexadecimal digits.
void MaskHexEncodedIds(std::string& s) {
    std::vector<Span> spans;
    for (size_t p = IFind(s, "534e", 0); p != std::string::npos; p = IFind(s, "534e", p + 1)) {
        size_t q = p + 4;
        int digits = 0;
        while (digits < 32) {
            const int c = HexPair(s, q);
            if (c < 0 || !std::isxdigit(c))
                break;
            ++digits;
            q += 2;
        }
        if (digits == 32)
            spans.emplace_back(p + 4, q);
    }
    MaskSpans(s, std::move(spans));
}

} // namespace

CNorqString MaskSessionIds(const CNorqString& text) {
    std::string s(text);
    MaskSpans(s, SessionIdSpans(s));
    MaskPercentEncodedIds(s);
    MaskHexEncodedIds(s);
    return CNorqString(std::move(s));
}

namespace {

// The end of a header line's value or of a multipart part's value.
size_t LineEnd(const std::string& s, size_t from) {
    const size_t end = s.find_first_of("\r\n", from);
    return end == std::string::npos ? s.size() : end;
}

// The hexadecimal forms of a name: the name in small and in capital
// letters, each written with small and with capital digits.
std::vector<std::string> HexForms(std::string_view name) {
    std::vector<std::string> forms;
    for (int letters : {0, 1}) {
        for (const char* format : {"%02x", "%02X"}) {
            std::string hex;
            for (unsigned char c : name) {
                char pair[3];
                std::snprintf(pair, sizeof pair, format,
                              letters ? std::toupper(c) : std::tolower(c));
                hex += pair;
            }
            forms.push_back(std::move(hex));
        }
    }
    return forms;
}

} // namespace

CNorqString MaskRequestText(const CNorqString& text) {
    std::string s(MaskSecrets(text));
    std::vector<Span> spans;
    // Credentials in header lines (a line starts the text or follows a line end).
    for (size_t at = 0; at < s.size();) {
        const size_t end = LineEnd(s, at);
        for (const char* header : {"Cookie:", "Authorization:", "Proxy-Authorization:"}) {
            const size_t n = std::strlen(header);
            if (end - at >= n && IEquals(std::string_view(s).substr(at, n), header)) {
                size_t v = at + n;
                while (v < end && s[v] == ' ')
                    ++v;
                spans.emplace_back(v, end);
            }
        }
        at = s.find_first_not_of("\r\n", end);
        if (at == std::string::npos)
            break;
    }
    for (const char* name : kSecretNames) {
        // Multipart parts: name="password" ... blank line, then the value.
        const std::string quoted = std::string("name=\"") + name + "\"";
        for (size_t p = IFind(s, quoted.c_str(), 0); p != std::string::npos;
             p = IFind(s, quoted.c_str(), p + 1)) {
            const size_t blank = s.find("\r\n\r\n", p);
            if (blank == std::string::npos)
                continue;
            const size_t v = blank + 4;
            const size_t end = s.find("\r\n--", v);
            spans.emplace_back(v, end == std::string::npos ? s.size() : end);
        }
        // The hexadecimal form of posted values: hex(name) "=" hex(value).
        for (const std::string& hex : HexForms(name)) {
            for (size_t p = s.find(hex); p != std::string::npos; p = s.find(hex, p + 1)) {
                // The name must be a whole piece: at the start, or after
                // '&', '=' or '?', plain or percent-encoded.
                const bool whole = p == 0 || std::strchr("&=?", s[p - 1]) ||
                                   (p >= 3 && (IEquals(std::string_view(s).substr(p - 3, 3), "%26") ||
                                               IEquals(std::string_view(s).substr(p - 3, 3), "%3D")));
                if (!whole)
                    continue;
                size_t v = p + hex.size();
                if (s.compare(v, 1, "=") == 0)
                    v += 1;
                else if (IEquals(std::string_view(s).substr(v, 3), "%3D"))
                    v += 3;
                else
                    continue;
                size_t end = v;
                while (end < s.size() && std::isxdigit(static_cast<unsigned char>(s[end])))
                    ++end;
                spans.emplace_back(v, end);
            }
        }
    }
    MaskSpans(s, std::move(spans));
    return MaskSessionIds(CNorqString(std::move(s)));
}