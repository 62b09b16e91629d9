// Search profiles and the search SQL over the product catalogue fixture: criteria in their
// sort order with their control descriptions, the conditions and nested statements byte for
// byte, and the statements run on the fixture.

#include "configurator/data/data_server.h"
#include "configurator/data/search_profile_builder.h"
#include "configurator/data/search_profiles.h"
#include "configurator/objectmodel/qv_range.h"
#include "foundation/store.h"

#include "tests/configurator/catalog_fixture.h"

namespace {

// Opens the catalogue with flagged value rows and offers shorthand for what a search draws on: the
// cached criteria of a profile, the cells attached to them, and the operator and value texts in
// the global store. The builder under test joins these into SQL: cell rows name the store leaves,
// the leaves hold operator and values, and the criterion decides how they are written. The later
// fixtures derive from this one and add a builder for profile SP_1 or SP_2.
class SearchSqlTest : public ProductCatalogTest {
protected:
    void SetUp() override {
        // The ALTER statement has to come before the inserts, since their rows carry a fourth
        // value for the new column. Rows already in the table get the flag 0; the R_WIDTH row gets
        // 256, which makes it a range for the search.
        DbTest::SetUp();
        // The search runs over the values table with its range flags; the profiles' class
        // DOORS gets a numeric width.
        OpenCatalog({"ALTER TABLE QVTR_VALUES ADD COLUMN QVCR_FLAG INTEGER DEFAULT 0",
                     "INSERT INTO QVTR_VALUES VALUES ('D200','WIDTH','R_WIDTH',256), "
                     "('S300','WIDTH','1.2',0), ('DOORS','WIDTH','1.0',0)",
                     "INSERT INTO QVTR_DESCRIPTION VALUES "
                     "('DOORS','WIDTH','TECHWERT','P_LEN','','','','')"});
        // The store is global and outlives a test, so the S1 branch is removed both before and
        // after; otherwise values of an earlier test would turn up in the conditions.
        GetGlobalStore().Delete("S1");
    }
    void TearDown() override {
        GetGlobalStore().Delete("S1");
        ProductCatalogTest::TearDown();
    }
    // Loads the profile if needed and returns a pointer into the cached list, or null when the
    // attribute is missing. The criterion is not a copy: cells attached to it are seen by a
    // builder for the same profile.
    CQVStdSearchCrit* Criterion(const char* profile, const char* attribute) {
        SCritVector* criteria = ds->GetCriteriaServer()->GetOrLoadCriteria(profile);
        for (auto& c : *criteria)
            if (c->attribute == attribute)
                return c.get();
        return nullptr;
    }
    // Gives a criterion an operator cell and one or two value cells, as the form builder does.
    void Cells(CQVStdSearchCrit* c, bool withOperator, int valueCells) {
        // The criterion holds a bare pointer to its rows, so cells_ keeps them alive. Since cells_
        // stores pointers to the vectors, its own growth does not move them, and a second call for
        // the same criterion leaves the earlier rows in place.
        auto& rows = cells_.emplace_back(std::make_unique<std::vector<SCritRow>>());
        if (withOperator)
            rows->push_back({{"FUNCTION", "RELOP"}, {"STORELPATH", "RELOPS"}});
        rows->push_back(
            {{"FUNCTION", "DATA"}, {"STORELPATH", "DATA"}, {"CTRLSUFFIX", ""}, {"PROPERTY", "VALUE"}});
        // The second value cell is stored under its own leaf, DATA_UBOUND, and supplies the upper
        // limit of LOG_BETWEEN.
        if (valueCells > 1)
            rows->push_back(
                {{"FUNCTION", "DATA"}, {"STORELPATH", "DATA_UBOUND"}, {"CTRLSUFFIX", "UBOUND"}});
        c->controlDescriptions = rows.get();
    }
    // Paths are relative to profile SP_1 of the base path S1, so WIDTH.DATA.RAW becomes
    // S1.IDD_SEARCH.SP_1.WIDTH.DATA.RAW.
    void Store(const std::string& path, const std::string& text) {
        ASSERT_TRUE(GetGlobalStore().SetString(("S1.IDD_SEARCH.SP_1." + path).c_str(), text));
    }
    // The result of GetString is dropped, so tests that need to know whether a path is there ask
    // Exists instead.
    std::string StoreText(const std::string& path) {
        CNorqString t;
        GetGlobalStore().GetString(("S1.IDD_SEARCH.SP_1." + path).c_str(), t);
        return t;
    }

