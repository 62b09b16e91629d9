// Tree relations: the SQL text of every kind, exclusions, distances and quotes.

#include "configurator/data/relation.h"

#include <gtest/gtest.h>

namespace {

// One expected statement: a relation name, the exclusion list as it stands in the SQL, and the
// ident asked for. BuildSQL's text is compared character by character, so blanks count too: in the
// kinds that take exclusions, an empty list leaves two blanks before ORDER BY.
struct RelationCase {
    const char* name;
    const char* excluded;
    const char* ident;
    const char* sql;
};

// TR_PARENT and TR_ANCESTORS are given an exclusion as well but leave it out of their text, and
// TR_ANCESTORS gives just the quoted ident instead of a statement.
TEST(Relation, EveryKindByName) {
    const RelationCase cases[] = {
        {"TR_CHILD", "", "P",
         "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT='P'  ORDER BY QVCR_SORT"},
        {"TR_CHILD", "'X','Y'", "P",
         "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT='P' AND QVCR_CHILD NOT IN "
         "('X','Y') ORDER BY QVCR_SORT"},
        {"TR_LEAVES", "'X'", "P",
         "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='P' AND QVCR_ISLEAVE=1 "
         "AND QVCR_DESCENDANT NOT IN ('X') ORDER BY QVCR_INDEX"},
        {"TR_PARENT", "'X'", "P", "SELECT QVCR_PARENT FROM QVTR_HIERARCHY WHERE QVCR_CHILD='P'"},
        {"TR_ANCESTORS", "'X'", "O'B", "'O''B'"},
        {"TR_DESCENDANTSNONLEAVES", "", "P",
         "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='P' AND QVCR_ISLEAVE=0  "
         "ORDER BY QVCR_INDEX"},
        {"TR_SIBLINGS", "'X'", "P",
         "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT in (SELECT QVCR_PARENT FROM "
         "QVTR_HIERARCHY WHERE QVCR_CHILD='P') AND QVCR_CHILD != 'P' AND QVCR_CHILD NOT IN ('X') "
         "ORDER BY QVCR_SORT"},
        {"TR_DESCENDANTSNONMATS", "'X'", "P",
         "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='P' AND QVCR_DESCENDANT "
         "IN (SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_TYPE='CLASS') AND QVCR_DESCENDANT "
         "NOT IN ('X') ORDER BY QVCR_INDEX"},
        {"TR_CHILDNONMATS", "", "P",
         "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT='P' AND QVCR_TYPE='CLASS'  "
         "ORDER BY QVCR_INDEX"},
        // Quotes in the ident are doubled wherever it goes.
        {"TR_SIBLINGS", "", "O'B",
         "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT in (SELECT QVCR_PARENT FROM "
         "QVTR_HIERARCHY WHERE QVCR_CHILD='O''B') AND QVCR_CHILD != 'O''B'  ORDER BY QVCR_SORT"},
        // Names are compared byte for byte; unknown ones act as TR_CHILD.
        {"tr_child", "", "P",
         "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT='P'  ORDER BY QVCR_SORT"},
        {"'; DROP TABLE X; --", "", "P",
         "SELECT QVCR_CHILD FROM QVTR_HIERARCHY WHERE QVCR_PARENT='P'  ORDER BY QVCR_SORT"},
    };
    for (const RelationCase& c : cases) {
        // The distances show up in none of these statements; the kind that uses them is tested
        // below.
        CRelation relation(c.name, "0", "0");
        relation.m_excluded = c.excluded;
        EXPECT_EQ(relation.BuildSQL(c.ident), c.sql) << c.name << " " << c.excluded;
    }
    EXPECT_EQ(CRelation::KindFromName("TR_CHILDNONMATS"), 9);
    EXPECT_EQ(CRelation::KindFromName("no such"), 0);
}

TEST(Relation, DistancesKindsByNumberAndCopies) {
    CRelation descendants("TR_DESCENDANTS", "0", "10000");
    EXPECT_EQ(descendants.BuildSQL("P"),
              "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='P' AND "
              "QVCR_DISTANCE >= 0 AND QVCR_DISTANCE <= 10000  ORDER BY QVCR_INDEX");
    // The distances are read as atol reads them.
    CRelation loose("TR_DESCENDANTS", "  -2x", "3 levels");
    // m_excluded goes into NOT IN (...) as it is, so the idents have to be quoted beforehand;
    // SqlQuotedList does that and doubles the quotes inside them.
    loose.m_excluded = SqlQuotedList({"A", "O'B"});
    // Reading a distance skips leading blanks and stops at the first character that does not
    // belong to the number, which gives -2 and 3 here.
    EXPECT_EQ(loose.BuildSQL("P"),
              "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='P' AND "
              "QVCR_DISTANCE >= -2 AND QVCR_DISTANCE <= 3 AND QVCR_DESCENDANT NOT IN "
              "('A','O''B') ORDER BY QVCR_INDEX");
    CRelation none("TR_DESCENDANTS", "none", "");
    // Texts without a leading number count as 0. The blank at the end of the searched text makes
    // sure that the upper limit is 0 and not the start of a longer text.
    EXPECT_NE(none.BuildSQL("P").find(">= 0 AND QVCR_DISTANCE <= 0 "), std::string::npos);

    // Kind 7 brings its own conditions, distance 1 and no leaves, so it needs no distances from
    // the caller.
    CRelation seven(7);
    seven.m_excluded = "'X'";
    EXPECT_EQ(seven.BuildSQL("P"),
              "SELECT QVCR_DESCENDANT FROM QVTR_SHIERARCHY WHERE QVCR_PARENT='P' AND "
              "QVCR_DISTANCE = 1 AND QVCR_ISLEAVE = 0 AND QVCR_DESCENDANT NOT IN ('X') ORDER BY "
              "QVCR_INDEX");
    // Made by number, a descendants relation reaches every distance.
    EXPECT_NE(CRelation(4).BuildSQL("P").find("QVCR_DISTANCE >= 0 AND QVCR_DISTANCE <= 9223372036854775807"),
              std::string::npos);
    // Numbers outside the known kinds give an empty text, unlike unknown names, which fall back to
    // kind 0.
    EXPECT_EQ(CRelation(10).BuildSQL("P"), "");
    EXPECT_EQ(CRelation(-1).BuildSQL("P"), "");

    // A new ident shows that the copy carries the kind and the exclusion list rather than a
    // finished text.
    CRelation copy = seven;
    EXPECT_EQ(copy.BuildSQL("Q"), seven.BuildSQL("Q"));
    // An empty list gives an empty text, which m_excluded takes as no exclusion.
    EXPECT_EQ(SqlQuotedList({}), "");
}

} // namespace
