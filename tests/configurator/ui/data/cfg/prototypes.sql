-- The catalogue's prototype classes (configuration objects, their attribute nodes, CFG data
-- classes, bill items, value extra information) as classes below ROOT, as a catalogue ships
-- them, so that the data server's start loads them with the configurator statics.
INSERT INTO QVTR_HIERARCHY VALUES
  ('ROOT','CLASS-CFG',11,101,'CLASS',''), ('ROOT','CFGOBJ',12,102,'CLASS',''),
  ('ROOT','CFGOBJITEM_ATTR',13,103,'CLASS',''), ('ROOT','CFGOBJITEM_OBJ',14,104,'CLASS',''),
  ('ROOT','STD_BOM_ITEM',15,105,'CLASS',''), ('ROOT','CFG_EXTRAINFO',16,106,'CLASS','');
INSERT INTO QVTR_SHIERARCHY VALUES
  ('ROOT','CLASS-CFG',1,0,101), ('ROOT','CFGOBJ',1,0,102), ('ROOT','CFGOBJITEM_ATTR',1,0,103),
  ('ROOT','CFGOBJITEM_OBJ',1,0,104), ('ROOT','STD_BOM_ITEM',1,0,105),
  ('ROOT','CFG_EXTRAINFO',1,0,106);
-- Values as a catalogue ships them: a row id first, then object, attribute and value (the
-- searches by alias read those three after the id), and an alias per value (one with a quote).
CREATE TABLE CFG_VALUE_ROWS AS SELECT * FROM QVTR_CFG_VALUE;
DROP TABLE QVTR_CFG_VALUE;
CREATE TABLE QVTR_CFG_VALUE(QVCR_ID INTEGER PRIMARY KEY, QVCR_IDENT_CFG_OBJECT TEXT,
  QVCR_IDENT_ATTRIBUTE TEXT, QVCR_IDENT TEXT, QVCR_BOOL_DEFAULT INTEGER, QVCR_SORT INTEGER,
  QVCR_ALIAS TEXT);
INSERT INTO QVTR_CFG_VALUE(QVCR_IDENT_CFG_OBJECT, QVCR_IDENT_ATTRIBUTE, QVCR_IDENT,
  QVCR_BOOL_DEFAULT, QVCR_SORT) SELECT * FROM CFG_VALUE_ROWS;
DROP TABLE CFG_VALUE_ROWS;
UPDATE QVTR_CFG_VALUE SET QVCR_ALIAS = 'RED_ONE' WHERE QVCR_IDENT = 'RED';
UPDATE QVTR_CFG_VALUE SET QVCR_ALIAS = 'GOLD''S' WHERE QVCR_IDENT = 'GOLD';
UPDATE QVTR_CFG_VALUE SET QVCR_ALIAS = 'WHITE_ONE' WHERE QVCR_IDENT = 'WHITE';
-- A shelf of three boards (CFG_FRAME children, CARD_MIN 3, CARD_MAX 4) for the child-node
-- functions.
INSERT INTO QVTR_CFG_OBJECT VALUES ('CFG_SHELF','T_SHELF','S','','','','');
INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES
  ('CFG_SHELF','BOARD',1,'CFG_FRAME',3,4,0,0,1,1,'','');
-- Named complex conditions: the door's colour rule (WIDTH >= 800) and its gold rule.
ALTER TABLE QVTR_CFG_CONDITION_COMPLEX ADD COLUMN QVCR_IDENT_NCC TEXT;
UPDATE QVTR_CFG_CONDITION_COMPLEX SET QVCR_IDENT_NCC = 'WIDE_DOOR' WHERE QVCR_ID = 'CC_COLOR';
UPDATE QVTR_CFG_CONDITION_COMPLEX SET QVCR_IDENT_NCC = 'GOLD''S RULE' WHERE QVCR_ID = 'CC_GOLD';
-- The configuration tree: a tower whose child objects nest four levels deep (FLOOR > ROOM >
-- BOX > LID), rows listed out of SEQUENCE order (ROOF sorts after FLOOR), a child row
-- without required instances (ANNEX) and a product whose ident needs escaping in markup.
INSERT INTO QVTR_CFG_OBJECT VALUES ('CFG_TOWER','T_TOWER','','','','',''),
  ('CFG_FLOOR','T_FLOOR','','','','',''), ('CFG_ROOM','T_ROOM','','','','',''),
  ('CFG_BOX','T_BOX','','','','',''), ('CFG_LID','T_LID','','','','',''),
  ('CFG_Q"<$>','T_Q','','','','','');
INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES
  ('CFG_TOWER','ROOF',1,'CFG_BOX',1,1,0,0,1,3,'',''),
  ('CFG_TOWER','NAME',2,'',0,1,0,0,1,1,'',''),
  ('CFG_TOWER','FLOOR',1,'CFG_FLOOR',2,3,0,0,1,2,'',''),
  ('CFG_TOWER','ANNEX',1,'CFG_ROOM',0,2,0,0,1,4,'',''),
  ('CFG_FLOOR','ROOM',1,'CFG_ROOM',1,2,0,0,1,1,'',''),
  ('CFG_ROOM','BOX',1,'CFG_BOX',1,1,0,0,1,1,'',''),
  ('CFG_BOX','LID',1,'CFG_LID',1,1,0,0,1,1,'',''),
  ('CFG_LID','KNOB',2,'',0,1,0,0,1,1,'',''),
  ('CFG_Q"<$>','SIZE',2,'',0,1,0,0,1,1,'','');
