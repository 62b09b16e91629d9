// Evaluation of texts through the engine: EvalText, its flags and its
// wrappers.
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/function.h"
#include "script/language_mode.h"
#include "script/tree_node.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

using QVB::CVVal;

namespace {

// A built-in that counts its calls.
class CountingBuiltin : public QVB::CorvelUserFn {
public:
    // The count tells whether an evaluation reached the call, which a refused text must not do.
    // The value 7 shows that the call's result comes back as the result of the text.
    CountingBuiltin(const char* name, int32_t count) : CorvelUserFn(name, true, count, true) {}
    void Run(CCorvelExecuter*, TreeNode* callNode) override {
        ++calls;
        callNode->GetResult().SetInt(7);
    }
    int calls = 0;
};

// Each test gets an engine and an executer of its own and a log in the scratch folder. The
// built-ins are declared before the engine, so they outlive it. TearDown releases the executer
// first, then the engine, and puts back the language mode and the log, which are shared by the
// whole process.
class EngineEvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLogFile* log = GetLogFile();
        log->Close();
        log->SetFileName(dir_ / "log.txt");
        // Without timestamps the lines are the same in each run and can be searched for as fixed
        // texts.
        log->SetTimestamps(false);
        log->SetEnabled(true);
        engine_ = std::make_unique<CCorvelEngine>();
        executer_ = std::make_unique<CCorvelExecuter>(nullptr, "SN1", nullptr, "");
    }
    void TearDown() override {
        executer_.reset();
        engine_.reset();
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
        GetLogFile()->Close();
        GetLogFile()->SetEnabled(false);
    }
    bool Eval(const std::string& text, CVVal& result, int flags = CCorvelEngine::kEvalPlain) {
        return engine_->EvalText(executer_.get(), result, text.data(), text.size(), flags);
    }
    std::string Log() {
        // Written lines may still be buffered, so they are flushed before the file is read. The
        // text holds everything logged since SetUp, not just the last message.
        GetLogFile()->Flush();
        return dir_.Read("log.txt");
    }

    ScratchDir dir_;
    CountingBuiltin plain_{"zzevalplain", 0};
    // Uses a name from the engine's restricted list, but does nothing except count. The tests can
    // thus call readfile without reading a file.
    CountingBuiltin restricted_{"readfile", 1};
    std::unique_ptr<CCorvelEngine> engine_;
    std::unique_ptr<CCorvelExecuter> executer_;
};

TEST_F(EngineEvalTest, TextsAreParsedAndRunInTheExecuter) {
    CVVal result;
    EXPECT_TRUE(Eval("1 + 2", result));
    EXPECT_EQ(result.ToInt(), 3);
    // The value of the last statement is the result: x becomes 5 and 5 * 2 gives 10. The next text
    // finds x still at 5 and gives 6.
    EXPECT_TRUE(Eval("x = 5; x * 2", result));
    EXPECT_EQ(result.ToInt(), 10);
    EXPECT_TRUE(Eval("x + 1", result)); // the executer keeps its variables
    EXPECT_EQ(result.ToInt(), 6);

    EXPECT_FALSE(Eval("()", result));
    EXPECT_FALSE(Eval("", result));
    EXPECT_FALSE(engine_->EvalText(nullptr, result, "1", 1, 8) &&
                 CCorvelExecuter::Current() == nullptr);
}

TEST_F(EngineEvalTest, BrokenTextsRaiseAnEvalErrorWithAShortExcerpt) {
    CVVal result;
    EXPECT_FALSE(Eval("1 +", result));
    EXPECT_NE(Log().find("EvalError, parse failed, source: 1 +...]"), std::string::npos) << Log();
    // A long text shows at most 80 bytes (it may hold a password).
    const std::string secret = "pw = \"" + std::string(100, 'x') + "SECRET\"; (";
    // The text opens with 6 characters and 100 times x, so the word SECRET starts at byte 106,
    // well behind the 80 bytes that are shown. The open parenthesis at the end makes the parse
    // fail.
    EXPECT_FALSE(Eval(secret, result));
    EXPECT_NE(Log().find("parse failed, source: pw = \"xxx"), std::string::npos);
    EXPECT_EQ(Log().find("SECRET"), std::string::npos);
}

