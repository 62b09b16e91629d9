#pragma once
// A script engine for tests that run scripts in the process: the native
// classes installed, the built-in functions registered, the command-line
// run mode (full ECMA). The language mode returns to legacy at the end.

#include "script/bindings/class_registry.h"
#include "script/engine.h"
#include "script/language_mode.h"

#include <memory>
#include <string>

class TestScriptEngine {
public:
    TestScriptEngine() {
        QVB::InstallNativeBindings();
        engine_ = std::make_unique<CCorvelEngine>();
        engine_->SetScriptExecMode(true);
        engine_->RegisterUserFunctions();
    }
    ~TestScriptEngine() {
        engine_.reset();
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
    }
    CCorvelEngine* operator->() const { return engine_.get(); }

    // The value the text returns in the session "SN1", as text.
    std::string Eval(const std::string& text) const {
        QVB::CVVal result;
        engine_->EvalScriptText(result, text, "SN1", nullptr);
        return result.GetString();
    }

private:
    std::unique_ptr<CCorvelEngine> engine_;
};
