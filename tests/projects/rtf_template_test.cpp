// The RTF template engine in process: placeholder names, expressions, rows,
// value conversion and formats, the limits on values that expand again,
// pictures, and a written document read back by LibreOffice.
#include "database/db_server.h"
#include "foundation/app_services.h"
#include "foundation/store.h"
#include "foundation/text_encodings.h"
#include "foundation/tmp_files.h"
#include "projects/rtf_template.h"
#include "tests/projects/report_catalog.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

#include <random>

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* in;
    const char* out;
};

// A template over a default database with the given external variables.
class Engine : public ::testing::Test {
protected:
    // The engine reaches its database and variables through process-wide objects. The default id
    // is cleared because an earlier test may have left "STD" there. Other store entries outlive a
    // test, so the tests keep apart by prefixes such as SNX and SNE.
    void SetUp() override {
        GetApp()->SetDBServer(&server_);
        GetGlobalStore().SetString("CATALOG.DEFAULTDATABASE.ID", "");
    }
    // The application holds a bare pointer to a member of this fixture, so it has to be taken back
    // before the fixture is destroyed.
    void TearDown() override { GetApp()->SetDBServer(nullptr); }

    // The file has to exist before InitDB opens it, and the id is set last, once the database is
    // there. A failing ASSERT leaves only this helper: the test goes on, without a default
    // database.
    void UseTable(const std::string& sql) {
        ASSERT_TRUE(MakeSqlite3File(dir_.path() + "/c.db", sql));
        ASSERT_NE(server_.InitDB("SQLITE;" + dir_.path() + "/c.db", "STD", ""), nullptr);
        GetGlobalStore().SetString("CATALOG.DEFAULTDATABASE.ID", "STD");
    }

    // One pass for the unnamed iterator. setDoc replaces the former document, so a test can call
    // this repeatedly on one template; switches set on the template before the call stay in force.
    CNorqString Fill(RTFTemplate& t, const char* doc) {
        t.setDoc(doc);
        t.parseAndReplace("");
        return t.getDoc(false);
    }

    // Members are destroyed in reverse order, so the server goes before the folder that holds its
    // database file.
    ScratchDir dir_;
    CDBServer server_;
    // Templates get a pointer to these values, so a test can fill them in before a pass. Table
    // rows with the context MASKE or DLGVAR read from here.
    RTFTemplate::PostedValues posted_;
};

TEST(PlaceholderNames, SkipFormattingAndNeedBalancedBraces) {
    const Case cases[] = {
        {"$$", ""},
        {"$pro{\\b\\i duct}$", "product"},
        {"$na{\\b me}$", "name"},
        {"$a{b$", ""},
        {"$x\r\n\ty$", "xy"},
        {"$open", ""},
    };
    for (const Case& c : cases) {
        // The name starts at the dollar at offset 0. An empty result covers three cases: nothing
        // between the dollars, a brace left open inside the name, and no closing dollar.
        size_t stop = 0;
        const std::string text = c.in;
        EXPECT_EQ(ParsePlaceholderName(text.data(), text.size(), 0, stop), c.out) << c.in;
    }
}

