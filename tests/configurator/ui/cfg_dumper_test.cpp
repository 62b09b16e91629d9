// The configuration dump read back by node: strict JSON with 0x8000 (whatever the texts hold),
// a JavaScript object literal without it; the records of the gate and door configurations of
// the fixture field by field per option.
#include "configurator/ui/cfg_dumper.h"

#include "tests/configurator/ui/configuration_fixture.h"
#include "tests/support/run_program.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Sets up the gate configuration for each test, dumps it to text and lets node parse that text, so
// the tests mostly compare what a JavaScript reader gets and not raw characters. Tests about
// layout search the dumped text itself.
class CfgDumperTest : public ConfigurationFixture {
protected:
    // The old program folder is saved before it is replaced and before Configure can fail. A
    // failed ASSERT here skips the test body but TearDown still runs, and it then has the right
    // folder to restore.
    void SetUp() override {
        ConfigurationFixture::SetUp();
        oldFolder = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(Path("").c_str());
        gate = Configure("CFG_GATE");
        ASSERT_NE(gate, nullptr);
    }
    void TearDown() override {
        GetApp()->SetProgramFolder(oldFolder);
        ConfigurationFixture::TearDown();
    }
    // A fresh dumper per call keeps options from carrying over between dumps. Without a
    // configuration argument the gate is dumped; the store path is the prefix under which the
    // tests put their dynamic data.
    CNorqString Dump(uint32_t options, CQVConfiguration* cfg = nullptr) {
        CCFGDumper dumper;
        dumper.SetOptions(options);
        dumper.SetStorePath("SN41.DYNDATA");
        CNorqString out;
        return dumper.Dump(out, cfg ? cfg : gate);
    }
    // The values at the paths ("/" between keys) as node reads them, one JSON text each.
    std::vector<std::string> Read(const CNorqString& text, const std::vector<std::string>& paths,
                                  bool json = true) {
        const std::string file = Path("dump.txt");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before node opens it. Binary mode keeps the line breaks as the dumper wrote them.
        std::ofstream(file, std::ios::binary) << text;
        std::vector<std::string> argv = {"/usr/bin/node",
                                         VARNEL_SOURCE_DIR "/tests/configurator/ui/read_dump.js",
                                         json ? "json" : "js", file};
        argv.insert(argv.end(), paths.begin(), paths.end());
        const ProgramResult r = RunProgram(argv);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(r.exitCode, 0) << r.err << "\n" << text;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // If node fails or prints too little, the missing answers become empty strings, so callers
        // can index the result by path position without running past its end.
        lines.resize(paths.size());
        return lines;
    }

    CQVConfiguration* gate = nullptr;
    CNorqString oldFolder;
};

// Texts and keys holding quotes, backslashes, control characters, line breaks, tabs,
// ampersands, non-ASCII letters and numbers that are not finite.
const char kNasty[] = "a\"b\\c'd\x01" "e\tf\r\ng\rh\ni & \xc3\xbc \x7f";
const char kNastyJson[] = "\"a\\\"b\\\\c'd\\u0001e f g h i &amp; \xc3\xbc \x7f\"";

