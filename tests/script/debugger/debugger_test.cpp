// The debugger client against a small front end of the test's own on the
// fixed port 127.0.0.1:9011: the framed reports, stepping, breakpoints,
// variables, the store, evaluation, time-outs and a front end that is gone
// or never was there.
#include "foundation/store.h"
#include "platform/tcp_socket.h"
#include "script/debugger.h"
#include "script/garbage_collector.h"
#include "script/parser.h"
#include "script/script_pools.h"
#include "script/script_run.h"
#include "tests/support/debugger_front_end.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace QVB;

namespace {

// ---------------------------------------------------------------------
// A script host with the debugger's engine services.

class TestHost : public ScriptRunHost, public DebuggerHost {
public:
    TestHost() { debugTimeoutSeconds = 10; }
    ~TestHost() override { m_tmpTrees.clear(); }

    // The text is filed under its name before the run starts, because LoadScriptText answers from
    // the same map when the debugger asks for the source. The session path SN1 is the prefix under
    // which the run's store keys land: DBG.X, set by the front end, is found later as SN1.DBG.X.
    int Run(const CNorqString& name, const CNorqString& text, CVVal& result) {
        m_scripts[name] = text;
        RunRequest request;
        request.sessionPath = "SN1";
        return ParseAndRun(name, text, result, request);
    }

    // ParserHost: the labels of `breakpoint` statements.
    void RegisterBreakpoint(int32_t key, const CNorqString&) override { m_labels.insert(key); }

    // DebuggerHost
    CNorqString ScriptName(int32_t atom) override { return AtomToKey(atom); }
    int32_t InternScriptName(const CNorqString& name) override { return KeyToAtom(name); }
    // An unknown name answers false and leaves the caller's text untouched. Scripts exist just in
    // m_scripts here, which is also why ResolveScriptFile refuses every name.
    bool LoadScriptText(const CNorqString& name, CNorqString& text) override {
        auto it = m_scripts.find(name);
        if (it == m_scripts.end())
            return false;
        text = it->second;
        return true;
    }
    bool ResolveScriptFile(const CNorqString&, CNorqString&) override { return false; }
    // Parses the text as a small script, runs it in the executer that is paused inside the real
    // script, and hands back the value of the tree or of its last statement. A text that does not
    // parse answers false before anything is run. A text that runs but leaves no value answers
    // true with result unchanged.
    bool EvalText(CCorvelExecuter* executer, CVVal& result, const CNorqString& text) override {
        ScriptSource source(CCorvelEngine::kTmpScript, text);
        CorvelParser parser(static_cast<ScriptRunHost*>(this));
        // The reporter is shared with the parse of the script itself and with earlier evaluations.
        // Its state must be cleared here, since parseOk decides below whether this text counts as
        // parsed.
        reporter.Reset();
        parser.Begin(source);
        SharedTree tree(parser.ParseBlock(true, text.empty() || text[0] != '{'));
        if (!tree || !reporter.parseOk || !parser.ParseOk())
            return false;
        // The values of the tree and of its last statement are read after the run, so neither may
        // stay marked as having an unused result.
        tree->RemoveFlags(kNodeResultUnused);
        if (tree->GetOp() == NodeOp::Block && tree->LastChild())
            tree->LastChild()->RemoveFlags(kNodeResultUnused);
        tree->SetScriptKey(KeyToAtom(CCorvelEngine::kTmpScript));
        // The executer is in the middle of the debugged script. Its current tree has to be put
        // back after the evaluation, or the script would go on with the evaluated text as its
        // tree.
        const SharedTree saved = executer->CurrentTree();
        executer->SetCurrentTree(tree);
        executer->Evaluate(tree.get());
        executer->SetCurrentTree(saved);
        if (CVVal* value = tree->ResultPtr())
            result.Assign(*value, false);
        else if (TreeNode* last = tree->LastChild(); last && last->ResultPtr())
            result.Assign(*last->ResultPtr(), false);
        // The tree is held until the host is destroyed, so that whatever still points into its
        // nodes after the evaluation stays valid for the rest of the run.
        m_tmpTrees.push_back(tree);
        return true;
    }
    int32_t ActiveExecuters() override { return CCorvelExecuter::ActiveCount(); }
    void BreakpointLabels(std::vector<CNorqString>& labels) override {
        for (int32_t key : m_labels)
            labels.push_back(AtomToKey(key));
    }
    void SetShowErrorMessages(bool on) override { showErrors = on; }
    CNorqString ProgramFolder() override { return "/catalog"; }
    bool ApplicationExiting() override { return exiting.load(); }