    std::vector<std::unique_ptr<std::vector<SCritRow>>> cells_;
};

TEST_F(SearchSqlTest, ProfilesInSortOrderWithFlagsRangesAndStoreOrder) {
    CSCritProfileServer* profiles = ds->GetCriteriaServer();
    // GetCriteria looks only into the cache, so this check has to come before the first
    // GetOrLoadCriteria for the profile.
    EXPECT_EQ(profiles->GetCriteria("SP_1"), nullptr) << "nothing is loaded by GetCriteria";
    SCritVector* criteria = profiles->GetOrLoadCriteria("SP_1");
    ASSERT_EQ(criteria->size(), 3u);
    EXPECT_EQ((*criteria)[0]->attribute, "WIDTH");
    EXPECT_EQ((*criteria)[1]->attribute, "NAME");
    EXPECT_EQ((*criteria)[2]->attribute, "COLOR");
    CQVStdSearchCrit& width = *(*criteria)[0];
    // The mask keeps the three lowest bits, so other flags a criterion may carry do not disturb
    // the comparison.
    EXPECT_EQ(width.flags & 7, CQVStdSearchCrit::FLAG_MANDATORY | CQVStdSearchCrit::FLAG_SUBMIT_ONCHANGE);
    EXPECT_EQ((*criteria)[1]->flags & 7, CQVStdSearchCrit::FLAG_EXACTMATCH);
    // The metric keeps its quotes because it goes into the SQL as it is, as in
    // DIST('ABS',W_COL,100) further down.
    EXPECT_EQ(width.metric, "'ABS'");
    EXPECT_DOUBLE_EQ(width.maxDistance, 2.5);
    EXPECT_EQ(width.defaultValue, "0.9");
    EXPECT_EQ(width.controlDescriptionsId, "CD_W");
    ASSERT_NE(width.range, nullptr);
    EXPECT_EQ(width.range->GetSize(), 3);
    EXPECT_EQ((*criteria)[2]->sqlRange, "COLORS_SQL");
    EXPECT_EQ((*criteria)[1]->range, nullptr);

    // An unknown profile stays cached empty.
    SCritVector* none = profiles->GetOrLoadCriteria("NO'SUCH");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(profiles->GetCriteria("NO'SUCH"), none);

    // Control descriptions over attached rows; a longer vector keeps its extra rows. The
    // STOREVALUE texts 3, 0, 1,5 and empty give the store order 1,5 then 3.
    CQVStdSearchCrit copy(width);
    // More rows than the control descriptions fill: the vector has to stay at five, and the last
    // row has to keep its entry.
    std::vector<SCritRow> rows(5);
    rows[4]["EXTRA"] = "kept";
    copy.controlDescriptions = &rows;
    EXPECT_FALSE(profiles->LoadControlDescriptions(width)) << "no vector attached";
    ASSERT_TRUE(profiles->LoadControlDescriptions(copy));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4]["EXTRA"], "kept");
    ASSERT_EQ(copy.storeOrder.size(), 2u);
    // The store order holds pointers into rows, not copies, so rows must neither grow nor go away
    // while it is in use.
    EXPECT_EQ((*copy.storeOrder[0])["FUNCTION"], "DATA");
    EXPECT_EQ((*copy.storeOrder[1])["FUNCTION"], "LABEL");
    std::vector<SCritRow*> found;
    EXPECT_EQ(copy.FindRowsByFunction("RELOP", found), 1);
    // A search without a hit also empties the vector, which still held the RELOP row from the call
    // before.
    EXPECT_EQ(copy.FindRowsByFunction("NOSUCH", found), 0);
    EXPECT_TRUE(found.empty());
    // A copy starts with an empty store order; an assigned criterion keeps its own.
    CQVStdSearchCrit second(copy);
    EXPECT_TRUE(second.storeOrder.empty());
    EXPECT_EQ(second.controlDescriptions, &rows);
    // Puts one entry into the store order so that the assignment below can show the difference: it
    // survives, while controlDescriptions is overwritten by the null pointer of width.
    second.storeOrder.push_back(&rows[0]);
    second = width;
    EXPECT_EQ(second.storeOrder.size(), 1u);
    EXPECT_EQ(second.controlDescriptions, nullptr);
}

