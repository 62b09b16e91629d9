// The log-trace built-ins, run as command-line script runs of the program
// on a scratch catalogue folder; the log files they write are read back.
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"

#include <gmock/gmock.h>
#include <regex>

namespace {

// Runs a script in a fresh catalogue folder; the folder stays for reading.
ProgramResult RunScript(const ScratchDir& dir, const std::string& script) {
    dir.Write("trace.cv", script);
    return RunProgram({kVarnelProgram, "--catalog=" + dir.path(), "--scriptexec=trace.cv"},
                      {{"VARNEL_CATALOG", ""}});
}

// One prefix: "[YYYY-MM-DD hh:mm:ss] " and the seconds "0000.000: ".
const std::string kPrefix = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \d{4}\.\d{3}: )";

TEST(LogTrace, WritesValuesWithPrefixesAndFollowsTheSettings) {
    ScratchDir dir;
    ProgramResult r = RunScript(dir, R"(
var evaluated = 0;
function bump() { evaluated = evaluated + 1; return "x"; }
logtrace(bump());                 // the log is off: nothing, not even evaluated
logtracefile("first.log");
logtracestate(true);
logtraceln("hello");
logtrace("a"); logtrace(2); logtraceln(null);
logtracetimestampmode(false);
logtraceln(new Object());
logtraceln(true);
logtracefile("");                 // keeps the name
logtraceln("still first");
logtracestate(false);
logtraceln(bump());
logtracefile("second.log");       // takes effect at the next open
logtracestate(true);
logtraceln("second");
logtraceflush();
alert evaluated;
)");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "0\n");
    const std::string first = dir.Read("first.log");
    // Each call is one line: logtrace ends its text as logtraceln does.
    const std::regex expected("[^\n]*\n" + kPrefix + "hello\n" + kPrefix + "a\n" + kPrefix +
                              "2\n" + kPrefix + "null\nObject \\(object\\)\n1\nstill first\n");
    EXPECT_TRUE(std::regex_match(first, expected)) << first;
    // The second file starts with the banner line of a fresh open.
    const std::string second = dir.Read("second.log");
    EXPECT_EQ(second.substr(0, first.find('\n') + 1), first.substr(0, first.find('\n') + 1));
    // (the program's own lines follow until it ends)
    EXPECT_EQ(second.substr(first.find('\n') + 1, 7), "second\n");
}

TEST(LogTrace, SizeLimitCopiesTheFileAsideAndRestartsIt) {
    ScratchDir dir;
    ProgramResult r = RunScript(dir, R"(
logtracefile("size.log");
logtracetimestampmode(false);
logtracestate(true);
logtracefilesize(100);
for (var i = 0; i < 5; i++) logtraceln("line " + i + " ........................................");
logtraceflush();
)");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Lines 0 and 1 filled the first file; line 2 found it past the limit
    // and started it anew, and so did the program's next line after line 4.
    const std::string log = dir.Read("size.log");
    const std::string aside = dir.Read("size0.log");
    // Restarted files have no banner; the program's closing lines are all
    // it holds.
    EXPECT_EQ(log.find("Quorvia V"), std::string::npos) << log;
    EXPECT_LT(log.size(), 200u) << log;
    EXPECT_EQ(log.find("line "), std::string::npos) << log;
    EXPECT_EQ(aside.find("line 2 "), 0u) << aside;
    EXPECT_NE(aside.find("line 4 "), std::string::npos) << aside;
}

// Error reports quote the lines around the error; a connect text among
// them keeps its password out of the log, braced values included. (One
// report per run: the syntax report of an included script, then a
// run-time report.)
TEST(LogTrace, ErrorReportsMaskConnectPasswords) {
    ScratchDir dir;
    dir.Write("broken.cv", "var c = \"ODBC;DSN=x;UID=u;PWD={Br}}ace-Secret};\";\n"
                           "var d = c +;\n");
    ProgramResult r = RunScript(dir, R"(
logtracefile("syntax.log");
logtracestate(true);
scriptexec("broken.cv");
)");
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    r = RunScript(dir, R"(
logtracefile("runtime.log");
logtracestate(true);
var connect = "ODBC;DSN=cat;UID=sa;PWD={Br}}ace-Secret};";
var key = 'Quoted-Secret';
throw new Error(connect.length);
)");
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    // The error of a failed eval quotes the start of its text.
    r = RunScript(dir, R"(
logtracefile("eval.log");
logtracestate(true);
eval("var c = 'DSN=x;PWD=Eval-Secret;'; c +");
)");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string syntax = dir.Read("syntax.log");
    const std::string runtime = dir.Read("runtime.log");
    const std::string eval = dir.Read("eval.log");
    EXPECT_THAT(eval, ::testing::HasSubstr("parse failed, source: var c = 'DSN=x;PWD=***"));
    EXPECT_THAT(eval, ::testing::Not(::testing::HasSubstr("Secret")));
    EXPECT_THAT(syntax, ::testing::HasSubstr("2=>\t:var d = c +;"));
    EXPECT_THAT(runtime, ::testing::HasSubstr("=>\tthrow new Error(connect.length);"));
    for (const std::string& log : {syntax, runtime}) {
        EXPECT_THAT(log, ::testing::HasSubstr("PWD=***;"));
        EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("Secret")));
        EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("Br}")));
    }
}

} // namespace
