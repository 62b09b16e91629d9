#pragma once
// Checks of text forms that tests share (no std::regex: it draws false
// warnings from the sanitizer build).

#include <string_view>

inline bool IsLowerHex(std::string_view s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// 8-4-4-4-12 lower-case hexadecimal digits joined by dashes.
inline bool IsGuidText(std::string_view s) {
    if (s.size() != 36)
        return false;
    for (size_t dash : {8, 13, 18, 23})
        if (s[dash] != '-')
            return false;
    return IsLowerHex(s.substr(0, 8)) && IsLowerHex(s.substr(9, 4)) &&
           IsLowerHex(s.substr(14, 4)) && IsLowerHex(s.substr(19, 4)) && IsLowerHex(s.substr(24));
}
