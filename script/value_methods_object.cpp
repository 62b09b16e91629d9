// Value methods of every value: object identity, members and prototypes,
// the value and text forms, and the function methods call and apply.
#include "foundation/key_path.h"
#include "foundation/nesting_limit.h"
#include "script/json.h"
#include "script/object_runtime.h"
#include "script/script_store.h"
#include "script/value_methods.h"

#define OBJECT_METHODS(X)                                                                          \
    X(refCount, 0, true)                                                                           \
    X(symtableId, 0, true)                                                                         \
    X(changeObjClass, 1, true)                                                                     \
    X(hasOwnProperty, 1, true)                                                                     \
    X(propertyIsEnumerable, 1, true)                                                               \
    X(isPrototypeOf, 1, true)                                                                      \
    X(valueOf, -1, true)                                                                           \
    X(toString, -1, true)                                                                          \
    X(toJSON, -1, true)                                                                            \
    X(toStorage, -1, true)                                                                         \
    X(fromStorage, -1, true)                                                                       \
    X(call, -1, true)                                                                              \
    X(apply, 2, true)

OBJECT_METHODS(QVB_DECLARE_VALUE_METHOD)

namespace QVB {

void LinkObjectValueMethods() {}

void LinkValueMethods() {
    LinkObjectValueMethods();
    LinkStringValueMethods();
    LinkUtf8ValueMethods();
    LinkArrayValueMethods();
    LinkNumberValueMethods();
}

namespace {

// The own-member test of hasOwnProperty: the argument's text is hashed as a
// name without being interned, so a number argument never names an index.
bool HasOwnMember(CVVal& self, TreeNode* call, TreeNode* args, CCorvelExecuter* ex) {
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    const CNorqString& name = Arg(ex, args, 1).GetString(ex);
    const int32_t key = HashKey(name.data(), static_cast<int32_t>(name.size()));
    SetBoolResult(call, t->FindOwnProperty(key, Symt::kOwnOnly | Symt::kNoCreateThis) != nullptr);
    return true;
}

// The `this` of call and apply: argument 1, the global object for null and
// undefined; false when it then holds no object.
bool ThisArgument(CCorvelExecuter* ex, TreeNode* args, CVVal& out) {
    CVVal& first = Arg(ex, args, 1);
    if (first.IsNull() || first.IsUndefined())
        out.Assign(ex->GlobalObject(), true);
    else
        out.Assign(first, true);
    return out.IsObject();
}

} // namespace

} // namespace QVB

using namespace QVB;

QVB_VALUE_METHOD_RUN(refCount) {
    Symt* t = ReceiverTable(self);
    SetIntResult(call, t ? t->m_refCount.load() : 0);
    return true;
}

QVB_VALUE_METHOD_RUN(symtableId) {
    Symt* t = self.GetTrackedObject();
    SetIntResult(call, t ? static_cast<int32_t>(t->ObjectId()) : 0);
    return true;
}

QVB_VALUE_METHOD_RUN(changeObjClass) {
    if (!ReceiverTable(self))
        return false;
    const CNorqString& name = Arg(ex, args, 1).GetString(ex);
    CVVal object(self);
    SetBoolResult(call, ex->ObjectRuntime().SetClassByName(object, KeyToAtom(name)));
    return true;
}

QVB_VALUE_METHOD_RUN(hasOwnProperty) {
    return HasOwnMember(self, call, args, ex);
}

QVB_VALUE_METHOD_RUN(propertyIsEnumerable) {
    return HasOwnMember(self, call, args, ex);
}

QVB_VALUE_METHOD_RUN(isPrototypeOf) {
    Symt* t = ReceiverTable(self);
    if (!t)
        return false;
    CVVal& other = Arg(ex, args, 1);
    if (!other.IsObject())
        return false;
    SetBoolResult(call, t->IsPrototypeOf(*other.GetObject()));
    return true;
}