TEST_F(CfgDumperTest, EveryOptionGivesJsonThatParses) {
    CCFGObject* root = gate->RootObject();
    root->AddChild("NOTE", CVariant(kNasty));
    root->AddChild(kNasty, CVariant(1));
    root->AddChild("RATIO", CVariant(std::numeric_limits<double>::infinity()));
    root->AddChild("NOTNUM", CVariant(std::nan("")));
    // The same text as dynamic data of the root object, under the dumper's store path. It is read
    // back at the end with option 0x8.
    GetGlobalStore().SetString("SN41.DYNDATA.CDATA.CFG_GATE.NOTE", kNasty);
    // All four option words contain 0x8000, so strict JSON is required of each. The last two
    // combine many record options to bring the awkward texts through more of the output.
    for (uint32_t options : {0x8000u, 0x8020u, 0x8000u | 0x1 | 0x4 | 0x8 | 0x10 | 0x200 | 0x400 |
                                                   0x2000 | 0x4000 | 0x10000 | 0x80000000u,
                             0x8000u | 0x20 | 0x2 | 0x40 | 0x800 | 0x1000 | 0x20000}) {
        const CNorqString text = Dump(options);
        // With 0x8000 the dump is a single line: neither the layout nor the texts may leave a raw
        // line break or tab in it.
        EXPECT_EQ(text.find_first_of("\n\t"), CNorqString::npos) << options;
        // The second path spells the key as it is after parsing, so 0x01 is a real character
        // again, whereas the spaces and &amp; are part of the dumped key and stay.
        const auto v = Read(text, {"cfgobj/data/NOTE", "cfgobj/data/a\"b\\c'd\x01" "e f g h i &amp; \xc3\xbc \x7f",
                                   "cfgobj/data/RATIO", "cfgobj/data/NOTNUM", "ident", "bitmask"});
        EXPECT_EQ(v[0], kNastyJson) << options;
        EXPECT_EQ(v[1], "1") << "the key escaped as the texts are";
        // JSON has no notation for infinity or NaN, so both numbers are written as null to keep
        // the text parseable.
        EXPECT_EQ(v[2], "null");
        EXPECT_EQ(v[3], "null");
        EXPECT_EQ(v[4], "\"CFG_GATE\"");
        EXPECT_EQ(v[5], std::to_string(options));
    }
    const auto dyn = Read(Dump(0x8008), {"cfgobj/dyndata/NOTE"});
    EXPECT_EQ(dyn[0], kNastyJson);
}

TEST_F(CfgDumperTest, WithoutJsonTheTextIsAnObjectLiteral) {
    CCFGObject* root = gate->RootObject();
    root->AddChild("NOTE", CVariant(kNasty));
    root->AddChild("we\"ird-key", CVariant(2));
    root->AddChild("1X", CVariant(3));
    root->AddChild("_ok", CVariant(4));
    const CNorqString text = Dump(0x20);
    // A key that is no plain identifier is put in single quotes. No comma follows here because
    // this key comes last in its record, although it was added before 1X and _ok.
    EXPECT_NE(text.find("\n\t'we\\\"ird-key': 2\n"), CNorqString::npos) << text;
    EXPECT_NE(text.find("\n\t'1X': 3,\n"), CNorqString::npos);
    EXPECT_NE(text.find("\n\t_ok: 4,\n"), CNorqString::npos);
    EXPECT_NE(text.find("\nbasetype: 'configuration',\n"), CNorqString::npos);
    EXPECT_NE(text.find("\n'000_TONE':\n{\n"), CNorqString::npos) << "keyed with its quotes";
    EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
    // With 0x20 the lists become objects keyed by a three-digit index and the name. In the literal
    // the quotes around such a key are syntax, so the path has none.
    const auto v = Read(text, {"cfgobj/data/NOTE", "cfgobj/data/we\"ird-key",
                               "cfgobj/attributes/001_LEAF/cfgobjs/001_CFG_FRAME/info/index"},
                        false);
    EXPECT_EQ(v[0], kNastyJson);
    EXPECT_EQ(v[1], "2");
    EXPECT_EQ(v[2], "1");
}

