// The bill of materials over the product catalogue fixture: items made from the item prototype
// and the material-number statements, incremental totals against the roll-up, price-factor
// items, links to child bills, the bill switch and the bare quantities of a catalogue without
// an item prototype.

#include "configurator/data/cfg_bom.h"
#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_operators.h"

#include "tests/configurator/catalog_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CfgBomTest : public ProductCatalogTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        OpenCatalog();
    }
    // The bill of a CFG object named owner, with the item prototype loaded first (bills take
    // their multiplier support from it when they are made).
    std::unique_ptr<CQVContainer> OwnedBill(const char* owner = "CFG_DOOR") {
        ds->GetObject("STD_BOM_ITEM");
        auto object = std::make_unique<CQVContainer>(owner);
        object->SetAttribute("BOM", GetObjectFactory().Create(QVOBJ_CFGBOM));
        return object;
    }
    static CCFGBom* BillOf(CQVContainer* object) {
        return dynamic_cast<CCFGBom*>(object->FindChild("BOM")->GetObject());
    }
    static double Number(IQVObject* object, const char* path) {
        CVariant v;
        EXPECT_TRUE(object->GetValue(path, v, nullptr)) << path;
        return v.ToDouble();
    }
    static double ItemNumber(CCFGBom* bom, const char* name, const char* path) {
        CVariant v;
        EXPECT_TRUE(bom->GetItemValue(name, path, v)) << name << "." << path;
        return v.ToDouble();
    }
    static CNorqString ItemText(CCFGBom* bom, const char* name, const char* path) {
        CVariant v;
        bom->GetItemValue(name, path, v);
        return v.ToString();
    }
    // The bill's price and mass totals (sums of doubles: compared up to their last digits).
    static void ExpectTotals(CCFGBom* bom, double price, double mass) {
        EXPECT_NEAR(Number(bom, "EPREIS.RAW"), price, 1e-12);
        EXPECT_NEAR(Number(bom, "GPREIS.RAW"), price, 1e-12);
        EXPECT_NEAR(Number(bom, "MASS"), mass, 1e-12);
    }
};

TEST_F(CfgBomTest, NewBillHasItsChildrenAndCopiesAreIndependent) {
    auto door = OwnedBill();
    CCFGBom* bom = BillOf(door.get());
    ASSERT_NE(bom, nullptr);
    EXPECT_EQ(bom->GetTypeId(), QVOBJ_CFGBOM);
    EXPECT_TRUE(bom->HasMultiplier());
    ASSERT_NE(bom->GetItems(), nullptr);
    EXPECT_EQ(bom->GetItems()->GetTypeId(), QVOBJ_SEQCONTAINER);
    EXPECT_EQ(bom->FindChild("EPREIS")->GetObject()->GetTypeId(), QVOBJ_TECHVALUE);
    EXPECT_EQ(bom->FindChild("GPREIS")->GetObject()->GetTypeId(), QVOBJ_TECHVALUE);

    ASSERT_NE(bom->AddItem("HINGE", 2.0, nullptr, true), nullptr);
    std::unique_ptr<IQVObject> copy(bom->Clone());
    auto* other = dynamic_cast<CCFGBom*>(copy.get());
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->HasMultiplier());
    EXPECT_NE(other->GetItems(), bom->GetItems());
    EXPECT_DOUBLE_EQ(other->GetQuantity("HINGE"), 2.0);
    other->SetQuantity("HINGE", 5.0);
    EXPECT_DOUBLE_EQ(bom->GetQuantity("HINGE"), 2.0);
    ExpectTotals(other, 50.0, 2.5);
    ExpectTotals(bom, 20.0, 1.0);

    // A reset through the subject interface empties the bill.
    static_cast<IQVSubject*>(other)->ResetObserver();
    EXPECT_EQ(other->GetItems()->GetCount(), 0);
    ExpectTotals(other, 0.0, 0.0);
}

