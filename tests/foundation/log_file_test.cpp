/*
 * Checks the text log, the name registry that reports to it, the elapsed-time counter and the
 * functions that mask secrets in text. The log tests share one fixture that moves the process into
 * a temporary folder and fetches a log that is still off. A test enables it, writes through the
 * stream or printf form, then flushes or closes it before reading the file back. The masking tests
 * compare tables of inputs and expected outputs.
 */
#include "foundation/key_hash.h"
#include "foundation/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened yields an empty string. The polling loop in AutoFlushAndTimestamps
// relies on this while the log may not exist yet.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const char kBanner[] = "Quorvia V2.4 2291 (Oct 11 2021)\n";
const std::regex kPrefix(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \d{4}\.\d{3}: )");

// Each test runs in a fresh folder with a fresh log object.
class LogFileTest : public ::testing::Test {
protected:
    // The log's file name is relative, so the process must be inside the temporary folder before a
    // test starts logging.
    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldDir_ = buf;
        std::string tmpl = (fs::temp_directory_path() / "varnel-log-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so dir_ can be set only
        // afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        DeleteLogFile();
        log_ = GetLogFile();
    }
    // The log goes first, while its folder still exists. The process then leaves the folder,
    // because removing the current one would leave it without a valid working directory.
    void TearDown() override {
        DeleteLogFile();
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
        fs::remove_all(dir_);
    }
    std::string oldDir_;
    fs::path dir_;
    CLogFile* log_ = nullptr;
};

TEST_F(LogFileTest, OffWritesNothing) {
    Log() << "[TEST: streamed]\n" << LogFlushIfEnabled;
    LogPrintf(log_, "[TEST: %s]\n", "printed");
    log_->Flush();
    EXPECT_FALSE(fs::exists(dir_ / "logfile.txt"));
    EXPECT_FALSE(log_->IsOpen());
}

TEST_F(LogFileTest, FirstLineOpensWithBannerAndPrefix) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // log opens the file and appends to it.
    std::ofstream(dir_ / "logfile.txt") << "earlier\n";
    log_->SetEnabled(true);
    Log() << "[TEST: " << 42 << "]\n";
    LogPrintf(log_, "[TEST: %s]\n", "two");
    log_->Close();
    std::string text = ReadAll(dir_ / "logfile.txt");
    std::smatch m;
    // With start position 0, rfind can match at the very front and nowhere else, which makes this
    // a starts-with test.
    ASSERT_EQ(text.rfind(std::string("earlier\n") + kBanner, 0), 0u) << text;
    std::string rest = text.substr(8 + sizeof kBanner - 1);
    std::regex lines(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \d{4}\.\d{3}: \[TEST: 42\]\n)"
                     R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \d{4}\.\d{3}: \[TEST: two\]\n)");
    EXPECT_TRUE(std::regex_match(rest, lines)) << rest;
}

// Rotation looks at the size before a line is written. The banner's 32 bytes and "one\n" make 36,
// which becomes the maximum. At "two\n" the size is 36, not above it, so the file grows to 40. At
// "three\n" 40 is past 36, so the file first becomes logfile0.txt and replaces the older copy.
TEST_F(LogFileTest, RotatesStrictlyPastTheMaximum) {
    std::ofstream(dir_ / "logfile0.txt") << "older copy\n";
    log_->SetEnabled(true);
    log_->SetTimestamps(false);
    LogPrintf(log_, "one\n");
    // Without this flush, file_size could miss bytes that are still buffered.
    log_->Flush();
    int32_t size = static_cast<int32_t>(fs::file_size(dir_ / "logfile.txt"));
    log_->SetMaxSize(size);
    LogPrintf(log_, "two\n");   // exactly at the maximum: no rotation
    LogPrintf(log_, "three\n"); // one line past it: rotated first
    log_->Close();
    EXPECT_EQ(ReadAll(dir_ / "logfile0.txt"), std::string(kBanner) + "one\ntwo\n");
    EXPECT_EQ(ReadAll(dir_ / "logfile.txt"), "three\n");
}

