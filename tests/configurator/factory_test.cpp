// The object factory: type ids, copy modes and proxies.

#include "database/qv_objects.h"
#include "database/tech_value.h"
#include "database/ztable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks how the factory turns type ids into objects and how it duplicates them. Create and Clone
// must agree on the type id, Copy takes a mode that decides how much of the source goes along, and
// the proxy mode yields an object that forwards to its target. Results come back as raw pointers
// that the tests own through unique_ptr.
TEST(ObjectFactory, TypeIdsMakeTheirClasses) {
    CQVObjectFactory& f = GetObjectFactory();
    // These ids have no class and must yield null; the unique_ptr still frees an object if one
    // does come back.
    for (int id : {0, 61, 62, 65, 71, -1})
        EXPECT_EQ(std::unique_ptr<IQVObject>(f.Create(id)), nullptr) << id;
    for (int id : {10, 12, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 63, 64, 66, 67,
                   68, 69, 70}) {
        std::unique_ptr<IQVObject> o(f.Create(id));
        ASSERT_NE(o, nullptr) << id;
        EXPECT_EQ(o->GetTypeId(), id);
        // The clone is made from the object's base pointer, so it has to find the concrete class
        // by itself.
        std::unique_ptr<IQVObject> c(f.Clone(o.get()));
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(c->GetTypeId(), id);
    }
    std::unique_ptr<IQVObject> range(f.Create(55));
    EXPECT_NE(dynamic_cast<CQVRange*>(range.get()), nullptr) << "its IQVObject part";
    std::unique_ptr<IQVObject> step(f.Create(57));
    EXPECT_EQ(step->GetSetFlags(), QVSET_LOWER_INCLUSIVE);
    std::unique_ptr<IQVObject> fs(f.Create(52));
    EXPECT_EQ(dynamic_cast<COpFSReference*>(fs.get())->GetSearchMode(), 1);
    EXPECT_TRUE(dynamic_cast<COpFSReference*>(fs.get())->IsAliasEnabled());
    EXPECT_EQ(f.Clone(nullptr), nullptr);
    // Nothing to compare: destroying null just has to return.
    f.Destroy(nullptr);
}

TEST(ObjectFactory, CopyModes) {
    CQVObjectFactory& f = GetObjectFactory();
    CQVContainer owner("OWNER");
    COpTranslator translator;
    // An operator with an owner is shared, so the attributes do not take over this one, which
    // lives on the stack.
    translator.SetOwner(&owner);
    CQVAttribute a;
    a.RawValue() = CVariant(5);
    a.SetOperator(&translator);
    a.SetFlagWord(3);

    // The empty copy takes the owner from the call and nothing of the source's operator.
    std::unique_ptr<IQVObject> empty(f.Copy(&a, &owner, QVCOPY_EMPTY));
    auto* e = dynamic_cast<CQVAttribute*>(empty.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetOperator(), nullptr);
    EXPECT_EQ(e->GetOwner(), &owner);

    // The typed copy keeps the int type, the operator and the flags 3, but not the value 5.
    std::unique_ptr<IQVObject> typed(f.Copy(&a, &owner, QVCOPY_EMPTY_TYPED));
    auto* t = dynamic_cast<CQVAttribute*>(typed.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetRawValue().GetType(), CVariant::TYPE_INT);
    EXPECT_FALSE(t->HasValue(""));
    EXPECT_EQ(t->GetOperator(), &translator);
    EXPECT_EQ(t->GetFlags(), 3);
    EXPECT_EQ(t->GetOwner(), &owner);

    // Only the full copy is checked for the value itself.
    std::unique_ptr<IQVObject> full(f.Copy(&a, nullptr, QVCOPY_FULL));
    EXPECT_EQ(dynamic_cast<CQVAttribute*>(full.get())->GetRawValue().ToInt(), 5);
    std::unique_ptr<IQVObject> copy(f.CreateCopy(&a));
    EXPECT_EQ(copy->GetOwner(), nullptr);

    EXPECT_EQ(f.Copy(nullptr, &owner, QVCOPY_FULL), nullptr);
    // 7 is no copy mode, so no object is made.
    EXPECT_EQ(f.Copy(&a, &owner, 7), nullptr);
}

TEST(ObjectFactory, ProxiesReadAndWriteThroughWithoutOwningTheTarget) {
    auto target = std::make_unique<CQVContainer>("T");
    target->SetValue("X", CVariant(1), nullptr);
    std::unique_ptr<IQVObject> proxy(GetObjectFactory().Copy(target.get(), nullptr, QVCOPY_PROXY));
    ASSERT_EQ(proxy->GetTypeId(), QVOBJ_PROXY);
    CVariant v;
    ASSERT_TRUE(proxy->GetValue("X", v, nullptr));
    EXPECT_EQ(v.ToInt(), 1);
    EXPECT_TRUE(proxy->SetValue("X", CVariant(2), nullptr));
    // Read at the target itself, which shows that the write did not stay in the proxy.
    EXPECT_EQ(target->FindChild("X")->ToInt(), 2);
    ASSERT_TRUE(proxy->GetValue("SRC", v, nullptr));
    EXPECT_EQ(v.GetObject(), target.get());
    EXPECT_EQ(proxy->GetOwnValue().ToString(), "T");
    // If the proxy deleted its target, the next line would read a destroyed object.
    proxy.reset();
    EXPECT_EQ(target->GetID(), "T") << "the target outlives its proxy";

    // Without a target only "", "SRC" and "PATH" answer; deep targets stop at a cycle.
    CObjProxy lonely;
    EXPECT_TRUE(lonely.SetValueAsString("PATH", "A.B", nullptr));
    EXPECT_TRUE(lonely.GetValue("PATH", v, nullptr));
    EXPECT_EQ(v.ToString(), "A.B");
    EXPECT_TRUE(lonely.GetValue("SRC", v, nullptr));
    EXPECT_TRUE(lonely.GetValue("", v, nullptr));
    for (const char* path : {"X", "TYPE", "ID"})
        EXPECT_FALSE(lonely.GetValue(path, v, nullptr)) << path;
    EXPECT_FALSE(lonely.SetValue("X", CVariant(1), nullptr));
    // b points to a before a is pointed at b, which closes the loop.
    CObjProxy a, b(&a);
    a.SetTarget(&b);
    // With true the chain is followed to the first object that is no proxy; a loop has none, so
    // the result is null. With false only the direct target counts.
    EXPECT_EQ(a.GetTarget(true), nullptr);
    EXPECT_EQ(a.GetTarget(false), &b);
    EXPECT_FALSE(a.GetValue("X", v, nullptr)) << "a cycle of proxies ends";
    // d leads to c and c to the container, so the two kinds of lookup differ.
    CObjProxy c(target.get()), d(&c);
    EXPECT_EQ(d.GetTarget(true), target.get());
    EXPECT_EQ(d.GetTarget(false), &c);
}

} // namespace
