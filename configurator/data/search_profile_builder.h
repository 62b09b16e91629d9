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

// What the dialog-variables transformer and the mask submit use of a builder.
class ISProfileXMLBuilder {
public:
    using Variables = std::map<std::string, std::string>;

    virtual ~ISProfileXMLBuilder() = default;
    // Writes one <TR> per criterion of the profile for the class; false for an unknown
    // profile or class.
    virtual bool Build(const CNorqString& className, const CNorqString& profileId,
                       CNorqString& out) = 0;
    // The stored text of a cell (its "PROPERTY" leaf), initialised with the default first.
    virtual void GetCellValue(CNorqString& out, const CNorqString& attribute,
                              const SCritRow& cell, const CNorqString& fallback) = 0;
    // Stores the submitted values of every criterion's stored cells.
    virtual bool StoreSubmittedValues() = 0;
    virtual bool BuildTreeSearchSql() = 0;
    virtual bool BuildValueCondition(const CNorqString& attribute, CNorqString& out) = 0;
    virtual bool BuildPlainCondition(const CNorqString& attribute, CNorqString& out,
                                     bool useValuesColumn) = 0;
    virtual long ExecuteSearch(const CNorqString& resultPath,
                               const CNorqString& descriptionName) = 0;
    virtual void SetBasePath(const CNorqString& path) = 0;
    virtual void SetVariables(const Variables* variables) = 0;
    virtual bool SetParameter(const CNorqString& name, const CNorqString& value) = 0;
    virtual bool BuildCriterionPath(const CNorqString& attribute, CNorqString& out,
                                    const CNorqString& subPath, bool withBase) = 0;
    virtual void BuildProfileControlId(CNorqString& out, const CNorqString& prefix,
                                       const CNorqString& name, const CNorqString& suffix) = 0;
};

class CQVSProfileXMLBuilder : public ISProfileXMLBuilder {
public:
    CQVSProfileXMLBuilder(const CNorqString& maskName, const CNorqString& profileId);
    ~CQVSProfileXMLBuilder() override = default;

    bool Build(const CNorqString& className, const CNorqString& profileId,
               CNorqString& out) override;
    void GetCellValue(CNorqString& out, const CNorqString& attribute, const SCritRow& cell,
                      const CNorqString& fallback) override;
    bool StoreSubmittedValues() override;
    bool BuildTreeSearchSql() override;
    bool BuildValueCondition(const CNorqString& attribute, CNorqString& out) override;
    bool BuildPlainCondition(const CNorqString& attribute, CNorqString& out,
                             bool useValuesColumn) override;
    long ExecuteSearch(const CNorqString& resultPath, const CNorqString& descriptionName) override;
    void SetBasePath(const CNorqString& path) override { m_basePath = path; }
    void SetVariables(const Variables* variables) override { m_variables = variables; }
    // "PARENT": the root-node key, "PATH": the base path, "TREL": the relation key.
    bool SetParameter(const CNorqString& name, const CNorqString& value) override;
    // base path (withBase), mask, profile id, attribute and sub-path joined with ".".
    bool BuildCriterionPath(const CNorqString& attribute, CNorqString& out,
                            const CNorqString& subPath, bool withBase) override;
    // prefix + "_" (non-empty prefix) + name + "_" + suffix (non-empty suffix).
    void BuildProfileControlId(CNorqString& out, const CNorqString& prefix,
                               const CNorqString& name, const CNorqString& suffix) override;
    // The per-mask replacement of a default cell's attribute text.
    virtual bool GetStoredXmlAttr(const CNorqString& function, const CNorqString& key,
                                  CNorqString& out);
    // "STORELPATH" + ".CACHE" [+ "." + language].
    virtual void BuildCachePath(const SCritRow& cell, CNorqString& out,
                                const CNorqString& language);
    virtual bool BuildColumnCondition(const CNorqString& attribute,
                                      const CQVStdSearchCrit& criterion, CNorqString& selectExt,
                                      CNorqString& out);
    virtual bool BuildColumnWhere(CNorqString& selectExt, CNorqString& out);
    // The store text at the criterion path + "." + leaf, when the path exists.
    virtual void GetStoredValue(CNorqString& out, const CNorqString& attribute,
                                const CNorqString& subPath, const CNorqString& leaf);
    virtual bool StoreSubmittedCell(const CNorqString& attribute, const SCritRow& cell,
                                    CQVStdSearchCrit& criterion);
    virtual bool StoreSubmittedCriterion(CQVStdSearchCrit& criterion);
    virtual void GetLoadScript(CNorqString& out) { out = m_loadScript; }
    // Build with the class's index-th search profile.
    virtual bool BuildByClassIndex(const CNorqString& className, long index, CNorqString& out);

