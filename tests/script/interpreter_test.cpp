// The interpreter seen from native code: the collector, the built-in and
// value-method protocols, shared syntax trees, native callbacks and the
// array algorithms of symbol tables.
#include "foundation/key_hash.h"
#include "script/garbage_collector.h"
#include "script/object_runtime.h"
#include "script/script_run.h"

#include <gtest/gtest.h>

using namespace QVB;

namespace {

// A value method with one parameter: the receiver's number times the
// argument.
class TimesMethod final : public CorvelValueFn {
public:
    TimesMethod() : CorvelValueFn("times", true, 1) {}
    bool Run(CVVal& self, TreeNode* callNode, TreeNode* args, CCorvelExecuter* ex) override {
        if (!self.IsNumber())
            return false;
        CVVal r(self.ToNumber() * ex->EvalArg(args, 1).ToNumber());
        callNode->SetResult(r);
        return true;
    }
};
TimesMethod s_times;

// A built-in that sets no result.
class NoResult final : public CorvelUserFn {
public:
    NoResult() : CorvelUserFn("noresult", true, 0, true) {}
    void Run(CCorvelExecuter*, TreeNode*) override { ++calls; }
    int calls = 0;
};
NoResult s_noResult;

struct Fixture : ::testing::Test {
    Fixture() {
        host.defaultMode = kModeFullEcma;
        ApplyLanguageMode(kModeFullEcma);
    }
    ~Fixture() override {
        DeleteGlobalObjectTable();
        SweepTrackedTables(false);
        ApplyLanguageMode(kModeLegacy);
    }
    // Runs a text; the status, and the returned value in result.
    int Run(const char* text, const char* name = "test.cv") {
        result.SetInt(0);
        RunRequest request;
        request.sessionPath = "SN1";
        return host.ParseAndRun(name, text, result, request);
    }
    ScriptRunHost host;
    CVVal result;
};

using Collector = Fixture;

TEST_F(Collector, ObjectReturnedByARunSurvivesTheCollectionAfterIt) {
    // The run's own collection must not empty what it hands back.
    ASSERT_EQ(Run(R"(
        var inner = { deep: "d" };
        var o = { a: 1, list: [inner, 2], self: null };
        o.self = o; // a cycle, reachable only through the returned value
        return o;
    )"),
              kStatusOk);
    ASSERT_TRUE(result.IsObject());
    Symt* o = result.GetObject();
    ASSERT_NE(o->FindEntry(KeyToAtom("a")), nullptr);
    EXPECT_EQ(o->FindEntry(KeyToAtom("a"))->ToInt(), 1);
    CVVal* list = o->FindEntry(KeyToAtom("list"));
    ASSERT_TRUE(list && list->IsObject());
    EXPECT_EQ(list->GetObject()->Length(), 2);
}

// This host has no RegExp class: a literal's object creation fails, and its
// report must still name the literal's node, which stays in the tree (the
// sanitizer build sees a use after free otherwise).
TEST_F(Collector, FailedLiteralCreationLeavesTheTreeWhole) {
    Run("var r = /ab/;\n");
    EXPECT_NE(host.lastRuntimeReport.find("unknown object: RegExp"), std::string::npos)
        << host.lastRuntimeReport;
    EXPECT_NE(host.lastRuntimeReport.find("var r = /ab/;"), std::string::npos);
}

// A function value left on a node holds the tree, which would never be
// freed: neither an unused function expression (a statement of its own) nor
// a run aborted inside a call may leave one.
TEST(ScriptTrees, NoFunctionValueKeepsTheTree) {
    const int64_t before = TreeNode::LiveCount();
    for (const char* text : {"function (a) { return a; }\n", "#mode(ecma)\nfunction () {}\n",
                             "var f = function () {}; f();\n",
                             "var f = function (a) { missing(); }(1);\n",
                             "(function (a) { return [function () {}, missing()]; })(1);\n"}) {
        ScriptRunHost host;
        host.defaultMode = kModeFullEcma;
        ApplyLanguageMode(kModeFullEcma);
        RunRequest request;
        request.sessionPath = "SN1";
        CVVal result;
        host.ParseAndRun("unused.cv", text, result, request);
    }
    DeleteGlobalObjectTable();
    SweepTrackedTables(false);
    ApplyLanguageMode(kModeLegacy);
    EXPECT_EQ(TreeNode::LiveCount(), before);
}

TEST_F(Collector, FreesUnreachableCyclesAndKeepsReachableData) {
    // Runs without the host's collection, so the cycles are still there.
    SharedTree make = host.Parse("make.cv", R"(
        function pair() { var a = { }; var b = { a: a }; a.b = b; }
        for (var i = 0; i < 50; i++) pair();
        var kept = { data: "survives" };
        kept.self = kept;
        kept.list = [kept, { deep: { deeper: "yes" } }];
        **.kept = kept;
    )");
    ASSERT_TRUE(make);
    SetExecuterHost(&host);
    const size_t before = TrackedTables::Count();
    RunRequest request;
    request.sessionPath = "SN1";
    ASSERT_TRUE(RunScriptTree(make, "make.cv", request, result));
    const size_t withCycles = TrackedTables::Count();
    EXPECT_GE(withCycles, before + 100); // two tables per pair stay alive
    RunGarbageCollector();
    const size_t after = TrackedTables::Count();
    EXPECT_LE(after, before + 20) << "before " << before << " with cycles " << withCycles;
    SetExecuterHost(nullptr);

    ASSERT_EQ(Run(R"(return **.kept.data + " " + **.kept.self.self.data + " " +
                          **.kept.list[1].deep.deeper;)"),
              kStatusOk);
    EXPECT_EQ(result.GetString(), "survives survives yes");
}

TEST_F(Collector, MarksClosuresThisAndAccessorsAndDeepChains) {
    ASSERT_EQ(Run(R"(
        function mk() { var hidden = { v: "captured" }; return function () { return hidden.v; }; }
        **.fn = mk();
        class Acc { var store = { v: "acc" }; function get val() { return this.store.v; } }
        **.acc = new Acc();
        var head = { n: 0 };
        var node = head;
        for (var i = 1; i < 20000; i++) { node.next = { n: i }; node = node.next; }
        **.chain = head;
    )"),
              kStatusOk);
    // The run above already collected; collect once more and read back.
    RunGarbageCollector();
    ASSERT_EQ(Run(R"(
        var n = **.chain; var count = 0;
        while (n) { count++; n = n.next; }
        return **.fn() + " " + **.acc.val + " " + count;
    )"),
              kStatusOk);
    EXPECT_EQ(result.GetString(), "captured acc 20000");
    // Dropping a long chain releases it without deep recursion.
    ASSERT_EQ(Run("**.chain = null; return 1;"), kStatusOk);
}

// A table being released lets the tables of each member go before the next
// member: members that share objects, hold chains or nested arrays, or hold
// the last reference to another member's object are all released once.
TEST_F(Collector, ReleasesWideTablesOfNestedMembersCompletely) {
    const size_t before = TrackedTables::Count();
    ASSERT_EQ(Run(R"(
        var shared = { tag: "shared" };
        var wide = [];
        for (var i = 0; i < 2000; i++) {
            var head = null;
            for (var j = 0; j < 50; j++) head = { next: head, s: shared };
            wide.push({ chain: head, list: [[i], { deep: [shared] }] });
        }
        for (var k = 1; k < 2000; k++) wide[k].previous = wide[k - 1].list;
        **.wide = wide;
        **.keep = wide[1999].list;
    )"),
              kStatusOk);
    EXPECT_GE(TrackedTables::Count(), before + 2000 * 50);
    ASSERT_EQ(Run("**.wide = null; return **.keep[0][0] + \" \" + **.keep[1].deep[0].tag;"),
              kStatusOk);
    EXPECT_EQ(result.GetString(), "1999 shared");
    ASSERT_EQ(Run("**.keep = null; return 1;"), kStatusOk);
    RunGarbageCollector();
    EXPECT_LE(TrackedTables::Count(), before + 20);
}

// Prototypes of plain objects are held as bare links to their tables: the
// collector must follow them as it marks, and break cycles through them.
TEST_F(Collector, FollowsAndBreaksPrototypeLinks) {
    const int32_t object = KeyToAtom("Object");
    const size_t before = TrackedTables::Count();
    CVVal root;
    root.NewObject(object);
    {
        CVVal proto, tag("kept");
        proto.NewObject(object);
        proto.GetObject()->SetOwnProperty(KeyToAtom("tag"), tag, 0);
        root.GetObject()->SetPrototype(proto);
        ASSERT_EQ(root.GetObject()->BarePrototype(), proto.GetObject());
        // c's prototype is d and d.back is c: nothing else holds either.
        CVVal c, d;
        c.NewObject(object);
        d.NewObject(object);
        c.GetObject()->SetPrototype(d);
        d.GetObject()->SetOwnProperty(KeyToAtom("back"), c, 0);
    }
    EXPECT_EQ(TrackedTables::Count(), before + 4);
    {
        GcRootGuard guard(&root);
        RunGarbageCollector();
    }
    EXPECT_EQ(TrackedTables::Count(), before + 2);
    Symt* proto = root.GetObject()->PrototypeTable();
    ASSERT_NE(proto, nullptr);
    CVVal* tag = proto->FindEntry(KeyToAtom("tag"));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetString(), "kept");
    // Asked for as a value, the link becomes one and stays the same table.
    CVVal* link = root.GetObject()->GetSpecial(Symt::kPrototype);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetObject(), proto);
    EXPECT_EQ(root.GetObject()->BarePrototype(), nullptr);
}

