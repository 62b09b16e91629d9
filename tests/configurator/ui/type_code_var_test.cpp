// {{SPECIAL:TYPECODE}} in page texts: the type code of the configuration that the session of
// the request has as CFG_THIS.
#include "gui/common/meta_vars.h"

#include "tests/configurator/ui/configuration_fixture.h"

namespace {

// Expands the type code variable under an application object whose session path the test can
// switch, once for a session with a configuration and once for one without.
class SessionApp : public CAppServices {
public:
    CNorqString GetCurrentSessionPath() override { return session; }
    CNorqString session = "SN41";
};

class TypeCodeVarTest : public ConfigurationFixture {};

TEST_F(TypeCodeVarTest, CurrentConfigurationGivesItsTypeCode) {
    SessionApp app;
    // Taken over before SetApp, because afterwards GetApp would return this new object.
    app.SetDBServer(GetApp()->GetDBServer());
    SetApp(&app);
    CQVConfiguration* gate = Configure("CFG_GATE");
    ASSERT_NE(gate, nullptr);
    const CNorqString code = gate->RootObject()->BuildTypeCode(gate->RootData(), "", "");
    CNorqString text = "[{{SPECIAL:TYPECODE}}]";
    QVGui::ReplaceGuiMetaVars(text, false);
    CNorqString other = "[{{SPECIAL:TYPECODE}}]";
    app.session = "SN9";
    QVGui::ReplaceGuiMetaVars(other, false);
    // Unregistered before the checks, as app is a local and its address must not stay registered.
    SetApp(nullptr);
    EXPECT_FALSE(code.empty());
    EXPECT_EQ(text, "[" + code + "]");
    EXPECT_EQ(other, "[]") << "a session without configuration";
}

} // namespace
