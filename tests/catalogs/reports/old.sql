-- The older external variable table: no flag column, formats in "C".
CREATE TABLE EXTERNAL_VARS(variable TEXT, prog_context TEXT, prog_var TEXT, format TEXT);
INSERT INTO EXTERNAL_VARS VALUES
  ('weight', 'PROJECT', 'WEIGHT', '%.1f'),
  ('weight_neg', 'PROJECT', 'WEIGHT_NEG', '%.1f'),
  ('bad', 'PROJECT', 'WEIGHT', '%s%n'),
  ('gone', 'PROJECT', 'NOT.THERE', '');
