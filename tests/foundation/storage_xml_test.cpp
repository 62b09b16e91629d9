// Storage XML: the exact bytes of exported documents (plain, gzip and
// enciphered), round trips of every value type, and the reader's handling
// of item names, aliases, objects and failures.

#include "foundation/app_services.h"
#include "foundation/key_hash.h"
#include "foundation/log_file.h"
#include "foundation/qv_crypt_compress.h"
#include "foundation/storage_xml.h"
#include "foundation/system_utils.h"
#include "store_test_object.h"

#include "tests/support/scratch_dir.h"
#include "tests/support/scratch_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

const std::string kGoldenDir = VARNEL_SOURCE_DIR "/tests/foundation/data/storage_xml/";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An object-model test object with the storage-XML reader's hooks recorded.
class XmlObject : public TestContainer {
public:
    explicit XmlObject(int typeId = QVOBJ_CONTAINER) : TestContainer(typeId) {}
    XmlObject* Clone() const override { return new XmlObject(*this); }
    bool SetID(const char* text) override {
        id = text;
        return true;
    }
    void SetObjectName(const char* text) override { objectName = text; }
    int GetSetFlags() const override { return setFlags; }
    void SetSetFlags(int flags) override { setFlags = flags; }
    // Keeps the version number handed over after loading; promoted stays -1 if the call never
    // comes.
    int OnLoaded(int level) override {
        promoted = level;
        return 0;
    }

    std::string id, objectName;
    int setFlags = 0;
    int promoted = -1;
};

// Writes XmlObjects in the serializer's element form.
class TestSerializer : public ISerializator {
public:
    void Serialize(CNorqString& out, IQVObject* object) override {
        CBigNorqStringBuffer buffer(256, 256, 25);
        SerializeToBuffer(object, buffer);
        out = buffer.GetText();
    }
    // Writes one object and recurses for children that are objects themselves, whose element then
    // stands inside the value element in place of a CDATA section. An object that is not an
    // XmlObject gives false and writes nothing.
    bool SerializeToBuffer(IQVObject* object, CBigNorqStringBuffer& out) override {
        auto* o = dynamic_cast<XmlObject*>(object);
        if (!o)
            return false;
        out << "<obj type=\"" << long(o->GetTypeId()) << "\" name=\"" << o->id.c_str()
            << "\" version=\"3\">\n";
        for (int i = 0; i < o->GetChildCount(); ++i) {
            CNorqString name;
            CVariant v;
            o->GetChildAt(i, name, &v);
            // vt_type is the bare type and type the whole type word. The cast to int32_t comes
            // before the widening to long, so a word with the top bit set is written as a negative
            // number.
            out << "<item name=\"" << name << "\">\n<value vt_type=\"" << long(v.GetType())
                << "\" type=\"" << long(static_cast<int32_t>(v.GetTypeWord())) << "\">";
            if (IQVObject* nested = v.GetObject())
                SerializeToBuffer(nested, out);
            else
                out << "<![CDATA[" << v.ToString() << "]]>";
            out << "</value>\n</item>\n";
        }
        out << "</obj>\n";
        return true;
    }
};

// Stands in for the application's object factory and notes catalogue and operator requests in
// asked, in order. Create and CreateOperator return new objects, but GetCatalogObject returns the
// factory's own member, which a caller must copy and never delete.
class TestFactory : public IQVObjectFactory {
public:
    IQVObject* Create(int typeId) override { return new XmlObject(typeId); }
    IQVObject* GetCatalogObject(const char* name) override {
        asked.push_back(std::string("catalog:") + name);
        return std::string(name) == "CAT" ? &catalog : nullptr;
    }
    IQVObject* CreateOperator(int typeId, const char* name) override {
        asked.push_back("op:" + std::to_string(typeId) + ":" + name);
        auto* op = new XmlObject(typeId);
        op->id = name;
        return op;
    }
    XmlObject catalog{QVOBJ_CONTAINER};
    std::vector<std::string> asked;
};