TEST_F(CfgDumperTest, RecordsFieldByField) {
    CCFGObject* root = gate->RootObject();
    // In this field line breaks become <br> instead of spaces, with CR LF again counting as one,
    // and a break already written as &lt;br&gt; is decoded to the same tag.
    root->AddChild("XTYPECODE", CVariant("a\r\nb\nc\rd&lt;br&gt;e"));
    const auto v = Read(
        Dump(0x8000),
        {"basetype", "guid", "info/rootobj", "info/complete", "cfgobj/basetype", "cfgobj/ident",
         "cfgobj/guid", "cfgobj/info", "cfgobj/data/NAME", "cfgobj/data/ID",
         "cfgobj/data/VISITED", "cfgobj/data/XTYPECODE", "cfgobj/attributes/0/ident",
         "cfgobj/attributes/0/info", "cfgobj/attributes/0/values/0/ident",
         "cfgobj/attributes/0/values/0/info", "cfgobj/attributes/1/info",
         "cfgobj/attributes/1/cfgobjs/1/info", "cfgobj/attributes/1/cfgobjs/1/attributes/0/ident",
         "cfgobj/flags", "hiddenobjs", "cfgobj/bom"});
    // Matched to the paths above by position, so a path added there needs its entry at the same
    // place here. The records are compared as text, which also fixes the order of their fields.
    const char* expected[] = {
        "\"configuration\"", "undefined", "\"CFG_GATE\"", "true", "\"cfgobj\"", "\"CFG_GATE\"",
        "undefined", // the option word 0x8000 alone: the object's GUID
        R"({"depth":0,"focused":true,"init":true,"visited":true,"complete":true})",
        "\"T_GATE\"", "undefined", "undefined", "\"a<br>b<br>c<br>d<br>e\"", "\"TONE\"",
        R"({"index":0,"type":"unknown","value":"OAK","required":false,"enabled":true,)"
        R"("guienabled":true,"visible":true,"focused":false,"assigned":true,"multivalued":false})",
        "\"OAK\"", R"({"index":0,"enabled":true,"guienabled":true,"visible":true})",
        R"({"index":1,"type":"objlist","size":2,"required":true,"enabled":true,)"
        R"("guienabled":true,"visible":true,"focused":true})",
        R"({"index":1,"depth":1,"focused":false,"init":false,"visited":false,"complete":true})",
        "\"DEPTH\"", "undefined", "undefined", "undefined"};
    // Entry 6 is compared with itself because a GUID has no predictable value; its length is
    // checked below instead.
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(v[i], i == 6 ? v[i] : expected[i]) << i;
    // 36 characters of GUID and the two quotes around the JSON string.
    EXPECT_EQ(v[6].size(), 38u) << "the object's own GUID: " << v[6];
}

