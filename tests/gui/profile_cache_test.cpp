// The process-wide cache of search-profile builders: one builder per mask
// and profile shared by every transformer and session, registration rules,
// replacement that keeps the replaced builder alive, and the variables each
// use hands over (a copy that outlives the transformer).
#include "configurator/data/search_profile_builder.h"
#include "foundation/store.h"
#include "gui/dialogvars/dialog_vars_transformer.h"
#include "server/storage_submit.h"

#include <gtest/gtest.h>

namespace {

// Reports what the cache handed it.
class ProbeBuilder : public CQVSProfileXMLBuilder {
public:
    using CQVSProfileXMLBuilder::CQVSProfileXMLBuilder;
    void SetBasePath(const CNorqString& path) override { base = path; }
    // Keeps the bare pointer and copies nothing, so a test that reads through it later proves the
    // map behind it is still alive.
    void SetVariables(const Variables* v) override { variables = v; }
    bool StoreSubmittedValues() override {
        // Counts calls instead of setting a flag, so a second submit would show as 2.
        ++submits;
        return true;
    }
    CNorqString base;
    const Variables* variables = nullptr;
    int submits = 0;
};

// The cache lives as long as the process, so each test here uses mask names of its own. A builder
// left under a shared mask would break the null and count checks of a later test.
TEST(ProfileBuilderCache, OneBuilderPerMaskAndProfileAcrossSessions) {
    CDialogVariableMap a{{"X", "1"}}, b{{"X", "2"}};
    auto first = CreateDialogVarsTransformer("SN1", &a, "PCMASK1", true);
    auto second = CreateDialogVarsTransformer("SN2", &b, "PCMASK1", true);
    // Looking a builder up must not create it. This check has to stand before GetProfileBuilder,
    // which makes the entry.
    EXPECT_EQ(first->FindProfileBuilder("PCMASK1", "SP_A"), nullptr);
    CQVSProfileXMLBuilder* made = first->GetProfileBuilder("PCMASK1", "SP_A");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetProfileId(), "SP_A");
    EXPECT_EQ(second->GetProfileBuilder("PCMASK1", "SP_A"), made);
    EXPECT_EQ(second->FindProfileBuilder("PCMASK1", "SP_A"), made);
    EXPECT_NE(second->GetProfileBuilder("PCMASK1", "SP_B"), made);
    // The mask is part of the key: SP_A under PCMASK2 is another builder, and it is not among the
    // two listed for PCMASK1 below.
    EXPECT_NE(second->GetProfileBuilder("PCMASK2", "SP_A"), made);
    const auto builders = first->GetProfileBuilders("PCMASK1");
    ASSERT_EQ(builders.size(), 2u);
    EXPECT_EQ(builders[0], made);
    EXPECT_EQ(builders[1]->GetProfileId(), "SP_B");
    EXPECT_TRUE(first->GetProfileBuilders("PCNONE").empty());
}

TEST(ProfileBuilderCache, RegistrationRulesAndReplacement) {
    auto t = CreateDialogVarsTransformer("SN1", nullptr, "PCMASK3", true);
    // Each of the three refused calls breaks one rule: empty mask, empty profile, null builder.
    // The lookup after them shows that the refused null left no entry behind.
    EXPECT_FALSE(t->RegisterProfileBuilder("", "P", std::make_unique<ProbeBuilder>("", "P")));
    EXPECT_FALSE(t->RegisterProfileBuilder("PCMASK3", "", std::make_unique<ProbeBuilder>("M", "")));
    EXPECT_FALSE(t->RegisterProfileBuilder("PCMASK3", "P", nullptr));
    EXPECT_EQ(t->FindProfileBuilder("PCMASK3", "P"), nullptr);

    auto owned = std::make_unique<ProbeBuilder>("PCMASK3", "P");
    // Taken before the move, because afterwards the unique_ptr is empty and the test needs the
    // address to reach the replaced builder.
    ProbeBuilder* old = owned.get();
    ASSERT_TRUE(t->RegisterProfileBuilder("PCMASK3", "P", std::move(owned)));
    auto next = std::make_unique<ProbeBuilder>("PCMASK3", "P");
    ProbeBuilder* replacement = next.get();
    // A second registration under a key in use succeeds and takes the place of the first instead
    // of being refused.
    ASSERT_TRUE(t->RegisterProfileBuilder("PCMASK3", "P", std::move(next)));
    EXPECT_EQ(t->FindProfileBuilder("PCMASK3", "P"), replacement);
    // The replaced builder is still usable by whoever held it.
    t->PrepareProfileBuilder(*old);
    EXPECT_EQ(old->base, "SN1");
}

