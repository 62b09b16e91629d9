// Key paths: parsing in both modes, printing, list operations and the path text helpers.

#include "foundation/key_hash.h"
#include "foundation/key_path.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Computes the key without registering the name, so expected values do not influence what the
// registry can print.
int32_t K(const char* name) {
    return HashStringKey(name);
}

std::vector<int32_t> Keys(const QVSKeyList& list) {
    return {list.begin(), list.end()};
}

// One input with the keys it must give; names appear as their hashes, indexes as plain numbers.
struct ParseCase {
    const char* text;
    bool rootFlag;
    std::vector<int32_t> keys;
};

TEST(KeyPath, ParsesProgramPaths) {
    // An empty name gives -1, the hash of the empty text, so "A..B" has three keys. A star is
    // dropped. ROOT vanishes as first name or after SN1, but stays in third place or later. The
    // flag matters for "ROOT[0]": true gives only 0, false keeps ROOT before it. Index text is
    // read like atoi, so "x" gives 0, and numbers out of range stop at the int32 limits.
    const ParseCase cases[] = {
        {"", true, {}},
        {"A.B", true, {K("A"), K("B")}},
        {"A[3]", true, {K("A"), 3}},
        {"GRID[1][2]", true, {K("GRID"), 1, 2}},
        {"GRID[10][20]", true, {K("GRID"), 10, 20}},
        {"[3]", true, {-1, 3}},
        {"A..B", true, {K("A"), -1, K("B")}},
        {"A.", true, {K("A"), -1}},
        {"A.*.B", true, {K("A"), K("B")}},
        {"*", true, {}},
        {"ROOT", true, {}},
        {"ROOT.A", true, {K("A")}},
        {"SN1.ROOT.A", true, {K("A")}},
        {"SN1.ROOT.CATALOG", true, {K("CATALOG")}},
        {"X.Y.ROOT.A", true, {K("X"), K("Y"), K("ROOT"), K("A")}},
        {"A.B.ROOT.C", true, {K("A"), K("B"), K("ROOT"), K("C")}},
        {"ROOT[0]", true, {0}},
        {"ROOT[0]", false, {K("ROOT"), 0}},
        {"ROOT.A", false, {K("A")}},
        {"POS[2].NAME", true, {K("POS"), 2, K("NAME")}},
        {"POS[2]NAME", true, {K("POS"), 2, K("NAME")}},
        {"A[x]", true, {K("A"), 0}},
        {"A[-3]", true, {K("A"), -3}},
        {"A[ +7]", true, {K("A"), 7}},
        {"A[99999999999]", true, {K("A"), INT32_MAX}},
        {"A[-99999999999]", true, {K("A"), INT32_MIN}},
        {"7]", true, {7}},
        {"A[1].", true, {K("A"), 1, -1}},
    };
    for (const ParseCase& c : cases) {
        QVSKeyList list(c.text, c.rootFlag);
        EXPECT_EQ(Keys(list), c.keys) << c.text << " root flag " << c.rootFlag;
    }
}

TEST(KeyPath, OutsideModeKeepsSpecialWordsAsNames) {
    // Here ROOT and the star are ordinary names and nothing is dropped. " -0" is accepted because
    // its value is not negative.
    const ParseCase cases[] = {
        {"ROOT", true, {K("ROOT")}},
        {"ROOT.A", true, {K("ROOT"), K("A")}},
        {"SN1.ROOT.CATALOG", true, {K("SN1"), K("ROOT"), K("CATALOG")}},
        {"ROOT[0]", true, {K("ROOT"), 0}},
        {"*", true, {K("*")}},
        {"A.*.B", true, {K("A"), K("*"), K("B")}},
        {"POS[2].NAME", true, {K("POS"), 2, K("NAME")}},
        {"A[ -0]", true, {K("A"), 0}},
    };
    for (const ParseCase& c : cases) {
        QVSKeyList list;
        EXPECT_TRUE(QVSKeyList::ParseOutsideName(c.text, list)) << c.text;
        EXPECT_EQ(Keys(list), c.keys) << c.text;
    }
    // The names are registered, so the list prints back.
    QVSKeyList list;
    ASSERT_TRUE(QVSKeyList::ParseOutsideName("ROOT.*", list));
    EXPECT_EQ(list.ToText(), "ROOT.*");
}

TEST(KeyPath, OutsideModeRefusesNegativeIndexes) {
    for (const char* text : {"A[-3]", "[-1]", "A[1][-2].B", "A[-99999999999]"}) {
        // Filled beforehand to show that a refusal empties the list. "A[1][-2].B" fails only at
        // its second index, yet no earlier key may remain.
        QVSKeyList list("LEFT.OVER");
        EXPECT_FALSE(QVSKeyList::ParseOutsideName(text, list)) << text;
        EXPECT_TRUE(list.empty()) << text;
    }
}