    // The cell writers of the control kinds; true when the cell was written.
    bool WriteTextCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteComboboxCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteRelOpCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteLogOpCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteEditCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteCheckboxCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteEmptyCell(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteNothing(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);

    bool BuildNestedValuesSql(const CNorqString& nodeList, CNorqString& out);
    // Fills the process-wide operator maps and templates; true when both operator
    // statements gave rows and a data server exists.
    static bool LoadProfileSqlTables();
    // The data server the builders use (the process-wide one when none is registered).
    // The configurator statics register theirs; a server that goes away takes its
    // registration with it, so the builders never hold a dangling server.
    static void RegisterDataServer(CDataServer* server);
    static void UnregisterDataServer(const CDataServer* server);
    static bool HasRegisteredDataServer();
    static CDataServer* DataServer();

    const CNorqString& GetProfileId() const { return m_profileId; }
    void SetClassObject(CQVContainer* object) { m_classObject = object; }

    // The store keys below the profile path.
    static constexpr const char* kNodeListKey = "NODELIST";
    static constexpr const char* kSqlKey = "SQL";
    static constexpr const char* kResultsKey = "RESULTS";

private:
    int WriteCells(CQVStdSearchCrit& criterion, CNorqString& out);
    void MakeDefaultCells(CQVStdSearchCrit& criterion);
    CNorqString StoredOr(const char* function, const char* key, const char* fallback);
    CNorqString ControlId(const CQVStdSearchCrit& c, const SCritRow& cell);
    void SubmitOnChange(const CQVStdSearchCrit& c, SCritRow& cell);
    CNorqString WithMandatory(const CQVStdSearchCrit& c, const CNorqString& attrs);
    void WriteCombobox(const CNorqString& id, const CNorqString& items, const CNorqString& selected,
                       const CNorqString& attrs, CNorqString& out);
    CNorqString CellCachePath(const CQVStdSearchCrit& c, const SCritRow& cell);
    // value "=" text items of a statement's rows, joined by "|".
    CNorqString StatementItems(const CNorqString& statementId, bool escapeBeforeTranslation);
    bool WriteStatementList(CQVStdSearchCrit& c, SCritRow& cell, const CNorqString& statementId,
                            CNorqString& out);
    bool WriteRangeList(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteSqlRangeList(CQVStdSearchCrit& c, SCritRow& cell, CNorqString& out);
    bool WriteValueCombobox(CQVStdSearchCrit& c, SCritRow& cell, const CNorqString& items,
                            CNorqString& out);
    // A cell's store entry made from a text, as its first display or submit makes it.
    void InitCell(const CNorqString& path, const SCritRow& cell, const CNorqString& attribute,
                  const CNorqString& text);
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
    CNorqString m_loadScript;
};

// Each "%s" of the template, left to right, replaced by the next argument
// (the empty text when they run out); arguments are never read as templates.
CNorqString FillSqlTemplate(const CNorqString& templ, const std::vector<CNorqString>& args);
// An optional sign, digits, and an optional point with digits.
bool IsDecimalNumberText(const CNorqString& text);
