// The plug-in loader and the host interfaces, through a probe plug-in that
// is built against the public plug-in header only (probe_plugin/). The
// probe's functions are methods of a dyn_plugin script object (the class
// "PluginProbe", set up to load the probe); a script run calls them, and
// each answers the results of its calls into the host. The script and the
// expected report are in data/plugin.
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

// Has no extension on purpose: the loader tests rely on the name being kept exactly as given, and
// on the loader finding the file all the same.
const std::string kProbe = VARNEL_BINARY_DIR "/tests/plugins/probe_plugin";
const std::string kData = VARNEL_SOURCE_DIR "/tests/bindings/data/plugin";

// Binary mode keeps every byte as it is, which the exact comparison with the expected report
// needs. A file that cannot be opened gives an empty text, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder
// itself is not replaced again; replacing a with aa would otherwise never end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

// Runs scripts against the one application object and the global store of the process. Because
// other tests use them too, SetUp saves what it replaces and TearDown removes or restores what the
// tests set.
class PluginHost : public ::testing::Test {
protected:
    void SetUp() override {
        // Both folders are read before anything changes them, since TearDown puts back exactly
        // these values.
        savedFolder_ = GetApp()->GetProgramFolder();
        savedTemp_ = GetApp()->GetTmpFiles()->GetTempDir();
        GetApp()->SetProgramFolder(dir_.path());
        // The application gets a pointer to a member of this fixture, so TearDown must take it
        // away again before the fixture is destroyed.
        GetApp()->SetDBServer(&server_);
        QVB::InstallNativeBindings();
        engine_ = std::make_unique<CCorvelEngine>();
        engine_->SetScriptExecMode(true);
        engine_->RegisterUserFunctions();
        QVB::ApplyLanguageMode(QVB::kModeFullEcma);
        // A fresh probe per object, from a library of the object's own.
        QVB::ClassRegistry* registry = QVB::ClassRegistry::Get();
        // Registers the factory of dyn_plugin a second time, under the name that the scripts use.
        // The lookup with at() needs the dyn_plugin entry to be present already.
        registry->RegisterClass("PluginProbe",
                                registry->Classes().at(QVB::KeyToAtom("dyn_plugin")).factory);
        // The settings are stored under the class name in capitals: PluginProbe is configured
        // below PLUGINS.PLUGINPROBE.
        GetGlobalStore().SetString("PLUGINS.PLUGINPROBE.LIBFILE", kProbe);
        // The class name, not the exported function: the loader puts Create in front of it, as its
        // log lines in the tests below show.
        GetGlobalStore().SetString("PLUGINS.PLUGINPROBE.LIBCLASS", "probe_plugin");
        GetGlobalStore().SetBool("PLUGINS.PLUGINPROBE.MANAGED", false);
    }
    void TearDown() override {
        // The engine goes first, while the store, the database server and the folders it ran with
        // are still in place.
        engine_.reset();
        GetGlobalStore().Delete("PLUGINS");
        // Detached before the connections are closed, so the application no longer points at the
        // server while it shuts down.
        GetApp()->SetDBServer(nullptr);
        server_.CloseAll();
        // Scripts run in this session, so its whole branch goes, including the values a test or
        // the plug-in wrote there. The next test then starts with an empty session.
        GetGlobalStore().Delete("SN1");
        GetGlobalStore().Delete("CATALOG.HTMLTEMP");
        GetGlobalStore().Delete("CATALOG.CORVEL.SHOW_ERROR_MESSAGES");
        GetApp()->GetTmpFiles()->SetTempDir(savedTemp_);
        GetApp()->SetProgramFolder(savedFolder_);
        // ApplyLanguageMode is not tied to an engine, so destroying the engine does not undo the
        // mode that SetUp chose.
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
    }
    // Runs a script of data/plugin (placeholders filled) in the session
    // "SN1"; its return value.
    std::string Run(const std::string& name, const std::string& script) {
        // The scratch folder is the program folder during the test, and the script is then run by
        // its bare name, without folder or extension. A second call with the same name would
        // overwrite the first script.
        dir_.Write("scripts/" + name + ".b", script);
        CVVal result;
        // Only the script's value is handed back. A test that cares how the run ended asks the
        // engine for its last status.
        engine_->ExecScript(result, nullptr, "SN1", name.c_str());
        return result.GetString();
    }

