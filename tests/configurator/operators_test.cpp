// Operators: the dereferencer, translators over a real string table, the text replacer, the
// file reference and the path aliases.

#include "database/db_server.h"
#include "database/qv_objects.h"
#include "database/string_table.h"
#include "foundation/path_finder.h"

#include "tests/database/db_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Exercises the operators that turn an attribute's raw value into what a reader gets: an object
// lookup, a translated text, a text with replaced names or a file path. They are called directly
// through Evaluate and Transform, and also through the paths of an attribute that carries them.
// The context supplies objects, language and attribute name, and its absence is tested too. Path
// aliases are registered through free functions and stay registered after a test here, so the
// tests share them.
CVariant Read(IQVObject& o, const char* path, IQVContext* context = nullptr) {
    CVariant v;
    EXPECT_TRUE(o.GetValue(path, v, context)) << path;
    return v;
}

TEST(Dereferencer, ReadsThroughTheContextsObjects) {
    CQVContainer data("DATA");
    data.SetValue("NAME", CVariant("n1"), nullptr);
    COpDereferencer op;
    CContextInfo context;
    // The text before the first dot names an object of the context and the rest is a path within
    // it. Here ".NAME", with no name before the dot, leads to data.
    context.GetObjectRef("CONTAINER") = &data;
    context.GetObjectRef("CFGDATA_THIS") = &data;
    CVariant out;
    EXPECT_TRUE(op.Evaluate(CVariant(".NAME"), out, &context, nullptr));
    EXPECT_EQ(out.ToString(), "n1");
    EXPECT_TRUE(op.Evaluate(CVariant("CFGDATA_THIS"), out, &context, nullptr));
    EXPECT_EQ(out.GetObject(), &data) << "without a rest the object itself";
    // The context holds no object called NOBODY, so the lookup fails.
    EXPECT_FALSE(op.Evaluate(CVariant("NOBODY.NAME"), out, &context, nullptr));
    EXPECT_FALSE(op.Evaluate(CVariant(".NAME"), out, nullptr, nullptr));
    CVariant inPlace(".NAME");
    EXPECT_TRUE(op.EvaluateInPlace(inPlace, &context));
    EXPECT_EQ(inPlace.ToString(), "n1");

    // As an attribute's operator: the container hands itself to the read.
    CQVContainer holder("H");
    holder.SetValue("NAME", CVariant("own name"), nullptr);
    auto* attribute = new CQVAttribute();
    attribute->RawValue() = CVariant(".NAME");
    op.SetOwner(&data); // a shared operator: the attribute does not take it
    attribute->SetOperator(&op);
    holder.SetAttribute("REF", attribute);
    // The operator's owner is data, whose NAME is "n1". Getting "own name" shows that the object
    // comes from the container being read, not from the owner.
    EXPECT_EQ(Read(holder, "REF.VALUE").ToString(), "own name");
    EXPECT_EQ(op.GetOwnValue().ToInt(), 53);
}

// Sets up a translator over a small SQLite table with a code column and one column for each
// language. RED exists alone and as COLOR___RED with different texts, so a result shows whether
// the attribute name was part of the key.
class TranslatorTest : public dbtest::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        dbtest::MakeSqlite3(Path("texts.db"), R"(
            CREATE TABLE TEXTS(QVCR_CODE TEXT, DE TEXT, EN TEXT);
            INSERT INTO TEXTS VALUES ('RED', 'Rot', 'Red');
            INSERT INTO TEXTS VALUES ('COLOR___RED', 'Farbe rot', 'Colour red');
            INSERT INTO TEXTS VALUES ('LT', 'a<b & $x$', 'a<b');
        )");
        db = server.InitDB("SQLITE;" + Path("texts.db"), "TEXTS_DB", "");
        // The string table is built on this pointer, so a failed open must stop the test here.
        ASSERT_NE(db, nullptr);
        table = std::make_unique<CQVStringTable>(&server, db);
        table->SetTableName("TEXTS");
        table->SetLanguage("DE");
        translator.SetStringTable(table.get());
    }
    // Members are destroyed in reverse order: the translator goes before the table it points to,
    // and the table before the server.
    CDBServer server;
    CDatabase* db = nullptr;
    std::unique_ptr<CQVStringTable> table;
    COpTranslator translator;
};

