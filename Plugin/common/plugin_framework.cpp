// The plug-in base: host attachment, the function map and the two
// functions every plug-in offers to scripts.
#include "plugin_framework.h"

#include <cstdio>
#include <exception>

namespace QVB_PLUGIN {

// Connects scripts to plug-in functions: AttachHost takes the host's interfaces, Register files
// functors under the script engine's name ids, and Invoke looks one up, checks the argument count
// and runs it inside the crash guard. PluginValue carries arguments and results, making a missing
// engine value through the script interface stored for the current thread. Attachment therefore
// comes before registration, and a thread needs its slot filled before it can make new values.
// Without a script interface, setters do nothing and getters return neutral defaults.
bool ShowErrorMessages = false;

// One slot per thread; the host runs one script call at a time, a thread
// of its own sees only the interface it stored itself.
corvel_interface*& CurrentScriptSlot() {
    // Starts out null on each thread; AttachHost and Invoke fill it for the thread they run on.
    static thread_local corvel_interface* slot = nullptr;
    return slot;
}

// ---- PluginValue ----------------------------------------------------------

PluginValue::PluginValue(const char16_t* text) { SetWString(text, -1); }

// Makes the engine value on first use and may return null, so callers test the pointer. Even a
// getter can create the value.
cvval_interface* PluginValue::Get() {
    if (!m_value)
        if (corvel_interface* script = CurrentScriptSlot())
            m_value.Reset(script->CreateValue());
    return m_value.get();
}

void PluginValue::MakeObject() {
    if (cvval_interface* v = Get())
        v->NewObject(0);
}
void PluginValue::SetString(const char* text, int32_t length) {
    if (cvval_interface* v = Get())
        v->SetString(text, length);
}
void PluginValue::SetWString(const char16_t* text, int32_t length) {
    if (cvval_interface* v = Get())
        v->SetWString(text, length);
}
void PluginValue::SetInt(int32_t value) {
    if (cvval_interface* v = Get())
        v->SetInt(value);
}
void PluginValue::SetDouble(double value) {
    if (cvval_interface* v = Get())
        v->SetDouble(value);
}
void PluginValue::SetBool(bool value) {
    if (cvval_interface* v = Get())
        v->SetBool(value);
}
void PluginValue::SetProperty(int32_t key, PluginValue& other) {
    cvval_interface* v = Get();
    cvval_interface* o = other.Get();
    // Nothing is stored unless this value is already an object, so MakeObject has to come first.
    if (v && o && v->IsObject())
        v->SetProperty(key, o);
}
int32_t PluginValue::GetCount() {
    cvval_interface* v = Get();
    return v && v->IsObject() ? v->GetLength() : 0;
}
PluginValue PluginValue::Shift() {
    cvval_interface* v = Get();
    if (v && v->IsArray())
        return Own(v->Shift());
    return PluginValue();
}
// A read that can change this value: anything that is not an object is turned into a new one
// before the lookup.
PluginValue PluginValue::GetItem(int32_t key) {
    cvval_interface* v = Get();
    if (!v)
        return PluginValue();
    if (!v->IsObject())
        v->NewObject(0);
    PluginValue item = Own(v->GetProperty(key));
    // The value made here is not put into the object; a caller that fills it must store it with
    // SetProperty.
    item.Get(); // a missing key answers an undefined value
    return item;
}
std::string PluginValue::GetString() {
    cvval_interface* v = Get();
    if (!v)
        return std::string();
    const char* text = v->GetString();
    // The byte length is passed explicitly, so zero bytes inside the text survive, whereas
    // GetWString stops at the first zero character.
    return text ? std::string(text, static_cast<size_t>(v->GetByteLength())) : std::string();
}
int32_t PluginValue::GetByteLength() {
    cvval_interface* v = Get();
    return v ? v->GetByteLength() : 0;
}
std::u16string PluginValue::GetWString() {
    cvval_interface* v = Get();
    const char16_t* text = v ? v->GetWString(true) : nullptr;
    return text ? std::u16string(text) : std::u16string();
}
double PluginValue::GetDouble() {
    cvval_interface* v = Get();
    return v ? v->GetDouble() : 0.0;
}
int32_t PluginValue::GetInt() {
    cvval_interface* v = Get();
    return v ? v->GetInt() : 0;
}
bool PluginValue::GetBool() {
    cvval_interface* v = Get();
    return v && v->GetBool();
}
bool PluginValue::IsString() {
    cvval_interface* v = Get();
    return v && v->IsString();
}
bool PluginValue::IsObject() {
    cvval_interface* v = Get();
    return v && v->IsObject();
}
bool PluginValue::IsArray() {
    cvval_interface* v = Get();
    return v && v->IsArray();
}
bool PluginValue::IsUndefined() {
    cvval_interface* v = Get();
    // No value at all counts as undefined too.
    return !v || v->IsUndefined();
}

// ---- dyn_plugin_base --------------------------------------------------------

// Members go in reverse order: the functions first, then the script,
// storage and root interfaces.
dyn_plugin_base::~dyn_plugin_base() = default;

void dyn_plugin_base::Shutdown() {
    Reset();
    ClearFunctions();
}

namespace {

// A version text read as a number times 100 ("1.02" is 102); a text that
// does not parse leaves the previous reading.
int32_t ReadVersion(const char16_t* text, double& reading) {
    if (text) {
        char ascii[32];
        size_t n = 0;
        // At most 31 characters are read; a non-ASCII one becomes "?", which ends the number for
        // sscanf.
        for (; text[n] && n + 1 < sizeof ascii; ++n)
            ascii[n] = text[n] < 0x80 ? static_cast<char>(text[n]) : '?';
        ascii[n] = '\0';
        double parsed;
        if (std::sscanf(ascii, "%lf", &parsed) == 1)
            reading = parsed;
    }
    const double scaled = reading * 100.0;
    // Converting an out-of-range double to int32_t is undefined behaviour. The negated test also
    // catches NaN, since its comparisons are false.
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0))
        return 0;
    return static_cast<int32_t>(scaled);
}

} // namespace