using Protocols = Fixture;

TEST_F(Protocols, ValueMethodWithAnotherArgumentCountDoesNotAnswer) {
    ASSERT_EQ(Run("var n = 6; return n.times(7);"), kStatusOk);
    EXPECT_EQ(result.ToNumber(), 42);
    EXPECT_EQ(Run("var n = 6; try { n.times(7, 8); } catch (e) { return e.message; }"), kStatusOk);
    EXPECT_EQ(result.GetString(), "unknown function: times:2");
}

TEST_F(Protocols, ValueMethodsInLegacyMode) {
    host.defaultMode = kModeLegacy;
    ASSERT_EQ(Run("{ n = 6\n return n.times(2) }"), kStatusOk);
    EXPECT_EQ(result.ToNumber(), 12);
}

TEST_F(Protocols, BuiltinThatSetsNoResultYieldsZero) {
    const int before = s_noResult.calls;
    ASSERT_EQ(Run("var r = noresult(); return typeof r + r;"), kStatusOk);
    EXPECT_EQ(result.GetString(), "number0");
    EXPECT_EQ(s_noResult.calls, before + 1);
}

TEST_F(Protocols, RunTimeErrorEndsTheRunWithItsReport) {
    EXPECT_EQ(Run("var a = 1;\nmissing(a);\nreturn 2;", "err.cv"), kStatusOk);
    // Not in script-exec mode: the status stays 0, the report is kept.
    EXPECT_NE(host.lastRuntimeReport.find("unknown function: missing:1\terr.cv\n"),
              std::string::npos)
        << host.lastRuntimeReport;
    EXPECT_NE(host.lastRuntimeReport.find("2=>\tmissing(a);\n"), std::string::npos)
        << host.lastRuntimeReport;
    EXPECT_NE(host.lastRuntimeReport.find("SCRIPT: err.cv\t ROW: 2 COL: "), std::string::npos);
    host.scriptExecMode = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run("throw \"x\";", "err2.cv"), kStatusRuntimeError);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("RuntimeError\nx\terr2.cv\n", 0), 0u) << out;
}

