// Configurations over the product fixture: the store entries and aliases of a new
// configuration, the start sequence on the real script engine (meta script, "Config" with the
// event INIT, conditions, automatic selection), the condition effect masks, and the child
// nodes of the gate CFG_GATE (two leaves, CARD_MIN 2 and CARD_MAX 2) with the session aliases
// following the current pair, and the bills of a configuration sharing its price operator.
#include "configurator/data/cfg_bom.h"
#include "configurator/data/configuration.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"
#include "configurator/objectmodel/qv_seq_container.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/functions/builtin_frame.h"

#include "tests/configurator/cfg_fixture.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// Each test works on configurations kept in the process-wide store under the sessions SN41 and
// SN42. SetUp prepares the script engine, the scripts and the log before the first request,
// because that request already runs the start sequence; TearDown clears what would otherwise carry
// over into the next test.
class ConfigurationTest : public CfgCatalogTest {
protected:
    void SetUp() override {
        CfgCatalogTest::SetUp();
        oldFolder = GetApp()->GetProgramFolder();
        std::filesystem::create_directories(Path("scripts"));
        QVB::LinkScriptFunctions();
        corvel = std::make_unique<CCorvelEngine>();
        // The engine looks for its scripts in the test's own directory, so the two files written
        // below are the ones the start sequence finds.
        corvel->scriptsFolder = Path("scripts").c_str();
        // The start sequence reads the submit-event keys of the session around its run.
        WriteScript("gate_meta", R"(var seen = getstring("QVSUBMITEVENT", "");)");
        WriteScript("Config", R"(var seen = getstring("QVSUBMITEVENTPAR1", "");)");
        // Both keys get values before a configuration exists, so a test can tell whether the start
        // sequence put them back after passing its own event through them.
        store().SetString("SN41.QVSUBMITEVENT", "PAGE");
        store().SetString("SN41.QVSUBMITEVENTPAR1", "P1");
        EnableLog();
    }
    // The store outlives the fixture. If a session stayed in it, the next test's GetOrCreate would
    // find the old configuration and skip the start sequence, and a leftover effect setting would
    // be read by the next new configuration.
    void TearDown() override {
        store().Delete("SN41");
        store().Delete("SN42");
        store().Delete("CATALOG.CONFIG.CONDITIONEFFECTFLAG");
        corvel.reset();
        // Configurations switch the observer notification on when they are done; the process
        // starts with it off.
        SetObserverNotification(false);
        CfgCatalogTest::TearDown();
    }
    static CQVSStore& store() { return GetGlobalStore(); }
    void WriteScript(const std::string& name, const std::string& text) {
        std::ofstream(Path("scripts/" + name + ".b")) << text << "\n";
    }
    static CNorqString StoreText(const char* path) {
        CNorqString out;
        store().GetString(path, out);
        return out;
    }
    // Gives the alias's target as text, relative to the session node, without following it.
    // StoreText on the same path goes through the alias instead: SN41.CFG_THIS has the target
    // CONFIGURATIONS.CFG_GATE, while SN41.CFG_THIS.ID reads the ID of that configuration.
    static CNorqString Alias(const char* path) {
        CNorqString out;
        store().GetAlias(path, out);
        return out;
    }
    // The search resumes one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // The result is the very node held in the store below the session's CONFIGURATIONS, so tests
    // do not delete it, and a pointer to it must not be used once its session has been deleted.
    CQVConfiguration* Request(const char* session, const char* ident) {
        return CQVConfiguration::GetOrCreate(session, ident);
    }
    // The first call in a test creates the configuration and runs its start sequence; later calls
    // return the same object but still point the session's aliases back at it.
    CQVConfiguration* Gate() { return Request("SN41", "CFG_GATE"); }


    std::unique_ptr<CCorvelEngine> corvel;
    CNorqString oldFolder;
};

