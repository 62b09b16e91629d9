// The bill of a CFG object over the product catalogue fixture: items of the selected values'
// extra information, the items and proxies of child objects and their chaining into the
// parent's totals, relinking after a copy, the registration at a reset, and the bill switch.

#include "configurator/objectmodel/qv_operators.h"

#include "tests/configurator/cfg_pair_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CfgPricesTest : public CfgPairTest {
protected:
    static std::vector<CNorqString> ItemNames(CCFGBom* bom) {
        std::vector<CNorqString> names;
        for (const auto& entry : bom->GetItems()->Entries().Entries())
            names.push_back(entry.name);
        return names;
    }
    static double Number(IQVObject* object, const char* path) {
        CVariant v;
        EXPECT_TRUE(object->GetValue(path, v, nullptr)) << path;
        return v.ToDouble();
    }
    // A value object of the COLOR range of the door's data.
    IQVObject* ColorValue(int i) {
        auto* range = dynamic_cast<CQVRange*>(data->FindChild("COLOR")->GetObject()->GetRange());
        return range ? range->At(i).GetObject() : nullptr;
    }
};

TEST_F(CfgPricesTest, SelectedValuesBecomeItems) {
    // The defaults: HANDLE STEEL, COLOR RED, each attribute borrowing its value's extra
    // information; WIDTH has none.
    EXPECT_EQ(door->UpdateBOM(data.get()), 2);
    CCFGBom* bom = BillOf(door.get());
    ASSERT_NE(bom, nullptr);
    EXPECT_EQ(ItemNames(bom), (std::vector<CNorqString>{"M-STEEL", "M-RED"}));
    CVariant v;
    ASSERT_TRUE(bom->GetItemValue("M-RED", "XTYPECODE", v));
    EXPECT_EQ(v.ToString(), "R");
    EXPECT_DOUBLE_EQ(Number(bom, "GPREIS.RAW"), 15.0 + 7.5);
    // A rebuild starts from an empty bill; a disabled attribute adds nothing.
    ASSERT_TRUE(data->SelectValue("COLOR", "GOLD"));
    door->SetAttributeDisabled("HANDLE", true);
    EXPECT_EQ(door->UpdateBOM(data.get()), 1);
    EXPECT_EQ(ItemNames(bom), (std::vector<CNorqString>{"M-GOLD"}));
    EXPECT_DOUBLE_EQ(Number(bom, "GPREIS.RAW"), 12.0);
    EXPECT_EQ(door->AddBOMItems("COLOR", nullptr, bom), 0);
    EXPECT_EQ(door->AddBOMItems("COLOR", data.get(), nullptr), 0);
}

TEST_F(CfgPricesTest, MultiSelectAndSingleValueRanges) {
    auto* color = dynamic_cast<CQVAttribute*>(data->FindChild("COLOR")->GetObject());
    ASSERT_NE(color, nullptr);
    CQVRange* range = color->GetRange();
    ASSERT_EQ(range->GetSize(), 3);
    // Three checked values, the middle one disabled by a script: two items in range order.
    color->SetFlags(QVATTR_MULTIVALUED, true);
    for (int i = 0; i < 3; ++i)
        range->At(i).SetFlags(CVariant::FLAG_CHECKED, true);
    range->At(1).SetFlags(0x00800000u, true);
    CCFGBom* bom = BillOf(door.get());
    EXPECT_EQ(door->AddBOMItems("COLOR", data.get(), bom), 2);
    EXPECT_EQ(ItemNames(bom), (std::vector<CNorqString>{"M-WHITE", "M-GOLD"}));

    // A single-value attribute without extra information of its own whose range holds one
    // checked value object with extra information adds that value's item.
    auto* single = new CQVAttribute();
    auto* only = new CQVRange();
    IQVObject* value = GetObjectFactory().Copy(ColorValue(0), only, QVCOPY_FULL);
    CVariant element(value);
    element.SetFlags(CVariant::FLAG_CHECKED, true);
    only->Append(element);
    single->SetRange(only, false, true);
    data->SetAttribute("HANDLE", single);
    bom->Reset();
    EXPECT_EQ(door->AddBOMItems("HANDLE", data.get(), bom), 1);
    EXPECT_EQ(ItemNames(bom), (std::vector<CNorqString>{"M-WHITE"}));
    only->At(0).SetFlags(CVariant::FLAG_CHECKED, false);
    EXPECT_EQ(door->AddBOMItems("HANDLE", data.get(), bom), 0);
}

