/*
 * Answers one placeholder name at a time from a fixed order of sources: session store, script
 * evaluation, variable map, translation. The first source that claims the name ends the search,
 * even when its value is empty. Escaping depends on the source, so a new source must decide for
 * itself whether its value is markup or text.
 */
#include "gui/common/simple_text_transformer.h"

#include "foundation/app_services.h"
#include "foundation/gui_escape.h"
#include "foundation/key_path.h"
#include "foundation/store.h"
#include "gui/common/script_placeholders.h"

QVSimpleTextTransformer::QVSimpleTextTransformer(const CNorqString& sessionPath,
                                                 QVB::DialogVariables* variables)
    : QVTextReplacer(CNorqString(), CNorqString()), m_sessionPath(sessionPath),
      m_variables(variables) {}

bool QVSimpleTextTransformer::GetReplacement(const CNorqString& name, CNorqString& out, void*) {
    out.clear();
    if (name.size() >= 3 && name.compare(0, 2, "*.") == 0) {
        GetGlobalStore().GetString(JoinStoragePath(m_sessionPath, name.substr(2)).c_str(), out);
        if (m_escapeForGui)
            EscapeMarkupForGuiXml(out);
        return true;
    }
    // Raw placeholders are not allowed here, so a "***.PATH" name goes on to the variable map and
    // the translation.
    const QVGui::ScriptPlaceholder kind =
        QVGui::EvalScriptPlaceholder(name, m_sessionPath, m_variables, false, out);
    if (kind == QVGui::ScriptPlaceholder::Expression && m_escapeForGui)
        EscapeMarkupForGuiXml(out);
    if (kind != QVGui::ScriptPlaceholder::None)
        return true;
    if (m_variables) {
        if (const auto at = m_variables->find(name); at != m_variables->end()) {
            // A variable's value goes out as it stands, even with the GUI escape on.
            out = at->second;
            return true;
        }
    }
    GetApp()->Translate(out, name, 0);
    if (m_escapeForGui) {
        // Auto-quoting applies only with the GUI escape off. With "'" in the set and "\" as escape
        // character, "it's" becomes "it\'s".
        EscapeMarkupForGuiXml(out);
    } else if (!m_autoQuoteChars.empty() && GetEscapeChar() &&
               out.find_first_of(m_autoQuoteChars) != CNorqString::npos) {
        // One pass over the text, so that an escape character that is itself
        // in the set is not escaped again for each later character.
        CNorqString quoted;
        quoted.reserve(out.size() + 8);
        for (const char c : out) {
            if (m_autoQuoteChars.find(c) != CNorqString::npos)
                quoted.push_back(GetEscapeChar());
            quoted.push_back(c);
        }
        out.swap(quoted);
    }
    return true;
}
