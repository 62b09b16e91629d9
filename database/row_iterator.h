#pragma once
// The object model's iterator over the rows of a record set.

#include "configurator/objectmodel/qv_range.h"

class CDBRecSet;

// Walks the rows of a record set (not owned); fields are read and written by column name.
class CQVTRowIterator : public IIterator {
public:
    explicit CQVTRowIterator(CDBRecSet* records) : m_records(records) {}
    bool First() override;
    bool Next() override;
    bool Skip(int n) override;
    bool Prev() override;
    bool Last() override;
    bool IsEnd() override;
    bool SetValue(const char* field, const CVariant& value) override;
    bool SetValueAsString(const char* field, const char* text) override;
    CNorqString GetValueAsString(const char* field, IFormat* format) override;
    // The field read in the type of out (BOOL, INT, SHORT, LONG, FLOAT, DOUBLE; any other type
    // as a STRING).
    bool GetValue(const char* field, CVariant& out) override;

private:
    CDBRecSet* m_records;
};