TEST_F(CfgDumperTest, OptionsAddAndLeaveOutRecords) {
    CCFGObject* root = gate->RootObject();
    // Flags come in two notations: a JSON object for TONE, here with a line break between its
    // members, and a name = value line for LEAF. The flags row below expects the first as a nested
    // object, not as a string.
    ASSERT_TRUE(root->SetValue("TONE.BDATA5", CVariant("{\"CFGQtyEnable\":\"1\",\n\"X\":\"y\"}"),
                               nullptr));
    ASSERT_TRUE(root->SetValue("LEAF.BDATA5", CVariant("CFGHiddenStructure = 1"), nullptr));
    CQVSStore& store = GetGlobalStore();
    // BDATA holds entries of an attribute, addressed by object and attribute; ADATA holds entries
    // of a value and therefore has the value's name as one more step.
    store.SetString("SN41.DYNDATA.BDATA.CFG_GATE.TONE.X", "t");
    store.SetString("SN41.DYNDATA.ADATA.CFG_GATE.TONE.OAK.Y", "v");
    struct Case {
        uint32_t options;
        const char* path;
        // Null stands for a GUID, of which only the length can be checked.
        const char* value;
    };
    // Rows with and without a bit belong together: 0x8008 gives the attribute's dyndata and 0x8000
    // leaves it undefined, and 0x20000 empties the child's attribute list but keeps the root's. In
    // the row with 0x18020 the single quotes are part of the JSON key, so the path has to contain
    // them.
    const Case cases[] = {
        {0x8004, "cfgobj/attributes/0/flags", R"({"CFGQtyEnable":"1","X":"y"})"},
        {0x8008, "cfgobj/attributes/0/dyndata", R"({"X":"t"})"},
        {0x8008, "cfgobj/attributes/0/values/0/dyndata", R"({"Y":"v"})"},
        {0x8000, "cfgobj/attributes/0/dyndata", "undefined"},
        {0x18000, "hiddenobjs/0/ident", "\"CFG_FRAME\""},
        {0x18020, "hiddenobjs/'000_CFG_FRAME'/info/depth", "1"},
        {0x80008000, "__stored_object_type", "\"CsConfiguration\""},
        {0x80008000, "cfgobj/__stored_object_type", "\"CsCfgObject\""},
        {0x80008000, "cfgobj/attributes/0/__stored_object_type", "\"CsAttribute\""},
        {0x80008000, "cfgobj/attributes/0/values/0/__stored_object_type", "\"CsValue\""},
        {0x8800, "cfgobj/attributes/1/cfgobjs/0", R"({"basetype":"cfgobj","ident":"CFG_FRAME",)"},
        {0x28000, "cfgobj/attributes/1/cfgobjs/0/attributes", "[]"},
        {0x28000, "cfgobj/attributes/0/ident", "\"TONE\""},
        {0x8000, "cfgobj/attributes/1/cfgobjs/0/attributes/0/ident", "\"DEPTH\""},
        {0xC000, "cfgobj/attributes/1/cfgobjs/0/guid", nullptr}, // the child's own GUID
        {0xC000, "guid", nullptr},                               // a new one
        {0x9000, "cfgobj/attributes/0/values/0/data", "undefined"},
        {0x8200, "cfgobj/bom", "[]"},
    };
    // Every row makes its own dump and its own node run, so no option of one row affects another.
    // The 0x8800 row gives just the beginning of a record and is compared as a prefix.
    for (const Case& c : cases) {
        const std::string got = Read(Dump(c.options), {c.path})[0];
        if (!c.value)
            EXPECT_EQ(got.size(), 38u) << c.path;
        else if (c.options == 0x8800)
            EXPECT_EQ(got.rfind(c.value, 0), 0u) << got;
        else
            EXPECT_EQ(got, c.value) << std::hex << c.options << " " << c.path;
    }
    // An object never visited: head and info only.
    const auto unvisited = Read(Dump(0x8800), {"cfgobj/attributes/1/cfgobjs/0/data",
                                               "cfgobj/attributes/1/cfgobjs/0/info/visited",
                                               "cfgobj/data/NAME"});
    // With 0x800 the unvisited child loses its data, while the root, which has been visited, keeps
    // its own in the same dump.
    EXPECT_EQ(unvisited[0], "undefined");
    EXPECT_EQ(unvisited[1], "false");
    EXPECT_EQ(unvisited[2], "\"T_GATE\"");
}

