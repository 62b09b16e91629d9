// Value methods of numbers: fixed-point, exponent and general formats.
#include "script/value_methods.h"

#include <cmath>
#include <cstring>

#define NUMBER_METHODS(X)                                                                          \
    X(toFixed, -1, true)                                                                           \
    X(toExponential, -1, true)                                                                     \
    X(toPrecision, 1, true)

NUMBER_METHODS(QVB_DECLARE_VALUE_METHOD)

namespace QVB {

void LinkNumberValueMethods() {}

namespace {

// Formats the receiver's number with "%.<digits><letter>". In the ECMA
// modes NaN and the infinities give their number text instead.
void FormatNumber(const CVVal& self, TreeNode* call, char letter, int32_t digits) {
    const double d = self.HasDoubleForm() ? self.RawDouble() : self.ToNumber(false);
    CVVal& result = call->GetResult();
    if (IsEcmaMode() && !std::isfinite(d)) {
        CNorqString text;
        CVVal::NumberToText(d, text);
        result.SetString(text);
        return;
    }
    // The digits reach the C formatter as a precision argument, never as
    // part of a format text.
    const char format[] = {'%', '.', '*', letter, 0};
    result.Format(format, digits, d);
}

// 1.5e+05 becomes 1.5e+5: leading zeros of the exponent go, unless all its
// digits are zeros. Only the last six characters are looked at.
void TrimExponent(CVVal& value) {
    CNorqString text = value.GetString();
    const size_t from = text.size() > 6 ? text.size() - 6 : 0;
    const size_t e = text.find('e', from);
    if (e == std::string::npos || e + 2 >= text.size())
        return;
    if ((text[e + 1] != '+' && text[e + 1] != '-') || text[e + 2] != '0')
        return;
    size_t digits = e + 2;
    size_t firstNonZero = text.find_first_not_of('0', digits);
    if (firstNonZero == std::string::npos)
        return;
    text.erase(digits, firstNonZero - digits);
    value.SetString(text);
}

} // namespace

} // namespace QVB

using namespace QVB;

QVB_VALUE_METHOD_RUN(toFixed) {
    FormatNumber(self, call, 'f', IntArg(ex, args, 1, 0));
    return true;
}

QVB_VALUE_METHOD_RUN(toExponential) {
    int32_t digits = IntArg(ex, args, 1, 0);
    if (digits == 0)
        digits = 8;
    FormatNumber(self, call, 'e', digits);
    TrimExponent(call->GetResult());
    return true;
}

QVB_VALUE_METHOD_RUN(toPrecision) {
    FormatNumber(self, call, 'g', Arg(ex, args, 1).ToInt());
    return true;
}