TEST_F(CfgBomTest, ItemsTakeTheirMaterialRowOrTheirName) {
    auto door = OwnedBill();
    CCFGBom* bom = BillOf(door.get());
    // A row of the first statement fills the attributes its columns name.
    IQVObject* hinge = bom->AddItem("HINGE", 1.0, nullptr, false);
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(ItemText(bom, "HINGE", "ADATA1"), "M-HINGE");
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "EPREIS.RAW"), 10.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "MASS.RAW"), 0.5);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "QUANTITY.RAW"), 1.0);
    EXPECT_EQ(hinge->GetOwner(), bom->GetItems());
    EXPECT_EQ(static_cast<CQVContainer*>(hinge)->GetID(), "HINGE");
    EXPECT_DOUBLE_EQ(Number(bom, "GPREIS.RAW"), 0.0) << "no update asked for";
    EXPECT_EQ(bom->FindChild("MASS"), nullptr);
    // A quote in the name is data, not SQL.
    bom->AddItem("O'RING", 4.0, nullptr, true);
    EXPECT_EQ(ItemText(bom, "O'RING", "ADATA1"), "M-ORING");
    ExpectTotals(bom, 1.0, 0.04);
    // The alternative statement knows the item per CFG object (the bill's owner).
    bom->AddItem("KNOB", 1.0, nullptr, true);
    EXPECT_EQ(ItemText(bom, "KNOB", "ADATA1"), "M-KNOB-DOOR");
    auto frame = OwnedBill("CFG_FRAME");
    BillOf(frame.get())->AddItem("KNOB", 1.0, nullptr, true);
    EXPECT_EQ(ItemText(BillOf(frame.get()), "KNOB", "ADATA1"), "M-KNOB-FRAME");
    // Neither statement: the name becomes the material key.
    bom->AddItem("UNKNOWN", 1.0, nullptr, true);
    EXPECT_EQ(ItemText(bom, "UNKNOWN", "ADATA1"), "UNKNOWN");
    EXPECT_EQ(bom->AddItem("", 1.0, nullptr, true), nullptr);
    EXPECT_EQ(bom->GetItems()->GetCount(), 4);
}

TEST_F(CfgBomTest, RollUpComputesItemAndBillTotals) {
    auto door = OwnedBill();
    CCFGBom* bom = BillOf(door.get());
    bom->AddItem("HINGE", 2.0, nullptr, false);
    bom->SetItemValue("HINGE", "MULT.RAW", CVariant(3.0));
    bom->AddItem("LOCK", 1.0, nullptr, false);
    // Unit price 0: the item keeps the total it has and adds nothing.
    bom->AddItem("SEAL", 2.0, nullptr, false);
    bom->SetItemValue("SEAL", "GPREIS.RAW", CVariant(5.0));
    // Quantity 0: both totals become 0.
    bom->AddItem("O'RING", 0.0, nullptr, false);
    bom->SetItemValue("O'RING", "GPREIS.RAW", CVariant(9.0));
    ASSERT_TRUE(bom->Update());
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "GPREIS.RAW"), 60.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "GMASS.RAW"), 3.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "LOCK", "GPREIS.RAW"), 25.5);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "SEAL", "GPREIS.RAW"), 5.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "SEAL", "GMASS.RAW"), 0.2);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "O'RING", "GPREIS.RAW"), 0.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "O'RING", "GMASS.RAW"), 0.0);
    ExpectTotals(bom, 85.5, 3.0 + 1.25 + 0.2);

    // The multiplier of every entry of a name, then a roll-up.
    EXPECT_TRUE(bom->SetMult("HINGE", 1.0));
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "GPREIS.RAW"), 20.0);
    ExpectTotals(bom, 45.5, 1.0 + 1.25 + 0.2);
    EXPECT_FALSE(bom->SetMult("NONE", 2.0));
    // Prices are never rounded.
    bom->SetItemValue("LOCK", "EPREIS.RAW", CVariant(0.1));
    bom->SetQuantity("LOCK", 3.0);
    ASSERT_TRUE(bom->Update());
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "LOCK", "GPREIS.RAW"), 3.0 * 0.1);
    EXPECT_NE(ItemNumber(bom, "LOCK", "GPREIS.RAW"), 0.3);
}

