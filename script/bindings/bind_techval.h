// The script class TechVal: one technical value, a number with a unit, kept
// in the storage unit of its dimension and shown in a selected unit.
//
//   new TechVal(value, unit, dimension)  the value given in unit (the
//                                        dimension's default unit when "")
//   new TechVal(value, unit)             the dimension is the one the unit
//                                        belongs to (none for an unknown unit)
//   new TechVal(dimension)               0 in the dimension's default unit
//   new TechVal()                        a value without dimension
//
// A value without dimension converts nothing: every number passes through
// unchanged. The object's native value holder always refers to the value
// installed last, so native readers (Storage.setTechVal, the data-store
// writer) see what set() made.
#pragma once

#include "database/tech_value.h"
#include "script/bindings/object_bind.h"

#include <memory>

namespace QVB {

class Bind_CQVSTechVal final : public ObjectBind {
public:
    Bind_CQVSTechVal();
    // A new object: set() with the new expression's arguments, then the
    // holder and the methods. A refill takes over the technical value of
    // the holder that native code installed.
    bool CreateInstance(bool refill) override;

    const CQVTechvalue& Value() const { return *m_tech; }

private:
    void Set(ArgSymt& args);
    void SetValueArgs(ArgSymt& args);
    int SetSelectedUnit(const CNorqString& unit);
    double Get(ArgSymt& args);
    CNorqString GetPropertyText(const CNorqString& name);
    CNorqString GetCurrentUnitSystem();
    CNorqString GetSelectedUnitID();
    CNorqString GetProfileID();

    // Replaces the value and points the holder at it.
    void Install(std::unique_ptr<CQVTechvalue> value);

    std::unique_ptr<CQVTechvalue> m_tech;
};

// A new TechVal object of (number in unit, unit, dimension) made through
// the object runtime of the executer; false when the class is missing.
bool NewTechValObject(CCorvelExecuter* executer, double number, const CNorqString& unit,
                      const CNorqString& dimension, CVVal& out);

} // namespace QVB
