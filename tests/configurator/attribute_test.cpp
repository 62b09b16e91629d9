// The leaf attribute and the pre-attribute: paths, formats, selections out of a range, flags,
// ownership of ranges and operators.

#include "database/qv_format.h"
#include "database/qv_objects.h"
#include "object_paths.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using cfgtest::Read;
using cfgtest::Text;

// A range of plain texts, or of attribute objects holding them.
CQVRange* TextRange(std::initializer_list<const char*> texts, bool objects = false) {
    // The range comes back without an owner. Callers hand it to an attribute or pre-attribute,
    // which then deletes it.
    auto* range = new CQVRange();
    for (const char* t : texts) {
        if (!objects) {
            range->Add(CVariant(t));
            continue;
        }
        auto* element = new CQVAttribute();
        element->RawValue() = CVariant(t);
        range->Add(CVariant(static_cast<IQVObject*>(element)));
    }
    return range;
}

// An operator that shows the value in brackets and answers "ID".
struct Brackets : IQVOperator {
    IQVObject* Clone() const override { return new Brackets(*this); }
    int GetTypeId() const override { return QVOBJ_TRANSLATOR; }
    bool GetValue(const char* path, CVariant& out, IQVContext*) override {
        // Any path but ID fails and leaves out untouched. PROFILEID still reads as PROFILE further
        // down, because the attribute asks its operator for ID on that path.
        if (CNorqString(path) != "ID")
            return false;
        out = CVariant("PROFILE");
        return true;
    }
    bool Evaluate(const CVariant& value, CVariant& out, IQVContext*, IQVObject*) override {
        // An empty value gives "[]", which shows that the operator ran even where no value was
        // set.
        out = CVariant("[" + value.ToString() + "]");
        return true;
    }
};

TEST(Attribute, ValueWordsAndFormats) {
    CQVAttribute a;
    a.RawValue() = CVariant(5);
    // The empty path answers with the attribute itself as an object, not with the value 5.
    EXPECT_EQ(Read(a, "").GetObject(), &a);
    EXPECT_EQ(Read(a, "VALUE").ToInt(), Read(a, "RAW").ToInt()) << "no operator";
    EXPECT_EQ(Read(a, "TRANS").ToInt(), 5);
    EXPECT_EQ(Read(a, "FLAGS").GetTypeWord(), 0x60000007u);
    EXPECT_FALSE(Read(a, "MULTIVALUED").ToBool());
    Read(a, "PROFILEID", false);
    Read(a, "OTHER", false);
    Read(a, "CONTENT", false);
    EXPECT_EQ(a.GetKind(), 2);

    EXPECT_EQ(Text(a, ""), "") << "no format: empty even with a value";
    EXPECT_EQ(Text(a, "", &DefaultFormat), "5");
    CFormatString twoDecimals("%.2f");
    a.SetFormat(&twoDecimals);
    // The attribute's own format replaces DefaultFormat here, so 5 is shown as "5.00".
    EXPECT_EQ(Text(a, "VALUE", &DefaultFormat), "5.00") << "its own format";
    EXPECT_EQ(Text(a, "", &DefaultFormat), "5") << "only for VALUE and RAW";
    CFormatString pattern("[%s]");
    // A caller's format other than DefaultFormat wins over the attribute's own: RAW gives "[5]",
    // not "[5.00]" or "5.00".
    EXPECT_EQ(Text(a, "RAW", &pattern), "[5]");
    EXPECT_EQ(Text(a, "", &pattern), "[5]");

    Brackets op;
    CQVContainer owner;
    // The operator is a local. It gets an owner before the attribute sees it, since an attribute
    // takes over an operator that has none and would later delete this one.
    op.SetOwner(&owner);
    ASSERT_TRUE(a.SetValue("OPERATOR", CVariant(static_cast<IQVObject*>(&op)), nullptr));
    // The operator changes what VALUE answers; the stored number stays 5 and can still be read
    // through RAW.
    EXPECT_EQ(Read(a, "VALUE").ToString(), "[5]");
    EXPECT_EQ(Read(a, "PROFILEID").ToString(), "PROFILE");
    EXPECT_EQ(Read(a, "ID").ToString(), "PROFILE") << "other paths go to the operator";
    EXPECT_FALSE(a.SetValue("OPERATOR", CVariant(static_cast<IQVObject*>(&owner)), nullptr))
        << "not an operator";
    // QV_REMOVED is refused both as the whole path and as a middle part of one. The RAW check
    // below proves that neither call stored the 9.
    EXPECT_FALSE(a.SetValueAsString("QV_REMOVED", "9", nullptr));
    EXPECT_FALSE(a.SetValueAsString("X.QV_REMOVED.Y", "9", nullptr));
    EXPECT_EQ(Read(a, "RAW").ToInt(), 5);
    // Any plain word sets the value in its own type.
    EXPECT_TRUE(a.SetValueAsString("ANYWORD", "1", nullptr));
    EXPECT_EQ(Read(a, "RAW").GetType(), CVariant::TYPE_INT);
    EXPECT_EQ(Read(a, "RAW").ToInt(), 1);
    EXPECT_FALSE(a.SetValueAsString("RANGE", "1", nullptr));
    EXPECT_FALSE(a.SetValueAsString("RANGE.0", "1", nullptr)) << "no range";
}

