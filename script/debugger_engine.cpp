// The debugger over the script engine: the engine services it needs and
// the installation of its factory and the interpreter's hooks.
#include "script/debugger_engine.h"
#include "foundation/app_services.h"
#include "script/debugger.h"
#include "script/executer.h"

namespace {

// Script names, texts, files, evaluation, labels, the message-box switch and the program folder
// come from the engine; the executer count and the exit state come from CCorvelExecuter and the
// application.
class EngineDebuggerHost final : public DebuggerHost {
public:
    explicit EngineDebuggerHost(CCorvelEngine& engine) : m_engine(engine) {}

    CNorqString ScriptName(int32_t atom) override { return m_engine.ScriptNameOfAtom(atom); }
    int32_t InternScriptName(const CNorqString& name) override {
        return m_engine.InternUnitName(name);
    }
    bool LoadScriptText(const CNorqString& name, CNorqString& text) override {
        return m_engine.LoadScriptText(name, true, text);
    }
    bool ResolveScriptFile(const CNorqString& name, CNorqString& path) override {
        return m_engine.ResolveScriptFile(name, path);
    }
    bool EvalText(CCorvelExecuter* executer, QVB::CVVal& result, const CNorqString& text) override {
        return m_engine.EvalText(executer, result, text.data(), text.size(),
                                 CCorvelEngine::kEvalPlain);
    }
    int32_t ActiveExecuters() override { return CCorvelExecuter::ActiveCount(); }
    void BreakpointLabels(std::vector<CNorqString>& labels) override {
        // Only the key of each pair is used; the labels are appended, so whatever the caller's
        // vector already holds stays in it.
        for (const auto& [key, script] : m_engine.BreakpointLabels())
            labels.push_back(QVB::AtomToKey(key));
    }
    void SetShowErrorMessages(bool on) override { m_engine.SetShowErrorMessages(on); }
    CNorqString ProgramFolder() override { return m_engine.programFolder; }
    bool ApplicationExiting() override { return GetApp()->IsExiting(); }

private:
    // Held by reference, so the engine must outlive this host.
    CCorvelEngine& m_engine;
};

// The engine's debugger owns the services it runs on.
class EngineDebugger final : public Debugger {
public:
    // The base class is initialised before the member, so host.get() is read while host still owns
    // the object; the move afterwards only transfers ownership and leaves the base's pointer
    // valid.
    EngineDebugger(std::unique_ptr<DebuggerHost> host, CCorvelExecuter* executer)
        : Debugger(host.get(), executer), m_host(std::move(host)) {}

private:
    std::unique_ptr<DebuggerHost> m_host;
};

} // namespace

void InstallEngineDebugger() {
    CCorvelEngine::debuggerFactory = [](CCorvelEngine& engine,
                                        CCorvelExecuter* executer) -> IScriptDebugger* {
        return new EngineDebugger(std::make_unique<EngineDebuggerHost>(engine), executer);
    };
    // Returns null when there is no engine, and also when the engine's debugger is missing or is
    // some other IScriptDebugger, because the dynamic_cast then yields null.
    Debugger::InstallHooks([](CCorvelExecuter* executer) -> Debugger* {
        CCorvelEngine* engine = CCorvelEngine::Get();
        if (!engine)
            return nullptr;
        engine->CreateDebugger(executer);
        return dynamic_cast<Debugger*>(engine->GetDebugger());
    });
}
