// The mask of one request: its events (DLG_EVENT rows) and its page.
#include "server/custom_html_dialog.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"
#include "foundation/desktop.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "platform/paths.h"
#include "script/engine.h"
#include "server/special_functions.h"
#include "server/storage_submit.h"

#include <memory>

namespace {

CNorqString At(const CNorqString& path, const char* key) {
    return JoinStoragePath(path, key);
}

} // namespace

// Keeps a reference to the caller's map, which has to outlive the dialog and is changed by it:
// OnEvent may empty it and BuildPage adds entries. No method here fills m_mask, so it is to be set
// from outside before Open or Submit.
CQVCustomHTMLDialog::CQVCustomHTMLDialog(RequestParameterMap& parameters, bool pageRequest)
    : m_pageRequest(pageRequest), m_parameters(parameters) {}

CQVCustomHTMLDialog::~CQVCustomHTMLDialog() = default;

// The page is built whatever OnEvent answers, so an INIT action that sets DOACTION to "false" does
// not suppress it, unlike in Submit.
bool CQVCustomHTMLDialog::Open(const CNorqString& storagePath, const CNorqString& stepText,
                               const CNorqString& sessionId, CNorqString& page) {
    m_storagePath = storagePath;
    m_stepText = stepText;
    m_sessionId = sessionId;
    CNorqString event = "INIT";
    OnEvent(event);
    return BuildPage(page);
}

// The passed event is overwritten with QVSUBMITEVENT, or emptied when the request has none, and
// comes back as the actions left it. When OnEvent answers false, page keeps the caller's value.
bool CQVCustomHTMLDialog::Submit(const CNorqString& storagePath, CNorqString& event,
                                 const CNorqString&, const CNorqString& stepText,
                                 const CNorqString& sessionId, CNorqString& page) {
    m_storagePath = storagePath;
    m_stepText = stepText;
    m_sessionId = sessionId;
    // Has to come before OnEvent, which may clear the parameters, and lets the actions find the
    // submitted values in the store.
    StoreSubmit(storagePath);
    auto it = m_parameters.find("QVSUBMITEVENT");
    event = it == m_parameters.end() ? CNorqString() : it->second;
    if (OnEvent(event))
        BuildPage(page);
    return true;
}

bool CQVCustomHTMLDialog::StoreSubmit(const CNorqString& storagePath) {
    // The object is not used again: constructing and destroying it does the storing.
    QVStorageSubmit submit(storagePath, m_parameters);
    return true;
}

// Talks to the actions through the store: writes the event, the mask and DOACTION below the
// storage path, runs the DLG_EVENT rows in record order, then reads EVENT and DOACTION back. An
// action steers the result by overwriting these keys; no value of them stops the remaining rows.
bool CQVCustomHTMLDialog::OnEvent(CNorqString& event) {
    const CNorqString& p = m_storagePath;
    CQVSStore& store = GetGlobalStore();
    CNorqString action = event.CompareNoCase("WM_CLOSE") == 0 ? "false" : "true";
    store.SetString(At(p, "stateid"), m_stepText);
    store.SetString(At(p, "sessionid"), m_sessionId);
    store.SetString(At(p, "EVENT"), event);
    store.SetString(At(p, "DOACTION"), action);
    store.SetString(At(p, "AKTUELLE_MASKE"), m_mask);
    // Reset for each event; an action may put another name here, and BuildPage then uses that
    // template.
    store.SetString(At(p, "QVTEMPLATE"), m_mask);
    CAppServices* app = GetApp();
    CNorqString language;
    store.GetString(At(p, "QVCURRENTLANGUAGE"), language);
    if (!language.empty())
        app->SetLanguage(language);
    else
        store.SetString(At(p, "QVCURRENTLANGUAGE"), app->GetLanguage());
    int keep = 0;
    // Read before the actions run, so a value that an action sets counts from the next event on.
    store.GetInt(At(p, "QV_KEEP_DLGVARS"), keep);
    {
        VemoSpecialFunctions dispatcher(m_parameters, p, m_mask);
        CDBServer* server = app->GetDBServer();
        IRecSet* rs = nullptr;
        CDBStringMap variables(m_parameters.begin(), m_parameters.end());
        const long rows =
            server ? server->SelectStatement(rs, "DLG_EVENT", p, variables, 0) : 0;
        // Takes over the record set whatever the row count, so it is freed at the end of the
        // block.
        std::unique_ptr<IRecSet> owned(rs);
        CCorvelEngine* engine = CCorvelEngine::Get();
        if (rows > 0 && rs) {
            for (rs->MoveFirst(); !rs->IsEOF(); rs->MoveNext()) {
                std::string type, name;
                rs->GetValue("action_type", type);
                rs->GetValue("action", name);
                // Any other type, an empty one included, is run as a script; without an engine
                // such rows are skipped.
                if (CNorqString(type).CompareNoCase("C++") == 0) {
                    Log() << "VemoSpecialFunctions::Execute(" << name << ")\n";
                    dispatcher.Execute(name);
                } else if (engine) {
                    QVB::CVVal result;
                    engine->ExecScript(result, &m_parameters, p, name);
                }
            }
        }
    }
    store.GetString(At(p, "EVENT"), event);
    store.GetString(At(p, "DOACTION"), action);
    // The page scripts then start with only the two ids that BuildPage enters.
    if (keep == 0)
        m_parameters.clear();
    // Only "true", in upper or lower case, asks for a page; a value such as "1" does not.
    return action.CompareNoCase("true") == 0;
}