// The tests share one global store, which is emptied before and after each of them. The serializer
// and factory set in SetUp are members of the fixture, so TearDown must take them out again before
// the fixture is destroyed, or the global pointers would dangle.
class StorageXml : public ::testing::Test {
protected:
    void SetUp() override {
        store.Clear();
        store.SetSerializator(&serializer);
        SetQVObjectFactory(&factory);
        // The files of these tests are the catalogue's own.
        savedFolder = GetApp()->GetProgramFolder();
        GetApp()->SetProgramFolder(dir.path());
    }
    void TearDown() override {
        GetApp()->SetProgramFolder(savedFolder);
        store.Clear();
        store.SetSerializator(nullptr);
        SetQVObjectFactory(nullptr);
    }
    std::string LogText() { return log.Text(); }
    // Every value type below GOLD.
    void FillGold() {
        store.SetInt("GOLD.B", 5);
        store.SetString("GOLD.C", "x<y");
        // Holds the characters that the text escaping treats: line feed, carriage return,
        // backslash, quote, ampersand and angle brackets.
        store.SetString("GOLD.S", "line1\nline2\r\\end \"q\" & <b>");
        store.SetDouble("GOLD.D", 2.5);
        store.SetBool("GOLD.YES", true);
        store.SetJsType("GOLD.NUL", QVSJS_NULL);
        store.SetJsType("GOLD.UND", QVSJS_UNDEFINED);
        store.SetTechValue("GOLD.T",
                           "\xc2\xb0"
                           "C",
                           "T&P", 12.5);
        store.SetInt("GOLD.ARR[0]", 1);
        store.SetString("GOLD.ARR[1]", "two");
        store.SetNodeType("GOLD.EMPTYARR", QVS_ARRAY);
        store.SetNodeType("GOLD.EMPTYMAP", QVS_MAP);
        store.SetString("GOLD.NODE.X", "x");
        // The last argument tells an absolute target from a relative one. B is found beside the
        // alias, so the link still works after an import under another path, while SN1.A<B is kept
        // as text and need not exist.
        store.SetAlias("GOLD.LINK", "B", false, false);
        store.SetAlias("GOLD.ABS", "SN1.A<B", false, true);
        QVSKeyList odd;
        odd.Parse("GOLD", QVSKeyList::MODE_SCRIPT);
        // The last key is interned and appended directly, so its backslash, quote and brackets do
        // not pass through path parsing.
        odd.PushBack(GetKeyRegistry()->Intern("we\\ird\"<name>"));
        store.SetString(odd, "odd");
        auto* object = new XmlObject;
        object->id = "O1";
        object->Put("K", CVariant(5));
        auto* nested = new XmlObject;
        nested->id = "N1";
        nested->Put("S", CVariant("t"));
        object->AddChild("CHILD", nested);
        ASSERT_TRUE(store.SetObject("GOLD.OBJ", object, false));
    }
    CNorqString Export(const char* path) {
        CBigNorqStringBuffer buffer(1024, 1024, 25);
        EXPECT_TRUE(store.ExportXML(path, buffer)) << path;
        return buffer.GetText();
    }
    // The golden document with its path attribute changed.
    static std::string WithPath(std::string doc, const std::string& path) {
        // The path attribute is the one place where the documents of two sub-trees with the same
        // content differ. It must be present in doc: after a failed search, replace throws
        // std::out_of_range.
        const std::string from = "<data path=\"GOLD\"";
        doc.replace(doc.find(from), from.size(), "<data path=\"" + path + "\"");
        return doc;
    }

    // log is built from dir, so dir has to be declared first; it is then also destroyed after log.
    ScratchDir dir;
    ScratchLog log{dir};
    CNorqString savedFolder;
    CQVSStore& store = GetGlobalStore();
    TestSerializer serializer;
    TestFactory factory;
    CQVSirrXMLManager manager{GetGlobalStore()};
};

} // namespace