TEST_F(TranslatorTest, KeysLanguagesAndModes) {
    CContextInfo english("EN", "");
    const char* color = "COLOR";
    // The user data carries the attribute name. It is ignored until the key option is on, and then
    // joined with the value as COLOR___RED.
    english.SetUserData(const_cast<char*>(color));
    CVariant out;
    ASSERT_TRUE(translator.Evaluate(CVariant("RED"), out, &english, nullptr));
    EXPECT_EQ(out.ToString(), "Red") << "key option off: the text alone";
    translator.SetKeyOption(true);
    translator.Evaluate(CVariant("RED"), out, &english, nullptr);
    EXPECT_EQ(out.ToString(), "Colour red") << "COLOR___RED";
    translator.Evaluate(CVariant("RED"), out, nullptr, nullptr);
    EXPECT_EQ(out.ToString(), "Rot") << "no context: the table's language, no name";
    // The less-than and dollar signs come out as entities whose own ampersand is escaped again,
    // while the ampersand of the text is escaped once.
    translator.Evaluate(CVariant("LT"), out, nullptr, nullptr);
    EXPECT_EQ(out.ToString(), "a&amp;lt;b &amp; &amp;#x24;x&amp;#x24;") << "escaped for GUI";

    CVariant v("RED");
    EXPECT_FALSE(translator.TransformInPlace(5, v, &english, nullptr));
    EXPECT_EQ(v.ToString(), "RED") << "an unknown mode leaves the value";
    // Mode -23 looks up the key with the attribute name and gives "Colour red".
    EXPECT_TRUE(translator.TransformInPlace(-23, v, &english, nullptr));
    EXPECT_EQ(v.ToString(), "Colour red");
    v = CVariant("RED");
    // Mode -8 uses the value alone, even though the key option is on.
    EXPECT_TRUE(translator.Transform(-8, v, out, &english, nullptr));
    EXPECT_EQ(out.ToString(), "Red");
    EXPECT_FALSE(translator.Transform(3, v, out, &english, nullptr));
    CVariant empty("");
    // An empty value has no key to look up, so nothing is transformed.
    EXPECT_FALSE(translator.TransformInPlace(-8, empty, nullptr, nullptr));

    // The attribute's TRANS and TRANS_A paths, with the name from the container.
    CQVContainer holder("H");
    auto* attribute = new CQVAttribute();
    attribute->RawValue() = CVariant("RED");
    // With an owner the translator is shared, and the attribute does not take over this fixture
    // member.
    translator.SetOwner(&holder);
    attribute->SetOperator(&translator);
    holder.SetAttribute("COLOR", attribute);
    CContextInfo german("DE", "");
    // TRANS translates the value alone and TRANS_A adds the attribute name. VALUE follows the key
    // option, which is still on.
    EXPECT_EQ(Read(holder, "COLOR.TRANS", &german).ToString(), "Rot");
    EXPECT_EQ(Read(holder, "COLOR.TRANS_A", &german).ToString(), "Farbe rot");
    EXPECT_EQ(Read(holder, "COLOR.VALUE", &german).ToString(), "Farbe rot");
    EXPECT_EQ(Read(holder, "COLOR.VALUE").ToString(), "Farbe rot")
        << "the container's own context: the current language, the attribute's name";
    // A loaded table knows its languages: a context named by none of them (a row name)
    // reads in the current language, not in the table's first column.
    ASSERT_GT(table->Load(""), 0);
    // EN makes the fallback visible: the first language column would give "Rot", the current
    // language gives "Red".
    table->SetLanguage("EN");
    CContextInfo row("COLOR", "");
    translator.Evaluate(CVariant("RED"), out, &row, nullptr);
    EXPECT_EQ(out.ToString(), "Red") << "a context named by no language: the current language";
    // This context has served the reads of holder above and still yields the text for COLOR,
    // though the test sets no name on it. The fresh row context got the plain one.
    translator.Evaluate(CVariant("RED"), out, &german, nullptr);
    EXPECT_EQ(out.ToString(), "Farbe rot") << "a context named by a language: that language";
    table->SetLanguage("DE");

    EXPECT_EQ(translator.GetLanguage(), "DE");
    EXPECT_TRUE(translator.SetLanguage("EN"));
    CNorqString text = "RED";
    EXPECT_TRUE(translator.TranslateText(text, false));
    EXPECT_EQ(text, "Red");
    text = "RED";
    // The language given here applies to this call, although the translator was just switched to
    // EN.
    translator.TranslateTextTo(text, "DE", false);
    EXPECT_EQ(text, "Rot");
    COpTranslator copy(translator);
    EXPECT_EQ(copy.GetStringTable(), table.get()) << "the table is shared";
    // The key option is on in the source, yet a copy starts with it off.
    EXPECT_FALSE(copy.GetKeyOption());
    COpTranslator bare;
    EXPECT_FALSE(bare.SetLanguage("EN"));
    text = "RED";
    EXPECT_TRUE(bare.TranslateText(text, false)) << "no table: unchanged, true";
    EXPECT_EQ(text, "RED");
    EXPECT_TRUE(bare.SetValueAsString("ID", "STD", nullptr));
    EXPECT_EQ(bare.GetOwnValue().ToString(), "STD");
}