TEST(ProfileBuilderCache, SubmitHandsEachBuilderTheSessionAndACopyOfTheVariables) {
    auto probe = std::make_unique<ProbeBuilder>("PCMASK4", "P1");
    ProbeBuilder* builder = probe.get();
    {
        // The inner block ends the lives of the map and the transformer before the checks, so a
        // builder that still pointed into either would be caught.
        CDialogVariableMap variables{{"P1_NAME", "oak"}};
        auto t = CreateDialogVarsTransformer("SN9", &variables, "PCMASK4", true);
        ASSERT_TRUE(t->RegisterProfileBuilder("PCMASK4", "P1", std::move(probe)));
        EXPECT_EQ(t->SubmitProfileForms(), 1);
        // Changed only after the submit: the builder must still read "oak" below, which a
        // reference to the caller's map could not give.
        variables["P1_NAME"] = "changed after the hand-over";
    }
    EXPECT_EQ(builder->submits, 1);
    EXPECT_EQ(builder->base, "SN9");
    // The transformer and its map are gone; the builder's variables are not.
    ASSERT_NE(builder->variables, nullptr);
    EXPECT_EQ(builder->variables->at("P1_NAME"), "oak");
    // The test never put this key into its map. It arrives with the hand-over and names the
    // transformer's mask.
    EXPECT_EQ(builder->variables->at("AKTUELLE_MASKE"), "PCMASK4");
    // Same session name but a mask without builders, so the count is 0: the mask selects the
    // builders, not the session.
    auto other = CreateDialogVarsTransformer("SN9", nullptr, "PCMASKX", true);
    EXPECT_EQ(other->SubmitProfileForms(), 0);
}

TEST(ProfileBuilderCache, TheMaskSubmitHandsTheSubmittedValuesToTheMasksBuilders) {
    auto probe = std::make_unique<ProbeBuilder>("PCMASK6", "P1");
    ProbeBuilder* builder = probe.get();
    auto other = std::make_unique<ProbeBuilder>("PCMASK7", "P1");
    ProbeBuilder* notSubmitted = other.get();
    auto t = CreateDialogVarsTransformer("SN6", nullptr, "PCMASK6", true);
    ASSERT_TRUE(t->RegisterProfileBuilder("PCMASK6", "P1", std::move(probe)));
    ASSERT_TRUE(t->RegisterProfileBuilder("PCMASK7", "P1", std::move(other)));
    // The submit learns the current mask from this store entry, so it must be set before the
    // submit object is made.
    GetGlobalStore().SetString("SN6.AKTUELLE_MASKE", "PCMASK6");
    RequestParameterMap parameters{{"P1_WIDTH", "0.9"}, {"P1_WIDTH_RELOPS", "LOG_GE"},
                                   {"SUBMIT", "1"}};
    { QVStorageSubmit submit("SN6", parameters); }
    EXPECT_EQ(builder->submits, 1);
    // Both builders are registered for profile P1 and differ only in the mask, so this count shows
    // that the other mask's builder is left alone.
    EXPECT_EQ(notSubmitted->submits, 0);
    EXPECT_EQ(builder->base, "SN6");
    ASSERT_NE(builder->variables, nullptr);
    // The transformer was given no variable map, so "0.9" can only come from the request
    // parameters.
    EXPECT_EQ(builder->variables->at("P1_WIDTH"), "0.9");
    // The store is global and would carry the session's data into later tests.
    GetGlobalStore().Delete("SN6");
}

} // namespace
