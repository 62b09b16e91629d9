/*
 * Turns placeholder names that stand for script into the text their evaluation gives. The form of
 * the name picks the route: starred names go to the engine as expressions, a braced block runs
 * inside the script now running on the thread or, with none running, as a script text of its own.
 * The returned kind tells the caller whether the value still needs escaping, and for None the
 * caller goes on to its other sources.
 */
#include "gui/common/script_placeholders.h"

#include "script/cvval.h"
#include "script/engine.h"

namespace QVGui {

namespace {

// An undefined result, also the one left when there is no engine, gives empty text.
CNorqString ResultText(const QVB::CVVal& result) {
    return result.IsUndefined() ? CNorqString() : CNorqString(result.GetString());
}

} // namespace

ScriptPlaceholder EvalScriptPlaceholder(const CNorqString& name, const CNorqString& sessionPath,
                                        QVB::DialogVariables* variables, bool allowRaw,
                                        CNorqString& out) {
    if (name.size() < 3)
        return ScriptPlaceholder::None;
    const bool twoStars = name.compare(0, 3, "**.") == 0;
    // The two forms exclude each other: the third character is "." in one and "*" in the other.
    const bool threeStars = allowRaw && name.size() >= 4 && name.compare(0, 4, "***.") == 0;
    if (twoStars || threeStars) {
        QVB::CVVal result;
        if (CCorvelEngine* engine = CCorvelEngine::Get())
            engine->EvalString(CCorvelExecuter::Current(),
                               threeStars ? CNorqString(name.substr(1)) : name, result,
                               CCorvelEngine::kEvalExpression);
        out = ResultText(result);
        return twoStars ? ScriptPlaceholder::Expression : ScriptPlaceholder::Raw;
    }
    if (name.front() != '{' || name.back() != '}')
        return ScriptPlaceholder::None;
    QVB::CVVal result;
    if (CCorvelEngine* engine = CCorvelEngine::Get()) {
        if (CCorvelExecuter* running = CCorvelExecuter::Current()) {
            // The block is called as a function body; the parentheses make
            // the function an expression for our parser, which reads
            // "function" at the start of a statement as a declaration.
            const CNorqString text = "(function()" + name + ")().toString()";
            engine->EvalText(running, result, text.data(), text.size(),
                             CCorvelEngine::kEvalExpression);
        } else {
            // Only this route needs the session path and the variables.
            engine->EvalScriptText(result, name, sessionPath, variables);
        }
    }
    out = ResultText(result);
    return ScriptPlaceholder::Block;
}

} // namespace QVGui
