// The data-base table builder ("SDBTABLE"): an HTML table whose rows come
// from a named statement, or from an SQL text kept in the data store
// (PROG_CONTEXT "ST"). A described table is written for a script string
// (escaped for a JavaScript string literal); a table without description
// shows the data's field names as its header.
#pragma once

#include "gui/tables/table_builder.h"

class CGUIDBTableBuilder : public CGUITableBuilder {
public:
    CGUIDBTableBuilder() : CGUITableBuilder(2) {}

    bool BuildTable(const Record& record, const CNorqString& tableVariable,
                    CNorqString& out) override;
    bool WriteRows(const Record& record, const CNorqString& tableVariable, CDBRecSet& rows,
                   CNorqString& out) override;

private:
    // The data rows; the row count (0 or less when nothing could be read).
    // noText is set when the stored SQL text is missing.
    long SelectTableData(const Record& record, CDBRecSet& data, bool& noText);
    void WriteDescribedRows(IRecSet* data, CDBRecSet& description, CNorqString& out,
                            const CNorqString& tableId, int keyField, int userDataField);
    void WriteAutoHeaderRow(IRecSet* data, CNorqString& out, const CNorqString& tableId);
    void WriteAutoRows(IRecSet* data, CNorqString& out, const CNorqString& tableId, int keyField,
                       int userDataField);
};