TEST_F(Engine, ExpressionsCompareTextsAndNumbers) {
    // The answer is the operator's position, and not always that of the first one: "a!=b>c" gives
    // 4, the ">", although "!=" stands at 1. 0 means none, so "==b", with nothing on its left, is
    // no comparison.
    EXPECT_EQ(RTFTemplate::FindComparisonOperator("a<=b"), 1u);
    EXPECT_EQ(RTFTemplate::FindComparisonOperator("a!=b>c"), 4u);
    EXPECT_EQ(RTFTemplate::FindComparisonOperator("==b"), 0u);
    EXPECT_EQ(RTFTemplate::FindComparisonOperator("plain"), 0u);
    RTFTemplate t("", nullptr);
    // Ordering operators compare numbers, so 3 is below 10, whereas "==" compares texts, so "3"
    // and "3.0" differ. A comparison without "?" gives nothing, and a quoted text loses its quotes
    // and its blanks.
    const Case cases[] = {
        {"3 <= 10 ? 'yes' : 'no'", "yes"},   // numbers
        {"3 == 3.0 ? 'yes' : 'no'", "no"},   // texts
        {"3,5 > 3.4 ? big : small", "big"},  // a comma is a decimal separator
        {"x ? y : z", "z"},
        {"a != b ? 'differ' : ''", "differ"},
        {"a > b", ""},
        {"'quoted text'", "quotedtext"},
        {"name", "name"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.EvaluateExpression(c.in), c.out) << c.in;
}

TEST_F(Engine, IteratorRowsAreCopiedAboveTheTemplateRow) {
    // The table row maps the placeholder n to the context T and the variable N. With the
    // template's prefix SNX the value is read from the store entry "SNX.T.N".
    UseTable("CREATE TABLE QVTR_EXTERNAL_VARS(QVCR_VARIABLE, QVCR_PROG_CONTEXT, QVCR_PROG_VAR,"
             " QVCR_FORMAT, QVCR_FLAG);"
             "INSERT INTO QVTR_EXTERNAL_VARS VALUES ('n', 'T', 'N', '', '0');");
    RTFTemplate t("SNX", nullptr);
    t.setDoc("{\\trowd first $*$ $n$\\row\n\\trowd head\\row\n\\trowd $*$ $n$\\row\n}");
    // Each pass reads the value stored just before it. The filled copy goes directly above the
    // template row, which stays below for the next pass, so the rows stand in the order 1, 2, 3.
    for (const char* n : {"1", "2", "3"}) {
        GetGlobalStore().SetString("SNX.T.N", n);
        t.parseAndReplace("");
    }
    // The first row has no row before it: it is neither copied nor removed,
    // and its placeholders are replaced like any outside a row.
    EXPECT_EQ(t.getDoc(false), "{\\trowd first {*} {1}\\row\n\\trowd head\\row\n"
                               "\\trowd  {1}\\row\n\\trowd  {2}\\row\n\\trowd  {3}\\row\n"
                               "\\trowd $*:$ $n$\\row\n}");
    // The template row outlives the passes with its marker rewritten as "$*:$". This call removes
    // it and belongs after the last pass, since a later one would find no row to copy.
    t.killTabRowIterators();
    EXPECT_EQ(t.getDoc(false), "{\\trowd first {*} {1}\\row\n\\trowd head\\row\n"
                               "\\trowd  {1}\\row\n\\trowd  {2}\\row\n\\trowd  {3}\\row\n}");
    // A named iterator works on its own marker only.
    t.setDoc("\\row\n\\trowd $*:list$ x\\row\n\\trowd $*$\\row\n");
    t.parseAndReplace("list");
    EXPECT_EQ(t.getDoc(false), "\\row\n\\trowd  x\\row\n\\trowd $*:list$ x\\row\n\\trowd $*:$\\row\n");
}

TEST_F(Engine, ARowWithTwoMarkersIsCopiedOncePerPass) {
    RTFTemplate t("", nullptr);
    // Both markers belong to the one unnamed iterator. A copy loses both and the template row
    // keeps both, so two passes give two copies and not four.
    t.setDoc("\\row\n\\trowd $*$ a $*$\\row\n");
    t.parseAndReplace("");
    t.parseAndReplace("");
    EXPECT_EQ(t.getDoc(false), "\\row\n\\trowd  a \\row\n\\trowd  a \\row\n\\trowd $*:$ a $*:$\\row\n");
}

// Filling the rows step by step gives the document of one pass per step:
// tables below a heading row with several iterator rows, condition rows
// that drop some copies and values missing with and without the kill-row
// switch.
TEST_F(Engine, EachStepGivesTheDocumentOfOnePassPerStep) {
    // This is the older table, with four columns. An empty context makes prog_var an expression,
    // and a name ending in "*" is a condition: "c*" keeps a copy only where a is above 1. "gone"
    // points to an entry that has no value.
    UseTable("CREATE TABLE EXTERNAL_VARS(variable, prog_context, prog_var, format);"
             "INSERT INTO EXTERNAL_VARS VALUES ('a', 'T', 'A', ''), ('gone', 'T', 'NONE', ''),"
             " ('c*', '', 'a>1?1:0', ''), ('d*', '', 'a>2?1:0', ''), ('p', 'T', 'P', 'preis'),"
             " ('e', '', 'a>1?''big'':''small''', ''), ('m', 'MASKE', 'm', '');");
    // The posted value is itself an expression. For a above 0 it picks e, which is an expression
    // in turn, so nested values are compared as well.
    posted_["m"] = "a>0?e:a";
    const char* cells[] = {"$a$",  "$p$", "$c*$", "$d*$",  "$gone$", "$e$",
                           "$m$", "$*.T.A$", "text", "{\\b bold}", "$a:%.1f$"};
    auto fill = [](RTFTemplate& t, size_t steps, bool each) {
        // Both ways use this one function and it sets both entries, so no value is left over from
        // the step before. Step 2 gives a = 2 and p = 5.
        auto prepare = [](size_t step) {
            GetGlobalStore().SetString("SNE.T.A", std::to_string(step).c_str());
            GetGlobalStore().SetString("SNE.T.P", std::to_string(step * 2.5).c_str());
        };
        if (each) {
            t.parseAndReplaceEach("", steps, prepare);
        } else {
            for (size_t step = 0; step < steps; ++step) {
                prepare(step);
                t.parseAndReplace("");
            }
        }
        return std::string(t.getDoc(false));
    };
    // The fixed seed gives the same 400 documents in each run, so a failure can be repeated. The
    // message prints the document, the steps and the switch.
    std::mt19937 random(5);
    for (int round = 0; round < 400; ++round) {
        // The heading row matters: an iterator row with no row before it would not be copied at
        // all.
        std::string doc = "{\\rtf1 $a$ intro\\par\n\\trowd\\cellx1000 Head\\cell \\row\n";
        const int rows = 1 + static_cast<int>(random() % 5);
        for (int r = 0; r < rows; ++r) {
            doc += "\\trowd\\cellx1000 ";
            if (random() % 3 == 0)
                doc += "$*$";
            for (int c = static_cast<int>(random() % 4); c > 0; --c)
                doc += std::string(cells[random() % std::size(cells)]) + "\\cell ";
            doc += "\\row\n";
        }
        doc += "$p$ end}";
        // 0 to 4 steps. With 0 steps the loop runs no pass, so parseAndReplaceEach must leave the
        // document untouched as well.
        const size_t steps = random() % 5;
        const bool kill = random() % 2;
        RTFTemplate byStep("SNE", &posted_), byPass("SNE", &posted_);
        for (RTFTemplate* t : {&byStep, &byPass}) {
            t->setKillTabRowOnUndefinedValue(kill);
            t->setDoc(doc.c_str());
        }
        // The two calls may run in either order, and both write the same store entries. That does
        // no harm, since each runs to its end and sets the entries anew before each step.
        ASSERT_EQ(fill(byStep, steps, true), fill(byPass, steps, false))
            << doc << " steps " << steps << " kill " << kill;
    }
}

TEST_F(Engine, ValuesBecomeSafeRtf) {
    RTFTemplate t("", nullptr);
    const Case cases[] = {
        {"a<b>b</b>", "{a{\\b b}}"},
        {"x{y", "{x\\ y}"},
        {"cost $5", "{cost \\u36'5}"},
        {"$COMPATIBILITYHACK_FOR_IMAGES_IN_TABLES|img$", "{$img\\u36'}"},
        {"l1\nl2<br>&lt;sup&gt;2&lt;/sup&gt; &amp;quot;", "{l1 l2\\line {\\super 2} \"}"},
        {"<rtf>\\b bold</rtf>", "{{\\b bold}}"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.ConvertValue(c.in, true, false), c.out) << c.in;
    // Typed text: backslashes are text and <rtf> opens no group.
    EXPECT_EQ(t.ConvertValue("<rtf>{\\field{\\*\\fldinst DDEAUTO x}}</rtf>", true, true),
              "{<rtf>\\{\\\\field\\{\\\\*\\\\fldinst DDEAUTO x\\}\\}</rtf>}");
    // Without RTF mode values go in as they are.
    t.setFormat(false);
    EXPECT_EQ(t.ConvertValue("a{b", true, false), "a{b");
}

TEST_F(Engine, PricesAndNumberFormats) {
    RTFTemplate t("", nullptr);
    // Without translations of the separators "." and " " are used.
    const Case prices[] = {
        {"1234567.891", "1 234 567.89"}, {"-5", "-5.00"}, {"0", "0.00"}, {"abc", "abc"},
        {"12,5", "12.50"},
    };
    for (const Case& c : prices) {
        // FormatValue changes the value in place, so each round starts with fresh strings. The
        // format name works in upper and lower case alike.
        CNorqString value = c.in, format = "PREIS";
        EXPECT_TRUE(t.FormatValue(value, format));
        EXPECT_EQ(value, c.out) << c.in;
    }
    // From here on a value with the price format gives this text instead of its number.
    t.setPriceReplace("on request");
    CNorqString value = "12", format = "preis";
    t.FormatValue(value, format);
    EXPECT_EQ(value, "on request");

    // The older table: every value is formatted, in "C"; only one
    // floating-point conversion is applied.
    const struct {
        const char *value, *format, *out;
    } numbers[] = {
        {"-3.27", "%.1f", "-3.3"}, {"3.27", "%.2f %%", "3.27 %"}, {"3", "%08.3e", "3.000e+00"},
        {"3", "%s", "3"},          {"3", "%d", "3"},              {"3", "%f%f", "3"},
        {"3", "%n", "3"},          {"3", "text", "3"},            {"x", "%.1f", "0.0"},
    };
    // A format without a floating-point conversion, or with two of them, leaves the value as it
    // is: "%s", "%d", "%n" and "%f%f" all give "3" back. A value that is no number counts as 0,
    // hence "0.0" for "x".
    for (const auto& c : numbers) {
        CNorqString v = c.value, f = c.format;
        t.FormatValue(v, f);
        EXPECT_EQ(v, c.out) << c.value << " " << c.format;
    }
}

TEST_F(Engine, TheCurrentTableFormatsOnlyNumbersUnderTheLocale) {
    UseTable("CREATE TABLE QVTR_EXTERNAL_VARS(QVCR_VARIABLE, QVCR_PROG_CONTEXT, QVCR_PROG_VAR,"
             " QVCR_FORMAT, QVCR_FLAG);"
             "INSERT INTO QVTR_EXTERNAL_VARS VALUES ('w', 'T', 'W', '%.1f', '0');");
    RTFTemplate t("SNF", nullptr);
    // The table name in the default database decides which format rules apply, so the test stops
    // here if the current table was not found.
    ASSERT_TRUE(t.HasCurrentTable());
    GetApp()->SetNumberLocale("German_Germany.1252");
    GetGlobalStore().SetString("SNF.T.W", "3.27");
    // A format written in the placeholder goes before the one in the table: the first value is
    // rounded to one place by "%.1f", the second keeps two. The decimal comma comes from the
    // locale.
    EXPECT_EQ(Fill(t, "{$w$ $w:%.2f$}"), "{{3,3} {3,27}}");
    GetGlobalStore().SetString("SNF.T.W", "-3.27");
    // Under the current table a value with a minus sign is passed through unformatted, while the
    // older table turns the same value into "-3.3".
    EXPECT_EQ(Fill(t, "{$w$}"), "{{-3.27}}");
    // The locale belongs to the application and not to the template, so it is reset for the tests
    // that follow.
    GetApp()->SetNumberLocale("");
}

TEST_F(Engine, ValuesThatExpandAgainStop) {
    UseTable("CREATE TABLE QVTR_EXTERNAL_VARS(QVCR_VARIABLE, QVCR_PROG_CONTEXT, QVCR_PROG_VAR,"
             " QVCR_FORMAT, QVCR_FLAG);"
             "INSERT INTO QVTR_EXTERNAL_VARS VALUES ('v', 'DLGVAR', 'v', '', '0'),"
             " ('m', 'MASKE', 'm', '', '0'), ('k', 'MASKE', 'k', '', '0');");
    posted_["v"] = "x$v$";
    posted_["m"] = "m";
    posted_["k"] = "m";
    RTFTemplate t("", &posted_);
    t.setFormat(false);
    // The value names its own placeholder: it is scanned again 32 times,
    // then it stays.
    const CNorqString doc = Fill(t, "[$v$]");
    // There are 33 x in all: one from the first replacement and one from each of the 32 further
    // scans. The last "$v$" stays as text.
    EXPECT_EQ(doc, "[" + std::string(32, 'x') + "x$v$]");
    // MASKE values that name each other end at the nesting limit.
    t.setFormat(true);
    // k has the value "m", and the value of m is "m" again, so the lookup would never end by
    // itself. At the limit the last name is put in as text.
    EXPECT_EQ(Fill(t, "{$k$}"), "{{m}}");
}

TEST_F(Engine, ConditionRowsAndMissingValues) {
    UseTable("CREATE TABLE EXTERNAL_VARS(variable, prog_context, prog_var, format);"
             "INSERT INTO EXTERNAL_VARS VALUES ('a', 'T', 'A', ''), ('gone', 'T', 'NONE', ''),"
             " ('c*', '', 'a>1?1:0', ''), ('d*', '', 'a>5?1:0', '');");
    RTFTemplate t("SNC", nullptr);
    ASSERT_FALSE(t.HasCurrentTable());
    GetGlobalStore().SetString("SNC.T.A", "3");
    // With a = 3, "a>1" keeps the first row and only its placeholder vanishes, while "a>5" gives 0
    // and drops the second. A missing value just leaves its place empty.
    EXPECT_EQ(Fill(t, "{\\row\n A$c*$\\row\n B$d*$\\row\n C$gone$\\row\n}"),
              "{\\row\n A\\row\n C\\row\n}");
    // With the switch on, a missing value takes its whole row with it; the row whose value exists
    // stays.
    t.setKillTabRowOnUndefinedValue(true);
    EXPECT_EQ(Fill(t, "{\\row\n A$a$\\row\n C$gone$\\row\n}"), "{\\row\n A{3}\\row\n}");
}

TEST_F(Engine, StrayInputNeverBreaksThePass) {
    std::mt19937 random(7);
    // Mostly characters with a meaning in placeholders, expressions or RTF, with "$" and the
    // backslash listed twice so that they come up more often. The last two are a control byte and
    // a byte that is not valid UTF-8.
    const char alphabet[] = "$${}\\\\row*:<>=?' \r\nab\x01\xff";
    for (int round = 0; round < 300; ++round) {
        std::string doc;
        const int n = static_cast<int>(random() % 200);
        // sizeof counts the terminating zero of the array, and the 1 taken off keeps it out of the
        // choice.
        for (int i = 0; i < n; ++i)
            doc.push_back(alphabet[random() % (sizeof alphabet - 1)]);
        RTFTemplate t("", &posted_);
        t.setDoc(doc);
        // Only the result of the pass is checked. The calls after it just have to return, whatever
        // state the random document left behind.
        EXPECT_TRUE(t.parseAndReplace(""));
        t.killTabRowIterators();
        t.CharCodesToUnicode();
        t.getDoc(true);
    }
}

TEST_F(Engine, CharacterEscapesBecomeUnicode) {
    RTFTemplate t("", nullptr);
    // The codes are read as Windows-1252, so 80 becomes 8364, the euro sign. The apostrophe after
    // each number is the substitute for readers without Unicode. A doubled backslash is text, so
    // the "'e4" behind it is left alone, as are incomplete codes.
    const Case cases[] = {
        {"\\'e4", "\\u228'"},
        {"\\'80\\'84\\'9f", "\\u8364'\\u8222'\\u376'"},
        {"a\\\\'e4 \\'fc", "a\\\\'e4 \\u252'"},
        {"\\'zz \\'4", "\\'zz \\'4"},
    };
    for (const Case& c : cases) {
        t.setDoc(c.in);
        t.CharCodesToUnicode();
        EXPECT_EQ(t.getDoc(false), c.out) << c.in;
    }
}

TEST_F(Engine, AppendNeedsAClosingBrace) {
    RTFTemplate a("", nullptr), b("", nullptr);
    a.setDoc("no brace");
    b.setDoc("{b}");
    // The other document goes in before the final closing brace. Without one there is no place for
    // it, and the text stays as it was.
    a.append(b, true, "x");
    EXPECT_EQ(a.getDoc(false), "no brace");
}

TEST_F(Engine, ReferencesOnlyOfPicturesTheTemplateMade) {
    RTFTemplate t("", nullptr);
    const std::string tmp = GetApp()->GetTmpFiles()->GetTempDir();
    // The file bears the very name of the reference, so a lookup by name alone would find it. This
    // template did not make the reference, so it stays plain text.
    std::ofstream(tmp + "/{docitemref#0000000100000002}.txt") << "SECRET";
    t.setDoc("a {docitemref#0000000100000002} b");
    EXPECT_EQ(t.getDoc(true), "a {docitemref#0000000100000002} b");
}

// Pictures: the picture data is the file's, sizes halve into range, and the
// operations make JPEG copies.
class Pictures : public Engine {
protected:
    void SetUp() override {
        // The override replaces the one of the base class, so it has to be called here; otherwise
        // no database server would be set.
        Engine::SetUp();
        GetApp()->SetProgramFolder(dir_.path());
    }
    // The bytes of the first picture group of an assembled document.
    static std::string PictureBytes(const std::string& doc, std::string* head = nullptr) {
        const size_t at = doc.find("{\\pict");
        if (at == std::string::npos)
            return "";
        // The control words of the group end at a blank and a line end, three characters in all,
        // and the hex digits run from there to the closing brace.
        const size_t data = doc.find(" \r\n", at);
        const size_t end = doc.find('}', data);
        // Without a picture the function has returned before this, and head keeps its former
        // content. A test that reuses one string has to check the bytes too.
        if (head)
            *head = doc.substr(at, data - at);
        QVMemBuffer<char> bytes;
        HexToBytes(doc.substr(data + 3, end - data - 3), bytes);
        return std::string(bytes.GetData(), bytes.GetLength());
    }
    std::string Embed(const std::string& file, const std::string& format, std::string* head) {
        GetGlobalStore().SetString("PIC.FILE", file);
        RTFTemplate t("", nullptr);
        // The part after the colon is the picture format with its operations, such as "png/s50".
        // The picture data is read from getDoc(true).
        t.setDoc(("{$*.PIC.FILE:" + format + "$}").c_str());
        t.parseAndReplace("");
        return PictureBytes(t.getDoc(true), head);
    }
    static int Bits(const std::string& bytes) {
        // The memory stream reads the caller's bytes without copying them, so they must outlive
        // it. The cast is needed only because the function takes a pointer to non-const data.
        // Bytes that are no picture give -1.
        FIMEMORY* mem = FreeImage_OpenMemory(
            reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), bytes.size());
        FIBITMAP* dib = FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(mem), mem);
        const int bits = dib ? static_cast<int>(FreeImage_GetBPP(dib)) : -1;
        if (dib)
            FreeImage_Unload(dib);
        FreeImage_CloseMemory(mem);
        return bits;
    }
};

