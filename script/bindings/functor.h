// Method functors, native value holders and the conversion of script
// values to and from native parameter and result types.
//
// A bound class turns each native member it offers to scripts into a
// functor: a small heap object holding the member pointer and the object to
// call it on. Invoke reads the evaluated arguments from the children of the
// call's argument list, converts each to the member's parameter type, calls
// the member and stores the converted result as the argument list's result.
// The families are generated from one variadic template; the fixed-arity
// names (Functor0 .. Functor5, VoidFunctor0 .. VoidFunctor3) are aliases.
//
// Conversions (ArgConvert, ResultConvert):
//   int, long, short       the cached integer form, else ToInt
//   unsigned int           ToUInt32 (numbers wrap modulo 2^32)
//   bool                   ToBool
//   double                 ToNumber (not strict)
//   long long              the number truncated; refused (member not called)
//                          unless that integer is the number exactly
//   std::string, CNorqString (by value or const&)   the UTF-8 text
//   CNorqString&           a temporary copy of the text (not written back)
//   const char*            the UTF-8 text, valid for the call
//   std::u16string, const char16_t*   the value turned into its string form
//                          in place, given as UTF-16
//   CVVal                  a copy; CVVal& the argument's own value
// Results: bool SetBool; int, long, short SetInt; unsigned int the same 32
// bits as an integer (2^31 and up appear negative); double and long long a
// double; texts a string (a null const char* the empty string); u16string
// and const char16_t* (copied at once, null as "") their UTF-8 form; CVVal
// assigned.
#pragma once

#include "foundation/norq_string.h"
#include "script/cvval.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace QVB {

// ---------------------------------------------------------------------
// Argument conversion

template <class P> struct ArgConvert;

template <class I> struct IntArg {
    I value = 0;
    bool Load(CVVal& v) {
        value = static_cast<I>(v.IsNumber() && v.HasIntForm() ? v.RawInt() : v.ToInt());
        return true;
    }
    I Get() { return value; }
};
template <> struct ArgConvert<int> : IntArg<int> {};
template <> struct ArgConvert<long> : IntArg<long> {};
template <> struct ArgConvert<short> : IntArg<short> {};

template <> struct ArgConvert<unsigned int> {
    unsigned int value = 0;
    bool Load(CVVal& v) {
        value = v.ToUInt32();
        return true;
    }
    unsigned int Get() { return value; }
};

template <> struct ArgConvert<bool> {
    bool value = false;
    bool Load(CVVal& v) {
        value = v.ToBool();
        return true;
    }
    bool Get() { return value; }
};

template <> struct ArgConvert<double> {
    double value = 0;
    bool Load(CVVal& v) {
        value = v.ToNumber(false);
        return true;
    }
    double Get() { return value; }
};

// The 64-bit rule: a number that is not a whole number (or NaN, or beyond
// the 64-bit range) refuses the call.
bool ToExactInt64(const CVVal& v, int64_t& out);

template <> struct ArgConvert<long long> {
    long long value = 0;
    bool Load(CVVal& v) {
        int64_t n;
        if (!ToExactInt64(v, n))
            return false;
        value = n;
        return true;
    }
    long long Get() { return value; }
};

template <class S> struct TextArg {
    S value;
    bool Load(CVVal& v) {
        value = v.GetString();
        return true;
    }
    S& Get() { return value; }
};
template <> struct ArgConvert<std::string> : TextArg<std::string> {};
template <> struct ArgConvert<CNorqString> : TextArg<CNorqString> {};
// A member taking a text by non-const reference works on a copy.
template <> struct ArgConvert<CNorqString&> : TextArg<CNorqString> {};
template <> struct ArgConvert<std::string&> : TextArg<std::string> {};

template <> struct ArgConvert<const char*> {
    const CVVal* held = nullptr;
    bool Load(CVVal& v) {
        v.GetString(); // fills the text cache the pointer reads
        held = &v;
        return true;
    }
    const char* Get() { return held->GetString().c_str(); }
};

template <> struct ArgConvert<std::u16string> {
    std::u16string value;
    bool Load(CVVal& v) {
        value = v.ToWString();
        return true;
    }
    std::u16string& Get() { return value; }
};
template <> struct ArgConvert<const char16_t*> : ArgConvert<std::u16string> {
    const char16_t* Get() { return value.c_str(); }
};

template <> struct ArgConvert<CVVal> {
    CVVal value;
    bool Load(CVVal& v) {
        value.Assign(v, true);
        return true;
    }
    CVVal& Get() { return value; }
};
// The argument's own value: the member may change it.
template <> struct ArgConvert<CVVal&> {
    CVVal* value = nullptr;
    bool Load(CVVal& v) {
        value = &v;
        return true;
    }
    CVVal& Get() { return *value; }
};

// const T& and const T read as T.
template <class T> struct ArgConvert<const T&> : ArgConvert<T> {};
template <class T> struct ArgConvert<const T> : ArgConvert<T> {};

// ---------------------------------------------------------------------
// Result conversion

template <class R, class = void> struct ResultConvert;

