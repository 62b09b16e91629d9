#pragma once
// Named evaluators: objects that turn an expression text into a result text by running Corvel
// code through the script engine. "EVAL" runs a script of the catalogue table SCRIPTS by id,
// "EVALD" runs the text itself.

#include "foundation/norq_string.h"
#include "foundation/qv_context.h"

#include <map>
#include <memory>

// What the evaluators need of the script engine: an expression evaluated in a fresh executer
// in a context, its result as text (empty on failure). The engine installs itself.
class IQVScriptEvaluation {
public:
    virtual ~IQVScriptEvaluation() = default;
    virtual CNorqString EvalInContext(const CNorqString& text, IQVContext* context) = 0;
    // An expression's truth: the value of its last statement, evaluated in the running
    // script's context when a script runs, else in a fresh executer in the context. By default
    // the truth of EvalInContext's text (empty, "0", "false", "undefined", "null" are false).
    virtual bool EvalTruthInContext(const CNorqString& text, IQVContext* context);
};
// The truth of a script result text.
bool ScriptResultIsTrue(const CNorqString& text);
// Null until the engine installs itself; evaluations then give the empty text.
IQVScriptEvaluation* GetScriptEvaluation();
void SetScriptEvaluation(IQVScriptEvaluation* engine);

class IEvaluator {
public:
    virtual ~IEvaluator() = default;
    // out := the result of the expression; returns out.
    virtual CNorqString& Evaluate(CNorqString& out, const CNorqString& expression,
                                  IQVContext* context) = 0;
};

// Runs the script stored under an id in the table SCRIPTS; texts are cached for the run.
class CEvalVBScript : public IEvaluator {
public:
    CNorqString& Evaluate(CNorqString& out, const CNorqString& expression,
                          IQVContext* context) override;
    bool IsCached(const CNorqString& id) const { return m_cache.count(id) != 0; }

private:
    std::map<CNorqString, CNorqString> m_cache;
};

// Runs the expression text itself.
class CEvalVBScriptDirect : public IEvaluator {
public:
    CNorqString& Evaluate(CNorqString& out, const CNorqString& expression,
                          IQVContext* context) override;
};

class CEvalServer {
public:
    CEvalServer() = default;
    CEvalServer(const CEvalServer&) = delete;
    CEvalServer& operator=(const CEvalServer&) = delete;

    // Registers "EVAL" and "EVALD".
    void CreateEvalServer();
    // Takes ownership. Null gives false; an empty name deletes the evaluator and gives false;
    // an existing entry's evaluator is deleted and replaced.
    bool RegisterEvaluator(const CNorqString& name, IEvaluator* evaluator);
    IEvaluator* Find(const CNorqString& name) const;

private:
    std::map<CNorqString, std::unique_ptr<IEvaluator>> m_evaluators;
};

// The process-wide registry, built with "EVAL" and "EVALD" on first use.
CEvalServer& GetEvalServer();
