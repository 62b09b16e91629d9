#pragma once
// Search profiles: the criteria a catalogue search form offers for a class of
// products, read from QVTR_SEARCHPROFILES, each with the rows of its control
// descriptions (CTRLDESCRIPTIONS). The data server keeps one profile server,
// which holds the criteria per profile id for the catalogue's life.

#include "foundation/norq_string.h"

#include <map>
#include <memory>
#include <vector>

class CDataServer;
class CQVRange;

// One cell description of a criterion: column name -> text.
using SCritRow = std::map<CNorqString, CNorqString>;

class CQVStdSearchCrit {
public:
    enum : int {
        FLAG_MANDATORY = 1,
        FLAG_EXACTMATCH = 2,
        FLAG_SUBMIT_ONCHANGE = 4,
        FLAG_NUMERIC = 8,
    };

    CQVStdSearchCrit() = default;
    // Copies every member but the store order, which starts empty.
    CQVStdSearchCrit(const CQVStdSearchCrit& other);
    // Copies every member but the store order, which stays.
    CQVStdSearchCrit& operator=(const CQVStdSearchCrit& other);
    virtual ~CQVStdSearchCrit() = default;

    // Rebuilds the store order: the rows whose "STOREVALUE" is above 0, by
    // that number ascending.
    void BuildStoreOrder();
    // The rows whose "FUNCTION" is the name, in order; answers their count.
    int FindRowsByFunction(const CNorqString& name, std::vector<SCritRow*>& out) const;

    bool IsMandatory() const { return flags & FLAG_MANDATORY; }
    bool IsExactMatch() const { return flags & FLAG_EXACTMATCH; }
    bool IsSubmitOnChange() const { return flags & FLAG_SUBMIT_ONCHANGE; }
    bool IsNumeric() const { return flags & FLAG_NUMERIC; }

    int flags = 0;
    CNorqString attribute;
    std::vector<SCritRow>* controlDescriptions = nullptr; // not owned
    CNorqString controlDescriptionsId;
    CNorqString control;
    CQVRange* range = nullptr; // not owned
    CNorqString sqlRange;
    CNorqString metric;
    int reserved = 0;
    double maxDistance = 0;
    CNorqString defaultValue;
    double sort = 0;
    // The page-load script that goes with the default cells, made with them; every form of
    // the profile (any mask, any session) carries it.
    CNorqString loadScript;
    std::vector<SCritRow*> storeOrder;
};

// Orders control-description rows by the number in one column.
struct SSCritSubmitOrder {
    explicit SSCritSubmitOrder(CNorqString c) : column(std::move(c)) {}
    virtual ~SSCritSubmitOrder() = default;
    bool operator()(const SCritRow* a, const SCritRow* b) const;
    CNorqString column;
};

using SCritVector = std::vector<std::unique_ptr<CQVStdSearchCrit>>;

class CSCritProfileServer {
public:
    explicit CSCritProfileServer(CDataServer* dataServer) : m_dataServer(dataServer) {}
    virtual ~CSCritProfileServer();
    CSCritProfileServer(const CSCritProfileServer&) = delete;
    CSCritProfileServer& operator=(const CSCritProfileServer&) = delete;

    // The cached criteria of a profile, or null (nothing is loaded).
    SCritVector* GetCriteria(const CNorqString& profileId);
    // The cached criteria, loaded into a new cached vector on the first call
    // (the vector stays cached when the profile has no rows).
    SCritVector* GetOrLoadCriteria(const CNorqString& profileId);
    // Fills the vector with the profile's criteria in QVCR_SORT order; false
    // when the profile has no rows.
    bool LoadProfile(const CNorqString& profileId, SCritVector& out);
    // Reads the criterion's CTRLDESCRIPTIONS rows over its attached rows.
    bool LoadControlDescriptions(CQVStdSearchCrit& criterion);
    // A new, empty vector of cell rows that lives as long as the server (the form builder
    // attaches it to a criterion).
    std::vector<SCritRow>* NewRows();

private:
    CDataServer* m_dataServer;
    std::map<CNorqString, std::unique_ptr<SCritVector>> m_profiles;
    std::vector<std::unique_ptr<std::vector<SCritRow>>> m_rows;
};