TEST_F(CfgBomTest, PriceFactorItemsAndTheSecondPass) {
    auto door = OwnedBill();
    CCFGBom* bom = BillOf(door.get());
    bom->AddItem("HINGE", 1.0, nullptr, true);
    bom->AddItem("PZ_DISCOUNT", 1.0, nullptr, true);
    bom->AddItem("PZ_EXTRA", 1.0, nullptr, true);
    CVariant* factor = bom->FindChild("GLOBALPREISFAK");
    ASSERT_NE(factor, nullptr);
    EXPECT_DOUBLE_EQ(factor->ToDouble(), 0.9 * 1.1);
    ExpectTotals(bom, 10.0, 0.5);
    // A price-factor item takes part in no roll-up pass ...
    ASSERT_TRUE(bom->Update());
    ExpectTotals(bom, 10.0, 0.5);
    // ... unless it is marked for the second one, which sees the first pass's totals.
    bom->SetItemValue("PZ_EXTRA", "SUMBOM", CVariant(true));
    ASSERT_TRUE(bom->Update());
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "PZ_EXTRA", "GPREIS.RAW"), 1.1);
    ExpectTotals(bom, 11.1, 0.5);
    // Removing either factor item drops the global factor altogether.
    EXPECT_TRUE(bom->RemoveItem("PZ_DISCOUNT"));
    EXPECT_EQ(bom->FindChild("GLOBALPREISFAK"), nullptr);
    EXPECT_EQ(bom->GetItems()->GetCount(), 2);
}

TEST_F(CfgBomTest, IncrementalTotalsEqualTheRollUp) {
    auto door = OwnedBill();
    CCFGBom* bom = BillOf(door.get());
    // Replace mode: unit price 10, quantity 1 then 2 gives 20.
    EXPECT_TRUE(bom->SetQuantity("HINGE", 1.0));
    ExpectTotals(bom, 10.0, 0.5);
    EXPECT_TRUE(bom->SetQuantity("HINGE", 2.0));
    ExpectTotals(bom, 20.0, 1.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "GPREIS.RAW"), 20.0);
    // Add mode grows item and bill.
    EXPECT_TRUE(bom->AddQuantity("HINGE", 1.0));
    EXPECT_DOUBLE_EQ(bom->GetQuantity("HINGE"), 3.0);
    ExpectTotals(bom, 30.0, 1.5);
    EXPECT_TRUE(bom->AddQuantity("LOCK", 2.0)) << "a missing name gets an item";
    ExpectTotals(bom, 81.0, 4.0);
    // Renaming with keep: the old share leaves, the new one comes in.
    EXPECT_TRUE(bom->RenameItem("HINGE", "O'RING", true));
    EXPECT_DOUBLE_EQ(bom->GetQuantity("O'RING"), 3.0);
    EXPECT_DOUBLE_EQ(bom->GetQuantity("HINGE"), 0.0);
    ExpectTotals(bom, 51.75, 2.53);
    // Renaming without keep starts the new item at 1.
    EXPECT_TRUE(bom->RenameItem("LOCK", "HINGE", false));
    EXPECT_DOUBLE_EQ(bom->GetQuantity("HINGE"), 1.0);
    ExpectTotals(bom, 10.75, 0.53);
    const double price = Number(bom, "GPREIS.RAW"), mass = Number(bom, "MASS");
    ASSERT_TRUE(bom->Update());
    ExpectTotals(bom, price, mass);
    // Equal names change nothing.
    EXPECT_TRUE(bom->RenameItem("HINGE", "HINGE", false));
    EXPECT_DOUBLE_EQ(bom->GetQuantity("HINGE"), 1.0);
    // Quantity 0 keeps the entry; a negative quantity removes the first entry of the name.
    EXPECT_TRUE(bom->SetQuantity("HINGE", 0.0));
    EXPECT_EQ(bom->GetItems()->Entries().Find("HINGE"), 1u);
    ExpectTotals(bom, 0.75, 0.03);
    EXPECT_FALSE(bom->SetQuantity("NONE", 0.0));
    EXPECT_TRUE(bom->SetQuantity("HINGE", -1.0));
    EXPECT_EQ(bom->GetItems()->GetCount(), 1);
}

