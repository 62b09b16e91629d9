// The framework every script plug-in library carries, compiled into each:
// the dynamic_interface base class, the function objects that bind script
// names to member functions, the shared holders of host objects and of
// script values, and the per-thread choice of the script interface through
// which new values are made. It includes only the public plug-in header.
#ifndef VARNEL_PLUGIN_FRAMEWORK_H
#define VARNEL_PLUGIN_FRAMEWORK_H

#include "plugin_abi.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace QVB_PLUGIN {

// A pointer with a separately allocated, atomically changed share count.
// The last share deletes the object through its virtual destructor, so it
// is freed by the module that made it. A holder made with Borrow shares
// nothing and never deletes (the values the host lends to Invoke).
template <class T> class SharedHolder {
public:
    SharedHolder() = default;
    explicit SharedHolder(T* object) { Reset(object); }
    static SharedHolder Borrow(T* object) {
        SharedHolder h;
        h.m_object = object;
        return h;
    }
    SharedHolder(const SharedHolder& other) : m_object(other.m_object), m_count(other.m_count) {
        if (m_count)
            m_count->fetch_add(1);
    }
    SharedHolder& operator=(const SharedHolder& other) {
        if (this != &other) {
            SharedHolder copy(other);
            Swap(copy);
        }
        return *this;
    }
    ~SharedHolder() { Release(); }

    // Assigning the held pointer changes nothing; a new non-null pointer
    // gets a fresh share count of 1 after the old share is released.
    void Reset(T* object) {
        if (object == m_object)
            return;
        Release();
        if (object) {
            m_object = object;
            m_count = new std::atomic<int32_t>(1);
        }
    }
    void Release() {
        if (m_count && m_count->fetch_sub(1) == 1) {
            delete m_object;
            delete m_count;
        }
        m_object = nullptr;
        m_count = nullptr;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void Swap(SharedHolder& other) {
        std::swap(m_object, other.m_object);
        std::swap(m_count, other.m_count);
    }
    T* m_object = nullptr;
    std::atomic<int32_t>* m_count = nullptr;
};

// The script interface of the plug-in being called on this thread: values
// made during a call are made through it.
corvel_interface*& CurrentScriptSlot();

// A script value that lives in the host. An empty holder makes its value
// on first use through the calling thread's script interface; without one
// it stays empty and every operation does nothing.
class PluginValue {
public:
    PluginValue() = default;
    explicit PluginValue(const char16_t* text);
    static PluginValue Borrow(cvval_interface* value) {
        PluginValue v;
        v.m_value = SharedHolder<cvval_interface>::Borrow(value);
        return v;
    }
    static PluginValue Own(cvval_interface* value) {
        PluginValue v;
        v.m_value.Reset(value);
        return v;
    }

    cvval_interface* Get();
    void MakeObject();
    void SetString(const char* text, int32_t length);
    void SetString(const std::string& text) {
        SetString(text.data(), static_cast<int32_t>(text.size()));
    }
    void SetWString(const char16_t* text, int32_t length);
    void SetInt(int32_t value);
    void SetDouble(double value);
    void SetBool(bool value);
    // Stores a copy of the other value when this one is an object.
    void SetProperty(int32_t key, PluginValue& other);
    int32_t GetCount();
    PluginValue Shift();
    PluginValue GetItem(int32_t key);

    std::string GetString();
    int32_t GetByteLength();
    std::u16string GetWString();
    double GetDouble();
    int32_t GetInt();
    bool GetBool();
    bool IsString();
    bool IsObject();
    bool IsArray();
    bool IsUndefined();

private:
    SharedHolder<cvval_interface> m_value;
};

// Binds one script-callable name to one operation.
class idyn_functor {
public:
    virtual ~idyn_functor() = default;
    virtual void SetMinArguments(int32_t minimum) = 0;
    // -1 and 0 both accept any number of arguments.
    virtual int32_t GetMinArguments() = 0;
    // Keeps the pointer, not a copy.
    virtual void SetDescription(const char16_t* description) = 0;
    virtual const char16_t* GetDescription() = 0;
    virtual const char16_t* GetTypeName() = 0;
    virtual void Call(PluginValue& result, PluginValue& args) = 0;
};

template <class T> class dyn_argsfunctor final : public idyn_functor {
public:
    using Function = void (T::*)(PluginValue& result, PluginValue& args);
    dyn_argsfunctor(Function function, T* owner) : m_function(function), m_owner(owner) {}
    void SetMinArguments(int32_t minimum) override { m_min = minimum; }
    int32_t GetMinArguments() override { return m_min; }
    void SetDescription(const char16_t* description) override { m_description = description; }
    const char16_t* GetDescription() override { return m_description; }
    const char16_t* GetTypeName() override { return u"dyn_argsfunctor"; }
    void Call(PluginValue& result, PluginValue& args) override { (m_owner->*m_function)(result, args); }

private:
    Function m_function;
    T* m_owner;
    int32_t m_min = -1;
    const char16_t* m_description = nullptr;
};

// Off at load; a catalogue turns it on with
// ROOT.CATALOG.CORVEL.SHOW_ERROR_MESSAGES. When on, the crash report also
// goes to standard error.
extern bool ShowErrorMessages;

class dyn_plugin_base : public dynamic_interface {
public:
    dyn_plugin_base() = default;
    dyn_plugin_base(const dyn_plugin_base&) = delete;
    dyn_plugin_base& operator=(const dyn_plugin_base&) = delete;
    ~dyn_plugin_base() override;

    const char* GetClassName() override { return "dynamic_interface"; }
    void Init() override {}
    // Resets, then forgets every function: a later Invoke answers false.
    void Shutdown() override;
    void Reset() override {}
    const char16_t* GetInterfaceVersion() override { return u"2.0"; }
    const char16_t* GetPluginVersion(int32_t) override { return u"0.1"; }
    const char16_t* GetInfoText(int32_t) override { return u""; }
    const char16_t* GetInfoText2(int32_t, int32_t) override { return u""; }
    void AttachHost(qvia_interface* root) override;
    bool Invoke(int32_t nameId, cvval_interface* result, cvval_interface* args) override;
    void RegisterBaseFunctions() override;
    void RegisterFunctions() override {}

    int32_t RootVersion() const { return m_rootVersion; }
    int32_t StorageVersion() const { return m_storageVersion; }
    int32_t ScriptVersion() const { return m_scriptVersion; }

protected:
    // Registers a script function (only while a script interface is held);
    // a name registered before keeps its first function.
    template <class T>
    void AddFunction(const char* name, void (T::*function)(PluginValue&, PluginValue&),
                     int32_t minimum, const char16_t* description = nullptr) {
        Register(name, std::make_unique<dyn_argsfunctor<T>>(function, static_cast<T*>(this)),
                 minimum, description);
    }
    qvia_interface* Root() const { return m_root.get(); }
    qvstorage_interface* Storage() const { return m_storage.get(); }
    corvel_interface* Script() const { return m_script.get(); }
    // A line in the host's log (nothing without a host).
    void WriteLog(const std::string& text);

private:
    void Register(const char* name, std::unique_ptr<idyn_functor> functor, int32_t minimum,
                  const char16_t* description);
    void ClearFunctions() { m_functions.clear(); }
    void GetVersionInfo(PluginValue& result, PluginValue& args);
    void GetFunctionInfo(PluginValue& result, PluginValue& args);

    SharedHolder<qvia_interface> m_root;
    SharedHolder<qvstorage_interface> m_storage;
    SharedHolder<corvel_interface> m_script;
    int32_t m_rootVersion = 0;
    int32_t m_storageVersion = 0;
    int32_t m_scriptVersion = 0;
    std::map<int32_t, std::unique_ptr<idyn_functor>> m_functions;
};

// Runs call(context) so that an access violation, an integer division by
// zero or a stack overflow inside it is reported and ends the process with
// status 128 + signal: the report goes to the host's log when logToHost
// (root interface version 1.01 or later) and to standard error when
// ShowErrorMessages is on. Signals raised outside a guarded call go to the
// handlers installed before.
void CallGuarded(void (*call)(void*), void* context, const char* name, qvia_interface* root,
                 bool logToHost);

} // namespace QVB_PLUGIN

#endif // VARNEL_PLUGIN_FRAMEWORK_H
