// The script engine without the interpreter: lookup in the script folders,
// loading and normalisation, includes, "#mode(" lines, the parse cache and
// its reload, configuration, error reports and built-in registration.
#include "foundation/app_services.h"
#include "foundation/log_file.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/store.h"
#include "script/engine.h"
#include "script/function.h"
#include "script/language_mode.h"
#include "script/script_pools.h"
#include "script/tree_node.h"
#include "tests/support/scratch_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

using QVB::CVVal;

namespace {

// Every test works in a scratch program folder with its own log, and Engine() builds the engine at
// the first use. The clock is replaced by now_, so tests move time by hand and do not wait.
// Switches, pool limits, language mode, the CATALOG settings and the program folder belong to the
// process, so TearDown puts them back.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedFolder_ = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(dir_.path());
        CLogFile* log = GetLogFile();
        log->Close();
        log->SetFileName(dir_ / "log.txt");
        log->SetTimestamps(false);
        log->SetEnabled(true);
    }
    void TearDown() override {
        // The engine is released before the settings, limits and folder it works with are changed
        // back.
        engine_.reset();
        GetGlobalStore().Delete("CATALOG");
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
        g_corvelSwitches = CorvelSwitches();
        QVB::g_poolLimits = QVB::PoolLimits();
        GetLogFile()->Close();
        GetLogFile()->SetEnabled(false);
        GetApp()->SetProgramFolder(savedFolder_);
    }
    CCorvelEngine& Engine() {
        // A test may drop engine_ and call this again to get an engine that remembers nothing from
        // before. Folders set by a test are lost with the old engine.
        if (!engine_) {
            engine_ = std::make_unique<CCorvelEngine>();
            // Folders relative to the scratch catalogue, as start-up's
            // change of the current folder would make them.
            engine_->scriptsFolder = dir_ / "scripts";
            engine_->modulesFolder = dir_ / "node_modules";
            engine_->cfgScriptsFolder = dir_ / "catalog/System/SCRIPTS_CFG";
            engine_->SetClock([this] { return now_; });
        }
        return *engine_;
    }
    std::string Log() {
        GetLogFile()->Flush();
        return dir_.Read("log.txt");
    }
    // A leading exclamation mark stands for "not found". The text behind it is still useful: it is
    // the key under which the script would be looked for in the table SCRIPTS.
    std::string Resolve(const std::string& name) {
        CNorqString resolved;
        return Engine().ResolveScriptFile(name, resolved) ? std::string(resolved)
                                                          : "!" + std::string(resolved);
    }
    // The unit names of a script source built by the engine.
    std::vector<std::string> Units(const std::string& name) {
        QVB::ScriptSource source;
        CNorqString resolved;
        Engine().ResolveScriptFile(name, resolved);
        Engine().CollectIncludes(source, resolved, nullptr);
        std::vector<std::string> names;
        // The unit names are paths into the scratch folder. Keeping just the file name lets a test
        // compare them with a fixed list.
        for (const CNorqString& u : source.unitNames)
            names.push_back(std::filesystem::path(std::string(u)).filename().string());
        return names;
    }

    ScratchDir dir_;
    std::unique_ptr<CCorvelEngine> engine_;
    int64_t now_ = 1000000;
    CNorqString savedFolder_;
};

TEST_F(EngineTest, NamesResolveThroughTheScriptFoldersInOrder) {
    // The same name lies in the scripts folder and in the program folder, so the result shows
    // which one comes first. The other names exist in one folder each and show that the search
    // gets that far.
    dir_.Write("scripts/init.b", "x");
    dir_.Write("init.b", "x");
    dir_.Write("only_prog.b", "x");
    dir_.Write("catalog/System/SCRIPTS_SERVER/server.b", "x");
    dir_.Write("catalog/System/SCRIPTS_CFG/cfg.b", "x");
    dir_.Write("node_modules/mod.b", "x");
    dir_.Write("scripts/lib.js", "x");
    dir_.Write("Sub/Rooted.b", "x");
    const std::string abs = dir_.Write("elsewhere/abs.b", "x");
    const std::string d = dir_.path();
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"init", d + "/scripts/init.b"}, // scripts folder before the program folder
        {"only_prog", d + "/only_prog.b"},
        {"server", d + "/catalog/System/SCRIPTS_SERVER/server.b"},
        {"cfg", d + "/catalog/System/SCRIPTS_CFG/cfg.b"},
        {"mod", d + "/node_modules/mod.b"},
        {"lib.js", d + "/scripts/lib.js"}, // an extension gets no second one
        {"INIT", d + "/scripts/init.b"},   // case on disk
        {"\\sub\\rooted", d + "/Sub/Rooted.b"},
        {"sub/rooted.b", d + "/Sub/Rooted.b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.name), c.expected) << c.name;
    EXPECT_EQ(Resolve(abs), abs);
    EXPECT_TRUE(Engine().ScriptExists("init"));
    // Missing: the key of the table SCRIPTS, upper case with backslashes.
    EXPECT_EQ(Resolve("db/Missing"), "!DB\\MISSING.B");
    EXPECT_EQ(Resolve("Other.txt"), "!OTHER.TXT");
    // The name used for evaluated texts is not treated as a file name: it gets no extension, no
    // upper case and no other separators.
    EXPECT_EQ(Resolve(CCorvelEngine::kTmpScript), "!__qvb_tmp_script");
    // A resolved name is cached: the file may go, the name stays.
    std::filesystem::remove(d + "/only_prog.b");
    EXPECT_EQ(Resolve("only_prog"), d + "/only_prog.b");
}

