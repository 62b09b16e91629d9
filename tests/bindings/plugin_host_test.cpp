// The plug-in loader and the host interfaces, through a probe plug-in that
// is built against the public plug-in header only (probe_plugin/). The
// probe's functions are methods of a plug-in script object of this test;
// a script run calls them, and each answers the results of its calls into
// the host. The script and the expected report are in data/plugin.
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"
#include "script/bindings/class_registry.h"
#include "script/bindings/object_bind.h"
#include "script/bindings/plugin_host/host_interfaces.h"
#include "script/bindings/plugin_host/plugin_library.h"
#include "script/engine.h"
#include "script/language_mode.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"
#include "tests/support/sqlite_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using QVB::CVVal;

const std::string kProbe = VARNEL_BINARY_DIR "/tests/plugins/probe_plugin";
const std::string kData = VARNEL_SOURCE_DIR "/tests/bindings/data/plugin";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

// The library the plug-in objects of a test come from.
PDL::PluginLibrary* g_library = nullptr;

// A script method of the plug-in object: calls the plug-in function of its
// name id with the call's arguments.
class PluginMethod final : public QVB::IFunctor {
public:
    PluginMethod(dynamic_interface* plugin, int32_t id) : m_plugin(plugin), m_id(id) {}
    const std::type_info& GetFunctorType() const override { return typeid(PluginMethod); }
    const std::type_info& GetClassType() const override { return typeid(void); }
    const std::type_info& GetResultType() const override { return typeid(CVVal); }
    int GetArgCount() const override { return -1; }
    void Invoke(TreeNode* argumentList) override {
        CVVal arguments, result;
        QVB::MakeArgumentTable(argumentList, arguments);
        QVB::CallPluginFunction(m_plugin, m_id, arguments, result);
        argumentList->GetResult().MoveFrom(result);
    }

private:
    dynamic_interface* m_plugin;
    int32_t m_id;
};

// The plug-in object: a fresh probe per script object, given a root
// interface bound to the object; the probe's registrations become methods.
class Bind_PluginProbe final : public QVB::ObjectBind {
public:
    explicit Bind_PluginProbe(dynamic_interface* plugin) : m_plugin(plugin) {}
    ~Bind_PluginProbe() override { delete m_plugin; }
    bool CreateInstance(bool refill) override {
        if (refill)
            return true;
        SetValue(new QVB::QVBValue<dynamic_interface*>(&m_plugin, false), false);
        m_plugin->Init();
        m_plugin->AttachHost(new QVB::iqvia_impl(this));
        m_plugin->RegisterBaseFunctions();
        m_plugin->RegisterFunctions();
        return true;
    }
    bool AddNamedMethod(int32_t atom, int) override {
        ++registered;
        return AddMethod(atom, -1, new PluginMethod(m_plugin, atom));
    }
    static inline int registered = 0;

private:
    dynamic_interface* m_plugin;
};

QVB::IObjectBind* ProbeFactory(CCorvelExecuter* executer, TreeNode* node, Symt* table) {
    auto* plugin = PDL::InterfaceCast<dynamic_interface>(
        g_library->GetClassInstance("probe_plugin", true), "dynamic_interface", "probe_plugin");
    if (!plugin)
        return nullptr;
    return QVB::InitObjectBinding(executer, node, table, new Bind_PluginProbe(plugin));
}

