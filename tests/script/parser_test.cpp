// Parser behaviour beyond the golden trees: error counting and reports,
// units and include lists, modes recorded in nodes, tree operations.
#include "script/parser.h"
#include "script/tree_dump.h"

#include "foundation/key_hash.h"
#include "foundation/store.h"
#include "tests/support/text_forms.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <map>

using namespace QVB;

namespace {

// Owns the tree a parse hands back, so a Parsed must not be copied: two destructors would delete
// the same nodes.
struct Parsed {
    BasicParserHost host;
    TreeNode* tree = nullptr;
    CNorqString report;
    ~Parsed() { delete tree; }
};

// The mode argument is only the host's default; a #mode line in the text overrides it. Use each
// Parsed for one parse: a second would overwrite the tree pointer without deleting the first tree.
void Parse(Parsed& p, const std::string& text, uint32_t mode = kModeLegacy,
           const char* name = "unit.cv") {
    p.host.defaultMode = mode;
    p.host.reporter.showScriptError = [&p](const CNorqString& r, const CNorqString&) {
        p.report = r;
    };
    ScriptSource source(name, CNorqString(text));
    CorvelParser parser(&p.host);
    p.tree = parser.ParseScript(source);
}

// The top-level statements of a unit.
TreeNode* TopBlock(TreeNode* tree) {
    // Children are numbered from 1: the root's first child is the list of unit names, its third
    // the block of statements.
    return tree ? tree->GetChild(3) : nullptr;
}

} // namespace

// Both bad lines are counted, but only row 2 reaches the report hook. The hook assigns, so a
// report for row 3 would have replaced the text compared below.
TEST(ParserErrors, OnlyTheFirstErrorIsReported) {
    Parsed p;
    Parse(p, "#mode(ecma)\nx = );\ny = );\n");
    EXPECT_EQ(p.host.messages.size(), 2u);
    EXPECT_EQ(p.host.reporter.errorCount, 2);
    EXPECT_FALSE(p.host.reporter.parseOk);
    // The column is one past the offending character: ')' is the fifth character of its row, the
    // parser hands over the offset behind it, and columns count from 1, giving 6.
    EXPECT_EQ(p.report,
              "Corvel error in file unit.cv:\nIllegal char/token in expression: ')'\n"
              "Position:\t row=2\t col= 6\n\n1\t:#mode(ecma)\n2=>\t:x = );\n3\t:y = );\n");
}

TEST(ParserErrors, SwitchedOffReportsStillCount) {
    Parsed p;
    p.host.reporter.showErrorMessages = false;
    Parse(p, "#mode(ecma)\nx = );\n");
    EXPECT_TRUE(p.report.empty());
    EXPECT_EQ(p.host.reporter.errorCount, 1);
    EXPECT_FALSE(p.host.reporter.parseOk); // a broken tree never runs
}

