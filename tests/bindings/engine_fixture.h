#pragma once
// A script engine with the native classes and the built-in functions, in
// the full ECMAScript mode, for tests that run script texts through it.

#include "script/bindings/class_registry.h"
#include "script/engine.h"
#include "script/language_mode.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

class BindingsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVB::InstallNativeBindings();
        engine_ = std::make_unique<CCorvelEngine>();
        engine_->RegisterUserFunctions();
        QVB::ApplyLanguageMode(QVB::kModeFullEcma);
    }
    void TearDown() override {
        engine_.reset();
        QVB::ApplyLanguageMode(QVB::kModeLegacy);
    }
    // The text of the script's returned value ("" without a return), run in
    // a fresh executer of the session, handed the posted variables.
    std::string Run(const std::string& text, const char* session = "SN1",
                    QVB::DialogVariables* posted = nullptr) {
        QVB::CVVal result;
        engine_->EvalScriptText(result, text, session, posted);
        return result.GetString();
    }

    std::unique_ptr<CCorvelEngine> engine_;
};
