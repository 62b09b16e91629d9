-- Added to the product catalogue for the script-class runs only: a catalogue's start loads
-- the descriptions of the classes below ROOT that are no leaves; the configurator's
-- prototype classes are listed so, as a real catalogue's hierarchy lists them.
INSERT INTO QVTR_SHIERARCHY VALUES
  ('ROOT','CLASS-CFG',1,0,20), ('ROOT','CFGOBJ',1,0,21), ('ROOT','CFGOBJITEM_ATTR',1,0,22),
  ('ROOT','CFGOBJITEM_OBJ',1,0,23), ('ROOT','STD_BOM_ITEM',1,0,24), ('ROOT','CFG_EXTRAINFO',1,0,25);