TEST(Attribute, TextsSelectRangeElements) {
    // Both forms of range must behave alike, whether an element is a bare text or an attribute
    // holding one.
    for (bool objects : {false, true}) {
        CQVAttribute single;
        single.RawValue() = CVariant("");
        single.SetRange(TextRange({"A", "B"}, objects), false, true);
        ASSERT_TRUE(single.SetValueAsString("", "A", nullptr));
        // A single-valued attribute moves its check: choosing B takes it away from A, and RAW
        // becomes B.
        ASSERT_TRUE(single.SetValueAsString("", "B", nullptr));
        EXPECT_FALSE(Read(single, "RANGE.0.CHECKED").ToBool());
        EXPECT_TRUE(Read(single, "RANGE.1.CHECKED").ToBool());
        EXPECT_EQ(Text(single, "RAW"), "B");
        EXPECT_TRUE(single.HasValue(""));

        CQVAttribute multi;
        multi.RawValue() = CVariant("");
        // The flag is set before the texts arrive, so the second one adds a selection instead of
        // replacing the first.
        multi.SetFlags(QVATTR_MULTIVALUED, true);
        multi.SetRange(TextRange({"A", "B"}, objects), false, true);
        EXPECT_FALSE(multi.HasValue(""));
        multi.SetValueAsString("", "A", nullptr);
        multi.SetValueAsString("", "B", nullptr);
        EXPECT_TRUE(Read(multi, "RANGE.0.CHECKED").ToBool()) << "A stays checked";
        EXPECT_TRUE(Read(multi, "RANGE.1.CHECKED").ToBool());
        EXPECT_TRUE(multi.HasValue(""));
        // Index 0 exists, but choosing by index means one sole choice, so the call is refused when
        // several may be checked.
        EXPECT_FALSE(multi.CheckRangeIndex(0)) << "multi-valued";
    }
}

TEST(Attribute, RangeIndexesAndAutoSelection) {
    CQVAttribute a;
    a.RawValue() = CVariant("");
    // The attribute owns the range after SetRange, yet the test keeps this pointer to change
    // element flags later. It stays valid as long as the attribute lives.
    auto* range = TextRange({"A", "B", "C"}, true);
    auto* info = new CQVContainer("INFO");
    // The cast can be dereferenced because the range was built with objects set to true; elements
    // of plain text hold no object.
    dynamic_cast<CQVAttribute*>(range->At(1).GetObject())->SetExtraInfo(info, true);
    a.SetRange(range, false, true);

    // With three elements the accepted indexes are 0 to 2, plus -1 for no choice. Both 3 and -2
    // lie just outside.
    EXPECT_FALSE(a.CheckRangeIndex(3));
    EXPECT_FALSE(a.CheckRangeIndex(-2));
    EXPECT_TRUE(a.CheckRangeIndex(1));
    EXPECT_EQ(Text(a, "RAW"), "B");
    EXPECT_EQ(a.GetExtraInfo(), info) << "borrowed from the element";
    // Taking the choice back empties the text but keeps the string type, and the extra information
    // borrowed from B goes with it.
    EXPECT_TRUE(a.CheckRangeIndex(-1));
    EXPECT_FALSE(a.HasValue(""));
    EXPECT_EQ(Text(a, "RAW"), "");
    EXPECT_EQ(Read(a, "RAW").GetType(), CVariant::TYPE_STRING);
    EXPECT_EQ(a.GetExtraInfo(), nullptr);

    // Range writes follow the choice.
    EXPECT_TRUE(a.SetValueAsString("RANGE.2.CHECKED", "TRUE", nullptr));
    EXPECT_EQ(Text(a, "RAW"), "C");
    EXPECT_TRUE(a.SetValueAsString("RANGE.2.CHECKED", "false", nullptr));
    EXPECT_FALSE(a.HasValue(""));

    // Auto-selection: hidden elements out first, then disabled ones.
    struct Case {
        // One entry each for A, B and C. In the second row B alone is neither hidden nor disabled,
        // yet nothing is selected: with A hidden, B and C both still count, and C being disabled
        // does not break the tie.
        uint32_t flags[3];
        bool selects;
        const char* value;
    } cases[] = {
        {{CVariant::FLAG_HIDDEN, CVariant::FLAG_HIDDEN, 0}, true, "C"},
        {{CVariant::FLAG_HIDDEN, 0, CVariant::FLAG_DISABLED}, false, ""},
        {{CVariant::FLAG_DISABLED, CVariant::FLAG_DISABLED, 0}, true, "C"},
        {{0, 0, 0}, false, ""},
    };
    for (const Case& c : cases) {
        // Each case must start without a choice. The first and third both pick C, and
        // AutoSelectSingle answers false when the value is already there.
        a.CheckRangeIndex(-1);
        for (int i = 0; i < 3; ++i) {
            // Flags stay on the range's elements between cases, so the old ones are cleared before
            // the new ones are set.
            range->At(i).SetFlags(CVariant::FLAG_HIDDEN | CVariant::FLAG_DISABLED, false);
            range->At(i).SetFlags(c.flags[i], c.flags[i] != 0);
        }
        // The AUTOSELECT write below leaves the flag on, so each round has to turn it off again to
        // test the refusal.
        a.SetFlags(QVATTR_AUTOSELECT, false);
        EXPECT_FALSE(a.AutoSelectSingle()) << "needs the auto-select flag";
        a.SetValue("AUTOSELECT", CVariant(true), nullptr);
        EXPECT_EQ(a.AutoSelectSingle(), c.selects);
        EXPECT_EQ(Text(a, "RAW"), c.value);
        EXPECT_FALSE(a.AutoSelectSingle()) << "already the value";
    }
}

