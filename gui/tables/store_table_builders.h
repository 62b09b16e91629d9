// Table builders over data-store contents, written as GUI description
// (output mode 0) with input controls whose submitted values go back:
//   - CGUITransposedTableBuilder ("TABLE_TRANSPOSED"): a store array shown
//     with one row per description row and one column per array entry;
//   - CGUIUnitTableBuilder ("UNITTABLE"): an iterable object-model object
//     kept in the store, one row per element and one column per visible
//     description row.
// The data lie at <base>.<PROG_CONTEXT>.<PROG_VAR>. Submit reads the
// submit description (named statement TABLE_SUBMIT, variable TABLEID) and
// stores every submitted control value that the request carries.
#pragma once

#include "gui/tables/table_builder.h"

class IIterator;

class CGUITransposedTableBuilder : public CGUITableBuilder {
public:
    CGUITransposedTableBuilder() : CGUITableBuilder(2) {}

    bool Submit(const CBuilderSubmitRequest& request) override;
    // The rows carry their own header cells: no header row.
    bool WriteHeaderRow(const Record&, const CNorqString&, CDBRecSet&, CNorqString&) override {
        return true;
    }
    bool WriteRows(const Record& record, const CNorqString& tableVariable, CDBRecSet& rows,
                   CNorqString& out) override;
};

class CGUIUnitTableBuilder : public CGUITableBuilder {
public:
    CGUIUnitTableBuilder() : CGUITableBuilder(0) {}

    bool Submit(const CBuilderSubmitRequest& request) override;
    bool WriteRows(const Record& record, const CNorqString& tableVariable, CDBRecSet& rows,
                   CNorqString& out) override;

private:
    void WriteUnitRows(IIterator& it, CDBRecSet& rows, const CNorqString& tableId,
                       CNorqString& out);
};