TEST_F(CfgBomTest, NegativeAmountsMakeNoItem) {
    auto door = OwnedBill();
    CCFGBom* bom = BillOf(door.get());
    EXPECT_FALSE(bom->AddQuantity("HINGE", -1.0));
    EXPECT_EQ(bom->GetItems()->GetCount(), 0);
    // The observer's event 0 takes one off what is not there: still no item.
    CQVAttribute value;
    auto* info = new CQVContainer("EX");
    info->SetValue("ADATA1", CVariant("HINGE"), nullptr);
    value.SetExtraInfo(info, true);
    EXPECT_EQ(bom->OnNotify(0, &value), 0);
    EXPECT_EQ(bom->GetItems()->GetCount(), 0);
    // Event 1 adds an item with the values of the extra information; its multiplier counts.
    info->SetValue("MULT", CVariant(2.0), nullptr);
    bom->OnNotify(1, &value);
    EXPECT_DOUBLE_EQ(bom->GetQuantity("HINGE"), 1.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "MULT.RAW"), 2.0);
    EXPECT_EQ(ItemText(bom, "HINGE", "ADATA1"), "HINGE") << "from the source, not the row";
    bom->OnNotify(0, &value);
    EXPECT_DOUBLE_EQ(bom->GetQuantity("HINGE"), 0.0);
    EXPECT_EQ(bom->GetItems()->GetCount(), 1);
    // An object without extra information changes nothing.
    CQVAttribute bare;
    bom->OnNotify(1, &bare);
    EXPECT_EQ(bom->GetItems()->GetCount(), 1);
    // An event object names its event and the object concerned; event 0 removes the item.
    CQVContainer event("EVENT");
    event.SetValue("EVENT", CVariant(1), nullptr);
    auto* concerned = new CQVAttribute();
    concerned->SetExtraInfo(info->Clone(), true);
    event.SetAttribute("OBJECT", concerned);
    bom->OnEvent(&event);
    EXPECT_EQ(bom->GetItems()->GetCount(), 2);
    event.SetValue("EVENT", CVariant(0), nullptr);
    bom->OnEvent(&event);
    EXPECT_EQ(bom->GetItems()->GetCount(), 1);
}

// A configuration (type id 67) that owns a bill lends it the operator of its price.
class PricedOwner : public CQVContainer {
public:
    int GetTypeId() const override { return QVOBJ_CONFIGURATION; }
};

TEST_F(CfgBomTest, ItemsTakeThePriceOperatorOfTheConfiguration) {
    ds->GetObject("STD_BOM_ITEM");
    PricedOwner configuration;
    auto* price = new CQVAttribute();
    auto* op = new COpTranslator();
    price->SetOperator(op);
    configuration.SetAttribute("PREIS", price);
    auto* object = new CQVContainer("CFG_DOOR");
    configuration.SetAttribute("CFG_DOOR", object);
    object->SetAttribute("BOM", GetObjectFactory().Create(QVOBJ_CFGBOM));
    CCFGBom* bom = BillOf(object);
    IQVObject* item = bom->AddItem("HINGE", 1.0, nullptr, true);
    ASSERT_NE(item, nullptr);
    for (IQVObject* holder : {static_cast<IQVObject*>(bom), item})
        for (const char* path : {"EPREIS.OPERATOR", "GPREIS.OPERATOR"})
            EXPECT_EQ(holder->GetValueVariant(path, nullptr).GetObject(), op) << path;
    EXPECT_EQ(op->GetOwner(), price) << "still the price's own";
    // A price factor is shown without an operator.
    IQVObject* factor = bom->AddItem("PZ_EXTRA", 1.0, nullptr, true);
    ASSERT_NE(factor, nullptr);
    EXPECT_EQ(factor->GetValueVariant("EPREIS.OPERATOR", nullptr).GetObject(), nullptr);
    EXPECT_DOUBLE_EQ(bom->FindChild("GLOBALPREISFAK")->ToDouble(), 1.1);
}

