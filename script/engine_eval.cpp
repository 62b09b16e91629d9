// Evaluation of script texts: EvalText and its wrappers.
#include "foundation/log_file.h"
#include "foundation/qv_context.h"
#include "script/engine.h"
#include "script/engine_caches.h"
#include "script/tree_node.h"

#include <vector>

namespace {

// How much of an evaluated text may reach a log line or an error message:
// request texts may hold passwords, so the part shown is also masked.
constexpr size_t kShownTextBytes = 80;

CNorqString Shown(const char* text, size_t length) {
    return MaskSecrets(CNorqString(std::string(text, std::min(length, kShownTextBytes))));
}

// The name of the first call in the tree that restricted evaluation
// refuses; empty when there is none. Safe evaluation refuses every
// built-in call, expression evaluation the restricted ones; both refuse
// the statements that run other scripts or functions by name.
CNorqString RefusedCall(TreeNode* root, int flags) {
    std::vector<TreeNode*> stack{root};
    while (!stack.empty()) {
        TreeNode* node = stack.back();
        stack.pop_back();
        switch (node->GetOp()) {
        case QVB::NodeOp::ScriptExec:
            return "scriptexec";
        case QVB::NodeOp::CoScriptExec:
            return "coscriptexec";
        case QVB::NodeOp::FunctionExec:
            return "functionexec";
        default:
            break;
        }
        if (QVB::IFunction* fn = node->GetFunction()) {
            if (QVB::CorvelUserFn* builtin = fn->Registration()) {
                if ((flags & CCorvelEngine::kEvalExpression) ? builtin->m_restricted != 0 : true)
                    return builtin->m_name;
            }
        }
        for (TreeNode* child : node->Children())
            if (child)
                stack.push_back(child);
    }
    return CNorqString();
}

// Marks every node of a tree parsed by restricted evaluation, so that
// restricted native classes and static methods refuse its calls.
void MarkRestricted(TreeNode* root) {
    std::vector<TreeNode*> stack{root};
    while (!stack.empty()) {
        TreeNode* node = stack.back();
        stack.pop_back();
        node->AddFlags(QVB::kNodeRestricted);
        for (TreeNode* child : node->Children())
            if (child)
                stack.push_back(child);
    }
}

} // namespace

bool CCorvelEngine::EvalText(CCorvelExecuter* executer, QVB::CVVal& result, const char* text,
                             size_t length, int flags) {
    if (!executer)
        executer = CCorvelExecuter::Current();
    if (!executer || !text || length == 0 || (length == 2 && text[0] == '(' && text[1] == ')'))
        return false;
    // The text reads and writes the current function's variables by name.
    executer->SpillFrames(false);
    // Runs and evaluations share the parser's state: both hold the engine
    // lock.
    std::lock_guard<std::recursive_mutex> lock(m_engineLock);
    ++runningScripts;
    if (userFunctions.empty())
        RegisterUserFunctions();

    const bool restricted = (flags & (kEvalSafe | kEvalExpression)) != 0;
    const char* scriptName = restricted ? kTmpScriptSafe : kTmpScript;
    const uint8_t savedDebugger = QVB::g_debuggerActive;
    const bool savedShow = reporter.showErrorMessages;
    const bool savedParseOk = reporter.parseOk;
    const int32_t savedErrors = reporter.errorCount;
    QVB::ScriptSource* savedSource = m_evalSource;
    const QVB::SharedTree savedTree = executer->CurrentTree();
    auto restore = [&] {
        executer->SetCurrentTree(savedTree);
        QVB::g_debuggerActive = savedDebugger;
        reporter.showErrorMessages = savedShow;
        reporter.parseOk = savedParseOk;
        reporter.errorCount = savedErrors;
        m_evalSource = savedSource;
        --runningScripts;
    };

    QVB::ScriptSource source(scriptName, CNorqString(std::string(text, length)));
    m_evalSource = &source;
    reporter.parseOk = true;
    reporter.showErrorMessages = (flags & kEvalShowErrors) != 0;
    reporter.errorCount = 0;
    m_parser.ResetCounters();
    m_parser.Begin(source);
    bool ok = false;
    try {
        QVB::SharedTree tree;
        const int32_t first = m_parser.Current().code;
        if (first != QVB::Tok::RBrace && first != QVB::Tok::Eof) {
            tree.reset(m_parser.ParseBlock(true, text[0] != '{'));
            // The value is wanted: of the root, and of the last statement
            // when the root is a statement list.
            if (tree) {
                tree->RemoveFlags(QVB::kNodeResultUnused);
                if (tree->GetOp() == QVB::NodeOp::Block && tree->LastChild())
                    tree->LastChild()->RemoveFlags(QVB::kNodeResultUnused);
            }
        }
        const int32_t evalError = QVB::KeyToAtom("EvalError");
        if (tree)
            tree->SetScriptKey(QVB::KeyToAtom(scriptName));
        if (reporter.errorCount == 0 && m_parser.ParseOk()) {
            CNorqString refused = tree ? RefusedCall(tree.get(), flags) : CNorqString();
            if (m_parser.OpenBraces() != m_parser.CloseBraces()) {
                CNorqString message;
                message.Format("bracket/block error: %d x {  !=  %d x } in source: ",
                               m_parser.OpenBraces(), m_parser.CloseBraces());
                executer->RaiseError(evalError, message + Shown(text, length), true);
            } else if (restricted && !refused.empty()) {
                Log() << "[CORVEL: eval error: restricted function '" << refused << "']\n";
            } else if (tree) {
                if (restricted)
                    MarkRestricted(tree.get());
                executer->SetCurrentTree(tree);
                executer->Evaluate(tree.get());
                if (QVB::CVVal* value = tree->ResultPtr())
                    result.Assign(*value, true);
                else if (TreeNode* last = tree->LastChild(); last && last->ResultPtr())
                    result.Assign(*last->ResultPtr(), true);
                else
                    result.SetInt(0);
                ok = true;
            }
        } else {
            executer->RaiseError(evalError, "parse failed, source: " + Shown(text, length) + "...",
                                 true);
        }
    } catch (...) {
        Log() << "[CORVEL: Eval Exception in: " << Shown(text, length) << "]\n";
        restore();
        executer->RaiseError(QVB::KeyToAtom("EvalError"), Shown(text, length), true);
        return false;
    }
    restore();
    return ok;
}

