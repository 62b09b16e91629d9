// The bill of materials: items, incremental totals, the two-pass roll-up, price-factor items
// and the links that chain a child object's bill into its parent's items.

#include "configurator/data/cfg_bom.h"

#include "configurator/data/data_server.h"
#include "configurator/objectmodel/qv_object_factory.h"
#include "configurator/objectmodel/qv_operators.h"
#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/log_file.h"

#include <exception>
#include <set>

namespace {

// The length is tested first, so an empty or one-letter text never reaches the index. The match is
// exact in case and position: "PZ10" passes, "pz10" and "XPZ" do not.
bool StartsWithPZ(const CNorqString& text) {
    return text.size() >= 2 && text[0] == 'P' && text[1] == 'Z';
}

// The callers ask this before they touch an item, because what is read or written through a proxy
// concerns the object it stands for and not an entry of this bill.
bool IsProxy(IQVObject* object) {
    return dynamic_cast<CObjProxy*>(object) != nullptr;
}

// An item's number: the entry itself when it is plain, the RAW of the object it holds
// otherwise. False when the entry does not read.
bool ReadNumber(IQVObject* item, const char* name, double& out) {
    // On failure out keeps what the caller put there. Exactly one level of object is opened: an
    // entry holding an object is read through its RAW, and that RAW is converted as it is.
    CVariant v;
    if (!item->GetValue(name, v, nullptr))
        return false;
    if (IQVObject* o = v.GetObject()) {
        CVariant raw;
        if (!o->GetValue("RAW", raw, nullptr))
            return false;
        v = raw;
    }
    out = v.ToDouble();
    return true;
}

double NumberOr(IQVObject* item, const char* name, double fallback) {
    double x = fallback;
    return ReadNumber(item, name, x) ? x : fallback;
}

// Writes an item's value: into the RAW of the object the entry holds, else as the plain entry.
bool WriteValue(IQVObject* item, const char* name, const CVariant& value) {
    CVariant current;
    // The entry is read first to learn its form, so an item whose price is an object keeps that
    // object, with its unit and operator, and just the number inside changes. A missing entry goes
    // to the plain write.
    if (item->GetValue(name, current, nullptr) && current.GetObject())
        return item->SetValue((CNorqString(name) + ".RAW").c_str(), value, nullptr);
    return item->SetValue(name, value, nullptr);
}

bool WriteNumber(IQVObject* item, const char* name, double x) {
    return WriteValue(item, name, CVariant(x));
}

bool ReadsAsObject(IQVObject* item, const char* name) {
    CVariant v;
    return item->GetValue(name, v, nullptr) && v.GetObject();
}

CNorqString TextOf(IQVObject* object, const char* path) {
    CNorqString out;
    object->GetValueAsString(path, out, static_cast<IFormat*>(nullptr), nullptr);
    return out;
}

// Gives null both when no data server is set and when the one set is of another class, so both
// callers test the result before they use it.
CDataServer* CatalogDataServer() {
    return dynamic_cast<CDataServer*>(GetQVDataServer());
}

} // namespace

CQVContainer* GetBomItemPrototype() {
    CDataServer* ds = CatalogDataServer();
    return ds ? ds->GetCachedObject("STD_BOM_ITEM") : nullptr;
}

// Without a data server the bill counts as switched on, and Update still rolls up.
bool IsBomSwitchedOff() {
    CDataServer* ds = CatalogDataServer();
    return ds && ds->IsBomDisabled();
}

void RegisterCfgBom() {
    // The function-local static makes the registration run once, on the first call, however often
    // and from wherever the function is called. The comma expression just gives the call a value
    // to store.
    static const bool registered =
        (CQVObjectFactory::RegisterClass(QVOBJ_CFGBOM, &CreateAs<CCFGBom>, &CopyAs<CCFGBom>), true);
    (void)registered;
}

// Known to the factory from the start in every program that links the configurator data.
static const bool s_bomRegistered = (RegisterCfgBom(), true);

// ---------------------------------------------------------------------------
// Construction

