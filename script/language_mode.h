// The process-wide language option word of Corvel and what hangs on it.
//
// Only the top four bits count: legacy 0xC0000000 (bit 30), ECMA 0x20000000
// and full ECMA 0x30000000 (bit 28 on top of ECMA). The word changes how
// values convert and compare, how the parser reads a unit and how function
// keys are formed (arity keys in legacy mode). It is unsynchronised: the
// interpreter switches it for the duration of blocks parsed under another
// mode, and script runs are serialised by the engine.
#pragma once

#include <cstdint>

namespace QVB {

class CVVal;

constexpr uint32_t kModeLegacy = 0xC0000000u;
constexpr uint32_t kModeEcma = 0x20000000u;
constexpr uint32_t kModeFullEcma = 0x30000000u;
constexpr uint32_t kModeMask = 0xF0000000u;
constexpr uint32_t kModeBitLegacy = 0x40000000u;
constexpr uint32_t kModeBitFullEcma = 0x10000000u;

// The option word in force. Read it through the helpers below.
extern uint32_t g_languageMode;

inline uint32_t LanguageMode() {
    return g_languageMode;
}
inline bool IsLegacyMode() {
    return (g_languageMode & kModeBitLegacy) != 0;
}
inline bool IsEcmaMode() {
    return (g_languageMode & kModeBitLegacy) == 0;
}
inline bool IsFullEcmaMode() {
    return (g_languageMode & kModeBitFullEcma) != 0;
}

// Keeps the top four bits of the word as the option word and re-makes the
// three mode-dependent constants (undefined, null, empty string). The key
// combination below follows the word at once.
void ApplyLanguageMode(uint32_t word);

// The mode of a name: "legacy", "ecma" or "full-ecma"; false for others.
bool ParseLanguageModeName(const char* name, uint32_t& mode);

// The key of a name atom with an arity: atom + 16 * n, wrapping as unsigned
// arithmetic (n = -1 gives atom - 16). Built-ins and value methods are
// always registered under such keys, whatever the mode.
inline int32_t ArityKey(int32_t atom, int32_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(atom) + 16u * static_cast<uint32_t>(n));
}

// Function keys. In legacy mode a function of n parameters is keyed by its
// name atom + 16 * n (so one name may carry several arities); in the ECMA
// modes the atom alone is the key.
inline int32_t CombineKey(int32_t atom, int32_t n) {
    return IsLegacyMode() ? ArityKey(atom, n) : atom;
}
inline int32_t SplitKey(int32_t key, int32_t n) {
    return IsLegacyMode() ? ArityKey(key, -n) : key;
}
// The key of a function member as the call path forms it: + 16 * the count
// the object reports, or - 16 when there is no object (legacy mode only).
inline int32_t CombineKeyForCount(int32_t atom, bool hasCount, int32_t count) {
    if (!IsLegacyMode())
        return atom;
    return CombineKey(atom, hasCount ? count : -1);
}

// The mode-dependent constants that built-in code returns when it has no
// result: undefined (the integer 0 in legacy mode), null (likewise) and the
// empty string. Re-made by ApplyLanguageMode.
const CVVal& UndefinedValue();
const CVVal& NullValue();
const CVVal& EmptyStringValue();

// The type-name texts of the typeof operator.
enum class TypeName { Boolean, Function, Null, Number, Object, String, Undefined };
const CVVal& TypeNameValue(TypeName name);

} // namespace QVB