TEST_F(ConfigurationTest, FirstRequestStoresTheConfigurationAndItsAliases) {
    CQVConfiguration* cfg = Gate();
    ASSERT_NE(cfg, nullptr);
    IQVSObject* node = nullptr;
    ASSERT_TRUE(store().GetNode("SN41.CONFIGURATIONS.CFG_GATE", node));
    EXPECT_EQ(node, static_cast<IQVSObject*>(cfg));
    EXPECT_EQ(cfg->GetTypeId(), QVOBJ_CONFIGURATION);
    EXPECT_EQ(StoreText("SN41.CONFIGURATIONS.CURRENTCONFIGID"), "CFG_GATE");
    EXPECT_EQ(Alias("SN41.CFG_THIS"), "CONFIGURATIONS.CFG_GATE");
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), "CONFIGURATIONS.CFG_GATE.CONFIG.CFG_GATE");
    EXPECT_EQ(Alias("SN41.CFGDATA_THIS"), "CONFIGURATIONS.CFG_GATE.CFGDATA.CFG_GATE");
    // The aliases resolve from the session node into the configuration.
    EXPECT_EQ(StoreText("SN41.CFG_THIS.ID"), "CFG_GATE");
    EXPECT_EQ(StoreText("SN41.CONFIGURATIONS_THIS.STATUS"), "CFG-STATUS-PROCESS-INIT");
    EXPECT_EQ(StoreText("SN41.CONFIGURATIONS_THIS.ROOT.ID"), "CFG_GATE");
    EXPECT_EQ(Text(cfg, "SESSION"), "SN41");
    EXPECT_EQ(Text(cfg, "RELPATH"), "CONFIGURATIONS");
    EXPECT_EQ(Text(cfg, "ROOTOBJ.ID"), "CFG_GATE");
    // A new configuration starts with its root pair as the current pair. The edit and active-child
    // tests below measure their moves from this state.
    EXPECT_EQ(cfg->RootObject(), cfg->CurrentObject());
    EXPECT_EQ(cfg->RootData(), cfg->CurrentData());
    EXPECT_EQ(Text(cfg->RootObject(), "VISITED"), "true");

    // Both leaves exist from the start, paired at the same indexes.
    CQVRange* leaves = cfg->RootObject()->GetAttributeRange("LEAF");
    CQVRange* leafData = cfg->RootData()->GetAttributeRange("LEAF");
    ASSERT_TRUE(leaves && leafData);
    // These are assertions that stop the test because the loop uses one index for both ranges.
    ASSERT_EQ(leaves->GetSize(), 2);
    ASSERT_EQ(leafData->GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* child = dynamic_cast<CCFGObject*>(leaves->At(i).GetObject());
        auto* data = dynamic_cast<CCFGData*>(leafData->At(i).GetObject());
        ASSERT_TRUE(child && data);
        EXPECT_EQ(Text(child, "OWNERATTR"), "LEAF");
        EXPECT_EQ(Text(data, "OWNERATTR"), "LEAF");
        EXPECT_EQ(Text(child, "ROOT.ID"), "CFG_GATE");
        EXPECT_EQ(Text(data, "ROOT.ID"), "CFG_GATE");
        EXPECT_EQ(child->GetOwner(-1), cfg->RootObject());
    }
    EXPECT_TRUE(cfg->RootObject()->IsInitialised());
    EXPECT_EQ(cfg->InstantiateAll(), 0) << "instantiated once";

    // The start sequence: meta script, then Config with INIT, then the automatic selection;
    // the submit-event keys hold what they held before.
    EXPECT_EQ(LogText().find("Corvel error"), std::string::npos) << LogText();
    EXPECT_EQ(StoreText("SN41.QVSUBMITEVENT"), "PAGE");
    EXPECT_EQ(StoreText("SN41.QVSUBMITEVENTPAR1"), "P1");
    // Nothing in this test selects a TONE, so a value in its RAW entry shows that the automatic
    // selection ran during creation.
    EXPECT_EQ(Text(cfg->RootData(), "TONE.RAW"), "OAK");

    const std::string log = LogText();
    EXPECT_NE(log.find("\tInit Configuration (CFG_GATE)...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\tInit Configuration (CFG_GATE) complete\n"), std::string::npos);
}

// Requests run in the order gate, door, gate. The third finds an existing node, so it moves the
// three aliases back to CFG_GATE but leaves CURRENTCONFIGID at CFG_DOOR, which is written only
// when a configuration is created.
TEST_F(ConfigurationTest, LaterRequestsInitialiseNothingAndReattachTheSession) {
    CQVConfiguration* gate = Gate();
    ASSERT_NE(gate, nullptr);
    CQVConfiguration* door = Request("SN41", "CFG_DOOR");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(StoreText("SN41.CONFIGURATIONS.CURRENTCONFIGID"), "CFG_DOOR");
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), "CONFIGURATIONS.CFG_DOOR.CONFIG.CFG_DOOR");

    EXPECT_EQ(Gate(), gate);
    EXPECT_EQ(StoreText("SN41.CONFIGURATIONS.CURRENTCONFIGID"), "CFG_DOOR") << "untouched";
    EXPECT_EQ(Alias("SN41.CFG_THIS"), "CONFIGURATIONS.CFG_GATE");
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), "CONFIGURATIONS.CFG_GATE.CONFIG.CFG_GATE");
    EXPECT_EQ(Alias("SN41.CFGDATA_THIS"), "CONFIGURATIONS.CFG_GATE.CFGDATA.CFG_GATE");
    EXPECT_EQ(Text(gate->RootData(), "TONE.RAW"), "OAK");
    // Counted before the SN42 request below: the log line names the ident but not the session, so
    // a second CFG_GATE would be indistinguishable here.
    EXPECT_EQ(Count(LogText(), "\tInit Configuration (CFG_GATE)...\n"), 1u);

    // Another session gets its own configuration.
    CQVConfiguration* other = CQVConfiguration::GetOrCreate("SN42", "CFG_GATE");
    ASSERT_NE(other, nullptr);
    // The session is part of the store path, so the same ident in two sessions gives two
    // independent objects.
    EXPECT_NE(other, gate);
}