TEST_F(CfgPricesTest, ChildBillsChainIntoTheParentsItems) {
    CCFGObject* pump = AddFrame("CFG-CFG-PUMP");
    CCFGObject* frame = AddFrame("CFG_FRAME");
    ASSERT_TRUE(pump && frame);
    pump->SetValue("XTYPECODE", CVariant("P1"), nullptr);
    BillOf(pump)->SetQuantity("LOCK", 2.0);
    BillOf(frame)->SetQuantity("HINGE", 1.0);
    EXPECT_EQ(door->UpdateBOM(data.get()), 2) << "child items are not counted";
    CCFGBom* bom = BillOf(door.get());
    EXPECT_EQ(ItemNames(bom), (std::vector<CNorqString>{"M-STEEL", "M-RED", "PUMP", "FRAME",
                                                        "CFG_FRAME", "FRAME"}));
    CVariant v;
    ASSERT_TRUE(bom->GetItemValue("PUMP", "XTYPECODE", v));
    EXPECT_EQ(v.ToString(), "P1");
    ASSERT_TRUE(bom->GetItemValue("PUMP", "SUMBOM", v));
    EXPECT_TRUE(v.ToBool());
    // The child's item follows the child bill's total; the entry after it is its bill.
    EXPECT_DOUBLE_EQ(Number(bom, "ITEMS.PUMP.EPREIS.RAW"), 51.0);
    EXPECT_EQ(bom->GetItems()->Entries().At(3).value.GetObject()->GetProxyTarget(), pump->GetBOM());
    BillOf(pump)->SetQuantity("LOCK", 4.0);
    EXPECT_DOUBLE_EQ(Number(bom, "ITEMS.PUMP.EPREIS.RAW"), 102.0);
    ASSERT_TRUE(bom->Update());
    EXPECT_DOUBLE_EQ(Number(bom, "GPREIS.RAW"), 15.0 + 7.5 + 102.0 + 10.0);
    // The child's mass is a plain total: the item keeps the one it was given.
    EXPECT_DOUBLE_EQ(Number(bom, "MASS"), 2.5 + 0.5);

    // A disabled child-node attribute adds nothing.
    door->SetAttributeDisabled("FRAME", true);
    door->UpdateBOM(data.get());
    EXPECT_EQ(ItemNames(bom), (std::vector<CNorqString>{"M-STEEL", "M-RED"}));
}

TEST_F(CfgPricesTest, CopiesRelinkToTheirOwnChildren) {
    AddFrame("CFG_FRAME");
    CCFGObject* frame = door->GetChildObjectAt("FRAME", 0);
    ASSERT_NE(frame, nullptr);
    BillOf(frame)->SetQuantity("HINGE", 1.0);
    door->UpdateBOM(data.get());
    std::unique_ptr<CCFGObject> copy(static_cast<CCFGObject*>(door->Clone()));
    CCFGObject* copiedFrame = copy->GetChildObjectAt("FRAME", 0);
    ASSERT_NE(copiedFrame, frame);
    CCFGBom* bom = BillOf(copy.get());
    EXPECT_EQ(bom->GetItems()->Entries().At(3).value.GetObject()->GetProxyTarget(),
              copiedFrame->GetBOM());
    CVariant price;
    ASSERT_TRUE(bom->GetItemValue("CFG_FRAME", "EPREIS", price));
    EXPECT_EQ(price.GetObject()->GetProxyTarget(),
              BillOf(copiedFrame)->FindChild("GPREIS")->GetObject());
    // The copy no longer reads the source's children: they may go.
    door.reset();
    BillOf(copiedFrame)->SetQuantity("HINGE", 3.0);
    ASSERT_TRUE(bom->Update());
    EXPECT_DOUBLE_EQ(Number(bom, "GPREIS.RAW"), 15.0 + 7.5 + 30.0);
    // A recursive relink also rolls every child bill up.
    BillOf(copiedFrame)->SetItemValue("HINGE", "QUANTITY.RAW", CVariant(2.0));
    EXPECT_TRUE(copy->RelinkBOM(true));
    EXPECT_DOUBLE_EQ(Number(BillOf(copiedFrame), "GPREIS.RAW"), 20.0);
}

TEST_F(CfgPricesTest, ResetRegistersTheBillWithItsOwner) {
    CCFGObject* frame = AddFrame("CFG_FRAME");
    door->UpdateBOM(data.get());
    IQVObject* before = BillOf(door.get())->GetItems()->Entries().At(3).value.GetObject();
    ASSERT_NE(before, nullptr);
    // The reset copies the definition, whose bill is new: the owner's entry follows it.
    ASSERT_TRUE(frame->ResetFromDefinition());
    BillOf(frame)->SetQuantity("LOCK", 1.0);
    CCFGBom* bom = BillOf(door.get());
    IQVObject* link = bom->GetItems()->Entries().At(3).value.GetObject();
    EXPECT_EQ(link->GetProxyTarget(), frame->GetBOM());
    EXPECT_DOUBLE_EQ(Number(bom, "ITEMS.CFG_FRAME.EPREIS.RAW"), 25.5);
}

TEST_F(CfgPricesTest, SwitchedOffBillsAreLeftAlone) {
    door->UpdateBOM(data.get());
    CCFGBom* bom = BillOf(door.get());
    ASSERT_EQ(bom->GetItems()->GetCount(), 2);
    ds->SetConfigSwitches(true, false);
    ASSERT_TRUE(data->SelectValue("COLOR", "GOLD"));
    EXPECT_EQ(door->UpdateBOM(data.get()), 0);
    EXPECT_EQ(ItemNames(bom), (std::vector<CNorqString>{"M-STEEL", "M-RED"})) << "untouched";
    // Relinking empties the bill.
    EXPECT_FALSE(door->RelinkBOM(false));
    EXPECT_EQ(bom->GetItems()->GetCount(), 0);
    ds->SetConfigSwitches(false, false);
}

} // namespace