TEST_F(CfgBomTest, LinkedEntriesFollowTheChildBill) {
    auto door = OwnedBill();
    CCFGBom* bom = BillOf(door.get());
    auto frame = OwnedBill("CFG_FRAME");
    CCFGBom* child = BillOf(frame.get());
    child->SetQuantity("LOCK", 2.0);
    // The item for the child, then the entry its bill is linked into.
    IQVObject* item = bom->AddItem("FRAME_ITEM", 1.0, nullptr, true);
    ASSERT_NE(item, nullptr);
    item->SetValue("SUMBOM", CVariant(true), nullptr);
    EXPECT_TRUE(bom->AddObject("FRAME", new CObjProxy(child), false));
    EXPECT_FALSE(bom->LinkItem("FRAME", 1, child)) << "one entry of the name";
    EXPECT_FALSE(bom->LinkItem("FRAME", -1, child));
    EXPECT_TRUE(bom->LinkItem("FRAME", 0, child));
    IQVObject* link = bom->GetItems()->Entries().At(1).value.GetObject();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetProxyTarget(), child);
    EXPECT_EQ(link->GetOwner(), bom->GetItems());
    // The item before the link takes the child's total price (a proxy) and mass (plain).
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "FRAME_ITEM", "EPREIS.RAW"), 51.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "FRAME_ITEM", "GPREIS.RAW"), 51.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "FRAME_ITEM", "MASS"), 2.5) << "a plain value now";
    child->SetQuantity("LOCK", 4.0);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "FRAME_ITEM", "EPREIS.RAW"), 102.0) << "follows the child";
    // The second pass rolls the child's item up with the first pass's totals.
    bom->AddItem("HINGE", 1.0, nullptr, true);
    ASSERT_TRUE(bom->Update());
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "FRAME_ITEM", "GPREIS.RAW"), 102.0);
    ExpectTotals(bom, 112.0, 3.0);

    // Index 1 of a name held by two entries links the second; one at position 0 links there.
    bom->AddObject("FRAME", new CObjProxy(child), false);
    EXPECT_TRUE(bom->LinkItem("FRAME", 1, frame.get()));
    EXPECT_EQ(bom->GetItems()->Entries().At(3).value.GetObject()->GetProxyTarget(), frame.get());
    CCFGBom single;
    single.AddObject("ONLY", new CObjProxy(child), false);
    EXPECT_TRUE(single.LinkItem("ONLY", 0, frame.get()));
    EXPECT_EQ(single.GetItems()->Entries().At(0).value.GetObject()->GetProxyTarget(), frame.get());
}

TEST_F(CfgBomTest, SwitchedOffBillDoesNotRollUp) {
    auto door = OwnedBill();
    CCFGBom* bom = BillOf(door.get());
    bom->AddItem("HINGE", 2.0, nullptr, false);
    ds->SetConfigSwitches(true, false);
    EXPECT_FALSE(bom->Update());
    EXPECT_DOUBLE_EQ(Number(bom, "GPREIS.RAW"), 0.0);
    EXPECT_EQ(bom->FindChild("MASS"), nullptr);
    EXPECT_DOUBLE_EQ(ItemNumber(bom, "HINGE", "GPREIS.RAW"), 0.0);
    ds->SetConfigSwitches(false, false);
    EXPECT_TRUE(bom->Update());
    ExpectTotals(bom, 20.0, 1.0);
}

TEST_F(CfgBomTest, WithoutPrototypeItemsAreBareQuantities) {
    // No "STD_BOM_ITEM" in the cache.
    CCFGBom bom;
    EXPECT_FALSE(bom.HasMultiplier());
    EXPECT_EQ(bom.AddItem("HINGE", 2.0, nullptr, true), nullptr);
    ASSERT_EQ(bom.GetItems()->GetCount(), 1);
    EXPECT_EQ(bom.GetItems()->Entries().At(0).value.GetType(), CVariant::TYPE_DOUBLE);
    EXPECT_DOUBLE_EQ(bom.GetQuantity("HINGE"), 2.0);
    EXPECT_TRUE(bom.AddQuantity("HINGE", 1.5));
    EXPECT_DOUBLE_EQ(bom.GetQuantity("HINGE"), 3.5);
    EXPECT_TRUE(bom.SetQuantity("HINGE", 1.0));
    EXPECT_DOUBLE_EQ(bom.GetQuantity("HINGE"), 1.0);
    EXPECT_FALSE(bom.SetMult("HINGE", 2.0));
    EXPECT_TRUE(bom.RenameItem("HINGE", "LOCK", true));
    EXPECT_DOUBLE_EQ(bom.GetQuantity("LOCK"), 1.0);
    EXPECT_TRUE(bom.Update());
    ExpectTotals(&bom, 0.0, 0.0);
}

} // namespace
