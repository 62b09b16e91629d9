// Builder extensions and the template-file builder over a real SQLite
// catalogue: the registry, Init and OnTag of registered extensions, final
// values that no later pass expands, and the "~" pass that translates what
// stayed unknown.
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "gui/dialogvars/dialog_vars_transformer.h"
#include "gui/tables/builder_extension.h"
#include "server/storage_submit.h"
#include "tests/gui/mask_declarations.h"
#include "tests/support/golden_scripts.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sqlite_file.h"

#include <gtest/gtest.h>

namespace {

// The shared declarations come first because they create SQL_STATEMENTS and VARS, which the
// inserts below fill. PARTS and LOWER differ in the case of their usage, BOM against bom, so one
// page shows how each spelling is treated. The DLG_OUT_VARS statement ties the control CFG_GRID to
// the usage cfgtable for the submit test.
const std::string kCatalogSql = std::string(kMaskDeclarationsSql) + R"(
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
INSERT INTO VARS VALUES('PARTS', '', 'BOM', 'P', '', 'CART', '');
INSERT INTO VARS VALUES('LOWER', '', 'bom', 'L', '', 'CART', '');
INSERT INTO SQL_STATEMENTS VALUES('DLG_OUT_VARS', 'SELECT * FROM OUTVARS', '');
CREATE TABLE OUTVARS(VALUE_CTRL_ID TEXT, PROG_VAR_USAGE TEXT, PROG_VAR TEXT, PROG_CONTEXT TEXT);
INSERT INTO OUTVARS VALUES('CFG_GRID', 'cfgtable', 'G', 'CART');
)";

// An extension that leaves a trace of each call: OnTag in the page text, Submit in its own fields,
// Init in the variable map of the page.
class RecordingExtension : public IXMLBuilderExtension {
public:
    explicit RecordingExtension(std::string name) : m_name(std::move(name)) {}
    bool OnTag(const std::vector<std::string>& fields, const CNorqString& placeholder,
               CNorqString& output, void*) override {
        // The trailing $*.X$ is itself a placeholder, so the page shows whether inserted markup is
        // expanded again. For PARTS, whose VARS row has seven columns, the extension "bom" writes
        // "bom:PARTS:7 $*.X$".
        std::string text = m_name + ":" + std::string(placeholder) + ":";
        output = text + std::to_string(fields.size()) + " $*.X$";
        return true;
    }
    bool Submit(const CBuilderSubmitRequest& request) override {
        submitted = request.sessionPath;
        // Row and parameters are optional in a request: the registry test sets only the session
        // path, so both pointers are checked before use.
        if (request.row && request.row->count("VALUE_CTRL_ID"))
            submittedControl = request.row->at("VALUE_CTRL_ID");
        if (request.parameters)
            request.parameters->erase("CFG_GRID_0_0_EDIT");
        return true;
    }
    // Adds a variable named after the extension, for example INIT_bom with the value "SN7/M1",
    // which the mask can then use like one of its own. The map must exist, as it is written
    // without a check.
    bool Init(const CNorqString& sessionPath, const CNorqString& maskName,
              CDialogVariableMap* variables) override {
        (*variables)["INIT_" + m_name] = sessionPath + "/" + maskName;
        return true;
    }
    std::string m_name;
    std::string submitted;
    std::string submittedControl;
};

class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::MakeSqlite3(dir_ / "catalog.db", kCatalogSql);
        ASSERT_NE(server_.InitDB("SQLITE;" + (dir_ / "catalog.db"), "STANDARD_DB", ""), nullptr);
        GetApp()->SetDBServer(&server_);
    }
    // The registry outlives a test but holds plain pointers to extensions that are locals of the
    // test body, so each name used here is unregistered before the next test starts.
    void TearDown() override {
        RegisterBuilderExtension("BOM", nullptr);
        RegisterBuilderExtension("AAA", nullptr);
        RegisterBuilderExtension("CFGTABLE", nullptr);
        GetApp()->SetDBServer(nullptr);
        server_.CloseAll();
        GetGlobalStore().Delete("SN7");
    }
    ScratchDir dir_;
    CDBServer server_;
};

