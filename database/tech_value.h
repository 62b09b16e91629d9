#pragma once
// Technical values: numbers with a unit.
//
// A value keeps its number in the storage unit that its unit profile prescribes and converts on
// every read and write through its unit-conversion operator COpTechvalue, which knows the
// profile. The selected unit, in which the value is shown and entered, can change at any time
// without touching the stored number. CQVTechvalue carries one number, CQVTechvector3D three.

#include "database/qv_objects.h"
#include "foundation/tech_value.h"

#include <array>
#include <memory>
#include <map>
#include <vector>

class CUnitInProfile2;

// The unit-conversion operator (type 54): the dimension ident ("ID"), the chosen unit ("UNIT")
// and the store path ("STOPATH"). With a dimension object (not owned) it converts through its
// units, otherwise through the unit servers. Its units can be walked with a CUnitProfileIt.
class COpTechvalue : public IQVOperator, public IIterable {
public:
    COpTechvalue() = default;
    COpTechvalue(const COpTechvalue& other);

    IQVObject* Clone() const override;
    int GetTypeId() const override { return QVOBJ_OP_TECHVALUE; }
    using IQVOperator::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    CVariant GetOwnValue() override { return CVariant(m_id); }
    // The chosen unit becomes the profile's default unit of the system ("SI" or "US").
    void UpdateUnitFromProfile(const char* system) override;
    // Copies the value when no context is given, leaves out as it is otherwise.
    bool Evaluate(const CVariant& value, CVariant& out, IQVContext* context,
                  IQVObject* attribute) override;

    // IIterable: the units the unit-profile server lists for the dimension.
    IIterator* CreateIterator(const char* name) override;
    int GetCount() override;

    // A number of the profile's unit converted into the unit and formatted: DefaultFormat
    // means the unit's profile format; no format gives DoubleToText.
    virtual CNorqString FormatValue(double value, const CNorqString& unit, IFormat* format);
    virtual double ToProfileUnit(double x, const CNorqString& unit);
    virtual double FromProfileUnit(double x, const CNorqString& unit);
    virtual double ToBaseUnit(double x, const CNorqString& unit);
    virtual double FromBaseUnit(double x, const CNorqString& unit);
    // The unit the profile prescribes.
    CNorqString GetBaseUnit();

    const CNorqString& GetId() const { return m_id; }
    const CNorqString& GetPresetUnit() const { return m_unit; }
    const CNorqString& GetStorePath() const { return m_storePath; }
    IQVDimension* GetDimension() const { return m_dimension; }
    void SetDimension(IQVDimension* dimension) { m_dimension = dimension; }

private:
    // UNITS.n.rest: the iterator moved to unit n, or null (the caller deletes it).
    IIterator* UnitAt(const CNorqString& path, CNorqString& rest);

    CNorqString m_id;
    IQVDimension* m_dimension = nullptr;
    CNorqString m_unit;
    CNorqString m_storePath;
};

// Walks the units of an operator's dimension; each unit answers "ID", its conversion factor
// "CVTFAK" and offset "CVTCONST" (read from and written to the operator's dimension object) and
// whatever its unit entry answers.
class CUnitProfileIt : public IIterator {
public:
    using CUnitList = std::vector<std::unique_ptr<CUnitInProfile2>>;
    CUnitProfileIt(COpTechvalue* op, const CUnitList* units) : m_op(op), m_units(units) {}

    bool First() override;
    bool Next() override;
    bool Skip(int n) override;
    bool Prev() override;
    bool Last() override;
    bool IsEnd() override;
    bool GetValue(const char* path, CVariant& out) override;
    bool SetValue(const char* path, const CVariant& value) override;
    bool SetValueAsString(const char* path, const char* text) override;
    CNorqString GetValueAsString(const char* path, IFormat* format) override;

private:
    CUnitInProfile2* Current() const;
    size_t Size() const { return m_units ? m_units->size() : 0; }

    COpTechvalue* m_op;
    const CUnitList* m_units;
    size_t m_position = 0;
};

// The process-wide unit-operator preference: values take their unit from their operator.
void EnableUnitOpPreference(bool on);
bool IsUnitOpPreference();