// With a null root only the root reference is replaced; storage and script keep their earlier
// interfaces, and their versions are read again.
void dyn_plugin_base::AttachHost(qvia_interface* root) {
    m_root.Reset(root);
    if (root) {
        qvstorage_interface* storage = root->OpenSessionStorage();
        if (storage != m_storage.get())
            m_storage.Reset(storage);
        corvel_interface* script = root->GetScriptInterface();
        if (script != m_script.get())
            m_script.Reset(script);
        // Lets this thread create PluginValue objects straight after attaching, before any Invoke.
        if (m_script)
            CurrentScriptSlot() = m_script.get();
    }
    // One reading is passed through all three calls, so an unreadable version inherits the one
    // before it. If the root says "1.02" and the storage text does not parse, both become 102;
    // with nothing readable the result is 100.
    double reading = 1.0;
    if (m_root)
        m_rootVersion = ReadVersion(m_root->GetInterfaceVersion(), reading);
    if (m_storage)
        m_storageVersion = ReadVersion(m_storage->GetInterfaceVersion(), reading);
    if (m_script)
        m_scriptVersion = ReadVersion(m_script->GetInterfaceVersion(), reading);
    if (m_storage) {
        bool show = false;
        // The flag changes only when the setting can be read, otherwise it keeps its value. The
        // crash guard consults it before printing to standard error.
        if (m_storage->GetBool("ROOT.CATALOG.CORVEL.SHOW_ERROR_MESSAGES", &show))
            ShowErrorMessages = show;
    }
}

void dyn_plugin_base::Register(const char* name, std::unique_ptr<idyn_functor> functor,
                               int32_t minimum, const char16_t* description) {
    // Without a script interface there is no name id to file under, so the function is dropped
    // silently.
    if (!m_script || !name)
        return;
    const int32_t id = m_script->GetNameId(name);
    functor->SetMinArguments(minimum);
    if (description)
        functor->SetDescription(description);
    m_functions.emplace(id, std::move(functor)); // a second registration keeps the first
    if (m_root)
        m_root->RegisterMethod(name, -1);
}

