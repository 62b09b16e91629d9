-- The mask CFGMASK: its configurator table and its events.
CREATE TABLE maskvars(DLG_ID TEXT, VALUE_CTRL_ID TEXT, UNIT_CTRL_ID TEXT, PROG_VAR_USAGE TEXT,
  PROG_VAR TEXT, DESCRIPTION_ID TEXT, PROG_CONTEXT TEXT, FORMAT TEXT);
CREATE TABLE events(dlg TEXT, event TEXT, nr INTEGER, action_type TEXT, action TEXT);
INSERT INTO SQL_STATEMENTS VALUES
  ('DLG_IN_VARS', 'SELECT * FROM maskvars WHERE DLG_ID = :DLG', ''),
  ('DLG_OUT_VARS', 'SELECT * FROM maskvars WHERE DLG_ID = :DLG', ''),
  ('DLG_EVENT', 'SELECT action_type, action FROM events WHERE dlg = :DLG AND event = :EV ORDER BY nr', '');
INSERT INTO SQL_IN_VARS VALUES
  ('DLG_IN_VARS', ':DLG', 'AKTUELLE_MASKE', 'MASKE', 'text'),
  ('DLG_OUT_VARS', ':DLG', 'AKTUELLE_MASKE', '', 'text'),
  ('DLG_EVENT', ':DLG', 'AKTUELLE_MASKE', '', 'text'),
  ('DLG_EVENT', ':EV', 'EVENT', '', 'text');
INSERT INTO maskvars VALUES ('CFGMASK', 'CFG', '', 'CFGTABLE', 'CFG_DOOR', '', '', '');
INSERT INTO events VALUES
  ('CFGMASK', 'CFG', 1, 'C++', 'CFG'),
  ('CFGMASK', 'CFG_ACTION_NEW', 1, 'C++', 'CFG_ACTION_NEW'),
  ('CFGMASK', 'CFG_ACTION_EDIT', 1, 'C++', 'CFG_ACTION_EDIT'),
  ('CFGMASK', 'CFG_ACTION_COPY', 1, 'C++', 'CFG_ACTION_COPY'),
  ('CFGMASK', 'CFG_ACTION_DELETE', 1, 'C++', 'CFG_ACTION_DELETE'),
  ('CFGMASK', 'CFG_OK', 1, 'C++', 'CFG_OK');
-- The configurator classes below ROOT, as a real catalogue's hierarchy lists them.
INSERT INTO QVTR_SHIERARCHY VALUES
  ('ROOT','CLASS-CFG',1,0,20), ('ROOT','CFGOBJ',1,0,21), ('ROOT','CFGOBJITEM_ATTR',1,0,22),
  ('ROOT','CFGOBJITEM_OBJ',1,0,23), ('ROOT','STD_BOM_ITEM',1,0,24), ('ROOT','CFG_EXTRAINFO',1,0,25);
-- The door gets a free text NOTE, and its handle a value whose identifier holds the characters
-- that markup and scripts quote.
INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES ('CFG_DOOR','NOTE',2,'',0,1,0,0,1,5,'','');
INSERT INTO QVTR_DESCRIPTION VALUES ('CLASS-CFG','NOTE','STRING','','','','','');
INSERT INTO QVTR_CFG_VALUE VALUES ('CFG_DOOR','HANDLE','a"b''c\d$e<f]]>g',0,3);