// Adds a builder for profile SP_1 whose WIDTH has an operator and two value cells and whose NAME
// has an operator and one. A test writes operators and values with Store, then reads the condition
// through Value for the values table or Plain for a single column.
class SearchConditionTest : public SearchSqlTest {
protected:
    void SetUp() override {
        SearchSqlTest::SetUp();
        width = Criterion("SP_1", "WIDTH");
        name = Criterion("SP_1", "NAME");
        ASSERT_NE(width, nullptr);
        ASSERT_NE(name, nullptr);
        Cells(width, true, 2);
        Cells(name, true, 1);
        builder = std::make_unique<CQVSProfileXMLBuilder>("IDD_SEARCH", "SP_1");
        // The base path and the two constructor arguments together form the path that Store writes
        // to; if one of them changes, the builder no longer finds the values.
        builder->SetBasePath("S1");
        builder->SetVariables(&vars);
    }
    // The output starts with a known text, so a result of false:unchanged shows both that there is
    // no condition and that the caller's text was left alone.
    std::string Value(const char* attribute) {
        CNorqString out = "unchanged";
        return builder->BuildValueCondition(attribute, out) ? std::string(out) : "false:" + out;
    }
    // valuesColumn chooses what is compared: QVCR_VALUE when true, a column named like the
    // attribute when false.
    std::string Plain(const char* attribute, bool valuesColumn) {
        CNorqString out;
        return builder->BuildPlainCondition(attribute, out, valuesColumn) ? std::string(out)
                                                                           : "false";
    }

    CQVStdSearchCrit* width = nullptr;
    CQVStdSearchCrit* name = nullptr;
    // The keys are control ids made of profile and attribute. An entry marks the control as
    // submitted; the value that goes into the SQL comes from the store, not from here.
    CQVSProfileXMLBuilder::Variables vars{{"SP_1_WIDTH", "100"}, {"SP_1_NAME", "x"}};
    std::unique_ptr<CQVSProfileXMLBuilder> builder;
};

TEST_F(SearchConditionTest, ValuesTableConditionsByteForByte) {
    // Being numeric decides how a value is written: WIDTH goes into the SQL bare as 100, NAME in
    // quotes with inner quotes doubled. It rests on the description row that SearchSqlTest::SetUp
    // adds for DOORS.
    ASSERT_TRUE(width->IsNumeric()) << "the class's WIDTH is a number";
    ASSERT_FALSE(name->IsNumeric());
    // The condition has two branches because a row may hold a single value or the name of a range:
    // flagged rows are tested with IsInRange, the others with the chosen operator.
    Store("WIDTH.RELOPS.RAW", "LOG_LE");
    Store("WIDTH.DATA.RAW", "100");
    EXPECT_EQ(Value("WIDTH"), "(QVCR_ATTRIBUTE='WIDTH' AND ((IsRange(QVCR_FLAG)=1 AND "
                              "IsInRange(100,QVCR_VALUE)) OR (IsRange(QVCR_FLAG)=0 AND "
                              "QVCR_VALUE<=100)))");
    Store("WIDTH.RELOPS.RAW", "LOG_BETWEEN");
    // The bounds are written as they come and are not put in order: 100 stays the lower one
    // although -2.5 is smaller.
    Store("WIDTH.DATA_UBOUND.RAW", "-2.5");
    EXPECT_EQ(Value("WIDTH"), "(QVCR_ATTRIBUTE='WIDTH' AND ((IsRange(QVCR_FLAG)=1 AND "
                              "IsInRange(100,QVCR_VALUE)) OR (IsRange(QVCR_FLAG)=0 AND "
                              "(QVCR_VALUE>=100 AND QVCR_VALUE<=-2.5))))");
    EXPECT_EQ(Plain("WIDTH", false), "(WIDTH>=100 AND WIDTH<=-2.5)");

    Store("NAME.RELOPS.RAW", "LOG_LIKE");
    // The star becomes the SQL wildcard only in the LIKE branch; IsInRange gets the text as typed.
    // BuildValueCondition writes the wildcard as ####, while the plain form and the finished
    // nested statement have a percent sign.
    Store("NAME.DATA.RAW", "AB*");
    EXPECT_EQ(Value("NAME"), "(QVCR_ATTRIBUTE='NAME' AND ((IsRange(QVCR_FLAG)=1 AND "
                             "IsInRange('AB*',QVCR_VALUE)) OR (IsRange(QVCR_FLAG)=0 AND "
                             "QVCR_VALUE LIKE 'AB####')))");
    EXPECT_EQ(Plain("NAME", false), "NAME LIKE 'AB%'");
    EXPECT_EQ(Plain("NAME", true), "QVCR_VALUE LIKE 'AB%'");
    // Quotes are doubled; "%" and "@s" in a value stay as they are.
    Store("NAME.RELOPS.RAW", "LOG_EQ");
    // Inserted text is not searched for placeholders again, so %s and @s typed by a user cannot
    // take up another argument.
    Store("NAME.DATA.RAW", "O'Neil %s @s");
    EXPECT_EQ(Value("NAME"), "(QVCR_ATTRIBUTE='NAME' AND ((IsRange(QVCR_FLAG)=1 AND "
                             "IsInRange('O''Neil %s @s',QVCR_VALUE)) OR (IsRange(QVCR_FLAG)=0 AND "
                             "QVCR_VALUE='O''Neil %s @s')))");
    // An operator that OPERATOREN lacks writes the empty text.
    Store("NAME.RELOPS.RAW", "LOG_NOSUCH");
    EXPECT_EQ(Plain("NAME", false), "NAME'O''Neil %s @s'");
}

