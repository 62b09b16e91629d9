/*
 * Turns expression texts into result texts by handing them to one process-wide script engine, and
 * keeps the evaluators that do so in a registry by name. An evaluator cuts the expression at its
 * first ':' and then either runs that part as code or takes it as the id of a stored script, which
 * is read from the default database once and then kept. Without an installed engine a run gives
 * the empty text. The registry fills itself on first access, while the engine has to be set
 * separately before results can be expected.
 */
#include "database/evaluator.h"

#include "database/record_set.h"
#include "database/sql_params.h"
#include "database/unit_server.h"
#include "foundation/constants.h"

namespace {

IQVScriptEvaluation* s_engine = nullptr;

// The first ':'-separated part of an expression.
CNorqString FirstPart(const CNorqString& expression) {
    // Without a ':' find gives npos and substr takes the whole text: "12:a:b" gives "12", "12"
    // stays "12" and ":a" gives the empty text.
    return expression.substr(0, expression.find(':'));
}

CNorqString Run(const CNorqString& text, IQVContext* context) {
    IQVScriptEvaluation* engine = GetScriptEvaluation();
    return engine ? engine->EvalInContext(text, context) : CNorqString();
}

bool IsDigits(const CNorqString& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool ScriptResultIsTrue(const CNorqString& text) {
    return !(text.empty() || text == "0" || text == "false" || text == "undefined" ||
             text == "null");
}

bool IQVScriptEvaluation::EvalTruthInContext(const CNorqString& text, IQVContext* context) {
    return ScriptResultIsTrue(EvalInContext(text, context));
}

IQVScriptEvaluation* GetScriptEvaluation() {
    return s_engine;
}

void SetScriptEvaluation(IQVScriptEvaluation* engine) {
    s_engine = engine;
}

CNorqString& CEvalVBScriptDirect::Evaluate(CNorqString& out, const CNorqString& expression,
                                           IQVContext* context) {
    const CNorqString text = FirstPart(expression);
    out = text.empty() ? CNorqString() : Run(text, context);
    return out;
}

CNorqString& CEvalVBScript::Evaluate(CNorqString& out, const CNorqString& expression,
                                     IQVContext* context) {
    out.clear();
    const CNorqString id = FirstPart(expression);
    if (id.empty())
        return out;
    auto it = m_cache.find(id);
    if (it == m_cache.end()) {
        // An id of digits is a number; any other id an SQL string literal.
        const std::string sql = std::string("SELECT SCRIPT FROM SCRIPTS WHERE ID=") +
                                (IsDigits(id) ? std::string(id) : SqlQuote(id));
        CDBRecSet rs;
        // A count of zero or less leaves out empty and caches nothing, so the same id is looked up
        // again next time.
        if (SelectOnDefaultDatabase(sql, rs) <= 0)
            return out;
        rs.MoveFirst();
        it = m_cache.emplace(id, rs.GetString(0)).first;
    }
    out = Run(it->second, context);
    return out;
}

void CEvalServer::CreateEvalServer() {
    RegisterEvaluator(QV_EVAL, new CEvalVBScript());
    RegisterEvaluator(QV_EVALD, new CEvalVBScriptDirect());
}

bool CEvalServer::RegisterEvaluator(const CNorqString& name, IEvaluator* evaluator) {
    std::unique_ptr<IEvaluator> owned(evaluator);
    if (!evaluator || name.empty())
        return false;
    m_evaluators[name] = std::move(owned);
    return true;
}

IEvaluator* CEvalServer::Find(const CNorqString& name) const {
    auto it = m_evaluators.find(name);
    return it == m_evaluators.end() ? nullptr : it->second.get();
}

CEvalServer& GetEvalServer() {
    // The initialiser runs once, even when several threads come first together, so no caller gets
    // the registry before both evaluators are in it.
    static CEvalServer* server = [] {
        static CEvalServer s;
        s.CreateEvalServer();
        return &s;
    }();
    return *server;
}
