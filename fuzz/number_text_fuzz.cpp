// Number texts: read with either decimal separator, as a double and as a
// 32-bit integer, and the numbers read written back.
#include "foundation/number_text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CNorqString text(fuzz::Text(data, size));
    const char* end = nullptr;
    const double point = ParseDecimalText(text.c_str(), '.', &end);
    const double comma = ParseDecimalText(text.c_str(), ',', &end);
    DoubleToText(point);
    FormatNumberText(comma, static_cast<int>(size % 24) - 2, true, ",", ".", false, true);
    StringToDouble(text.c_str());
    TextToInt32(text.c_str());
    return 0;
}