// An empty ident and an unknown one both yield null, and the failed attempt must leave the session
// without a node and without a CURRENTCONFIGID that names nothing.
TEST_F(ConfigurationTest, MissingDefinitionLeavesNoConfiguration) {
    EXPECT_EQ(CQVConfiguration::GetOrCreate("SN41", ""), nullptr);
    EXPECT_EQ(CQVConfiguration::GetOrCreate("SN41", "CFG_NOPE"), nullptr);
    EXPECT_FALSE(store().Exists("SN41.CONFIGURATIONS.CFG_NOPE"));
    EXPECT_FALSE(store().Exists("SN41.CONFIGURATIONS.CURRENTCONFIGID"));
    // The notification has to be on after a failed creation as well, so the early way out must
    // switch it on just like the normal end does.
    EXPECT_TRUE(IsObserverNotification());
    EXPECT_NE(LogText().find("\tError: Init Configuration (CFG_NOPE) CFGObject not found\n"),
              std::string::npos);
    EXPECT_EQ(LogText().find("(CFG_NOPE) complete"), std::string::npos);
}

// Finding a configuration at the path is not enough for reuse. The one placed here carries another
// ID and was never initialised, so the request has to return one with the requested ID and a root
// object.
TEST_F(ConfigurationTest, AnotherObjectAtThePathIsReplaced) {
    auto* stranger = new CQVConfiguration();
    stranger->SetID("CFG_OTHER");
    ASSERT_TRUE(store().SetObject("SN41.CONFIGURATIONS.CFG_GATE", stranger, false));
    CQVConfiguration* cfg = Gate();
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->GetID(), "CFG_GATE");
    EXPECT_NE(cfg->RootObject(), nullptr);
}

// The entries ROOTOBJ, ROOTDATA and ROOT are proxies to objects inside the same configuration. A
// clone that kept the old targets would read and change the original, and would be left with
// dangling targets once the original goes.
TEST_F(ConfigurationTest, ACopyPointsIntoItself) {
    CQVConfiguration* cfg = Gate();
    ASSERT_NE(cfg, nullptr);
    // The clone is not entered in the store, so the test owns it and frees it.
    std::unique_ptr<CQVConfiguration> copy(static_cast<CQVConfiguration*>(cfg->Clone()));
    ASSERT_TRUE(copy->RootObject() && copy->RootData());
    EXPECT_NE(copy->RootObject(), cfg->RootObject());
    // Yields null when the entry is missing or holds no proxy, so the comparisons below fail with
    // a message instead of dereferencing null. The holder must really be a CQVContainer, as the
    // cast is unchecked.
    auto target = [](IQVObject* holder, const char* name) {
        CVariant* v = static_cast<CQVContainer*>(holder)->FindChild(name);
        auto* proxy = v ? dynamic_cast<CObjProxy*>(v->GetObject()) : nullptr;
        return proxy ? proxy->GetTarget(false) : nullptr;
    };
    EXPECT_EQ(target(copy.get(), "ROOTOBJ"), copy->RootObject());
    EXPECT_EQ(target(copy.get(), "ROOTDATA"), copy->RootData());
    EXPECT_EQ(target(copy->RootObject(), "ROOT"), copy->RootObject());
    EXPECT_EQ(target(copy->RootData(), "ROOT"), copy->RootData());
    // A leaf is checked too, since the new targets must reach the children and not just the root
    // pair.
    CCFGObject* leaf = copy->RootObject()->GetChildObjectAt("LEAF", 1);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(target(leaf, "ROOT"), copy->RootObject());
    EXPECT_EQ(leaf->GetOwner(-1), copy->RootObject());
}

