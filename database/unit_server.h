#pragma once
// Units and unit profiles.
//
// The unit server knows which units exist, their dimension and how a number converts between a
// unit and its dimension's base unit (to base: (x + constant) * factor). The unit-profile server
// knows which units a profile offers, its base (prescribed) unit, its SI and US defaults and the
// number format of each unit. Both read the catalogue's default database on demand
// (QVTR_DIMENSIONS, QVTR_UNITPROFILES) and keep what they read for the rest of the run; the
// unit server also takes the unit file "qvunits.dtx" at start-up.
//
// Ids are compared exactly. Ids placed into SQL are quoted with their single quotes doubled.

#include "database/qv_objects.h"
#include "foundation/norq_string.h"

#include <map>
#include <memory>
#include <vector>

class CDBRecSet;
class CTextDB;
class IFormat;

// One unit: its dimension (or profile) id, list position, the system flags and the conversion.
class CUnitInProfile : public CQVObjectBase {
public:
    IQVObject* Clone() const override { return new CUnitInProfile(*this); }
    int GetTypeId() const override { return QVOBJ_UNITINPROFILE; }
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    CVariant GetValueVariant(const char*, IQVContext*) override { return CVariant(); }
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    CVariant GetOwnValue() override { return CVariant(unitId); }

    // Fills the record from the current row of QVTR_DIMENSIONS.
    void FillFromDimensionRow(CDBRecSet& rs);

    CNorqString dimensionId;
    int listPosition = 0;
    CNorqString unitId;
    bool us = false;
    bool si = false;
    bool base = false;
    bool defaultUS = false;
    bool defaultSI = false;
    CNorqString format;
    double convertFactor = 1.0;
    double convertConstant = 0.0;
};

// One unit as a profile offers it.
class CUnitInProfile2 : public CQVObjectBase {
public:
    IQVObject* Clone() const override { return new CUnitInProfile2(*this); }
    int GetTypeId() const override { return QVOBJ_UNITINPROFILE2; }
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    using CQVObjectBase::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    CVariant GetOwnValue() override { return CVariant(unitId); }

    CNorqString unitId;
    bool base = false;
    bool defaultUS = false;
    bool defaultSI = false;
    CNorqString format;
};

// A table of the unit file as the text database hands it out: column names and row fields.
struct CUnitTextTable {
    std::vector<CNorqString> columns;
    std::vector<std::vector<CNorqString>> rows;
};

class CQVSUnitServer {
public:
    CQVSUnitServer() = default;
    virtual ~CQVSUnitServer() = default;
    CQVSUnitServer(const CQVSUnitServer&) = delete;
    CQVSUnitServer& operator=(const CQVSUnitServer&) = delete;

    virtual double ToBaseUnit(double x, const CNorqString& unit);
    virtual double FromBaseUnit(double x, const CNorqString& unit);
    virtual double Convert(double x, const CNorqString& fromUnit, const CNorqString& toUnit);

    // False for a unit that the database does not know (outputs untouched).
    bool GetConversion(const CNorqString& unit, double& factor, double& constant);
    bool GetUnitDimension(const CNorqString& unit, CNorqString& dimension);
    // The base unit of a dimension the base-unit map knows, or null.
    const CNorqString* GetBaseUnit(const CNorqString& dimension) const;
    // A new dimension container (type 12) holding a copy of each unit of the dimension under
    // its unit id; null when the dimension has no rows.
    IQVObject* CreateUnitContainer(const CNorqString& dimension);

    // Start-up load of the unit file "qvunits.dtx": its table UNITSINPROFILE (an empty list
    // when the table is missing). True.
    bool LoadFromTextDB(CTextDB& textDatabase);
    // The same from the table's column names and row fields.
    bool LoadFromTextTable(const CUnitTextTable& table);
    // Position in the unit-file list of the profile's default unit for "US" or "SI"; the
    // profile's first unit when none is the default; 0 otherwise.
    int GetStandardUnit(const CNorqString& profileIdent, const CNorqString& system) const;
    // The unit id of a unit-file list entry ("" outside the list).
    CNorqString GetTextDBUnitId(int position) const;
    const std::vector<std::unique_ptr<CUnitInProfile>>& GetTextDBList() const { return m_list; }