bool CQVCustomHTMLDialog::BuildPage(CNorqString& page) {
    const CNorqString& p = m_storagePath;
    CQVSStore& store = GetGlobalStore();
    CAppServices* app = GetApp();
    CNorqString name;
    store.GetString(At(p, "QVTEMPLATE"), name);
    // A ready-made page: cache/<T>.htm below the program folder (names that
    // would leave the cache folder are not looked for).
    if (!name.empty() && name.find_first_of("/\\") == std::string::npos &&
        name.find("..") == std::string::npos) {
        const CNorqString cached = app->GetProgramFolderWithSlash() + "cache/" + name + ".htm";
        if (FileExists(CUtf8Conv(cached.c_str()))) {
            page = cached;
            store.SetString(At(p, "QVHTMLTEMPFILE"), page);
            return true;
        }
    }
    CNorqString file = name;
    // "MASK1" becomes "MASK1.xml", while "a.html" stays because it contains ".htm". The search
    // minds case, so "M.HTM" becomes "M.HTM.xml".
    if (file.find(".htm") == std::string::npos && file.find(".xml") == std::string::npos)
        file += ".xml";
    page.clear();
    m_parameters["stateid"] = m_stepText;
    m_parameters["sessionid"] = m_sessionId;
    CNorqString folder;
    store.GetString("CATALOG.TEMPLATES.DIR", folder);
    // A configured folder is joined to the file name as it stands, so it needs its own closing
    // separator; only the default gets one added.
    if (folder.empty()) {
        // The default folder, found without regard to case.
        folder = platform::ResolvePath("catalog\\system\\TEMPLATES\\");
        if (folder.empty() || folder.back() != '/')
            folder += "/";
    }
    const CNorqString input =
        file.find_first_of("/\\") != std::string::npos ? file : folder + file;
    // The id stays the mask's own even when an action changed QVTEMPLATE; only the input file
    // follows the template.
    store.SetString(At(p, "DRALOTRANSFORM.DLG_ID"), m_mask);
    store.SetString(At(p, "DRALOTRANSFORM.INFILE"), input);
    store.SetString(At(p, "DRALOTRANSFORM.RESULT_TYPE"), m_pageRequest ? "HTML" : "AUTO");
    CCorvelEngine* engine = CCorvelEngine::Get();
    if (engine) {
        QVB::CVVal result;
        engine->ExecScript(result, &m_parameters, p, "BuildDlgVars");
    }
    // A mask's page is about to be shown: the splash has done its work.
    GetDesktop()->CloseSplash();
    if (engine) {
        QVB::CVVal transformed;
        engine->ExecScript(transformed, &m_parameters, p, "DRALOTRANSFORM");
        // The page name was cleared above, so a failed script leaves it empty; the return value is
        // true all the same, and a caller can tell the failure only by the empty name.
        if (engine->GetLastStatus() == CCorvelEngine::kRanOk)
            page = transformed.GetString();
    }
    return true;
}