TEST_F(CfgDumperTest, ActivePairAndSelectedValues) {
    CQVConfiguration* door = Configure("CFG_DOOR");
    ASSERT_NE(door, nullptr);
    // 0x40 leaves out values that are not selected and closes the gap: COLOR has RED at index 0
    // and nothing at index 1. Attribute 2 has a numeric range, so its info carries the limits.
    const auto values = Read(Dump(0x8040, door), {"cfgobj/attributes/0/ident",
                                                  "cfgobj/attributes/0/values",
                                                  "cfgobj/attributes/1/values/0/ident",
                                                  "cfgobj/attributes/1/values/1",
                                                  "cfgobj/attributes/2/info/min",
                                                  "cfgobj/attributes/2/info/maxincl"});
    EXPECT_EQ(values[0], "\"HANDLE\"");
    EXPECT_NE(values[1].find("\"ident\":\"STEEL\""), std::string::npos) << values[1];
    EXPECT_EQ(values[1].find("BRASS"), std::string::npos) << "not selected";
    EXPECT_EQ(values[2], "\"RED\"");
    EXPECT_EQ(values[3], "undefined");
    EXPECT_EQ(values[4], "500");
    EXPECT_EQ(values[5], "true");
    // Without 0x40 all values are listed again, so index 2 here also counts the unselected ones.
    const auto conditions = Read(Dump(0x8010, door), {"cfgobj/attributes/1/conditions",
                                                      "cfgobj/attributes/1/values/2/conditions"});
    // The condition's description evaluated with the door's object and data.
    EXPECT_NE(conditions[0].find("cond: 'WIDTH >= 800', val: false"), std::string::npos)
        << conditions[0];
    EXPECT_NE(conditions[1].find("ident: 'CC_GOLD'"), std::string::npos) << conditions[1];
    EXPECT_EQ(Read(Dump(0x8000, door), {"cfgobj/attributes/1/conditions"})[0], "undefined");
    // Only the attributes in view with 0x2 (HANDLE and FRAME are on level 2).
    const auto inView = Read(Dump(0x8002, door), {"cfgobj/attributes"});
    EXPECT_EQ(inView[0].find("HANDLE"), std::string::npos);
    EXPECT_NE(inView[0].find("\"ident\":\"WIDTH\""), std::string::npos);

    // Index 1 is the second object under LEAF. From here on it has the focus instead of the root.
    ASSERT_TRUE(gate->SetActiveChild("LEAF", 1));
    // Either bit makes the dump start at the active object: cfgobj is the child at depth 1, while
    // info/rootobj still names the gate.
    for (uint32_t options : {0x8002u, 0x8100u}) {
        const auto active = Read(Dump(options), {"info/rootobj", "cfgobj/ident",
                                                 "cfgobj/info/focused", "cfgobj/info/depth"});
        EXPECT_EQ(active[0], "\"CFG_GATE\"");
        EXPECT_EQ(active[1], "\"CFG_FRAME\"");
        EXPECT_EQ(active[2], "true");
        EXPECT_EQ(active[3], "1");
    }
    // Without those bits the dump starts at the root again, whose focused flag is now false
    // because the child has the focus.
    EXPECT_EQ(Read(Dump(0x8000), {"cfgobj/info/focused"})[0], "false") << "root not active";
}

// Stands in for the application services with a fixed table. A text without an entry comes back
// unchanged and still with true, so the dumper can tell a missing translation only by comparing
// the result with the input.
class TranslatingApp : public CAppServices {
public:
    bool Translate(CNorqString& out, const CNorqString& text, int) override {
        // The gate's name is found under its joined key, the frame's only under the plain name,
        // which exercises the second lookup. The line break in the first entry must arrive as
        // <br>.
        const std::map<CNorqString, CNorqString> table = {{"G", "Gate\r\ncode"},
                                                          {"1___T_GATE", "The gate"},
                                                          {"T_FRAME", "Frame"}};
        const auto at = table.find(text);
        out = at == table.end() ? text : at->second;
        return true;
    }
    bool TranslateAttribute(CNorqString& out, const CNorqString& text, int) override {
        out = text == "TONE" ? CNorqString("Tone $x") : text;
        return true;
    }
};