class PluginHost : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GetApp()->GetProgramFolder();
        savedTemp_ = GetApp()->GetTmpFiles()->GetTempDir();
        GetApp()->SetProgramFolder(dir_.path());
        GetApp()->SetDBServer(&server_);
        ASSERT_TRUE(library_.Open(kProbe.c_str()));
        g_library = &library_;
        QVB::InstallNativeBindings();
        engine_ = std::make_unique<CCorvelEngine>();
        engine_->SetScriptExecMode(true);
        engine_->RegisterUserFunctions();
        QVB::ApplyLanguageMode(QVB::kModeFullEcma);
        QVB::ClassRegistry::Get()->RegisterClass("PluginProbe", ProbeFactory);
    }
    void TearDown() override {
        engine_.reset();
        g_library = nullptr;
        library_.Close();
        GetApp()->SetDBServer(nullptr);
        server_.CloseAll();
        GetGlobalStore().Delete("SN1");
        GetGlobalStore().Delete("CATALOG.HTMLTEMP");
        GetGlobalStore().Delete("CATALOG.CORVEL.SHOW_ERROR_MESSAGES");
        GetApp()->GetTmpFiles()->SetTempDir(savedTemp_);
        GetApp()->SetProgramFolder(savedFolder_);
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
    }
    // Runs a script of data/plugin (placeholders filled) in the session
    // "SN1"; its return value.
    std::string Run(const std::string& name, const std::string& script) {
        dir_.Write("scripts/" + name + ".b", script);
        CVVal result;
        engine_->ExecScript(result, nullptr, "SN1", name.c_str());
        return result.GetString();
    }

    ScratchDir dir_;
    ScratchLog log_{dir_};
    CDBServer server_;
    PDL::PluginLibrary library_;
    std::unique_ptr<CCorvelEngine> engine_;
    CNorqString savedFolder_, savedTemp_;
};