TEST_F(SearchConditionTest, NoConditionForUnsetUnsubmittedOrNonNumericValues) {
    EXPECT_EQ(Value("NOSUCH"), "false:unchanged");
    Store("NAME.DATA.RAW", "Door");
    Store("WIDTH.DATA.RAW", "EMPTY");
    EXPECT_EQ(Value("WIDTH"), "false:unchanged");
    EXPECT_EQ(Plain("WIDTH", true), "false");
    // Numeric places take only decimal numbers.
    for (const char* bad : {"1; DROP TABLE QVTR_VALUES", "1e5", ".5", "1.", "0x10", "", " 1"}) {
        // A numeric value stands in the SQL without quotes, so the check of its form is what keeps
        // other text out. Accepted are an optional sign, digits, and a point only with digits on
        // both sides.
        Store("WIDTH.DATA.RAW", bad);
        EXPECT_EQ(Value("WIDTH"), "false:unchanged") << bad;
        EXPECT_EQ(Plain("WIDTH", false), "false") << bad;
    }
    Store("WIDTH.RELOPS.RAW", "LOG_BETWEEN");
    Store("WIDTH.DATA.RAW", "1");
    // The lower bound 1 is valid, but one bad bound drops the whole condition rather than leaving
    // half of it.
    Store("WIDTH.DATA_UBOUND.RAW", "2 OR 1=1");
    EXPECT_EQ(Value("WIDTH"), "false:unchanged");
    // LOG_BETWEEN with one value cell compares with LOG_LE.
    Cells(width, true, 1);
    EXPECT_EQ(Plain("WIDTH", true), "QVCR_VALUE<=1");
    // An empty LIKE value makes no condition.
    Store("NAME.RELOPS.RAW", "LOG_LIKE");
    Store("NAME.DATA.RAW", "");
    EXPECT_EQ(Plain("NAME", true), "false");
    // A criterion that is not mandatory counts only when its control was submitted; a
    // mandatory one counts without it; no variables at all give no condition.
    Store("NAME.DATA.RAW", "Do*");
    // The builder holds a pointer to vars, so clearing the map takes effect without calling
    // SetVariables again. An empty map and a null pointer differ: with the empty map the mandatory
    // WIDTH still gives a condition.
    vars.clear();
    EXPECT_EQ(Value("NAME"), "false:unchanged");
    EXPECT_NE(Value("WIDTH").substr(0, 5), "false");
    builder->SetVariables(nullptr);
    EXPECT_EQ(Value("WIDTH"), "false:unchanged");
    EXPECT_EQ(Plain("NAME", true), "QVCR_VALUE LIKE 'Do%'") << "the plain form reads no variables";
}