QVB_VALUE_METHOD_RUN(valueOf) {
    call->SetResult(self);
    return true;
}

QVB_VALUE_METHOD_RUN(toString) {
    const size_t n = ArgCount(args);
    if (n == 0) {
        CNorqString text = self.GetString(ex);
        SetTextResult(call, text);
    } else if (n == 1) {
        CVVal out;
        self.ToRadixText(Arg(ex, args, 1), out);
        call->SetResult(out);
    }
    return true;
}

QVB_VALUE_METHOD_RUN(toJSON) {
    if (self.IsObject()) {
        const bool withClass = ArgCount(args) >= 1 && Arg(ex, args, 1).ToBool();
        CNorqString text;
        CNestingWatch watch;
        WriteJson(text, self, withClass, nullptr, ex);
        ex->RaiseIfNestingCut(watch, "toJSON");
        SetTextResult(call, text);
        return true;
    }
    CNorqString text = self.GetString(ex);
    SetTextResult(call, text);
    return true;
}

// v.toStorage(path [, keepExisting = true [, typed = false [, options
// [, inherited = true]]]]): the value is written at the path under the
// session path. The options are for native store objects, which have no
// bindings yet; they are read and not used.
QVB_VALUE_METHOD_RUN(toStorage) {
    QVSKeyList path;
    if (ArgCount(args) < 1 || !ScriptStorePath(Arg(ex, args, 1), ex, path)) {
        SetBoolResult(call, false);
        return true;
    }
    const bool keepExisting = BoolArg(ex, args, 2, true);
    const bool typed = BoolArg(ex, args, 3, false);
    if (ArgCount(args) >= 4)
        Arg(ex, args, 4);
    const bool inherited = BoolArg(ex, args, 5, true);
    CVVal value(self);
    CNestingWatch watch;
    StoreScriptValue(path, value, keepExisting, typed, inherited);
    ex->RaiseIfNestingCut(watch, "toStorage");
    SetBoolResult(call, true);
    return true;
}

// v.fromStorage(path [, merge = true [, typed = false]]): the receiver is
// filled from the store node at the path under the session path.
QVB_VALUE_METHOD_RUN(fromStorage) {
    QVSKeyList path;
    if (ArgCount(args) < 1 || !ScriptStorePath(Arg(ex, args, 1), ex, path)) {
        SetBoolResult(call, false);
        return true;
    }
    const bool merge = BoolArg(ex, args, 2, true);
    const bool typed = BoolArg(ex, args, 3, false);
    CNestingWatch watch;
    LoadScriptValue(path, self, merge, typed, ex);
    ex->RaiseIfNestingCut(watch, "fromStorage");
    SetBoolResult(call, true);
    return true;
}

// f.call(thisValue, arguments...): the first argument node leaves the
// argument list while the function runs, so the function sees the rest.
QVB_VALUE_METHOD_RUN(call) {
    if (!self.IsFunction() || ArgCount(args) < 1)
        return false;
    CVVal thisValue;
    if (!ThisArgument(ex, args, thisValue))
        return false;
    CVVal function(self); // the function outlives a script that replaces it
    TreeNode* first = args->DetachChild(1);
    function.GetFunction()->Run(ex, call, &thisValue);
    args->PrependChild(first);
    return true;
}

// f.apply(thisValue, array): the argument list is replaced by one constant
// per element of the array while the function runs.
QVB_VALUE_METHOD_RUN(apply) {
    if (!self.IsFunction())
        return false;
    CVVal thisValue;
    if (!ThisArgument(ex, args, thisValue))
        return false;
    CVVal array(Arg(ex, args, 2));
    Symt* t = ReceiverTable(array);
    if (!t || !t->IsArrayLike())
        return false;
    CVVal function(self);
    Node_ArgList elements(*t);
    args->SwapChildren(&elements);
    function.GetFunction()->Run(ex, call, &thisValue);
    args->SwapChildren(&elements);
    return true;
}
