// The column positions of the mask variable declarations.
#include "gui/common/declaration_columns.h"

#include "database/db_server.h"
#include "database/record_set.h"
#include "foundation/app_services.h"

// The function-local static is built on the first call, and callers get a reference to that one
// object. What BindDeclarationColumns writes here is therefore seen by every later reader.
CDeclarationColumns& GetDeclarationColumns() {
    static CDeclarationColumns columns;
    return columns;
}

std::map<std::string, std::string>& GetRelationOperatorMap() {
    static std::map<std::string, std::string> map;
    return map;
}

void BindDeclarationColumns(IRecSet* records) {
    CDeclarationColumns& columns = GetDeclarationColumns();
    // The flag is set only in the branch that has a record set. A call with null leaves the
    // default positions 1 to 7 in force, and the next call tries again.
    if (columns.bound)
        return;
    if (records) {
        columns.valueCtrlId = records->GetFieldIndex("VALUE_CTRL_ID");
        columns.unitCtrlId = records->GetFieldIndex("UNIT_CTRL_ID");
        columns.progVarUsage = records->GetFieldIndex("PROG_VAR_USAGE");
        columns.progVar = records->GetFieldIndex("PROG_VAR");
        columns.progContext = records->GetFieldIndex("PROG_CONTEXT");
        columns.format = records->GetFieldIndex("FORMAT");
        columns.descriptionId = records->GetFieldIndex("DESCRIPTION_ID");
        columns.bound = true;
    }
    LoadRelationOperatorMap();
}

void LoadRelationOperatorMap() {
    if (CDBServer* server = GetApp()->GetDBServer())
        if (CDatabase* db = server->GetDefaultDatabase())
            server->SelectPairsIntoMap(db, "SELECT ID,SQL_REPR FROM OPERATOREN WHERE TYPE='REL'",
                                       GetRelationOperatorMap());
}

// Answers a reference into the row, valid only as long as the row is unchanged, or one to a static
// empty text. A row of five fields has positions 0 to 4, so the default format position 7 reads as
// empty.
const std::string& DeclarationField(const std::vector<std::string>& row, int position) {
    static const std::string empty;
    if (position < 0 || static_cast<size_t>(position) >= row.size())
        return empty;
    return row[static_cast<size_t>(position)];
}
