// A session request: the session found or made, the submitted values
// stored, the mask's event and PROCESS run, the page history kept and the
// next page built.
#include "server/internet_session.h"

#include "foundation/app_services.h"
#include "foundation/file_utils.h"
#include "foundation/key_path.h"
#include "foundation/log_file.h"
#include "foundation/store.h"
#include "foundation/tmp_files.h"
#include "script/cvval.h"
#include "script/garbage_collector.h"
#include "script/engine.h"
#include "script/symt.h"
#include "server/catalog_system.h"
#include "server/cd_pages.h"
#include "server/custom_html_dialog.h"
#include "server/http_request.h"

#include <cmath>
#include <cstdlib>
#include <thread>

namespace {


// Looks the name up without adding it, unlike operator[]. A missing name and an empty value both
// come back as empty text, so callers cannot tell them apart.
CNorqString Parameter(const RequestParameterMap& parameters, const char* name) {
    auto it = parameters.find(name);
    return it == parameters.end() ? CNorqString() : it->second;
}

// The answer for an absent key is chosen by the caller: b starts as that answer and is handed to
// GetBool to overwrite.
bool StoreFlag(const char* key, bool missing) {
    bool b = missing;
    GetGlobalStore().GetBool(key, b);
    return b;
}

// Whether a text is a page step: a decimal number (digits, an optional
// minus) of 32 bits.
bool IsStepText(const CNorqString& text) {
    // Index of the first digit: 1 for "-12", 0 for "12".
    const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    // Refuses "" and "-", which have no digit, and more than ten digits, the length of 2147483647.
    // The cap also keeps strtoll below far within its 64-bit range.
    if (text.size() == start || text.size() > start + 10)
        return false;
    for (size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    // Ten digits can still be too large for 32 bits: "4294967296" passes the length test and is
    // refused here.
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    return n >= INT32_MIN && n <= INT32_MAX;
}

// The decimal value of a text; 0 when it is empty or not a number.
int32_t StepOf(const CNorqString& text) {
    // strtol stops at the first character that does not fit, so "12x" would give 12.
    // HandleWebRequest therefore passes only text that IsStepText accepted, or an empty one.
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || n < INT32_MIN || n > INT32_MAX)
        return 0;
    return static_cast<int32_t>(n);
}

void SetMember(Symt* table, const char* name, QVB::CVVal value) {
    table->SetOwnProperty(QVB::KeyToAtom(name), value, Symt::kTake);
}

QVB::CVVal Text(const CNorqString& text) {
    QVB::CVVal v;
    v.SetString(text);
    return v;
}

} // namespace

