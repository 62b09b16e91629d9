#pragma once
// The bill of materials of a configured object: named items with a quantity, an optional
// multiplier, a unit price and a unit mass, per-item totals and the bill's own totals.
//
// The bill is a container (type 68) whose entry "ITEMS" is a sequence container of the items
// (one name may occur several times), "EPREIS" and "GPREIS" are technical values holding the
// price total, "MASS" the mass total and "GLOBALPREISFAK" the product of the price-factor
// items. Items are clones of the catalogue's item prototype "STD_BOM_ITEM"; without one an item
// is a bare quantity. Totals move incrementally as items change and are recomputed from scratch
// by Update. Prices and masses are doubles and are never rounded.

#include "configurator/objectmodel/qv_seq_container.h"

class IQVOperator;

// What the configurator's script functions and the CFG objects call on a bill.
class IQVCFGBom {
public:
    virtual ~IQVCFGBom() = default;
    // Appends an object under a name; with copy a factory copy, owned by the bill.
    virtual bool AddObject(const CNorqString& name, IQVObject* object, bool copy) = 0;
    // A new item under the name with the quantity, its values taken from source (or from the
    // material-number statements without one); with update the totals take its share. The new
    // item, or null (also when there is no item prototype: then the quantity alone is kept).
    virtual IQVObject* AddItem(const CNorqString& name, double quantity, IQVObject* source,
                               bool update) = 0;
    // Erases the first entry of the name (a "PZ" name also drops the global price factor).
    virtual bool RemoveItem(const CNorqString& name) = 0;
    // Adds to the first entry of the name that has a quantity; a missing name gets a new item
    // (not for a negative amount).
    virtual bool AddQuantity(const CNorqString& name, double amount) = 0;
    virtual double GetQuantity(const CNorqString& name) = 0;
    // Every entry of the name takes the quantity; a negative one removes the first entry.
    virtual bool SetQuantity(const CNorqString& name, double quantity) = 0;
    virtual bool GetItemValue(const CNorqString& name, const char* path, CVariant& out) = 0;
    virtual bool SetItemValue(const CNorqString& name, const char* path, const CVariant& value) = 0;
    virtual bool SetMult(const CNorqString&, double) { return false; }
    virtual bool RenameItem(const CNorqString& oldName, const CNorqString& newName, bool keep) = 0;
    virtual void Reset() = 0;
    // Recomputes every item's totals and the bill's; false when the bill is switched off.
    virtual bool Update() = 0;
    virtual CQVSeqContainer* GetItems() = 0;
    // Entry `index` of the name becomes a proxy of target; the item before it takes target's
    // price and mass.
    virtual bool LinkItem(const CNorqString&, int, IQVObject*) { return false; }
};

class CCFGBom : public CQVContainer, public IQVCFGBom, public IQVObserver {
public:
    CCFGBom();
    CCFGBom(const CCFGBom& other);
    CCFGBom& operator=(const CCFGBom&) = delete;
    ~CCFGBom() override = default;

    IQVObject* Clone() const override { return new CCFGBom(*this); }
    int GetTypeId() const override { return QVOBJ_CFGBOM; }
    // Forgets the cached items and empties the unit of every item's prices.
    int OnLoaded(int level) override;
    // A reset through the subject interface empties the bill.
    void ResetObserver() override { Reset(); }

    // IQVCFGBom
    bool AddObject(const CNorqString& name, IQVObject* object, bool copy) override;
    IQVObject* AddItem(const CNorqString& name, double quantity, IQVObject* source,
                       bool update) override;
    bool RemoveItem(const CNorqString& name) override;
    bool AddQuantity(const CNorqString& name, double amount) override;
    double GetQuantity(const CNorqString& name) override;
    bool SetQuantity(const CNorqString& name, double quantity) override;
    bool GetItemValue(const CNorqString& name, const char* path, CVariant& out) override;
    bool SetItemValue(const CNorqString& name, const char* path, const CVariant& value) override;
    bool SetMult(const CNorqString& name, double mult) override;
    bool RenameItem(const CNorqString& oldName, const CNorqString& newName, bool keep) override;
    void Reset() override;
    bool Update() override;
    CQVSeqContainer* GetItems() override { return LookUpItems(); }
    bool LinkItem(const CNorqString& name, int index, IQVObject* target) override;

    // IQVObserver: the item name is the ADATA1 of the object's extra information. Event 1 adds
    // an item of it, event 0 takes one off (OnNotify: its quantity, OnEvent: the item).
    int OnNotify(int event, IQVObject* object) override;
    int OnEvent(IQVObject* object) override;

    // Whether items carry a multiplier (the item prototype had MULT when the bill was made).
    bool HasMultiplier() const { return m_multiplier; }

    // Every proxy of the items that points at the bill or at one of its totals points at
    // nothing from now on (the bill is about to go).
    void UnlinkBill(IQVObject* bill);

    // The item that stands for another bill takes that bill's price and mass: a proxy to the
    // bill's GPREIS object as EPREIS (its raw value as GPREIS), else the plain value as both;
    // the same with MASS for MASS and GMASS.
    static void ChainItemToBill(IQVObject* item, IQVObject* bill);

private:
    // How an item's share reaches the totals: added to what the item had, replacing what the
    // item had (the bill moves by the difference), or as a new item that had no share yet.
    enum class TotalsMode { Add, Replace, New };

    CQVSeqContainer* LookUpItems();
    IQVObject* CreateItem();
    bool LoadItemRecord(const CNorqString& name, IQVObject* item);
    bool AddItemTotals(double amount, IQVObject* item, TotalsMode mode);
    bool RollUp();
    // The position of entry `index` of a name (all entries of the name count); End() if none.
    size_t NthEntry(const CNorqString& name, int index);
    CNorqString ItemNameOf(IQVObject* object, IQVObject*& info);

    CQVSeqContainer* m_items = nullptr;
    IQVOperator* m_priceOperator = nullptr;
    bool m_multiplier = false;
};

// The item prototype of the process-wide data server ("STD_BOM_ITEM"); null when none.
CQVContainer* GetBomItemPrototype();
// Whether the bill of materials is switched off (CATALOG.CONFIG.DISABLEBOM).
bool IsBomSwitchedOff();
// Makes the factory create bills for type 68.
void RegisterCfgBom();
