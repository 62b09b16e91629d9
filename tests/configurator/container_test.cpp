// The container: path grammar, ownership, copies, parents and owners, fills from records.

#include "database/qv_objects.h"
#include "object_paths.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using cfgtest::Read;
using cfgtest::Text;

// Counts what the model asks of the data server.
struct FakeServices : IQVModelServices {
    // No test in this file gets a format from the services, because this answers null for every
    // name.
    IFormat* FindFormat(const CNorqString&) override { return nullptr; }
    IQVObject* GetCatalogObject(const CNorqString& ident) override {
        ++catalogAsks;
        // PART lives inside this struct, so whoever receives the pointer must not delete it.
        return ident == "PART" ? &part : nullptr;
    }
    CQVContainer* GetParentObject(const CNorqString& ident) override {
        // Counted before the ident is compared, so a lookup that ends in null counts too. The ROOT
        // check in ParentsAndOwners depends on this.
        ++parentAsks;
        return ident == "CHILD" ? &parent : nullptr;
    }
    CConditionComplex* LoadComplexCondition(const CNorqString&) override { return nullptr; }
    IQVObject* CreateOperator(int, const CNorqString&) override { return nullptr; }

    CQVContainer part{"PART"};
    CQVContainer parent{"P"};
    int catalogAsks = 0;
    int parentAsks = 0;
};

// Puts a fresh FakeServices behind the model for one test, so counters and catalogue objects start
// anew each time.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The former services are kept so TearDown can put them back; otherwise the global pointer
        // would outlive the fixture member it points to.
        saved = GetQVModelServices();
        SetQVModelServices(&services);
    }
    void TearDown() override { SetQVModelServices(saved); }


    FakeServices services;
    IQVModelServices* saved = nullptr;
};

// An object that reports its destruction.
struct Watched : CQVContainer {
    // The outer name is the member and the inner one the parameter, so the reference binds to the
    // caller's flag. That flag has to outlive the object.
    explicit Watched(bool& gone) : gone(gone) {}
    ~Watched() override { gone = true; }
    bool& gone;
};

TEST_F(ContainerTest, PathGrammarOfReadsAndWrites) {
    CQVContainer c;
    EXPECT_EQ(Read(c, "").GetObject(), &c);
    c.SetID("C1");
    EXPECT_EQ(Text(c, ""), "C1");
    // No entry called TYPE or SIZE was set: the container answers both words itself, each with its
    // own type word.
    EXPECT_EQ(Read(c, "TYPE").GetTypeWord(), 0x60000004u);
    EXPECT_EQ(Read(c, "SIZE").GetTypeWord(), 0x60000005u);
    EXPECT_EQ(Read(c, "SIZE").ToInt(), 1) << "the ID entry counts";

    // A plain entry: the value words read it, any other rest fails but fills out.
    c.SetValue("X", CVariant(7), nullptr);
    EXPECT_EQ(Read(c, "X.RAW").ToInt(), 7);
    EXPECT_EQ(Read(c, "X.VALUE").ToInt(), 7);
    // The value still arrives although the read fails, while the text of the same path on the next
    // line stays empty.
    EXPECT_EQ(Read(c, "X.FOO", false).ToInt(), 7);
    EXPECT_EQ(Text(c, "X.FOO"), "");
    EXPECT_FALSE(c.SetValue("X.FOO", CVariant(8), nullptr)) << "changes nothing";
    EXPECT_EQ(Read(c, "X").ToInt(), 7);
    // RAW addresses the entry itself, so 8 replaces the 7 in X. The walk through A.OWNER.X further
    // down reads this 8.
    EXPECT_TRUE(c.SetValue("X.RAW", CVariant(8), nullptr));
    EXPECT_EQ(Read(c, "X").ToInt(), 8);
    // A missing name has to be handled both as the whole path and with a rest behind it.
    Read(c, "NONE", false);
    Read(c, "NONE.X", false);

    // A dotted write makes the missing container, named and owned.
    ASSERT_TRUE(c.SetValue("A.B", CVariant("v"), nullptr));
    // The cast gives null for an object of another class, so the assertion after it also proves
    // that A is a container.
    auto* a = dynamic_cast<CQVContainer*>(Read(c, "A").GetObject());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetID(), "A");
    EXPECT_EQ(a->GetOwner(), &c);
    EXPECT_EQ(Read(c, "A.B").ToString(), "v");
    EXPECT_EQ(Text(c, "A.OWNER.X"), "8") << "OWNER walks up";
    // Goes from A up to c and down again: A, OWNER (c), A, B.
    EXPECT_EQ(Read(c, "A.OWNER.A.B").ToString(), "v");

    // Texts are parsed in the entry's own type; a new name becomes a STRING.
    EXPECT_TRUE(c.SetValueAsString("X", "12", nullptr));
    EXPECT_EQ(Read(c, "X").GetType(), CVariant::TYPE_INT);
    EXPECT_TRUE(c.SetValueAsString("NEW", "12", nullptr));
    EXPECT_EQ(Read(c, "NEW").GetType(), CVariant::TYPE_STRING);
    // A exists from the write to A.B; C is missing and is made on the way to D.
    EXPECT_TRUE(c.SetValueAsString("A.C.D", "deep", nullptr));
    EXPECT_EQ(Text(c, "A.C.D"), "deep");
    EXPECT_TRUE(c.HasValue("A.C.D"));
    // The empty path can be read, yet it does not count as having a value.
    EXPECT_FALSE(c.HasValue(""));
    EXPECT_FALSE(c.HasValue("NONE"));

    // The value variant and the value list.
    EXPECT_EQ(c.GetValueVariant("", nullptr).ToString(), "C1");
    // This call has no success flag: the unknown rest ANY still gives the 12 of X, and a missing
    // name gives a variant of type NONE.
    EXPECT_EQ(c.GetValueVariant("X.ANY", nullptr).ToInt(), 12);
    EXPECT_EQ(c.GetValueVariant("NONE", nullptr).GetType(), CVariant::TYPE_NONE);
}

