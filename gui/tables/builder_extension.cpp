// Builder extensions and the template-file builder.
#include "gui/tables/builder_extension.h"

#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "gui/dialogvars/dialog_vars_transformer.h"
#include "server/storage_submit.h"

#include <strings.h>

namespace {

// Keeps the process-wide map from names to builder extensions, forwards submits to the extension
// found there, and expands a template file into a page file. Lookup, submit and registration share
// this one map, which is a function-local static so that it exists before its first use, even
// during static initialisation. Registering also installs the hook through which the mask submit
// reaches the extensions. BuildFile sets up language and charset variables first, because the
// transformer it then creates works on the same variable map.
std::map<CNorqString, IXMLBuilderExtension*>& Registry() {
    static std::map<CNorqString, IXMLBuilderExtension*> registry;
    return registry;
}

// The mask submit (below this library) reaches the extensions through here.
bool SubmitToExtension(const CNorqString& name, const CNorqString& sessionPath,
                       const std::map<CNorqString, CNorqString>& row,
                       std::map<CNorqString, CNorqString>& parameters) {
    // The request only borrows the row and the parameters by address, so an extension must not
    // keep these pointers after Submit returns.
    CBuilderSubmitRequest request;
    request.sessionPath = sessionPath;
    request.row = &row;
    request.parameters = &parameters;
    return CallBuilderExtension(name, request);
}

} // namespace

bool RegisterBuilderExtension(const CNorqString& name, IXMLBuilderExtension* extension) {
    // The hook is set on each call, also on a removal. It is the same function each time, so
    // repeating it changes nothing.
    SetBuilderSubmitHook(&SubmitToExtension);
    if (extension)
        Registry()[name] = extension;
    else
        Registry().erase(name);
    return true;
}

bool CallBuilderExtension(const CNorqString& name, const CBuilderSubmitRequest& request) {
    IXMLBuilderExtension* extension = FindBuilderExtension(name);
    return extension && extension->Submit(request);
}

const std::map<CNorqString, IXMLBuilderExtension*>& GetBuilderExtensions() {
    return Registry();
}

IXMLBuilderExtension* FindBuilderExtension(const CNorqString& name) {
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

bool PreparePageVariables(const CNorqString& sessionPath, CDialogVariableMap* variables) {
    CQVSStore& store = GetGlobalStore();
    const CNorqString languagePath = JoinStoragePath(sessionPath, "QVCURRENTLANGUAGE");
    CNorqString language;
    store.GetString(languagePath.c_str(), language);
    GetApp()->SetLanguage(language);
    // The language is read back from the application, so the map and the store get what the
    // application reports, which need not be the text that was stored before.
    const CNorqString current = GetApp()->GetLanguage();
    if (variables)
        (*variables)["QVCURRENTLANGUAGE"] = current;
    store.SetString(languagePath.c_str(), current);
    CNorqString screen;
    store.GetString("CATALOG.ENCODING.SCREEN", screen);
    if (variables) {
        (*variables)["CHARSET"] = screen;
        (*variables)["appencoding"] = screen;
    }
    return strcasecmp(screen.c_str(), "utf-8") == 0;
}

CXMLBuilder::CXMLBuilder(const CNorqString& sessionPath, CDialogVariableMap* variables,
                         const CNorqString& dialogId)
    : m_dialogId(dialogId), m_sessionPath(sessionPath), m_variables(variables) {}

CXMLBuilder::~CXMLBuilder() = default;

bool CXMLBuilder::BuildFile(const CNorqString& inFile, const CNorqString& outFile) {
    PreparePageVariables(m_sessionPath, m_variables);
    CBigNorqStringBuffer buffer(0x40000, 0x20000, 25);
    CNorqString text;
    ReadFileToString(inFile, text);
    m_transformer.reset();
    m_transformer = CreateDialogVarsTransformer(m_sessionPath, m_variables, m_dialogId, true);
    if (!m_transformer)
        return false;
    CXMLDialogVarsTransformer::OpenForPasses(text);
    buffer.SwapText(text);
    // A replaced value can bring in further variables, so passes repeat until one replaces
    // nothing. The limit of eleven ends the loop for variables that keep producing each other.
    for (int pass = 0; pass < kMaxPasses; ++pass)
        if (m_transformer->ReplaceInBuffer(buffer) == 0)
            break;
    // This pass must come last: from here on unknown variables are no longer kept, so an earlier
    // switch would take them away from later "$" passes.
    m_transformer->SetDelimiters("~", "~");
    m_transformer->SetKeepUnknown(false);
    m_transformer->ReplaceInBuffer(buffer);
    buffer.SwapText(text);
    m_transformer->InjectOnLoadScripts(text);
    CXMLDialogVarsTransformer::ReleaseSealed(text);
    m_transformer.reset();
    if (!WriteBufferToFile(outFile, text.data(), text.size())) {
        LogPrintf(GetLogFile(), "[DRALO: the page file %s cannot be written]\n", outFile.c_str());
        return false;
    }
    return true;
}
