// The math built-ins: trigonometry in radians and degrees, roots, powers,
// logarithms, rounding, integer and double conversion, minimum and maximum,
// and the two random-number functions. Arguments are numbers as
// fnargs::Number reads them; results are doubles unless a function says
// otherwise.
#include "script/functions/builtin_frame.h"
#include "script/functions/builtin_groups.h"
#include "script/functions/function_args.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace QVB {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

// Degrees to radians; angles outside [0, 360) are first reduced with fmod,
// which keeps the sign (so -90 stays negative). NaN passes unchanged.
double Rad(double x) {
    if (x < 0 || x >= 360)
        x = std::fmod(x, 360.0);
    return x * kPi / 180;
}

// Radians to degrees, reduced the same way modulo two pi.
double Deg(double x) {
    if (x < 0 || x >= kTwoPi)
        x = std::fmod(x, kTwoPi);
    return x * 180 / kPi;
}

double Arg1(CCorvelExecuter* executer, TreeNode* callNode) {
    return fnargs::Number(executer->EvalArg(callNode, 1));
}

void SetDouble(TreeNode* callNode, double d) {
    callNode->GetResult().SetDouble(d);
}

// The generator of rand and random: the C runtime's linear congruential
// generator, kept here so that scripts see its range 0 to 32767 whatever
// this C library's RAND_MAX is. It is seeded with the current time (in
// seconds) when the program first uses it.
class RandomSource {
public:
    static constexpr int32_t kMax = 32767;

    RandomSource()
        : m_state(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch() /
                                        std::chrono::seconds(1))) {}
    int32_t Next() {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int32_t>((m_state >> 16) & kMax);
    }

private:
    uint32_t m_state;
};

RandomSource& Random() {
    static RandomSource source;
    return source;
}

// min and max: every argument in order, replacing the current value only
// when strictly smaller (larger), so a NaN never replaces it.
void Extreme(CCorvelExecuter* executer, TreeNode* callNode, bool smallest) {
    double current = smallest ? DBL_MAX : -DBL_MAX;
    for (size_t i = 1; i <= ArgCount(callNode); ++i) {
        const double b = fnargs::Number(executer->EvalArg(callNode, i));
        if (smallest ? b < current : b > current)
            current = b;
    }
    SetDouble(callNode, current);
}

} // namespace

// One argument, one double: the function of the argument.
#define QVB_MATH_FN(name, expression)                                                              \
    QVB_USER_FN(name) {                                                                            \
        const double x = Arg1(executer, callNode);                                                 \
        SetDouble(callNode, expression);                                                           \
    }

QVB_MATH_FN(sin, std::sin(x))
QVB_MATH_FN(asin, std::asin(x))
QVB_MATH_FN(cos, std::cos(x))
QVB_MATH_FN(acos, std::acos(x))
QVB_MATH_FN(tan, std::tan(x))
QVB_MATH_FN(atan, std::atan(x))
QVB_MATH_FN(sindeg, std::sin(Rad(x)))
QVB_MATH_FN(asindeg, Deg(std::asin(x)))
QVB_MATH_FN(cosdeg, std::cos(Rad(x)))
QVB_MATH_FN(acosdeg, Deg(std::acos(x)))
QVB_MATH_FN(tandeg, std::tan(Rad(x)))
QVB_MATH_FN(atandeg, Deg(std::atan(x)))
QVB_MATH_FN(deg, Deg(x))
QVB_MATH_FN(rad, Rad(x))
QVB_MATH_FN(sqrt, std::sqrt(x))
QVB_MATH_FN(round, std::round(x))
QVB_MATH_FN(floor, std::floor(x))
QVB_MATH_FN(ceil, std::ceil(x))
QVB_MATH_FN(ln, std::log(x))
QVB_MATH_FN(log, std::log10(x))
QVB_MATH_FN(abs, std::fabs(x))
QVB_MATH_FN(exp, std::exp(x))
QVB_MATH_FN(Double, x)

#undef QVB_MATH_FN

QVB_USER_FN(pow) {
    const double x = Arg1(executer, callNode);
    const double y = fnargs::Number(executer->EvalArg(callNode, 2));
    SetDouble(callNode, std::pow(x, y));
}

QVB_USER_FN(root) {
    const double x = Arg1(executer, callNode);
    const double y = fnargs::Number(executer->EvalArg(callNode, 2));
    SetDouble(callNode, std::pow(x, 1 / y));
}

QVB_USER_FN(Int) {
    callNode->GetResult().SetInt(executer->EvalArg(callNode, 1).ToInt());
}

QVB_USER_FN(min) {
    Extreme(executer, callNode, true);
}

QVB_USER_FN(max) {
    Extreme(executer, callNode, false);
}

QVB_USER_FN(rand) {
    callNode->GetResult().SetInt(Random().Next());
}

QVB_USER_FN(random) {
    SetDouble(callNode, Random().Next() / static_cast<double>(RandomSource::kMax));
}

void RegisterMathFunctions() {
    AddBuiltin<QVBUserFn_sin>("sin", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_asin>("asin", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_cos>("cos", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_acos>("acos", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_tan>("tan", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_atan>("atan", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_sindeg>("sindeg", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_asindeg>("asindeg", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_cosdeg>("cosdeg", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_acosdeg>("acosdeg", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_tandeg>("tandeg", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_atandeg>("atandeg", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_deg>("deg", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_rad>("rad", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_sqrt>("sqrt", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_round>("round", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_floor>("floor", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_ceil>("ceil", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_ln>("ln", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_log>("log", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_abs>("abs", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_pow>("pow", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_exp>("exp", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_root>("root", kReturnsValue, 2);
    AddBuiltin<QVBUserFn_Int>("Int", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_Double>("Double", kReturnsValue, 1);
    AddBuiltin<QVBUserFn_min>("min", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_max>("max", kReturnsValue, kAnyCount);
    AddBuiltin<QVBUserFn_rand>("rand", kReturnsValue, 0);
    AddBuiltin<QVBUserFn_random>("random", kReturnsValue, 0);
}

} // namespace QVB
