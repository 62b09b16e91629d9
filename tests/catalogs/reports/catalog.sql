-- External variables: name, store context and path (or an expression),
-- format, flag (bit 2: no translation).
CREATE TABLE QVTR_EXTERNAL_VARS(QVCR_VARIABLE TEXT, QVCR_PROG_CONTEXT TEXT, QVCR_PROG_VAR TEXT,
                                QVCR_FORMAT TEXT, QVCR_FLAG TEXT);
INSERT INTO QVTR_EXTERNAL_VARS VALUES
  ('customer', 'PROJECT', 'CUSTOMER.NAME', '', '0'),
  ('price', 'PROJECT', 'PRICE', 'preis', '0'),
  ('weight', 'PROJECT', 'WEIGHT', '%.1f', '0'),
  ('weight_neg', 'PROJECT', 'WEIGHT_NEG', '%.1f', '0'),
  ('big', '', 'weight>10?''heavy'':''light''', '', '0'),
  ('same', '', 'weight==weight?''yes'':''no''', '', '0'),
  ('cond*extra', '', 'weight>100?1:0', '', '0'),
  ('cond*keep', '', 'weight<100?1:0', '', '0'),
  ('pos_name', 'PROJECT', 'POS.NAME', '', '0'),
  ('note', 'PROJECT', 'NOTE', '', '2'),
  ('greeting', 'PROJECT', 'GREETING', '', '0'),
  ('dlg', 'DLGVAR', 'comment', '', '0'),
  ('mask', 'MASKE', 'field', '', '0'),
  ('missing', 'PROJECT', 'NOT.THERE', '', '0'),
  ('pic', 'PROJECT', 'PIC', 'png/s50', '0'),
  ('linked', 'PROJECT', 'PIC', 'expic', '0'),
  ('utf', 'PROJECT', 'UTF', '', '0');
CREATE TABLE SPRACHEN(id TEXT, ersatz_sprache TEXT);
INSERT INTO SPRACHEN VALUES ('DE', ''), ('EN', '');
CREATE TABLE QVTR_DICTIONARY(QVCR_CODE TEXT, DE TEXT, EN TEXT);
INSERT INTO QVTR_DICTIONARY VALUES
  ('HELLO', 'Hallo', 'Hello'),
  ('TAUSENDERTRENNER', '.', ','),
  ('DEZIMALTRENNER', ',', '.'),
  ('STO_LOCALE', 'German_Germany.1252', 'C'),
  ('Guten Tag', 'Guten Tag', 'Good day');
-- The project table that a project save keeps in step: one row per
-- client, replaced by the client's next save.
CREATE TABLE PROJEKTE(DATEINAME TEXT, KUNDE TEXT, DATUM TEXT);
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT,
                         format TEXT);
INSERT INTO SQL_STATEMENTS VALUES
  ('DELETE_PROJEKT', 'DELETE FROM PROJEKTE WHERE KUNDE = :CLIENT', ''),
  ('INSERT_PROJEKT', 'INSERT INTO PROJEKTE VALUES (:FILE, :CLIENT, :DATE)', '');
INSERT INTO SQL_IN_VARS VALUES
  ('DELETE_PROJEKT', ':CLIENT', 'NAME', 'PROJECT.SETTINGS.CLIENT', 'text'),
  ('INSERT_PROJEKT', ':FILE', 'SAVE_FILENAME', 'TEMP', 'text'),
  ('INSERT_PROJEKT', ':CLIENT', 'NAME', 'PROJECT.SETTINGS.CLIENT', 'text'),
  ('INSERT_PROJEKT', ':DATE', 'SAVEDATE', 'PROJECT.SETTINGS', 'text');