// Sets the times of the scratch folder and every folder below it back by a
// minute, so that a miss below them counts as settled. Every call sets the
// same time: two calls in different seconds would otherwise change a
// folder's time by themselves and make a remembered miss look again.
void AgeFolders(const std::string& root) {
    static const time_t past = time(nullptr) - 60;
    const utimbuf times{past, past};
    utime(root.c_str(), &times);
    // Just folders are set back. The times of the files do not matter here, since a file that
    // appears is noticed by the changed time of its folder.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_directory())
            utime(e.path().c_str(), &times);
}

TEST_F(EngineTest, AMissingNameIsLookedForAgainOnceItsFoldersChange) {
    dir_.Write("scripts/other.b", "x");
    const std::string d = dir_.path();
    struct Case {
        const char* name;
        const char* written; // the file that appears after the miss
    } cases[] = {
        {"late1", "scripts/late1.b"},
        {"late2", "late2.b"},
        {"LATE3", "scripts/late3.b"},                        // another case
        {"late4", "catalog/System/SCRIPTS_SERVER/late4.b"}, // folders made too
        {"late5", "node_modules/late5.b"},
        {"sub/late6", "scripts/sub/late6.b"},
    };
    for (const Case& c : cases) {
        // Folders are aged in each round, so that the miss counts as settled and is remembered.
        // Writing the file then gives its folder a new time, and that alone makes the second
        // Resolve look again.
        AgeFolders(d);
        EXPECT_EQ(Resolve(c.name)[0], '!') << c.name;
        dir_.Write(c.written, "x");
        EXPECT_EQ(Resolve(c.name), d + "/" + c.written) << c.name;
    }
    // The miss is remembered: a file that appears without changing its
    // folder's time is not seen.
    AgeFolders(d);
    EXPECT_EQ(Resolve("hidden")[0], '!');
    // Writing changes the time of the scripts folder, and the AgeFolders call below sets it back
    // to exactly the value it had at the miss. To the engine nothing has changed, so the
    // remembered miss still answers.
    dir_.Write("scripts/hidden.b", "x");
    AgeFolders(d);
    EXPECT_EQ(Resolve("hidden")[0], '!');
    // A cleared cache looks again.
    Engine().ClearScriptCache(true);
    EXPECT_EQ(Resolve("hidden"), d + "/scripts/hidden.b");
    // So do other script folders (a catalogue's configuration).
    dir_.Write("other/moved.b", "x");
    AgeFolders(d);
    EXPECT_EQ(Resolve("moved")[0], '!');
    // Changing the folder is enough; the cache is not cleared by hand here. The miss had been
    // remembered for the old folder.
    Engine().scriptsFolder = d + "/other";
    EXPECT_EQ(Resolve("moved"), d + "/other/moved.b");
}

TEST_F(EngineTest, TextsLoseByteOrderMarkAndCarriageReturns) {
    // The three bytes of the mark and both carriage returns go, and one line feed is added at the
    // end although the text already has one. That is why two stand there in the result.
    dir_.Write("scripts/bom.b", "\xEF\xBB\xBFline1\r\nline2\r\n");
    CNorqString resolved, text;
    ASSERT_TRUE(Engine().ResolveScriptFile("bom", resolved));
    ASSERT_TRUE(Engine().LoadScriptText(resolved, true, text));
    EXPECT_EQ(text, "line1\nline2\n\n");
    EXPECT_FALSE(Engine().LoadScriptText("nowhere", true, text));
}

