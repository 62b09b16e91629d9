CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT, format TEXT);
CREATE TABLE maskvars(DLG_ID TEXT, VALUE_CTRL_ID TEXT, UNIT_CTRL_ID TEXT, PROG_VAR_USAGE TEXT,
  PROG_VAR TEXT, DESCRIPTION_ID TEXT, PROG_CONTEXT TEXT, FORMAT TEXT);
INSERT INTO SQL_STATEMENTS VALUES
  ('DLG_IN_VARS', 'SELECT * FROM maskvars WHERE DLG_ID = :DLG', '');
INSERT INTO SQL_IN_VARS VALUES ('DLG_IN_VARS', ':DLG', 'AKTUELLE_MASKE', 'MASKE', 'text');
INSERT INTO maskvars VALUES
  ('ORDER', 'NAME', '', 'edit', 'NAME', '', 'CUSTOMER', ''),
  ('ORDER', 'ORDERS', '', 'value', 'ORDERS', '', 'CUSTOMER', 'integer|none'),
  ('ORDER', 'NOTE', '', 'raw', 'NOTE', '', 'CUSTOMER', '');
-- Builder tables: a unit table over the session's MEASURES.VALUES and a
-- data-base table of PARTS; the submit finds the mask's controls by the
-- session's current mask.
CREATE TABLE tdesc(tid TEXT, pos INTEGER, width INTEGER, value TEXT, format TEXT,
  col_style TEXT, alternate_col_style TEXT, control_type TEXT, handler TEXT, USE_ASDEF INTEGER,
  visible TEXT, header TEXT, header_style TEXT);
CREATE TABLE parts(name TEXT, qty REAL);
INSERT INTO SQL_STATEMENTS VALUES
  ('DLG_OUT_VARS', 'SELECT * FROM maskvars WHERE DLG_ID = :DLG', ''),
  ('TABELLEN_BESCHREIBUNG', 'SELECT * FROM tdesc WHERE tid = :T ORDER BY pos', ''),
  ('TABLE_SUBMIT', 'SELECT * FROM tdesc WHERE tid = :T ORDER BY pos', ''),
  ('PARTS_Q', 'SELECT * FROM parts ORDER BY name', '');
INSERT INTO SQL_IN_VARS VALUES
  ('DLG_OUT_VARS', ':DLG', 'AKTUELLE_MASKE', '', 'text'),
  ('TABELLEN_BESCHREIBUNG', ':T', 'table_id', 'MASKE', 'text'),
  ('TABLE_SUBMIT', ':T', 'TABLEID', 'MASKE', 'text');
INSERT INTO maskvars VALUES
  ('ORDER', 'UNITS_CONTENT', '', 'UNITTABLE', 'VALUES', 'UNITDESC', 'MEASURES', ''),
  ('ORDER', 'PARTS_CONTENT', '', 'SDBTABLE', 'PARTS_Q', 'PARTDESC', '', ''),
  ('ORDER', 'WOODS', '', 'TABLE_TRANSPOSED', 'WOODS', 'WOODDESC', 'MEASURES', '');
INSERT INTO tdesc VALUES
  ('UNITDESC', 1, 0, 'VALUE', '', 'u', '', 'edit', '', 0, '', 'Value', ''),
  ('UNITDESC', 2, 0, 'UNIT', '', 'u', '', '', '', 0, '', 'Unit', ''),
  ('WOODDESC', 1, -1, 'name', '', 'w', '', '', '', 0, '', 'Wood', ''),
  ('WOODDESC', 2, -1, 'qty', '', 'w', '', 'edit', '', 0, '', 'Qty', ''),
  ('PARTDESC', 1, 0, 'name', '', 'p', '', '', '', 0, '', 'Part', ''),
  ('PARTDESC', 2, 0, 'qty', '%.1f', 'p', '', '', '', 0, '', 'Qty', '');
INSERT INTO parts VALUES ('Bolt "M6"', 12), ('Nut', 3.5);
