// Configurator conditions over the product catalogue fixture, evaluated against a data node:
// comparisons with their operator names and operand forms, alternatives, like patterns,
// references between complex conditions, the missing-value rules and the dumps.

#include "configurator/data/cfg_object.h"
#include "configurator/data/condition.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_range.h"
#include "database/db_server.h"
#include "database/unit_server.h"
#include "foundation/app_services.h"
#include "foundation/qv_context.h"
#include "foundation/store.h"
#include "script/engine.h"

#include "tests/configurator/catalog_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

class ConditionTest : public ProductCatalogTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        OpenCatalog();
        // The data node: a number, a text, an entry without value, and a second text.
        node.AddChild("WIDTH", CVariant(900));
        node.AddChild("COLOR", CVariant("RED"));
        node.AddChild("NOVAL", CVariant());
        node.AddChild("OTHER", CVariant("RED"));
        context.GetObjectRef("CFGDATA_THIS") = &node;
        context.SetSessionPath("SN1");
        GetGlobalStore().SetString("SN1.CFGSETTINGS.MODE", "FAST");
    }
    void TearDown() override {
        SetIgnoreUnassignedInConditions(false);
        ProductCatalogTest::TearDown();
    }
    void Exec(const std::string& sql) { ASSERT_TRUE(server.ExecSQL("CATALOG", sql)) << sql; }
    // A complex condition id with one set of one condition row.
    void AddCondition(const std::string& id, const std::string& left, const std::string& op,
                      const std::string& right, const std::string& kind = "",
                      const std::string& ref = "", const std::string& script = "",
                      const std::string& function = "") {
        Exec("INSERT INTO QVTR_CFG_CONDITION_SET VALUES ('S_" + id + "','" + id + "',1)");
        Exec("INSERT INTO QVTR_CFG_CONDITION (QVCR_ID, QVCR_ID_CONDITION_SET, QVCR_SORT, "
             "QVCR_LEFT, QVCR_OPERATOR, QVCR_RIGHT, QVCR_KIND, QVCR_CONDREF, QVCR_SCRIPT, "
             "QVCR_FUNCTION) VALUES ('K_" + id + "','S_" + id + "',1,'" + left + "','" + op +
             "','" + right + "','" + kind + "','" + ref + "','" + script + "','" + function +
             "')");
    }
    bool Eval(const std::string& id) {
        return ds->GetConditionServer()->GetComplexCondition(id)->Evaluate(&context, 0);
    }

    CQVContainer node{"CFG_DOOR"};
    CContextInfo context;
};