TEST(KeyPath, PrintsNamesAndIndexes) {
    QVSKeyList list("A.B[2]");
    EXPECT_EQ(list.ToText(), "A.B[2]");
    // With no name in front, the first index must still print in brackets and without a dot.
    QVSKeyList indexes;
    indexes.PushBack(1);
    indexes.PushBack(2);
    EXPECT_EQ(indexes.ToText(), "[1][2]");
    // Printing needs the names in the registry, so this also shows that the constructor registers
    // them by default.
    for (const char* text : {"CATALOG.SOCKETSERVER.PORT", "SN3.PROJECT.POS[2].NAME", "G[1][2].X"})
        EXPECT_EQ(QVSKeyList(text).ToText(), text);
    // Names hashed without registration print empty.
    QVSKeyList hashed(std::string("NEVER_REGISTERED_NAME_q7.X"), true, true);
    // The registry serves the whole process, so this name must not be registered anywhere else in
    // the test program.
    ASSERT_EQ(hashed.size(), 2u);
    EXPECT_EQ(hashed.Front(), K("NEVER_REGISTERED_NAME_q7"));
    EXPECT_FALSE(GetKeyRegistry()->IsRegistered(hashed.Front()));
}

TEST(KeyPath, ListOperations) {
    QVSKeyList a("A.B"), b("C[4]");
    EXPECT_EQ(Keys(a + b), (std::vector<int32_t>{K("A"), K("B"), K("C"), 4}));

    QVSKeyList self("X.Y");
    // Appending a list to itself changes nothing: the size stays 2 and does not become 4.
    self.Append(self);
    EXPECT_EQ(self.size(), 2u);
    self.Append(b);
    EXPECT_EQ(Keys(self), (std::vector<int32_t>{K("X"), K("Y"), K("C"), 4}));

    QVSKeyList head;
    head.TakeHead(self, 3);
    EXPECT_EQ(Keys(head), (std::vector<int32_t>{K("X"), K("Y"), K("C")}));
    // A count beyond the end takes the whole list. TakeHead replaces the earlier content, as the
    // empty source below shows.
    head.TakeHead(self, 99);
    EXPECT_EQ(head, self);
    head.TakeHead(QVSKeyList(), 2);
    EXPECT_TRUE(head.empty());

    // Compares the first two keys of both lists; a list with fewer keys, like "X", does not match.
    EXPECT_TRUE(QVSKeyList("X.Y").HeadEquals(self, 2));
    EXPECT_FALSE(QVSKeyList("X.Z").HeadEquals(self, 2));
    EXPECT_FALSE(QVSKeyList("X").HeadEquals(self, 2));
    // A count larger than both lists is fine as long as the lists are equal.
    EXPECT_TRUE(QVSKeyList("A.B").HeadEquals(QVSKeyList("A.B"), 5));
    EXPECT_TRUE(QVSKeyList("X.Y").IsHeadOf(self));
    EXPECT_FALSE(self.IsHeadOf(QVSKeyList("X.Y")));

    QVSKeyList front("B");
    front.Prepend(QVSKeyList("A"));
    front.PushFront(K("Z"));
    EXPECT_EQ(front.ToText(), "Z.A.B");
    front.PopFront();
    EXPECT_EQ(front.Front(), K("A"));
    EXPECT_EQ(front.Back(), K("B"));
}

TEST(KeyPath, TextHelpers) {
    CNorqString out;
    // Empty parts add no dot and trailing dots are cut, so "A", "" and "B." give "A.B".
    EXPECT_TRUE(BuildStoragePath("A", "", "B.", out));
    EXPECT_EQ(out, "A.B");
    EXPECT_TRUE(BuildStoragePath("", "", "", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(BuildStoragePath("SN1", "MASK", "FIELD..", out));
    EXPECT_EQ(out, "SN1.MASK.FIELD");

    EXPECT_EQ(JoinStoragePath("", "B"), "B");
    EXPECT_EQ(JoinStoragePath("A", ""), "A");
    EXPECT_EQ(JoinStoragePath("A", "B"), "A.B");

    CNorqString path("A");
    // An empty part leaves the path alone, and an empty path takes the part without a leading dot.
    AppendStoragePath(path, "");
    EXPECT_EQ(path, "A");
    AppendStoragePath(path, "B");
    EXPECT_EQ(path, "A.B");
    CNorqString empty;
    AppendStoragePath(empty, "K");
    EXPECT_EQ(empty, "K");

    EXPECT_EQ(MakeIndexedPath("POS", "7"), "POS[7]");
    // Formatting does not check the sign, so it can build a path that ParseOutsideName refuses.
    EXPECT_EQ(FormatIndexedPath("POS", -2), "POS[-2]");
}

} // namespace
