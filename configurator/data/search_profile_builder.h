#pragma once
// The search-profile builder of one mask and search profile: it keeps what
// the user chose below the session path of the data store and turns the
// stored values into SQL over the catalogue's values table (or a result
// table with one column per attribute), runs the search and puts the found
// objects into the store.
//
// SQL is assembled by literal substitution: a text put into a place is never
// read again as a template. Texts between single quotes have their quotes
// doubled; a value put where no quotes surround it must read whole as a
// decimal number, or no condition is made.

#include "configurator/data/search_profiles.h"
#include "foundation/norq_string.h"

#include <map>
#include <string>
#include <vector>

class CDataServer;
class CQVContainer;

class CQVSProfileXMLBuilder {
public:
    using Variables = std::map<std::string, std::string>;

    CQVSProfileXMLBuilder(const CNorqString& maskName, const CNorqString& profileId);
    virtual ~CQVSProfileXMLBuilder() = default;

    virtual bool BuildTreeSearchSql();
    virtual bool BuildValueCondition(const CNorqString& attribute, CNorqString& out);
    virtual bool BuildPlainCondition(const CNorqString& attribute, CNorqString& out,
                                     bool useValuesColumn);
    virtual long ExecuteSearch(const CNorqString& resultPath, const CNorqString& descriptionName);
    virtual void SetBasePath(const CNorqString& path) { m_basePath = path; }
    virtual void SetVariables(const Variables* variables) { m_variables = variables; }
    // "PARENT": the root-node key, "PATH": the base path, "TREL": the relation key.
    virtual bool SetParameter(const CNorqString& name, const CNorqString& value);
    // base path (withBase), mask, profile id, attribute and sub-path joined with ".".
    virtual bool BuildCriterionPath(const CNorqString& attribute, CNorqString& out,
                                    const CNorqString& subPath, bool withBase);
    // prefix + "_" (non-empty prefix) + name + "_" + suffix (non-empty suffix).
    virtual void BuildProfileControlId(CNorqString& out, const CNorqString& prefix,
                                       const CNorqString& name, const CNorqString& suffix);
    virtual bool BuildColumnCondition(const CNorqString& attribute,
                                      const CQVStdSearchCrit& criterion, CNorqString& selectExt,
                                      CNorqString& out);
    virtual bool BuildColumnWhere(CNorqString& selectExt, CNorqString& out);
    // The store text at the criterion path + "." + leaf, when the path exists.
    virtual void GetStoredValue(CNorqString& out, const CNorqString& attribute,
                                const CNorqString& subPath, const CNorqString& leaf);

    bool BuildNestedValuesSql(const CNorqString& nodeList, CNorqString& out);
    // Fills the process-wide operator maps and templates; true when both operator
    // statements gave rows and a data server exists.
    static bool LoadProfileSqlTables();
    // The data server the builders use (the process-wide one when none is registered).
    static void RegisterDataServer(CDataServer* server);
    static CDataServer* DataServer();

    const CNorqString& GetProfileId() const { return m_profileId; }
    void SetClassObject(CQVContainer* object) { m_classObject = object; }

    // The store keys below the profile path.
    static constexpr const char* kNodeListKey = "NODELIST";
    static constexpr const char* kSqlKey = "SQL";
    static constexpr const char* kResultsKey = "RESULTS";

private:
    const CQVStdSearchCrit* FindCriterion(const CNorqString& attribute) const;
    SCritVector* Criteria() const;
    CNorqString Operator(const CQVStdSearchCrit& c);
    bool IsTranslated(const CNorqString& attribute);
    // The comparison of step 3.5 on a column; plain: the plain-column variant.
    bool MakeComparison(const CQVStdSearchCrit& c, const std::vector<SCritRow*>& cells,
                        const CNorqString& column, const CNorqString& value, bool plain,
                        CNorqString& out);
    CNorqString ProfilePath(const char* key);

    CNorqString m_profileId;
    CNorqString m_basePath;
    CNorqString m_maskName;
    CNorqString m_rootKey = "PRODUCT.ID";
    CNorqString m_relationKey = "IDD_STDSEARCH.SP1.HRELATION";
    const Variables* m_variables = nullptr;
    CQVContainer* m_classObject = nullptr;
};

// Each "%s" of the template, left to right, replaced by the next argument
// (the empty text when they run out); arguments are never read as templates.
CNorqString FillSqlTemplate(const CNorqString& templ, const std::vector<CNorqString>& args);
// An optional sign, digits, and an optional point with digits.
bool IsDecimalNumberText(const CNorqString& text);