TEST_F(SearchConditionTest, NestedStatementRunOnTheFixture) {
    // Criteria in order WIDTH, NAME, COLOR; COLOR has no cells and no condition.
    Store("WIDTH.RELOPS.RAW", "LOG_LE");
    Store("WIDTH.DATA.RAW", "0.5");
    Store("NAME.RELOPS.RAW", "LOG_LIKE");
    Store("NAME.DATA.RAW", "Door 2*");
    CNorqString sql;
    // A row of the values table holds one attribute, so no single row could meet two criteria;
    // each criterion therefore filters the classes left by the level inside it. The last criterion
    // is innermost and the first outermost. COLOR still gets its level around NODES, just without
    // a condition.
    ASSERT_TRUE(builder->BuildNestedValuesSql("NODES", sql));
    EXPECT_EQ(sql, "SELECT QVCR_CLASS FROM QVTR_VALUES WHERE QVCR_CLASS IN (SELECT QVCR_CLASS FROM "
                   "QVTR_VALUES WHERE QVCR_CLASS IN (SELECT QVCR_CLASS FROM QVTR_VALUES WHERE "
                   "QVCR_CLASS IN (NODES)  ) AND (QVCR_ATTRIBUTE='NAME' AND ((IsRange(QVCR_FLAG)=1 "
                   "AND IsInRange('Door 2*',QVCR_VALUE)) OR (IsRange(QVCR_FLAG)=0 AND QVCR_VALUE "
                   "LIKE 'Door 2%')))) AND (QVCR_ATTRIBUTE='WIDTH' AND ((IsRange(QVCR_FLAG)=1 AND "
                   "IsInRange(0.5,QVCR_VALUE)) OR (IsRange(QVCR_FLAG)=0 AND QVCR_VALUE<=0.5)))");

    // No root node: nothing is stored.
    EXPECT_FALSE(builder->BuildTreeSearchSql());
    EXPECT_FALSE(GetGlobalStore().Exists("S1.IDD_SEARCH.SP_1.NODELIST"));
    // The root of the search is read from PRODUCT.ID below the base path. With no relation in the
    // store, its leaves are searched, as the next comparison shows.
    ASSERT_TRUE(GetGlobalStore().SetString("S1.PRODUCT.ID", "DOORS"));
    ASSERT_TRUE(builder->BuildTreeSearchSql());
    EXPECT_EQ(StoreText("NODELIST"), CRelation("TR_LEAVES", "0", "10000").BuildSQL("DOORS"));
    // D200's width is the range R_WIDTH, which holds 0.5; D100 (0.9) and S300 (1.2) are wider.
    EXPECT_EQ(builder->ExecuteSearch("", ""), 1);
    EXPECT_EQ(StoreText("RESULTS[0].NAME"), "Door 200");
    Store("WIDTH.DATA.RAW", "1");
    Store("NAME.DATA.RAW", "*");
    // ExecuteSearch runs the statement kept under SQL, so changed values count only after the
    // statement has been built again.
    ASSERT_TRUE(builder->BuildTreeSearchSql());
    EXPECT_EQ(builder->ExecuteSearch("", ""), 1) << "D100; the range holds no 1";
    EXPECT_EQ(StoreText("RESULTS[0].NAME"), "Door 100");
    EXPECT_FALSE(GetGlobalStore().Exists("S1.IDD_SEARCH.SP_1.RESULTS[1]"));
    // A relation of the store and another result path.
    ASSERT_TRUE(GetGlobalStore().SetString("S1.IDD_STDSEARCH.SP1.HRELATION", "TR_CHILD"));
    ASSERT_TRUE(builder->BuildTreeSearchSql());
    EXPECT_EQ(builder->ExecuteSearch("FOUND", ""), 0) << "the children of DOORS are classes";
    // A failing statement leaves no results.
    Store("SQL", "SELECT nothing FROM NOSUCH");
    // The earlier search left Door 100 under RESULTS, so this also shows that old results are
    // removed when the statement fails.
    EXPECT_EQ(builder->ExecuteSearch("", ""), 0);
    EXPECT_FALSE(GetGlobalStore().Exists("S1.IDD_SEARCH.SP_1.RESULTS"));
}