template <class R>
struct ResultConvert<R, std::enable_if_t<std::is_same_v<R, int> || std::is_same_v<R, long> ||
                                         std::is_same_v<R, short>>> {
    static void Store(CVVal& out, R r) { out.SetInt(static_cast<int32_t>(r)); }
};
template <> struct ResultConvert<bool> {
    static void Store(CVVal& out, bool r) { out.SetBool(r); }
};
template <> struct ResultConvert<unsigned int> {
    static void Store(CVVal& out, unsigned int r) { out.SetInt(static_cast<int32_t>(r)); }
};
template <> struct ResultConvert<double> {
    static void Store(CVVal& out, double r) { out.SetDouble(r); }
};
template <> struct ResultConvert<long long> {
    static void Store(CVVal& out, long long r) { out.SetDouble(static_cast<double>(r)); }
};
template <class R>
struct ResultConvert<R, std::enable_if_t<std::is_same_v<std::decay_t<R>, std::string> ||
                                         std::is_same_v<std::decay_t<R>, CNorqString>>> {
    static void Store(CVVal& out, const std::string& r) { out.SetString(r); }
};
template <> struct ResultConvert<const char*> {
    static void Store(CVVal& out, const char* r) { out.SetCString(r ? r : ""); }
};
template <> struct ResultConvert<const char16_t*> {
    static void Store(CVVal& out, const char16_t* r) { out.SetWString(r ? r : u""); }
};
template <class R>
struct ResultConvert<R, std::enable_if_t<std::is_same_v<std::decay_t<R>, std::u16string>>> {
    static void Store(CVVal& out, const std::u16string& r) { out.SetWString(r.data(), r.size()); }
};
template <class R>
struct ResultConvert<R, std::enable_if_t<std::is_same_v<std::decay_t<R>, CVVal>>> {
    static void Store(CVVal& out, const CVVal& r) { out.Assign(r, true); }
};

// ---------------------------------------------------------------------
// Functors

class IFunctor {
public:
    virtual ~IFunctor() = default;
    virtual const std::type_info& GetFunctorType() const = 0;
    // The class whose member is called (void for free functions).
    virtual const std::type_info& GetClassType() const = 0;
    virtual const std::type_info& GetResultType() const = 0;
    // The member's parameter count; -1 for the argument-list families.
    virtual int GetArgCount() const = 0;
    // Converts the evaluated arguments (the children's results), calls and
    // stores the converted result as the argument list's result.
    virtual void Invoke(TreeNode* argumentList) = 0;
};

// A member of C with parameters A... and result R (const members too).
template <class C, class R, bool Const, class... A> class MemberFunctor final : public IFunctor {
public:
    using Method = std::conditional_t<Const, R (C::*)(A...) const, R (C::*)(A...)>;
    MemberFunctor(Method method, C* object) : m_method(method), m_object(object) {}

    const std::type_info& GetFunctorType() const override { return typeid(MemberFunctor); }
    const std::type_info& GetClassType() const override { return typeid(C); }
    const std::type_info& GetResultType() const override { return typeid(R); }
    int GetArgCount() const override { return static_cast<int>(sizeof...(A)); }
    void Invoke(TreeNode* argumentList) override {
        InvokeWith(argumentList, std::index_sequence_for<A...>{});
    }

private:
    template <size_t... I> void InvokeWith(TreeNode* list, std::index_sequence<I...>) {
        std::tuple<ArgConvert<A>...> args;
        // Parameters convert first to last; the first refusal stops the call.
        bool ok = true;
        ((ok = ok && LoadArg(std::get<I>(args), list, I + 1)), ...);
        if (!ok)
            return;
        if constexpr (std::is_void_v<R>) {
            (m_object->*m_method)(std::get<I>(args).Get()...);
        } else {
            decltype(auto) r = (m_object->*m_method)(std::get<I>(args).Get()...);
            ResultConvert<std::remove_cv_t<std::remove_reference_t<R>>>::Store(list->GetResult(),
                                                                               r);
        }
    }
    template <class Conv> static bool LoadArg(Conv& conv, TreeNode* list, size_t n) {
        TreeNode* child = list ? list->GetChild(n) : nullptr;
        if (!child)
            return false;
        return conv.Load(child->GetResult());
    }

    Method m_method;
    C* m_object;
};

template <class C, class R> using Functor0 = MemberFunctor<C, R, false>;
template <class C, class R, class A1> using Functor1 = MemberFunctor<C, R, false, A1>;
template <class C, class R, class A1, class A2> using Functor2 = MemberFunctor<C, R, false, A1, A2>;
template <class C, class R, class A1, class A2, class A3>
using Functor3 = MemberFunctor<C, R, false, A1, A2, A3>;
template <class C, class R, class A1, class A2, class A3, class A4>
using Functor4 = MemberFunctor<C, R, false, A1, A2, A3, A4>;
template <class C, class R, class A1, class A2, class A3, class A4, class A5>
using Functor5 = MemberFunctor<C, R, false, A1, A2, A3, A4, A5>;
template <class C> using VoidFunctor0 = MemberFunctor<C, void, false>;
template <class C, class A1> using VoidFunctor1 = MemberFunctor<C, void, false, A1>;
template <class C, class A1, class A2> using VoidFunctor2 = MemberFunctor<C, void, false, A1, A2>;
template <class C, class A1, class A2, class A3>
using VoidFunctor3 = MemberFunctor<C, void, false, A1, A2, A3>;

