// Pre-conditions over the product catalogue fixture: the attribute list and the value rows,
// the simple and the script handler, unknown condition types.

#include "configurator/data/precondition.h"
#include "database/db_server.h"
#include "database/evaluator.h"
#include "foundation/app_services.h"
#include "script/engine.h"

#include "tests/database/db_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Records what it is asked and answers from a table.
class FakeEvaluation : public IQVScriptEvaluation {
public:
    CNorqString EvalInContext(const CNorqString& text, IQVContext* context) override {
        texts.push_back(text.c_str());
        sessions.push_back(context ? context->GetSessionPath().c_str() : "");
        auto found = answers.find(text.c_str());
        return found == answers.end() ? CNorqString() : CNorqString(found->second);
    }
    std::map<std::string, std::string> answers;
    std::vector<std::string> texts, sessions;
};

class PreConditionTest : public dbtest::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        std::filesystem::copy_file(VARNEL_PRODUCTS_DB, Path("catalog.db"));
        ASSERT_NE(server.InitDB("SQLITE;" + Path("catalog.db"), "CATALOG", ""), nullptr);
        server.SetDefaultDatabaseName("CATALOG");
        GetApp()->SetDBServer(&server);
        oldFolder = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(Path("").c_str());
        std::filesystem::create_directories(Path("scripts"));
        SetScriptEvaluation(&engine);
    }
    void TearDown() override {
        SetScriptEvaluation(nullptr);
        GetApp()->SetProgramFolder(oldFolder);
        GetApp()->SetDBServer(nullptr);
        DbTest::TearDown();
    }
    void WriteScript(const std::string& name, const std::string& text) {
        std::ofstream(Path("scripts/" + name + ".b")) << text;
    }

    CDBServer server;
    FakeEvaluation engine;
    CNorqString oldFolder;
};

TEST_F(PreConditionTest, AttributeListInSortOrderAndValueRowsApart) {
    CQVConfPreCondition pc("SN7");
    EXPECT_EQ(pc.Load("PC_DOOR"), 1) << "the count of the value rows";
    std::vector<std::string> names;
    for (const auto& entry : pc.AttributeList)
        names.push_back(entry.first.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"COLOR", "WIDTH", "HANDLE", "FRAME", "NOTE"}));
    ASSERT_EQ(pc.ValueConditions.size(), 1u);
    EXPECT_EQ(pc.ValueConditions["COLOR"].at(0)->Value, "GOLD");

    // A quote in the ident matches its own rows; a second load starts afresh.
    EXPECT_EQ(pc.Load("PC_O'NEIL"), 1);
    ASSERT_EQ(pc.AttributeList.size(), 1u);
    EXPECT_TRUE(pc.ValueConditions.empty());
    EXPECT_EQ(pc.Load("NONE' OR '1'='1"), 0);
    EXPECT_TRUE(pc.AttributeList.empty());
}

TEST_F(PreConditionTest, HandlersDecideAndUnknownTypesHold) {
    CQVConfPreCondition pc("SN7");
    pc.Load("PC_DOOR");
    auto eval = [&](size_t i) { return pc.Evaluate(pc.AttributeList.at(i), nullptr, nullptr); };
    EXPECT_FALSE(eval(0)) << "COLOR: 0";
    EXPECT_TRUE(eval(1)) << "WIDTH: true";
    EXPECT_TRUE(eval(3)) << "FRAME: a misspelt type holds";

    // A "**." condition is a script expression evaluated in the own context.
    EXPECT_FALSE(eval(4));
    engine.answers["**.NOTE"] = "true";
    EXPECT_TRUE(eval(4));
    EXPECT_EQ(engine.sessions.back(), "SN7");

    // A script condition reads scripts/<name>.b; only the text "1" is true.
    EXPECT_FALSE(eval(2)) << "no file";
    WriteScript("handle_ok", "return 1;");
    engine.answers["return 1;"] = "1";
    EXPECT_TRUE(eval(2));
    engine.answers["return 1;"] = "true";
    EXPECT_FALSE(eval(2));
    // Names that leave the scripts folder are refused without reading anything.
    engine.texts.clear();
    for (const char* name : {"../handle_ok", "sub/handle_ok", "sub\\x", ".."})
        EXPECT_FALSE(pc.EvaluateItem("SCRIPT", name, nullptr, nullptr)) << name;
    EXPECT_TRUE(engine.texts.empty());

    struct Case {
        const char* text;
        bool expected;
    };
    for (const Case& c : {Case{"1", true}, Case{"true", true}, Case{"0", false},
                          Case{"false", false}, Case{"", false}, Case{"**", false}})
        EXPECT_EQ(pc.EvaluateItem("", c.text, nullptr, nullptr), c.expected) << c.text;
}

// The same handlers on the real script engine: "**." texts are expressions whose value
// counts (here the session object of the context's session), scripts count only with an
// explicit return of 1, and a script that does not parse is false.
TEST_F(PreConditionTest, HandlersOnTheScriptEngine) {
    SetScriptEvaluation(nullptr);
    auto corvel = std::make_unique<CCorvelEngine>();
    corvel->scriptsFolder = Path("scripts").c_str();
    CQVConfPreCondition pc("SN7");
    pc.Load("PC_DOOR");
    auto eval = [&](size_t i) { return pc.Evaluate(pc.AttributeList.at(i), nullptr, nullptr); };
    EXPECT_FALSE(eval(4)) << "**.NOTE before the session object has NOTE";
    CQVConfPreCondition other("SN8");
    other.Load("PC_DOOR");
    corvel->EvalInContext("**.NOTE = 1; return 1;", &pc.OwnContext);
    EXPECT_TRUE(eval(4));
    EXPECT_FALSE(other.Evaluate(other.AttributeList.at(4), nullptr, nullptr))
        << "another session's object";
    EXPECT_TRUE(pc.EvaluateItem("", "**.NOTE == 1 && 2 > 1", nullptr, &pc.OwnContext));
    EXPECT_FALSE(pc.EvaluateItem("", "**.NOTE == 2", nullptr, &pc.OwnContext));
    EXPECT_FALSE(pc.EvaluateItem("", "**.NOTE(", nullptr, &pc.OwnContext)) << "does not parse";

    struct Case {
        const char* script;
        bool expected;
    };
    for (const Case& c : {Case{"return 1;", true}, Case{"return 2 - 1;", true},
                          Case{"return 0;", false}, Case{"return true;", false},
                          Case{"1;", false}, Case{"return (1;", false}}) {
        WriteScript("handle_ok", c.script);
        EXPECT_EQ(eval(2), c.expected) << c.script;
    }
    corvel.reset();
    SetScriptEvaluation(&engine);
}

} // namespace