CCFGBom::CCFGBom() {
    // Multiplier support follows the item prototype that the catalogue has when the bill is
    // made; the prototype itself is looked up again for every item, so a reloaded catalogue
    // never leaves the bill with a stale pointer.
    CQVContainer* prototype = GetBomItemPrototype();
    CVariant mult;
    // What counts is whether MULT can be read at all, not its value: a prototype with MULT 0 still
    // turns multipliers on. From here on the flag decides whether any method looks at MULT.
    m_multiplier = prototype && prototype->GetValue("MULT", mult, nullptr);
    CQVObjectFactory& factory = GetObjectFactory();
    SetAttribute("ITEMS", factory.Create(QVOBJ_SEQCONTAINER));
    SetAttribute("EPREIS", factory.Create(QVOBJ_TECHVALUE));
    SetAttribute("GPREIS", factory.Create(QVOBJ_TECHVALUE));
}

// The multiplier flag is taken from the source and not asked from the catalogue again, so the copy
// goes on calculating by the same rule as the bill it came from.
CCFGBom::CCFGBom(const CCFGBom& other)
    : CQVContainer(other), IQVCFGBom(), IQVObserver(), m_multiplier(other.m_multiplier) {}

CQVSeqContainer* CCFGBom::LookUpItems() {
    // Looked up every time (one map lookup): a path write that replaces "ITEMS" cannot leave
    // a stale pointer behind.
    CVariant* entry = FindChild("ITEMS");
    // Null when the entry is missing or holds something other than a sequence container. Every
    // method that needs the items has to test for it.
    return entry ? dynamic_cast<CQVSeqContainer*>(entry->GetObject()) : nullptr;
}

