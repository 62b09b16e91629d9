// The keyword search over the fixture's word index: the attributes of the AND and OR
// searches byte for byte, the statements filled from them and run, and the found products in
// the data store.

#include "configurator/data/data_server.h"
#include "configurator/data/doc_index_search.h"
#include "configurator/data/relation.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "foundation/store.h"

#include "tests/configurator/catalog_fixture.h"

namespace {

// Drives a keyword search object through named attributes and commands, against the catalog's word
// index. Each test sets inputs such as KEYWORDS, LOGOP and ROOTNODE, lets BUILD_SQL turn them into
// SQL fragments and a statement, and lets EXECUTE_SQL run that statement. The hits land in the
// global store below the session path SN1, under the name given in RESULTS. The built statement
// stays in the object, so changed inputs take effect only after another BUILD_SQL.
class DocIndexSearchTest : public ProductCatalogTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        OpenCatalog();
        search.reset(GetObjectFactory().Create(QVOBJ_DOCINDEXSEARCH));
        // The cast gives null for a missing object as well as for another class, and a fatal
        // failure here keeps the test body from using it.
        ASSERT_NE(dynamic_cast<CQVDocIndexSearch*>(search.get()), nullptr);
        Set("STO_SESSIONPATH", "SN1");
        // The store is global, so hits of an earlier test would otherwise satisfy the checks of
        // this one.
        GetGlobalStore().Delete("SN1");
    }
    void TearDown() override {
        search.reset();
        GetGlobalStore().Delete("SN1");
        // The application outlives the test; a table registered for 'w' would change the SQL of
        // later searches.
        GetApp()->ClearSearchIndexTables();
        ProductCatalogTest::TearDown();
    }
    // A failed assertion leaves only this helper; the calling test goes on.
    void Set(const char* name, const char* text) {
        ASSERT_TRUE(search->SetValue(name, CVariant(CNorqString(text)), nullptr));
    }
    std::string Get(const char* name) {
        CNorqString out;
        search->GetValueAsString(name, out);
        return out;
    }
    // Rows count from 0: Hit(2) reads SN1.HITS[2].NAME.
    std::string Hit(int i) {
        CNorqString out;
        GetGlobalStore().GetString(("SN1.HITS[" + std::to_string(i) + "].NAME").c_str(), out);
        return out;
    }

    std::unique_ptr<IQVObject> search;
};

TEST_F(DocIndexSearchTest, AndAttributesByteForByte) {
    EXPECT_EQ(Get("ResultCol_ProdID"), "PRODUCTID") << "set at creation";
    // Of the three words below only "wood" begins with w, so just its alias SUCHINDEX2 reads from
    // SUCHINDEX_W.
    GetApp()->SetSearchIndexTable('w', "SUCHINDEX_W");
    // The double quotes keep "red, blue" as one word, which makes three words and the aliases 0 to
    // 2.
    Set("KEYWORDS", "Steel, \"red, blue\",wood");
    Set("LANGUAGES", "de,'en'");
    ASSERT_TRUE(search->Execute("BUILD_SQL", nullptr));
    EXPECT_EQ(Get("LOGOP"), "LOG_AND");
    EXPECT_EQ(Get("SuchindexExtTabSrc"),
              "SUCHINDEX as SUCHINDEX0,SUCHINDEX as SUCHINDEX1,SUCHINDEX_W as SUCHINDEX2");
    // Every word after the first adds its own comparison and a join of its ID to SUCHINDEX0, so a
    // product must have all the words.
    EXPECT_EQ(Get("Suchliste"), "lower(SUCHINDEX0.WORT) ='steel' AND lower(SUCHINDEX1.WORT) ='red, "
                                "blue' AND SUCHINDEX0.ID = SUCHINDEX1.ID AND "
                                "lower(SUCHINDEX2.WORT) ='wood' AND SUCHINDEX0.ID = SUCHINDEX2.ID");
    // The leading plus fits behind SUCHINDEX0.ANZAHL in the statement; a single word therefore
    // leaves this empty.
    EXPECT_EQ(Get("SumAnzahl"), "+SUCHINDEX1.ANZAHL+SUCHINDEX2.ANZAHL");
    EXPECT_EQ(Get("bLanguageDependant"), "1");
    EXPECT_EQ(Get("LanguageList"), "'de','en'");
    EXPECT_EQ(Get("bDocClassDependant"), "0");
    // Without a root node the statement's test 0=0 is true, so its empty IN list excludes nothing.
    EXPECT_EQ(Get("bNodeDependant"), "0");
    // The statement takes the computed attributes as the SQL they are.
    EXPECT_EQ(Get("SQL"),
              "SELECT SUCHINDEX0.ID AS PRODUCTID, SUCHINDEX0.ANZAHL+SUCHINDEX1.ANZAHL+"
              "SUCHINDEX2.ANZAHL AS N FROM SUCHINDEX as SUCHINDEX0,SUCHINDEX as SUCHINDEX1,"
              "SUCHINDEX_W as SUCHINDEX2 WHERE " + Get("Suchliste") +
                  " AND (0=0 OR SUCHINDEX0.ID IN ()) ORDER BY N DESC, PRODUCTID");

    // One word, in single quotes and with a quote inside.
    Set("KEYWORDS", " 'O'Neil' ");
    Set("ROOTNODE", "DOOR_WOOD");
    ASSERT_TRUE(search->Execute("BUILD_SQL", nullptr));
    EXPECT_EQ(Get("SuchindexExtTabSrc"), "SUCHINDEX as SUCHINDEX0");
    // The outer blanks and quotes go, the inner quote is doubled for the SQL literal.
    EXPECT_EQ(Get("Suchliste"), "lower(SUCHINDEX0.WORT) ='o''neil'");
    EXPECT_EQ(Get("SumAnzahl"), "");
    EXPECT_EQ(Get("TREL"), "TR_LEAVES");
    EXPECT_EQ(Get("bNodeDependant"), "1");
    EXPECT_EQ(Get("NodeList"), CRelation("TR_LEAVES", "0", "10000").BuildSQL("DOOR_WOOD"));
    EXPECT_TRUE(search->Execute("EXECUTE_SQL", nullptr));
    Set("RESULTS", "HITS");
    EXPECT_TRUE(search->Execute("EXECUTE_SQL", nullptr));
    EXPECT_EQ(Hit(0), "Door 200");
}