    bool showErrors = false;
    std::atomic<bool> exiting{false};

private:
    std::map<CNorqString, CNorqString> m_scripts;
    // Keys of the labels met while parsing. A label used twice is held once, and BreakpointLabels
    // gives them in the order of their atoms, not in the order of the source.
    std::set<int32_t> m_labels;
    std::vector<SharedTree> m_tmpTrees;
};

// Owns the host, and the debugger that the installed hook makes on demand. Before a run has called
// the hook, debugger is null, so tests look at it after Run. The hook captures the fixture itself
// and the debugger holds a plain pointer to the host, which together fix the order in TearDown.
class DebuggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_scriptEngineAlive = true;
        // This limit is a global that a front end can change with the MAX_ITEMS option. Setting it
        // here keeps one test's option from reaching the next.
        g_debuggerMaxItems = 400;
        CreateThreadCache();
        host = std::make_unique<TestHost>();
        Debugger::InstallHooks([this](CCorvelExecuter* executer) {
            debugger = std::make_unique<Debugger>(host.get(), executer);
            return debugger.get();
        });
    }
    // The hook goes first, so that nothing can call back into a fixture being taken apart. The
    // debugger goes before the host it points to, and the host with its kept trees goes before the
    // tables and the thread's script state are released.
    void TearDown() override {
        Debugger::RemoveHooks();
        debugger.reset();
        host.reset();
        DeleteGlobalObjectTable();
        SweepTrackedTables(false);
        ReleaseThreadScriptState();
    }
    // Runs the script; its return value as text.
    std::string Run(const std::string& text, int* status = nullptr) {
        CVVal result;
        const int s = host->Run("dbg_script.qvb", text, result);
        if (status)
            *status = s;
        std::string out = result.GetString();
        result.SetInt(0);
        return out;
    }
    // The value of a head line's next line in a report.
    static std::string After(const std::string& body, const std::string& head) {
        const size_t at = body.find(head + "\r\n");
        if (at == std::string::npos)
            return "<none>";
        const size_t start = at + head.size() + 2;
        return body.substr(start, body.find("\r\n", start) - start);
    }

    std::unique_ptr<TestHost> host;
    std::unique_ptr<Debugger> debugger;
};

// The tests depend on these row numbers, so a line put in or taken out shifts their expectations.
// ROW in a report is one higher than the number here. Left alone, the script counts a = 5, r = 6,
// t = 7, u = 8 and returns 8. The text in s holds a real carriage return and line feed, which a
// report must escape to keep one variable on one line.
const char* kScript = "debug(true);\n"          // row 0
                      "var a = 5;\n"            // row 1
                      "var s = \"x\\r\\ny\";\n" // row 2
                      "function f(p) {\n"       // row 3
                      "    var q = p + 1;\n"    // row 4
                      "    return q;\n"         // row 5
                      "}\n"                     // row 6
                      "breakpoint(\"here\");\n" // row 7
                      "var r = f(a);\n"         // row 8
                      "var t = r + 1;\n"        // row 9
                      "var u = t + 1;\n"        // row 10
                      "return u;\n";            // row 11