TEST_F(Builder, RegistryReplacesAndRemovesByName) {
    RecordingExtension first("first"), second("second");
    RegisterBuilderExtension("BOM", &first);
    // A second registration under the same name takes the place of the first, so the call below
    // reaches only "second".
    RegisterBuilderExtension("BOM", &second);
    CBuilderSubmitRequest request;
    request.sessionPath = "SN7";
    EXPECT_TRUE(CallBuilderExtension("BOM", request));
    EXPECT_EQ(second.submitted, "SN7");
    EXPECT_EQ(first.submitted, "");
    RegisterBuilderExtension("BOM", nullptr);
    EXPECT_FALSE(CallBuilderExtension("BOM", request));
    EXPECT_FALSE(CallBuilderExtension("UNKNOWN", request));
}

TEST_F(Builder, MaskSubmitHandsConfiguratorTablesToTheirExtension) {
    RecordingExtension table("cfg");
    RegisterBuilderExtension("CFGTABLE", &table);
    RequestParameterMap parameters{
        {"sessionid", "SN7x"}, {"stateid", "1"}, {"CFG_GRID_0_0_EDIT", "4"}};
    // The constructor does the whole submit; there is no further call. The path comes from its
    // first argument, hence "SN7" and not the "SN7x" of the parameters, and the usage cfgtable
    // finds the extension registered as CFGTABLE.
    QVStorageSubmit submit("SN7", parameters);
    EXPECT_EQ(table.submitted, "SN7");
    EXPECT_EQ(table.submittedControl, "CFG_GRID");
    EXPECT_EQ(parameters.count("CFG_GRID_0_0_EDIT"), 0u) << "the extension took its cells";
}

TEST_F(Builder, ExtensionsTakeTheirKindAndFinalValuesStayAsInserted) {
    RecordingExtension bom("bom"), other("aaa");
    RegisterBuilderExtension("BOM", &bom);
    RegisterBuilderExtension("AAA", &other);
    GetGlobalStore().SetString("SN7.X", "<$>");
    GetGlobalStore().SetString("SN7.CART.L", "lower $*.X$");
    // Both names inside A's value could be expanded, and B even has a value. "bad" must therefore
    // not appear on the page.
    CDialogVariableMap variables{{"A", "$B$ ~C~"}, {"B", "bad"}};
    // No declaration uses the kind AAA, yet INIT_aaa is filled: Init runs for registered
    // extensions whether or not the mask has a tag for them.
    dir_.Write("mask.txt", "[$PARTS$] [$LOWER$] [$A$] [$UNKNOWN$] [$INIT_bom$ $INIT_aaa$]");
    CXMLBuilder builder("SN7", &variables, "M1");
    ASSERT_TRUE(builder.BuildFile(dir_ / "mask.txt", dir_ / "page.txt"));
    // The extension's markup is expanded further; the kind is matched
    // exactly ("bom" is a store-backed value); map and store values are
    // final; the unknown name is translated in the "~" pass.
    EXPECT_EQ(ReadWholeFile(dir_ / "page.txt"),
              "[bom:PARTS:7 &amp;lt;&amp;#x24;&amp;gt;] [lower &amp;#x24;*.X&amp;#x24;] [$B$ ~C~] [UNKNOWN] "
              "[SN7/M1 SN7/M1]");
    EXPECT_EQ(variables["AKTUELLE_MASKE"], "M1");
}

TEST_F(Builder, SealedBytesComeBackWhole) {
    // Text and value both hold control bytes of their own, so the round trip has to restore those
    // as well as $ and ~. The order matters: open the text, seal the value, append it, then
    // release the joined text.
    CNorqString text = "a\x0E$b";
    CXMLDialogVarsTransformer::OpenForPasses(text);
    CNorqString value = "x$y~\x0E\x01";
    CXMLDialogVarsTransformer::SealValue(value);
    EXPECT_EQ(value.find_first_of("$~"), CNorqString::npos);
    text += value;
    CXMLDialogVarsTransformer::ReleaseSealed(text);
    EXPECT_EQ(text, "a\x0E$bx$y~\x0E\x01");
}

} // namespace