TEST_F(ConditionTest, ComparisonsAgainstADataNode) {
    struct Case {
        const char* left;
        const char* op;
        const char* right;
        bool expected;
    };
    const Case cases[] = {
        {"WIDTH", "=", "900", true},
        {"WIDTH", "=", "800;900", true},       // any alternative
        {"WIDTH", "=", "800;700", false},
        {"WIDTH", "!=", "800;900", false},     // must differ from all
        {"WIDTH", "<>", "800;700", true},
        {"WIDTH", "log_lt", "1000", true},     // names in any case
        {"WIDTH", "LOG_LT", "900", false},
        {"WIDTH", "3", "1000", true},          // the digit form of less-than
        {"WIDTH", "=<", "900", true},
        {"WIDTH", ">", "899", true},
        {"WIDTH", "=>", "901", false},
        {"WIDTH", "LT", "900", true},          // an unknown name compares for equality
        {"WIDTH", "LT", "1000", false},
        {"WIDTH", "=", "_undefined_", false},
        {"WIDTH", "!=", "_UNDEFINED_", true},
        {"NOVAL", "=", "_undefined_", true},
        {"NOVAL", "!=", "_undefined_", false},
        {"NOVAL", "!=", "X", true},            // no left value: only "not equal" holds
        {"NOVAL", "=", "X", false},
        {"MISSING", "=", "X", false},
        {"COLOR", "LIKE", "^R.*", true},
        {"COLOR", "8", "E", true},             // anywhere in the text
        {"COLOR", "LOG_LIKE", "^E", false},
        {"COLOR", "LIKE", "(", false},         // does not compile
        {"COLOR", "=", "$OTHER$", true},       // a path operand
        {"COLOR", "=", "$$", false},           // too short for a path: a literal
        {"WIDTH", "=", "$MISSING$", true},     // a right side without value
        {"%mode%", "=", "FAST", true},         // a configuration setting, upper-cased
        {"%mode%", "=", "SLOW", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "T" + std::to_string(n++);
        AddCondition(id, c.left, c.op, c.right);
        EXPECT_EQ(Eval(id), c.expected) << c.left << " " << c.op << " " << c.right;
    }
    // The literal is parsed again for each alternative, and again on a second evaluation.
    EXPECT_TRUE(Eval("T1"));
    EXPECT_TRUE(Eval("T0"));
}

TEST_F(ConditionTest, MultiValuedAttributesCompareByTheirChosenValues) {
    // OPTIONS offers A (chosen) and B; nothing is in its RAW value, so its range decides.
    auto* options = new CQVAttribute();
    options->SetFlags(0x2, true);
    auto* range = new CQVRange();
    CVariant a("A");
    a.SetChecked(true);
    range->Append(a);
    range->Append(CVariant("B"));
    options->SetRange(range, false, true);
    node.AddChild("OPTIONS", CVariant(static_cast<IQVObject*>(options)));
    node.AddChild("PA", CVariant("A"));
    node.AddChild("PB", CVariant("B"));
    node.AddChild("PC", CVariant("C"));
    const struct {
        const char* op;
        const char* right;
        bool expected;
    } cases[] = {
        {"=", "$PA$", true}, {"=", "$PB$", false}, {"=", "$PC$", false},
        {"!=", "$PA$", false}, {"!=", "$PB$", true}, {"!=", "$PC$", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "M" + std::to_string(n++);
        AddCondition(id, "OPTIONS", c.op, c.right);
        EXPECT_EQ(Eval(id), c.expected) << c.op << " " << c.right;
    }
}

TEST_F(ConditionTest, UnassignedOperandsCanBeIgnored) {
    AddCondition("U1", "NOVAL", "=", "X");
    AddCondition("U2", "NOVAL", "!=", "X");
    SetIgnoreUnassignedInConditions(true);
    EXPECT_TRUE(Eval("U1"));
    EXPECT_TRUE(Eval("U2"));
}

TEST_F(ConditionTest, SetsComplexConditionsAndReferences) {
    // Two sets: any holds; within a set all must.
    Exec("INSERT INTO QVTR_CFG_CONDITION_SET VALUES ('S_A','CC_A',1), ('S_B','CC_A',2)");
    Exec("INSERT INTO QVTR_CFG_CONDITION (QVCR_ID, QVCR_ID_CONDITION_SET, QVCR_SORT, "
         "QVCR_LEFT, QVCR_OPERATOR, QVCR_RIGHT) VALUES "
         "('K_A1','S_A',1,'WIDTH','=','900'), ('K_A2','S_A',2,'COLOR','=','BLUE'), "
         "('K_B1','S_B',1,'COLOR','=','RED')");
    EXPECT_TRUE(Eval("CC_A"));
    // A set shared by a second complex condition is the same object.
    Exec("INSERT INTO QVTR_CFG_CONDITION_SET VALUES ('S_A','CC_A2',1)");
    EXPECT_FALSE(Eval("CC_A2"));

    AddCondition("REF", "", "", "", "COND_NCC", "CC_A");
    EXPECT_TRUE(Eval("REF"));
    AddCondition("NOREF", "", "", "", "COND_NCC", "");
    EXPECT_FALSE(Eval("NOREF"));
    // A reference to itself ends false once the nesting passes depth 8.
    AddCondition("SELF", "", "", "", "COND_NCC", "SELF");
    EXPECT_FALSE(Eval("SELF"));
    // No rows, or no tables at all: false (the failed statement goes to the log).
    EXPECT_FALSE(Eval("NO_SUCH"));
    EXPECT_EQ(ds->GetConditionServer()->GetComplexCondition("NO_SUCH"),
              ds->GetConditionServer()->GetComplexCondition("NO_SUCH"));
    // A script condition without a script name or without an engine is false.
    AddCondition("FX", "", "", "", "COND_FX");
    EXPECT_FALSE(Eval("FX"));
    AddCondition("FX2", "", "", "", "COND_FX", "", "cond", "wide()");
    EXPECT_FALSE(Eval("FX2"));
    Exec("DROP TABLE QVTR_CFG_CONDITION");
    EXPECT_FALSE(Eval("NEW_ONE"));
    EXPECT_TRUE(Eval("CC_A")) << "loaded conditions stay";
}

TEST_F(ConditionTest, ScriptConditionsRunTheScriptThenTheFunction) {
    const CNorqString oldFolder = GetApp()->GetProgramFolder();
    GetApp()->SetProgramFolder(Path("").c_str());
    std::filesystem::create_directories(Path("scripts"));
    auto engine = std::make_unique<CCorvelEngine>();
    engine->scriptsFolder = Path("scripts").c_str();
    std::ofstream(Path("scripts/cond.b")) << "wide() { return 1; }\nnarrow() { return 0; }\n"
                                             "return 1;\n";
    std::ofstream(Path("scripts/silent.b")) << "wide() { return 1; }\n";
    std::ofstream(Path("scripts/broken.b")) << "wide() { return 1; \n";
    struct Case {
        const char* script;
        const char* function;
        bool expected;
    };
    const Case cases[] = {
        {"cond", "wide()", true},
        {"cond", "narrow()", false},
        {"cond", "nosuch()", false},  // a run-time error in the call
        {"silent", "wide()", false},  // the script's own result is false
        {"broken", "wide()", false},  // does not parse
        {"missing", "wide()", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = "FX" + std::to_string(n++);
        AddCondition(id, "", "", "", "COND_FX", "", c.script, c.function);
        EXPECT_EQ(Eval(id), c.expected) << c.script << " " << c.function;
    }
    engine.reset();
    GetApp()->SetProgramFolder(oldFolder);
}

TEST_F(ConditionTest, DumpTracesTheEvaluation) {
    AddCondition("D1", "WIDTH", "log_ge", "800");
    CNorqString out;
    ds->GetConditionServer()->GetComplexCondition("D1")->Dump(out, &context, 0);
    // Each level drops the trailing separators of what it holds.
    EXPECT_EQ(std::string(out.c_str()),
              "{\ncondcompl:\n[\n{\ncondset:\n[\n\t{ cond: 'WIDTH >= 800', val: true }"
              "\n],\nval: true\n}\n],\nident: 'D1',\nval: true\n},\n");
    CNorqString none;
    ds->GetConditionServer()->GetComplexCondition("NO_SUCH")->Dump(none, &context, 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(ConditionTest, StructureRowsCarryTheirAttributeConditions) {
    for (const char* name : {"CFGOBJ", "CFGOBJITEM_ATTR", "CFGOBJITEM_OBJ"})
        ds->GetObject(name);
    CCFGObject* door = ds->GetCfgObject("CFG_DOOR");
    ASSERT_NE(door, nullptr);
    auto* color = dynamic_cast<CQVContainer*>(door->FindChild("COLOR")->GetObject());
    ASSERT_NE(color, nullptr);
    IQVObject* visible = color->FindChild("VISIBLE")->GetObject();
    ASSERT_NE(visible, nullptr);
    CConditionComplex* condition = visible->GetCondition();
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->GetID(), "CC_COLOR");
    EXPECT_TRUE(condition->Evaluate(&context, 0)) << "WIDTH >= 800";
    node.AddChild("WIDTH", CVariant(700));
    EXPECT_FALSE(condition->Evaluate(&context, 0));
    EXPECT_TRUE(door->IsAttributeVisible("COLOR")) << "the effect is applied elsewhere";
    // The attribute's CONDITION entry set by ident reaches the same server.
    EXPECT_EQ(ds->LoadComplexCondition("CC_COLOR"), condition);
}

} // namespace