TEST_F(ConfigurationTest, ConditionEffectMaskFromTheCatalogueSetting) {
    struct Case {
        const char* text;
        uint32_t mask;
    };
    // Names count in any case and are joined with a bar: HIDE gives 0x4000000 and DISABLE
    // 0x400000, together 0x4400000. HIDDEN means the same as HIDE, and an unknown or empty text
    // falls back to 0x4000000.
    for (const Case& c : {Case{"disable", 0x400000}, Case{"HIDE|DISABLE", 0x4400000},
                          Case{"hidden", 0x4000000}, Case{"XYZ", 0x4000000},
                          Case{"", 0x4000000}}) {
        // Both resets are needed for each case. A mask other than zero is kept as it is, and the
        // setting is read only when a configuration is created, so the session has to go for
        // Gate() to create one.
        SetConditionEffectMask(0);
        store().Delete("SN41");
        store().SetString("CATALOG.CONFIG.CONDITIONEFFECTFLAG", c.text);
        ASSERT_NE(Gate(), nullptr);
        EXPECT_EQ(GetConditionEffectMask(), c.mask) << c.text;
    }
    // Fixed once set.
    store().SetString("CATALOG.CONFIG.CONDITIONEFFECTFLAG", "DISABLE");
    // The last case left the mask at 0x4000000. Creating a configuration in a second session with
    // DISABLE set must not change it to 0x400000.
    ASSERT_NE(CQVConfiguration::GetOrCreate("SN42", "CFG_GATE"), nullptr);
    EXPECT_EQ(GetConditionEffectMask(), 0x4000000u);
    // The parser itself reports that an empty text names no effect; the fallback seen above is
    // applied on top of that.
    EXPECT_FALSE(CQVConfiguration::ParseConditionEffects(""));
}

TEST_F(ConfigurationTest, ConditionsFollowTheSwitchAndTheStateActions) {
    CQVConfiguration* door = CQVConfiguration::GetOrCreate("SN41", "CFG_DOOR");
    ASSERT_NE(door, nullptr);
    CCFGData* data = door->CurrentData();
    CQVRange* colors = data->GetAttributeRange("COLOR");
    ASSERT_NE(colors, nullptr);
    // Reads the flag afresh on each call, so the same lambda shows the state before and after each
    // ApplyConditions.
    auto goldHidden = [&] {
        return colors->At(colors->FindValue("GOLD")).HasFlags(CVariant::FLAG_HIDDEN);
    };
    EXPECT_TRUE(goldHidden()) << "GOLD needs the handle BRASS";
    // ApplyConditions evaluates against the context it is given, so the current data and object
    // are entered by hand under the names the conditions look up.
    CContextInfo context(CNorqString(), "SN41");
    context.GetObjectRef("CFGDATA_THIS") = data;
    context.GetObjectRef("CONFIGURATIONS_THIS") = door->CurrentObject();
    // The selection fulfils GOLD's condition, but the hidden flag is only brought up to date by
    // ApplyConditions. That makes the switched-off call below meaningful: it succeeds and still
    // leaves GOLD hidden.
    ASSERT_TRUE(data->SelectValue("HANDLE", "BRASS"));
    SetConditionSwitch(false);
    EXPECT_TRUE(door->ApplyConditions(&context));
    EXPECT_TRUE(goldHidden()) << "switched off: nothing changes";
    SetConditionSwitch(true);
    EXPECT_TRUE(door->ApplyConditions(&context));
    EXPECT_FALSE(goldHidden());

    // Action names are matched in any case. An attribute action that is not known still returns
    // true, whereas SetValueState below answers false to the same "hide".
    EXPECT_TRUE(door->SetAttributeState("HANDLE", "Tcexclude", true));
    EXPECT_TRUE(door->CurrentObject()->IsTypeCodeExcluded("HANDLE"));
    EXPECT_TRUE(door->SetAttributeState("HANDLE", "hide", true)) << "unknown action";
    EXPECT_TRUE(door->SetAttributeState("COLOR", "DISABLE", true));
    EXPECT_TRUE(door->CurrentObject()->IsGuiDisabled("COLOR"));
    EXPECT_TRUE(door->SetAttributeState("COLOR", "enable", true));
    EXPECT_FALSE(door->CurrentObject()->IsGuiDisabled("COLOR"));
    EXPECT_TRUE(door->SetValueState("COLOR", "WHITE", "disable", true));
    // This is the same bit that the DISABLE effect uses in the condition effect mask.
    EXPECT_TRUE(colors->At(colors->FindValue("WHITE")).HasFlags(0x400000));
    EXPECT_TRUE(door->SetValueState("COLOR", "WHITE", "Enable", true));
    EXPECT_FALSE(colors->At(colors->FindValue("WHITE")).HasFlags(0x400000));
    EXPECT_FALSE(door->SetValueState("COLOR", "WHITE", "hide", true));
    EXPECT_EQ(door->AutoSelect(&context, 0), 0);
}