// Script-exec mode prints SyntaxError and the report on standard output and sets status 2, while
// the report hook is still called. Legacy mode wants '(' after a top-level name, so the text fails
// at '=', the third character, and the column behind it is 4. The open-file line turns backslashes
// into slashes.
TEST(ParserErrors, ScriptExecModeAndOpenFileLine) {
    Parsed p;
    p.host.reporter.scriptExecMode = true;
    p.host.reporter.resolveFile = [](const CNorqString& name, CNorqString& path) {
        path = "C:\\cat\\scripts\\" + name;
        return true;
    };
    testing::internal::CaptureStdout();
    Parse(p, "x = 1\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.host.reporter.lastStatus, 2);
    EXPECT_EQ(out, "SyntaxError\n" + p.report);
    EXPECT_EQ(p.host.reporter.lastOpenFileLine,
              "OPEN FILE\tC:/cat/scripts/unit.cv\tROW\t1\tCOL\t4\t");
}

TEST(ParserErrors, ReportLinesAroundTheError) {
    CNorqString text;
    for (int i = 1; i <= 30; ++i)
        text += "line" + std::to_string(i) + (i == 30 ? "" : "\r\n");
    // The offset lands on the third character of line15, hence row 15 and column 3. Ten lines are
    // shown on either side, 5 to 25, with CR LF line ends written as LF.
    CNorqString report =
        BuildSyntaxErrorReport("n", text, static_cast<int32_t>(text.find("line15") + 2), "m");
    EXPECT_NE(report.find("Position:\t row=15\t col= 3\n\n5\t:line5\n"), std::string::npos);
    EXPECT_NE(report.find("15=>\t:line15\n"), std::string::npos);
    EXPECT_EQ(report.find("4\t:line4"), std::string::npos);
    EXPECT_NE(report.find("25\t:line25\n"), std::string::npos);
    EXPECT_EQ(report.find("26\t:"), std::string::npos);
    // Offset 99 lies outside the three characters of text, so the report falls back to row 0,
    // column 0 and quotes no lines.
    EXPECT_EQ(BuildSyntaxErrorReport("n", "abc", 99, "m"),
              "Corvel error in file n:\nm\nPosition:\t row=0\t col= 0\n\n");
}

TEST(Parser, UnitsAndIncludeLists) {
    struct Host : BasicParserHost {
        std::map<CNorqString, TreeNode*> cache;
        TreeNode* CachedTree(const CNorqString& name) override {
            auto it = cache.find(name);
            return it == cache.end() ? nullptr : it->second;
        }
        void StoreTree(const CNorqString& name, TreeNode* tree) override { cache[name] = tree; }
        void IncludeClosure(const CNorqString& unit, std::vector<CNorqString>& names) override {
            names = {"base.b", unit};
        }
        // The cache owns the stored trees, including the one ParseScript returns, so the test
        // itself must not delete it.
        ~Host() override {
            for (auto& e : cache)
                delete e.second;
        }
    } host;
    ScriptSource source("main.b", "");
    source.unitNames = {"base.b", "lib.b", "main.b"};
    source.units["base.b"] = "#mode(full-ecma)\nvar b = 1;\n";
    source.units["lib.b"] = "f() { return 1 }\n";
    source.units["main.b"] = "#mode(ecma)\nvar m = f();\n";
    CorvelParser parser(&host);
    TreeNode* tree = parser.ParseScript(source);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(host.cache["main.b"], tree);
    TreeNode* names = tree->FirstChild();
    ASSERT_EQ(names->ChildCount(), 3u);
    EXPECT_EQ(names->GetChild(1)->ResultPtr()->GetString(), "base.b");
    EXPECT_EQ(names->GetChild(3)->ResultPtr()->GetString(), "main.b");
    // The second name node stands for lib.b, yet its script key is that of main.b: the list
    // belongs to the unit whose tree holds it.
    EXPECT_EQ(names->GetChild(2)->GetScriptKey(), KeyToAtom("main.b"));
    // Each unit records the mode it was parsed under.
    EXPECT_EQ(host.cache["base.b"]->ModeBits(), kModeFullEcma);
    // lib.b has no #mode line and follows a full-ecma unit, so legacy here shows that the mode of
    // one unit does not carry over to the next.
    EXPECT_EQ(host.cache["lib.b"]->ModeBits(), kModeLegacy);
    EXPECT_EQ(tree->ModeBits(), kModeEcma);
    EXPECT_EQ(TopBlock(tree)->FirstChild()->ModeBits(), kModeEcma);
    // An included unit carries its own include closure.
    TreeNode* libNames = host.cache["lib.b"]->FirstChild();
    ASSERT_EQ(libNames->ChildCount(), 2u);
    EXPECT_EQ(libNames->GetChild(1)->ResultPtr()->GetString(), "base.b");
    EXPECT_EQ(host.cache["lib.b"]->GetScriptKey(), KeyToAtom("lib.b"));
    // A second parse takes the cached units.
    int64_t live = TreeNode::LiveCount();
    // This source has the names but no unit texts, so the same tree can only come from the cache;
    // the live count shows that no extra nodes remain.
    ScriptSource again("main.b", "");
    again.unitNames = source.unitNames;
    EXPECT_EQ(parser.ParseScript(again), tree);
    EXPECT_EQ(TreeNode::LiveCount(), live);
}

// The atoms are pinned as literal numbers, so a change to the key hash shows up here. Atoms are
// kept as signed 32-bit values and these have the top bit set, hence the casts.
TEST(Parser, FixedOperatorAtoms) {
    EXPECT_EQ(static_cast<uint32_t>(KeyToAtom("[<<]")), 0x94176C7Au);
    EXPECT_EQ(static_cast<uint32_t>(KeyToAtom("[>>]")), 0x941F6D72u);
    EXPECT_EQ(static_cast<uint32_t>(KeyToAtom("[>>>]")), 0xE92A0811u);
    EXPECT_EQ(static_cast<uint32_t>(KeyToAtom("[&]")), 0xE16EBCD2u);
    EXPECT_EQ(static_cast<uint32_t>(KeyToAtom("[^]")), 0xE16E80A5u);
    EXPECT_EQ(static_cast<uint32_t>(KeyToAtom("[|]")), 0xE16E9183u);
    Parsed p;
    Parse(p, "#mode(ecma)\na = b [<<] c;\n");
    TreeNode* shift = TopBlock(p.tree)->FirstChild()->GetChild(2);
    EXPECT_EQ(shift->GetOp(), NodeOp::ShiftLeft);
    EXPECT_EQ(static_cast<uint32_t>(shift->GetNameKey()), 0x94176C7Au);
}

TEST(Parser, ReturnBeforeClosingBraceOnOneLine) {
    Parsed p;
    Parse(p, "#mode(ecma)\nfunction f() { if (a) { return } b = 1; }\n");
    EXPECT_TRUE(p.host.messages.empty());
    CNorqString dump;
    DumpTree(p.tree, dump);
    EXPECT_NE(dump.find("return unused"), std::string::npos);
    // A single top-level statement shows that return left the '}' to the inner block, so the
    // function closes where it should.
    EXPECT_EQ(p.tree->GetChild(3)->ChildCount(), 1u);
}

TEST(Parser, LegacyTopLevelAssignmentStartsAFunction) {
    Parsed legacy;
    Parse(legacy, "x = 1\n");
    ASSERT_FALSE(legacy.host.messages.empty());
    EXPECT_EQ(legacy.host.messages[0], "Syntax error, expected: '('");
    Parsed ecma;
    Parse(ecma, "x = 1\n", kModeEcma);
    EXPECT_TRUE(ecma.host.messages.empty());
    EXPECT_EQ(TopBlock(ecma.tree)->FirstChild()->GetOp(), NodeOp::Assign);
}

TEST(Parser, UnbalancedBracesGiveNoTree) {
    Parsed p;
    Parse(p, "#mode(ecma)\na = 1;\n}\n");
    ASSERT_NE(p.tree, nullptr);
    EXPECT_EQ(p.tree->GetOp(), NodeOp::Error);
    EXPECT_EQ(p.host.messages[0], "Bracket/block error: 0 x {   but   1 x }");
}

TEST(Parser, NestingIsBounded) {
    std::string deep =
        "#mode(ecma)\nx = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";\n";
    Parsed p;
    Parse(p, deep.c_str());
    ASSERT_FALSE(p.host.messages.empty());
    EXPECT_EQ(p.host.messages[0], "Syntax error, nesting too deep");
}

// Operator and member chains are read by loops, not nesting, yet each adds
// a level to the tree: the setting bounds their depth as well. A chain
// below the limit parses.
TEST(Parser, ChainDepthFollowsTheSetting) {
    // The store is global, so the setting has to be deleted at the end. A check in the loop that
    // returned early, as ASSERT does, would leave the limit of 100 to later tests.
    ASSERT_TRUE(GetGlobalStore().SetInt("CATALOG.NESTING_LIMIT", 100));
    struct Case {
        std::string chain;
        bool refused;
    } cases[] = {
        {"1" + Repeat("+1", 150), true},       {"1" + Repeat("+1", 50), false},
        {Repeat("a = ", 150) + "1", true},     {Repeat("1 ? 2 : ", 150) + "3", true},
        {"f()" + Repeat("()", 150), true},     {"[x]" + Repeat("[0]", 150), true},
        {"[x]" + Repeat("[0]", 50), false},
    };
    for (const Case& c : cases) {
        Parsed p;
        const std::string text = "#mode(ecma)\nvar x = [];\na = " + c.chain + ";\n";
        Parse(p, text.c_str());
        // Only the first message is compared, so a chain that fails for another reason does not
        // pass as too deep.
        const bool refused =
            !p.host.messages.empty() && p.host.messages[0] == "Syntax error, nesting too deep";
        EXPECT_EQ(refused, c.refused) << c.chain.substr(0, 20);
    }
    GetGlobalStore().Delete("CATALOG.NESTING_LIMIT");
}

// A regular-expression literal that runs to the end of the text ends the
// parse with its report. Reading on from a fresh token started the text
// over without end (the case below, found by fuzzing, hung in legacy mode).
TEST(Parser, UnclosedRegExpEndsTheParse) {
    // The length is given because the text holds zero bytes; without it the string would stop
    // after 12 bytes. 16 bytes before the mode line, 17 for that line and 54 after it make 87.
    const std::string found("\377\377\377\377&\377\377\377\377\377\377\002\000\000\000\002"
                            "#mode(full-ecma)\nclass A { constructor(/) { this.x return this.x; let a",
                            87);
    for (const std::string& text : {found, std::string("#mode(ecma)\nx = 1 + /ab;\ny = 2;\n")}) {
        Parsed p;
        Parse(p, text);
        const auto& m = p.host.messages;
        EXPECT_NE(std::find(m.begin(), m.end(), "Syntax error, expected: '/'"), m.end());
    }
}

TEST(TreeNodes, CountCloneAndChildren) {
    int64_t before = TreeNode::LiveCount();
    {
        Parsed p;
        Parse(p, "#mode(ecma)\nvar a = [1, 2, \"x\"];\n");
        EXPECT_GT(TreeNode::LiveCount(), before);
        // The clone carries script key 77 and the mark, checked below on the statement block. The
        // dumps still match, so a dump shows neither.
        TreeNode* copy = p.tree->CloneSubtree(77, kNodeCollectMark);
        CNorqString a, b;
        DumpTree(p.tree, a);
        DumpTree(copy, b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(copy->GetChild(3)->GetScriptKey(), 77);
        EXPECT_TRUE(copy->GetChild(3)->HasFlag(kNodeCollectMark));
        TreeNode* array = copy->GetChild(3)->FirstChild()->GetChild(2);
        ASSERT_EQ(array->ChildCount(), 3u);
        EXPECT_EQ(array->GetChild(3)->GetConstant()->GetString(), "x");
        EXPECT_EQ(array->GetChild(0), nullptr);
        EXPECT_EQ(array->GetChild(4), nullptr);
        // A negative count removes from the front: -1 drops the 1 and leaves 2 as the first child.
        // The later count of 5 exceeds the two left and removes both.
        array->DeleteChildren(-1);
        EXPECT_EQ(array->FirstChild()->GetConstant()->RawInt(), 2);
        array->DeleteChildren(5);
        EXPECT_EQ(array->ChildCount(), 0u);
        delete copy;
    }
    EXPECT_EQ(TreeNode::LiveCount(), before);
}

TEST(TreeNodes, Results) {
    TreeNode node(NodeOp::Add);
    EXPECT_EQ(node.FastKind(), kFastAdd);
    EXPECT_TRUE(node.HasFlag(kNodeHasFunction));
    EXPECT_EQ(node.GetResult().RawInt(), 0);
    node.SetResult(CVVal("r"));
    CVVal target(5);
    node.TakeResult(target);
    EXPECT_EQ(target.GetString(), "r");
    node.ReleaseResult();
    node.TakeResult(target);
    EXPECT_EQ(target.BaseType(), kTypeInt);
    // SetOp works out the function flag and the fast kind again, so both follow the operator and
    // are cleared for None.
    node.SetOp(NodeOp::None);
    EXPECT_FALSE(node.HasFlag(kNodeHasFunction));
    EXPECT_EQ(node.FastKind(), 0u);
}