TEST_F(EngineTest, IncludesRunBeforeTheirUnitsOnceEach) {
    // Quotes and angle brackets both work. The third line is indented and the fourth holds the
    // directive inside a string, so neither counts as an include, and notme.b is missing from the
    // expected units.
    dir_.Write("scripts/main.b", "#include \"a.b\"\n#include <b.b>\n  #include \"notme.b\"\n"
                                 "x = \"#include \\\"c.b\\\"\";\nmain() {}\n");
    // The mark in front of the first line has to be removed before the line is examined, or the
    // include of c.b would be missed.
    dir_.Write("scripts/a.b", "\xEF\xBB\xBF#include \"c.b\"\r\n#include \"a.b\"\r\nfa() {}\r\n");
    dir_.Write("scripts/b.b", "#include \"a.b\"\n#include \"b.b\"\nfb() {}\n");
    // Traced from main: a is entered first and leads to c. There a is already under way and is
    // passed over, so c is complete first, then a. After that b finds a done and itself under way,
    // and main comes last.
    dir_.Write("scripts/c.b", "#include \"a.b\"\nfc() {}\n");
    dir_.Write("scripts/notme.b", "fn() {}\n");
    // c and a include each other, a and b include themselves: each once,
    // every unit after the units it includes, the main script last.
    EXPECT_EQ(Units("main"), (std::vector<std::string>{"c.b", "a.b", "b.b", "main.b"}));
}

TEST_F(EngineTest, IncludePatternsAndModuleFolderAndMissingIncludes) {
    // The pattern takes plain files with the right ending, in the order of their names: a before
    // z, without skip.txt and without the folder dir.b. The module is found in a node_modules
    // folder beside the including script. A missing include gives a warning, and the other units
    // are still collected.
    dir_.Write("scripts/main.b", "#include \"lib/*.b\"\n#include \"dep.b\"\n"
                                 "#include \"gone.b\"\nmain() {}\n");
    dir_.Write("scripts/lib/z.b", "fz() {}\n");
    dir_.Write("scripts/lib/a.b", "fa() {}\n");
    dir_.Write("scripts/lib/skip.txt", "no\n");
    std::filesystem::create_directories(dir_ / "scripts/lib/dir.b");
    dir_.Write("scripts/node_modules/dep.b", "fd() {}\n");
    EXPECT_EQ(Units("main"), (std::vector<std::string>{"a.b", "z.b", "dep.b", "main.b"}));
    EXPECT_NE(Log().find("[CORVEL: Corvel warning: Include script not found: 'gone.b', "
                         "source file: '" +
                         dir_ / "scripts/main.b" + "'\n]"),
              std::string::npos)
        << Log();
}

TEST_F(EngineTest, ModeLinesChooseTheModeOfTheirUnit) {
    dir_.Write("scripts/main.b", "#include \"e.b\"\nmain() {}\n");
    // The mode line counts although a comment stands before it. It applies to this unit alone:
    // main includes the file and still keeps the legacy mode.
    dir_.Write("scripts/e.b", "// ecma unit\n#mode(ECMA)\nvar x = 1;\n");
    dir_.Write("scripts/f.b", "#mode(full-ecma)\nlet y = 2;\n");
    CVVal result;
    Engine().ExecScript(result, nullptr, "", "main");
    CNorqString main, e;
    Engine().ResolveScriptFile("main", main);
    Engine().ResolveScriptFile("e", e);
    // Checked with ASSERT because the lines below use the trees; a null tree would otherwise crash
    // the test.
    ASSERT_NE(Engine().GetParsedTree(main), nullptr);
    ASSERT_NE(Engine().GetParsedTree(e), nullptr);
    EXPECT_EQ(Engine().GetParsedTree(main)->ModeBits(), QVB::kModeLegacy);
    EXPECT_EQ(Engine().GetParsedTree(e)->ModeBits(), QVB::kModeEcma);
    Engine().ExecScript(result, nullptr, "", "f");
    CNorqString f;
    Engine().ResolveScriptFile("f", f);
    ASSERT_NE(Engine().GetParsedTree(f), nullptr);
    EXPECT_EQ(Engine().GetParsedTree(f)->ModeBits(), QVB::kModeFullEcma);
}

