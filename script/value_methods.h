// Value methods: the built-in methods scripts call on any value with the
// dot syntax (s.substring(1, 3), a.push(x), n.toFixed(2), f.call(o, 1)).
//
// Each method is one class QVB::CVVal_<name> with one static instance that
// registers itself by name (CorvelValueFn). The methods of one value kind
// live in one file, value_methods_<kind>.cpp, which opens with the list of
// its methods:
//
//   #define STRING_METHODS(X) X(left, 1, true) X(right, 1, true) ...
//   STRING_METHODS(QVB_DECLARE_VALUE_METHOD)
//
// and then defines each CVVal_<name>::Run. A method reads its arguments on
// demand from the argument list, writes its result into the call node and
// answers false when it does not apply to the receiver, so the caller's
// lookup goes on.
#pragma once

#include "script/cvval.h"
#include "script/executer.h"
#include "script/function.h"
#include "script/symt.h"
#include "script/tree_node.h"

#include <climits>
#include <cstdint>
#include <locale.h>

// Declares CVVal_<name> and its registering static instance. argCount is the
// registered argument count (-1: any number), returns whether the function
// listing shows it as returning a value.
#define QVB_DECLARE_VALUE_METHOD(name, argCount, returns)                                          \
    namespace QVB {                                                                                \
    class CVVal_##name final : public CorvelValueFn {                                              \
    public:                                                                                        \
        CVVal_##name() : CorvelValueFn(#name, returns, argCount) {}                                \
        bool Run(CVVal& self, TreeNode* call, TreeNode* args, CCorvelExecuter* ex) override;       \
    };                                                                                             \
    static CVVal_##name g_valueMethod_##name;                                                      \
    }

// The head of a method's Run, for the definitions below a file's list.
#define QVB_VALUE_METHOD_RUN(name)                                                                 \
    bool QVB::CVVal_##name::Run([[maybe_unused]] CVVal& self, [[maybe_unused]] TreeNode* call,     \
                                [[maybe_unused]] TreeNode* args,                                   \
                                [[maybe_unused]] CCorvelExecuter* ex)

namespace QVB {

// Number of arguments of the call (0 without an argument list).
inline size_t ArgCount(TreeNode* args) {
    return args ? args->ChildCount() : 0;
}

// Evaluates argument n (1-based); the value belongs to the argument node.
inline CVVal& Arg(CCorvelExecuter* ex, TreeNode* args, size_t n) {
    return ex->EvalArg(args, n);
}

// An optional integer argument: ToInt of argument n, or the default.
inline int32_t IntArg(CCorvelExecuter* ex, TreeNode* args, size_t n, int32_t fallback) {
    return ArgCount(args) >= n ? Arg(ex, args, n).ToInt() : fallback;
}

// An optional boolean argument: ToBool of argument n, or the default.
inline bool BoolArg(CCorvelExecuter* ex, TreeNode* args, size_t n, bool fallback) {
    return ArgCount(args) >= n ? Arg(ex, args, n).ToBool() : fallback;
}

// Result setters: the call node's result becomes the value.
inline void SetIntResult(TreeNode* call, int32_t n) {
    call->GetResult().SetInt(n);
}
inline void SetBoolResult(TreeNode* call, bool b) {
    call->GetResult().SetBool(b);
}
inline void SetTextResult(TreeNode* call, const char* bytes, size_t length) {
    call->GetResult().SetBytes(bytes, length);
}
inline void SetTextResult(TreeNode* call, const CNorqString& text) {
    call->GetResult().SetBytes(text.data(), text.size());
}

// The receiver's table when it holds an object, else null.
inline Symt* ReceiverTable(const CVVal& self) {
    return self.IsObject() ? self.GetObject() : nullptr;
}

// A new tracked Array without a prototype (concat, slice, splice).
inline CVVal NewArrayValue() {
    CVVal v;
    v.NewObject(GetAtoms().array);
    return v;
}

// The process-wide collation locale of locale comparisons and locale case
// mapping: the user's locale from the environment (LC_ALL, LC_COLLATE,
// LANG), the C locale when that names none that exists.
locale_t CollationLocale();

// Case-insensitive collation of two UTF-8 texts in the collation locale:
// -1, 0 or 1.
int CollateNoCase(const CNorqString& a, const CNorqString& b);

// out = text with every occurrence of the pattern replaced; the search goes
// on after each inserted replacement. An empty pattern replaces nothing.
void ReplaceText(const CNorqString& text, const CNorqString& pattern, const CNorqString& with,
                 CNorqString& out);

// Every value-method file defines one of these; calling LinkValueMethods
// from the code that builds the method table keeps the files (and their
// registering instances) in a program linked from the static library.
void LinkValueMethods();
void LinkObjectValueMethods();
void LinkStringValueMethods();
void LinkUtf8ValueMethods();
void LinkArrayValueMethods();
void LinkNumberValueMethods();

} // namespace QVB