TEST_F(TranslatorTest, TextReplacerTranslatesReplacesAndEscapes) {
    struct Names : QVTextReplacer {
        // The name arrives without its dollar signs. The angle brackets in the answer make visible
        // whether inserted text is escaped as well.
        bool GetReplacement(const CNorqString& name, CNorqString& value, void*) override {
            value = "<" + name + ">";
            return true;
        }
    };
    COpTextReplacer op;
    op.SetStringTable(table.get());
    ASSERT_TRUE(op.SetValue("TEXTREPLACER", [] {
        CVariant v;
        // The cast comes first because an opaque pointer loses its type: it must be stored as the
        // same base class as which it is read back.
        v.SetOpaquePointer(static_cast<QVTextReplacer*>(new Names()));
        return v;
    }(), nullptr));
    CVariant out;
    op.Evaluate(CVariant("LT"), out, nullptr, nullptr);
    EXPECT_EQ(out.ToString(), "LT") << "translation is off";
    op.SetTranslate(true);
    op.Evaluate(CVariant("LT"), out, nullptr, nullptr);
    // The order of steps shows here: LT is translated to a text with $x$, the name is replaced by
    // x in angle brackets, and then the whole is escaped, brackets included.
    EXPECT_EQ(out.ToString(), "a&amp;lt;b &amp; &amp;lt;x&amp;gt;");
    CVariant v("LT");
    EXPECT_TRUE(op.TransformInPlace(-8, v, nullptr, nullptr));
    EXPECT_EQ(v.ToString(), "a<b & $x$") << "-8 translates only";
    // The translator accepts -23, this operator does not.
    EXPECT_FALSE(op.TransformInPlace(-23, v, nullptr, nullptr));
    // The copy can give the same text only if it also has the string table and the translation
    // switch.
    COpTextReplacer copy(op);
    copy.Evaluate(CVariant("LT"), out, nullptr, nullptr);
    EXPECT_EQ(out.ToString(), "a&amp;lt;b &amp; &amp;lt;x&amp;gt;") << "shares the replacer";
}

TEST(PathAlias, LongestPrefixWithoutRegardToCase) {
    // An empty alias is refused.
    EXPECT_FALSE(RegisterPathAlias("", "c:\\x\\"));
    CNorqString untouched = "C:\\Nowhere\\File.PDF";
    // Runs before this test registers its aliases; the last check shows that the path stayed as it
    // was.
    ApplyPathAlias(untouched);
    ASSERT_TRUE(RegisterPathAlias("/docs/", "C:\\Docs\\"));
    // The folder lies within the one of /docs/, and its spelling differs in case and slashes, so
    // both rules are tested at once.
    ASSERT_TRUE(RegisterPathAlias("/manuals/", "c:/docs/Manuals/"));
    struct Case {
        const char* in;
        bool applied;
        const char* out;
    } cases[] = {
        {"C:\\Docs\\a.pdf", true, "/docs/a.pdf"},
        {"c:/DOCS/Sub\\Name.PDF", true, "/docs/Sub/Name.PDF"},
        {"C:\\docs\\manuals\\M1.pdf", true, "/manuals/M1.pdf"},
        {"C:\\Nowhere\\File.PDF", false, "C:\\Nowhere\\File.PDF"},
        {"C:\\Docs", false, "C:\\Docs"},
    };
    // C:\docs\manuals\M1.pdf fits both aliases and takes the longer one, giving /manuals/M1.pdf
    // and not /docs/manuals/M1.pdf. The rest of a matched path keeps its case but gets forward
    // slashes. A path without a match keeps its backslashes, and C:\Docs has no match because the
    // registered prefix ends in a separator.
    for (const Case& c : cases) {
        CNorqString path = c.in;
        EXPECT_EQ(ApplyPathAlias(path), c.applied) << c.in;
        EXPECT_EQ(path, c.out);
    }
    EXPECT_EQ(untouched, "C:\\Nowhere\\File.PDF");
}

// Uses the database fixture for its Path helper, which places the real files read below.
class FileReferenceTest : public dbtest::DbTest {};

