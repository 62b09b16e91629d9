-- The events test catalogue's database (made into catalog.sqlite).
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
CREATE TABLE events(dlg TEXT, event TEXT, nr INTEGER, action_type TEXT, action TEXT);
CREATE TABLE outvars(DLG_ID TEXT, VALUE_CTRL_ID TEXT, UNIT_CTRL_ID TEXT, PROG_VAR_USAGE TEXT,
  PROG_VAR TEXT, PROG_CONTEXT TEXT, FORMAT TEXT, STORE_VALUE TEXT, DESCRIPTION_ID TEXT);
INSERT INTO SQL_STATEMENTS VALUES
  ('DLG_EVENT', 'SELECT action_type, action FROM events WHERE dlg = :DLG AND event = :EV ORDER BY nr', ''),
  ('DLG_OUT_VARS', 'SELECT * FROM outvars WHERE DLG_ID = :DLG', '');
INSERT INTO SQL_IN_VARS VALUES
  ('DLG_EVENT', ':DLG', 'AKTUELLE_MASKE', '', 'text'),
  ('DLG_EVENT', ':EV', 'EVENT', '', 'text'),
  ('DLG_OUT_VARS', ':DLG', 'AKTUELLE_MASKE', '', 'text');
-- ACT_MARK is also a script: the "c++" row must not run it.
INSERT INTO events VALUES
  ('M1', 'CLICK', 3, '', 'ACT_TWO'),
  ('M1', 'CLICK', 1, 'SCRIPT', 'ACT_ONE'),
  ('M1', 'CLICK', 2, 'c++', 'ACT_MARK');
INSERT INTO outvars VALUES
  ('FORM', 'NAME', '', 'edit', 'NAME', 'CART', 'string', '', ''),
  ('FORM', 'COUNT', '', 'edit', 'COUNT', 'CART', 'integer', '', '');