TEST_F(Pictures, EmbeddedPicturesCarryTheirFileAndSize) {
    const std::string big = dir_.path() + "/big.png";
    ASSERT_TRUE(reports::WritePicture(big, FIF_PNG, 5000, 4000));
    std::string head;
    EXPECT_EQ(Embed(big, "png", &head), reports::ReadAll(big));
    // At 15 twips a pixel the width would be 75000. It is halved twice, to 37500 and 18750, and
    // the scale doubles along with it from 100 to 400, so the shown size stays the same. The
    // height goes from 60000 to 15000.
    EXPECT_NE(head.find("\\picw5000\\pich4000\\picwgoal18750\\pichgoal15000"
                        "\\picscalex400\\picscaley400\\pngblip"),
              std::string::npos)
        << head;
}

TEST_F(Pictures, OperationsMakeJpegCopies) {
    const std::string png = dir_.path() + "/p.png";
    // The sides differ so that a quarter turn shows in the size: "/r90" makes 4 x 8 of 8 x 4.
    ASSERT_TRUE(reports::WritePicture(png, FIF_PNG, 8, 4));
    std::string head;
    // Scale only: the file itself.
    EXPECT_EQ(Embed(png, "png/s50", &head), reports::ReadAll(png));
    EXPECT_NE(head.find("\\picscalex50\\picscaley50\\pngblip"), std::string::npos);
    // "/r270" turns by 180 degrees: the size stays.
    const std::string turned = Embed(png, "png/r270", &head);
    EXPECT_NE(head.find("\\picw8\\pich4"), std::string::npos) << head;
    EXPECT_NE(head.find("\\jpegblip"), std::string::npos);
    EXPECT_EQ(Bits(turned), 24);
    EXPECT_NE(Embed(png, "pic/r90", &head), "");
    EXPECT_NE(head.find("\\picw4\\pich8"), std::string::npos) << head;
    // Dithered pictures are saved as 8-bit grey.
    for (const char* format : {"pic/mono", "pic/monobay4x4", "pic/monoclu16x16", "pic/gray"}) {
        EXPECT_EQ(Bits(Embed(png, format, &head)), 8) << format;
        EXPECT_NE(head.find("\\jpegblip"), std::string::npos) << format;
    }
    // A 24-bit BMP becomes a JPEG copy too.
    const std::string bmp = dir_.path() + "/p.bmp";
    ASSERT_TRUE(reports::WritePicture(bmp, FIF_BMP, 8, 4));
    EXPECT_EQ(Bits(Embed(bmp, "pic", &head)), 24);
    EXPECT_NE(head.find("\\jpegblip"), std::string::npos);
}

