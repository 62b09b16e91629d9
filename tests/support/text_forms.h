#pragma once
// Checks of text forms that tests share (no std::regex: it draws false
// warnings from the sanitizer build).

#include <string>
#include <string_view>

// `part` written `count` times (deeply nested test input).
inline std::string Repeat(std::string_view part, int count) {
    std::string out;
    out.reserve(part.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += part;
    return out;
}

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