TEST_F(DebuggerTest, StopsStepsInspectsAndRunsOnWhenTheFrontEndGoes) {
    std::string first, firstBody, labelStop, stepOver, stepInto, stepInside, atBreakpoint;
    std::string eval, storage, storageType, objectList, type, longList;
    bool acceptedLoopback = false, acceptedRemote = true;
    // This conversation goes on while Run executes the script below. It fills the captured
    // strings, and the checks read them after Join(), when nothing writes them any more. A command
    // that sets something gets no Receive of its own, so the next reply read belongs to the
    // following query.
    FakeFrontEnd frontEnd([&](FakeFrontEnd& fe) {
        // The first report is a runtime update, framed exactly.
        fe.ReceiveRaw(first, firstBody);
        fe.Send("RUNTIME UPDATE\r\n");
        labelStop = fe.Receive();
        // Asked from inside the conversation because the answer depends on an attached debugger:
        // once debugging has ended, even a loopback peer is refused. The two flags start with the
        // opposite of what is expected, so a conversation that breaks off early fails the test.
        acceptedLoopback = DebuggerAcceptsRunModeRequest("127.0.0.1:4711");
        acceptedRemote = DebuggerAcceptsRunModeRequest("192.168.1.5");
        fe.Send("SYMTABLE SET\r\na\r\n0\r\n42\r\n");
        fe.Send("EVAL\r\na * 2");
        eval = fe.Receive();
        // The backslash and the n travel as two characters. The debugger turns them into a real
        // line feed for the store and escapes it again in the STORAGE GET reply.
        fe.Send("STORAGE SET\r\nDBG.X\r\nhello\\nworld\r\n");
        fe.Send("STORAGE GET\r\nDBG\r\n");
        storage = fe.Receive();
        fe.Send("STORAGE GET TYPE\r\nDBG.X\r\n");
        storageType = fe.Receive();
        fe.Send("SYMTABLE GET TYPE\r\ns\r\n0\r\n");
        type = fe.Receive();
        // The program stands on row 7, the breakpoint statement. This step leads to row 8, before
        // the call of f, so the following STEP INTO has a call to enter.
        fe.Send("STEP OVER\r\n");
        stepOver = fe.Receive();
        fe.Send("STEP INTO\r\n");
        stepInto = fe.Receive();
        fe.Send("STEP OVER\r\n");
        stepInside = fe.Receive();
        // Rows in a list count from 0 and each needs a blank behind it. Row 10 is the line of u,
        // which the stop reports as 11.
        fe.breakpoints = "dbg_script.qvb\r\n10 \r\n";
        fe.Send("RUN TO BREAKPOINT\r\n" + fe.breakpoints);
        atBreakpoint = fe.Receive();
        // The front end goes away while the program waits for commands.
        fe.Disappear();
    });
    ASSERT_TRUE(frontEnd.Listening());
    int status = -1;
    const std::string result = Run(kScript, &status);
    frontEnd.Join();
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(result, "45"); // a = 42 (set by the front end), r = 43, t = 44, u = 45

    // Framing and the runtime update.
    const std::string header =
        "Connection: Keep-Alive\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(firstBody.size()) + "\r\n\r\n";
    EXPECT_EQ(first.substr(0, header.size()), header);
    // The script runs inside the test's own process, so the reported process number must be this
    // one.
    const std::string pid = std::to_string(getpid());
    // Searching backwards from position 0 can match just at the start, so this checks how the body
    // begins without looking through the rest.
    EXPECT_EQ(firstBody.rfind("RUNTIME UPDATE\r\n" + pid + "\r\nAPP PATH\r\n", 0), 0u) << firstBody;
    EXPECT_NE(firstBody.find("\r\nSERVER PORT\r\n0\r\nCALLSTACK\r\n1\r\n"), std::string::npos);
    EXPECT_NE(firstBody.find("\r\nGlobal context\r\n_\r\n-1\r\n"), std::string::npos);

    // The `breakpoint` statement's stop report.
    EXPECT_EQ(labelStop.rfind("DEBUG\r\ndbg_script.qvb\r\n" + pid +
                                  "\r\nPROTOCOL\r\n8\r\nAPP DIR\r\n/catalog\r\nAPP PATH\r\n",
                              0),
              0u)
        << labelStop;
    EXPECT_NE(labelStop.find("\r\nROW\r\n8\r\nDATA\r\nBREAKPOINT\r\nhere\r\nVARS\r\n"),
              std::string::npos)
        << labelStop;
    EXPECT_NE(labelStop.find("\r\na\t=\t5\r\n"), std::string::npos);
    EXPECT_NE(labelStop.find("\r\ns\t=\tx\\r\\ny\r\n"), std::string::npos);
    EXPECT_NE(labelStop.find("\r\nf\t=\tdbg_script.qvb:4 (function)\r\n"), std::string::npos)
        << labelStop;
    EXPECT_NE(labelStop.find("\r\nBREAKPOINTS\r\nhere\r\nCALLSTACK\r\n"), std::string::npos);
    EXPECT_TRUE(acceptedLoopback);
    EXPECT_FALSE(acceptedRemote);

    // Inspection.
    EXPECT_EQ(eval, "EVAL RESULT\r\na * 2\r\n84");
    EXPECT_EQ(storage, "STORAGE DATA\r\nDBG\r\nX.\"hello\\nworld\"\r\n");
    CNorqString stored;
    EXPECT_TRUE(GetGlobalStore().GetString("SN1.DBG.X", stored));
    EXPECT_EQ(stored, "hello\nworld");
    EXPECT_EQ(storageType, "STORAGE DATA TYPE\r\nDBG.X\r\nQVS_STRING");
    EXPECT_EQ(type, "SYMTABLE DATA TYPE\r\nstring");

    // Step over the call line, into the function, over inside it.
    EXPECT_EQ(After(stepOver, "ROW"), "9");
    // The word is also part of the heading BREAKPOINTS, so this shows as well that the report of a
    // step carries no list of labels.
    EXPECT_EQ(stepOver.find("BREAKPOINT"), std::string::npos);
    // Both the function's own line (row 3, reported as 4) and its first statement (row 4, reported
    // as 5) are accepted as the place where the step lands.
    const int intoRow = std::stoi(After(stepInto, "ROW"));
    EXPECT_TRUE(intoRow == 4 || intoRow == 5) << stepInto;
    EXPECT_NE(stepInto.find("\r\np\t=\t42\r\n"), std::string::npos) << stepInto;
    EXPECT_EQ(After(stepInto, "CALLSTACK"), "2");
    // The caller's entry gives the statement, the script and the row. Here the row counts from 0,
    // unlike the ROW field: the call stands on row 8 and is shown as 8.
    EXPECT_NE(stepInto.find("var r = f(a);\r\ndbg_script.qvb\r\n8\r\n"), std::string::npos)
        << stepInto;
    EXPECT_GT(std::stoi(After(stepInside, "ROW")), intoRow);
    EXPECT_EQ(After(stepInside, "CALLSTACK"), "2");

    // Run to the breakpoint of the list (row 10, reported 1-based).
    EXPECT_EQ(After(atBreakpoint, "ROW"), "11");
    // A stop from the front end's list has DYN in the place where the breakpoint statement showed
    // its label.
    EXPECT_NE(atBreakpoint.find("DATA\r\nBREAKPOINT\r\nDYN\r\nVARS\r\n"), std::string::npos);
    EXPECT_NE(atBreakpoint.find("\r\nt\t=\t44\r\n"), std::string::npos) << atBreakpoint;
    EXPECT_EQ(debugger->GetRunMode(), Debugger::kRunToBreakpoint);
}

