#pragma once
// Random (version 4) GUIDs in the Windows RPC text form.

#include <string>

namespace platform {

// A new GUID as 36 characters: lower-case hexadecimal digits in groups of 8,
// 4, 4, 4 and 12 joined by dashes.
std::string NewGuidText();

} // namespace platform