TEST_F(LogFileTest, NameWithoutDotRestartsWithoutCopy) {
    // A dot in a folder name does not count as the name's extension dot.
    fs::create_directory(dir_ / "sub.d");
    // The backslash acts as a folder separator, so the file is nodot inside sub.d.
    log_->SetFileName("sub.d\\nodot");
    log_->SetEnabled(true);
    log_->SetTimestamps(false);
    // With a maximum of 0, the file holding "a\n" is past the limit when "b\n" arrives. The name
    // has no dot to put a 0 before, so the file starts over and the first line is lost.
    log_->SetMaxSize(0);
    LogPrintf(log_, "a\n");
    LogPrintf(log_, "b\n");
    log_->Close();
    EXPECT_EQ(ReadAll(dir_ / "sub.d" / "nodot"), "b\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub.d"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(dir_ / "sub0.d"));
}

// The folder does not exist, so opening fails for the first seven lines. Six failures are
// tolerated; the seventh switches logging off and sets the count back to 0.
TEST_F(LogFileTest, UnopenableFileSwitchesLoggingOff) {
    log_->SetFileName("missing/folder/log.txt");
    log_->SetEnabled(true);
    for (int i = 0; i < 6; ++i) {
        Log() << "line\n";
        EXPECT_TRUE(log_->IsEnabled()) << i;
    }
    EXPECT_EQ(log_->GetOpenFailures(), 6u);
    Log() << "seventh\n";
    EXPECT_FALSE(log_->IsEnabled());
    EXPECT_EQ(log_->GetOpenFailures(), 0u);
    // Switching on again retries.
    log_->SetFileName("ok.txt");
    log_->SetEnabled(true);
    Log() << "back\n";
    log_->Close();
    EXPECT_NE(ReadAll(dir_ / "ok.txt").find("back\n"), std::string::npos);
}

TEST_F(LogFileTest, AutoFlushAndTimestamps) {
    log_->SetEnabled(true);
    log_->SetTimestamps(false);
    // Without auto-flush the log's own thread pushes the line out within
    // about a second.
    Log() << "buffered\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadAll(dir_ / "logfile.txt").find("buffered") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ReadAll(dir_ / "logfile.txt"), std::string(kBanner) + "buffered\n");
    log_->SetAutoFlush(true);
    Log() << "flushed\n" << LogFlushIfEnabled;
    std::string text = ReadAll(dir_ / "logfile.txt");
    EXPECT_EQ(text, std::string(kBanner) + "buffered\nflushed\n");
    EXPECT_FALSE(std::regex_search(text, kPrefix));
}

// 70000 characters are more than one LogPrintf call accepts, and the text is dropped whole, not
// cut. The lone "\n" after it is blank and makes no entry, so the first prefix belongs to "after".
TEST_F(LogFileTest, OverlongPrintfWritesNoLine) {
    log_->SetEnabled(true);
    std::string big(70000, 'z');
    LogPrintf(log_, "%s", big.c_str());
    LogPrintf(log_, "\n");
    LogPrintf(log_, "[TEST: %s]\n", "after");
    log_->Close();
    std::string text = ReadAll(dir_ / "logfile.txt").substr(sizeof kBanner - 1);
    EXPECT_EQ(text.find('z'), std::string::npos);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, kPrefix) && m.position(0) == 0) << text;
    EXPECT_EQ(m.suffix().str(), "[TEST: after]\n");
}

// Every entry starts with one prefix and ends with its line feed, whatever
// the callers hand in; blank lines around a text go, a text of several
// lines stays one entry.
TEST_F(LogFileTest, TextsBecomeWholeEntries) {
    // Eight calls give five entries, because the two empty texts and " \r\n" leave nothing to
    // write. The blank line inside "two\n\nlines" stays.
    log_->SetEnabled(true);
    Log() << "";
    Log() << "no line end";
    Log() << "\n \n[lead]\n\n";
    Log() << "two\n\nlines\n";
    Log() << " \r\n";
    LogPrintf(log_, "%s", "printed\nin two");
    LogPrintf(log_, "%s", "");
    Log() << "last]\n";
    log_->Close();
    const std::string text = ReadAll(dir_ / "logfile.txt").substr(sizeof kBanner - 1);
    const std::string withoutPrefixes = std::regex_replace(text, kPrefix, "<P>");
    EXPECT_EQ(withoutPrefixes, "<P>no line end\n<P>[lead]\n<P>two\n\nlines\n<P>printed\nin two\n"
                               "<P>last]\n");
}