// Finds or creates the session, lets its HandleWebRequest build the page, and reports success by
// whether page ended up non-empty. False also covers a refused form, a late time-out event and no
// room for a new session. An exception is logged here and does not reach the caller.
bool QVInternetSession::DispatchWebRequest(RequestParameterMap& parameters, CNorqString& page,
                                           CNorqString& contentType, CNorqString& second,
                                           bool cdPrepare, bool pageRequest, Symt* arguments) {
    CQVSStore& store = GetGlobalStore();
    // Read from the outer parameters and outside the try block, because the catch handler logs it
    // too.
    const CNorqString id = Parameter(parameters, "sessionid");
    CNorqString internalTransform;
    store.GetString("CATALOG.UI.INTERNALTRANSFORM", internalTransform);
    // The return value tests page for content, so text left in it by the caller must not count as
    // a result.
    page.clear();
    CQVCatalogSystem* catalog = CQVCatalogSystem::Get();
    try {
        // The holder entries are added empty when missing.
        const CNorqString submitted = parameters["__qvsubmit_values__"];
        const CNorqString submittedUtf8 = parameters["__qvsubmit_values_utf8__"];
        // The values the session works with: the decoded holder entry, or a copy of the parameters
        // when both holders are empty. A decoded form replaces the outer parameters and is not
        // merged with them, so an event name beside the holder is not seen.
        RequestParameterMap effective;
        bool decoded = true;
        if (!submitted.empty())
            decoded = ParseRequestParameters(submitted, effective);
        else if (!submittedUtf8.empty())
            decoded = ParseQueryString(submittedUtf8, effective);
        else
            effective = parameters;
        // A form with more names than the limit is refused as a whole.
        if (!decoded)
            return false;
        QVInternetSession* session = nullptr;
        // Without a catalog no session is looked up or made, and page stays empty.
        if (catalog) {
            if (!id.empty())
                session = catalog->FindSession(id);
            // Second try, for an id that came inside the decoded form. When effective is a plain
            // copy of the parameters, this repeats the first lookup with the same id.
            if (!session) {
                const CNorqString formId = Parameter(effective, "sessionid");
                if (!formId.empty())
                    session = catalog->FindSession(formId);
            }
            if (!session && Parameter(effective, "QVSUBMITEVENT") == "SESSION_TIMEOUT") {
                // The time-out event of a session deleted since: nothing to
                // answer, and no new session for it.
                Log() << "QVInternetSession::HandleWebRequest() time-out event for a session "
                         "that is gone\n";
                return false;
            }
            if (!session) {
                Log() << "QVInternetSession::HandleWebRequest() create session\n";
                // An id sent by the browser is never adopted.
                session = catalog->CreateSession(CNorqString());
                if (!session)
                    return false; // no room: the caller answers 503
                // The start values and the current index are set before INIT_SESSION runs, so the
                // script finds its session prepared. Its result is not used.
                session->InitSessionValues();
                catalog->SetCurrentSessionIndex(session->GetIndex());
                if (CCorvelEngine* engine = CCorvelEngine::Get()) {
                    QVB::CVVal result;
                    engine->ExecScript(result, &effective, session->GetStoragePath(),
                                       "INIT_SESSION", arguments);
                }
            }
        }
        if (session) {
            session->CountRequest();
            session->SetState(kRunning);
            // Needed for a session that was found; for one just created the index is already set.
            catalog->SetCurrentSessionIndex(session->GetIndex());
            session->HandleWebRequest(effective, page, contentType, second, pageRequest,
                                      arguments);
            session->SetState(kWaiting);
        }
        if (cdPrepare) {
            PrepareCdModeStylesheet();
            // Only the exact text "false" turns the replacement on; an absent key leaves the text
            // empty and the page as it is.
            if (internalTransform == "false") {
                Log() << "ReplaceAliases(" << page << ")\n";
                ReplaceAliases(page);
                Log() << "ReplaceAliases(" << page << ") done!\n";
            }
        }
    } catch (...) {
        Log() << "// OnWebRequest() Exeption in HandleWebRequest! sessionid=" << MaskSessionIds(id)
              << "\t thread=" << ThreadIdText() << "\n\n";
    }
    if (catalog && !StoreFlag("CATALOG.AUTOSTARTINTERNETSERVER", false))
        catalog->CleanUp();
    // The result of HandleWebRequest plays no part. If an exception comes after page was set, this
    // still returns true.
    return !page.empty();
}