TEST_F(CfgDumperTest, TranslationsAndBills) {
    TranslatingApp app;
    // Taken from the current application before the switch, so that lookups made while this one is
    // active still reach the fixture's database.
    app.SetDBServer(GetApp()->GetDBServer());
    SetApp(&app);
    const auto v = Read(Dump(0x8001), {"cfgobj/data/TYPECODE_TRANS", "cfgobj/data/NAME_TRANS",
                                       "cfgobj/attributes/0/info/trans",
                                       "cfgobj/attributes/1/cfgobjs/0/data/NAME_TRANS",
                                       "cfgobj/attributes/1/cfgobjs/0/data/TYPECODE_TRANS"});
    // The object is local to this test, and TearDown calls GetApp(), so it has to be withdrawn
    // before it goes out of scope. The door below is configured without these translations.
    SetApp(nullptr);
    EXPECT_EQ(v[0], "\"Gate<br>code\"");
    EXPECT_EQ(v[1], "\"The gate\"");
    // Two steps in order: the dollar sign becomes &#x24;, then the ampersand of that becomes
    // &amp;.
    EXPECT_EQ(v[2], "\"Tone &amp;#x24;x\"");
    EXPECT_EQ(v[3], "\"Frame\"") << "the name's own translation when the joined one is none";
    EXPECT_EQ(v[4], "undefined") << "unchanged";

    CQVConfiguration* door = Configure("CFG_DOOR");
    ASSERT_NE(door, nullptr);
    // Has to run before the dump, which writes the bill items and totals computed here: 0x200
    // gives the list at the object, 0x2000 the bill of the whole configuration.
    door->RootObject()->UpdateBOM(door->RootData());
    // The selected values' items (HANDLE STEEL, COLOR RED) with their prices, then the child's
    // item and the child's bill; the root's bill nests its item list.
    const auto bom = Read(Dump(0xA200, door),
                          {"cfgobj/bom/0/part", "cfgobj/bom/0/quantity", "cfgobj/bom/0/price",
                           "cfgobj/bom/1/part", "cfgobj/bom/1/price", "cfgobj/bom/2/part",
                           "cfgobj/bom/2/sumbom", "cfgobj/bom/3/part", "bom/PRICE_TOTAL",
                           "bom/ITEMS/1/XTYPECODE", "bom/ITEMS/3/ITEMS"});
    // The total is the sum of the two priced values, 15 + 7.5 = 22.5; the frame's entries add
    // nothing to it.
    EXPECT_EQ(bom, (std::vector<std::string>{"\"M-STEEL\"", "1", "15", "\"M-RED\"", "7.5",
                                             "\"CFG_FRAME\"", "true", "\"FRAME\"", "22.5",
                                             "\"R\"", "[]"}));
    EXPECT_EQ(Read(Dump(0x8000, door), {"bom"})[0], "undefined");
}

TEST_F(CfgDumperTest, InformationFilesOnlyFromTheCatalogueFolder) {
    std::filesystem::create_directories(Path("catalog/docs"));
    // The catalogue folder is a subfolder of the test folder, which leaves room for a file beside
    // it that exists but must not be read.
    GetApp()->SetProgramFolder(Path("catalog").c_str());
    std::ofstream(Path("catalog/docs/info.html"))
        << "<html><body class=\"i\">Cost: 5$ \"now\"</body></html>";
    std::ofstream(Path("outside.html")) << "secret";
    CCFGObject* root = gate->RootObject();
    root->AddChild("INFOFILE", CVariant(Path("catalog/docs/info.html")));
    auto v = Read(Dump(0x8400), {"cfgobj/data/INFOFILE_PATH", "cfgobj/data/INFOFILE_CONTENT",
                                 "cfgobj/data/INFOFILE"});
    EXPECT_EQ(v[0], "\"" + Path("catalog/docs/info.html") + "\"");
    // The content is dumped as a JSON string, so its quotes are escaped, and its dollar sign is
    // encoded in the same two steps as in translations.
    EXPECT_EQ(v[1], R"("<html><body class=\"i\">Cost: 5&amp;#x24; \"now\"</body></html>")");
    // With this setting the html element is dropped and body becomes a div that keeps its
    // attributes; a space remains at the end. The store is global, so the setting is deleted right
    // after the dump to keep it from later ones.
    GetGlobalStore().SetString("CATALOG.CLEANUPHTML", "true");
    v = Read(Dump(0x8400), {"cfgobj/data/INFOFILE_CONTENT"});
    GetGlobalStore().Delete("CATALOG.CLEANUPHTML");
    EXPECT_EQ(v[0], R"("<div class=\"i\">Cost: 5&amp;#x24; \"now\"</div> ")");

    EnableLog();
    // The path starts with the catalogue folder as text but leaves it through "..", so comparing
    // prefixes of the raw text would accept it. The field itself is still dumped as given; only
    // the path and content fields are left out.
    root->AddChild("INFOFILE", CVariant(Path("catalog/../outside.html")));
    v = Read(Dump(0x8400), {"cfgobj/data/INFOFILE_PATH", "cfgobj/data/INFOFILE_CONTENT",
                            "cfgobj/data/INFOFILE"});
    EXPECT_EQ(v[0], "undefined");
    EXPECT_EQ(v[1], "undefined");
    EXPECT_EQ(v[2], "\"" + Path("catalog/../outside.html") + "\"");
    EXPECT_NE(LogText().find("outside the catalogue folder"), std::string::npos);
}