TEST_F(ContainerTest, ReplacingAnObjectEntryDeletesTheObject) {
    bool gone = false;
    {
        CQVContainer c;
        c.SetValue("A", CVariant(static_cast<IQVObject*>(new Watched(gone))), nullptr);
        // The entry has to notice that old and new pointer are equal. Deleting the old object
        // first would leave it holding a dead pointer.
        c.SetValue("A", CVariant(static_cast<IQVObject*>(c.FindChild("A")->GetObject())), nullptr);
        EXPECT_FALSE(gone) << "the same object again stays";
        c.SetValue("A", CVariant(1), nullptr);
        EXPECT_TRUE(gone);
        // One flag serves three objects in turn, for replacing, removing and destroying the
        // container, so it is cleared before each new one.
        gone = false;
        c.SetAttribute("B", new Watched(gone));
        c.RemoveAttribute("B");
        EXPECT_TRUE(gone);
        gone = false;
        c.SetAttribute("C", new Watched(gone));
    }
    EXPECT_TRUE(gone) << "the destructor deletes the entries' objects";
}

TEST_F(ContainerTest, GetOrCreatePathAnswersNullWhereItCannotGo) {
    CQVContainer c;
    // A and B are made as containers and C as an entry. The pointer leads into that entry, so the
    // assignment below is visible to later reads.
    CVariant* v = c.GetOrCreatePath("A.B.C");
    ASSERT_NE(v, nullptr);
    *v = CVariant(3);
    EXPECT_EQ(Read(c, "A.B.C").ToInt(), 3);
    EXPECT_EQ(c.GetOrCreatePath("A.B.C"), v) << "the same entry";
    // D would need C to be a container. C holds 3, and the answer is null rather than a replaced
    // C.
    EXPECT_EQ(c.GetOrCreatePath("A.B.C.D"), nullptr) << "C is a plain value";
    EXPECT_EQ(c.GetOrCreatePath("A.B.C.D.E"), nullptr);
    EXPECT_EQ(Read(c, "A.B.C").ToInt(), 3) << "nothing was written through";
}

TEST_F(ContainerTest, CopiesAreIndependentAndOwnedByTheCopy) {
    bool gone = false;
    // Held by pointer so that the test can destroy the source at a chosen moment, after the copy
    // is gone.
    auto source = std::make_unique<CQVContainer>("S");
    source->SetValue("A.B", CVariant(1), nullptr);
    source->SetAttribute("W", new Watched(gone));
    {
        CQVContainer copy(*source);
        auto* a = dynamic_cast<CQVContainer*>(copy.FindChild("A")->GetObject());
        ASSERT_NE(a, nullptr);
        // The nested container is copied too, and its owner is the copy. With a shared one,
        // writing 2 through the copy would change the 1 in the source.
        EXPECT_NE(a, source->FindChild("A")->GetObject());
        EXPECT_EQ(a->GetOwner(), &copy);
        copy.SetValue("A.B", CVariant(2), nullptr);
        EXPECT_EQ(Read(*source, "A.B").ToInt(), 1);
    }
    EXPECT_FALSE(gone) << "destroying the copy leaves the source's objects";
    EXPECT_EQ(Read(*source, "A.B").ToInt(), 1);
    source.reset();
    EXPECT_TRUE(gone);
}