// Takes the mask the client was looking at from the history by its stateid, lets that mask handle
// the event, then asks PROCESS which mask follows. Always returns true; the caller judges by page.
bool QVInternetSession::HandleWebRequest(RequestParameterMap& parameters, CNorqString& page,
                                         CNorqString& contentType, CNorqString& /*second*/,
                                         bool pageRequest, Symt* arguments) {
    CQVSStore& store = GetGlobalStore();
    CAppServices* app = GetApp();
    const CNorqString& path = m_storagePath;
    const bool verbose = StoreFlag("CATALOG.VERBOSE", true);
    const bool autostart = StoreFlag("CATALOG.AUTOSTARTINTERNETSERVER", false);
    if (CLogFile* log = FindLogFile())
        log->RestartTimer();
    if (verbose)
        Log() << "// HandleWebRequest()\t sessionid=" << MaskSessionIds(m_id)
              << ", thread=" << ThreadIdText() << "\n";
    CNorqString event = Parameter(parameters, "QVSUBMITEVENT");
    const CNorqString eventPar = Parameter(parameters, "QVSUBMITEVENTPAR");
    const CNorqString par1 = Parameter(parameters, "QVSUBMITEVENTPAR1");
    const CNorqString par2 = Parameter(parameters, "QVSUBMITEVENTPAR2");
    const CNorqString par3 = Parameter(parameters, "QVSUBMITEVENTPAR3");
    // Any other text counts as a missing step and adds no history entry:
    // the history keeps page steps only, not whatever a client sends.
    CNorqString stepText = Parameter(parameters, "stateid");
    // An empty stateid is allowed, as a first request has none. It counts as step 0, but its
    // history key is the empty text.
    const bool knownStep = stepText.empty() || IsStepText(stepText);
    if (!knownStep)
        stepText.clear();
    m_pageStep = StepOf(stepText);
    if (verbose)
        Log() << "eventID=" << event << " stateID=" << stepText << "\n";
    // Stays the answer when no page is built.
    CNorqString pageName = "default.html";
    CQVCustomHTMLDialog dialog(parameters, pageRequest);
    dialog.m_stepText = stepText;
    dialog.m_sessionId = m_id;
    dialog.m_storagePath = path;
    CNorqString mask;
    // operator[] adds an empty entry for a step not seen before; the other branch only looks, so a
    // refused text leaves the history unchanged.
    if (knownStep)
        mask = m_maskHistory[stepText];
    else if (auto it = m_maskHistory.find(stepText); it != m_maskHistory.end())
        mask = it->second;
    if (verbose)
        Log() << "AKTUELLE_MASKE=" << mask << "\tpathSession=" << path << "\n";
    store.SetString(JoinStoragePath(path, "AKTUELLE_MASKE"), mask);
    store.SetString(JoinStoragePath(path, "QVSUBMITEVENT"), event);
    store.SetString(JoinStoragePath(path, "QVSUBMITEVENTPAR"), eventPar);
    store.SetString(JoinStoragePath(path, "QVSUBMITEVENTPAR1"), par1);
    store.SetString(JoinStoragePath(path, "QVSUBMITEVENTPAR2"), par2);
    store.SetString(JoinStoragePath(path, "QVSUBMITEVENTPAR3"), par3);
    dialog.StoreSubmit(path);
    bool build = true;
    // With no mask for this step there is nothing to take the event, and build stays true.
    if (!mask.empty()) {
        dialog.m_mask = mask;
        build = dialog.OnEvent(event);
        // Both are read back because handling the event may have changed them in the store;
        // PROCESS and the comparisons below use the new values.
        store.GetString(JoinStoragePath(path, "AKTUELLE_MASKE"), mask);
        store.GetString(JoinStoragePath(path, "QVSUBMITEVENT"), event);
    }
    // The arguments of PROCESS, which answers through the same table.
    QVB::CVVal ownTable;
    // PROCESS reads its input from this table and writes new_dlg and stateid into it. A caller's
    // table is used directly, so the caller sees the answers too.
    Symt* table = arguments;
    if (!table) {
        ownTable.NewObject(QVB::GetAtoms().object);
        table = ownTable.GetObject();
    }
    // The collector at the end of a run must not empty a table that native
    // code still reads.
    QVB::GcRootGuard keepTable(&ownTable);
    SetMember(table, "current_dlg", Text(mask));
    SetMember(table, "event", Text(event));
    SetMember(table, "eventpar", Text(eventPar));
    {
        QVB::CVVal step;
        step.SetDouble(static_cast<double>(m_pageStep));
        SetMember(table, "stateid", step);
    }
    if (CCorvelEngine* engine = CCorvelEngine::Get()) {
        QVB::CVVal result;
        engine->ExecScript(result, &dialog.m_parameters, path, "PROCESS", table);
    }
    // Stays empty when PROCESS names no mask (new_dlg missing, undefined or null).
    CNorqString next;
    if (QVB::CVVal* v = table->GetPropertyByName("new_dlg"))
        if (!v->IsUndefined() && !v->IsNull())
            next = v->GetString();
    dialog.m_mask = next;
    if (QVB::CVVal* v = table->GetPropertyByName("stateid")) {
        // NaN, infinities and values out of range become 0, since casting them would be undefined;
        // 2.7 becomes 2. INT32_MAX itself is excluded, which leaves room for the ++m_pageStep
        // below.
        const double d = v->ToNumber();
        m_pageStep = std::isfinite(d) && d > INT32_MIN && d < INT32_MAX ? static_cast<int32_t>(d)
                                                                        : 0;
    }
    store.SetString(JoinStoragePath(path, "AKTUELLE_MASKE"), next);
    if (next.CompareNoCase("EXIT") == 0 && !autostart) {
        // the history stays
    } else if (next.CompareNoCase("GOBACK") == 0 && m_pageStep >= 2) {
        // From step 3 this goes to step 2 and shows the mask kept under it; the entry of step 3
        // stays. If step 2 has no entry, the step is put back to 3.
        --m_pageStep;
        auto it = m_maskHistory.find(StepText(m_pageStep));
        if (it != m_maskHistory.end())
            dialog.m_mask = it->second;
        else
            ++m_pageStep;
    } else if (next != mask) {
        // A different mask opens a new step: from 2 to 3, replacing what an earlier visit left
        // under 3. The same mask again keeps its step and adds nothing.
        ++m_pageStep;
        m_maskHistory[StepText(m_pageStep)] = next;
    }
    // Replaces the step the client sent, before INIT and BuildPage work with the dialog.
    dialog.m_stepText = StepText(m_pageStep);
    // Compares the mask after GOBACK was resolved. INIT's answer replaces the build result of the
    // earlier event, so a mask that refused a page does not hold back its successor.
    if (dialog.m_mask != mask) {
        CNorqString init = "INIT";
        build = dialog.OnEvent(init);
    }
    if (build)
        dialog.BuildPage(pageName);
    page = pageName;
    CNorqString cdMode;
    // Names ending in "htm" are left alone; "default.html" ends in "tml" and goes through. The
    // size test comes first because page.size() - 3 would wrap around for shorter names.
    if (StoreFlag("CATALOG.INTERNETSERVERINCDMODE", false) &&
        (page.size() < 3 || page.compare(page.size() - 3, 3, "htm") != 0)) {
        CNorqString htmlTemp;
        store.GetString("CATALOG.HTMLTEMP", htmlTemp);
        CTmpFiles* tmp = app->GetTmpFiles();
        if (!htmlTemp.empty())
            tmp->SetTempDir(htmlTemp);
        CNorqString fresh;
        tmp->CreateTempFileName(fresh, "htm");
        CNorqString keep;
        store.GetString("CATALOG.KEEPPREVXML", keep);
        if (keep.CompareNoCase("true") != 0) {
            CNorqString previous;
            // The page file of this session's previous request, remembered under QVHTMLFILE, is
            // deleted so that files do not pile up, unless KEEPPREVXML is "true".
            if (store.GetString(JoinStoragePath(path, "QVHTMLFILE"), previous) && !previous.empty())
                DeleteFileUtf8(CUtf8Conv(previous.c_str()), false);
        }
        // The built page goes into the fresh file, so the name handed out
        // names the page's content.
        if (!fresh.empty() && page != "default.html")
            CopyFileUtf8(CUtf8Conv(page.c_str()), CUtf8Conv(fresh.c_str()), false);
        // Remembered for the next request, which deletes it. If no name could be made, page
        // becomes empty and DispatchWebRequest returns false.
        store.SetString(JoinStoragePath(path, "QVHTMLFILE"), fresh);
        page = fresh;
    }
    contentType = "text/html";
    store.SetBool(JoinStoragePath(path, "QVCURRENTUNITSYSTEM"), app->IsUnitSystemSI());
    if (verbose)
        Log() << "// HandleWebRequest() done!\n\n";
    return true;
}