bool CCorvelEngine::EvalString(CCorvelExecuter* executer, const CNorqString& text,
                               QVB::CVVal& result, int flags, int) {
    return EvalText(executer, result, text.data(), text.size(), flags);
}

QVB::CVVal& CCorvelEngine::EvalScriptText(QVB::CVVal& result, const CNorqString& text,
                                          const CNorqString& sessionPath,
                                          CorvelDialogVars* dialogVariables) {
    CCorvelExecuter executer(dialogVariables, sessionPath, nullptr, CNorqString());
    QVB::CVVal value;
    EvalText(&executer, value, text.data(), text.size(), kEvalShowErrors);
    // Only an explicit return gives a value.
    if ((executer.GetState() & CCorvelExecuter::kReturn) && executer.ValueStackSize() > 0)
        result.Assign(executer.ValueStackTop(), true);
    else
        result.SetEmptyString();
    return result;
}

namespace {

// Runs an evaluation with the context's values as dialog variables, written back afterwards.
template <typename Run> void WithContextVariables(IQVContext* context, Run run) {
    CorvelDialogVars variables;
    CQVContextValueMap* map = context ? context->GetValueMap() : nullptr;
    if (map)
        for (const auto& [name, value] : *map)
            variables[name] = value;
    run(context ? context->GetSessionPath() : CNorqString(), map ? &variables : nullptr);
    if (map)
        for (const auto& [name, value] : variables)
            (*map)[name] = value;
}

} // namespace

CNorqString CCorvelEngine::EvalInContext(const CNorqString& text, IQVContext* context) {
    if (text.empty())
        return CNorqString();
    QVB::CVVal result;
    WithContextVariables(context, [&](const CNorqString& session, CorvelDialogVars* variables) {
        EvalScriptText(result, text, session, variables);
    });
    return result.GetString();
}

bool CCorvelEngine::EvalTruthInContext(const CNorqString& text, IQVContext* context) {
    if (text.empty())
        return false;
    QVB::CVVal value;
    if (CCorvelExecuter* running = CCorvelExecuter::Current())
        return EvalText(running, value, text.data(), text.size(), kEvalExpression) &&
               value.ToBool();
    bool ok = false;
    WithContextVariables(context, [&](const CNorqString& session, CorvelDialogVars* variables) {
        CCorvelExecuter executer(variables, session, nullptr, CNorqString());
        ok = EvalText(&executer, value, text.data(), text.size(), kEvalExpression);
    });
    return ok && value.ToBool();
}