// A chain of << pieces must arrive as one entry even when eight threads write at once. The order
// between threads is left open.
TEST_F(LogFileTest, LinesFromManyThreadsStayWhole) {
    log_->SetEnabled(true);
    const int threads = 8, lines = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < lines; ++i)
                Log() << "[T" << t << ": " << i << ' ' << std::string(50, char('a' + t)) << "]\n";
        });
    for (auto& th : pool)
        th.join();
    log_->Close();
    std::istringstream in(ReadAll(dir_ / "logfile.txt"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line + "\n", kBanner);
    // Group 2 takes one letter and \2{49} demands 49 more of it, the 50 letters a thread writes.
    // Text of another thread in between would break the match.
    std::regex whole(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \d{4}\.\d{3}: \[T(\d): \d+ ([a-h])\2{49}\])");
    int count = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        EXPECT_EQ(m[2].str()[0], 'a' + std::stoi(m[1].str()));
        ++count;
    }
    EXPECT_EQ(count, threads * lines);
}

TEST_F(LogFileTest, RegistryLogsCollisionOnceAndItsSizeAtTheEnd) {
    log_->SetEnabled(true);
    log_->SetTimestamps(false);
    // Two names with one key, found by a birthday search.
    std::unordered_map<int32_t, std::string> seen;
    std::string a, b;
    // emplace keeps the stored name when the key is taken, so it->second is the earlier name and s
    // the later one. Setting b ends the loop.
    for (int i = 0; b.empty(); ++i) {
        std::string s = "k" + std::to_string(i);
        auto [it, ok] = seen.emplace(HashStringKey(s), s);
        if (!ok) {
            a = it->second;
            b = s;
        }
    }
    {
        // The registry has its own block so that its closing entry is written before the log is
        // closed.
        QVStringtable t;
        int32_t key = t.Intern(a);
        t.Intern(b);
        t.Intern(b);
        t.Intern("other");
        log_->Flush();
        // Equality with the whole file shows one collision entry although b was interned twice,
        // and no size entry yet.
        EXPECT_EQ(ReadAll(dir_ / "logfile.txt"),
                  std::string(kBanner) + "[QVStringtable: key collision " + std::to_string(key) +
                      ": '" + a + "' and '" + b + "']\n");
    }
    log_->Close();
    std::string text = ReadAll(dir_ / "logfile.txt");
    EXPECT_NE(text.find("\n[QVStringtable: m_KeyStringMap.size() = 3]\n"), std::string::npos)
        << text;
}

TEST(PerfTimer, ElapsedAccumulates) {
    // Without the argument true the timer is not running and reads 0. The factor 1000.0 gives
    // milliseconds.
    CPerfTimer reset;
    EXPECT_EQ(reset.GetElapsed(1000.0), 0.0);
    CPerfTimer t(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    double running = t.GetElapsed(1000.0);
    EXPECT_GE(running, 30.0);
    EXPECT_LT(running, 30000.0);
    t.Stop();
    double stopped = t.GetElapsed(1000.0);
    EXPECT_GE(stopped, running);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(t.GetElapsed(1000.0), stopped); // stopped: no time passes
    t.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(t.GetElapsed(1000.0), stopped + 20.0); // carries on
    EXPECT_LE(CPerfTimer::GetOverhead(), 0);
    EXPECT_GT(CPerfTimer::GetFrequency(), 0);
}

// The name before the = must match as a whole word, in either case, so "monkey" and "DSN=keys"
// stay. In the :see: form the text between the second and third colon goes. A braced value loses
// its braces too, so {a;b}c} becomes ***c}; left unclosed, as in {ab}}, it runs to the end.
TEST(MaskSecrets, HidesPasswordsAndKeys) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"ODBC;DSN=cat;UID=sa;PWD=s3cret;", "ODBC;DSN=cat;UID=sa;PWD=***;"},
        {"DSN=x;Password={a;b}c};Port=1", "DSN=x;Password=***c};Port=1"},
        {"Driver=X;pwd = hunter2", "Driver=X;pwd = ***"},
        {":see:topsecret:/data/cat.db", ":see:***:/data/cat.db"},
        {":cerod::/data/cat.db", ":cerod::/data/cat.db"},
        {"KEY=abc|/x.db", "KEY=***"},
        {"PRAGMA key = 'abc'", "PRAGMA key = '***'"},
        {"/data/plain.db", "/data/plain.db"},
        {"DSN=keys;UID=monkey", "DSN=keys;UID=monkey"},
        // A braced value ends at the first '}' that is not doubled.
        {"DSN=x;PWD={ab}}cd};UID=u", "DSN=x;PWD=***;UID=u"},
        {"PWD={ab}}", "PWD=***"},
        // Source lines of error reports: the word before '=' is the name, a
        // value ends at its quote or the end of the line, comparisons stay.
        {"var c = \"ODBC;DSN=x;PWD=s3cret\");\nalert c;", "var c = \"ODBC;DSN=x;PWD=***;\nalert c;"},
        {"  var password = 's3cret'; x()", "  var password = '***'; x()"},
        {"if (key == 2 || token != t) y = 1;", "if (key == 2 || token != t) y = 1;"},
    };
    for (auto& c : cases)
        EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

