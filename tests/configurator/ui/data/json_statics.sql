-- Added to the product catalogue for the JSON table runs only: the row entries that the
-- table reads (control sequence, group, flags) on the structure prototypes, and the panel
-- CFG_PANEL with one row per control family.
INSERT INTO QVTR_DESCRIPTION VALUES
  ('CFGOBJITEM_ATTR','CTRLSEQUENCE','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','AGROUP','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','BDATA5','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','CFG_CONTROL','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','CTRLSEQUENCE','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','AGROUP','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','BDATA5','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','CFG_CONTROL','STRING','','','','','');

-- ---- Configurator JSON table: the panel CFG_PANEL, one row per control family ----------
-- Control types by name (ids from 20); rows in sort order; the last row's control type has no
-- writer. PART holds up to three CFG_FRAME children.
INSERT INTO QVTR_CFG_REF_CONTROL_TYPE VALUES (20,'TEXT'), (21,'EDIT'), (22,'RADIO'),
  (23,'RADIO_D'), (24,'CHECK'), (25,'COMBO_D'), (26,'ENHCOMBO'), (27,'THUMB'),
  (28,'INFO_TEXT'), (29,'SLIDER'), (30,'COMBO'), (31,'INFO_FILE');
INSERT INTO QVTR_CFG_OBJECT VALUES ('CFG_PANEL','T_PANEL','P','','','','');
INSERT INTO QVTR_CFG_OBJECT_GUI VALUES ('CFG_PANEL','zeta=1;alpha=a"b','','beta = 2');
INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES
  ('CFG_PANEL','NOTE',2,'',0,1,0,0,1,1,'',''),
  ('CFG_PANEL','SIZE',2,'',0,1,1,0,1,2,'10','20.5'),
  ('CFG_PANEL','FINISH',2,'',0,1,0,0,1,3,'',''),
  ('CFG_PANEL','TONE',2,'',0,1,0,0,1,4,'',''),
  ('CFG_PANEL','EXTRAS',2,'',0,1,0,0,1,5,'',''),
  ('CFG_PANEL','GLASS',2,'',0,1,0,0,1,6,'',''),
  ('CFG_PANEL','PICTURE',2,'',0,1,0,0,1,7,'',''),
  ('CFG_PANEL','THUMBS',2,'',0,1,0,0,1,8,'',''),
  ('CFG_PANEL','HELP',2,'',0,1,0,0,1,9,'',''),
  ('CFG_PANEL','DOC',2,'',0,1,0,0,1,10,'',''),
  ('CFG_PANEL','SLIDE',2,'',0,1,0,0,1,11,'',''),
  ('CFG_PANEL','GAP',2,'',0,1,0,0,1,12,'',''),
  ('CFG_PANEL','PART',1,'CFG_FRAME',0,3,0,0,1,13,'','');
INSERT INTO QVTR_CFG_OBJECT_STRUCTURE_GUI VALUES
  ('CFG_PANEL','NOTE',20,'','',0,0,'','G0','','','',''),
  ('CFG_PANEL','SIZE',21,'MARKER|INFO|LABEL|CTRL|MINMAX|UNITS|UNIT|ENDEDIT|IMAGE','',0,0,'','G1','','b=2;a=1','','c=3'),
  ('CFG_PANEL','FINISH',22,'CTRL','',0,0,'','G1','','','',''),
  ('CFG_PANEL','TONE',23,'CTRL','',0,0,'','G1','','','',''),
  ('CFG_PANEL','EXTRAS',24,'CTRL','',0,0,'','G2','','CFGQtyEnable=1','',''),
  ('CFG_PANEL','GLASS',25,'LABEL|CTRL','',0,0,'','G2','','','',''),
  ('CFG_PANEL','PICTURE',26,'CTRL','',0,0,'','G2','','','',''),
  ('CFG_PANEL','THUMBS',27,'CTRL','',0,0,'','G2','','','',''),
  ('CFG_PANEL','HELP',28,'','',0,0,'','G3','','','',''),
  ('CFG_PANEL','DOC',31,'CTRL','',0,0,'','G3','','','',''),
  ('CFG_PANEL','SLIDE',29,'CTRL|WIDGET|NOSUCH','',0,0,'','G3','','','',''),
  ('CFG_PANEL','GAP',30,'LABEL|
|CTRL||UNITS','',0,0,'','G3','','','',''),
  ('CFG_PANEL','PART',4,'','',0,0,'','G4','','','','');
INSERT INTO QVTR_DESCRIPTION VALUES ('CLASS-CFG','FINISH','STRING','','','','',''),
  ('CLASS-CFG','TONE','STRING','','','','',''), ('CLASS-CFG','EXTRAS','STRING','','','','',''),
  ('CLASS-CFG','GLASS','STRING','','','','',''), ('CLASS-CFG','PICTURE','STRING','','','','',''),
  ('CLASS-CFG','THUMBS','STRING','','','','',''), ('CLASS-CFG','NOTE','STRING','','','','',''),
  ('CLASS-CFG','SIZE','TECHWERT','P_LEN','','','',''),
  ('CLASS-CFG','HELP','STRING','','','','',''),
  ('CLASS-CFG','DOC','STRING','','','','',''), ('CLASS-CFG','SLIDE','STRING','','','','','');
INSERT INTO QVTR_CFG_VALUE VALUES
  ('CFG_PANEL','FINISH','MATT',1,1), ('CFG_PANEL','FINISH','GLOSS',0,2),
  ('CFG_PANEL','FINISH','SATIN',0,3),
  ('CFG_PANEL','TONE','OAK',0,1), ('CFG_PANEL','TONE','ASH',0,2), ('CFG_PANEL','TONE','ELM',0,3),
  ('CFG_PANEL','EXTRAS','HOOK',0,1), ('CFG_PANEL','EXTRAS','LOCK',0,2),
  ('CFG_PANEL','EXTRAS','LAMP',0,3),
  ('CFG_PANEL','GLASS','CLEAR',0,1), ('CFG_PANEL','GLASS','FROST',0,2),
  ('CFG_PANEL','GLASS','TINT',0,3),
  ('CFG_PANEL','PICTURE','P1',0,1), ('CFG_PANEL','PICTURE','P2',0,2),
  ('CFG_PANEL','PICTURE','P3',0,3),
  ('CFG_PANEL','THUMBS','T1',0,1), ('CFG_PANEL','THUMBS','T2',0,2),
  ('CFG_PANEL','SLIDE','S1',0,1);
