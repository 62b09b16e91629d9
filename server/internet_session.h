// One browser session of the catalogue: its id, page step, mask history,
// access time and state. Every value of the session lives in the data store
// below its storage path "SN<index>".
//
// The catalogue system (catalog_system.h) creates, finds and stops
// sessions; DispatchWebRequest is the single entry of a session request: it
// finds or creates the session and lets HandleWebRequest answer.
#pragma once

#include "foundation/norq_string.h"
#include "server/request_params.h"

#include <cstdint>
#include <map>

class Symt;

class QVInternetSession {
public:
    // Session states.
    static constexpr int32_t kWaiting = 0;
    static constexpr int32_t kRunning = 1;
    static constexpr int32_t kNew = 2;

    // An empty id gets a new one ("SN" and 32 hexadecimal digits).
    QVInternetSession(int32_t index, const CNorqString& id);
    virtual ~QVInternetSession();
    QVInternetSession(const QVInternetSession&) = delete;
    QVInternetSession& operator=(const QVInternetSession&) = delete;

    // Answers one request of this session: stores the submitted values, runs
    // the mask's event and PROCESS, keeps the page history and has the next
    // page built. page receives the page file, contentType "text/html";
    // second is left untouched. Always true.
    virtual bool HandleWebRequest(RequestParameterMap& parameters, CNorqString& page,
                                  CNorqString& contentType, CNorqString& second,
                                  bool pageRequest, Symt* arguments);

    // crtime, actime, sessionid, stateid, QVCURRENTUNITSYSTEM and the rows
    // of DEFAULT_SESSION_VALUES below the storage path; state waiting.
    void InitSessionValues();
    // The access time becomes now (also stored as actime).
    void Touch();
    // Touch; 0 and 1 become the state, other values only touch. True.
    bool SetState(int32_t state);
    // Removes the session's script object and its stored values.
    void DeleteData();

    // "SN1" (the first web session), or "SN0" (the catalogue's own) with
    // the flag.
    static CNorqString GetDefaultSessionPath(bool catalogSession);
    // The rows of the named statement DEFAULT_SESSION_VALUES below a path.
    static void LoadDefaultSessionValues(const CNorqString& storagePath);
    // A new session id: "SN" and 32 hexadecimal digits from the kernel's
    // random source.
    static CNorqString NewSessionId();

    // The entry of a session request (see the file comment). cdPrepare
    // readies the page for file-based display; pageRequest asks for HTML.
    // True when a page file name was made.
    static bool DispatchWebRequest(RequestParameterMap& parameters, CNorqString& page,
                                   CNorqString& contentType, CNorqString& second, bool cdPrepare,
                                   bool pageRequest, Symt* arguments);

    int32_t GetIndex() const { return m_index; }
    const CNorqString& GetId() const { return m_id; }
    const CNorqString& GetStoragePath() const { return m_storagePath; }
    int32_t GetPageStep() const { return m_pageStep; }
    void SetPageStep(int32_t step) { m_pageStep = step; }
    // Page step as decimal text ("" for 0) -> mask name.
    std::map<CNorqString, CNorqString>& MaskHistory() { return m_maskHistory; }
    int64_t GetAccessTime() const { return m_accessTime; }
    int32_t GetState() const { return m_state; }
    bool IsStopping() const { return m_stopping; }
    // The requests this session has answered (the clean-up ends a session
    // that saw only its first one sooner).
    void CountRequest() { ++m_requests; }
    uint32_t GetRequestCount() const { return m_requests; }
    void SetStopping(bool on) { m_stopping = on; }

    // The history key of a page step: decimal, 0 as the empty text.
    static CNorqString StepText(int32_t step);

private:
    int32_t m_index;
    CNorqString m_id;
    CNorqString m_storagePath;
    int32_t m_pageStep = 1;
    std::map<CNorqString, CNorqString> m_maskHistory;
    int64_t m_accessTime = 0;
    int32_t m_state = kNew;
    bool m_stopping = false;
    uint32_t m_requests = 0;
};