TEST(Attribute, FlagsAndLoading) {
    CQVAttribute a;
    a.RawValue() = CVariant(1);
    // One call takes a mask that mixes an attribute flag with a flag of the value. FLAGS later
    // answers 4, without the hidden bit.
    EXPECT_TRUE(a.SetFlags(0x0004 | CVariant::FLAG_HIDDEN, true));
    EXPECT_TRUE(a.HasFlags(0x0004));
    EXPECT_TRUE(a.HasFlags(CVariant::FLAG_HIDDEN | 0x0004));
    // All bits of the mask must be set; 0x0004 alone is not enough.
    EXPECT_FALSE(a.HasFlags(0x0004 | 0x0001));
    EXPECT_EQ(Read(a, "FLAGS").ToInt(), 4);
    // Of 0x10002 just 2 is kept; the high bit is dropped.
    a.SetValue("FLAGS", CVariant(0x10002), nullptr);
    EXPECT_EQ(a.GetFlags(), 2);
    a.SetValue("FLAGS", CVariant(0), nullptr);

    for (int level : {1, 2}) {
        CQVAttribute loaded;
        // Loading at level 1 turns this mark into the multi-valued flag and removes it. Level 2
        // leaves the mark in place and the attribute single-valued.
        loaded.RawValue().SetFlags(CVariant::FLAG_PENDING_MULTI, true);
        loaded.OnLoaded(level);
        EXPECT_EQ(loaded.IsMultiValued(), level == 1);
        EXPECT_EQ(loaded.GetRawValue().HasFlags(CVariant::FLAG_PENDING_MULTI), level != 1);
    }
}

TEST(Attribute, NamedRangesAndSharedOperatorsStayWithTheirOwners) {
    CQVContainer server;
    auto* shared = new CQVRange();
    shared->SetName("COLORS");
    shared->Add(CVariant("red"));
    // From here the container owns the range, so the attribute below may use it but must not
    // delete it. The operator is handled the same way.
    server.SetAttribute("COLORS", shared);
    auto* op = new Brackets();
    server.SetAttribute("OP", op);
    {
        CQVAttribute a;
        ASSERT_TRUE(a.SetValue("RANGE", CVariant(static_cast<IQVObject*>(shared)), nullptr));
        ASSERT_TRUE(a.SetValue("OPERATOR", CVariant(static_cast<IQVObject*>(op)), nullptr));
        EXPECT_EQ(shared->GetOwner(), &server);
        EXPECT_EQ(op->GetOwner(), &server);
        CQVAttribute copy(a);
        EXPECT_EQ(copy.GetOperator(), op) << "a shared operator is shared by the copy";
        EXPECT_NE(copy.GetRange(), shared) << "the copy's range is its own";
        EXPECT_EQ(copy.GetRange()->GetOwner(), &copy);
    }
    // Both the attribute and its copy are gone by now, so this read would fail had either deleted
    // the range.
    EXPECT_EQ(Text(server, "COLORS.0"), "red") << "the attribute deleted neither";

    // A private range and an operator without owner (as storage XML reads them) are owned.
    auto* attribute = new CQVAttribute();
    auto* own = TextRange({"x"});
    attribute->SetValue("RANGE", CVariant(static_cast<IQVObject*>(own)), nullptr);
    attribute->SetValue("OPERATOR", CVariant(static_cast<IQVObject*>(new Brackets())), nullptr);
    EXPECT_EQ(own->GetOwner(), attribute);
    EXPECT_EQ(attribute->GetOperator()->GetOwner(), attribute);
    // The copy is made before the original is deleted. Its operator must therefore be its own, or
    // the last read would use a deleted one.
    CQVAttribute copy(*attribute);
    EXPECT_NE(copy.GetOperator(), attribute->GetOperator()) << "an owned operator is copied";
    delete attribute;
    // No value was ever set, so the operator puts its brackets around an empty text.
    EXPECT_EQ(Read(copy, "VALUE").ToString(), "[]");
}