    // Declared before the log, whose initializer takes it. Members are destroyed in reverse order,
    // so the log also goes before its folder.
    ScratchDir dir_;
    ScratchLog log_{dir_};
    CDBServer server_;
    std::unique_ptr<CCorvelEngine> engine_;
    // What SetUp found in the application, kept for TearDown.
    CNorqString savedFolder_, savedTemp_;
};

TEST_F(PluginHost, ProbeCallsEveryHostOperationFromAScriptRun) {
    const std::string items = dir_ / "items.db";
    // The second row holds quotes and a backslash, the third has nulls in two columns, so that
    // escaping and missing values both pass through the plug-in.
    dbtest::MakeSqlite3(items, "CREATE TABLE ITEMS(ID INTEGER, NAME TEXT, PRICE REAL);"
                               "INSERT INTO ITEMS VALUES(1, 'one', 1.25), (2, 'say \"hi\"\\', 2.5),"
                               " (3, NULL, NULL);");
    // Opens the file under the name PLUGDB. The test stops here on failure, because the script's
    // report would be wrong in any case.
    ASSERT_NE(server_.InitDB("SQLITE;" + items, "PLUGDB", ""), nullptr);
    // This folder is created before the run and given to the script as @TEMP@. The check after the
    // run makes sure that it did not become the temporary folder of the whole process.
    const std::string htmlTemp = dir_ / "htmltemp";
    std::filesystem::create_directories(htmlTemp);
    GetGlobalStore().SetString("CATALOG.HTMLTEMP", htmlTemp);
    GetGlobalStore().SetString("SN1.sessionid", "SN0123");
    GetGlobalStore().SetBool("CATALOG.CORVEL.SHOW_ERROR_MESSAGES", true);
    // A second script in the same folder, for the run to call; its fixed return text can be
    // recognised in the report.
    dir_.Write("scripts/probe_helper.b", "return 'helper ran';");
    std::string script = ReadText(kData + "/probe_run.cv");
    // The scratch paths are known only at run time, so the script carries placeholders. The
    // expected report is not filled in this way, so the script must not print these paths.
    ReplaceAll(script, "@PROG@", dir_.path());
    ReplaceAll(script, "@TEMP@", htmlTemp);
    ReplaceAll(script, "@DB@", dir_ / "records.db");
    // A second database beside the one opened above. It is not given to the server here; the
    // script gets only its path.
    dbtest::MakeSqlite3(dir_ / "records.db",
                        "CREATE TABLE ITEMS(ID INTEGER, NAME TEXT, PRICE REAL);"
                        "INSERT INTO ITEMS VALUES(1, 'one', 1.25),"
                        " (2, 'two', 2.5), (3, NULL, NULL);");
    const std::string report = Run("probe_run", script);
    EXPECT_EQ(report, ReadText(kData + "/probe_run.out"));
    // What the run gave, beside the test's working folder, to compare with.
    if (HasFailure())
        std::ofstream("probe_run.actual", std::ios::binary) << report;
    // The folder served the one name: the process's temporary folder stays.
    EXPECT_EQ(GetApp()->GetTmpFiles()->GetTempDir(), savedTemp_);
    // Part of the outcome shows only in the log: the first three texts must be there, and the
    // refusal of RegisterMethod must not.
    const std::string log = log_.Text();
    EXPECT_NE(log.find("probe log line\n"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: call failed, result kept"), std::string::npos) << log;
    EXPECT_NE(log.find("probe: no evaluation after the error"), std::string::npos) << log;
    EXPECT_EQ(log.find("probe: RegisterMethod refused"), std::string::npos) << log;
    // copyToStorage wrote the first row below the session.
    CNorqString name, price;
    // The name and price are read back from the global store, not from the report, so this checks
    // the write itself; the real number 1.25 must come back as that same text.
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
    // The thrown error comes from a function that the plug-in calls, and nothing in the script
    // catches it. The last statement is there only to show whether the script was continued.
    const std::string report =
        Run("probe_uncaught", "var p = new PluginProbe();\n"
                              "p.callback(function() { throw new Error('uncaught here'); }, 1);\n"
                              "return 'went on';");
    EXPECT_NE(report, "went on");
    // The return value alone would not tell an ended run from one with another result, so the
    // status is checked too.
    EXPECT_EQ(engine_->GetLastStatus(), CCorvelEngine::kRuntimeError);
    const std::string log = log_.Text();
    EXPECT_NE(log.find("probe: no evaluation after the error"), std::string::npos) << log;
    // The pending error must have been used up when the run ended. One left behind would strike
    // the next run in this process, which the second script tries out.
    EXPECT_FALSE(QVB::HasPendingPluginError());
    // The next run starts clean.
    EXPECT_EQ(Run("probe_after", "return 1 + 1;"), "2");
}

TEST_F(PluginHost, CloseLogSendsLaterLinesNowhere) {
    // The plug-in closes the log that the whole process writes to, so the line written next from
    // the test itself must not arrive either.
    Run("probe_close", "var p = new PluginProbe(); p.closelog(); return 0;");
    Log() << "after the close\n";
    EXPECT_EQ(log_.Text().find("after the close"), std::string::npos);
}

// A plug-in's own thread runs no script: the session is "SN1", and what
// needs a script run answers false, null or an empty Array. A root
// interface without plug-in object registers nothing.
TEST_F(PluginHost, ThreadWithoutScriptRun) {
    // Each answer adds a word to this text, and one comparison at the end covers them all in call
    // order. The thread is joined at once, so capturing by reference is sound and the check runs
    // on the test's own thread.
    std::string seen;
    std::thread([&] {
        // Null means that no plug-in object stands behind this host, the case in which registering
        // must be refused.
        QVB::iqvia_impl host(nullptr);
        char buffer[16];
        host.GetSessionPath(buffer, sizeof buffer);
        seen += buffer;
        // The host hands out objects that the caller must delete, here and in the calls below,
        // hence the unique pointers.
        std::unique_ptr<qvstorage_interface> session(host.OpenSessionStorage());
        seen += std::string(" ") + session->GetRootPath();
        // The second call is made only if the first is refused, so the word refused means that
        // both were.
        const bool registered = host.RegisterMethod("f", 0) || host.RegisterMethodById(-5, 0);
        seen += registered ? " registered" : " refused";
        std::unique_ptr<corvel_interface> script(host.GetScriptInterface());
        std::unique_ptr<cvval_interface> value(script->CreateValue());
        seen += script->Evaluate("1", value.get(), false) ? " evaluated" : " no evaluation";
        seen += script->CallFunction(value.get(), value.get(), nullptr) ? " called" : " no call";
        std::unique_ptr<cvval_interface> made(
            script->CreateObject(script->GetNameId("Storage"), nullptr));
        // The pointer is tested, not used: null is the expected answer here and for the two
        // objects after it.
        seen += made ? " object" : " no object";
        std::unique_ptr<cvval_interface> current(script->GetCurrentObject());
        seen += current ? " session object" : " no session object";
        std::unique_ptr<cvval_interface> self(script->GetPluginObject());
        seen += self ? " plug-in object" : " no plug-in object";
        std::unique_ptr<cvval_interface> rows(script->ObjectFromDatabase("PLUGDB", "SELECT 1"));
        // Unlike the three pointers above, this one is used at once, because the failed query
        // answers an empty Array and not null.
        seen += rows->IsArray() && rows->GetLength() == 0 ? " empty array" : " rows";
    }).join();
    EXPECT_EQ(seen, "SN1 SN1 refused no evaluation no call no object no session object no "
                    "plug-in object empty array");
}

// The loader: names, the class cache, failures as exceptions or log lines.
class PluginLoader : public ::testing::Test {
protected:
    // These tests need no engine or script. The folder holds the log and the file that is no
    // library.
    ScratchDir dir_;
    ScratchLog log_{dir_};
};

TEST_F(PluginLoader, OpensAbsolutePathsOnlyAndKeepsTheNameGiven) {
    PDL::PluginLibrary library;
    // A null name is refused by the return value, without an exception.
    EXPECT_FALSE(library.Open(nullptr));
    // Relative names are refused with and without extension, although the file exists in the
    // plug-in folder.
    EXPECT_FALSE(library.Open("probe_plugin"));
    EXPECT_FALSE(library.Open("probe_plugin.so"));
    EXPECT_FALSE(library.IsOpen());
    // The name without extension loads through the second attempt.
    ASSERT_TRUE(library.Open(kProbe.c_str()));
    // The name stays as it was passed in, without the extension that was needed to find the file.
    EXPECT_EQ(library.GetName(), kProbe);
    // Names are compared as given, not as files: asking again for the same name succeeds, while
    // the same library spelled with its extension counts as another one and is refused until
    // Close.
    EXPECT_TRUE(library.Open(kProbe.c_str()));
    EXPECT_FALSE(library.Open((kProbe + ".so").c_str()));
    EXPECT_TRUE(library.Close());
    EXPECT_TRUE(library.GetName().empty());
    // Closing a library that is already closed counts as success.
    EXPECT_TRUE(library.Close());
    const std::string log = log_.Text();
    EXPECT_NE(log.find("[Plugin Loader error: Cannot load library probe_plugin: not an absolute "
                       "path]"),
              std::string::npos)
        << log;
}

TEST_F(PluginLoader, BadFilesAndCreatorsGiveLogLinesOrExceptions) {
    // The file is longer than the 64 bytes of an ELF header, so the system loader gets as far as
    // reading the header and reports it as invalid, instead of calling the file too short. The log
    // check at the end expects that wording.
    const std::string text =
        dir_.Write("not_a_library.so", std::string(200, 't') + " is no library\n");
    PDL::PluginLibrary bad;
    EXPECT_FALSE(bad.Open(text.c_str()));
    EXPECT_FALSE(bad.Open((dir_ / "missing").c_str()));
    try {
        // Both attempts to open failed, so asking for a class throws. The next line is reached
        // only if it does not.
        bad.GetClassInstance("probe_plugin");
        ADD_FAILURE() << "no exception";
    } catch (const PDL::LoaderException& e) {
        EXPECT_STREQ(e.what(), "Library is not opened");
        // The message must survive a copy of the exception, as happens when one is caught by value
        // or passed on.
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
        // The message quotes the path as it was given to Open, without the extension.
        EXPECT_EQ(std::string(e.what()), "Class `nothing` not found in " + kProbe);
    }
    EXPECT_EQ(library.GetClassInstance("nothing"), nullptr);
    // A creator that answers null, and an object of another interface.
    EXPECT_EQ(library.GetClassInstance("null_probe"), nullptr);
    // Asked twice, since a creator that answers null must not turn into an exception on either
    // request.
    EXPECT_EQ(library.GetClassInstance("null_probe"), nullptr);
    // The loader itself does not check the interface, so the object arrives; only the cast
    // compares its class name and answers null. It belongs to the library's cache and is not
    // deleted here.
    PDL::DynamicClass* wrong = library.GetClassInstance("wrong_probe");
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(PDL::InterfaceCast<dynamic_interface>(wrong, "dynamic_interface", "wrong_probe"),
              nullptr);
    const std::string log = log_.Text();
    // The messages contain the path of the file, so the fixed pieces before and after it are
    // looked for separately.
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
    // The cache answers the same object for the same name, so callers share it and must not delete
    // it.
    EXPECT_EQ(shared->GetClassInstance("probe_plugin"), first);
    // Without the cache every request makes a new object, the caller's.
    PDL::DynamicClass* own = shared->GetClassInstance("probe_plugin", true);
    EXPECT_NE(own, first);
    EXPECT_STREQ(own->GetClassName(), "dynamic_interface");
    // Deleted while the library is still open, because the code of its destructor lives in that
    // library.
    delete own;
    PDL::PluginLibraryPtr copy = shared;
    // The copy shares the library and does not open it again: with two holders, releasing the
    // first leaves it open for the second.
    EXPECT_EQ(copy.GetUseCount(), 2);
    shared.Release();
    EXPECT_TRUE(copy->IsOpen());
    // Resetting to the held pointer is the delicate case: letting go of the old one first would
    // close the library that is about to be kept.
    copy.Reset(copy.Get()); // the object already held: nothing changes
    EXPECT_TRUE(copy->IsOpen());
    copy.Release(); // closes the library: the cached probe goes first
    EXPECT_FALSE(copy);
}

TEST(PluginText, TextOutRule) {
    char buffer[8];
    // The filler makes visible which bytes the copy touches.
    std::memset(buffer, 'x', sizeof buffer);
    // The result is the full length of 6, although only three characters and the terminator fit
    // into 4 bytes.
    EXPECT_EQ(QVB::CopyTextOut("abcdef", buffer, 4), 6);
    EXPECT_STREQ(buffer, "abc");
    // Index 4 is the first byte after the given size and must still hold the filler.
    EXPECT_EQ(buffer[4], 'x');
    // Without a usable buffer, be it null, of size zero or of negative size, the answer is still
    // the full length, so a caller can ask for the size it needs.
    EXPECT_EQ(QVB::CopyTextOut("abcdef", nullptr, 4), 6);
    EXPECT_EQ(QVB::CopyTextOut("abcdef", buffer, 0), 6);
    EXPECT_EQ(QVB::CopyTextOut("abcdef", buffer, -3), 6);
    EXPECT_EQ(QVB::CopyTextOut("ab", buffer, 8), 2);
    EXPECT_STREQ(buffer, "ab");
}

// The slot of a virtual operation, from its member pointer: in the Itanium
// C++ ABI it holds 1 + the byte offset of the operation's table entry, and
// the destructor's two entries follow GetClassName, so slot n (n >= 2) is
// entry n + 1.
template <class M> int SlotOf(M member) {
    // A member function pointer takes two words there, the function or table offset and an
    // adjustment of the object pointer. A platform that lays it out otherwise fails to compile
    // instead of giving wrong slots.
    static_assert(sizeof(M) == 2 * sizeof(uintptr_t));
    uintptr_t raw[2];
    // Copied byte by byte, since the language has no cast from a member pointer to an integer.
    std::memcpy(raw, &member, sizeof raw);
    // Virtual functions are marked by the lowest bit, which the address of an ordinary function
    // leaves clear here.
    if ((raw[0] & 1) == 0)
        return -1; // not virtual
    // With 8-byte pointers, Init in slot 2 is table entry 3 at offset 24, so the word holds 25: 24
    // / 8 - 1 = 2.
    return static_cast<int>((raw[0] - 1) / sizeof(void*)) - 1;
}

// Each operation of the script plug-in interfaces sits in its slot.
TEST(PluginAbi, EveryOperationSitsInItsSlot) {
    // The name is carried along only for the failure message, since the numbers alone would not
    // say which operation moved.
    struct Row {
        int slot, expected;
        const char* name;
    };
    // The expected numbers are written out by hand as the binary contract. The fakes record
    // literal numbers too, so they would not notice an operation moved in the header; this table
    // does. A new operation needs its own row, and taking its address this way works only while
    // its name is not overloaded.
    const Row rows[] = {
        {SlotOf(&dynamic_interface::Init), 2, "dynamic_interface::Init"},
        {SlotOf(&dynamic_interface::Shutdown), 3, "dynamic_interface::Shutdown"},
        {SlotOf(&dynamic_interface::Reset), 4, "dynamic_interface::Reset"},
        {SlotOf(&dynamic_interface::GetInterfaceVersion), 5,
         "dynamic_interface::GetInterfaceVersion"},
        {SlotOf(&dynamic_interface::GetPluginVersion), 6, "dynamic_interface::GetPluginVersion"},
        {SlotOf(&dynamic_interface::GetInfoText), 7, "dynamic_interface::GetInfoText"},
        {SlotOf(&dynamic_interface::GetInfoText2), 8, "dynamic_interface::GetInfoText2"},
        {SlotOf(&dynamic_interface::AttachHost), 9, "dynamic_interface::AttachHost"},
        {SlotOf(&dynamic_interface::Invoke), 10, "dynamic_interface::Invoke"},
        {SlotOf(&dynamic_interface::RegisterBaseFunctions), 11,
         "dynamic_interface::RegisterBaseFunctions"},
        {SlotOf(&dynamic_interface::RegisterFunctions), 12, "dynamic_interface::RegisterFunctions"},
        {SlotOf(&compress_interface::Init), 2, "compress_interface::Init"},
        {SlotOf(&compress_interface::CleanUp), 4, "compress_interface::CleanUp"},
        {SlotOf(&compress_interface::Reserved), 3, "compress_interface::Reserved"},
        {SlotOf(&compress_interface::GetValue), 5, "compress_interface::GetValue"},
        {SlotOf(&compress_interface::SetValue), 6, "compress_interface::SetValue"},
        {SlotOf(&compress_interface::Create), 7, "compress_interface::Create"},
        {SlotOf(&compress_interface::Close), 8, "compress_interface::Close"},
        {SlotOf(&compress_interface::SetTarget), 9, "compress_interface::SetTarget"},
        {SlotOf(&compress_interface::AddFile), 10, "compress_interface::AddFile"},
        {SlotOf(&compress_interface::AddFileAs), 11, "compress_interface::AddFileAs"},
        {SlotOf(&compress_interface::AddFolder), 12, "compress_interface::AddFolder"},
        {SlotOf(&compress_interface::SetType), 13, "compress_interface::SetType"},
        {SlotOf(&compress_interface::SetLevel), 14, "compress_interface::SetLevel"},
        {SlotOf(&compress_interface::GetLastError), 15, "compress_interface::GetLastError"},
        {SlotOf(&decompress_interface::Init), 2, "decompress_interface::Init"},
        {SlotOf(&decompress_interface::CleanUp), 4, "decompress_interface::CleanUp"},
        {SlotOf(&decompress_interface::Reserved), 3, "decompress_interface::Reserved"},
        {SlotOf(&decompress_interface::GetValue), 5, "decompress_interface::GetValue"},
        {SlotOf(&decompress_interface::SetValue), 6, "decompress_interface::SetValue"},
        {SlotOf(&decompress_interface::Open), 7, "decompress_interface::Open"},
        {SlotOf(&decompress_interface::Close), 8, "decompress_interface::Close"},
        {SlotOf(&decompress_interface::SetTarget), 9, "decompress_interface::SetTarget"},
        {SlotOf(&decompress_interface::GetItem), 10, "decompress_interface::GetItem"},
        {SlotOf(&decompress_interface::GetItemName), 11, "decompress_interface::GetItemName"},
        {SlotOf(&decompress_interface::GetItemPath), 12, "decompress_interface::GetItemPath"},
        {SlotOf(&decompress_interface::GetItemSize), 13, "decompress_interface::GetItemSize"},
        {SlotOf(&decompress_interface::ExtractItem), 14, "decompress_interface::ExtractItem"},
        {SlotOf(&decompress_interface::ExtractItemTo), 15, "decompress_interface::ExtractItemTo"},
        {SlotOf(&decompress_interface::ExtractAllFiles), 16,
         "decompress_interface::ExtractAllFiles"},
        {SlotOf(&decompress_interface::SetType), 17, "decompress_interface::SetType"},
        {SlotOf(&decompress_interface::GetLastError), 18, "decompress_interface::GetLastError"},
        {SlotOf(&qvsaprfc_interface::Init), 2, "qvsaprfc_interface::Init"},
        {SlotOf(&qvsaprfc_interface::Open), 4, "qvsaprfc_interface::Open"},
        {SlotOf(&qvsaprfc_interface::Reserved), 3, "qvsaprfc_interface::Reserved"},
        {SlotOf(&qvsaprfc_interface::Close), 5, "qvsaprfc_interface::Close"},
        {SlotOf(&qvsaprfc_interface::IsOpen), 6, "qvsaprfc_interface::IsOpen"},
        {SlotOf(&qvsaprfc_interface::CleanUp), 7, "qvsaprfc_interface::CleanUp"},
        {SlotOf(&qvsaprfc_interface::InitFunctionCall), 8, "qvsaprfc_interface::InitFunctionCall"},
        {SlotOf(&qvsaprfc_interface::ExecFunctionCall), 9, "qvsaprfc_interface::ExecFunctionCall"},
        {SlotOf(&qvsaprfc_interface::AddExportParam), 10, "qvsaprfc_interface::AddExportParam"},
        {SlotOf(&qvsaprfc_interface::AddImportParam), 11, "qvsaprfc_interface::AddImportParam"},
        {SlotOf(&qvsaprfc_interface::GetExportParam), 12, "qvsaprfc_interface::GetExportParam"},
        {SlotOf(&qvsaprfc_interface::GetImportParam), 13, "qvsaprfc_interface::GetImportParam"},
        {SlotOf(&qvsaprfc_interface::AddExportTableFile), 14,
         "qvsaprfc_interface::AddExportTableFile"},
        {SlotOf(&qvsaprfc_interface::AddImportTableFile), 15,
         "qvsaprfc_interface::AddImportTableFile"},
        {SlotOf(&qvsaprfc_interface::SetWriteFilemode), 16, "qvsaprfc_interface::SetWriteFilemode"},
        {SlotOf(&qvsaprfc_interface::SetReadFilemode), 17, "qvsaprfc_interface::SetReadFilemode"},
        {SlotOf(&qvsaprfc_interface::GetSAPInfo), 18, "qvsaprfc_interface::GetSAPInfo"},
        {SlotOf(&qvsaprfc_interface::GetLastErrorTxt), 19, "qvsaprfc_interface::GetLastErrorTxt"},
        {SlotOf(&ftp_interface::Init), 2, "ftp_interface::Init"},
        {SlotOf(&ftp_interface::CleanUp), 4, "ftp_interface::CleanUp"},
        {SlotOf(&ftp_interface::Reserved), 3, "ftp_interface::Reserved"},
        {SlotOf(&ftp_interface::GetValue), 5, "ftp_interface::GetValue"},
        {SlotOf(&ftp_interface::SetValue), 6, "ftp_interface::SetValue"},
        {SlotOf(&ftp_interface::Open), 7, "ftp_interface::Open"},
        {SlotOf(&ftp_interface::OpenEx), 8, "ftp_interface::OpenEx"},
        {SlotOf(&ftp_interface::Close), 9, "ftp_interface::Close"},
        {SlotOf(&ftp_interface::SetFirewall), 10, "ftp_interface::SetFirewall"},
        {SlotOf(&ftp_interface::DisableFirewall), 11, "ftp_interface::DisableFirewall"},
        {SlotOf(&ftp_interface::IsConnected), 12, "ftp_interface::IsConnected"},
        {SlotOf(&ftp_interface::IsTransferringData), 13, "ftp_interface::IsTransferringData"},
        {SlotOf(&ftp_interface::SetResumeMode), 14, "ftp_interface::SetResumeMode"},
        {SlotOf(&ftp_interface::SetPassiveMode), 15, "ftp_interface::SetPassiveMode"},
        {SlotOf(&ftp_interface::SetBinaryMode), 16, "ftp_interface::SetBinaryMode"},
        {SlotOf(&ftp_interface::GetDirList), 17, "ftp_interface::GetDirList"},
        {SlotOf(&ftp_interface::GetNameList), 18, "ftp_interface::GetNameList"},
        {SlotOf(&ftp_interface::DownloadFile), 19, "ftp_interface::DownloadFile"},
        {SlotOf(&ftp_interface::UploadFile), 20, "ftp_interface::UploadFile"},
        {SlotOf(&ftp_interface::RenameFile), 21, "ftp_interface::RenameFile"},
        {SlotOf(&ftp_interface::DeleteFile), 22, "ftp_interface::DeleteFile"},
        {SlotOf(&ftp_interface::DeleteDir), 23, "ftp_interface::DeleteDir"},
        {SlotOf(&ftp_interface::MakeDir), 24, "ftp_interface::MakeDir"},
        {SlotOf(&ftp_interface::ChangeToParent), 25, "ftp_interface::ChangeToParent"},
        {SlotOf(&ftp_interface::ChangeDir), 26, "ftp_interface::ChangeDir"},
        {SlotOf(&ftp_interface::GetDir), 27, "ftp_interface::GetDir"},
        {SlotOf(&ftp_interface::SiteParam), 28, "ftp_interface::SiteParam"},
        {SlotOf(&ftp_interface::GetStatus), 29, "ftp_interface::GetStatus"},
        {SlotOf(&ftp_interface::GetSystem), 30, "ftp_interface::GetSystem"},
        {SlotOf(&ftp_interface::Reinitialize), 31, "ftp_interface::Reinitialize"},
        {SlotOf(&ftp_interface::Restart), 32, "ftp_interface::Restart"},
        {SlotOf(&ftp_interface::Abort), 33, "ftp_interface::Abort"},
        {SlotOf(&ftp_interface::GetFileSize), 34, "ftp_interface::GetFileSize"},
        {SlotOf(&ftp_interface::GetFileMTime), 35, "ftp_interface::GetFileMTime"},
        {SlotOf(&ftp_interface::Reserved36), 36, "ftp_interface::Reserved36"},
        {SlotOf(&ftp_interface::SetTransferMode), 37, "ftp_interface::SetTransferMode"},
        {SlotOf(&ftp_interface::GetResponse), 38, "ftp_interface::GetResponse"},
        {SlotOf(&ftp_interface::GetLastError), 39, "ftp_interface::GetLastError"},
    };
    // A wrong row does not stop the loop, so one run lists every operation that an insertion has
    // shifted.
    for (const Row& row : rows)
        EXPECT_EQ(row.slot, row.expected) << row.name;
}

} // namespace
