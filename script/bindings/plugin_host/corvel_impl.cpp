// corvel_interface: the script engine as a plug-in sees it.
//
// Every operation works in the executer of the calling thread, the script
// run that called the plug-in; a plug-in's own threads have none and get
// false, null or an empty Array (RunScript runs for the session "SN1").
#include "script/bindings/plugin_host/host_guard.h"
#include "script/bindings/plugin_host/host_interfaces.h"

#include "script/bindings/object_bind.h"
#include "script/engine.h"
#include "script/object_runtime.h"
#include "script/symt.h"

#include <memory>

namespace QVB {

namespace {

const char kCorvelName[] = "corvel_interface";

CCorvelExecuter* Ex() {
    return PluginExecuter();
}

// A script error that is waiting: one a host operation caught for this
// thread, or a script exception the executer is unwinding.
bool ErrorPending(CCorvelExecuter* executer) {
    return HasPendingPluginError() || (executer->GetState() & CCorvelExecuter::kException);
}

cvval_interface* NewValue(const CVVal& value) {
    return new iCVValImpl(value);
}

} // namespace

icorvel_impl::icorvel_impl(CCorvelEngine* engine, ObjectBind* binding)
    : m_engine(engine), m_binding(binding) {}

icorvel_impl::~icorvel_impl() = default;

const char* icorvel_impl::GetClassName() {
    return kCorvelName;
}

const char16_t* icorvel_impl::GetInterfaceVersion() {
    return u"1.06";
}

cvval_interface* icorvel_impl::CreateValue() {
    return HostGuard<cvval_interface*>(nullptr, [&] { return NewValue(CVVal(0)); });
}

cvval_interface* icorvel_impl::GetPluginObject() {
    return HostGuard<cvval_interface*>(nullptr, [&]() -> cvval_interface* {
        if (!m_binding)
            return nullptr;
        return NewValue(m_binding->GetScriptValue());
    });
}

int32_t icorvel_impl::GetNameId(const char* name) {
    return HostGuard<int32_t>(0, [&] { return name ? KeyToAtom(name) : 0; });
}

const char* icorvel_impl::GetName(int32_t id) {
    return HostGuard<const char*>("", [&] { return AtomToKey(id).c_str(); });
}

// The evaluation is never restricted; flag has no effect.
bool icorvel_impl::Evaluate(const char* source, cvval_interface* result, bool) {
    return HostGuard(false, [&] {
        CCorvelExecuter* executer = Ex();
        if (!executer || !source || !m_engine)
            return false;
        CVVal value(0);
        if (!m_engine->EvalString(executer, source, value, 0) || ErrorPending(executer))
            return false;
        if (iCVValImpl* out = iCVValImpl::FromInterface(result))
            out->Value().Assign(value, true);
        return true;
    });
}

bool icorvel_impl::RunScript(const char* name, cvval_interface* result) {
    HostGuardVoid([&] {
        if (!name || !m_engine || HasPendingPluginError())
            return;
        CVVal value;
        m_engine->ExecScript(value, nullptr, PluginSessionPath(), name);
        if (iCVValImpl* out = iCVValImpl::FromInterface(result))
            out->Value().Assign(value, true);
    });
    return true;
}

cvval_interface* icorvel_impl::CreateObject(int32_t classId, void* native) {
    return HostGuard<cvval_interface*>(nullptr, [&]() -> cvval_interface* {
        CCorvelExecuter* executer = Ex();
        if (!executer)
            return nullptr;
        CVVal made;
        executer->ObjectRuntime().NewBoundObject(classId, native, made);
        return NewValue(made);
    });
}

dynamic_interface* icorvel_impl::GetPluginInterface(cvval_interface* value) {
    return HostGuard<dynamic_interface*>(nullptr, [&]() -> dynamic_interface* {
        iCVValImpl* in = iCVValImpl::FromInterface(value);
        if (!in)
            return nullptr;
        dynamic_interface** held = GetBoundValue<dynamic_interface*>(in->Value());
        return held ? *held : nullptr;
    });
}

cvval_interface* icorvel_impl::GetCurrentObject() {
    return HostGuard<cvval_interface*>(nullptr, [&]() -> cvval_interface* {
        CCorvelExecuter* executer = Ex();
        if (!executer)
            return nullptr;
        CVVal* session = QVB::GetGlobalObject(executer->SessionKey());
        return session ? NewValue(*session) : nullptr;
    });
}

cvval_interface* icorvel_impl::GetGlobalObject() {
    return HostGuard<cvval_interface*>(nullptr, [&]() -> cvval_interface* {
        CVVal* global = QVB::GetGlobalObject(0);
        return global ? NewValue(*global) : nullptr;
    });
}

// The built-in Object.fromDatabase is called with the two texts as value
// arguments: no text is ever parsed as script.
cvval_interface* icorvel_impl::ObjectFromDatabase(const char* first, const char* second) {
    return HostGuard<cvval_interface*>(nullptr, [&]() -> cvval_interface* {
        CVVal rows;
        rows.NewObjectWithPrototype(GetAtoms().array, Ex());
        CCorvelExecuter* executer = Ex();
        CorvelUserFn* builtin =
            m_engine ? m_engine->FindUserFunction(CNorqString("Object.fromDatabase"), -1) : nullptr;
        if (executer && builtin && first && second) {
            const CVVal a(first), b(second);
            Node_ArgList call(&a, &b);
            builtin->Run(executer, &call);
            if (CVVal* answer = call.ResultPtr(); answer && !ErrorPending(executer))
                rows.Assign(*answer, true);
        }
        return NewValue(rows);
    });
}

// The call's value reaches result only when the call succeeded and left no
// script error waiting.
bool icorvel_impl::CallFunction(cvval_interface* function, cvval_interface* result,
                                cvval_interface* arguments) {
    return HostGuard(false, [&] {
        iCVValImpl* fn = iCVValImpl::FromInterface(function);
        CCorvelExecuter* executer = Ex();
        if (!fn || !fn->Value().IsFunction() || !executer || ErrorPending(executer))
            return false;
        iCVValImpl* args = iCVValImpl::FromInterface(arguments);
        Symt* table = args ? args->Value().GetObject() : nullptr;
        // The call node owns the argument list while the call runs; when the
        // call unwinds, the node deletes it.
        TreeNode* list = table ? new Node_ArgList(*table) : new Node_ArgList(nullptr);
        CVVal value(0);
        CVVal callee(fn->Value());
        executer->CallFunction(callee.GetFunction(), value, nullptr, list);
        delete list;
        if (ErrorPending(executer))
            return false;
        if (iCVValImpl* out = iCVValImpl::FromInterface(result))
            out->Value().Assign(value, true);
        return true;
    });
}

} // namespace QVB