// Debugging started inside a call: the stop lists the call's parameters and
// variables, and a variable the front end sets is what the call reads on.
TEST_F(DebuggerTest, StartedInsideACallListsAndSetsTheCallsVariables) {
    // At the stop p is 5 and q is 6. The front end sets q to 41, so the statement after the
    // breakpoint makes it 42. A write that missed the call's own variable would give 7.
    const char* script = "function g(p) {\n"
                         "    var q = p + 1;\n"
                         "    debug(true);\n"
                         "    breakpoint(\"inside\");\n"
                         "    q = q + 1;\n"
                         "    return q;\n"
                         "}\n"
                         "return g(5);\n";
    std::string first, stop;
    FakeFrontEnd frontEnd([&](FakeFrontEnd& fe) {
        fe.ReceiveRaw(first, stop);
        fe.Send("SYMTABLE SET\r\nq\r\n0\r\n41\r\n");
        // The front end leaves straight after its command. The command already sent must still be
        // carried out before the lost connection lets the script go on.
        fe.Disappear();
    });
    ASSERT_TRUE(frontEnd.Listening());
    int status = -1;
    const std::string result = Run(script, &status);
    frontEnd.Join();
    EXPECT_EQ(status, kStatusOk);
    EXPECT_NE(stop.find("\r\nROW\r\n4\r\nDATA\r\nBREAKPOINT\r\n"), std::string::npos) << stop;
    EXPECT_NE(stop.find("\r\np\t=\t5\r\n"), std::string::npos) << stop;
    EXPECT_NE(stop.find("\r\nq\t=\t6\r\n"), std::string::npos) << stop;
    EXPECT_EQ(result, "42");
}