TEST_F(ContainerTest, ParentsAndOwners) {
    CQVContainer root("ROOT");
    Read(root, "PARENT.X", false);
    EXPECT_EQ(services.parentAsks, 0) << "ROOT has no catalogue parent";

    // The fake services name this object as the parent of CHILD, so PARENT.X leads from the child
    // to the 5 set here.
    services.parent.SetValue("X", CVariant(5), nullptr);
    CQVContainer child("CHILD");
    EXPECT_EQ(Read(child, "PARENT.X").ToInt(), 5);
    // Repeated for the counter alone: two reads, one question to the services.
    Read(child, "PARENT.X");
    EXPECT_EQ(services.parentAsks, 1) << "the parent is cached";

    // Owner walks by type id, and a cycle of owners ends the walk.
    CQVContainer top, middle;
    // Allocated with new because SetAttribute hands it to middle, which deletes it with its
    // entries.
    auto* attribute = new CQVAttribute();
    middle.SetOwner(&top);
    middle.SetAttribute("ATTR", attribute);
    EXPECT_EQ(attribute->GetOwner(QVOBJ_CONTAINER), &middle);
    // No owner has this type, so the walk passes middle and top and ends at the null owner of top.
    EXPECT_EQ(attribute->GetOwner(99), nullptr);
    // The owners now run middle, top, middle and so on. A search for a type that neither has would
    // not end without a guard.
    top.SetOwner(&middle);
    EXPECT_EQ(attribute->GetOwner(QVOBJ_ATTRIBUTE), nullptr);
    // Opens the cycle before the locals go: middle, declared last, is destroyed first, and top
    // would keep a pointer to it.
    top.SetOwner(nullptr);
}

TEST_F(ContainerTest, RawReloadsFromTheCatalogue) {
    services.part.SetValue("NAME", CVariant("bolt"), nullptr);
    CQVContainer holder;
    auto* c = new CQVContainer();
    holder.SetAttribute("C", c);
    // Writing text to RAW of a container takes the text as a catalogue ident and fills the
    // container from that object.
    EXPECT_TRUE(c->SetValueAsString("RAW", "PART", nullptr));
    EXPECT_EQ(Text(*c, "NAME"), "bolt");
    EXPECT_EQ(c->GetOwner(), &holder) << "the owner stays";
    // The unknown ident makes the call fail, but the container has taken the new ID by then, as
    // the next two checks show.
    EXPECT_FALSE(c->SetValueAsString("RAW", "UNKNOWN", nullptr));
    EXPECT_EQ(c->GetID(), "UNKNOWN");
    EXPECT_EQ(Read(*c, "ID").ToString(), "UNKNOWN");
}

TEST_F(ContainerTest, InheritanceTakeOverAndRecordFill) {
    CQVContainer parent("P");
    parent.SetValue("PLAIN", CVariant(1), nullptr);
    parent.SetValue("OBJ.X", CVariant(2), nullptr);
    // The child takes PLAIN as a value, but gets a proxy for OBJ. A later change to OBJ.X in the
    // parent therefore shows in the child.
    CQVContainer child("CH", &parent);
    EXPECT_EQ(Read(child, "PLAIN").ToInt(), 1);
    EXPECT_EQ(Read(child, "OBJ.X").ToInt(), 2);
    EXPECT_EQ(child.FindChild("OBJ")->GetObject()->GetTypeId(), QVOBJ_PROXY);
    parent.SetValue("OBJ.X", CVariant(3), nullptr);
    EXPECT_EQ(Read(child, "OBJ.X").ToInt(), 3) << "the proxy reads through";

    // Values taken over entry by entry, "ID" left alone.
    CQVContainer target("T"), source("S");
    auto* attribute = new CQVAttribute();
    // Gives the attribute an integer to start from; N is a plain value in the source and an
    // attribute in the target.
    attribute->RawValue() = CVariant(0);
    target.SetAttribute("N", attribute);
    target.SetValue("P", CVariant("old"), nullptr);
    target.SetValue("ONLY", CVariant("mine"), nullptr);
    source.SetValue("N", CVariant(9), nullptr);
    source.SetValue("P", CVariant("new"), nullptr);
    // N and P are counted. ONLY has no counterpart in the source, and ID is not counted although
    // both containers have one.
    EXPECT_EQ(target.TakeValuesFrom(&source), 2);
    EXPECT_EQ(Read(target, "N.RAW").ToInt(), 9);
    EXPECT_EQ(Text(target, "P"), "new");
    EXPECT_EQ(target.GetID(), "T");
    EXPECT_EQ(target.TakeValuesFrom(nullptr), 0);

    // A record fills the entries named like its fields.
    struct Record : IQVRecordFields {
        int GetFieldIndex(const char* name) override {
            // With -1 for other names, ID and ONLY have no field and keep what they hold.
            return std::string(name) == "N" ? 0 : std::string(name) == "P" ? 1 : -1;
        }
        bool GetValueFromIdx(int index, std::string& out) override {
            // Fields arrive as text; the 41 is later read back from N as a number.
            out = index == 0 ? "41" : "rec";
            return true;
        }
    } record;
    EXPECT_EQ(target.FillFromRecord(record), 2);
    EXPECT_EQ(Read(target, "N.RAW").ToInt(), 41);
    EXPECT_EQ(Text(target, "P"), "rec");
    EXPECT_EQ(Text(target, "ONLY"), "mine");
}