TEST_F(EngineTest, AChangedFileIsParsedAgainAfterTheCheckInterval) {
    const std::string path = dir_.Write("scripts/s.b", "main() { return 1; }\n");
    // With an interval of 10 seconds, the run at 9 seconds must not look at the file again and the
    // run at 10 seconds must.
    GetGlobalStore().SetInt("CATALOG.CORVEL.CACHECHECKSEC", 10);
    Engine().ReadConfiguration();
    CVVal result;
    Engine().ExecScript(result, nullptr, "", "s");
    CNorqString resolved;
    Engine().ResolveScriptFile("s", resolved);
    TreeNode* first = Engine().GetParsedTree(resolved);
    ASSERT_NE(first, nullptr);

    // The new text has the same length as the old one, so the size cannot give the change away.
    // The time set below lies far in the past, which shows that a different time is enough and
    // that it need not be a later one.
    dir_.Write("scripts/s.b", "main() { return 2; }\n");
    struct utimbuf times = {1000, 1000};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    now_ += 9; // before the interval: the old tree still serves
    Engine().ExecScript(result, nullptr, "", "s");
    EXPECT_EQ(result.ToInt(), 1);
    // The same pointer means that the old tree was used again, not parsed anew with the same
    // outcome.
    EXPECT_EQ(Engine().GetParsedTree(resolved), first);
    EXPECT_EQ(Log().find("has changed"), std::string::npos);

    now_ += 1;
    Engine().ExecScript(result, nullptr, "", "s");
    EXPECT_EQ(result.ToInt(), 2);
    EXPECT_NE(Log().find("[CORVEL: script '" + std::string(resolved) +
                         "' has changed, clear cache flag set.]"),
              std::string::npos);
    EXPECT_NE(Log().find(" nodes killed, "), std::string::npos);
    CNorqString text;
    ASSERT_TRUE(Engine().LoadScriptText(resolved, true, text));
    EXPECT_EQ(text, "main() { return 2; }\n\n");
    EXPECT_NE(Engine().GetParsedTree(resolved), nullptr);
}

TEST_F(EngineTest, MissingAndBrokenScriptsGiveTheirStatus) {
    CVVal result;
    // A value from before the run shows whether a failed run clears the result or leaves the old
    // value standing.
    result.SetInt(7);
    Engine().SetLanguageMode(QVB::kModeEcma); // where undefined is a value of its own
    Engine().ExecScript(result, nullptr, "", "absent");
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kNotFound);
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_NE(Log().find("[CORVEL: exec error, script 'ABSENT.B' not found!]"), std::string::npos);

    dir_.Write("scripts/broken.b", "main() {\n  x = 1;\n  y = );\n  z = );\n}\n");
    Engine().ExecScript(result, nullptr, "", "broken");
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kParseError);
    EXPECT_GE(Engine().GetErrorCount(), 2); // counted more than once, reported once
    const std::string log = Log();
    const size_t first = log.find("Corvel error in file ");
    ASSERT_NE(first, std::string::npos);
    // The search starts one character behind the first hit, so any hit would be a second report.
    EXPECT_EQ(log.find("Corvel error in file ", first + 1), std::string::npos);
    EXPECT_NE(log.find("Position:\t row=3\t col= "), std::string::npos) << log;
    EXPECT_NE(log.find("\n\n1\t:main() {\n2\t:  x = 1;\n3=>\t:  y = );\n4\t:  z = );\n"),
              std::string::npos)
        << log;
    // The broken tree is not kept: the next run reads and reports again.
    CNorqString resolved;
    Engine().ResolveScriptFile("broken", resolved);
    EXPECT_EQ(Engine().GetParsedTree(resolved), nullptr);
}

