// The checked printf-format parser: the format is scanned, formatted with
// arguments that fit its conversions and with each kind of one argument.
#include "foundation/printf_format.h"
#include "fuzz/fuzz_support.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view format = fuzz::Text(data, size);
    const PrintfArg kinds[] = {PrintfArg::Int(-1234567), PrintfArg::Double(-1.5e300),
                               PrintfArg::String("text")};
    CNorqString out;
    for (const PrintfArg& arg : kinds) {
        AppendPrintfOneArgument(out, format, arg, '.');
        AppendPrintfOneArgument(out, format, arg, ',');
        out.clear();
    }
    std::vector<PrintfConversion> conversions;
    if (!ScanPrintfFormat(format, conversions) || conversions.size() > 64)
        return 0;
    std::vector<PrintfArg> args;
    for (const PrintfConversion& conv : conversions) {
        PrintfArg pick = kinds[0];
        for (const PrintfArg& arg : kinds)
            if (PrintfArgFits(conv, arg))
                pick = arg;
        args.push_back(pick);
    }
    FormatPrintfChecked(format, args, out, ',');
    return 0;
}