void dyn_plugin_base::WriteLog(const std::string& text) {
    if (m_root)
        m_root->WriteLog(text.c_str(), false);
}

namespace {

// CallGuarded accepts only a plain function pointer and one context pointer, so the call's parts
// are packed here. The struct lives on Invoke's stack, which outlasts the synchronous call.
struct GuardedCall {
    idyn_functor* functor;
    PluginValue* result;
    PluginValue* args;
};

void RunFunctor(void* context) {
    auto* call = static_cast<GuardedCall*>(context);
    call->functor->Call(*call->result, *call->args);
}

} // namespace

// Returns false for an unknown id, too few arguments or an exception; only the last is logged.
bool dyn_plugin_base::Invoke(int32_t nameId, cvval_interface* result, cvval_interface* args) {
    auto found = m_functions.find(nameId);
    if (found == m_functions.end())
        return false;
    // The call may arrive on another thread than the one that attached, so the slot is set again
    // before any value is made.
    if (m_script)
        CurrentScriptSlot() = m_script.get();
    PluginValue resultValue = PluginValue::Borrow(result);
    PluginValue argsValue = PluginValue::Borrow(args);
    // Arguments that are not an object count as none. With a minimum of 2 and one argument, 1 - 2
    // is negative and the function does not run.
    const int32_t count = args && args->IsObject() ? args->GetLength() : 0;
    if (count - found->second->GetMinArguments() < 0)
        return false;
    const char* name = m_script ? m_script->GetName(nameId) : nullptr;
    // No exception may cross into the host: a throwing function is logged
    // and the script gets undefined.
    try {
        GuardedCall call{found->second.get(), &resultValue, &argsValue};
        // The crash report goes to the host's log only from root version 1.01 (read as 101). If
        // the functor throws, unwinding restores the guard's state before a handler below runs.
        CallGuarded(&RunFunctor, &call, name, m_root.get(), m_rootVersion >= 101);
        return true;
    } catch (const std::exception& e) {
        WriteLog(std::string("[Plugin function exception: ") + (name ? name : "unknown") + ": " +
                 e.what() + "]");
    } catch (...) {
        WriteLog(std::string("[Plugin function exception: ") + (name ? name : "unknown") +
                 ": unknown exception]");
    }
    return false;
}

void dyn_plugin_base::RegisterBaseFunctions() {
    AddFunction("getVersionInfo", &dyn_plugin_base::GetVersionInfo, 0);
    AddFunction("getFunctionInfo", &dyn_plugin_base::GetFunctionInfo, 0);
}

void dyn_plugin_base::GetVersionInfo(PluginValue& result, PluginValue&) {
    // Done before the script check, so the caller gets an empty object even when no names can be
    // resolved.
    result.MakeObject();
    if (!m_script)
        return;
    PluginValue interfaceVersion(GetInterfaceVersion());
    PluginValue pluginVersion(GetPluginVersion(0));
    PluginValue date;
    // The build date of this source file, fixed by the preprocessor.
    date.SetString(__DATE__, -1);
    result.SetProperty(m_script->GetNameId("interfaceVersion"), interfaceVersion);
    result.SetProperty(m_script->GetNameId("pluginVersion"), pluginVersion);
    result.SetProperty(m_script->GetNameId("compilationDate"), date);
}

void dyn_plugin_base::GetFunctionInfo(PluginValue& result, PluginValue&) {
    result.MakeObject();
    if (!m_script)
        return;
    const int32_t minId = m_script->GetNameId("minArguments");
    const int32_t descriptionId = m_script->GetNameId("description");
    // The map's keys are the engine's name ids, so they serve directly as property keys in the
    // result. A function with minimum 2 and no description yields an entry holding just
    // minArguments = 2.
    for (auto& [id, functor] : m_functions) {
        PluginValue entry;
        entry.MakeObject();
        PluginValue minimum;
        minimum.SetInt(functor->GetMinArguments());
        entry.SetProperty(minId, minimum);
        if (const char16_t* text = functor->GetDescription()) {
            PluginValue description(text);
            entry.SetProperty(descriptionId, description);
        }
        result.SetProperty(id, entry);
    }
}

} // namespace QVB_PLUGIN
