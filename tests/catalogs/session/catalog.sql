CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
CREATE TABLE events(dlg TEXT, event TEXT, nr INTEGER, action_type TEXT, action TEXT);
CREATE TABLE outvars(DLG_ID TEXT, VALUE_CTRL_ID TEXT, UNIT_CTRL_ID TEXT, PROG_VAR_USAGE TEXT,
  PROG_VAR TEXT, PROG_CONTEXT TEXT, FORMAT TEXT, STORE_VALUE TEXT, DESCRIPTION_ID TEXT, DATUM TEXT);
CREATE TABLE tablecols(tableid TEXT, control_type TEXT, col_index INTEGER, value TEXT);
CREATE TABLE defaults(data_type TEXT, prog_context TEXT, prog_var TEXT, data_value TEXT, data_unit TEXT);

INSERT INTO SQL_STATEMENTS VALUES
  ('DLG_EVENT', 'SELECT action_type, action FROM events WHERE dlg = :DLG AND event = :EV ORDER BY nr', ''),
  ('DLG_OUT_VARS', 'SELECT * FROM outvars WHERE DLG_ID = :DLG', ''),
  ('TABLE_SUBMIT', 'SELECT control_type, col_index, value FROM tablecols WHERE tableid = :TID ORDER BY col_index', ''),
  ('DEFAULT_SESSION_VALUES', 'SELECT * FROM defaults', '');
INSERT INTO SQL_IN_VARS VALUES
  ('DLG_EVENT', ':DLG', 'AKTUELLE_MASKE', '', 'text'),
  ('DLG_EVENT', ':EV', 'EVENT', '', 'text'),
  ('DLG_OUT_VARS', ':DLG', 'AKTUELLE_MASKE', '', 'text'),
  ('TABLE_SUBMIT', ':TID', 'TABLEID', 'MASKE', 'text');

-- Every event of MASK_A and MASK_B notes itself; "C++" actions reach the
-- special functions (the wrong-case name is refused there).
INSERT INTO events VALUES
  ('MASK_A', 'INIT', 1, 'SCRIPT', 'ON_EVENT'),
  ('MASK_A', 'NEXT', 1, 'SCRIPT', 'ON_EVENT'),
  ('MASK_A', 'SKIP', 1, 'SCRIPT', 'ON_EVENT'),
  ('MASK_A', 'RESET', 1, 'C++', 'CFG_RESET'),
  ('MASK_A', 'RESET', 2, 'c++', 'qv_projectsave'),
  ('MASK_A', 'RESET', 3, 'SCRIPT', 'ON_EVENT'),
  ('MASK_B', 'INIT', 1, 'SCRIPT', 'ON_EVENT'),
  ('MASK_B', 'BACK', 1, 'SCRIPT', 'ON_EVENT');

INSERT INTO outvars VALUES
  ('MASK_A', 'WIDTH', '', 'edit', 'WIDTH', 'CART', 'double', '', '', 'x'),
  ('MASK_A', 'COUNT', '', 'edit', 'COUNT', 'CART', 'integer', '', '', 'x'),
  ('MASK_A', 'NAME', '', 'edit', 'NAME', 'CART', 'string', '', '', 'x'),
  ('MASK_A', 'NOTE', '', 'edit', 'NOTE', 'CART', '', '', '', 'x'),
  ('MASK_A', 'LIST', '', 'combobox', 'LIST', 'CART', 'double', '', '', 'x'),
  ('MASK_A', 'IGNORED', '', 'edit', 'IGNORED', 'MASKE', 'string', '', '', 'x'),
  ('MASK_A', 'ROWS_CONTENT', '', 'table', 'ROWS', '', '', '', 'T1', 'x'),
  ('MASK_A', 'SEL', '', 'table_select', 'SEL', '', '', '', '', 'x'),
  ('MASK_A', '*.FREE.X', '', 'edit', '', '', '', '', '', 'x'),
  ('MASK_A', '*R.ROOTED.X', '', 'edit', '', '', '', '', '', 'x');
INSERT INTO tablecols VALUES
  ('T1', 'edit', 0, 'QTY'),
  ('T1', 'combobox', 1, 'LEN.UNITS'),
  ('T1', 'image', 2, 'PIC');

INSERT INTO defaults VALUES
  ('STRING', 'DEF', 'GREETING', 'hello', ''),
  ('DOUBLE', 'DEF', 'RATE', '2,5', ''),
  ('INTEGER', 'DEF', 'COUNT', '7', ''),
  ('SQLINT', 'DEF', 'NONE', '1', '');