TEST_F(Pictures, UnusablePicturesGiveTheImageError) {
    // The three files fail in different ways: wrong content under a picture's name, no file at
    // all, and a readable file that is no picture. All give the same text, with nothing of the
    // content in it.
    const std::string junk = dir_.Write("junk.png", "not a picture");
    for (const std::string& file : {junk, dir_.path() + "/none.png", std::string("/etc/passwd")}) {
        GetGlobalStore().SetString("PIC.FILE", file.c_str());
        RTFTemplate t("", nullptr);
        t.setDoc("{$*.PIC.FILE:pic$}");
        t.parseAndReplace("");
        EXPECT_EQ(t.getDoc(true), "{\r\n\\par\\pard *** Image Error! ***\\par\r\n}") << file;
    }
}

TEST_F(Pictures, LinkedPicturesAreCopiedBesideTheDocument) {
    const std::string png = dir_.path() + "/p.png";
    ASSERT_TRUE(reports::WritePicture(png, FIF_PNG, 2, 2));
    GetGlobalStore().SetString("PIC.FILE", png.c_str());
    RTFTemplate t("", nullptr);
    t.setDoc("{$*.PIC.FILE:expic$ $*.PIC.FILE:extpic$}");
    t.parseAndReplace("");
    // Two placeholders with different formats name the same file, and it is listed once. The
    // entry's value is the file name used for the copy.
    ASSERT_EQ(t.GetLinkedPictures().size(), 1u);
    const std::string name = t.GetLinkedPictures().begin()->second;
    const std::string out = dir_.path() + "/out/doc.rtf";
    fs::create_directories(dir_.path() + "/out");
    // WriteToFile puts the linked pictures into a folder named after the document without its
    // suffix: "out/doc.rtf" gets "out/doc/". The document refers to the copy there by its full
    // path.
    ASSERT_TRUE(t.WriteToFile(out.c_str()));
    EXPECT_EQ(reports::ReadAll(dir_.path() + "/out/doc/" + name), reports::ReadAll(png));
    const std::string doc = reports::ReadAll(out);
    EXPECT_NE(doc.find("INCLUDEPICTURE  \"" + dir_.path() + "/out/doc/" + name + "\""),
              std::string::npos)
        << doc;
}