// ---------------------------------------------------------------------------
// Child nodes

TEST_F(ConfigurationTest, NewChildNodeHonoursTheCardinalityAndInsertsAfterTheIndex) {
    CQVConfiguration* cfg = Gate();
    ASSERT_NE(cfg, nullptr);
    const CNorqString objectAlias = Alias("SN41.CONFIGURATIONS_THIS");
    // Both leaves already exist, so CARD_MAX is reached. The refusal returns -1 and must leave
    // both ranges and the aliases as they were.
    EXPECT_EQ(cfg->NewChildNode("LEAF", 1), -1);
    EXPECT_NE(LogText().find("Error: NewChildNode() - cfg: CFG_GATE, attr: LEAF, idx: 1, "
                             "childcount: 2, card max: 2\n"),
              std::string::npos);
    EXPECT_EQ(cfg->RootObject()->GetAttributeRange("LEAF")->GetSize(), 2);
    EXPECT_EQ(cfg->RootData()->GetAttributeRange("LEAF")->GetSize(), 2);
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), objectAlias);

    CCFGObject* first = cfg->GetChildObject("LEAF", 0);
    // Deleting index 1 makes room below CARD_MAX. One leaf remains, so 0 is the last valid index
    // and the repeated call is refused.
    ASSERT_TRUE(cfg->DeleteChildNode("LEAF", 1));
    EXPECT_FALSE(cfg->DeleteChildNode("LEAF", 1)) << "index out of range";
    EXPECT_EQ(cfg->RootData()->GetAttributeRange("LEAF")->GetSize(), 1);
    // The new child goes in directly after index 0 and the call returns its own index, 1. The leaf
    // at index 0 must stay the same object.
    EXPECT_EQ(cfg->NewChildNode("LEAF", 0), 1);
    EXPECT_EQ(cfg->GetChildObject("LEAF", 0), first);
    CCFGObject* second = cfg->GetChildObject("LEAF", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Text(second, "OWNERATTR"), "LEAF");
    EXPECT_EQ(Text(second, "ROOT.ID"), "CFG_GATE");
    EXPECT_EQ(Text(cfg->RootData()->GetChildDataAt("LEAF", 1), "OWNERATTR"), "LEAF");
    EXPECT_EQ(cfg->NewChildNode("NOSUCH", 0), -1) << "no prototype";
    EXPECT_EQ(cfg->RootObject()->GetAttributeRange("LEAF")->GetSize(), 2);
}