TEST_F(Protocols, FunctionsKeepTheTreeTheyCameFrom) {
    ASSERT_EQ(Run("**.f = function (x) { return \"kept \" + x; }; return 0;", "one.cv"), kStatusOk);
    host.ClearCache(); // the parse cache lets go of one.cv's tree
    ASSERT_EQ(Run("return **.f(5);", "two.cv"), kStatusOk);
    EXPECT_EQ(result.GetString(), "kept 5");
}

TEST_F(Protocols, CallbacksInvokeMembers) {
    ASSERT_EQ(Run("**.cb = { n: 1, run: function () { **.ran = \"yes\"; } }; return 0;"),
              kStatusOk);
    CCorvelExecuter ex(nullptr, "SN1", nullptr, "");
    CVVal cb = *GetGlobalObject(HashStringKey("SN1"))->GetObject()->FindEntry(KeyToAtom("cb"));
    CorvelCallback callback(&ex);
    callback.Bind(&ex, &cb, true);
    EXPECT_FALSE(callback.Invoke(KeyToAtom("n")));
    EXPECT_FALSE(callback.Invoke(KeyToAtom("none")));
    EXPECT_TRUE(callback.Invoke(KeyToAtom("run")));
    CVVal member;
    callback.GetMember(member, KeyToAtom("n"));
    EXPECT_EQ(member.ToInt(), 1);
    callback.Reset();
    ASSERT_EQ(Run("return **.ran;"), kStatusOk);
    EXPECT_EQ(result.GetString(), "yes");
}

// ---------------------------------------------------------------------
// Array algorithms of symbol tables

CVVal Str(const char* s) {
    return CVVal(s);
}

CNorqString Joined(const Symt& t) {
    CNorqString out;
    t.Join(",", out, nullptr);
    return out;
}