// Ids hidden by percent escapes or by the hexadecimal form of posted values
// are masked as plain ones are.
TEST(MaskSessionIds, FindsIdsInTheirEncodedForms) {
    // A full id is "SN" and 32 hexadecimal digits. %53 and %4E are escapes of S and N; as
    // hexadecimal bytes the pair is 534e and the digits take 64 characters.
    const std::string digits = "0123456789abcdef0123456789ABCDEF";
    std::string hexDigits;
    for (char c : digits) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hexDigits += pair;
    }
    // After sessionid and a plain or escaped equals sign the mask covers the SN as well; in the
    // other masked rows the SN keeps its spelling. The row with 62 characters holds 31 digits, one
    // too few, and stays unchanged.
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"/qvia?sessionid=SN" + digits, "/qvia?sessionid=***"},
        {"/qvia?x=%53N" + digits + "&y=1", "/qvia?x=%53N***&y=1"},
        {"/qvia?x=%53%4E" + digits, "/qvia?x=%53%4E***"},
        {"/qvia?sessionid%3D%53N" + digits.substr(0, 4) + "%30" + digits.substr(5),
         "/qvia?sessionid%3D***"},
        {"__qvsubmit_values_utf8__=73657373696f6e6964=534e" + hexDigits + "&x",
         "__qvsubmit_values_utf8__=73657373696f6e6964=534e***&x"},
        {"__qvsubmit_values_utf8__=534E" + hexDigits.substr(0, 62), 
         "__qvsubmit_values_utf8__=534E" + hexDigits.substr(0, 62)},
        {"SN2 %53N12 534e3132", "SN2 %53N12 534e3132"},
    };
    for (auto& c : cases)
        EXPECT_EQ(MaskSessionIds(c.in), c.out) << c.in;
}

// Header names match in either case at the start of a line, so "Host: cookie.example" stays, and
// the value is hidden up to the line end. A multipart part named password loses its content but
// keeps its boundary.
TEST(MaskRequestText, HidesCredentialsAndPostedSecrets) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"GET / HTTP/1.1\r\nCookie: a=1; b=2\r\nauthorization: Basic dTpw\r\nHost: h\r\n",
         "GET / HTTP/1.1\r\nCookie: ***\r\nauthorization: ***\r\nHost: h\r\n"},
        {"Proxy-Authorization: Bearer t\r\n", "Proxy-Authorization: ***\r\n"},
        {"user=bob&password=hunter2", "user=bob&password=***"},
        {"--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nhunter2\r\n--b--",
         "--b\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n***\r\n--b--"},
        // "password" and "pwd" in the hexadecimal form of posted values
        {"__qvsubmit_values_utf8__=75736572=626f62%2670617373776f7264%3D68756e74657232",
         "__qvsubmit_values_utf8__=75736572=626f62%2670617373776f7264%3D***"},
        {"x=1&707764=6869", "x=1&707764=***"},
        {"Host: cookie.example\r\nX-Passage: 1", "Host: cookie.example\r\nX-Passage: 1"},
    };
    for (auto& c : cases)
        EXPECT_EQ(MaskRequestText(c.in), c.out) << c.in;
}

} // namespace
