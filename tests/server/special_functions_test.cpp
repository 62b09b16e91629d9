// The special-function dispatcher: exact names, the fixed commands, the
// configurator actions over a configuration found through the hook, and
// the currency operator.
#include "database/tech_value.h"
#include "foundation/store.h"
#include "foundation/variant_value.h"
#include "server/special_functions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what the dispatcher asked of it.
class FakeConfiguration : public IQVConfigurationActions {
public:
    std::vector<std::string> calls;
    bool HasCurrentObjectAndData() override { return true; }
    bool UpdateConfiguration(const CNorqString& path, const CNorqString& attribute) override {
        calls.push_back("update " + std::string(path) + " " + std::string(attribute));
        return true;
    }
    // Returns a different index from the one passed in, so the log shows whether later steps use
    // the returned index or the requested one.
    int NewChildNode(const CNorqString& attribute, int index) override {
        calls.push_back("new " + std::string(attribute) + " " + std::to_string(index));
        return index + 1;
    }
    void RebuildCurrentBom() override { calls.push_back("bom"); }
    void MarkChildProvisional(const CNorqString& a, int i) override {
        calls.push_back("provisional " + std::string(a) + " " + std::to_string(i));
    }
    bool EditChildNode(const CNorqString& a, int i) override {
        calls.push_back("edit " + std::string(a) + " " + std::to_string(i));
        return true;
    }
    bool CopyChildNode(const CNorqString& a, int i) override {
        calls.push_back("copy " + std::string(a) + " " + std::to_string(i));
        return true;
    }
    // The one action here that answers false, which lets a test tell a passed-on result from a
    // fixed true.
    bool DeleteChildNode(const CNorqString& a, int i) override {
        calls.push_back("delete " + std::string(a) + " " + std::to_string(i));
        return false;
    }
    bool EndEdit(bool check) override {
        calls.push_back(check ? "ok" : "ok forced");
        return true;
    }
    bool CancelEdit() override {
        calls.push_back("cancel");
        return true;
    }
    bool Reset() override {
        calls.push_back("reset");
        return true;
    }
};

// Writes into a log owned by the fixture, because the handler itself is handed over to the
// dispatcher as a unique_ptr and the test keeps no pointer to it.
class ProjectList : public IProjectListHandler {
public:
    explicit ProjectList(std::vector<std::string>& log) : log_(log) {}
    void Init(RequestParameterMap&, const CNorqString& path, const CNorqString& mask,
              VemoSpecialFunctions*) override {
        log_.push_back("init " + std::string(path) + " " + std::string(mask));
    }
    void Run(const CNorqString& operation) override { log_.push_back(operation); }

private:
    std::vector<std::string>& log_;
};

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is global and shared between tests, so anything left below SNT is removed
        // before the objects are placed.
        store.Delete("SNT");
        // Two stored objects stand for configurations: "C1" and CFG_THIS.
        c1 = new COpTechvalue;
        cfgThis = new COpTechvalue;
        ASSERT_TRUE(store.SetObject("SNT.CONFIGURATIONS.C1", c1, false));
        ASSERT_TRUE(store.SetObject("SNT.CFG_THIS", cfgThis, false));
        // Matches by pointer identity: c1 leads to first, cfgThis to shown, and another object to
        // nullptr, meaning no target. Separate fakes let a test see which configuration was
        // reached.
        GetSpecialFunctionHooks().configurationOf = [this](IQVSObject* o) -> IQVConfigurationActions* {
            return o == c1 ? &first : o == cfgThis ? &shown : nullptr;
        };
        GetSpecialFunctionHooks().makeProjectListHandler = [this] {
            return std::make_unique<ProjectList>(projectLog);
        };
    }
    void TearDown() override {
        // The hooks are global and their lambdas capture this fixture, so they must be cleared
        // before it is destroyed.
        GetSpecialFunctionHooks() = SpecialFunctionHooks();
        store.Delete("SNT");
    }
    // Keys are relative to the session: Par("QVSUBMITEVENTPAR2", "DOORS") writes
    // SNT.QVSUBMITEVENTPAR2.
    void Par(const char* key, const char* value) { store.SetString(CNorqString("SNT.") + key, value); }

    CQVSStore& store = GetGlobalStore();
    RequestParameterMap parameters;
    IQVSObject* c1 = nullptr;
    IQVSObject* cfgThis = nullptr;
    FakeConfiguration first, shown;
    std::vector<std::string> projectLog;
};

} // namespace