int CCFGBom::OnLoaded(int /*level*/) {
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return 0;
    for (size_t i = 0; i < items->Entries().Size(); ++i) {
        IQVObject* item = items->Entries().At(i).value.GetObject();
        // Bare quantities have no prices to treat, and a write through a proxy would change the
        // linked object's unit instead.
        if (!item || IsProxy(item))
            continue;
        // A price held as a plain number has no UNIT below it, so just the object form is written.
        for (const char* price : {"EPREIS", "GPREIS"})
            if (ReadsAsObject(item, price))
                item->SetValueAsString((CNorqString(price) + ".UNIT").c_str(), "", nullptr);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Items

IQVObject* CCFGBom::CreateItem() {
    CQVContainer* prototype = GetBomItemPrototype();
    if (!prototype)
        return nullptr;
    IQVObject* copy = GetObjectFactory().Copy(prototype, this, QVCOPY_FULL);
    auto* item = dynamic_cast<CQVContainer*>(copy);
    // A copy that is not a container is deleted here, since nobody else would hold it. AddItem
    // relies on this check when it casts the new item to a container without testing it.
    if (!item) {
        delete copy;
        return nullptr;
    }
    // The price operator: the bill's own, else the one of the owning configuration's price,
    // which the bill's totals then share. Without either the item keeps the prototype's.
    CVariant op;
    IQVObject* priceOperator = nullptr;
    // The first item made under a configuration with a price operator stores that operator in the
    // bill's totals. Later items then find it here and do not go up to the configuration again.
    if (GetValue("EPREIS.OPERATOR", op, nullptr) && op.GetObject()) {
        priceOperator = op.GetObject();
    } else if (IQVObject* configuration = GetOwner(QVOBJ_CONFIGURATION)) {
        CVariant price;
        configuration->GetValue("PREIS", price, nullptr);
        if (auto* attribute = dynamic_cast<CQVAttribute*>(price.GetObject()))
            if ((priceOperator = attribute->GetOperator())) {
                SetValue("EPREIS.OPERATOR", CVariant(priceOperator), nullptr);
                SetValue("GPREIS.OPERATOR", CVariant(priceOperator), nullptr);
            }
    }
    // Both prices must be objects, as a plain number has no place for an operator or a unit. The
    // unit is emptied here just as OnLoaded does for loaded items, so both kinds look alike.
    if (ReadsAsObject(item, "EPREIS") && ReadsAsObject(item, "GPREIS")) {
        if (priceOperator) {
            item->SetValue("EPREIS.OPERATOR", CVariant(priceOperator), nullptr);
            item->SetValue("GPREIS.OPERATOR", CVariant(priceOperator), nullptr);
        }
        item->SetValueAsString("EPREIS.UNIT", "", nullptr);
        item->SetValueAsString("GPREIS.UNIT", "", nullptr);
    }
    return item;
}

bool CCFGBom::LoadItemRecord(const CNorqString& name, IQVObject* item) {
    auto* container = dynamic_cast<CQVContainer*>(item);
    CDBServer* db = GetApp()->GetDBServer();
    if (!container)
        return false;
    // The statements get the item name as ID and, when the bill's owner is a container, the
    // owner's identifier as well, so a statement can depend on the object being configured.
    CDBStringMap variables{{"ID", name}};
    if (auto* owner = dynamic_cast<CQVContainer*>(GetOwner(-1)))
        variables["CFGObjID"] = owner->GetID();
    if (db) {
        // The second statement is a fallback, tried when the first selects nothing. The first row
        // found ends the search, and its fill count decides the result.
        for (const char* statement : {"SQL_BOM_MATNR", "SQL_BOM_MATNR_ALT"}) {
            CDBRecSet rs;
            if (db->SelectStatementWithContext(rs.Inner(), statement, variables) < 1)
                continue;
            rs.MoveFirst();
            if (rs.IsEOF())
                continue;
            return container->FillFromRecord(rs) > 0;
        }
    }
    // No material row: the item is known by its name.
    container->SetValue("ADATA1", CVariant(name), nullptr);
    return false;
}

// The steps build on each other: clone the prototype, fill it from source or database, write the
// quantity, append it, then count its share. Names are not merged, so adding "A" twice gives two
// entries.
IQVObject* CCFGBom::AddItem(const CNorqString& name, double quantity, IQVObject* source,
                            bool update) {
    CQVSeqContainer* items = LookUpItems();
    if (name.empty() || !items)
        return nullptr;
    if (!GetBomItemPrototype()) {
        // Without a prototype the bill keeps bare quantities.
        items->Append(name, CVariant(quantity));
        return nullptr;
    }
    IQVObject* item = CreateItem();
    if (!item)
        return nullptr;
    if (source) {
        // The cast is sound because CreateItem returns nothing but containers. A source that is
        // not a container contributes no values here, though its MULT may still be read below.
        if (auto* from = dynamic_cast<CQVContainer*>(source))
            static_cast<CQVContainer*>(item)->TakeValuesFrom(from);
        double mult = 0;
        // A source that brings its own multiplier has its share counted even if the caller asked
        // for no update. MULT has to be written before AddItemTotals runs, because that reads it
        // back from the item.
        if (m_multiplier && ReadNumber(source, "MULT", mult)) {
            WriteNumber(item, "MULT", mult);
            update = true;
        }
    } else {
        LoadItemRecord(name, item);
    }
    WriteNumber(item, "QUANTITY", quantity);
    items->AppendEntry(name, item, true);
    if (update)
        AddItemTotals(quantity, item, TotalsMode::New);
    return item;
}

// The amount is the quantity to be counted, which for Add is the change and not the new quantity.
// The item's own QUANTITY is not read here, so callers may store it before or after the call.
bool CCFGBom::AddItemTotals(double amount, IQVObject* item, TotalsMode mode) {
    if (StartsWithPZ(TextOf(item, "ADATA1"))) {
        // A price factor: its unit price multiplies the bill's global factor and is shown as
        // it is, without a price operator.
        const CVariant none(static_cast<IQVObject*>(nullptr));
        item->SetValue("EPREIS.OPERATOR", none, nullptr);
        item->SetValue("GPREIS.OPERATOR", none, nullptr);
        CVariant factor;
        item->GetValue("EPREIS.RAW", factor, nullptr);
        // The first factor is stored unchanged and later ones multiply it: 1.2 followed by 0.5
        // leaves 0.6. The price and mass totals are not touched on this path.
        if (CVariant* current = FindChild("GLOBALPREISFAK"))
            factor = CVariant::Multiply(*current, factor);
        return SetValue("GLOBALPREISFAK", factor, nullptr);
    }
    // The multiplier scales the amount, and an item without a readable MULT counts once. With
    // amount 2, MULT 3 and unit price 10 the share is 60.
    const double x = m_multiplier ? amount * NumberOr(item, "MULT", 1.0) : amount;
    // The price and the mass: the item's unit value, its total, and the bill's totals (the
    // price stands in both EPREIS and GPREIS of the bill).
    struct Share {
        const char* unit;
        const char* itemTotal;
        const char* billTotal;
        const char* billUnit;
    };
    // The last column names a second bill entry that mirrors the total. The price has one, EPREIS,
    // while the mass has none.
    static const Share shares[] = {{"EPREIS", "GPREIS", "GPREIS", "EPREIS"},
                                   {"MASS", "GMASS", "MASS", nullptr}};
    for (const Share& share : shares) {
        double unit = 0;
        // A missing or zero unit value gives no share, and the item's total is then left as it
        // stands.
        if (!ReadNumber(item, share.unit, unit) || unit == 0)
            continue;
        const double p = x * unit;
        // The old total must be read before the write below replaces it, since Replace needs it
        // for the difference. At unit price 10, going from quantity 2 to 5 by Replace gives p 50
        // and old 20, so the bill moves by 30. Add with amount 3 reaches the same: item 20 + 30,
        // bill + 30.
        const double old = NumberOr(item, share.itemTotal, 0.0);
        // Add: the item's total grows by p, and so does the bill's. Replace: the item's total
        // becomes p and the bill moves by the difference, so the totals stay what a roll-up
        // gives. New: the item had no share in the bill yet.
        WriteNumber(item, share.itemTotal, mode == TotalsMode::Add ? p + old : p);
        const double delta = mode == TotalsMode::Replace ? p - old : p;
        if (delta == 0)
            continue;
        const double total = NumberOr(this, share.billTotal, 0.0) + delta;
        WriteNumber(this, share.billTotal, total);
        if (share.billUnit)
            WriteNumber(this, share.billUnit, total);
    }
    return true;
}

bool CCFGBom::RollUp() {
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return true;
    CIndexedValueVector& entries = items->Entries();
    // The sums run on through both passes and are not reset in between, so what is written after
    // the second pass covers the items of both.
    double priceSum = 0, massSum = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        for (size_t i = 0; i < entries.Size(); ++i) {
            IQVObject* item = entries.At(i).value.GetObject();
            if (!item)
                continue;
            CVariant marker;
            const bool summed = item->GetValue("SUMBOM", marker, nullptr);
            // Pass 1 takes the ordinary items and leaves out proxies, "PZ" names and entries with
            // SUMBOM. Pass 2 takes the entries with SUMBOM. If pass 1 gives 25 and a SUMBOM item
            // adds 5, the bill reads 25 during the second pass and 30 after it.
            if (pass == 1 ? (summed || IsProxy(item) || StartsWithPZ(entries.At(i).name)) : !summed)
                continue;
            // An object without a quantity is no item: it keeps what it has.
            double v = 0;
            if (!ReadNumber(item, "QUANTITY", v))
                continue;
            if (m_multiplier)
                v *= NumberOr(item, "MULT", 1.0);
            // Both totals are set to zero whatever the unit values are. Without this branch an
            // item with no unit price would keep an old GPREIS, because the code below writes only
            // for a nonzero price.
            if (v == 0) {
                WriteNumber(item, "GPREIS", 0.0);
                WriteNumber(item, "GMASS", 0.0);
                continue;
            }
            double price = 0, mass = 0;
            // For an item chained to another bill, EPREIS is a proxy to that bill's total, so the
            // current total is picked up here. A child total of 40 at quantity 2 gives a GPREIS of
            // 80.
            if (ReadNumber(item, "EPREIS", price) && price != 0) {
                WriteNumber(item, "GPREIS", v * price);
                priceSum += v * price;
            }
            if (ReadNumber(item, "MASS", mass) && mass != 0) {
                WriteNumber(item, "GMASS", v * mass);
                massSum += v * mass;
            }
        }
        // The second pass sees the totals of the first.
        WriteNumber(this, "EPREIS", priceSum);
        WriteNumber(this, "GPREIS", priceSum);
        WriteNumber(this, "MASS", massSum);
    }
    return true;
}

// Exceptions end here as a log line and false. Totals written before the exception stay written,
// so after false the bill may be partly recalculated.
bool CCFGBom::Update() {
    if (IsBomSwitchedOff())
        return false;
    try {
        return RollUp();
    } catch (const std::exception& e) {
        Log() << "CCFGBom::Update() Exception: " << e.what() << "\n";
    } catch (...) {
        Log() << "CCFGBom::Update() Exception: unknown\n";
    }
    return false;
}

bool CCFGBom::AddObject(const CNorqString& name, IQVObject* object, bool copy) {
    CQVSeqContainer* items = LookUpItems();
    if (name.empty() || !items)
        return false;
    if (copy)
        object = GetObjectFactory().Copy(object, this, QVCOPY_FULL);
    // The copy flag is passed on, so the sequence container can tell an object made for the bill
    // from one that was handed in.
    items->AppendEntry(name, object, copy);
    // An object that nobody owns (a new proxy) is the bill's to delete; the identifier of an
    // object handed in without a copy stays as it is.
    if (object && !copy && !object->GetOwner(-1))
        object->SetOwner(items);
    return true;
}

bool CCFGBom::RemoveItem(const CNorqString& name) {
    // The factor is dropped by the name alone, before the entry is looked up, so this happens even
    // when no such entry exists. A missing entry still counts as success.
    if (StartsWithPZ(name))
        RemoveAttribute("GLOBALPREISFAK");
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return true;
    const size_t at = items->Entries().Find(name);
    if (at != items->Entries().End())
        items->EraseAt(at);
    return true;
}

bool CCFGBom::AddQuantity(const CNorqString& name, double amount) {
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return false;
    CIndexedValueVector& entries = items->Entries();
    size_t at = entries.Find(name);
    if (at == entries.End()) {
        // Taking off what is not there makes no item.
        if (amount < 0)
            return false;
        return AddItem(name, amount, nullptr, true) != nullptr;
    }
    // The loop looks for the first entry that can take the amount and returns from there. Objects
    // without a quantity, or whose quantity object has no RAW, are passed over.
    for (; at != entries.End(); at = entries.FindNext(name, at, false)) {
        CVariant& entry = entries.At(at).value;
        IQVObject* item = entry.GetObject();
        if (!item) {
            if (entry.GetType() == CVariant::TYPE_DOUBLE)
                entry = CVariant(entry.ToDouble() + amount);
            return true;
        }
        CVariant quantity;
        if (!item->GetValue("QUANTITY", quantity, nullptr))
            continue;
        // The holder is kept apart because the next read overwrites the variant with the RAW
        // value, and the new number has to go back into the same object.
        IQVObject* holder = quantity.GetObject();
        if (holder && !holder->GetValue("RAW", quantity, nullptr))
            continue;
        // Only a number can grow; the totals move with it.
        const int tag = quantity.GetType();
        // The range test relies on the order of the type tags: everything from TYPE_BOOL to
        // TYPE_DOUBLE counts as a number. Other types end the call before any total moves.
        if (tag < CVariant::TYPE_BOOL || tag > CVariant::TYPE_DOUBLE)
            return false;
        quantity = CVariant(quantity.ToDouble() + amount);
        AddItemTotals(amount, item, TotalsMode::Add);
        return holder ? holder->SetValue("RAW", quantity, nullptr)
                      : item->SetValue("QUANTITY", quantity, nullptr);
    }
    return false;
}

// Answers for the first entry of the name, not for the sum of all entries that share it. Zero can
// mean a missing name as well as a real quantity of zero.
double CCFGBom::GetQuantity(const CNorqString& name) {
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return 0.0;
    const size_t at = items->Entries().Find(name);
    if (at == items->Entries().End())
        return 0.0;
    const CVariant& entry = items->Entries().At(at).value;
    if (IQVObject* item = entry.GetObject())
        return NumberOr(item, "QUANTITY", 0.0);
    return entry.ToDouble();
}

bool CCFGBom::SetQuantity(const CNorqString& name, double quantity) {
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return false;
    CIndexedValueVector& entries = items->Entries();
    size_t at = entries.Find(name);
    // Just a positive quantity creates a missing item. Zero for an unknown name falls through to
    // the loop, which has nothing to visit, and the result is false.
    if (at == entries.End() && quantity > 0) {
        AddItem(name, quantity, nullptr, true);
        return true;
    }
    if (quantity < 0)
        return RemoveItem(name);
    bool changed = false;
    for (; at != entries.End(); at = entries.FindNext(name, at, false)) {
        CVariant& entry = entries.At(at).value;
        IQVObject* item = entry.GetObject();
        if (!item) {
            entry = CVariant(quantity);
            changed = true;
            continue;
        }
        CVariant current;
        if (!item->GetValue("QUANTITY", current, nullptr))
            continue;
        // The totals follow only after the quantity was accepted. Replace is used since the item's
        // old share is already in the bill and must not be counted twice.
        if (WriteNumber(item, "QUANTITY", quantity)) {
            AddItemTotals(quantity, item, TotalsMode::Replace);
            changed = true;
        }
    }
    return changed;
}

bool CCFGBom::GetItemValue(const CNorqString& name, const char* path, CVariant& out) {
    out = CVariant();
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return false;
    const size_t at = items->Entries().Find(name);
    if (at == items->Entries().End())
        return false;
    IQVObject* item = items->Entries().At(at).value.GetObject();
    return item && item->GetValue(path, out, nullptr);
}

// This is a plain write to the path and the totals do not move with it. After a change to a price,
// a mass or a quantity, Update brings them into line.
bool CCFGBom::SetItemValue(const CNorqString& name, const char* path, const CVariant& value) {
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return false;
    CIndexedValueVector& entries = items->Entries();
    bool any = false;
    // The write stands before "any" in the expression on purpose: the other way round, the first
    // success would cut the evaluation short and leave later entries of the name unwritten.
    for (size_t at = entries.Find(name); at != entries.End();
         at = entries.FindNext(name, at, false))
        if (IQVObject* item = entries.At(at).value.GetObject())
            any = item->SetValue(path, value, nullptr) || any;
    return any;
}

// A multiplier changes the whole share of an item, so everything is rolled up afterwards instead
// of moving the totals step by step. RollUp is called directly, so the switch that Update obeys
// does not apply here.
bool CCFGBom::SetMult(const CNorqString& name, double mult) {
    CQVSeqContainer* items = LookUpItems();
    if (!m_multiplier || !items)
        return false;
    CIndexedValueVector& entries = items->Entries();
    bool visited = false;
    for (size_t at = entries.Find(name); at != entries.End();
         at = entries.FindNext(name, at, false)) {
        visited = true;
        if (IQVObject* item = entries.At(at).value.GetObject())
            WriteNumber(item, "MULT", mult);
    }
    if (!visited)
        return false;
    RollUp();
    return true;
}

bool CCFGBom::RenameItem(const CNorqString& oldName, const CNorqString& newName, bool keep) {
    if (oldName == newName)
        return true;
    CQVSeqContainer* items = LookUpItems();
    if (!items)
        return true;
    CIndexedValueVector& entries = items->Entries();
    const size_t at = entries.Find(oldName);
    // The old item's share leaves the totals, the new item's comes in: the totals move by the
    // difference, as the roll-up would have them.
    if (at != entries.End()) {
        // The share has to be taken off here because RemoveItem and EraseAt erase the entry
        // without adjusting price or mass totals. Proxies and price factors are left out, as their
        // values were not added to these totals as item shares.
        IQVObject* old = entries.At(at).value.GetObject();
        if (old && !IsProxy(old) && !StartsWithPZ(TextOf(old, "ADATA1"))) {
            const double price = NumberOr(old, "GPREIS", 0.0);
            const double mass = NumberOr(old, "GMASS", 0.0);
            if (price != 0) {
                const double total = NumberOr(this, "GPREIS", 0.0) - price;
                WriteNumber(this, "EPREIS", total);
                WriteNumber(this, "GPREIS", total);
            }
            if (mass != 0)
                WriteNumber(this, "MASS", NumberOr(this, "MASS", 0.0) - mass);
        }
    }
    // Without keep, or when the old name is missing, the new item starts fresh with quantity 1. An
    // unknown old name therefore still produces a new item.
    if (!keep || at == entries.End()) {
        RemoveItem(oldName);
        AddItem(newName, 1.0, nullptr, true);
        return true;
    }
    const CVariant& entry = entries.At(at).value;
    IQVObject* old = entry.GetObject();
    // Quantity and multiplier must be read before EraseAt, after which neither the entry reference
    // nor the old item may be used.
    const double quantity = old ? NumberOr(old, "QUANTITY", 0.0) : entry.ToDouble();
    double mult = 1.0;
    const bool hasMult = m_multiplier && old && ReadNumber(old, "MULT", mult);
    items->EraseAt(at);
    // With multipliers on, AddItem is told not to count the share yet, since the kept MULT is not
    // in the new item at that point. It is written next and the share counted once: quantity 2,
    // MULT 3 and price 10 add 60.
    IQVObject* item = AddItem(newName, quantity, nullptr, !m_multiplier);
    if (m_multiplier && item) {
        if (hasMult)
            WriteNumber(item, "MULT", mult);
        AddItemTotals(quantity, item, TotalsMode::New);
    }
    return true;
}

// The factor is removed and not set to a number, because AddItemTotals takes a missing entry to
// mean that the next factor is the first.
void CCFGBom::Reset() {
    if (CQVSeqContainer* items = LookUpItems())
        items->ResetObserver();
    WriteNumber(this, "EPREIS", 0.0);
    WriteNumber(this, "GPREIS", 0.0);
    WriteNumber(this, "MASS", 0.0);
    RemoveAttribute("GLOBALPREISFAK");
}

// The index counts from zero among entries of the same name. A bad index or missing items give the
// largest size_t, which callers catch, together with End(), by testing for at >= End().
size_t CCFGBom::NthEntry(const CNorqString& name, int index) {
    CQVSeqContainer* items = LookUpItems();
    if (!items || index < 0)
        return static_cast<size_t>(-1);
    const CIndexedValueVector& entries = items->Entries();
    size_t at = entries.Find(name);
    for (int i = 0; i < index && at != entries.End(); ++i)
        at = entries.FindNext(name, at, false);
    return at;
}

bool CCFGBom::LinkItem(const CNorqString& name, int index, IQVObject* target) {
    CQVSeqContainer* items = LookUpItems();
    if (!items || index < 0)
        return false;
    const size_t at = NthEntry(name, index);
    CIndexedValueVector& entries = items->Entries();
    if (at >= entries.End())
        return false;
    CVariant& entry = entries.At(at).value;
    // The old object is deleted only if the sequence container owns it; one that belongs elsewhere
    // just loses its place in the bill. The entry is overwritten right after, so it does not keep
    // the dead pointer.
    if (IQVObject* old = entry.GetObject())
        if (old->GetOwner(-1) == items)
            delete old;
    auto* proxy = new CObjProxy(target);
    // The ownership set here is what lets a later LinkItem on the same entry recognise this proxy
    // as its own and delete it.
    proxy->SetOwner(items);
    entry = CVariant(static_cast<IQVObject*>(proxy));
    // The item before the link stands for the linked bill's object.
    if (at > 0)
        ChainItemToBill(entries.At(at - 1).value.GetObject(), target);
    return true;
}

void CCFGBom::UnlinkBill(IQVObject* bill) {
    auto* container = dynamic_cast<CQVContainer*>(bill);
    CQVSeqContainer* items = LookUpItems();
    if (!container || !items)
        return;
    // The bill's direct children are included because ChainItemToBill makes proxies to its GPREIS
    // and MASS objects, not to the bill itself. The bill must still be alive during this call, as
    // its children are walked.
    std::set<IQVObject*> targets{bill};
    for (const auto& [name, value] : container->Children())
        if (IQVObject* o = value.GetObject())
            targets.insert(o);
    auto unlink = [&](IQVObject* object) {
        auto* proxy = dynamic_cast<CObjProxy*>(object);
        if (proxy && targets.count(proxy->GetProxyTarget()))
            proxy->SetTarget(nullptr);
    };
    // Two levels are searched: the entries themselves, where LinkItem puts its proxies, and the
    // children of each item, where ChainItemToBill puts them. The proxies stay in place and just
    // lose their target.
    for (size_t i = 0; i < items->Entries().Size(); ++i) {
        IQVObject* entry = items->Entries().At(i).value.GetObject();
        unlink(entry);
        if (auto* item = dynamic_cast<CQVContainer*>(entry))
            for (const auto& [name, value] : item->Children())
                unlink(value.GetObject());
    }
}

void CCFGBom::ChainItemToBill(IQVObject* item, IQVObject* bill) {
    // Only an item container takes the values: through a proxy they would land in the bill the
    // proxy stands for.
    auto* container = dynamic_cast<CQVContainer*>(item);
    if (!container || !bill)
        return;
    // Each row names the value read from the linked bill, then the item's unit entry and the
    // item's total entry that receive it.
    static const char* const pairs[][3] = {{"GPREIS", "EPREIS", "GPREIS"},
                                           {"MASS", "MASS", "GMASS"}};
    for (const auto& pair : pairs) {
        CVariant value;
        if (!bill->GetValue(pair[0], value, nullptr))
            continue;
        if (IQVObject* object = value.GetObject()) {
            // The unit value stays connected through the proxy, while the total gets a copy of the
            // number as it is now. Neither the item's quantity nor this bill's totals are
            // considered here; a roll-up does that.
            container->SetAttribute(pair[1], new CObjProxy(object));
            CVariant raw;
            object->GetValue("RAW", raw, nullptr);
            WriteValue(container, pair[2], raw);
        } else {
            container->SetValue(pair[1], value, nullptr);
            container->SetValue(pair[2], value, nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// Observer

CNorqString CCFGBom::ItemNameOf(IQVObject* object, IQVObject*& info) {
    // The extra information is handed back with the name, so the callers can pass it to AddItem as
    // the source. The new item then takes its values from there and no database statement is run.
    info = object ? object->GetExtraInfo() : nullptr;
    return info ? TextOf(info, "ADATA1") : CNorqString();
}

// Each event 1 appends a new entry of quantity 1, even if the name is already there. Event 0
// lowers the quantity of the first suitable entry by 1 and leaves the entry in place even at zero.
int CCFGBom::OnNotify(int event, IQVObject* object) {
    IQVObject* info = nullptr;
    const CNorqString name = ItemNameOf(object, info);
    if (name.empty())
        return 0;
    if (event == 1)
        AddItem(name, 1.0, info, true);
    else if (event == 0)
        AddQuantity(name, -1.0);
    return 0;
}

int CCFGBom::OnEvent(IQVObject* event) {
    // An event object answers its number as "EVENT" and the object concerned as "OBJECT".
    CVariant number, concerned;
    if (!event || !event->GetValue("EVENT", number, nullptr))
        return 0;
    // A failed read needs no check of its own: without an object the name comes out empty and the
    // event is ignored.
    event->GetValue("OBJECT", concerned, nullptr);
    IQVObject* info = nullptr;
    const CNorqString name = ItemNameOf(concerned.GetObject(), info);
    if (name.empty())
        return 0;
    // Unlike OnNotify, event 0 here erases the first entry of the name whatever its quantity.
    // Other numbers do nothing.
    if (number.ToInt() == 1)
        AddItem(name, 1.0, info, true);
    else if (number.ToInt() == 0)
        RemoveItem(name);
    return 0;
}