// Editing makes a child the current pair and keeps a backup of each side. Completing drops the
// backups, cancelling swaps them back in, and both return to the parent pair and its aliases.
TEST_F(ConfigurationTest, EditCompleteAndCancelMoveTheAliases) {
    CQVConfiguration* cfg = Gate();
    ASSERT_NE(cfg, nullptr);
    const CNorqString rootObject = Alias("SN41.CONFIGURATIONS_THIS");
    const CNorqString rootData = Alias("SN41.CFGDATA_THIS");
    EXPECT_FALSE(cfg->EditChildNode("LEAF", 5));
    EXPECT_FALSE(cfg->EditChildNode("LEAF", -1));
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), rootObject) << "a refused edit moves nothing";

    ASSERT_TRUE(cfg->EditChildNode("LEAF", 1));
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), rootObject + ".LEAF.RANGE.1");
    EXPECT_EQ(Alias("SN41.CFGDATA_THIS"), rootData + ".LEAF.RANGE.1");
    EXPECT_EQ(cfg->CurrentObject(), cfg->RootObject()->GetChildObjectAt("LEAF", 1));
    EXPECT_EQ(StoreText("SN41.CONFIGURATIONS_THIS.OWNERATTR"), "LEAF");
    EXPECT_EQ(Text(cfg->CurrentObject(), "STATUS"), "CFG-STATUS-PROCESS-INIT");
    EXPECT_NE(cfg->CurrentObject()->GetBackup(), nullptr);
    EXPECT_NE(cfg->CurrentData()->GetBackup(), nullptr);
    // The edited object points at its backup under PREV while the edit lasts.
    CVariant* prev = cfg->CurrentObject()->FindChild("PREV");
    ASSERT_TRUE(prev && prev->GetObject());
    EXPECT_EQ(prev->GetObject()->GetProxyTarget(), cfg->CurrentObject()->GetBackup());
    EXPECT_NE(LogText().find("\tCQVConfiguration::EditChildNode (CFG_GATE,LEAF) ...\n"),
              std::string::npos);
    // Kept in a variable because CurrentObject() is the root again after completion, while the
    // finished child still has to be inspected.
    CCFGObject* edited = cfg->CurrentObject();
    ASSERT_TRUE(cfg->CompleteChildNode(false));
    EXPECT_EQ(Text(edited, "STATUS"), "CFG-STATUS-PROCESS-COMPLETE");
    EXPECT_EQ(edited->GetBackup(), nullptr);
    EXPECT_EQ(edited->FindChild("PREV"), nullptr);
    EXPECT_EQ(cfg->CurrentObject(), cfg->RootObject());
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), rootObject);
    EXPECT_EQ(Alias("SN41.CFGDATA_THIS"), rootData);

    // Cancelling an edit puts the backup back in place of the edited child.
    ASSERT_TRUE(cfg->EditChildNode("LEAF", 0));
    // Written after EditChildNode took the backups, so these hold no NOTE. An empty NOTE after the
    // cancel therefore proves that the backup took the child's place, and both sides are changed
    // so that each is tested.
    cfg->CurrentObject()->SetValue("NOTE", CVariant("changed"), nullptr);
    cfg->CurrentData()->SetValue("NOTE", CVariant("changed"), nullptr);
    ASSERT_TRUE(cfg->CancelChildNode());
    EXPECT_EQ(cfg->CurrentData(), cfg->RootData());
    EXPECT_EQ(Text(cfg->RootData()->GetChildDataAt("LEAF", 0), "NOTE"), "");
    // The backup stood outside the range during the edit, so its owner has to lead to the root
    // again once it is back.
    EXPECT_EQ(cfg->RootData()->GetChildDataAt("LEAF", 0)->GetOwner(-1), cfg->RootData());
    EXPECT_EQ(cfg->CurrentObject(), cfg->RootObject());
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), rootObject);
    // Fetched anew, because the child now in the range is the former backup; a pointer to the
    // edited child must not be used after the cancel.
    CCFGObject* restored = cfg->GetChildObject("LEAF", 0);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(Text(restored, "NOTE"), "");
    EXPECT_EQ(restored->GetOwner(-1), cfg->RootObject());
    EXPECT_EQ(cfg->RootObject()->GetAttributeRange("LEAF")->GetSize(), 2);

    // A provisional child goes on cancel.
    ASSERT_TRUE(cfg->DeleteChildNode("LEAF", 1));
    // The delete before this was needed because CARD_MAX allows two leaves. The count goes from
    // two to one, back to two here, and to one again when the cancel removes the provisional
    // child.
    const long added = cfg->NewChildNode("LEAF", 0);
    ASSERT_EQ(added, 1);
    // Only the object side is marked, yet the cancel has to remove the data node with it or the
    // indexes would no longer match.
    cfg->GetChildObject("LEAF", 1)->SetValue("PROVISIONAL", CVariant(true), nullptr);
    ASSERT_TRUE(cfg->EditChildNode("LEAF", 1));
    ASSERT_TRUE(cfg->CancelChildNode());
    EXPECT_EQ(cfg->RootObject()->GetAttributeRange("LEAF")->GetSize(), 1);
    EXPECT_EQ(cfg->RootData()->GetAttributeRange("LEAF")->GetSize(), 1);
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), rootObject);
}