TEST_F(ContainerTest, RangeConditionAndContextOfAContainer) {
    CQVContainer c("C");
    auto* range = new CQVRange();
    range->Add(CVariant(1));
    range->Add(CVariant(2));
    // The dotted write makes A and passes the range to it, so c has a range below A but none of
    // its own yet.
    c.SetValue("A.RANGE", CVariant(static_cast<IQVObject*>(range)), nullptr);
    EXPECT_EQ(c.GetRangeSize("A"), 2);
    EXPECT_EQ(c.GetRangeSize("B"), -1);
    // The range already belongs to A, so c must not hold the same pointer. The empty path two
    // lines below asks for the range of c itself.
    EXPECT_EQ(c.SetRange(range, true, true)->GetTypeId(), QVOBJ_RANGE);
    EXPECT_NE(c.GetRange(), range) << "a copy";
    EXPECT_EQ(c.GetRangeSize(""), 2);

    // The checks compare this pointer and nothing more; no code reached from here may use it as a
    // condition.
    auto* condition = reinterpret_cast<CConditionComplex*>(&c);
    EXPECT_TRUE(c.SetCondition(condition));
    EXPECT_EQ(c.GetCondition(), condition);
    EXPECT_EQ(c.FindChild("CONDITION")->GetTypeWord(), 0xA000000Du);

    // Reads through a context name the container and the entry being read.
    CContextInfo context;
    CVariant v;
    // The path passes through A, so A is noted as the container and RANGE as the entry read from
    // it, not the final SIZE.
    c.GetValue("A.RANGE.SIZE", v, &context);
    EXPECT_EQ(context.GetObject("CONTAINER"), c.FindChild("A")->GetObject());
    EXPECT_STREQ(static_cast<const char*>(context.GetUserData()), "RANGE");
    EXPECT_EQ(context.GetObject("OWNER.RANGE"), c.FindChild("A")->GetObject()->GetRange());
    EXPECT_EQ(context.GetObject("OWNER.RANGE.SIZE"), nullptr) << "a scalar is no object";
    EXPECT_EQ(context.GetObject("NOBODY"), nullptr);
    // Asking for an unknown name makes an empty slot. The reference leads into the context, so
    // assigning to it stores the object.
    IQVObject*& slot = context.GetObjectRef("NEW");
    EXPECT_EQ(slot, nullptr);
    slot = &c;
    EXPECT_EQ(context.GetObject("NEW"), &c);
}

TEST_F(ContainerTest, ObserversAndUnitsReachTheChildren) {
    struct Observer : IQVObserver {
        // The comma expression records the event and then returns 7.
        int OnNotify(int event, IQVObject*) override { return events.push_back(event), 7; }
        int OnEvent(IQVObject*) override { return 3; }
        std::vector<int> events;
    } observer;
    CQVContainer c;
    EXPECT_EQ(c.Notify(0, nullptr), 0);
    // Set on the container before the attribute is added, and the attribute itself has no
    // observer: its events have to find their way up to c.
    c.SetObserver(&observer);
    auto* attribute = new CQVAttribute();
    c.SetAttribute("A", attribute);
    attribute->SetValue("RAW", CVariant(1), nullptr);
    EXPECT_TRUE(observer.events.empty()) << "the notification switch is off";
    SetObserverNotification(true);
    attribute->SetValueAsString("", "2", nullptr);
    attribute->SetValue("RAW", CVariant(3), nullptr);
    // The switch is a global one, so it is turned off again for the tests that follow.
    SetObserverNotification(false);
    // Both writes, one by text and one by value, send event 0 and then event 1, which makes four
    // entries.
    EXPECT_EQ(observer.events, (std::vector<int>{0, 1, 0, 1}));
    // The switch is off again, yet NotifyEvent still reaches the observer and hands back its 3.
    EXPECT_EQ(c.NotifyEvent(nullptr), 3);
    c.ResetObserver();
    EXPECT_EQ(c.Notify(0, nullptr), 0);
}

} // namespace