TEST_F(EngineTest, SyntaxErrorsCountAlsoWithoutReports) {
    // The star stands for the session's own node, so the assignment creates SN7.RAN_FINE. Whether
    // the key exists tells whether the script was run at all.
    dir_.Write("scripts/fine.b", "main() {\n  *.RAN_FINE = 1;\n}\n");
    dir_.Write("scripts/broken.b", "main() {\n  *.RAN_BROKEN = 1;\n  x = ;\n}\n");
    // Reports are turned off at the engine itself and in the configuration, since reading a
    // configuration that says true would turn them on again.
    Engine().SetShowErrorMessages(false);
    GetGlobalStore().SetBool("CATALOG.CORVEL.SHOW_ERROR_MESSAGES", false);
    Engine().ReadConfiguration();
    CVVal result;
    Engine().ExecScript(result, nullptr, "SN7", "fine");
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kRanOk);
    EXPECT_TRUE(GetGlobalStore().Exists("SN7.RAN_FINE"));
    Engine().ExecScript(result, nullptr, "SN7", "broken");
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kParseError);
    EXPECT_FALSE(Engine().GetParseOk());
    EXPECT_EQ(Log().find("Corvel error in file"), std::string::npos);
    EXPECT_FALSE(GetGlobalStore().Exists("SN7.RAN_BROKEN")); // never run
    GetGlobalStore().Delete("SN7");
    // The setting switches reports on, but never off.
    GetGlobalStore().SetBool("CATALOG.CORVEL.SHOW_ERROR_MESSAGES", true);
    Engine().ReadConfiguration();
    // From here on the engine shows reports, and the false that is read next no longer changes
    // this.
    EXPECT_TRUE(Engine().GetShowErrorMessages());
    GetGlobalStore().SetBool("CATALOG.CORVEL.SHOW_ERROR_MESSAGES", false);
    Engine().ReadConfiguration();
    EXPECT_TRUE(Engine().GetShowErrorMessages());
}

TEST_F(EngineTest, SourceLinesAndTheOpenFileLine) {
    dir_.Write("scripts/lines.b", "first\r\nsecond\nthird");
    CNorqString resolved, text, line;
    Engine().ResolveScriptFile("lines", resolved);
    ASSERT_TRUE(Engine().LoadScriptText(resolved, true, text));
    int32_t column = 0;
    EXPECT_EQ(Engine().GetSourceLine("lines", 9, column, line, 0), 2);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(line, "second");
    EXPECT_EQ(Engine().GetSourceLine("lines", 9, column, line, -1), 1);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(Engine().GetSourceLine("lines", 9, column, line, 5), 0);
    EXPECT_EQ(Engine().GetSourceLine("lines", -1, column, line, 0), 0);
    EXPECT_EQ(Engine().GetSourceLine("lines", 1000, column, line, 0), 0);

    // A runtime error report names the script and gives the open-file line.
    TreeNode node(QVB::NodeOp::None, 0, 13);
    // The node's script key is the link from the error to the file, and the report takes the
    // script's name from it.
    node.SetScriptKey(QVB::KeyToAtom(resolved));
    CNorqString report, openFile;
    Engine().SetShowErrorMessages(true);
    Engine().ReportRuntimeErrorText("Error, boom", &node, "\nwhere\n");
    EXPECT_NE(Log().find("*************************************\nError, boom\t" +
                         std::string(resolved) + "\n\nwhere\n]"),
              std::string::npos)
        << Log();
}