TEST_F(FileReferenceTest, FolderOfTheClassAttributeAndTheFile) {
    // Registered again so that the test also holds when it runs alone.
    RegisterPathAlias("/docs/", "c:\\docs\\");
    CQVAttribute folder;
    // The folder ends in two backslashes; the joined path must have just one.
    folder.RawValue() = CVariant("C:\\Docs\\\\");
    COpFSReference op;
    op.SetClassAttribute(&folder);
    CVariant out;
    // The result is false because no file was looked up, but the joined path is still delivered.
    EXPECT_FALSE(op.Evaluate(CVariant("a.pdf"), out, nullptr, nullptr)) << "no path finder";
    EXPECT_EQ(out.ToString(), "/docs/a.pdf");
    op.SetAliasEnabled(false);
    op.Evaluate(CVariant("a.pdf"), out, nullptr, nullptr);
    EXPECT_EQ(out.ToString(), "C:\\Docs\\a.pdf");
    // Without a class attribute there is no folder, and the name passes through unchanged.
    COpFSReference noFolder;
    EXPECT_FALSE(noFolder.Evaluate(CVariant("b.pdf"), out, nullptr, nullptr));
    EXPECT_EQ(out.ToString(), "b.pdf");

    // Language placeholders, the extension list and the paths of the operator.
    COpTranslator names;
    // The placeholder becomes empty without a language, and a separator is added because this
    // folder has none at its end.
    folder.RawValue() = CVariant("docs_%lang%");
    op.SetNameTranslator(&names);
    op.Evaluate(CVariant("x.txt"), out, nullptr, nullptr);
    EXPECT_EQ(out.ToString(), "docs_\\x.txt") << "no table: no language";
    std::vector<CNorqString> extensions;
    op.SetExtensionList(&extensions);
    // The text is split at the comma, and the list read below returns the two parts.
    EXPECT_TRUE(op.SetValueAsString("FILEEXTS", "pdf,doc", nullptr));
    std::vector<CNorqString> list;
    EXPECT_TRUE(op.GetValueList("FILEEXTS", nullptr, list, nullptr));
    EXPECT_EQ(list, (std::vector<CNorqString>{"pdf", "doc"}));
    // RAW shows the folder as stored, with its placeholder unresolved.
    EXPECT_EQ(Read(op, "PATH.RAW").ToString(), "docs_%lang%");
    EXPECT_FALSE(Read(op, "ALIASENABLED").ToBool());
    EXPECT_EQ(op.GetPathText(), "docs_%lang%");

    // An attribute reads the file's content through the plain path. The path finder stands for
    // the application's: it takes the folder and the name as they are.
    struct Finder : CPathFinder {
        // Receives folder and name already joined with a backslash, which is turned so that the
        // file can be opened. It answers true only for a checks value of 1, so the reads below
        // also depend on what the operator passes.
        bool FindFile(const CNorqString& name, CNorqString& out, int checks,
                      const std::vector<CNorqString>&) override {
            out = name;
            out.Replace('\\', '/');
            return checks == 1;
        }
    } finder;
    std::filesystem::create_directories(Path("sub"));
    std::ofstream(Path("sub/note.txt")) << "content\n";
    folder.RawValue() = CVariant(CNorqString(Path("sub")));
    // The folder is a real one without placeholders. The missing translator is also what makes
    // FILENAME fail at the end.
    op.SetNameTranslator(nullptr);
    // An alias would turn the folder into a path that cannot be opened, so reading the content has
    // to bypass it and restore the switch afterwards.
    op.SetAliasEnabled(true);
    op.SetPathFinder(&finder);
    CQVAttribute document;
    document.RawValue() = CVariant("note.txt");
    // An operator with an owner is not taken over by the attribute, which matters for one on the
    // stack.
    op.SetOwner(&folder);
    document.SetOperator(&op);
    EXPECT_EQ(Read(document, "CONTENT").ToString(), "content\n");
    EXPECT_TRUE(op.IsAliasEnabled()) << "switched back on after the read";
    EXPECT_EQ(Read(document, "ABSPATH").ToString(), Path("sub/note.txt"));
    document.RawValue() = CVariant("missing.txt");
    CVariant v;
    // The finder accepts this name as well, so the failure comes from reading a file that does not
    // exist.
    EXPECT_FALSE(document.GetValue("CONTENT", v, nullptr));
    EXPECT_FALSE(document.GetValue("FILENAME", v, nullptr)) << "no name translator";
}

} // namespace