// The hook still makes a debugger, but with no peer it ends up neither attached nor connected and
// the active count is back at 0. The result 8 is that of the undisturbed script.
TEST_F(DebuggerTest, NothingListeningEndsDebuggingAndTheScriptRunsOn) {
    int status = -1;
    EXPECT_EQ(Run(kScript, &status), "8");
    EXPECT_EQ(status, kStatusOk);
    ASSERT_NE(debugger, nullptr);
    EXPECT_FALSE(debugger->IsAttached());
    EXPECT_FALSE(debugger->IsConnected());
    EXPECT_EQ(g_debuggerActive, 0);
    EXPECT_FALSE(DebuggerAcceptsRunModeRequest("127.0.0.1"));
}

TEST_F(DebuggerTest, SilentFrontEndTimesOutAndTheScriptRunsOn) {
    // Written straight into the host, so the minimum of 5 seconds that holds for the OPTIONS
    // command does not apply and the test waits briefly.
    host->debugTimeoutSeconds = 1;
    FakeFrontEnd frontEnd([&](FakeFrontEnd& fe) {
        std::string raw, body;
        fe.ReceiveRaw(raw, body);
        EXPECT_TRUE(fe.HungUp());
    });
    ASSERT_TRUE(frontEnd.Listening());
    EXPECT_EQ(Run(kScript), "8");
    frontEnd.Join();
    EXPECT_FALSE(debugger->IsConnected());
}

// An announced length that is negative or beyond the cap ends the
// connection; the script runs on.
TEST_F(DebuggerTest, BadContentLengthEndsTheConnection) {
    // One length is negative, one is a single byte above 64 MB (67108864 + 1), and the last does
    // not fit into 32 bits.
    for (const char* length : {"-5", "67108865", "99999999999"}) {
        SCOPED_TRACE(length);
        // Each length needs a debugger that has not yet lost its connection. The extra pair keeps
        // SetUp and TearDown balanced with the calls the test framework makes around the whole
        // test.
        TearDown();
        SetUp();
        bool hungUp = false;
        FakeFrontEnd frontEnd([&](FakeFrontEnd& fe) {
            std::string raw, body;
            fe.ReceiveRaw(raw, body);
            fe.SendRaw(std::string("Content-Length: ") + length + "\r\n\r\nWAIT\r\n");
            hungUp = fe.HungUp();
        });
        ASSERT_TRUE(frontEnd.Listening());
        EXPECT_EQ(Run(kScript), "8");
        frontEnd.Join();
        EXPECT_TRUE(hungUp);
    }
}

