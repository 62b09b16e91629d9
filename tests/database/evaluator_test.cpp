// Named evaluators: stored scripts by id (cached) and direct expressions, over a real SQLite
// catalogue database and an engine stand-in that sums integers.

#include "database/evaluator.h"

#include "units_fixture.h"

namespace {

// Evaluates "a+b+..." of integers and records what it was asked; a text that is no such sum
// fails (empty result).
struct SumEngine : IQVScriptEvaluation {
    // Reads a number, then a plus sign, until the text ends. For "1+2" the sum goes 1, 3 and the
    // answer is "3"; for "1+x" no digit stands at x, so the answer is empty. An empty text skips
    // the loop and gives "0", which lets the tests tell an empty text that reached the engine from
    // one that did not.
    CNorqString EvalInContext(const CNorqString& text, IQVContext* context) override {
        asked.push_back(text);
        lastContext = context;
        long sum = 0;
        size_t i = 0;
        while (i < text.size()) {
            size_t end = i;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            // No digit at this position means that the text is not a sum.
            if (end == i)
                return CNorqString();
            sum += std::stol(text.substr(i, end - i));
            i = end;
            // The index moves past the sign inside the test, and only when text is left, so it
            // stays within the string.
            if (i < text.size() && text[i++] != '+')
                return CNorqString();
        }
        return CNorqString(std::to_string(sum));
    }
    std::vector<CNorqString> asked;
    IQVContext* lastContext = nullptr;
};

class EvaluatorTest : public dbtest::UnitsTest {
protected:
    // The base SetUp opens the database that receives the scripts. The doubled quote in the insert
    // stores the id a'b.
    void SetUp() override {
        UnitsTest::SetUp();
        Exec("CREATE TABLE SCRIPTS(ID TEXT, SCRIPT TEXT)");
        Exec("INSERT INTO SCRIPTS VALUES('7','3+4'), ('a''b','10+1'), ('named','2+2')");
        SetScriptEvaluation(&engine);
    }
    // The registered engine is a member of this fixture, so its pointer is taken back before the
    // fixture is destroyed.
    void TearDown() override {
        SetScriptEvaluation(nullptr);
        UnitsTest::TearDown();
    }
    // Starts from "unset", so an empty answer must come from the evaluator. Evaluate returns a
    // reference, and returning by value copies the text before the local goes away.
    CNorqString Eval(IEvaluator* e, const char* expression, IQVContext* context = nullptr) {
        CNorqString out = "unset";
        return e->Evaluate(out, expression, context);
    }
    SumEngine engine;
};

TEST_F(EvaluatorTest, DirectExpressionsUseTheFirstPart) {
    IEvaluator* direct = GetEvalServer().Find("EVALD");
    ASSERT_NE(direct, nullptr);
    CContextInfo context("de", "SN1");
    EXPECT_EQ(Eval(direct, "1+2", &context), "3");
    EXPECT_EQ(engine.lastContext, &context);
    EXPECT_EQ(Eval(direct, "1+2:ignored:too"), "3");
    EXPECT_EQ(engine.asked.back(), "1+2");
    // The engine would answer "0" to an empty text, so the empty result shows that it was not
    // asked. The same holds for ":5", whose first part is empty.
    EXPECT_EQ(Eval(direct, ""), "");
    EXPECT_EQ(Eval(direct, ":5"), "");
    EXPECT_EQ(Eval(direct, "1+x"), "") << "a failing script gives the empty text";
    SetScriptEvaluation(nullptr);
    EXPECT_EQ(Eval(direct, "1+2"), "") << "no engine";
}

TEST_F(EvaluatorTest, StoredScriptsAreLoadedOnceById) {
    // A new evaluator of its own starts with an empty cache, whatever other tests have run.
    CEvalVBScript stored;
    EXPECT_EQ(Eval(&stored, "7"), "7");
    EXPECT_EQ(Eval(&stored, "a'b:rest"), "11") << "a quote in the id is doubled in the SQL";
    EXPECT_EQ(Eval(&stored, "named"), "4");
    EXPECT_TRUE(stored.IsCached("7"));
    // The cached text runs without a query, even when the table changes.
    Exec("UPDATE SCRIPTS SET SCRIPT='100' WHERE ID='7'");
    // The answer is still 3 + 4; a fresh query would give 100.
    EXPECT_EQ(Eval(&stored, "7"), "7");
    // An unknown id caches nothing and is asked again.
    EXPECT_EQ(Eval(&stored, "later"), "");
    EXPECT_FALSE(stored.IsCached("later"));
    Exec("INSERT INTO SCRIPTS VALUES('later','5+5')");
    EXPECT_EQ(Eval(&stored, "later"), "10");
    // The whole text is looked up as one id and matches nothing. With the quotes left single, the
    // condition would be true for all rows.
    EXPECT_EQ(Eval(&stored, "x' OR '1'='1"), "");
    EXPECT_EQ(Eval(&stored, ""), "");
}

struct CountedEvaluator : IEvaluator {
    explicit CountedEvaluator(int* deleted) : deleted(deleted) {}
    ~CountedEvaluator() override { ++*deleted; }
    CNorqString& Evaluate(CNorqString& out, const CNorqString&, IQVContext*) override {
        return out = "counted";
    }
    // The counter belongs to the test, because it must outlive the evaluators that count their
    // deletion in it.
    int* deleted;
};

TEST(EvalServer, RegistersAndReplacesEvaluators) {
    int deleted = 0;
    {
        CEvalServer server;
        server.CreateEvalServer();
        EXPECT_NE(server.Find("EVAL"), nullptr);
        EXPECT_NE(server.Find("EVALD"), nullptr);
        // Names are matched with their case.
        EXPECT_EQ(server.Find("eval"), nullptr);
        EXPECT_FALSE(server.RegisterEvaluator("X", nullptr));
        // The server takes ownership even when it refuses the name, so the rejected evaluator is
        // deleted at once and the count becomes 1.
        EXPECT_FALSE(server.RegisterEvaluator("", new CountedEvaluator(&deleted)));
        EXPECT_EQ(deleted, 1);
        // This replaces a built-in evaluator, which has no counter, so the count stays at 1. The
        // next registration replaces a counted one and brings it to 2.
        EXPECT_TRUE(server.RegisterEvaluator("EVALD", new CountedEvaluator(&deleted)));
        CNorqString out;
        EXPECT_EQ(server.Find("EVALD")->Evaluate(out, "1", nullptr), "counted");
        EXPECT_TRUE(server.RegisterEvaluator("EVALD", new CountedEvaluator(&deleted)));
        EXPECT_EQ(deleted, 2);
    }
    // Leaving the block destroys the server and with it the last counted evaluator.
    EXPECT_EQ(deleted, 3);
}

} // namespace