TEST_F(EngineTest, ConfigurationSettings) {
    CQVSStore& store = GetGlobalStore();
    // Pairs a setting with the limit it changes, by a pointer to the member. The reserve is held
    // between 110 and 500 percent, so 10 and 0 both give 110 and 1000 gives 500. A string length
    // of 4 is raised to 16. Nine megabytes make 9 * 1048576 / 72 = 131072 objects.
    struct IntCase {
        const char* key;
        int value;
        uint32_t QVB::PoolLimits::*field;
        uint32_t expected;
    } ints[] = {
        {"CATALOG.CORVEL.STRING_RESERVE_PCT", 1000, &QVB::PoolLimits::reservePercent, 500},
        {"CATALOG.CORVEL.STRING_RESERVE_PCT", 10, &QVB::PoolLimits::reservePercent, 110},
        {"CATALOG.CORVEL.STRING_RESERVE_PCT", 0, &QVB::PoolLimits::reservePercent, 110},
        {"CATALOG.CORVEL.STRING_LENGTH_CACHE", 4, &QVB::PoolLimits::stringLengthLimit, 16},
        {"CATALOG.CORVEL.STRING_LENGTH_CACHE", 100, &QVB::PoolLimits::stringLengthLimit, 100},
        {"CATALOG.CORVEL.OBJECT_CACHE_MB", 9, &QVB::PoolLimits::objectPoolSize,
         9u * 1048576u / 72u},
    };
    for (const IntCase& c : ints) {
        // The limits start from their defaults in each round, so that a value left by the case
        // before cannot pass for a result of this one.
        QVB::g_poolLimits = QVB::PoolLimits();
        store.SetInt(c.key, c.value);
        Engine().ReadConfiguration();
        EXPECT_EQ(QVB::g_poolLimits.*c.field, c.expected) << c.key << " " << c.value;
        store.Delete(c.key);
    }

    struct ModeCase {
        const char* text;
        uint32_t mode;
    } modes[] = {{"ECMA", QVB::kModeEcma},
                 {"Full-Ecma", QVB::kModeFullEcma},
                 {"legacy", QVB::kModeLegacy},
                 {"fancy", QVB::kModeLegacy}};
    // Mode names are read without regard to case. With a name that is not known the mode is legacy
    // afterwards.
    for (const ModeCase& m : modes) {
        store.SetString("CATALOG.CORVEL.MODE", m.text);
        Engine().ReadConfiguration();
        EXPECT_EQ(QVB::LanguageMode(), m.mode) << m.text;
        EXPECT_EQ(g_corvelSwitches.defaultMode, m.mode) << m.text;
    }

    store.SetString("CATALOG.CORVEL.FILE_EXT", "js");
    // The placeholder becomes the program folder, backslashes become slashes and those at the end
    // are dropped, which leaves the folder "code". The extension above is given without its dot
    // and gets one.
    store.SetString("CATALOG.CORVEL.PATH", "$PROGDIR$\\code\\\\");
    store.SetString("CATALOG.CORVEL.EXTRA_VERSION", "-x");
    store.SetInt("CATALOG.CORVEL.CACHECHECKSEC", 0); // below 1: unchanged
    store.SetInt("CATALOG.CORVEL.GCTIMERSEC", 7);
    store.SetBool("CATALOG.VERBOSE", true);
    Engine().ReadConfiguration();
    EXPECT_EQ(Engine().scriptExtension, ".js");
    EXPECT_EQ(Engine().scriptsFolder, dir_ / "code");
    EXPECT_EQ(Engine().versionText, "2.8.13-x");
    EXPECT_EQ(Engine().cacheCheckSeconds, 30);
    EXPECT_EQ(Engine().gcIntervalSeconds, 7);
    EXPECT_TRUE(g_corvelSwitches.verbose);
    // The setting under CORVEL is the more specific one and wins, although CATALOG.VERBOSE is
    // still true.
    store.SetBool("CATALOG.CORVEL.VERBOSE", false); // before CATALOG.VERBOSE
    Engine().ReadConfiguration();
    EXPECT_FALSE(g_corvelSwitches.verbose);

    // Shows that both settings take part in the search: the bare name gets the new extension and
    // is found in the new folder.
    dir_.Write("code/tool.js", "x");
    EXPECT_EQ(Resolve("tool"), dir_ / "code/tool.js");
}

TEST_F(EngineTest, ScriptKeyFileHoldsA256BitKey) {
    const std::string hex(64, 'a');
    // Blanks and line ends around the key are ignored. The 64 hexadecimal digits make 32 bytes,
    // and each pair "aa" becomes the byte 0xAA. A file with fewer digits is refused with a log
    // line and leaves the key empty.
    dir_.Write("keys/good.key", "  " + hex + "\n");
    dir_.Write("keys/short.key", "abcd\n");
    GetGlobalStore().SetString("CATALOG.CORVEL.SCRIPT_KEY_FILE", "$PROGDIR$/keys/short.key");
    Engine().ReadConfiguration();
    EXPECT_TRUE(Engine().scriptKeyText.empty());
    EXPECT_NE(Log().find("holds no 256-bit key"), std::string::npos);
    GetGlobalStore().SetString("CATALOG.CORVEL.SCRIPT_KEY_FILE", "$PROGDIR$/keys/good.key");
    Engine().ReadConfiguration();
    EXPECT_EQ(Engine().scriptKeyText, std::string(32, '\xAA'));
    EXPECT_EQ(Log().find(hex), std::string::npos); // never logged
}