TEST_F(ConfigurationTest, CopyMoveAndDeleteKeepBothSidesPaired) {
    CQVConfiguration* cfg = Gate();
    ASSERT_NE(cfg, nullptr);
    // Both range pointers are kept through the whole test, so copying, moving and deleting must
    // work inside the existing ranges and not replace them.
    CQVRange* objects = cfg->RootObject()->GetAttributeRange("LEAF");
    CQVRange* datas = cfg->RootData()->GetAttributeRange("LEAF");
    auto mark = [&](int i, const char* text) {
        cfg->GetChildObject("LEAF", i)->SetValue("NOTE", CVariant(text), nullptr);
        cfg->RootData()->GetChildDataAt("LEAF", i)->SetValue("NOTE", CVariant(text), nullptr);
    };
    mark(0, "a");
    mark(1, "b");
    // Writes two letters per index, the object's note and then the data's. The start state reads
    // "aabb"; a pair that came apart would show as two different letters, as in "ab".
    auto order = [&] {
        std::string out;
        for (int i = 0; i < objects->GetSize(); ++i) {
            out += Text(objects->At(i).GetObject(), "NOTE").c_str();
            out += Text(datas->At(i).GetObject(), "NOTE").c_str();
        }
        return out;
    };
    EXPECT_FALSE(cfg->CopyChildNode("LEAF", 2));
    EXPECT_FALSE(cfg->CopyChildNode("NOSUCH", 0));
    // The copy lands right after its source on both sides. Unlike NewChildNode, CopyChildNode is
    // not held back by CARD_MAX, so the two copies bring the count to four.
    ASSERT_TRUE(cfg->CopyChildNode("LEAF", 0));
    EXPECT_EQ(order(), "aaaabb");
    ASSERT_TRUE(cfg->CopyChildNode("LEAF", 2));
    EXPECT_EQ(order(), "aaaabbbb");
    // A copy needs a GUID of its own, otherwise DeleteChildNodeByGuid could not tell it from its
    // source.
    EXPECT_NE(Text(objects->At(1).GetObject(), "GUID"), Text(objects->At(0).GetObject(), "GUID"));
    mark(0, "x");
    // The children x, a, b, b become a, b, b, x. A target beyond the end is limited to the last
    // index, but a source beyond the end, such as 4 of four children, is refused.
    ASSERT_TRUE(cfg->MoveChildNode("LEAF", 0, 99));
    EXPECT_EQ(order(), "aabbbbxx") << "to beyond the end: the last index";
    EXPECT_FALSE(cfg->MoveChildNode("LEAF", 4, 0));
    EXPECT_TRUE(cfg->MoveChildNode("LEAF", 1, 1));

    // Index 1 is the first b, so deleting by its GUID leaves a, b, x.
    const CNorqString guid = Text(objects->At(1).GetObject(), "GUID");
    EXPECT_TRUE(cfg->DeleteChildNodeByGuid(guid, nullptr, nullptr));
    EXPECT_EQ(order(), "aabbxx");
    EXPECT_FALSE(cfg->DeleteChildNodeByGuid("no-such-guid", nullptr, nullptr));
    EXPECT_EQ(cfg->RootObject()->ChildIndex().size(), 1u);
}

TEST_F(ConfigurationTest, ActiveChildAndParentAndTheirPaths) {
    CQVConfiguration* cfg = Gate();
    ASSERT_NE(cfg, nullptr);
    const CNorqString rootObject = Alias("SN41.CONFIGURATIONS_THIS");
    EXPECT_FALSE(cfg->SetActiveChild("LEAF", 2));
    EXPECT_EQ(cfg->CurrentData(), cfg->RootData()) << "a refusal switches neither side";
    ASSERT_TRUE(cfg->SetActiveChild("LEAF", 1));
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), rootObject + ".LEAF.RANGE.1");
    EXPECT_EQ(cfg->FindObject("CONFIGURATIONS_THIS"), cfg->CurrentObject());
    // Leaf 1 is current at this point, yet the path finds a leaf of the root, so such paths start
    // at the root object and not at the current one.
    EXPECT_EQ(cfg->FindObject("LEAF.RANGE.0")->GetOwner(-1), cfg->RootObject());
    EXPECT_EQ(cfg->FindData("CFGDATA_THIS"), cfg->CurrentData());
    EXPECT_EQ(cfg->FindObject("TONE"), nullptr) << "not a CFG object";
    // Three levels are asked for but only one exists. The call returns false and has still moved
    // up to the root, so false does not mean that nothing changed.
    EXPECT_FALSE(cfg->SetActiveParent(3)) << "one level only";
    EXPECT_EQ(cfg->CurrentObject(), cfg->RootObject());
    EXPECT_EQ(Alias("SN41.CONFIGURATIONS_THIS"), rootObject);
    EXPECT_TRUE(cfg->SetActiveParent(0));

    struct Case {
        const char* path;
        const char* parent;
    };
    // A path ending in an attribute, RANGE and an index loses all three parts, which leads from a
    // child to its parent node. Other paths lose their last part, and a single part is returned
    // unchanged.
    for (const Case& c : {Case{"CONFIGURATIONS.P.CONFIG.P.AX.RANGE.2", "CONFIGURATIONS.P.CONFIG.P"},
                          Case{"A.B.C", "A.B"}, Case{"A", "A"}})
        EXPECT_EQ(CQVConfiguration::ChildPathParent(c.path), c.parent) << c.path;
}

