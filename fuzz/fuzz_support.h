#pragma once
// Helpers the fuzz targets share. Each target is a libFuzzer program: it
// hands one input to one reader of outside input and checks nothing but
// that the reader returns (the sanitizers report the rest).

#include "foundation/norq_string.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input split at its first byte into a small selector (the byte) and
// the rest.
inline unsigned Selector(const uint8_t*& data, size_t& size) {
    if (size == 0)
        return 0;
    const unsigned selector = data[0];
    ++data;
    --size;
    return selector;
}

// The input cut at the first NUL byte into a head and the rest, for targets
// that read two texts (a pattern and a subject); the rest is empty when no
// NUL byte is found.
inline void SplitAtNul(std::string_view input, std::string_view& head, std::string_view& rest) {
    const size_t at = input.find('\0');
    head = input.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : input.substr(at + 1);
}

// One file per process that the file readers read the input from.
inline const CNorqString& InputFile(const char* extension) {
    static CNorqString path;
    path = "/tmp/varnel-fuzz-" + std::to_string(getpid()) + "." + extension;
    return path;
}

inline const CNorqString& WriteInputFile(const uint8_t* data, size_t size, const char* extension) {
    const CNorqString& path = InputFile(extension);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

} // namespace fuzz
