// Builder extensions: dialog-variable kinds produced by named builders
// (tables of configurator rows, bills of materials, database tables, unit
// tables, transposed tables) instead of the dialog-variables transformer.
//
// One process-wide registry maps a name to an extension (not owned). Every
// new dialog-variables transformer calls Init of each registered extension
// in name order; a declared variable whose kind equals a registered name
// (exactly, case-sensitive) goes to that extension's OnTag; the mask submit
// hands a table's submitted values back through CallBuilderExtension.
//
// CXMLBuilder is the template-file builder: it expands a template file's
// dialog variables and writes the result.
#pragma once

#include "foundation/norq_string.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CXMLDialogVarsTransformer;

using CDialogVariableMap = std::map<CNorqString, CNorqString>;

// What the mask submit hands an extension: the session, the table
// control's declaration row (column name to text) and the request's
// parameters.
struct CBuilderSubmitRequest {
    CNorqString sessionPath;
    const std::map<CNorqString, CNorqString>* row = nullptr;
    std::map<CNorqString, CNorqString>* parameters = nullptr;
};

class IXMLBuilderExtension {
public:
    virtual ~IXMLBuilderExtension() = default;
    // A declared variable of the extension's kind: fields is the declaration
    // row, placeholder the variable's name, output the text to fill.
    virtual bool OnTag(const std::vector<std::string>& fields, const CNorqString& placeholder,
                       CNorqString& output, void* extra) = 0;
    virtual bool Submit(const CBuilderSubmitRequest& request) = 0;
    // Called for every new transformer: the extension keeps the session and
    // the variable map (valid for that transformer's life) and may put its
    // own variables into the map.
    virtual bool Init(const CNorqString& sessionPath, const CNorqString& maskName,
                      CDialogVariableMap* variables) = 0;
};

// With an extension the name's entry is set (an earlier one is neither
// deleted nor returned); with null the entry is removed. Always true.
bool RegisterBuilderExtension(const CNorqString& name, IXMLBuilderExtension* extension);
// Submit of the extension registered under the name; false for an unknown
// name.
bool CallBuilderExtension(const CNorqString& name, const CBuilderSubmitRequest& request);
// The registry in name order (byte-wise).
const std::map<CNorqString, IXMLBuilderExtension*>& GetBuilderExtensions();
// The extension registered under exactly this name, or null.
IXMLBuilderExtension* FindBuilderExtension(const CNorqString& name);

class CXMLBuilder {
public:
    CXMLBuilder(const CNorqString& sessionPath, CDialogVariableMap* variables,
                const CNorqString& dialogId);
    virtual ~CXMLBuilder();

    // Expands the input file's dialog variables ("$" passes while they
    // replace something, eleven at most, then one "~" pass that translates
    // what stayed unknown) and writes the text to the output file. False
    // when no transformer could be made or the output cannot be written.
    virtual bool BuildFile(const CNorqString& inFile, const CNorqString& outFile);

    // The number of "$" passes of one build.
    static constexpr int kMaxPasses = 11;

private:
    CNorqString m_dialogId;
    CNorqString m_sessionPath;
    std::unique_ptr<CXMLDialogVarsTransformer> m_transformer;
    CDialogVariableMap* m_variables;
};

// Reads <session>.QVCURRENTLANGUAGE, hands it to the application's language,
// puts the application's current language into the map and stores it back;
// then CHARSET and appencoding = CATALOG.ENCODING.SCREEN. Answers whether
// that setting is "utf-8" (any case).
bool PreparePageVariables(const CNorqString& sessionPath, CDialogVariableMap* variables);