class CQVTechvalue : public CQVAttribute, public ITechValue {
public:
    CQVTechvalue();
    CQVTechvalue(const CQVTechvalue& other);
    // A number given in `unit` (the profile's base unit when empty) for a profile id.
    CQVTechvalue(double number, const CNorqString& profile, const CNorqString& unit);

    IQVObject* Clone() const override { return new CQVTechvalue(*this); }
    int GetTypeId() const override { return QVOBJ_TECHVALUE; }
    using CQVAttribute::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    int ChangeUnitProfileUnit(const char* profile, const char* unit) override;
    int OnLoaded(int level) override;

    double ToBaseValue(double x, const CNorqString& unit);
    CNorqString GetEffectiveUnit() const;
    COpTechvalue* GetTechOperator() const;
    bool SetProperty(const CNorqString& name, const CNorqString& text);
    bool GetProperty(const CNorqString& name, CNorqString& out);
    // The unit choices "<number> <symbol>"; the position of the selected unit or -1.
    int GetUnitChoices(std::vector<CNorqString>& out);
    void GetUnitLists(std::vector<CNorqString>& texts, std::vector<CNorqString>& ids);
    const CNorqString& GetDisplayText() const { return m_displayText; }

    // A new operator for the profile that holds a unit; null for an unknown unit.
    static COpTechvalue* CreateTechvalueOperator(const CNorqString& unit);

    // ITechValue (the data store's technical values).
    std::unique_ptr<ITechValue> CloneTechValue() const override;
    void SetSelectedUnit(const char* unit) override;
    CNorqString GetSelectedUnit() const override { return m_selectedUnit; }
    CNorqString GetDimension() const override;
    void SetValueFromText(const char* text) override;
    CNorqString GetValueText(const char* unit = "") const override;
    double GetValueInUnit(const char* unit = "") const override;
    void SetValueInUnit(double number) override;
    void UpdateUnitFromProfile(const char* system) override;

private:
    bool IsNull() const;
    double Stored() const { return m_value.ToDouble(); }
    void Store(double x);
    // The profile's unit list ("id=text|..."), translated or not.
    CNorqString UnitList(IQVContext* context, bool translate) const;
    CNorqString ProfileId() const;

    CNorqString m_selectedUnit;
    CNorqString m_displayText;
};

// The global coordinate map: axis key -> {axis index, factor}.
struct CGlobalCoord {
    int axis = 0;
    double factor = 0.0;
};
std::map<CNorqString, CGlobalCoord>& GetGlobalCoordMap();
// Rebuilds the map: "X_" {0, 1}, "Y_" {1, 1}, "Z_" {2, 1}.
void InitGlobalCoordMap();

class CQVTechvector3D : public std::array<double, 3>, public CQVPreAttribute {
public:
    static constexpr uint32_t kSetBits[3] = {0x80, 0x8000, 0x800000};

    CQVTechvector3D();
    IQVObject* Clone() const override { return new CQVTechvector3D(*this); }
    int GetTypeId() const override { return QVOBJ_TECHVECTOR; }
    using CQVPreAttribute::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    CVariant GetOwnValue() override { return CVariant(0); }
    void UpdateUnitFromProfile(const char* system) override;
    int ChangeUnitProfileUnit(const char* profile, const char* unit) override;

    bool IsComponentEmpty(int axis) const;
    uint32_t GetSetFlags32() const { return m_setFlags; }
    COpTechvalue* GetTechOperator() const;

private:
    // A component path: the axis and whether it is one of the derived read-only forms
    // (1: "X_", 2: "X__"); false for a path that names no component.
    bool ParseComponent(const CNorqString& head, int& axis, int& derived) const;
    double ComponentValue(int axis, int derived) const;
    bool WriteComponent(int axis, double x, bool empty);
    bool SetGlobalCoord(const CNorqString& rest, const CVariant& value);
    bool SetProfile(const CNorqString& profile);
    CNorqString UnitOrBase();

    uint32_t m_setFlags = 0;
};

// Installs the technical values of this layer as the data store's technical values.
void RegisterTechvalueFactory();