TEST_F(EngineTest, EncipheredScriptsReadWithTheBuiltInOrTheScriptKey) {
    const std::string hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    dir_.Write("keys/script.key", hex + "\n");
    const std::string source = "main() {\r\n  x = );\r\n}\r\n";
    std::filesystem::create_directories(dir_ / "scripts");
    {
        QVCryptCompress withDefault;
        ASSERT_TRUE(withDefault.EncryptToFile(dir_ / "scripts/plainkey.b", "main() {}\n", 10));
        QVCryptCompress withKey;
        std::string key;
        // Each pair of digits becomes one byte, so 64 digits give the 32 bytes that the engine
        // will read from the key file.
        for (size_t i = 0; i < 64; i += 2)
            key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        ASSERT_TRUE(withKey.SetKeyBytes(key)); // the key starts with a zero byte
        ASSERT_TRUE(withKey.EncryptToFile(dir_ / "scripts/secret.b", source.data(), source.size()));
    }
    CNorqString resolved, text;
    ASSERT_TRUE(Engine().ResolveScriptFile("plainkey", resolved));
    ASSERT_TRUE(Engine().LoadScriptText(resolved, true, text));
    EXPECT_EQ(text, "main() {}\n\n");
    ASSERT_TRUE(Engine().ResolveScriptFile("secret", resolved));
    // The file is found, but reading it with the built-in key fails. The same call succeeds below,
    // once the configuration has named the key file.
    EXPECT_FALSE(Engine().LoadScriptText(resolved, true, text)); // no key yet

    GetGlobalStore().SetString("CATALOG.CORVEL.SCRIPT_KEY_FILE", "$PROGDIR$/keys/script.key");
    Engine().ReadConfiguration();
    ASSERT_TRUE(Engine().LoadScriptText(resolved, true, text));
    EXPECT_EQ(text, "main() {\n  x = );\n}\n\n");
    // An enciphered script shows none of its lines in reports.
    int32_t column = 0;
    CNorqString line;
    EXPECT_EQ(Engine().GetSourceLine(resolved, 10, column, line, 0), 0);
    CVVal result;
    Engine().ExecScript(result, nullptr, "", "secret");
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kParseError);
    // A parse error in an enciphered script is still reported, but with row and column 0 and
    // without an excerpt, so its text does not reach the log.
    EXPECT_NE(Log().find("Position:\t row=0\t col= 0\n\n]"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("x = );"), std::string::npos);
}

// The table SCRIPTS as the database layer will serve it.
class FakeScriptTable : public IScriptTable {
public:
    bool HasDefaultDatabase() override { return true; }
    int32_t ProbeScripts() override {
        // The engine asks for the number of rows once and remembers the answer. Counting the
        // probes, and recording each key in asked, lets the test see which questions were really
        // put to the table.
        ++probes;
        return static_cast<int32_t>(rows.size());
    }
    bool ReadScript(const CNorqString& key, CNorqString& content) override {
        asked.push_back(key);
        auto it = rows.find(key);
        if (it == rows.end())
            return false;
        content = it->second;
        return true;
    }
    std::map<std::string, std::string> rows;
    std::vector<std::string> asked;
    int probes = 0;
};

TEST_F(EngineTest, ScriptsFoundNowhereComeFromTheTableScripts) {
    FakeScriptTable table;
    // The key has the form that a failed file search yields: upper case, backslashes and the
    // default extension.
    table.rows["DB\\PRICE.B"] = "main(a) {\r\n  return a * 2;\r\n}";
    Engine().SetScriptTable(&table);
    CVVal result, six;
    six.SetInt(6);
    // The argument is named "0", its position, and reaches the first parameter a. The script then
    // returns 6 * 2 = 12.
    std::map<CNorqString, CVVal*> args{{"0", &six}};
    Engine().ExecScriptWithArgs(result, "db/price", &args, "", 0, nullptr);
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kRanOk);
    EXPECT_EQ(result.ToInt(), 12);
    Engine().ExecScript(result, nullptr, "", "other");
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kNotFound);
    EXPECT_EQ(table.probes, 1);
    EXPECT_EQ(table.asked, (std::vector<std::string>{"DB\\PRICE.B", "OTHER.B"}));

    // An empty table is never asked again.
    FakeScriptTable empty;
    // The first engine has already probed its table, so the empty table needs a new engine. Its
    // single probe gives 0, and neither of the two missing scripts is asked for after that.
    engine_.reset();
    Engine().SetScriptTable(&empty);
    Engine().ExecScript(result, nullptr, "", "a");
    Engine().ExecScript(result, nullptr, "", "b");
    EXPECT_EQ(empty.probes, 1);
    EXPECT_TRUE(empty.asked.empty());
    // The table is a local of this test, while the engine lives until TearDown. The pointer has to
    // be taken away before the table goes.
    Engine().SetScriptTable(nullptr);
}