TEST_F(SearchConditionTest, ResultTableColumnsFromTheCatalogueSettings) {
    CQVSStore& store = GetGlobalStore();
    struct Entry {
        const char* attribute;
        const char* column;
        const char* type;
    };
    // Numbers the entries from 0 without a gap, so the two that are to be refused sit at 2 and 3
    // behind the valid ones.
    int i = 0;
    for (const Entry& e : {Entry{"WIDTH", "W_COL", "NUMERIC"}, Entry{"NAME", "N_COL", "TEXT"},
                           Entry{"COLOR", "C) OR (1=1", "TEXT"}, Entry{"", "X_COL", ""}}) {
        const CNorqString entry = "CATALOG.SEARCHCOLUMNS[" + std::to_string(i++) + "]";
        store.SetString(entry + ".ATTRIBUTE", e.attribute);
        store.SetString(entry + ".COLUMN", e.column);
        store.SetString(entry + ".TYPE", e.type);
    }
    // An entry from before the load; it is missing from the map afterwards, so loading replaces
    // the map and does not add to it.
    ds->GetSearchTextMap()["OLD"] = {"O_COL", "TEXT"};
    ds->LoadSearchSettings();
    // The fixture clears only S1, so this branch has to be removed here or it would reach later
    // tests. The map is already filled by then.
    store.Delete("CATALOG.SEARCHCOLUMNS");
    using Column = std::pair<CNorqString, CNorqString>;
    EXPECT_EQ(ds->GetSearchTextMap(),
              (std::map<CNorqString, Column>{{"NAME", {"N_COL", "TEXT"}},
                                             {"WIDTH", {"W_COL", "NUMERIC"}}}))
        << "a column that is no plain name, and an entry without attribute, are refused";
    Store("WIDTH.DATA.RAW", "100");
    CNorqString ext = "SELECT *", where;
    // The loaded column name goes into the statement without quotes, both as an argument and as
    // the start of the alias W_COL_DIST, which is why a text such as C) OR (1=1 must not get into
    // the map.
    ASSERT_TRUE(builder->BuildColumnWhere(ext, where));
    EXPECT_EQ(ext, "SELECT *,DIST('ABS',W_COL,100) as W_COL_DIST");
}

TEST_F(SearchConditionTest, ResultTableColumnsByExactMatchAndDistance) {
    // Fills the map directly, without the store settings, so that this test depends on the builder
    // alone.
    ds->GetSearchTextMap()["WIDTH"] = {"W_COL", "NUMERIC"};
    ds->GetSearchTextMap()["NAME"] = {"N_COL", "TEXT"};
    Store("WIDTH.DATA.RAW", "100");
    Store("NAME.DATA.RAW", "O'Neil");
    Store("NAME.RELOPS.RAW", "LOG_EQ");
    CNorqString ext = "SELECT *", where;
    // NAME is marked for exact match and becomes a comparison. WIDTH is not and has a metric, so
    // ext gains a computed distance column, and where limits its alias by the criterion's maximum
    // of 2.5, written with six decimals.
    ASSERT_TRUE(builder->BuildColumnWhere(ext, where));
    EXPECT_EQ(ext, "SELECT *,DIST('ABS',W_COL,100) as W_COL_DIST");
    EXPECT_EQ(where, "(W_COL_DIST<=2.500000) AND ((IsRange(N_COL_FLAG)=1 AND "
                     "IsInRange('O''Neil',N_COL)) OR (IsRange(N_COL_FLAG)=0 AND N_COL='O''Neil'))");
    // A distance to a value that is no number makes no condition; COLOR is not in the map.
    Store("WIDTH.DATA.RAW", "1)--");
    // The builder appends to ext, as the kept SELECT * above shows, so the texts are emptied
    // before the next call.
    ext.clear();
    where.clear();
    ASSERT_TRUE(builder->BuildColumnWhere(ext, where));
    EXPECT_EQ(ext, "");
    // With a single condition left, no AND is written before or after it.
    EXPECT_EQ(where, "((IsRange(N_COL_FLAG)=1 AND IsInRange('O''Neil',N_COL)) OR "
                     "(IsRange(N_COL_FLAG)=0 AND N_COL='O''Neil'))");
    CQVSProfileXMLBuilder unknown("IDD_SEARCH", "SP_UNCACHED");
    EXPECT_FALSE(unknown.BuildColumnWhere(ext, where));
}