TEST_F(Dispatcher, NamesAreExactAndFixedCommandsAlwaysAnswerTrue) {
    VemoSpecialFunctions d(parameters, "SNT", "MASK");
    // Constructing the dispatcher is enough to create the handler through the hook and initialise
    // it with the session path and mask, before a command is executed.
    EXPECT_EQ(projectLog, std::vector<std::string>{"init SNT MASK"});
    EXPECT_TRUE(d.Execute("QV_ProjectSave"));
    EXPECT_TRUE(d.Execute("QV_SaveAdress"));
    // These cover wrong case in the prefix, wrong case inside the name, the empty name and an
    // unknown one.
    for (const char* wrong : {"qv_projectsave", "QV_Projectsave", "cfg_reset", "Cfg", "", "NOPE"})
        EXPECT_FALSE(d.Execute(wrong)) << wrong;
    // The handler receives the name without its QV_ prefix. The log holds just two operations
    // after init, so the rejected names never reached it.
    EXPECT_EQ(projectLog, (std::vector<std::string>{"init SNT MASK", "ProjectSave", "SaveAdress"}));
}

TEST_F(Dispatcher, TargetActionsUseParOneOrTheShownConfiguration) {
    VemoSpecialFunctions d(parameters, "SNT", "");
    Par("QVSUBMITEVENTPAR2", "DOORS");
    // Trailing letters are ignored when the index is read: "2abc" gives 2 in the edit call, and
    // the empty value set afterwards gives 0 in the copy call.
    Par("QVSUBMITEVENTPAR3", "2abc");
    EXPECT_TRUE(d.Execute("CFG_ACTION_EDIT")); // PAR1 empty: CFG_THIS
    Par("QVSUBMITEVENTPAR3", "");
    EXPECT_TRUE(d.Execute("CFG_ACTION_COPY"));
    EXPECT_TRUE(d.Execute("CFG"));
    // Plain CFG passes the session path and PAR2 to UpdateConfiguration and uses no index.
    EXPECT_EQ(shown.calls,
              (std::vector<std::string>{"edit DOORS 2", "copy DOORS 0", "update SNT DOORS"}));
    Par("QVSUBMITEVENTPAR1", "C1");
    Par("QVSUBMITEVENTPAR3", "4");
    // A chain of four calls: NewChildNode gets 4 and returns 5, the BOM is rebuilt, then child 5
    // is marked provisional and opened for editing. The delete that follows takes 4 from PAR3
    // again.
    EXPECT_TRUE(d.Execute("CFG_ACTION_NEW"));
    EXPECT_FALSE(d.Execute("CFG_ACTION_DELETE")); // the configuration's own answer
    EXPECT_EQ(first.calls, (std::vector<std::string>{"new DOORS 4", "bom", "provisional DOORS 5",
                                                     "edit DOORS 5", "delete DOORS 4"}));
    // An id that names no configuration: no target.
    Par("QVSUBMITEVENTPAR1", "NONE");
    // An unknown id does not fall back to CFG_THIS as an empty PAR1 does, so both commands fail.
    EXPECT_FALSE(d.Execute("CFG"));
    EXPECT_FALSE(d.Execute("CFG_ACTION_EDIT"));
}

