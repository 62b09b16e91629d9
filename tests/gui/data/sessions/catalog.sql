-- The sessions test catalogue's database (made into catalog.sqlite).
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
CREATE TABLE DEFAULTS(data_type TEXT, prog_context TEXT, prog_var TEXT, data_value TEXT);
INSERT INTO DEFAULTS VALUES ('STRING', 'PREFS', 'COLOUR', 'blue'), ('STRING', 'ROOT', 'ESCAPE', 'no');
INSERT INTO SQL_STATEMENTS VALUES ('DEFAULT_SESSION_VALUES',
  'SELECT data_type, prog_context, prog_var, data_value FROM DEFAULTS', '');
