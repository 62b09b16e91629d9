#pragma once
// Z-tables: objects of the object model whose rows come from an SQL query on the catalogue's
// default database. A z-table is a container (its children describe the columns and hold the
// attributes "SQLID", "SQL" and the filter parameters under "__PARAM__") and a record set
// positioned on a current row; a path reads the column of that name in the current row, typed
// and formatted through the column's definition.

#include "database/qv_objects.h"
#include "database/record_set.h"

#include <map>

class CQVZTable : public CQVContainer, public CDBRecSet {
public:
    CQVZTable() = default;
    // The container part only: no rows, no last SQL, no display paths.
    CQVZTable(const CQVZTable& other);
    // A z-table made from a container's children (its column definitions and attributes).
    explicit CQVZTable(const CQVContainer& other) : CQVContainer(other), CDBRecSet() {}

    IQVObject* Clone() const override { return new CQVZTable(*this); }
    int GetTypeId() const override { return QVOBJ_ZTABLE; }
    using CQVContainer::GetValueAsString;
    bool GetValueAsString(const char* path, CNorqString& out, IFormat* format,
                          IQVContext* context) override;
    bool GetValue(const char* path, CVariant& out, IQVContext* context) override;
    bool SetValue(const char* path, const CVariant& value, IQVContext* context) override;
    bool SetValueAsString(const char* path, const char* text, IQVContext* context) override;
    // "CLEAR" drops the rows; "UPDATE" runs the query (forced).
    bool Execute(const char* command, IQVContext* context) override;

    virtual bool Update(IQVContext* context, bool force);
    virtual bool IsUpToDate(IQVContext* context, bool recheck);
    virtual void SetUpToDate(bool flag) { m_upToDate = flag; }
    virtual void BuildSQL(CNorqString& out, IQVContext* context);
    virtual void FormatColumnValue(CNorqString& out, const CNorqString& column,
                                   const CNorqString& path, const CNorqString& text,
                                   IQVContext* context);

    CQVContainer* GetParamContainer();
    // Names must be plain identifiers (they are written into the SQL as column names).
    bool SetParameter(const CNorqString& name, const CNorqString& displayPath);
    bool RemoveParameter(const CNorqString& name);
    bool CollectParameterValues(std::map<CNorqString, CNorqString>& out);
    // A new object of the table's type filled from the current row; null without one.
    IQVObject* GetRecordObject();

    const CNorqString& GetLastSQL() const { return m_lastSQL; }
    void SetContextText(const CNorqString& text) { m_contextText = text; }

private:
    // A child's text as the container gives it.
    CNorqString ChildText(const char* name);
    // After a column definition took a write: its "RAW" text into the row's field.
    bool SyncField(const CNorqString& column, const CNorqString& rest, IQVObject* child,
                   IQVContext* context);
    // Whether the record set has a column of the name.
    bool IsColumn(const CNorqString& name) { return Get() && GetFieldIndex(name) >= 0; }

    CNorqString m_contextText;
    bool m_upToDate = false;
    CNorqString m_lastSQL;
    std::map<CNorqString, CNorqString> m_displayPaths;
};

// True for a plain SQL identifier: a letter or '_' followed by letters, digits and '_'.
bool IsSqlIdentifier(const CNorqString& name);
