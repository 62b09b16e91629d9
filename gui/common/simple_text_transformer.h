// The placeholder replacer that script texts use (the script class
// TextReplacer): names between delimiters are answered from the session's
// part of the data store ("*.PATH"), from script evaluation ("**.PATH" and
// "{ block }"), from a variable map, or from the application's
// translation.
#pragma once

#include "foundation/text_replacer.h"
#include "script/executer.h"

class QVSimpleTextTransformer : public QVTextReplacer {
public:
    // variables may be null; it is not owned and must outlive the object.
    QVSimpleTextTransformer(const CNorqString& sessionPath, QVB::DialogVariables* variables);

    // Always true: missing values and failed evaluations give "".
    bool GetReplacement(const CNorqString& name, CNorqString& out, void* extra) override;

    void SetEscapeForGui(bool on) { m_escapeForGui = on; }
    bool GetEscapeForGui() const { return m_escapeForGui; }
    void SetAutoQuoteChars(const CNorqString& chars) { m_autoQuoteChars = chars; }
    const CNorqString& GetAutoQuoteChars() const { return m_autoQuoteChars; }
    void SetVariables(QVB::DialogVariables* variables) { m_variables = variables; }

private:
    CNorqString m_sessionPath;
    QVB::DialogVariables* m_variables;
    bool m_escapeForGui = true;
    CNorqString m_autoQuoteChars;
};