TEST_F(ConfigurationTest, NextTabRowWalksTheSequence) {
    CQVConfiguration* cfg = Gate();
    ASSERT_NE(cfg, nullptr);
    CNorqString attribute;
    long index = 0;
    ASSERT_TRUE(cfg->NextTabRow(attribute, index));
    EXPECT_EQ(attribute, "TONE") << "no tab row yet: the first element";
    EXPECT_EQ(index, -1);
    // CFGTABROW holds an attribute name, with an underscore and the instance index added for child
    // nodes. NextTabRow reads it from the current object and reports the row that follows, with -1
    // as the index where there is no instance.
    cfg->RootObject()->SetValue("CFGTABROW", CVariant("TONE"), nullptr);
    ASSERT_TRUE(cfg->NextTabRow(attribute, index));
    EXPECT_EQ(attribute, "LEAF");
    EXPECT_EQ(index, 0) << "a child-node attribute starts at its first instance";
    cfg->RootObject()->SetValue("CFGTABROW", CVariant("LEAF_1"), nullptr);
    // Cleared so that LEAF from the previous call cannot pass for a result. The end of the
    // sequence is reported as true with an empty name, not as a failure.
    attribute = "";
    ASSERT_TRUE(cfg->NextTabRow(attribute, index));
    EXPECT_EQ(attribute, "") << "LEAF_1 with CARD_MAX 2: nothing after LEAF";
    EXPECT_EQ(index, -1);
    cfg->RootObject()->SetValue("CFGTABROW", CVariant("LEAF_0"), nullptr);
    ASSERT_TRUE(cfg->NextTabRow(attribute, index));
    EXPECT_EQ(attribute, "LEAF");
    EXPECT_EQ(index, 1);
    // The part after the underscore must be a number; here the call fails.
    cfg->RootObject()->SetValue("CFGTABROW", CVariant("LEAF_x"), nullptr);
    EXPECT_FALSE(cfg->NextTabRow(attribute, index));
}

TEST_F(ConfigurationTest, BillsOfTheConfigurationTakeItsPriceOperator) {
    for (const char* prototype : {"STD_BOM_ITEM", "CFG_EXTRAINFO"})
        ASSERT_NE(ds->GetObject(prototype), nullptr);
    CQVConfiguration* door = Request("SN41", "CFG_DOOR");
    ASSERT_NE(door, nullptr);
    // The configuration's price: an attribute whose operator the bills share.
    auto* price = new CQVAttribute();
    // The operator belongs to the price attribute and the bills only refer to it. The raw pointer
    // is kept so that the checks below can compare identity and not just equal content.
    auto* op = new COpTranslator();
    price->SetOperator(op);
    door->SetAttribute("PREIS", price);
    CCFGObject* object = door->CurrentObject();
    // The handle BRASS is what puts the item M-BRASS into the bill.
    ASSERT_TRUE(door->CurrentData()->SelectValue("HANDLE", "BRASS"));
    ASSERT_GT(object->UpdateBOM(door->CurrentData()), 0);
    auto* bom = dynamic_cast<CCFGBom*>(object->GetBOM());
    ASSERT_NE(bom, nullptr);
    // The item of the chosen handle, and the bill itself; a child's item shows the child
    // bill's own total price (a proxy) but keeps the operator for its total.
    CVariant handle, child;
    ASSERT_TRUE(bom->GetItems()->GetValue("M-BRASS", handle, nullptr));
    ASSERT_TRUE(bom->GetItems()->GetValue("CFG_FRAME", child, nullptr));
    for (const char* path : {"EPREIS.OPERATOR", "GPREIS.OPERATOR"}) {
        EXPECT_EQ(handle.GetObject()->GetValueVariant(path, nullptr).GetObject(), op) << path;
        EXPECT_EQ(bom->GetValueVariant(path, nullptr).GetObject(), op) << path;
    }
    EXPECT_EQ(child.GetObject()->GetValueVariant("GPREIS.OPERATOR", nullptr).GetObject(), op);
    // If a bill took over ownership, the operator would be destroyed along with that bill while
    // the price still uses it.
    EXPECT_EQ(op->GetOwner(), price) << "still the price's own";
    // The roll-up of the configuration's bill keeps the item totals.
    CVariant before;
    // UpdateBOM has already computed this total, so a further Update must arrive at the same
    // number and not add the items on top of it.
    ASSERT_TRUE(bom->GetValue("GPREIS.RAW", before, nullptr));
    EXPECT_TRUE(bom->Update());
    EXPECT_DOUBLE_EQ(bom->GetValueVariant("GPREIS.RAW", nullptr).ToDouble(), before.ToDouble());
    // Without this the comparison above would also pass for a bill whose total is zero both times.
    EXPECT_GT(before.ToDouble(), 0.0);
}

} // namespace
