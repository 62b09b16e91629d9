// A plug-in on the framework with functions of every kind the framework
// must handle: minimums, descriptions, a second registration of a name,
// functions that throw or fault, and one that runs the base Shutdown.
#include "plugin_framework.h"

#include <stdexcept>

namespace {

using QVB_PLUGIN::PluginValue;

class framework_test_plugin final : public QVB_PLUGIN::dyn_plugin_base {
public:
    const char16_t* GetPluginVersion(int32_t) override { return u"3.1"; }

    void RegisterFunctions() override {
        AddFunction("pair", &framework_test_plugin::Pair, 2, u"joins two arguments");
        AddFunction("pair", &framework_test_plugin::Count, 0, u"second registration");
        AddFunction("count", &framework_test_plugin::Count, -1);
        AddFunction("countFrom1", &framework_test_plugin::Count, 1);
        AddFunction("versions", &framework_test_plugin::Versions, 0);
        AddFunction("throws", &framework_test_plugin::Throws, 0);
        AddFunction("throwsOther", &framework_test_plugin::ThrowsOther, 0);
        AddFunction("fault", &framework_test_plugin::Fault, 0);
        AddFunction("divide", &framework_test_plugin::Divide, 0);
        AddFunction("overflow", &framework_test_plugin::Overflow, 0);
        AddFunction("shutdown", &framework_test_plugin::CallShutdown, 0);
    }

private:
    void Pair(PluginValue& result, PluginValue& args) {
        result.SetString(args.GetItem(0).GetString() + "+" + args.GetItem(1).GetString());
    }
    void Count(PluginValue& result, PluginValue& args) { result.SetInt(args.GetCount()); }
    void Versions(PluginValue& result, PluginValue&) {
        result.SetString(std::to_string(RootVersion()) + " " + std::to_string(StorageVersion()) +
                         " " + std::to_string(ScriptVersion()));
    }
    void Throws(PluginValue& result, PluginValue&) {
        result.SetString("set before the throw");
        throw std::runtime_error("no such chart");
    }
    void ThrowsOther(PluginValue&, PluginValue&) { throw 7; }
    __attribute__((no_sanitize("undefined", "address"))) void Fault(PluginValue&, PluginValue&) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    __attribute__((no_sanitize("undefined"))) void Divide(PluginValue& result, PluginValue&) {
        volatile int zero = 0;
        result.SetInt(10 / zero);
    }
    // Recurses until the stack is gone; the flag, which is never cleared, keeps the
    // compiler from proving the recursion endless (and from warning about it).
    static inline volatile bool s_deeper = true;
    __attribute__((no_sanitize("address"))) static int Deeper(int depth) {
        volatile char frame[4096];
        frame[0] = static_cast<char>(depth);
        if (!s_deeper)
            return frame[0];
        return Deeper(depth + 1) + frame[0];
    }
    void Overflow(PluginValue& result, PluginValue&) { result.SetInt(Deeper(0)); }
    void CallShutdown(PluginValue& result, PluginValue&) {
        result.SetString("shut down");
        Shutdown();
    }
};

} // namespace

VARNEL_PLUGIN_EXPORT PDL::DynamicClass* Createframework_test_plugin() {
    try {
        return new framework_test_plugin();
    } catch (...) {
        return nullptr;
    }
}