TEST(StorageXmlText, EscapingIsSymmetric) {
    const CNorqString raw = "a&b\"c<d>e\\f\rg\nh\\";
    // XML's special characters become entities, the backslash is doubled, and line breaks become a
    // backslash with r or n. Doubling the backslash keeps a real one apart from those pairs when
    // the text is read back.
    EXPECT_EQ(EscapeStorageText(raw), "a&amp;b&quot;c&lt;d&gt;e\\\\f\\rg\\nh\\\\");
    // The reader has replaced the entities already; the backslash forms go.
    EXPECT_EQ(UnescapeStorageText("a&b\"c<d>e\\\\f\\rg\\nh\\\\"), raw);
    EXPECT_EQ(UnescapeStorageText("x\\ty\\"), "x\\ty\\") << "other pairs and an end stay";
    EXPECT_EQ(UnescapeStorageText("plain"), "plain");
}

TEST_F(StorageXml, SmallDocumentExactBytes) {
    // B is set first, yet C is expected first: the output does not follow the order of insertion.
    // In the type attribute 7 marks a string and 5 an integer.
    store.SetInt("A.B", 5);
    store.SetString("A.C", "x<y");
    EXPECT_EQ(Export("A"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<data path=\"A\" version=\"2.4\" build=\"2291\">\n"
                           "<item name=\"C\">\n<value type=\"7\">x&lt;y</value>\n</item>\n"
                           "<item name=\"B\">\n<value type=\"5\">5</value>\n</item>\n"
                           "</data>\n")
        << "names run in key (hash) order: C before B";
}

TEST_F(StorageXml, GoldenDocumentPlainGzipEnciphered) {
    FillGold();
    // VARNEL_UPDATE_GOLDEN=1 writes the golden file anew (to be read and
    // checked by hand before it is committed).
    if (getenv("VARNEL_UPDATE_GOLDEN")) {
        fs::create_directories(kGoldenDir);
        std::ofstream(kGoldenDir + "gold.xml", std::ios::binary) << Export("GOLD");
    }
    const std::string golden = ReadFile(kGoldenDir + "gold.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(Export("GOLD"), golden);

    const std::string plain = dir / "gold.xml";
    ASSERT_TRUE(manager.ExportFile("GOLD", plain.c_str(), false));
    EXPECT_EQ(ReadFile(plain), golden);

    const std::string gz = dir / "gold.xml.gz";
    ASSERT_TRUE(manager.ExportGzFile("GOLD", gz.c_str()));
    EXPECT_EQ(system(("gzip -t '" + gz + "'").c_str()), 0);
    EXPECT_EQ(system(("gzip -dc '" + gz + "' > '" + dir / "unzipped.xml" + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "unzipped.xml"), golden);

    // 0 stands for no setting at all and must come first, because the setting stays in the store
    // for the next round. Without it the file begins with NQCRYPT001, with 2 it begins with
    // NQCRYPT002. The setting lies outside GOLD, so the deciphered text is the golden document
    // both times.
    for (int version : {0, 2}) {
        if (version)
            store.SetInt("CATALOG.STORAGE.NQCRYPT_VERSION", version);
        const std::string enc = dir / ("gold" + std::to_string(version) + ".nq");
        ASSERT_TRUE(manager.ExportFile("GOLD", enc.c_str(), true));
        EXPECT_EQ(ReadFile(enc).substr(0, 10), version == 2 ? "NQCRYPT002" : "NQCRYPT001");
        QVCryptCompress crypt(0);
        CNorqString deciphered;
        ASSERT_TRUE(crypt.ReadFileToString(enc.c_str(), deciphered));
        EXPECT_EQ(deciphered, golden);
    }
}

TEST_F(StorageXml, EveryValueTypeRoundTripsThroughEveryFileKind) {
    FillGold();
    const std::string golden = ReadFile(kGoldenDir + "gold.xml");
    const std::string plain = dir / "p.xml", gz = dir / "g.xml.gz", enc = dir / "e.nq";
    ASSERT_TRUE(manager.ExportFile("GOLD", plain.c_str(), false));
    ASSERT_TRUE(manager.ExportGzFile("GOLD", gz.c_str()));
    ASSERT_TRUE(manager.ExportFile("GOLD", enc.c_str(), true));

    // Each row imports the same content by another route. The last one reads the plain file with
    // the enciphered flag set, which must work as well: the flag allows a container but does not
    // demand one.
    struct Kind {
        const char* target;
        std::function<bool()> import;
    } kinds[] = {
        {"SN1.PLAIN", [&] { return manager.ImportFile("SN1.PLAIN", plain.c_str(), false); }},
        {"SN1.GZ", [&] { return manager.ImportGzFile("SN1.GZ", gz.c_str()); }},
        {"SN1.ENC", [&] { return manager.ImportFile("SN1.ENC", enc.c_str(), true); }},
        {"SN1.PLAIN2", [&] { return manager.ImportFile("SN1.PLAIN2", plain.c_str(), true); }},
    };
    for (const Kind& k : kinds) {
        ASSERT_TRUE(k.import()) << k.target;
        // The sub-tree read back writes the same document (an empty map is
        // the one thing that does not come back).
        std::string want = WithPath(golden, k.target);
        const std::string emptyMap = "<item name=\"EMPTYMAP\">\n</item>\n";
        want.erase(want.find(emptyMap), emptyMap.size());
        // Exporting again from the new place and comparing whole documents covers the values that
        // the single checks below leave out, null and undefined for instance.
        EXPECT_EQ(Export(k.target), want) << k.target;

        const std::string t = k.target;
        CNorqString text;
        EXPECT_TRUE(store.GetString((t + ".S").c_str(), text));
        EXPECT_EQ(text, "line1\nline2\r\\end \"q\" & <b>");
        EXPECT_EQ(store.GetType((t + ".EMPTYARR").c_str()), QVS_ARRAY);
        EXPECT_EQ(store.GetCount((t + ".EMPTYARR").c_str()), 0);
        EXPECT_FALSE(store.Exists((t + ".EMPTYMAP").c_str()));
        EXPECT_EQ(store.GetType((t + ".ARR").c_str()), QVS_ARRAY);
        EXPECT_TRUE(store.GetString((t + ".LINK").c_str(), text));
        EXPECT_EQ(text, "5") << "the relative alias reads through to B";
        CNorqString target;
        EXPECT_TRUE(store.GetAlias((t + ".ABS").c_str(), target));
        EXPECT_EQ(target, "SN1.A<B");
        double number = 0;
        CNorqString unit, dimension;
        EXPECT_TRUE(store.GetTechValueParts((t + ".T").c_str(), number, unit, dimension));
        EXPECT_EQ(number, 12.5);
        EXPECT_EQ(unit, "\xc2\xb0"
                        "C");
        EXPECT_EQ(dimension, "T&P");
        IQVSObject* object = nullptr;
        ASSERT_TRUE(store.GetNode((t + ".OBJ").c_str(), object));
        auto* o = dynamic_cast<XmlObject*>(object);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->id, "O1");
        EXPECT_EQ(o->promoted, 3) << "the version goes back to the object";
        CVariant v;
        ASSERT_TRUE(o->GetValue("CHILD.S", v));
        EXPECT_EQ(v.ToString(), "t");
    }
}

TEST_F(StorageXml, ImportKeepsItsPlaceWhateverTheNames) {
    store.SetString("OUTSIDE", "keep");
    // The names here could lead the reader astray: ROOT and * could be taken for special paths,
    // BAD[-98] has an index that is refused, OUTSIDE also exists at the top of the store, N comes
    // twice, one name holds escapes and one consists of indexes alone. What is stored must land
    // below SN1.IMP.
    const std::string file = dir.Write(
        "names.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<data path=\"X\" version=\"2.4\" "
                     "build=\"2291\">\n"
                     "<item name=\"ROOT\">\n<value type=\"5\">1</value>\n</item>\n"
                     "<item name=\"*\">\n<value type=\"5\">2</value>\n</item>\n"
                     "<item name=\"BAD[-98]\">\n<value type=\"5\">3</value>\n<item name=\"IN\">\n"
                     "<value type=\"5\">4</value>\n</item>\n</item>\n"
                     "<item name=\"OUTSIDE\">\n<value type=\"7\">mine</value>\n</item>\n"
                     "<item name=\"N\">\n<value type=\"5\">1</value>\n</item>\n"
                     "<item name=\"N\">\n<value type=\"7\">42abc</value>\n</item>\n"
                     "<item name=\"a\\\\b\\nc\">\n<value type=\"7\">esc</value>\n</item>\n"
                     "<item name=\"[1][2]\">\n<value type=\"5\">7</value>\n</item>\n"
                     "<item name=\"E\"/>\n"
                     "</data>\n");
    ASSERT_TRUE(manager.ImportFile("SN1.IMP", file.c_str(), false));
    int n = 0;
    CNorqString text;
    QVSKeyList root;
    // ROOT and * are looked up through key lists in MODE_OUTSIDE; finding 1 and 2 below SN1.IMP
    // shows that they were stored as ordinary names.
    root.Parse("SN1.IMP.ROOT", QVSKeyList::MODE_OUTSIDE);
    EXPECT_TRUE(store.GetInt(root, n));
    EXPECT_EQ(n, 1);
    QVSKeyList star;
    star.Parse("SN1.IMP.*", QVSKeyList::MODE_OUTSIDE);
    EXPECT_TRUE(store.GetInt(star, n));
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(store.Exists("SN1.IMP.BAD")) << "a refused name skips its item";
    // The nested item IN goes with its parent and must not slide up one level.
    EXPECT_FALSE(store.Exists("SN1.IMP.IN"));
    EXPECT_TRUE(store.GetString("OUTSIDE", text));
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(store.GetString("SN1.IMP.OUTSIDE", text));
    EXPECT_EQ(text, "mine");
    // The first N makes an int node of value 1. The second brings the string 42abc, of which the
    // leading digits count, so the node stays an int and becomes 42.
    EXPECT_EQ(store.GetType("SN1.IMP.N"), QVS_INT) << "a string read into an int is parsed";
    EXPECT_TRUE(store.GetInt("SN1.IMP.N", n));
    EXPECT_EQ(n, 42);
    // The file writes this name with a doubled backslash and with a backslash and n; read back, it
    // is a, one backslash, b, a line feed and c.
    QVSKeyList escaped;
    escaped.Parse("SN1.IMP", QVSKeyList::MODE_SCRIPT);
    escaped.PushBack(GetKeyRegistry()->Intern("a\\b\nc"));
    EXPECT_TRUE(store.GetString(escaped, text)) << "names are un-escaped";
    EXPECT_EQ(text, "esc");
    // "[1][2]" reads as the name "1" with the index 2.
    EXPECT_TRUE(store.GetInt("SN1.IMP.1[2]", n));
    EXPECT_EQ(n, 7);
    EXPECT_EQ(store.GetCount("SN1"), 1) << "nothing landed beside the target";
}

TEST_F(StorageXml, ImportReplacesTheTargetAndAnAliasItself) {
    store.SetString("SN1.T.OLD", "old");
    store.SetString("REAL.KEEP", "keep");
    store.SetAlias("SN1.LINK", "REAL", false, true);
    store.SetInt("SRC.V", 9);
    const std::string file = dir / "src.xml";
    ASSERT_TRUE(manager.ExportFile("SRC", file.c_str(), false));

    ASSERT_TRUE(manager.ImportFile("SN1.T", file.c_str(), false));
    EXPECT_FALSE(store.Exists("SN1.T.OLD"));
    int n = 0;
    EXPECT_TRUE(store.GetInt("SN1.T.V", n));
    EXPECT_EQ(n, 9);

    // The import acts on the alias node and does not follow it: SN1.LINK turns into a map with V,
    // and REAL keeps its content without gaining V.
    ASSERT_TRUE(manager.ImportFile("SN1.LINK", file.c_str(), false));
    EXPECT_EQ(store.GetType("SN1.LINK"), QVS_MAP) << "the alias was replaced";
    EXPECT_TRUE(store.Exists("REAL.KEEP")) << "its target is untouched";
    EXPECT_FALSE(store.Exists("REAL.V"));
}

TEST_F(StorageXml, LeafValueDirectlyInData) {
    store.SetDouble("LEAF", 0.1);
    // A leaf has no children, so its value stands directly in the data element with no item around
    // it. The number is written as 0.1, not with the digits of its binary approximation, and still
    // reads back as an equal double.
    EXPECT_EQ(Export("LEAF"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<data path=\"LEAF\" version=\"2.4\" build=\"2291\">\n"
                              "<value type=\"6\">0.1</value>\n</data>\n");
    const std::string file = dir / "leaf.xml";
    ASSERT_TRUE(manager.ExportFile("LEAF", file.c_str(), false));
    ASSERT_TRUE(manager.ImportFile("SN2.COPY", file.c_str(), false));
    double d = 0;
    EXPECT_TRUE(store.GetDouble("SN2.COPY", d));
    EXPECT_EQ(d, 0.1);
}

TEST_F(StorageXml, ExportAndImportFailures) {
    CBigNorqStringBuffer buffer(64, 64, 25);
    EXPECT_FALSE(store.ExportXML("NO.SUCH", buffer));
    EXPECT_NE(LogText().find("CQVSStore::ExportXML(): Error: NO.SUCH not found.\n"),
              std::string::npos);

    const std::string file = dir / "missing.xml";
    EXPECT_FALSE(manager.ExportFile("NO.SUCH", file.c_str(), false));
    EXPECT_FALSE(fs::exists(file)) << "a failed export leaves no file";
    EXPECT_NE(LogText().find("[CQVSirrXMLManager: export error, 'NO.SUCH' to '" + file + "']\n"),
              std::string::npos);

    // Write errors are reported (the device stays).
    store.SetString("BIG.S", std::string(1 << 20, 'x'));
    // On Linux /dev/full opens normally but fails writes with ENOSPC, so the error comes after the
    // open has succeeded. The plain, gzip and enciphered routes must each notice it.
    EXPECT_FALSE(manager.ExportFile("BIG", "/dev/full", false));
    EXPECT_FALSE(manager.ExportGzFile("BIG", "/dev/full"));
    EXPECT_FALSE(manager.ExportFile("BIG", "/dev/full", true));
    EXPECT_TRUE(fs::exists("/dev/full"));
    EXPECT_FALSE(manager.ExportFile("BIG", (dir / "no/folder/x.xml").c_str(), false));

    // A broken file: false, the target deleted (also what was stored before
    // the error), and a log line.
    store.SetString("SN3.T.OLD", "old");
    // Item A is complete and can be stored before the parser meets the end of the text inside item
    // B. The check below then shows that A does not stay behind.
    const std::string broken = dir.Write(
        "broken.xml", "<data build=\"2291\"><item name=\"A\"><value type=\"5\">1</value></item>"
                      "<item name=\"B\">");
    EXPECT_FALSE(manager.ImportFile("SN3.T", broken.c_str(), false));
    EXPECT_FALSE(store.Exists("SN3.T"));
    EXPECT_NE(LogText().find("[CQVSirrXMLManager: import error, '" + broken + "' to 'SN3.T']\n"),
              std::string::npos);
    EXPECT_FALSE(manager.ImportFile("SN3.T", (dir / "none.xml").c_str(), true));
    EXPECT_FALSE(manager.ImportGzFile("SN3.T", (dir / "none.gz").c_str()));
    // A container is refused as plain XML even when its bytes parse as an
    // element.
    const std::string fake = dir.Write("fake.nq", "NQCRYPT001<a/>");
    // The failed import above deleted the target, so it is created again; otherwise the check that
    // it is gone would prove nothing.
    store.SetString("SN3.T.OLD", "old");
    EXPECT_FALSE(manager.ImportFile("SN3.T", fake.c_str(), false));
    EXPECT_FALSE(store.Exists("SN3.T"));
    // A gzip file cut short fails too.
    store.SetString("CUT.S", std::string(100000, 'y') + CreateGuidString().c_str());
    const std::string gz = dir / "cut.gz";
    ASSERT_TRUE(manager.ExportGzFile("CUT", gz.c_str()));
    // Half the file keeps its gzip header but loses the end of the data and the closing checksum.
    fs::resize_file(gz, fs::file_size(gz) / 2);
    EXPECT_FALSE(manager.ImportGzFile("SN3.T", gz.c_str()));
    EXPECT_FALSE(store.Exists("SN3.T"));
}

TEST_F(StorageXml, ObjectAttributesOperatorsAndLookups) {
    // Stored under SN4, the same first part as the import target, and found below by the short
    // name HELD.
    auto* stored = new XmlObject;
    stored->id = "STORED";
    ASSERT_TRUE(store.SetObject("SN4.HELD", stored, false));
    // The id differs from the name used in the document, so the check below can tell that the copy
    // received the name as its id.
    factory.catalog.id = "CATALOG-OBJ";
    // Five objects, each filled in another way: ATTR by attributes and an operator, RANGE by name
    // and size, CAT by a lookup in the factory, COPY by a lookup in the store, SESS by the import
    // path.
    const std::string file = dir.Write(
        "obj.xml",
        "<data path=\"P\" version=\"2.4\" build=\"2291\">\n"
        "<item name=\"ATTR\">\n"
        "<obj type=\"48\" op_type=\"52\" path=\"P\" ext=\"E\" format=\"%d\" flags=\"3\" "
        "condition=\"C1\" version=\"7\">\n"
        "<item name=\"RAW\">\n<value vt_type=\"4\" type=\"1610612740\"><![CDATA[5]]></value>\n"
        "</item>\n</obj>\n</item>\n"
        "<item name=\"RANGE\">\n<obj type=\"55\" name=\"R\" size=\"2\" flags=\"4\">\n</obj>\n"
        "</item>\n"
        "<item name=\"CAT\">\n<obj type=\"47\" name=\"CAT\" sto=\"**DS\">\n</obj>\n</item>\n"
        "<item name=\"COPY\">\n<obj type=\"47\" sto=\"HELD\">\n</obj>\n</item>\n"
        "<item name=\"SESS\">\n<obj type=\"67\">\n</obj>\n</item>\n"
        "</data>\n");
    ASSERT_TRUE(manager.ImportFile("SN4.IMP", file.c_str(), false));

    IQVSObject* found = nullptr;
    ASSERT_TRUE(store.GetNode("SN4.IMP.ATTR", found));
    auto* attr = dynamic_cast<XmlObject*>(found);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->promoted, 7);
    CVariant v;
    ASSERT_TRUE(attr->GetValue("RAW", v));
    EXPECT_EQ(v.GetType(), CVariant::TYPE_INT);
    EXPECT_EQ(v.ToInt(), 5);
    // Attributes become values of the object under their names in capitals: format gives FORMAT,
    // and flags gives FLAGS, readable as the number 3.
    ASSERT_TRUE(attr->GetValue("FORMAT", v));
    EXPECT_EQ(v.ToString(), "%d");
    ASSERT_TRUE(attr->GetValue("FLAGS", v));
    EXPECT_EQ(v.ToInt(), 3);
    ASSERT_TRUE(attr->GetValue("CONDITION", v));
    EXPECT_EQ(v.ToString(), "C1");
    // op_type 52 makes the reader ask the factory for an operator. Its name joins path and ext
    // with an underscore, P and E giving P_E, and the result is kept as the value OPERATOR.
    ASSERT_TRUE(attr->GetValue("OPERATOR", v));
    ASSERT_NE(v.GetObject(), nullptr);
    EXPECT_EQ(static_cast<XmlObject*>(v.GetObject())->id, "P_E");
    EXPECT_NE(std::find(factory.asked.begin(), factory.asked.end(), "op:52:P_E"),
              factory.asked.end());

    ASSERT_TRUE(store.GetNode("SN4.IMP.RANGE", found));
    auto* range = dynamic_cast<XmlObject*>(found);
    ASSERT_NE(range, nullptr);
    // For type 55 the name goes to SetObjectName and the flags go to SetSetFlags, unlike ATTR
    // above, where flags became a value.
    EXPECT_EQ(range->objectName, "R");
    EXPECT_EQ(range->setFlags, 4);
    // (The test container answers SIZE itself, so the stored value is read
    // from its children.)
    CNorqString childName;
    ASSERT_TRUE(range->GetChildAt(0, childName, &v));
    EXPECT_EQ(childName, "SIZE");
    EXPECT_EQ(v.ToInt(), 2);

    // Looked-up objects are copies: the originals stay where they belong.
    ASSERT_TRUE(store.GetNode("SN4.IMP.CAT", found));
    EXPECT_NE(found, &factory.catalog);
    EXPECT_EQ(dynamic_cast<XmlObject*>(found)->id, "CAT") << "the name becomes its id";
    ASSERT_TRUE(store.GetNode("SN4.IMP.COPY", found));
    EXPECT_NE(found, stored);
    // This element has no name, so the copy keeps the id of its original.
    EXPECT_EQ(dynamic_cast<XmlObject*>(found)->id, "STORED");

    ASSERT_TRUE(store.GetNode("SN4.IMP.SESS", found));
    ASSERT_TRUE(dynamic_cast<XmlObject*>(found)->GetValue("SESSION_", v));
    EXPECT_EQ(v.ToString(), "SN4");
}

TEST_F(StorageXml, BreaksInsideObjectValuesOfOldFiles) {
    // A build of 50 and no build at all are treated as old, 2291 as current. Each round imports to
    // the same path, which replaces the object of the round before.
    for (const char* build : {" build=\"50\"", "", " build=\"2291\""}) {
        const std::string file = dir.Write(
            "br.xml", std::string("<data path=\"P\"") + build +
                          ">\n<item name=\"O\">\n<obj type=\"47\" name=\"O\">\n<item name=\"T\">\n"
                          "<value vt_type=\"12\" type=\"536870924\">a<br/>b<br></br>c</value>\n"
                          "</item>\n</obj>\n</item>\n</data>\n");
        ASSERT_TRUE(manager.ImportFile("SN5.BR", file.c_str(), false)) << build;
        IQVSObject* found = nullptr;
        ASSERT_TRUE(store.GetNode("SN5.BR.O", found));
        CVariant v;
        ASSERT_TRUE(dynamic_cast<XmlObject*>(found)->GetValue("T", v));
        // In old files a br element inside a value becomes the literal text of a br tag, and the
        // short and the long form come out the same. In current files the element is dropped and
        // its neighbours join to abc.
        EXPECT_EQ(v.ToString(),
                  std::string(build).find("2291") != std::string::npos ? "abc" : "a<br>b<br>c")
            << build;
    }
}
