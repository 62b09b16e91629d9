#pragma once
// The seam between the data store and technical values (a number with a unit).
//
// The store keeps technical values as store type 3 and reads and writes them through ITechValue.
// The unit layer provides the full technical value (unit profiles, conversions, formats) and
// installs its factory at start-up. Until then the store uses CQVSPlainTechValue: a value that
// knows no unit tables, so it keeps its number in whatever unit is selected and converts nothing.

#include "foundation/norq_string.h"

#include <memory>

class ITechValue {
public:
    virtual ~ITechValue() = default;
    virtual std::unique_ptr<ITechValue> CloneTechValue() const = 0;

    // The unit in which the value is shown and entered; setting it clears the display text.
    virtual void SetSelectedUnit(const char* unit) = 0;
    virtual CNorqString GetSelectedUnit() const = 0;
    // The dimension: the unit profile id (empty when the value has none).
    virtual CNorqString GetDimension() const = 0;

    // Parses the text as a number in the selected unit, stores it and keeps the text as the
    // display text.
    virtual void SetValueFromText(const char* text) = 0;
    // The display text when there is one, else the stored number formatted into `unit` (the
    // selected unit when empty).
    virtual CNorqString GetValueText(const char* unit = "") const = 0;
    // The stored number converted into `unit` (the selected unit when empty).
    virtual double GetValueInUnit(const char* unit = "") const = 0;
    // Stores a number given in the selected unit; clears the display text.
    virtual void SetValueInUnit(double number) = 0;

    // Unit system "SI" or "US": the selected unit becomes the profile's default unit of that
    // system.
    virtual void UpdateUnitFromProfile(const char* system) = 0;
};

// Makes technical values for the store; the unit layer installs its own.
class ITechValueFactory {
public:
    virtual ~ITechValueFactory() = default;
    // A value of `number` given in `unit`, for the profile `dimension`.
    virtual std::unique_ptr<ITechValue> Create(double number, const char* dimension,
                                               const char* unit) = 0;
    // The unit that the current unit profile prescribes for a profile id.
    virtual CNorqString GetProfileUnit(const char* profileId) = 0;
};

// The installed factory; the plain one until the unit layer installs another (null restores
// the plain one).
ITechValueFactory& GetTechValueFactory();
void SetTechValueFactory(ITechValueFactory* factory);

// A technical value without unit tables: the number is kept in the selected unit, the dimension
// is kept as given, and changing the unit or the unit system converts nothing.
class CQVSPlainTechValue : public ITechValue {
public:
    CQVSPlainTechValue() = default;
    CQVSPlainTechValue(double number, const char* dimension, const char* unit);

    std::unique_ptr<ITechValue> CloneTechValue() const override;
    void SetSelectedUnit(const char* unit) override;
    CNorqString GetSelectedUnit() const override { return m_unit; }
    CNorqString GetDimension() const override { return m_dimension; }
    void SetValueFromText(const char* text) override;
    CNorqString GetValueText(const char* unit = "") const override;
    double GetValueInUnit(const char* = "") const override { return m_number; }
    void SetValueInUnit(double number) override;
    void UpdateUnitFromProfile(const char*) override {}

private:
    double m_number = 0.0;
    CNorqString m_unit;
    CNorqString m_dimension;
    CNorqString m_displayText;
};

// The store's payload of type 3: owns one technical value and copies it deeply.
class QVSTechValue {
public:
    QVSTechValue() : m_value(std::make_unique<CQVSPlainTechValue>()) {}
    explicit QVSTechValue(std::unique_ptr<ITechValue> value) : m_value(std::move(value)) {}
    QVSTechValue(const QVSTechValue& other) : m_value(CloneOf(other)) {}
    QVSTechValue& operator=(const QVSTechValue& other) {
        if (this != &other)
            m_value = CloneOf(other);
        return *this;
    }
    QVSTechValue(QVSTechValue&&) = default;
    QVSTechValue& operator=(QVSTechValue&&) = default;

    ITechValue& operator*() const { return *m_value; }
    ITechValue* operator->() const { return m_value.get(); }
    ITechValue* Get() const { return m_value.get(); }

private:
    static std::unique_ptr<ITechValue> CloneOf(const QVSTechValue& other) {
        return other.m_value ? other.m_value->CloneTechValue() : nullptr;
    }
    std::unique_ptr<ITechValue> m_value;
};
