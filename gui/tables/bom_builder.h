// The bill-of-materials table ("BOM"): the bill of a configuration's root
// object, one row per bill line and one cell per visible description row;
// nested bills are flattened into the same table, each line marked with
// its depth in its attribute LEVEL ("1", "..2", "....3", ...).
//
// The configuration is <base>.CONFIGURATIONS.<ident> (its identifier must
// be the ident) or, for an empty ident, the session's current one
// <base>.CFG_THIS. Output mode 2 writes HTML rows for a script string
// (escaped for a JavaScript string literal), mode 3 tab-separated lines.
#pragma once

#include "gui/tables/table_builder.h"

class CQVConfiguration;
class IQVCFGBom;

class CHTMLBOMBuilder : public CGUITableBuilder {
public:
    CHTMLBOMBuilder() : CGUITableBuilder(2) {}

    bool WriteRows(const Record& record, const CNorqString& tableVariable, CDBRecSet& rows,
                   CNorqString& out) override;

    // Nested bills deeper than this are not written.
    static constexpr int kMaxDepth = 64;

private:
    CQVConfiguration* FindConfiguration(const Record& record);
    // path holds the bills being written around this one: a bill that
    // contains itself (through proxies) is not walked again.
    void WriteBill(IQVCFGBom* bill, std::vector<IQVCFGBom*>& path, CDBRecSet& rows,
                   const CNorqString& tableId, CNorqString& out);
};

// A bill table outside page templates: the bill of the configuration ident
// (the current one for an empty ident) below the base path, described by
// the table description id, in output mode 2 (HTML) or 3 (text), table id
// "Gaga". The result of the build (false without a description).
bool BuildBomTable(const CNorqString& basePath, const CNorqString& ident,
                   const CNorqString& descriptionId, int outputMode, CNorqString& out);
