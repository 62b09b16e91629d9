// Value methods of arrays: the receiver must hold an object, else the call
// is not handled. The table operations themselves are Symt's.
#include "script/value_methods.h"

#define ARRAY_METHODS(X)                                                                           \
    X(push, -1, false)                                                                             \
    X(pop, 0, true)                                                                                \
    X(shift, 0, true)                                                                              \
    X(unshift, -1, false)                                                                          \
    X(reIndex, 0, false)                                                                           \
    X(reverse, 0, false)                                                                           \
    X(sort, -1, true)

ARRAY_METHODS(QVB_DECLARE_VALUE_METHOD)

namespace QVB {

void LinkArrayValueMethods() {}

namespace {

// Every table takes these (after the instances above in this file, so
// they exist when this runs).
const bool s_tableMethodsMarked = [] {
    for (CorvelValueFn* method : {static_cast<CorvelValueFn*>(&g_valueMethod_push),
                                  static_cast<CorvelValueFn*>(&g_valueMethod_pop),
                                  static_cast<CorvelValueFn*>(&g_valueMethod_shift),
                                  static_cast<CorvelValueFn*>(&g_valueMethod_unshift),
                                  static_cast<CorvelValueFn*>(&g_valueMethod_sort)})
        method->m_handlesTables = CorvelValueFn::kHandlesTables;
    return true;
}();

// An array that reIndex and reverse answer for: it has entries and its
// smallest key is an index.
Symt* FilledArray(const CVVal& self) {
    Symt* t = ReceiverTable(self);
    return t && !t->Entries().empty() && t->IsArrayLike() ? t : nullptr;
}

// The comparison of sort when a script function gives it.
struct SortContext {
    CCorvelExecuter* executer;
    IFunction* function;
    // One frame for all the comparisons of the sort.
    CCorvelExecuter::RepeatedCall frame;
};

int CompareByFunction(const CVVal& a, const CVVal& b, void* context) {
    SortContext* c = static_cast<SortContext*>(context);
    CVVal result;
    c->executer->CallRepeated(c->frame, c->function, result, &a, &b);
    const double d = result.ToNumber();
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

} // namespace

} // namespace QVB

using namespace QVB;

QVB_VALUE_METHOD_RUN(push) {
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    for (size_t i = 1; i <= ArgCount(args); ++i)
        t->Push(Arg(ex, args, i));
    SetIntResult(call, t->Length());
    return true;
}

QVB_VALUE_METHOD_RUN(pop) {
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    CVVal& result = call->GetResult();
    if (!t->Pop(result))
        result.SetUndefined();
    return true;
}

QVB_VALUE_METHOD_RUN(shift) {
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    CVVal& result = call->GetResult();
    if (!t->Shift(result))
        result.SetUndefined();
    return true;
}

// Each argument in turn goes to the front, so the last argument ends up
// first.
QVB_VALUE_METHOD_RUN(unshift) {
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    for (size_t i = 1; i <= ArgCount(args); ++i)
        t->Unshift(Arg(ex, args, i));
    SetIntResult(call, t->Length());
    return true;
}

QVB_VALUE_METHOD_RUN(reIndex) {
    Symt* t = FilledArray(self);
    if (!t)
        return false;
    t->ReIndex();
    return true;
}

QVB_VALUE_METHOD_RUN(reverse) {
    Symt* t = FilledArray(self);
    if (!t)
        return false;
    t->Reverse();
    return true;
}

// sort([compare]): the comparison is a function value, a function
// expression written in the call or, in legacy mode, the name of a script
// function of two parameters. Without one the texts are compared without
// regard to case.
QVB_VALUE_METHOD_RUN(sort) {
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    CVVal function;
    if (ArgCount(args) >= 1) {
        TreeNode* node = args->GetChild(1);
        CVVal* named = nullptr;
        if (IsLegacyMode() && node->GetOp() == NodeOp::Identifier && node->ChildCount() == 0)
            named = ex->CurrentScope()->Lookup(CombineKey(node->GetNameKey(), 2), 0, ex);
        if (named && named->IsFunction())
            function.Assign(*named, true);
        else
            function.Assign(Arg(ex, args, 1), true);
    }
    if (function.IsFunction()) {
        SortContext context{ex, function.GetFunction(), {}};
        t->Sort(CompareByFunction, &context);
        ex->EndRepeated(context.frame);
    } else {
        t->Sort(nullptr, nullptr);
    }
    call->SetResult(self);
    return true;
}