TEST_F(EngineEvalTest, RestrictedEvaluationRefusesCalls) {
    CVVal result;
    // Safe evaluation refuses every built-in call and evaluates nothing.
    EXPECT_FALSE(Eval("y = 1; zzevalplain()", result, CCorvelEngine::kEvalSafe));
    EXPECT_EQ(plain_.calls, 0);
    EXPECT_NE(Log().find("[CORVEL: eval error: restricted function 'zzevalplain']"),
              std::string::npos);
    // Reading y afterwards shows that the assignment in front of the refused call was not carried
    // out either: the whole text is checked before any of it runs.
    CVVal y;
    EXPECT_TRUE(Eval("y", y));
    EXPECT_NE(y.ToInt(), 1);

    // Expression evaluation refuses only the restricted ones.
    EXPECT_TRUE(Eval("zzevalplain()", result, CCorvelEngine::kEvalExpression));
    EXPECT_EQ(plain_.calls, 1);
    EXPECT_EQ(result.ToInt(), 7);
    EXPECT_FALSE(Eval("readfile(\"/etc/passwd\")", result, CCorvelEngine::kEvalExpression));
    EXPECT_EQ(restricted_.calls, 0);
    // Running scripts by name is refused in both.
    EXPECT_FALSE(Eval("scriptexec(\"x\")", result, CCorvelEngine::kEvalExpression));
    EXPECT_NE(Log().find("restricted function 'scriptexec'"), std::string::npos);
    // A plain evaluation calls them.
    EXPECT_TRUE(Eval("readfile(1)", result));
    EXPECT_EQ(restricted_.calls, 1);
}

TEST_F(EngineEvalTest, UnbalancedBracesInEcmaMode) {
    // The message counts the braces of each kind, here no opening one against one closing one.
    engine_->SetLanguageMode(QVB::kModeEcma);
    CVVal result;
    EXPECT_FALSE(Eval("x = 1; }", result));
    EXPECT_NE(Log().find("bracket/block error: 0 x {  !=  1 x } in source: x = 1; }"),
              std::string::npos)
        << Log();
}

TEST_F(EngineEvalTest, ScriptTextsGiveOnlyAnExplicitReturn) {
    CVVal result;
    // Unlike EvalText, this does not give the value of the last statement. The sum is lost and the
    // result is an empty text.
    engine_->EvalScriptText(result, "1 + 2", "SN1", nullptr);
    EXPECT_TRUE(result.IsString());
    EXPECT_EQ(result.GetString(), "");
    engine_->EvalScriptText(result, "return 40 + 2;", "SN1", nullptr);
    EXPECT_EQ(result.ToInt(), 42);

    EXPECT_EQ(engine_->EvalInContext("", nullptr), "");
    CContextInfo context("de", "SN3");
    EXPECT_EQ(engine_->EvalInContext("return \"a\" + \"b\";", &context), "ab");
    EXPECT_EQ(engine_->EvalInContext("return 6 * 7;", nullptr), "42");
}

// JSON texts go into the store as the objects they describe; they are read
// as literals, so a text with a call is refused without running it.
TEST_F(EngineEvalTest, JsonTextsGoIntoTheStoreWithoutRunningCode) {
    CQVSStore& store = GetGlobalStore();
    const QVSKeyList path("TJ.A");
    EXPECT_TRUE(engine_->ParseJsonIntoStore("{a: 1, b: ['x', 2.5]}", path));
    CNorqString text;
    EXPECT_TRUE(store.GetString("TJ.A.a", text));
    EXPECT_EQ(text, "1");
    // Objects become nested keys. An array element that is a plain value has no key of its own to
    // hold it, so it lies one level deeper, under PLAIN_ARRAY_ITEM_VALUE.
    EXPECT_TRUE(store.GetString("TJ.A.b[0].PLAIN_ARRAY_ITEM_VALUE", text));
    EXPECT_EQ(text, "x");
    // Existing members stay (the node is kept).
    EXPECT_TRUE(engine_->ParseJsonIntoStore("{c: true}", path));
    EXPECT_TRUE(store.Exists(QVSKeyList("TJ.A.a")));
    EXPECT_TRUE(store.Exists(QVSKeyList("TJ.A.c")));

    const QVSKeyList other("TJ.B");
    // Refused are calls, anything behind the literal, a bare name, an empty text, a missing
    // bracket and blanks in front of the first bracket. The checks below show that no call was
    // made and that the target node was not even created.
    for (const char* refused :
         {"{a: zzevalplain()}", "[zzevalplain()]", "{a: 1} + 1", "x", "", "{a: 1", "  {a: 1}"})
        EXPECT_FALSE(engine_->ParseJsonIntoStore(refused, other)) << refused;
    EXPECT_EQ(plain_.calls, 0);
    EXPECT_FALSE(store.Exists(other));
    EXPECT_FALSE(engine_->ParseJsonIntoStore("{a: 1}", QVSKeyList()));
    // The store is global, so the test removes what it wrote.
    store.Delete("TJ");
}

} // namespace