TEST_F(CfgDumperTest, DepthLimitEndsAPrototypeContainingItself) {
    // The limit is set to 3 and the loop below builds four levels, so the deepest one lies just
    // beyond it.
    SetCfgMaxTreeDepth(3);
    CQVConfiguration* nest = Configure("CFG_NEST");
    ASSERT_NE(nest, nullptr);
    // Four levels below the root, each made the way an edited child gets its children.
    CCFGObject* object = nest->RootObject();
    CCFGData* data = nest->RootData();
    // The object tree and the data tree are walked in step, because InstChildNodes takes a
    // matching pair. It runs at levels 1 to 3 and creates levels 2 to 4; level 4 stays without
    // children of its own.
    for (int level = 1; level <= 4; ++level) {
        CCFGObject* child = object->GetChildObjectAt("INNER", 0);
        CCFGData* childData = data->GetChildDataAt("INNER", 0);
        ASSERT_TRUE(child && childData) << level;
        if (level < 4)
            nest->InstChildNodes(child, childData);
        object = child;
        data = childData;
    }
    EnableLog();
    // One step down the tree. substr(7) cuts off the leading "cfgobj/", so appending the remainder
    // goes one level deeper for each repetition.
    const std::string inner = "cfgobj/attributes/0/cfgobjs/0/";
    const auto v = Read(Dump(0x8000, nest),
                        {"cfgobj/ident", inner + "info/depth", inner + inner.substr(7) + "info/depth",
                         inner + inner.substr(7) + inner.substr(7) + "info/depth",
                         inner + inner.substr(7) + inner.substr(7) + "attributes/0/cfgobjs"});
    EXPECT_EQ(v[0], "\"CFG_NEST\"");
    EXPECT_EQ(v[1], "1");
    EXPECT_EQ(v[2], "2");
    EXPECT_EQ(v[3], "3");
    EXPECT_EQ(v[4], "[]") << "level 4 is beyond the limit";
    // A second dump that meets the same limit: the log must hold the message once for both, not
    // once per dump.
    Dump(0x8000, nest);
    const std::string log = LogText();
    const size_t first = log.find("the configuration dump");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("the configuration dump", first + 1), std::string::npos) << log;
}

TEST_F(CfgDumperTest, SessionConfigurationOrEmptyObject) {
    EXPECT_EQ(Read(DumpSessionConfiguration("SN41", 0x8000), {"ident"})[0], "\"CFG_GATE\"");
    // An unknown configuration name or session gives an empty object instead of an empty string,
    // so a caller can parse the result in any of these cases.
    EXPECT_EQ(DumpSessionConfiguration("SN41", 0x8000, "NOPE"), "{}");
    EXPECT_EQ(DumpSessionConfiguration("SN9", 0x8000), "{}");
    CCFGDumper dumper;
    // Filled beforehand to show that a dump with nothing to write does not return text left from
    // earlier use.
    CNorqString out = "stale";
    EXPECT_EQ(dumper.Dump(out, nullptr), "");
    // A configuration that was never set up has no root object and data, and is treated like a
    // null pointer.
    CQVConfiguration empty;
    EXPECT_EQ(dumper.Dump(out, &empty), "") << "no root pair";
}

} // namespace