// The evaluated arguments of a call as an Array-class table (index 0
// first), held by the value.
void MakeArgumentTable(TreeNode* argumentList, CVVal& holder);

// Argument i of such a table; the undefined constant when the caller left
// it out.
const CVVal& Arg(ArgSymt& args, int32_t i);
// The argument's text, "" when it is missing.
CNorqString ArgText(ArgSymt& args, int32_t i);

// A member taking the whole argument list (any number of arguments).
template <class C, class R> class QVBArgsFunctor final : public IFunctor {
public:
    using Method = R (C::*)(ArgSymt&);
    QVBArgsFunctor(Method method, C* object) : m_method(method), m_object(object) {}

    const std::type_info& GetFunctorType() const override { return typeid(QVBArgsFunctor); }
    const std::type_info& GetClassType() const override { return typeid(C); }
    const std::type_info& GetResultType() const override { return typeid(R); }
    int GetArgCount() const override { return -1; }
    void Invoke(TreeNode* argumentList) override {
        CVVal holder;
        MakeArgumentTable(argumentList, holder);
        ArgSymt& table = *static_cast<ArgSymt*>(holder.GetObject());
        if constexpr (std::is_void_v<R>) {
            (m_object->*m_method)(table);
        } else {
            decltype(auto) r = (m_object->*m_method)(table);
            ResultConvert<std::remove_cv_t<std::remove_reference_t<R>>>::Store(
                argumentList->GetResult(), r);
        }
    }

private:
    Method m_method;
    C* m_object;
};
template <class C> using QVBVoidArgsFunctor = QVBArgsFunctor<C, void>;

// A free function over the argument list: every static method. Refused
// (log line, result undefined) when the call was parsed by restricted
// evaluation.
class QVBStaticArgsFunctor final : public IFunctor {
public:
    using Function = CVVal (*)(ArgSymt& arguments);
    explicit QVBStaticArgsFunctor(Function function) : m_function(function) {}

    const std::type_info& GetFunctorType() const override { return typeid(QVBStaticArgsFunctor); }
    const std::type_info& GetClassType() const override { return typeid(void); }
    const std::type_info& GetResultType() const override { return typeid(CVVal); }
    int GetArgCount() const override { return -1; }
    void Invoke(TreeNode* argumentList) override;

private:
    Function m_function;
};

// Factories: the functor type follows from the member.
template <class C, class R, class... A> IFunctor* MakeFunctor(C* object, R (C::*method)(A...)) {
    return new MemberFunctor<C, R, false, A...>(method, object);
}
template <class C, class R, class... A>
IFunctor* MakeFunctor(C* object, R (C::*method)(A...) const) {
    return new MemberFunctor<C, R, true, A...>(method, object);
}
template <class C, class R> IFunctor* MakeArgsFunctor(C* object, R (C::*method)(ArgSymt&)) {
    return new QVBArgsFunctor<C, R>(method, object);
}
inline IFunctor* MakeStaticFunctor(QVBStaticArgsFunctor::Function function) {
    return function ? new QVBStaticArgsFunctor(function) : nullptr;
}

// ---------------------------------------------------------------------
// Native value holders

class IValue {
public:
    virtual ~IValue() = default;
    // A holder of the same kind: an owning holder copies the native object,
    // a non-owning one points at the same object.
    virtual IValue* Clone() const = 0;
    virtual bool IsOwned() const = 0;
    virtual const std::type_info& GetType() const = 0;
    // The held T (for a pointer type T, a pointer to the stored pointer).
    virtual void* Get() const = 0;
};

template <class T> class QVBValue final : public IValue {
public:
    // own: the holder keeps its own copy of *source and deletes it. A type
    // that cannot be copied (an open file container) has no owning copy:
    // the holder then holds nothing.
    QVBValue(T* source, bool own) : m_value(own ? CopyOf(source) : source), m_own(own) {}
    ~QVBValue() override {
        if (m_own)
            delete m_value;
    }
    QVBValue(const QVBValue&) = delete;
    QVBValue& operator=(const QVBValue&) = delete;

    IValue* Clone() const override { return new QVBValue(m_value, m_own); }
    bool IsOwned() const override { return m_own; }
    const std::type_info& GetType() const override { return typeid(T); }
    void* Get() const override { return m_value; }

private:
    static T* CopyOf(const T* source) {
        if constexpr (std::is_copy_constructible_v<T>)
            return source ? new T(*source) : nullptr;
        else
            return nullptr;
    }

    T* m_value;
    bool m_own;
};

// The held T when the holder holds one, else null.
template <class T> T* ValueAs(const IValue* holder) {
    return holder && holder->GetType() == typeid(T) ? static_cast<T*>(holder->Get()) : nullptr;
}

} // namespace QVB