    // Forgets every cached and listed record (tests, a new catalogue).
    void Clear();

private:
    // The cached record of a unit; loads it on a miss (remembering an unknown unit when
    // cacheUnknown is set). Null for an unknown unit.
    CUnitInProfile* FindUnit(const CNorqString& unit, bool cacheUnknown);
    CUnitInProfile* CacheRecord(std::unique_ptr<CUnitInProfile> record);

    std::vector<std::unique_ptr<CUnitInProfile>> m_list;
    std::map<CNorqString, std::unique_ptr<CUnitInProfile>> m_cache;
    std::map<CNorqString, CNorqString> m_baseUnits;
};

// The translation of unit ids into display texts: the object model's translation operator
// implements it and the data-description server hands it to the profile server.
class IQVUnitTranslator {
public:
    virtual ~IQVUnitTranslator() = default;
    // The text in a language ("" for the current language).
    virtual CNorqString TranslateText(const CNorqString& text, const CNorqString& language) = 0;
    // The value conversion of the operator: a unit id to its display text in a context.
    virtual bool ConvertValue(const CVariant& value, CVariant& out, IQVContext* context) = 0;
};

class CQVSUnitProfileServer {
public:
    explicit CQVSUnitProfileServer(CQVSUnitServer* units = nullptr);
    virtual ~CQVSUnitProfileServer() = default;
    CQVSUnitProfileServer(const CQVSUnitProfileServer&) = delete;
    CQVSUnitProfileServer& operator=(const CQVSUnitProfileServer&) = delete;

    virtual double ToProfileUnit(double x, const CNorqString& profile, const CNorqString& fromUnit);
    virtual double FromProfileUnit(double x, const CNorqString& profile, const CNorqString& toUnit);
    virtual double ConvertInProfile(double x, const CNorqString& profile,
                                    const CNorqString& fromUnit, const CNorqString& toUnit);

    bool LoadProfile(const CNorqString& profile);
    bool LoadProfileOrDimension(const CNorqString& dimension, const CNorqString& profile);
    void DropProfile(const CNorqString& profile);

    CNorqString GetProfileUnit(const CNorqString& profile);
    CNorqString GetDefaultUnit(const CNorqString& profile, const CNorqString& system);
    bool GetProfileUnitIds(const CNorqString& profile, std::vector<CNorqString>& out);
    bool GetProfileUnits(CNorqString& out, const CNorqString& profile, IQVContext* context,
                         char separator1, char separator2, bool translate);
    using CUnitList = std::vector<std::unique_ptr<CUnitInProfile2>>;
    const CUnitList* FindUnitList(const CNorqString& profile) const;
    CUnitInProfile2* FindUnitInProfile(const CNorqString& profile, const CNorqString& unit);
    bool FindProfileOfUnit(const CNorqString& unit, CNorqString& profile);
    CNorqString GetDimensionProfile(const CNorqString& dimension);
    IFormat* GetUnitFormat(const CNorqString& profile, const CNorqString& unit) const;
    CNorqString TranslateUnitText(const CNorqString& text, const CNorqString& language);

    void SetTranslationOperator(IQVUnitTranslator* op) { m_translator = op; }
    IQVUnitTranslator* GetTranslationOperator() const { return m_translator; }

    // Forgets every loaded profile (tests, a new catalogue).
    void Clear();

private:
    // The loaded list of a profile, loading it once when it is missing.
    const CUnitList* FindOrLoad(const CNorqString& profile);

    CQVSUnitServer* m_units;
    std::map<CNorqString, CUnitList> m_profiles;
    std::map<CNorqString, CNorqString> m_baseUnits;
    IQVUnitTranslator* m_translator = nullptr;
};

// The application's start-up load of the unit file: when "qvunits.dtx" exists in the folder (the
// working folder by default) and opens as a text database, the unit server takes its table.
// True when it was loaded.
bool LoadUnitFile(const CNorqString& folder = ".");

// The process-wide servers.
CQVSUnitServer& GetUnitServer();
CQVSUnitProfileServer& GetUnitProfileServer();

// A text read as a double under the application's number locale (its decimal separator).
double ParseDoubleInLocale(const char* text);

// Runs a query on the default database of the application's database server into rs; the row
// count, 0 or less when it fails or there is no server.
long SelectOnDefaultDatabase(const std::string& sql, CDBRecSet& rs);
