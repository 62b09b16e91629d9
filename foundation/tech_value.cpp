/*
 * Supplies a simple number-with-unit value and the replaceable factory through which such values
 * are created. The plain factory serves until SetTechValueFactory installs another, and null
 * brings it back. A value shows the text it was set from until its number or unit is changed.
 */
#include "foundation/tech_value.h"

#include <cstdio>
#include <cstdlib>

namespace {

class CPlainTechValueFactory : public ITechValueFactory {
public:
    std::unique_ptr<ITechValue> Create(double number, const char* dimension,
                                       const char* unit) override {
        return std::make_unique<CQVSPlainTechValue>(number, dimension, unit);
    }
    CNorqString GetProfileUnit(const char*) override { return CNorqString(); }
};

CPlainTechValueFactory s_plainFactory;
ITechValueFactory* s_factory = &s_plainFactory;

} // namespace

ITechValueFactory& GetTechValueFactory() {
    return *s_factory;
}

// The pointer is only borrowed: an installed factory must outlive its use here and is not deleted
// when replaced.
void SetTechValueFactory(ITechValueFactory* factory) {
    s_factory = factory ? factory : &s_plainFactory;
}

CQVSPlainTechValue::CQVSPlainTechValue(double number, const char* dimension, const char* unit)
    : m_number(number), m_unit(unit ? unit : ""), m_dimension(dimension ? dimension : "") {}

std::unique_ptr<ITechValue> CQVSPlainTechValue::CloneTechValue() const {
    return std::make_unique<CQVSPlainTechValue>(*this);
}

void CQVSPlainTechValue::SetSelectedUnit(const char* unit) {
    m_unit = unit ? unit : "";
    m_displayText.clear();
}

// The text is kept as typed: "2.50 mm" stores 2.5 but still reads back unchanged, and m_unit is
// not touched.
void CQVSPlainTechValue::SetValueFromText(const char* text) {
    m_number = text ? std::strtod(text, nullptr) : 0.0;
    m_displayText = text ? text : "";
}

CNorqString CQVSPlainTechValue::GetValueText(const char*) const {
    if (!m_displayText.empty())
        return m_displayText;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", m_number);
    return CNorqString(buffer);
}

void CQVSPlainTechValue::SetValueInUnit(double number) {
    m_number = number;
    m_displayText.clear();
}