// Breakpoint lists, options, protocol levels and the variable listing's
// limits, over one stop.
TEST_F(DebuggerTest, OptionsProtocolAndListingLimits) {
    // The sizes lie above the limits under test: 450 members against 400 items, and 300 characters
    // against 128. Row 7 is the line of done, where both loops are finished, so the stop there
    // sees the full object and the full text.
    std::string script = "debug(true, false);\nvar o = {};\nvar i = 0;\n"
                         "for (i = 0; i < 450; i++) o[\"m\" + i] = i;\n"
                         "var arr = [7, 8];\nvar txt = \"\";\n"
                         "for (i = 0; i < 300; i++) txt = txt + \"x\";\n"
                         "var done = 1;\nreturn done;\n";
    std::string stop1, list400, listAfter, arrayList, longBefore, longAfter, protocol0;
    FakeFrontEnd frontEnd([&](FakeFrontEnd& fe) {
        // Mode 1 (debug without run-to-breakpoint): stops at once.
        stop1 = fe.Receive();
        fe.Send("OPTIONS\r\nMAX_ITEMS=50\r\nDEBUG_TIMEOUT_SEC=4\r\nFILTER_DEBUG_PROPERTIES=1\r\n");
        fe.breakpoints = "dbg_script.qvb\r\n7 \r\n";
        fe.Send("RUN TO CURSOR\r\n" + fe.breakpoints);
        longBefore = fe.Receive();
        fe.Send("SYMTABLE GET\r\no\r\n0\r\n");
        list400 = fe.Receive();
        fe.Send("OPTIONS\r\nMAX_ITEMS=100\r\n");
        fe.Send("SYMTABLE GET\r\no\r\n0\r\n");
        listAfter = fe.Receive();
        fe.Send("SYMTABLE GET\r\narr\r\n0\r\n");
        arrayList = fe.Receive();
        fe.Send("PROTOCOL\r\n0\r\n");
        fe.Send("SYMTABLE GET\r\narr\r\n0\r\n");
        protocol0 = fe.Receive();
        fe.Send("PROTOCOL\r\n8\r\n");
        fe.Send("STEP INTO\r\n");
        longAfter = fe.Receive();
        // The last commands restore the item limit and send an empty breakpoint list, so the
        // script runs to its end and returns 1.
        fe.Send("OPTIONS\r\nMAX_ITEMS=400\r\n");
        fe.breakpoints.clear();
        fe.Send("RUN TO BREAKPOINT\r\n");
    });
    ASSERT_TRUE(frontEnd.Listening());
    EXPECT_EQ(Run(script), "1");
    frontEnd.Join();
    EXPECT_EQ(After(stop1, "ROW"), "2");
    EXPECT_EQ(host->debugTimeoutSeconds.load(), 10); // 4 is below the minimum of 5
    EXPECT_EQ(After(longBefore, "ROW"), "8");
    // Counts the separators between name and value, one for each listed variable, whatever
    // headings the report has.
    auto count = [](const std::string& text) {
        size_t n = 0;
        for (size_t at = text.find("\t=\t"); at != std::string::npos;
             at = text.find("\t=\t", at + 1))
            ++n;
        return n;
    };
    // MAX_ITEMS=50 was refused: the 400 default holds, then 100; the
    // specials come on top.
    EXPECT_EQ(list400.rfind("SYMTABLE DATA\r\n", 0), 0u);
    EXPECT_GE(count(list400), 400u);
    EXPECT_LT(count(list400), 405u);
    EXPECT_GE(count(listAfter), 100u);
    EXPECT_LT(count(listAfter), 105u);
    EXPECT_NE(arrayList.find("[0000]\t=\t7\r\n[0001]\t=\t8\r\n"), std::string::npos) << arrayList;
    EXPECT_EQ(protocol0, arrayList);
    // Text limit 4000 at first, 128 after protocol level 8.
    EXPECT_NE(longBefore.find("txt\t=\t" + std::string(300, 'x') + "\r\n"), std::string::npos);
    EXPECT_NE(longAfter.find("txt\t=\t" + std::string(128, 'x') + "\r\n"), std::string::npos)
        << longAfter;
}