TEST_F(Dispatcher, EditEndsUseTheCurrentConfigurationId) {
    VemoSpecialFunctions d(parameters, "SNT", "");
    // CFG_THIS is in the store at this point, yet the command fails: ending an edit needs
    // CURRENTCONFIGID.
    EXPECT_FALSE(d.Execute("CFG_OK")) << "no id at all";
    Par("CONFIGURATIONS.CURRENTCONFIGID", "C1");
    EXPECT_TRUE(d.Execute("CFG_OK"));
    EXPECT_TRUE(d.Execute("CFG_OK_FORCED"));
    EXPECT_TRUE(d.Execute("CFG_CANCEL"));
    EXPECT_TRUE(d.Execute("CFG_RESET"));
    EXPECT_EQ(first.calls, (std::vector<std::string>{"ok", "ok forced", "cancel", "reset"}));
    // Confirms that none of the four commands touched the CFG_THIS configuration.
    EXPECT_TRUE(shown.calls.empty());
    // Without a configuration CFG_RESET fails but still empties PAR2/PAR3.
    Par("CONFIGURATIONS.CURRENTCONFIGID", "");
    Par("QVSUBMITEVENTPAR2", "x");
    Par("QVSUBMITEVENTPAR3", "1");
    EXPECT_FALSE(d.Execute("CFG_RESET"));
    // Both start as "?" so that a GetString which leaves its output untouched cannot pass for an
    // emptied value.
    CNorqString par2 = "?", par3 = "?";
    store.GetString("SNT.QVSUBMITEVENTPAR2", par2);
    store.GetString("SNT.QVSUBMITEVENTPAR3", par3);
    EXPECT_EQ(par2, "");
    EXPECT_EQ(par3, "");
}

TEST_F(Dispatcher, CurrencyOperatorIsStoredBelowTheSession) {
    VemoSpecialFunctions d(parameters, "SNT", "");
    // SetUp installs no cloneDescriptionObject hook, so this first call has nothing to create the
    // operator with.
    EXPECT_TRUE(d.Execute("INSTCURRENCY")) << "without a data server: true, nothing made";
    EXPECT_FALSE(store.Exists("SNT.OPERATORS.P_CURRENCY"));
    int type = 0;
    CNorqString id;
    // The lambda records its arguments in locals by reference, which works because the command
    // runs while this test body is still active.
    GetSpecialFunctionHooks().cloneDescriptionObject = [&](int t, const CNorqString& i) {
        type = t;
        id = i;
        return new COpTechvalue;
    };
    EXPECT_TRUE(d.Execute("INSTCURRENCY"));
    EXPECT_EQ(type, 54);
    EXPECT_EQ(id, "P_CURRENCY");
    IQVSObject* stored = nullptr;
    // ASSERT rather than EXPECT here and on the cast, since the lines after them use the pointer.
    ASSERT_TRUE(store.GetNode("SNT.OPERATORS.P_CURRENCY", stored));
    auto* op = dynamic_cast<COpTechvalue*>(stored);
    ASSERT_NE(op, nullptr);
    // The object's own path leaves out the session: it is stored at SNT.OPERATORS.P_CURRENCY but
    // reports OPERATORS.P_CURRENCY.
    EXPECT_EQ(op->GetStorePath(), "OPERATORS.P_CURRENCY");
}

TEST_F(Dispatcher, PositionDescriptionOfAnOtherAreaIsEmpty) {
    VemoSpecialFunctions d(parameters, "SNT", "");
    // This area sits under PRODUCT.POSDATA, whereas the caption checks below set PRODUCT_AREA
    // directly under the position.
    store.SetString("SNT.POS.PRODUCT.POSDATA.PRODUCT_AREA", "OTHER");
    EXPECT_EQ(d.BuildPositionDescriptionRtf("SNT.POS"), "");
    store.SetString("SNT.POS.PRODUCT_AREA", "CFG_SELECTION");
    // The caption is the area behind the prefix IDC_PRODUCT_. Overwriting the same node with
    // FP_SELECTION then yields an empty caption, so not every area name is turned into one.
    EXPECT_EQ(GetProductAreaCaption("SNT.POS"), "IDC_PRODUCT_CFG_SELECTION");
    store.SetString("SNT.POS.PRODUCT_AREA", "FP_SELECTION");
    EXPECT_EQ(GetProductAreaCaption("SNT.POS"), "");
}