TEST_F(DocIndexSearchTest, SearchesFindProductsAndReplaceOlderHits) {
    Set("RESULTS", "HITS");
    Set("KEYWORDS", "DOOR");
    EXPECT_TRUE(search->Execute("EXECUTE_SQL", nullptr)) << "builds the statement first";
    EXPECT_EQ(Hit(0), "Door 200");
    EXPECT_EQ(Hit(1), "Door 100");
    EXPECT_EQ(Hit(2), "Door 300");
    // The same statement runs again until BUILD_SQL replaces it.
    Set("KEYWORDS", "door,wood");
    Set("ROOTNODE", "DOOR_WOOD");
    // Were this build to fail, the next run would repeat the DOOR statement with its three hits.
    ASSERT_TRUE(search->Execute("BUILD_SQL", nullptr));
    EXPECT_TRUE(search->Execute("EXECUTE_SQL", nullptr));
    EXPECT_EQ(Hit(0), "Door 200");
    EXPECT_EQ(Hit(1), "Door 100");
    EXPECT_FALSE(GetGlobalStore().Exists("SN1.HITS[2]")) << "older hits are replaced";

    // Any LOGOP but LOG_AND is the OR search; it clears the AND-only attributes.
    Set("LOGOP", "LOG_OR");
    Set("KEYWORDS", "STEEL,'wood'");
    ASSERT_TRUE(search->Execute("BUILD_SQL", nullptr));
    // The words are already in lower case here, as the OR statement compares WORT without lower().
    EXPECT_EQ(Get("Suchliste"), "'steel','wood'");
    EXPECT_EQ(Get("SuchindexExtTabSrc"), "");
    EXPECT_EQ(Get("SumAnzahl"), "");
    // Grouping by ID gives one row to a product that matches both words, ranked by the sum.
    // ROOTNODE is still set, but this statement has no node condition.
    EXPECT_EQ(Get("SQL"), "SELECT ID AS PRODUCTID, SUM(ANZAHL) AS N FROM SUCHINDEX WHERE WORT IN "
                          "('steel','wood') GROUP BY ID ORDER BY N DESC, PRODUCTID");
    EXPECT_TRUE(search->Execute("EXECUTE_SQL", nullptr));
    EXPECT_EQ(Hit(0), "Door 100");
    EXPECT_EQ(Hit(1), "Door 300");
    EXPECT_EQ(Hit(2), "Door 200");

    // Empty keywords build nothing and keep the statement; a failing one leaves no hits.
    const std::string kept = Get("SQL");
    Set("KEYWORDS", "");
    EXPECT_FALSE(search->Execute("BUILD_SQL", nullptr));
    EXPECT_EQ(Get("SQL"), kept);
    Set("LOGOP", "LOG_AND");
    Set("KEYWORDS", " , ,");
    EXPECT_FALSE(search->Execute("BUILD_SQL", nullptr)) << "no word";
    Set("SQL", "SELECT nothing FROM NOSUCH");
    EXPECT_FALSE(search->Execute("EXECUTE_SQL", nullptr));
    // The OR search had left three hits, so the failing run must have removed them.
    EXPECT_FALSE(GetGlobalStore().Exists("SN1.HITS"));
    Set("SQL", "");
    Set("KEYWORDS", "");
    // With neither a statement nor keywords there is nothing to run or to build.
    EXPECT_FALSE(search->Execute("EXECUTE_SQL", nullptr));
    // The node restriction alone.
    Set("ROOTNODE", "");
    EXPECT_TRUE(search->Execute("BUILD_SQL_DESCLIST", nullptr));
    EXPECT_EQ(Get("bNodeDependant"), "0");
    // A copy is a search object too.
    std::unique_ptr<IQVObject> copy(search->Clone());
    EXPECT_EQ(copy->GetTypeId(), QVOBJ_DOCINDEXSEARCH);
}

TEST(DocIndexKeywords, SplittingAndListQuoting) {
    struct Case {
        const char* text;
        std::vector<CNorqString> words;
    } cases[] = {
        {"steel, \"red, blue\",wood", {"steel", "red, blue", "wood"}},
        {"'abc'", {"abc"}},
        {" ' x ' ", {"x"}},
        {"a,,b,", {"a", "b"}},
        {"pre\"lit", {"lit"}},
        {"\"\"", {}},
    };
    // Blanks are trimmed inside and outside the quotes, empty words are dropped, and a quote in
    // mid-word discards what stood before it.
    for (const Case& c : cases)
        EXPECT_EQ(SplitSearchKeywords(c.text), c.words) << c.text;
    EXPECT_EQ(QuoteSqlList("de,en"), "'de','en'");
    // Unlike the keyword split, the list keeps an empty item as ''.
    EXPECT_EQ(QuoteSqlList("'it's',,x"), "'it''s','','x'");
}

} // namespace
