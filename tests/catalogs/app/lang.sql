-- The language database of the application tests (made into lang.sqlite).
CREATE TABLE SPRACHEN(id TEXT, ersatz_sprache TEXT);
INSERT INTO SPRACHEN VALUES ('DE', ''), ('EN', ''), ('FR', 'EN'), ('IT', 'FR');
CREATE TABLE QVTR_DICTIONARY(QVCR_CODE TEXT, DE TEXT, EN TEXT, FR TEXT, IT TEXT);
INSERT INTO QVTR_DICTIONARY VALUES
  ('HELLO', 'Hallo', 'Hello', 'Bonjour', ''),
  ('EMPTY', '', '', '', ''),
  ('ONLYEN', 'Nur', 'Only', '', ''),
  ('IT''S', 'Es ist', 'It is', '', ''),
  ('TAUSENDERTRENNER', '.', ',', ' ', ''),
  ('DEZIMALTRENNER', ',', '.', ',', ''),
  ('STO_LOCALE', 'de_DE.UTF-8', 'C', '', '');