TEST_F(EngineTest, RunsGiveTheReturnValueAndTheArguments) {
    dir_.Write("scripts/sum.b", "main(a, b) {\n  return a + b;\n}\n");
    dir_.Write("scripts/none.b", "main() {\n  x = 1;\n}\n");
    CVVal result, two, forty;
    two.SetInt(2);
    forty.SetInt(40);
    // Here the arguments carry the names of the parameters, not their positions, and reach them
    // all the same.
    std::map<CNorqString, CVVal*> args{{"a", &two}, {"b", &forty}};
    Engine().ExecScriptWithArgs(result, "sum", &args, "", 0, nullptr);
    EXPECT_EQ(result.ToInt(), 42);
    Engine().ExecScript(result, nullptr, "SN1", "none");
    EXPECT_EQ(Engine().GetLastStatus(), CCorvelEngine::kRanOk);
    // A script that ends without a return gives the integer 0, not the value of its last
    // assignment and not an undefined value.
    EXPECT_TRUE(result.IsInt());
    EXPECT_EQ(result.ToInt(), 0);
}

// Built-ins registered by this test (names of their own).
class TestBuiltin : public QVB::CorvelUserFn {
public:
    TestBuiltin(const char* name, int32_t count) : CorvelUserFn(name, true, count, true) {}
    void Run(CCorvelExecuter*, TreeNode*) override {}
};

TEST_F(EngineTest, BuiltinsAreFoundByNameAndArgumentCount) {
    // The same name may be registered once for each argument count, and a count of -1 accepts any
    // number. For the second "zzTestAny" the first registration stays in force and the log names
    // the duplicate.
    TestBuiltin one("zzTestArity", 1), two("zzTestArity", 2), any("zzTestAny", -1),
        dup("zzTestAny", -1), restricted("killTimer", 0), member("zzObj.member", 1);
    CVVal result;
    // There is no script of this name in the scratch folder. The run fails, but it is enough to
    // make the engine take in the built-ins.
    Engine().ExecScript(result, nullptr, "", "none"); // the first run registers
    EXPECT_EQ(Engine().FindUserFunction("zztestarity", 1), &one);
    EXPECT_EQ(Engine().FindUserFunction("zztestarity", 2), &two);
    EXPECT_EQ(Engine().FindUserFunction("zztestarity", 3), nullptr);
    EXPECT_EQ(Engine().FindUserFunction("zztestany", 0), &any);
    EXPECT_EQ(Engine().FindUserFunction("zztestany", 5), &any);
    EXPECT_NE(Log().find("[CORVEL: User function 'zztestany' already known.]"), std::string::npos);
    EXPECT_TRUE(restricted.m_restricted); // "killtimer" matches "killTimer"
    EXPECT_FALSE(one.m_restricted);
    EXPECT_EQ(Engine().FindMemberFunction(QVB::KeyToAtom("zzobj"), QVB::KeyToAtom("member"), 1),
              &member);
    // The ECMA modes find the same registrations.
    QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    EXPECT_EQ(Engine().FindUserFunction("zztestarity", 2), &two);
    EXPECT_EQ(Engine().FindUserFunction("zztestany", 3), &any);
    EXPECT_TRUE(CCorvelEngine::IsRestrictedName("USEPLUGIN"));
    EXPECT_FALSE(CCorvelEngine::IsRestrictedName("alert"));
}

TEST(EngineRegistration, RestrictedNamesAreFoundInAnyCaseAndOnlyWhole) {
    // The list's first and last names in either order of case, names that
    // sort apart with and without case, and prefixes and extensions of
    // listed names.
    for (const char* name : {"Crypt", "crypt", "WRITESTDINISTRING", "clearalltempfiles",
                             "DBRecSet", "dbrecset", "object.fromdatabase", "qvstoragesubmit",
                             "dbexecute", "DbExecuteStatement", "killtimer", "eval"})
        EXPECT_TRUE(CCorvelEngine::IsRestrictedName(name)) << name;
    // A listed name that is cut short or made longer must not match, and neither may an empty one
    // or one that sorts before or behind the whole list.
    for (const char* name : {"", "crypto", "cryp", "dbexecutes", "db", "writestdinistrings",
                             "a", "zzz", "object.fromdatabas", "evaluate"})
        EXPECT_FALSE(CCorvelEngine::IsRestrictedName(name)) << name;
}

TEST(EngineJson, LooksLikeJson) {
    // The first bracket must match the last character that is not blank, so blanks and line ends
    // behind the text do no harm. Something has to stand between the brackets: "{ }" passes with
    // its blank, "{}" does not. The content itself is not examined here.
    struct Case {
        const char* text;
        bool json;
    } cases[] = {
        {"{\"a\":1}", true}, {"[1,2]  \n", true},    {"{ }\t\n", true}, {"{}", false},
        {"[1,2}", false},    {"{\"a\":1} x", false}, {"(1)", false},    {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCorvelEngine::LooksLikeJson(c.text), c.json) << c.text;
}

} // namespace