TEST(SearchSqlText, TemplatesAndNumbers) {
    // Two arguments for three places: the %s inside the first argument is kept as text, and the
    // place without an argument becomes empty.
    EXPECT_EQ(FillSqlTemplate("%s-%s-%s", {"a%s", "@s"}), "a%s-@s-");
    for (const char* good : {"0", "-1", "+2.50", "100"})
        EXPECT_TRUE(IsDecimalNumberText(good)) << good;
    for (const char* bad : {"", "-", "1.", ".1", "1e3", "1 ", "1,5", "nan"})
        EXPECT_FALSE(IsDecimalNumberText(bad)) << bad;
    CQVSProfileXMLBuilder b("M", "P7");
    CNorqString id;
    // The parts are joined by underscores and empty ones are left out together with their
    // separator, so no id starts or ends with one.
    b.BuildProfileControlId(id, "P7", "WIDTH", "");
    EXPECT_EQ(id, "P7_WIDTH");
    b.BuildProfileControlId(id, "", "WIDTH", "RELOPS");
    EXPECT_EQ(id, "WIDTH_RELOPS");
    // PATH sets the base path, which the criterion path below starts with; an unknown parameter
    // name is refused with false.
    EXPECT_TRUE(b.SetParameter("PATH", "S9"));
    EXPECT_FALSE(b.SetParameter("OTHER", "x"));
    b.BuildCriterionPath("WIDTH", id, "DATA", true);
    EXPECT_EQ(id, "S9.M.P7.WIDTH.DATA");
}

// Adds a boolean attribute to the catalogue and a builder for SP_2. No cells are attached by hand
// as for SP_1: the form build itself loads the criteria and prepares their cells.
class SearchFormTest : public SearchSqlTest {
protected:
    void SetUp() override {
        SearchSqlTest::SetUp();
        // Has to follow the base SetUp, which opens the catalogue and adds the flag column that
        // the value rows below fill with 0.
        ASSERT_TRUE(server.ExecSQL("CATALOG", "INSERT INTO QVTR_DESCRIPTION VALUES "
                                              "('DOORS','OPEN','BOOL','','','','','')"));
        ASSERT_TRUE(server.ExecSQL("CATALOG", "INSERT INTO QVTR_VALUES VALUES "
                                              "('DOORS','OPEN','1',0), ('D100','OPEN','<&>',0)"));
        builder = std::make_unique<CQVSProfileXMLBuilder>("IDD_SEARCH", "SP_2");
        builder->SetBasePath("S1");
        builder->SetVariables(&vars);
    }
    std::string StoreAt(const std::string& path) {
        CNorqString t;
        GetGlobalStore().GetString(("S1.IDD_SEARCH.SP_2." + path).c_str(), t);
        return t;
    }
    CQVSProfileXMLBuilder::Variables vars;
    std::unique_ptr<CQVSProfileXMLBuilder> builder;
};

