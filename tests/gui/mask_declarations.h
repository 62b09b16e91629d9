#pragma once
// The mask variable declarations of the in-process page-build tests: the
// named statement DLG_IN_VARS over a table VARS.
//
// The program binds the column positions of the declarations once per
// process, from the first result it reads, so every test of one test
// program declares its variables with this one column layout.

inline const char* const kMaskDeclarationsSql = R"(
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE VARS(VALUE_CTRL_ID TEXT, UNIT_CTRL_ID TEXT, PROG_VAR_USAGE TEXT, PROG_VAR TEXT,
  DESCRIPTION_ID TEXT, PROG_CONTEXT TEXT, FORMAT TEXT);
INSERT INTO SQL_STATEMENTS VALUES('DLG_IN_VARS', 'SELECT * FROM VARS', '');
)";
