#pragma once
// The catalogue's keyword search over its word index (SUCHINDEX and the
// per-letter index tables). A script makes the search object by type id,
// sets its parameters as attributes and runs its commands: "BUILD_SQL"
// computes the word lists, table aliases and restrictions as attributes and
// fills the catalogue's named statement "SEARCH_KEYWORDS_AND" or
// "SEARCH_KEYWORDS_OR" from them; "EXECUTE_SQL" runs it and writes the found
// products below the session path of the data store.

#include "configurator/objectmodel/qv_objects.h"

#include <string>
#include <vector>

class CQVDocIndexSearch : public CQVContainer {
public:
    CQVDocIndexSearch() = default;
    CQVDocIndexSearch(const CQVDocIndexSearch& other) = default;
    ~CQVDocIndexSearch() override = default;

    IQVObject* Clone() const override { return new CQVDocIndexSearch(*this); }
    int GetTypeId() const override { return QVOBJ_DOCINDEXSEARCH; }
    // "BUILD_SQL", "BUILD_SQL_DESCLIST", "EXECUTE_SQL"; others go to the container.
    bool Execute(const char* command, IQVContext* context) override;

    // The attributes the search computes: they go into the statements as the SQL they are.
    static const std::vector<std::string>& ComputedVariables();

private:
    bool BuildSql();
    bool BuildNodeRestriction();
    bool BuildAndSearch();
    bool BuildOrSearch();
    bool StoreStatement(const char* id);
    bool ExecuteSql();
    CNorqString Text(const char* name);
    bool SetText(const char* name, const CNorqString& text);
};

// Makes the factory create the search for its type id (the data server calls it, so
// every program with a data server has it).
void RegisterDocIndexSearch();

// "de,en" -> "'de','en'": parts stripped of their outer single quotes, quoted
// with inner quotes doubled.
CNorqString QuoteSqlList(const CNorqString& text);
// The AND search's words of a keyword text (already lower-cased).
std::vector<CNorqString> SplitSearchKeywords(const CNorqString& text);