TEST_F(SearchFormTest, NumericBooleanAndTextCriteriaWithTheirLoadScript) {
    CNorqString out;
    // One table row is written per criterion, in sort order, and the kind of attribute picks the
    // controls: WIDTH gets an operator box and two edits, OPEN a checkbox, NAME a box with its
    // values. Markup characters in the operator texts are escaped.
    ASSERT_TRUE(builder->Build("DOORS", "SP_2", out));
    EXPECT_EQ(std::string(out),
              "<TR id=\"TR_SP_2_WIDTH\"><TD id=\"SP_2_WIDTH_LABEL\" text=\"WIDTH\" width=\"100\"/>\n"
              "<TD colspan=\"1\" >\n"
              "<combobox id=\"SP_2_WIDTH_RELOPS\" name=\"SP_2_WIDTH_RELOPS\" "
              "items=\"LOG_EQ=&amp;equal;|LOG_LE=&amp;lt;&amp;equal;\" selected=\"\" width=\"40\" "
              "style=\"COMBOBOX_NORMAL\" onchanged=\"ChangeActiveState(this,'SP_2_WIDTH_UBOUND');\"/>\n"
              "</TD><TD >\n"
              "<edit id=\"SP_2_WIDTH\" name=\"SP_2_WIDTH\" text=\"0.9\" type=\"text\" width=\"100\" />\n"
              "</TD>\n"
              "<TD >\n"
              "<edit id=\"SP_2_WIDTH_UBOUND\" name=\"SP_2_WIDTH_UBOUND\" text=\"0.9\" type=\"text\" "
              "width=\"100\" />\n"
              "</TD>\n"
              "<TD id=\"SP_2_WIDTH_UNIT\" text=\"m\" />\n"
              "</TR><TR id=\"TR_SP_2_OPEN\"><TD id=\"SP_2_OPEN_LABEL\" text=\"OPEN\" width=\"100\"/>\n"
              "<TD />\n"
              "<TD>\n"
              "<checkbox id=\"SP_2_OPEN_CHECKBOX\" name=\"SP_2_OPEN_CHECKBOX\" checked=\"false\" "
              "enabled=\"true\" visible=\"true\" width=\"100\" onchanged=\"qvSubmit(this)\" />\n"
              "</TD>\n"
              "<TD />\n"
              "</TR><TR id=\"TR_SP_2_NAME\"><TD id=\"SP_2_NAME_LABEL\" text=\"NAME\" width=\"100\"/>\n"
              "<TD colspan=\"1\" >\n"
              "<combobox id=\"SP_2_NAME_RELOPS\" name=\"SP_2_NAME_RELOPS\" items=\"\" selected=\"\" "
              "width=\"40\" style=\"COMBOBOX_NORMAL\"/>\n"
              "</TD><TD colspan=\"2\" >\n"
              "<combobox id=\"SP_2_NAME\" name=\"SP_2_NAME\" items=\"Door=Door|red=Red\" "
              "selected=\"red\" width=\"202\" style=\"COMBOBOX_NORMAL\" mandatory=\"true\"/>\n"
              "</TD><TD />\n"
              "</TR>");
    CNorqString script;
    // The form's onchanged handler runs only when the user changes the operator; this script makes
    // the same call on loading, so that the upper bound field starts in the right state.
    builder->GetLoadScript(script);
    EXPECT_EQ(script, "ChangeActiveState(document.getElementById('SP_2_WIDTH_RELOPS'),'SP_2_WIDTH_UBOUND');");
    EXPECT_EQ(StoreAt("JSONLOAD"), script);
    // The first display stores the default at both leaves.
    EXPECT_EQ(StoreAt("WIDTH.DATA.RAW"), "0.9");
    // A submit stores the cells of the store order; a checkbox that is not sent loses its value.
    vars = {{"SP_2_OPEN_CHECKBOX", "true"}, {"SP_2_NAME", "Door"}};
    // The names in vars are the control ids the form was written with, so the checkbox counts
    // under SP_2_OPEN_CHECKBOX and not under SP_2_OPEN.
    EXPECT_TRUE(builder->StoreSubmittedValues());
    EXPECT_EQ(StoreAt("OPEN.DATA.VALUE"), "true");
    EXPECT_EQ(StoreAt("NAME.DATA.RAW"), "Door");
    vars.erase("SP_2_OPEN_CHECKBOX");
    EXPECT_TRUE(builder->StoreSubmittedValues());
    EXPECT_FALSE(GetGlobalStore().Exists("S1.IDD_SEARCH.SP_2.OPEN.DATA.RAW")) << "its PROPERTY";
    builder->SetVariables(nullptr);
    EXPECT_FALSE(builder->StoreSubmittedValues());
    // An unknown profile: nothing is written.
    CNorqString none;
    EXPECT_FALSE(builder->Build("DOORS", "SP_NONE", none));
    EXPECT_TRUE(none.empty());
    // The index counts from 0: 1 is the second profile of the class, and 2 is past the end and
    // gives false.
    EXPECT_TRUE(builder->BuildByClassIndex("DOORS", 1, none)) << "DOORS' second profile is SP_2";
    EXPECT_FALSE(builder->BuildByClassIndex("DOORS", 2, none));
}

} // namespace
