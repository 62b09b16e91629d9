// The bill of materials of a CFG object: its items from the selected values' extra
// information and from its child objects, and the links that make a child's item follow the
// totals of the child's own bill.
//
// A parent bill holds, for each child object, an item named by the child (its price and mass
// proxies of the child bill's totals, rolled up in the second pass) and, under the attribute
// name, a proxy of the child's bill. A copied object's proxies still point at the source's
// children; RelinkBOM points them at its own.

#include "configurator/data/cfg_bom.h"
#include "configurator/data/cfg_data.h"
#include "configurator/data/cfg_object.h"
#include "configurator/objectmodel/qv_operators.h"
#include "configurator/objectmodel/qv_range.h"

namespace {

// The bit of a value's type word that a script's disabling sets.
constexpr uint32_t DisabledByScript = 0x00800000u;

CNorqString TextOf(IQVObject* object, const char* path) {
    CNorqString out;
    object->GetValueAsString(path, out, static_cast<IFormat*>(nullptr), nullptr);
    return out;
}

// The item name of a child object: its identifier without every leading "CFG-".
CNorqString ChildItemName(CCFGObject* child) {
    CNorqString name = child->GetID();
    name.RemoveLeading("CFG-");
    return name;
}

// A value's extra information becomes an item under its ADATA1, its type-code text going
// along as XTYPECODE.
void AddValueItem(IQVObject* info, IQVCFGBom* bom) {
    info->SetValue("XTYPECODE", CVariant(TextOf(info, "TYPECODE.VALUE")), nullptr);
    bom->AddItem(TextOf(info, "ADATA1"), 1.0, info, true);
}

bool IsSelectable(const CVariant& element) {
    return element.HasFlags(CVariant::FLAG_CHECKED) && !element.HasFlags(DisabledByScript) &&
           element.GetObject();
}

} // namespace

IQVObject* CCFGObject::GetBOM() {
    CVariant* entry = FindChild("BOM");
    return entry ? entry->GetObject() : nullptr;
}

long CCFGObject::UpdateBOM(CCFGData* data) {
    if (IsBomSwitchedOff())
        return 0;
    auto* bom = dynamic_cast<IQVCFGBom*>(GetBOM());
    if (!bom)
        return 0;
    bom->Reset();
    long count = 0;
    CQVRange* sequence = GetSequenceRange();
    for (int i = 0; sequence && i < sequence->GetSize(); ++i)
        count += AddBOMItems(sequence->At(i).ToString().c_str(), data, bom);
    return count;
}

long CCFGObject::AddBOMItems(const char* name, CCFGData* data, IQVCFGBom* bom) {
    if (!bom || !data || IsAttributeDisabled(name))
        return 0;
    if (GetObjType(name) != 2) {
        CQVRange* range = GetAttributeRange(name);
        for (int i = 0; range && i < range->GetSize(); ++i) {
            auto* child = dynamic_cast<CCFGObject*>(range->At(i).GetObject());
            if (!child)
                continue;
            if (IQVObject* item = bom->AddItem(ChildItemName(child), 1.0, nullptr, true)) {
                item->SetValue("XTYPECODE", CVariant(TextOf(child, "XTYPECODE")), nullptr);
                item->SetValue("SUMBOM", CVariant(true), nullptr);
                CCFGBom::ChainItemToBill(item, child->GetBOM());
            }
            bom->AddObject(name, new CObjProxy(child->GetBOM(), name), false);
        }
        return 0;
    }
    CVariant value;
    data->GetValue(name, value, nullptr);
    auto* attribute = dynamic_cast<CQVAttribute*>(value.GetObject());
    if (!attribute)
        return 0;
    CQVRange* range = attribute->GetRange();
    if (attribute->IsMultiValued() && range) {
        long count = 0;
        for (int i = 0; i < range->GetSize(); ++i) {
            const CVariant& element = range->At(i);
            IQVObject* info = IsSelectable(element) ? element.GetObject()->GetExtraInfo() : nullptr;
            if (!info)
                continue;
            AddValueItem(info, bom);
            ++count;
        }
        return count;
    }
    if (!attribute->HasFlags(DisabledByScript) && attribute->GetExtraInfo()) {
        AddValueItem(attribute->GetExtraInfo(), bom);
        return 1;
    }
    if (range && range->GetSize() == 1 && IsSelectable(range->At(0))) {
        if (IQVObject* info = range->At(0).GetObject()->GetExtraInfo()) {
            AddValueItem(info, bom);
            return 1;
        }
    }
    return 0;
}

bool CCFGObject::RelinkBOM(bool recursive) {
    return RelinkBOMAt(recursive, 0);
}

bool CCFGObject::RelinkBOMAt(bool recursive, int level) {
    auto* bom = dynamic_cast<IQVCFGBom*>(GetBOM());
    if (IsBomSwitchedOff()) {
        if (bom)
            bom->Reset();
        return false;
    }
    CQVSeqContainer* items = bom ? bom->GetItems() : nullptr;
    if (!items)
        return false;
    const CIndexedValueVector& entries = items->Entries();
    // The entries of the children stand in child order: each search goes on after the entry
    // the previous one found (none found yet: from the first entry of the name).
    const size_t none = entries.End();
    size_t attributeAt = none, itemAt = none;
    auto next = [&](const CNorqString& name, size_t& at) {
        const size_t found = at == none ? entries.Find(name) : entries.FindNext(name, at, false);
        if (found != entries.End())
            at = found;
        return found == entries.End() ? nullptr : entries.At(found).value.GetObject();
    };
    CQVRange* sequence = GetSequenceRange();
    for (int s = 0; sequence && s < sequence->GetSize(); ++s) {
        const CNorqString name = sequence->At(s).ToString();
        CVariant node;
        GetValue(name.c_str(), node, nullptr);
        if (GetObjTypeOf(node) != 1)
            continue;
        CQVRange* range = GetAttributeRange(name.c_str());
        for (int i = 0; range && i < range->GetSize(); ++i) {
            auto* child = dynamic_cast<CCFGObject*>(range->At(i).GetObject());
            if (!child)
                continue;
            if (recursive && CfgDepthAllowed(level + 1, "the relinking of bills"))
                child->RelinkBOMAt(true, level + 1);
            IQVObject* childBill = child->GetBOM();
            // Every child moves the searches on, so later children find their own entries. A
            // child without a bill leaves proxies to nothing rather than to the source's.
            auto* link = dynamic_cast<CObjProxy*>(next(name, attributeAt));
            if (link)
                link->SetTarget(childBill);
            auto* item = dynamic_cast<CQVContainer*>(next(ChildItemName(child), itemAt));
            CVariant total, mass;
            if (childBill) {
                childBill->GetValue("GPREIS", total, nullptr);
                childBill->GetValue("MASS", mass, nullptr);
            }
            for (const auto& [entry, target] :
                 {std::pair{"EPREIS", total.GetObject()}, std::pair{"MASS", mass.GetObject()}}) {
                CVariant* held = item ? item->FindChild(entry) : nullptr;
                if (auto* proxy = held ? dynamic_cast<CObjProxy*>(held->GetObject()) : nullptr)
                    if (target || !childBill)
                        proxy->SetTarget(target);
            }
            if (auto* childBom = dynamic_cast<IQVCFGBom*>(childBill))
                childBom->Update();
        }
    }
    return true;
}