// ---------------------------------------------------------------------
// Without a front end

TEST(DebuggerTextTest, EscapeAndUnescape) {
    // The limit counts characters of the source text, before escaping: "ab\ncd" cut to 3 keeps a,
    // b and the line feed, which come out as four characters. A limit of 0 cuts nothing, and just
    // those cases are turned back, since a cut text cannot be restored.
    struct Case {
        const char* text;
        int32_t limit;
        const char* escaped;
    } cases[] = {
        {"a\r\nb", 0, "a\\r\\nb"},
        {"back\\slash", 0, "back\\\\slash"},
        {"abcdef", 3, "abc"},
        {"ab\ncd", 3, "ab\\n"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeDebugText(c.text, c.limit), c.escaped) << c.text;
        if (c.limit == 0) {
            EXPECT_EQ(UnescapeDebugText(c.escaped), c.text);
        }
    }
    // A pair that is not a known escape stays as it is, and so does a single backslash at the end.
    EXPECT_EQ(UnescapeDebugText("a\\tb"), "a\\tb");
    EXPECT_EQ(UnescapeDebugText("end\\"), "end\\");
}

TEST(DebuggerTextTest, BreakpointListsNeedTheBlankAfterEachRow) {
    TestHost host;
    Debugger debugger(&host, nullptr);
    const int32_t one = KeyToAtom("one.qvb"), two = KeyToAtom("two.qvb");
    // A pair holds the row first and the script's atom second. In the second list the 7 is
    // followed directly by the line end and is dropped, while its 3 counts. The list of three.qvb
    // has no line end at all and adds nothing.
    debugger.SetBreakpoints("one.qvb\r\n3 7 \r\ntwo.qvb\r\n3 7\r\nthree.qvb\r\n9 ");
    const std::set<std::pair<int32_t, int32_t>> expected = {{3, one}, {7, one}, {3, two}};
    EXPECT_EQ(debugger.Breakpoints(), expected);
    debugger.SetBreakpoints("");
    EXPECT_TRUE(debugger.Breakpoints().empty());
    // The breakpoint set survives a reset.
    debugger.SetBreakpoints("one.qvb\r\n1 \r\n");
    debugger.Reset();
    EXPECT_EQ(debugger.Breakpoints().size(), 1u);
}

TEST(DebuggerTextTest, RunModeRequestsNeedAnAttachedDebuggerAndALoopbackPeer) {
    // An address may carry a port, and IPv6 then needs its brackets. The whole 127 block counts,
    // not just 127.0.0.1. An IPv4 address mapped into IPv6 is judged by the IPv4 part, and a host
    // name such as localhost is not looked up.
    EXPECT_TRUE(platform::IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(platform::IsLoopbackAddress("127.1.2.3:80"));
    EXPECT_TRUE(platform::IsLoopbackAddress("::1"));
    EXPECT_TRUE(platform::IsLoopbackAddress("[::1]:8080"));
    EXPECT_TRUE(platform::IsLoopbackAddress("::ffff:127.0.0.1"));
    EXPECT_FALSE(platform::IsLoopbackAddress("10.0.0.1"));
    EXPECT_FALSE(platform::IsLoopbackAddress("::ffff:10.0.0.1"));
    EXPECT_FALSE(platform::IsLoopbackAddress("localhost"));
    EXPECT_FALSE(platform::IsLoopbackAddress(""));
    TestHost host;
    Debugger debugger(&host, nullptr);
    CNorqString reply;
    // Not attached: refused, and the debugger's own entry does nothing.
    EXPECT_FALSE(DebuggerRunModeRequest("127.0.0.1", "BREAK_ALL", "", reply));
    debugger.SetRunMode("BREAK_ALL", "", reply);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(debugger.GetRunMode(), Debugger::kWait);
}

} // namespace