TEST(Attribute, ExtraInformation) {
    CQVAttribute a;
    auto* info = new CQVContainer("I");
    info->SetValue("NOTE", CVariant("n"), nullptr);
    ASSERT_TRUE(a.SetValue("EXINFO", CVariant(static_cast<IQVObject*>(info)), nullptr));
    EXPECT_EQ(info->GetOwner(), &a);
    EXPECT_EQ(Text(a, "EXINFO.NOTE"), "n");
    EXPECT_TRUE(a.SetValue("EXINFO.NOTE", CVariant("m"), nullptr));
    EXPECT_TRUE(a.SetValueAsString("EXINFO.NOTE", "k", nullptr));
    EXPECT_EQ(Text(a, "EXINFO.NOTE"), "k");
    CQVContainer shared("S");
    shared.SetValue("X", CVariant(1), nullptr);
    // SEXINFO borrows the object: it is a local here, so the attribute must not delete it. EXINFO
    // above took ownership instead.
    ASSERT_TRUE(a.SetValue("SEXINFO", CVariant(static_cast<IQVObject*>(&shared)), nullptr));
    EXPECT_EQ(Text(a, "SEXINFO.X"), "1");
    EXPECT_EQ(Text(a, "MISSING.X"), "");
    // Setting what it holds again keeps it.
    a.SetExtraInfo(info, true);
    // The text survives only if the attribute does not delete the object it holds before taking
    // the same one again. The repeated SetRange below checks this for a range.
    EXPECT_EQ(Text(a, "EXINFO.NOTE"), "k");
    CQVRange* range = a.GetRange();
    EXPECT_EQ(range, nullptr);
    auto* own = new CQVRange();
    own->Add(CVariant(1));
    a.SetRange(own, false, true);
    a.SetRange(own, false, true);
    EXPECT_EQ(Text(a, "RANGE.0"), "1");
    CQVAttribute bare;
    EXPECT_EQ(Text(bare, "EXINFO.NOTE"), "");
    // Without extra information a read gives an empty text, and a write fails instead of creating
    // the container.
    EXPECT_FALSE(bare.SetValue("EXINFO.NOTE", CVariant(1), nullptr));
}

// A pre-attribute of a test class.
struct Pre : CQVPreAttribute {
    IQVObject* Clone() const override { return new Pre(*this); }
    int GetTypeId() const override { return 99; }
};

TEST(PreAttribute, AnswersThroughItsOperatorAndRange) {
    Pre p;
    Read(p, "ID", false) ;
    EXPECT_EQ(Read(p, "TYPE").ToInt(), 99);
    auto* op = new Brackets();
    ASSERT_TRUE(p.SetValue("OPERATOR", CVariant(static_cast<IQVObject*>(op)), nullptr));
    EXPECT_EQ(Read(p, "PROFILEID").ToString(), "PROFILE");
    // The part after OPERATOR is passed on to the operator, which knows ID.
    EXPECT_EQ(Read(p, "OPERATOR.ID").ToString(), "PROFILE");
    auto* range = TextRange({"a", "b"});
    ASSERT_TRUE(p.SetValue("RANGE", CVariant(static_cast<IQVObject*>(range)), nullptr));
    EXPECT_EQ(Read(p, "RANGE.1").ToString(), "b");
    // This write changes the element's own text from b to c; it does not select anything.
    EXPECT_TRUE(p.SetValueAsString("RANGE.1", "c", nullptr));
    EXPECT_EQ(Text(p, "RANGE.1"), "c");
    // A pre-attribute refuses a plain word, where a CQVAttribute would set its value.
    EXPECT_FALSE(p.SetValueAsString("X", "c", nullptr));
    EXPECT_FALSE(p.SetValue("OPERATOR", CVariant(static_cast<IQVObject*>(range)), nullptr));
    Pre copy(p);
    EXPECT_NE(copy.GetRange(), p.GetRange());
    // The copy was made after the write, so its separate range already holds c.
    EXPECT_EQ(Text(copy, "RANGE.1"), "c");
}

} // namespace