TEST(SymtArrays, FrontOperationsMoveTheIndexBase) {
    Symt t(KeyToAtom("Array"), false);
    EXPECT_TRUE(t.IsArray());
    CVVal x = Str("x"), out;
    EXPECT_TRUE(t.Unshift(x));
    EXPECT_TRUE(t.Shift(out));
    EXPECT_EQ(out.GetString(), "x");
    EXPECT_EQ(t.IndexBase(), Symt::kIndexBase);
    for (const char* s : {"a", "b"}) {
        CVVal v = Str(s);
        t.Push(v);
    }
    CVVal z = Str("z");
    t.Unshift(z);
    EXPECT_EQ(Joined(t), "z,a,b");
    EXPECT_EQ(t.Length(), 3);
    CVVal first = Str("first"), second = Str("second");
    t.Insert(7, first, 0);
    t.Insert(7, second, 0);
    EXPECT_EQ(t.FindEntry(7)->GetString(), "first");
}

TEST(SymtArrays, NamesMakeATableNotArrayLike) {
    Symt t(KeyToAtom("Object"), false);
    CVVal v(1);
    t.Insert(0, v, 0);
    t.Insert(1, v, 0);
    EXPECT_TRUE(t.Push(v));
    t.Insert(KeyToAtom("name"), v, 0);
    EXPECT_FALSE(t.IsArrayLike());
    EXPECT_FALSE(t.Push(v));
}

TEST(SymtArrays, SortReverseAndQuicksort) {
    struct Case {
        std::vector<const char*> in;
        const char* sorted;
    } cases[] = {
        {{"b", "A", "c"}, "A,b,c"},
        {{"3", "2", "2", "1"}, "1,2,2,3"},
        {{"1", "1"}, "1,1"},
        {{"d", "a", "c", "b", "e", "a"}, "a,a,b,c,d,e"},
    };
    for (const Case& c : cases) {
        Symt t(KeyToAtom("Array"), false);
        for (const char* s : c.in) {
            CVVal v = Str(s);
            t.Push(v);
        }
        t.Sort(nullptr, nullptr);
        EXPECT_EQ(Joined(t), c.sorted);
    }
}

TEST(SymtArrays, SliceSpliceAndSplit) {
    Symt source(KeyToAtom("Array"), false);
    for (int i = 0; i < 5; ++i) {
        CVVal v(i);
        source.Push(v);
    }
    Symt slice(KeyToAtom("Array"), false);
    EXPECT_TRUE(slice.Slice(source, -2, INT32_MAX));
    EXPECT_EQ(Joined(slice), "3,4");
    EXPECT_FALSE(slice.Slice(source, 7, INT32_MAX));
    EXPECT_FALSE(slice.Slice(source, 3, 1));

    Symt split(KeyToAtom("Array"), false);
    EXPECT_TRUE(split.Split("a,b,", ",", 100));
    EXPECT_EQ(split.Length(), 3);
    EXPECT_EQ(Joined(split), "a,b,");
    split.Split("", ",", 100);
    EXPECT_EQ(split.Length(), 1);
    split.Split("", "", 100);
    EXPECT_EQ(split.Length(), 0);
    split.Split("abc", "", 2);
    EXPECT_EQ(Joined(split), "a,b");

    CCorvelExecuter ex(nullptr, "", nullptr, "");
    CVVal minusOne(-1), one(1), two(2), nine(9);
    Node_ArgList bad(&minusOne);
    EXPECT_FALSE(source.Splice(nullptr, &bad, &ex));
    Node_ArgList args(&one, &two, &nine);
    Symt removed(KeyToAtom("Array"), false);
    EXPECT_TRUE(source.Splice(&removed, &args, &ex));
    EXPECT_EQ(Joined(removed), "1,2");
    EXPECT_EQ(Joined(source), "0,9,3,4");
    EXPECT_EQ(source.IndexOf(nine, 0), 1);
    EXPECT_EQ(source.LastIndexOf(nine, 10), 1);
    EXPECT_EQ(source.IndexOf(nine, -1), -1);
}

TEST(SymtArrays, PostVarsMirrorTheDialogVariables) {
    DlgvarSymt::Map vars{{"name", "Ann"}};
    DlgvarSymt t(KeyToAtom("PostVars"), &vars);
    CVVal number(5);
    t.SetOwnProperty(KeyToAtom("age"), number, 0);
    EXPECT_EQ(vars["age"], "5");
    CVVal seven(7);
    t.SetOwnProperty(KeyToAtom("name"), seven, 0);
    vars["name"] = "Bea";
    EXPECT_EQ(t.FindOwnProperty(KeyToAtom("name"), 0)->GetString(), "Bea");
    EXPECT_EQ(t.FindOwnProperty(KeyToAtom("missing"), 0), nullptr);
}

} // namespace
