// The language option word and the constants that follow it.
#include "script/language_mode.h"

#include <cstring>

#include "script/cvval.h"

namespace QVB {

uint32_t g_languageMode = kModeLegacy;

namespace {

// The constants live for the whole process (never destroyed, so no value
// outlives the pools it would return its buffer to).
struct ModeConstants {
    CVVal undefinedValue;
    CVVal nullValue;
    CVVal emptyString;
    bool built = false;
};

ModeConstants& Constants() {
    static ModeConstants* constants = new ModeConstants();
    return *constants;
}

void Rebuild(ModeConstants& c) {
    const ValueAtoms& atoms = GetValueAtoms();
    c.undefinedValue = CVVal::FromAtom(atoms.undefinedAtom);
    c.nullValue = CVVal::FromAtom(atoms.nullAtom);
    c.emptyString.SetEmptyString();
    c.built = true;
}

ModeConstants& Built() {
    ModeConstants& c = Constants();
    if (!c.built)
        Rebuild(c);
    return c;
}

} // namespace

void ApplyLanguageMode(uint32_t word) {
    g_languageMode = word & kModeMask;
    Rebuild(Constants());
}

const CVVal& UndefinedValue() {
    return Built().undefinedValue;
}
const CVVal& NullValue() {
    return Built().nullValue;
}
const CVVal& EmptyStringValue() {
    return Built().emptyString;
}

const CVVal& TypeNameValue(TypeName name) {
    static const CVVal* names =
        new CVVal[7]{"boolean", "function", "null", "number", "object", "string", "undefined"};
    return names[static_cast<int>(name)];
}

} // namespace QVB

namespace QVB {

bool ParseLanguageModeName(const char* name, uint32_t& mode) {
    static const struct {
        const char* name;
        uint32_t mode;
    } kModes[] = {{"legacy", kModeLegacy}, {"ecma", kModeEcma}, {"full-ecma", kModeFullEcma}};
    for (const auto& m : kModes) {
        if (std::strcmp(name, m.name) == 0) {
            mode = m.mode;
            return true;
        }
    }
    return false;
}

} // namespace QVB
