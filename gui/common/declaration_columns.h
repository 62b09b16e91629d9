// The column positions of the mask variable declarations (the rows of the
// named statement DLG_IN_VARS) and the relation-operator map.
//
// The positions are process-wide: they are taken once, by name, from the
// first declaration result that a page build reads, and serve every later
// row. A column that result lacks gets the position -1, whose field reads
// as the empty text.
#pragma once

#include <map>
#include <string>
#include <vector>

class IRecSet;

struct CDeclarationColumns {
    int valueCtrlId = 1;
    int unitCtrlId = 2;
    int progVarUsage = 3;
    int progVar = 4;
    int descriptionId = 5;
    int progContext = 6;
    int format = 7;
    bool bound = false;
};

// The process-wide positions (the defaults until bound).
CDeclarationColumns& GetDeclarationColumns();

// Takes the positions from the record set by name the first time it is
// called with one; until the columns are bound every call also loads the
// relation-operator map from the default database.
void BindDeclarationColumns(IRecSet* records);

// The field of a declaration row at a position; empty outside the row.
const std::string& DeclarationField(const std::vector<std::string>& row, int position);

// Operator id to its SQL text, loaded by BindDeclarationColumns.
std::map<std::string, std::string>& GetRelationOperatorMap();
// Loads the relation operators (ID, SQL_REPR of OPERATOREN with TYPE 'REL')
// of the default database into the map.
void LoadRelationOperatorMap();