// LibreOffice reads the written document: texts, Unicode escapes, rows
// and the embedded picture.
TEST_F(Pictures, LibreOfficeReadsTheWrittenDocument) {
    const std::string png = dir_.path() + "/p.png";
    ASSERT_TRUE(reports::WritePicture(png, FIF_PNG, 30, 20));
    GetGlobalStore().SetString("CATALOG.ENCODING.RTF", "utf-8");
    GetGlobalStore().SetString("LO.NAME", "Größe € 😀 <b>fett</b>");
    GetGlobalStore().SetString("LO.PIC", png.c_str());
    RTFTemplate t("", nullptr);
    t.setDoc("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\r\n{\\pard Name: $*.LO.NAME$\\par}\r\n"
             "\\trowd\\cellx2000\\cellx4000 Head\\cell Cell\\cell\\row\r\n"
             "{\\pard $*.LO.PIC:png$\\par}\r\n{\\pard End\\par}\r\n}");
    t.parseAndReplace("");
    // Reset before the first ASSERT below, so that a failure there does not leave the encoding set
    // for later tests.
    GetGlobalStore().SetString("CATALOG.ENCODING.RTF", "");
    const std::string rtf = dir_.path() + "/lo.rtf";
    ASSERT_TRUE(t.WriteToFile(rtf.c_str()));
    // The profile in the scratch folder keeps this run apart from a LibreOffice that is already
    // open under the user's own profile.
    const ProgramResult r =
        RunProgram({"/usr/bin/soffice", "-env:UserInstallation=file://" + dir_.path() + "/lo-profile",
                    "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir",
                    dir_.path(), rtf},
                   {}, 180);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string text = reports::ReadAll(dir_.path() + "/lo.txt");
    EXPECT_NE(text.find("Name: Größe € 😀 fett"), std::string::npos) << text;
    EXPECT_NE(text.find("Head"), std::string::npos) << text;
    EXPECT_NE(text.find("End"), std::string::npos) << text;
    // The picture group holds the file's bytes.
    EXPECT_EQ(PictureBytes(reports::ReadAll(rtf)), reports::ReadAll(png));
}

} // namespace
