// The INI reader (Windows profile rules): the file is read for a section
// and key named in it and for fixed ones, then written through.
#include "platform/profile_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CNorqString& file = fuzz::WriteInputFile(data, size, "ini");
    const std::string_view text = fuzz::Text(data, size);
    std::string section = "Settings", key = "Key";
    const size_t open = text.find('[');
    const size_t close = text.find(']', open == std::string_view::npos ? 0 : open);
    if (open != std::string_view::npos && close != std::string_view::npos)
        section = std::string(text.substr(open + 1, close - open - 1));
    const size_t eq = text.find('=', close == std::string_view::npos ? 0 : close);
    if (eq != std::string_view::npos) {
        const size_t lineStart = text.rfind('\n', eq);
        const size_t from = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        key = std::string(text.substr(from, eq - from));
    }
    std::string value;
    platform::ReadProfileString(file, section, key, value);
    platform::ReadProfileString(file, "Settings", "Key", value);
    platform::WriteProfileString(file, section, key, "value");
    platform::WriteProfileString(file, "Settings", "New", "1");
    return 0;
}
