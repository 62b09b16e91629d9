// The mask that a session shows while one request is handled.
//
// The dialog does not know the mask's content: a mask's events are rows of
// the catalogue's named statement DLG_EVENT (scripts or special functions),
// and its page comes from the catalogue scripts BuildDlgVars and
// DRALOTRANSFORM, or ready-made from "cache/<template>.htm" below the
// program folder.
#pragma once

#include "foundation/norq_string.h"
#include "server/request_params.h"

class CQVCustomHTMLDialog {
public:
    CQVCustomHTMLDialog(RequestParameterMap& parameters, bool pageRequest);
    virtual ~CQVCustomHTMLDialog();
    CQVCustomHTMLDialog(const CQVCustomHTMLDialog&) = delete;
    CQVCustomHTMLDialog& operator=(const CQVCustomHTMLDialog&) = delete;

    // Sets the fields, runs the "INIT" event and builds the page. True.
    virtual bool Open(const CNorqString& storagePath, const CNorqString& stepText,
                      const CNorqString& sessionId, CNorqString& page);
    // Sets the fields, stores the submit, runs the request's QVSUBMITEVENT
    // and builds the page when the event says so. True.
    virtual bool Submit(const CNorqString& storagePath, CNorqString& event,
                        const CNorqString& ignored, const CNorqString& stepText,
                        const CNorqString& sessionId, CNorqString& page);
    virtual bool OnInitHook() { return true; }
    virtual bool OnSubmitHook(const CNorqString&) { return true; }
    // The submitted mask values into the store (QVStorageSubmit). True.
    virtual bool StoreSubmit(const CNorqString& storagePath);
    virtual bool OnPageHook(const CNorqString&) { return true; }
    // Runs the mask's actions for the event (which they may change); true
    // when a page is to follow (DOACTION "true").
    virtual bool OnEvent(CNorqString& event);
    // The page file of the mask's template. True.
    virtual bool BuildPage(CNorqString& page);

    CNorqString m_mask;
    CNorqString m_storagePath;
    CNorqString m_stepText;
    CNorqString m_sessionId;
    bool m_pageRequest;
    RequestParameterMap& m_parameters;
};