TEST_F(PluginHost, ProbeCallsEveryHostOperationFromAScriptRun) {
    const std::string items = dir_ / "items.db";
    dbtest::MakeSqlite3(items, "CREATE TABLE ITEMS(ID INTEGER, NAME TEXT, PRICE REAL);"
                               "INSERT INTO ITEMS VALUES(1, 'one', 1.25), (2, 'say \"hi\"\\', 2.5),"
                               " (3, NULL, NULL);");
    ASSERT_NE(server_.InitDB("SQLITE;" + items, "PLUGDB", ""), nullptr);
    const std::string htmlTemp = dir_ / "htmltemp";
    std::filesystem::create_directories(htmlTemp);
    GetGlobalStore().SetString("CATALOG.HTMLTEMP", htmlTemp);
    GetGlobalStore().SetString("SN1.sessionid", "SN0123");
    GetGlobalStore().SetBool("CATALOG.CORVEL.SHOW_ERROR_MESSAGES", true);
    dir_.Write("scripts/probe_helper.b", "return 'helper ran';");
    std::string script = ReadText(kData + "/probe_run.cv");
    ReplaceAll(script, "@PROG@", dir_.path());
    ReplaceAll(script, "@TEMP@", htmlTemp);
    ReplaceAll(script, "@DB@", dir_ / "records.db");
    dbtest::MakeSqlite3(dir_ / "records.db",
                        "CREATE TABLE ITEMS(ID INTEGER, NAME TEXT, PRICE REAL);"
                        "INSERT INTO ITEMS VALUES(1, 'one', 1.25),"
                        " (2, 'two', 2.5), (3, NULL, NULL);");
    Bind_PluginProbe::registered = 0;
    const std::string report = Run("probe_run", script);
    EXPECT_EQ(report, ReadText(kData + "/probe_run.out"));
    // What the run gave, beside the test's working folder, to compare with.
    if (HasFailure())
        std::ofstream("probe_run.actual", std::ios::binary) << report;
    // getVersionInfo and the eight functions.
    EXPECT_EQ(Bind_PluginProbe::registered, 9);
    // The folder served the one name: the process's temporary folder stays.
    EXPECT_EQ(GetApp()->GetTmpFiles()->GetTempDir(), savedTemp_);
    const std::string log = log_.Text();
    EXPECT_NE(log.find("probe log line\n"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: call failed, result kept"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: no evaluation after the error"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: RegisterMethod refused"), std::string::npos) << log;
    // copyToStorage wrote the first row below the session.
    CNorqString name, price;
    EXPECT_TRUE(GetGlobalStore().GetString("SN1.ROWCOPY.NAME", name));
    EXPECT_TRUE(GetGlobalStore().GetString("SN1.ROWCOPY.PRICE", price));
    EXPECT_EQ(name + " " + price, "one 1.25");
    // Every object of the plug-in and every host object it held is gone.
    EXPECT_EQ(QVB::ClassRegistry::Get()->InstanceCount(), 0u);
}

// A script error raised by a script function that the plug-in called
// outside any try block ends the run as a run-time error once the plug-in
// returned, and the plug-in could not run script code in between.
TEST_F(PluginHost, UncaughtScriptErrorInsideAPluginCallEndsTheRun) {
    const std::string report =
        Run("probe_uncaught", "var p = new PluginProbe();\n"
                              "p.callback(function() { throw new Error('uncaught here'); }, 1);\n"
                              "return 'went on';");
    EXPECT_NE(report, "went on");
    EXPECT_EQ(engine_->GetLastStatus(), CCorvelEngine::kRuntimeError);
    const std::string log = log_.Text();
    EXPECT_NE(log.find("probe: no evaluation after the error"), std::string::npos) << log;
    EXPECT_FALSE(QVB::HasPendingPluginError());
    // The next run starts clean.
    EXPECT_EQ(Run("probe_after", "return 1 + 1;"), "2");
}

TEST_F(PluginHost, CloseLogSendsLaterLinesNowhere) {
    Run("probe_close", "var p = new PluginProbe(); p.closelog(); return 0;");
    Log() << "after the close\n";
    EXPECT_EQ(log_.Text().find("after the close"), std::string::npos);
}

// A plug-in's own thread runs no script: the session is "SN1", and what
// needs a script run answers false, null or an empty Array. A root
// interface without plug-in object registers nothing.
TEST_F(PluginHost, ThreadWithoutScriptRun) {
    std::string seen;
    std::thread([&] {
        QVB::iqvia_impl host(nullptr);
        char buffer[16];
        host.GetSessionPath(buffer, sizeof buffer);
        seen += buffer;
        std::unique_ptr<qvstorage_interface> session(host.OpenSessionStorage());
        seen += std::string(" ") + session->GetRootPath();
        const bool registered = host.RegisterMethod("f", 0) || host.RegisterMethodById(-5, 0);
        seen += registered ? " registered" : " refused";
        std::unique_ptr<corvel_interface> script(host.GetScriptInterface());
        std::unique_ptr<cvval_interface> value(script->CreateValue());
        seen += script->Evaluate("1", value.get(), false) ? " evaluated" : " no evaluation";
        seen += script->CallFunction(value.get(), value.get(), nullptr) ? " called" : " no call";
        std::unique_ptr<cvval_interface> made(
            script->CreateObject(script->GetNameId("Storage"), nullptr));
        seen += made ? " object" : " no object";
        std::unique_ptr<cvval_interface> current(script->GetCurrentObject());
        seen += current ? " session object" : " no session object";
        std::unique_ptr<cvval_interface> self(script->GetPluginObject());
        seen += self ? " plug-in object" : " no plug-in object";
        std::unique_ptr<cvval_interface> rows(script->ObjectFromDatabase("PLUGDB", "SELECT 1"));
        seen += rows->IsArray() && rows->GetLength() == 0 ? " empty array" : " rows";
    }).join();
    EXPECT_EQ(seen, "SN1 SN1 refused no evaluation no call no object no session object no "
                    "plug-in object empty array");
}

// The loader: names, the class cache, failures as exceptions or log lines.
class PluginLoader : public ::testing::Test {
protected:
    ScratchDir dir_;
    ScratchLog log_{dir_};
};

TEST_F(PluginLoader, OpensAbsolutePathsOnlyAndKeepsTheNameGiven) {
    PDL::PluginLibrary library;
    EXPECT_FALSE(library.Open(nullptr));
    EXPECT_FALSE(library.Open("probe_plugin"));
    EXPECT_FALSE(library.Open("probe_plugin.so"));
    EXPECT_FALSE(library.IsOpen());
    // The name without extension loads through the second attempt.
    ASSERT_TRUE(library.Open(kProbe.c_str()));
    EXPECT_EQ(library.GetName(), kProbe);
    EXPECT_TRUE(library.Open(kProbe.c_str()));
    EXPECT_FALSE(library.Open((kProbe + ".so").c_str()));
    EXPECT_TRUE(library.Close());
    EXPECT_TRUE(library.GetName().empty());
    EXPECT_TRUE(library.Close());
    const std::string log = log_.Text();
    EXPECT_NE(log.find("[Plugin Loader error: Cannot load library probe_plugin: not an absolute "
                       "path]"),
              std::string::npos)
        << log;
}

TEST_F(PluginLoader, BadFilesAndCreatorsGiveLogLinesOrExceptions) {
    const std::string text =
        dir_.Write("not_a_library.so", std::string(200, 't') + " is no library\n");
    PDL::PluginLibrary bad;
    EXPECT_FALSE(bad.Open(text.c_str()));
    EXPECT_FALSE(bad.Open((dir_ / "missing").c_str()));
    try {
        bad.GetClassInstance("probe_plugin");
        ADD_FAILURE() << "no exception";
    } catch (const PDL::LoaderException& e) {
        EXPECT_STREQ(e.what(), "Library is not opened");
        PDL::LoaderException copy(e);
        EXPECT_STREQ(copy.what(), "Library is not opened");
    }

    PDL::PluginLibrary library;
    ASSERT_TRUE(library.Open(kProbe.c_str()));
    // A missing creator throws once; the cache then answers null quietly.
    try {
        library.GetClassInstance("nothing");
        ADD_FAILURE() << "no exception";
    } catch (const PDL::LoaderException& e) {
        EXPECT_EQ(std::string(e.what()), "Class `nothing` not found in " + kProbe);
    }
    EXPECT_EQ(library.GetClassInstance("nothing"), nullptr);
    // A creator that answers null, and an object of another interface.
    EXPECT_EQ(library.GetClassInstance("null_probe"), nullptr);
    EXPECT_EQ(library.GetClassInstance("null_probe"), nullptr);
    PDL::DynamicClass* wrong = library.GetClassInstance("wrong_probe");
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(PDL::InterfaceCast<dynamic_interface>(wrong, "dynamic_interface", "wrong_probe"),
              nullptr);
    const std::string log = log_.Text();
    for (const char* line : {"[Plugin Loader error: Cannot load library ", "invalid ELF header",
                             "[Plugin Loader error: Createnull_probe of ", " answered no object]",
                             "[Plugin Loader error: class `wrong_probe` is 'something_else', not "
                             "'dynamic_interface']"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(PluginLoader, CacheOwnsItsObjectsAndSharedLibrariesCloseOnce) {
    PDL::PluginLibraryPtr shared(new PDL::PluginLibrary());
    ASSERT_TRUE(shared->Open(kProbe.c_str()));
    PDL::DynamicClass* first = shared->GetClassInstance("probe_plugin");
    EXPECT_EQ(shared->GetClassInstance("probe_plugin"), first);
    // Without the cache every request makes a new object, the caller's.
    PDL::DynamicClass* own = shared->GetClassInstance("probe_plugin", true);
    EXPECT_NE(own, first);
    EXPECT_STREQ(own->GetClassName(), "dynamic_interface");
    delete own;
    PDL::PluginLibraryPtr copy = shared;
    EXPECT_EQ(copy.GetUseCount(), 2);
    shared.Release();
    EXPECT_TRUE(copy->IsOpen());
    copy.Reset(copy.Get()); // the object already held: nothing changes
    EXPECT_TRUE(copy->IsOpen());
    copy.Release(); // closes the library: the cached probe goes first
    EXPECT_FALSE(copy);
}

TEST(PluginText, TextOutRule) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(QVB::CopyTextOut("abcdef", buffer, 4), 6);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');
    EXPECT_EQ(QVB::CopyTextOut("abcdef", nullptr, 4), 6);
    EXPECT_EQ(QVB::CopyTextOut("abcdef", buffer, 0), 6);
    EXPECT_EQ(QVB::CopyTextOut("abcdef", buffer, -3), 6);
    EXPECT_EQ(QVB::CopyTextOut("ab", buffer, 8), 2);
    EXPECT_STREQ(buffer, "ab");
}

} // namespace
