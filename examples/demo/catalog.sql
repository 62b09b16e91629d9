-- The demo catalogue's database: one configurable product, the axial fan
-- CFG_FAN, with its prices, type code and texts in English and German.
-- INIT_CATALOG builds demo.sqlite from this file at every start (in the
-- user's folder, never in the catalogue folder).

-- Named statements: the SQL the system runs by name, and where their
-- parameters come from (a store path below the session).
CREATE TABLE SQL_STATEMENTS(id TEXT, sql_statement TEXT, DATENBANK TEXT);
CREATE TABLE SQL_IN_VARS(SQL_ID TEXT, sql_in_var TEXT, prog_var TEXT, prog_context TEXT,
  format TEXT);

-- The masks' dialog variables: what a $NAME$ of a mask shows (DLG_IN_VARS)
-- and which posted fields the session keeps (DLG_OUT_VARS).
CREATE TABLE MASK_VARS(DLG_ID TEXT, VALUE_CTRL_ID TEXT, UNIT_CTRL_ID TEXT, PROG_VAR_USAGE TEXT,
  PROG_VAR TEXT, DESCRIPTION_ID TEXT, PROG_CONTEXT TEXT, FORMAT TEXT);
INSERT INTO MASK_VARS VALUES
  ('CONFIG', 'CFG', '', 'CFGTABLE', 'CFG_FAN', '', '', ''),
  ('CONFIG', 'PRICE', '', 'value', 'PRICE', '', 'DEMO', ''),
  ('CONFIG', 'TYPECODE', '', 'value', 'TYPECODE', '', 'DEMO', ''),
  ('CONFIG', 'CHART', '', 'raw', 'CHART', '', 'DEMO', ''),
  ('CONFIG', 'QUANTITY', '', 'edit', 'QUANTITY', '', 'DEMO', 'integer'),
  ('CONFIG', 'LANG', '', 'value', 'LANG', '', 'DEMO', ''),
  ('PROJECT', 'LANG', '', 'value', 'LANG', '', 'DEMO', ''),
  ('PROJECT', 'POSITIONS', '', 'raw', 'POSITIONS', '', 'DEMO', ''),
  ('PROJECT', 'TOTAL', '', 'value', 'TOTAL', '', 'DEMO', '');
INSERT INTO SQL_STATEMENTS VALUES
  ('DLG_IN_VARS', 'SELECT * FROM MASK_VARS WHERE DLG_ID = :DLG', ''),
  ('DLG_OUT_VARS', 'SELECT * FROM MASK_VARS WHERE DLG_ID = :DLG', ''),
  ('DLG_EVENT', 'SELECT action_type, action FROM MASK_EVENTS WHERE dlg = :DLG AND event = :EV ORDER BY nr', '');
INSERT INTO SQL_IN_VARS VALUES
  ('DLG_IN_VARS', ':DLG', 'AKTUELLE_MASKE', 'MASKE', 'text'),
  ('DLG_OUT_VARS', ':DLG', 'AKTUELLE_MASKE', '', 'text'),
  ('DLG_EVENT', ':DLG', 'AKTUELLE_MASKE', '', 'text'),
  ('DLG_EVENT', ':EV', 'EVENT', '', 'text');

-- What a mask's events do: "C++" rows are the system's special functions
-- (CFG applies a click in the configurator table), SCRIPT rows run a script.
CREATE TABLE MASK_EVENTS(dlg TEXT, event TEXT, nr INTEGER, action_type TEXT, action TEXT);
INSERT INTO MASK_EVENTS VALUES
  ('CONFIG', 'CFG', 1, 'C++', 'CFG'),
  ('CONFIG', 'ADD', 1, 'SCRIPT', 'AddPosition'),
  ('CONFIG', 'LANGUAGE', 1, 'SCRIPT', 'Language'),
  ('PROJECT', 'LANGUAGE', 1, 'SCRIPT', 'Language');

-- The product tree: the prototype classes that the configurator's objects
-- are made from hang below ROOT (the data server loads them at start).
CREATE TABLE QVTR_HIERARCHY(QVCR_PARENT TEXT, QVCR_CHILD TEXT, QVCR_SORT INTEGER,
  QVCR_INDEX INTEGER, QVCR_TYPE TEXT, QVCR_FLAG TEXT);
INSERT INTO QVTR_HIERARCHY VALUES
  ('ROOT','CLASS-CFG',1,1,'CLASS',''), ('ROOT','CFGOBJ',2,2,'CLASS',''),
  ('ROOT','CFGOBJITEM_ATTR',3,3,'CLASS',''), ('ROOT','CFGOBJITEM_OBJ',4,4,'CLASS',''),
  ('ROOT','STD_BOM_ITEM',5,5,'CLASS',''), ('ROOT','CFG_EXTRAINFO',6,6,'CLASS','');
CREATE TABLE QVTR_SHIERARCHY(QVCR_PARENT TEXT, QVCR_DESCENDANT TEXT, QVCR_DISTANCE INTEGER,
  QVCR_ISLEAVE INTEGER, QVCR_INDEX INTEGER);
INSERT INTO QVTR_SHIERARCHY VALUES
  ('ROOT','CLASS-CFG',1,0,1), ('ROOT','CFGOBJ',1,0,2), ('ROOT','CFGOBJITEM_ATTR',1,0,3),
  ('ROOT','CFGOBJITEM_OBJ',1,0,4), ('ROOT','STD_BOM_ITEM',1,0,5), ('ROOT','CFG_EXTRAINFO',1,0,6);

-- The attributes of each class and their data types.
CREATE TABLE QVTR_DESCRIPTION(QVCR_CLASS TEXT, QVCR_ATTRIBUTE TEXT, QVCR_DATATYPE TEXT,
  QVCR_ID_UNITPROFILES TEXT, QVCR_PATH TEXT, QVCR_SUFFIX TEXT, QVCR_MULTIVALUED TEXT,
  QVCR_FORMAT TEXT);
INSERT INTO QVTR_DESCRIPTION VALUES
  -- a configurable object
  ('CFGOBJ','ID','STRING','','','','',''), ('CFGOBJ','TYPECODE','TEXT','','','','',''),
  ('CFGOBJ','META_SCRIPT','STRING','','','','',''), ('CFGOBJ','TEMPLATE','STRING','','','','',''),
  ('CFGOBJ','CFG_CONTROL','STRING','','','','',''),
  -- a row of its table (an attribute) and a child-object row
  ('CFGOBJITEM_ATTR','ATTRIBUTE','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','OBJTYPE','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','CARD_MIN','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','REQUIRED','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','VIEW_LEVEL','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','CONTROL_TYPE','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','CONDID','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','MIN_VALUE','STRING','','','','',''),
  ('CFGOBJITEM_ATTR','MAX_VALUE','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','ATTRIBUTE','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','OBJTYPE','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','PROTOTYPE','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','CARD_MAX','STRING','','','','',''),
  ('CFGOBJITEM_OBJ','CONTROL_TYPE','STRING','','','','',''),
  -- the values a configuration holds: texts, and the speed as a number
  ('CLASS-CFG','MOTOR','AUFZAEHLUNG','','','','',''),
  ('CLASS-CFG','DIAMETER','AUFZAEHLUNG','','','','',''),
  ('CLASS-CFG','GUARD','AUFZAEHLUNG','','','','',''), ('CLASS-CFG','SPEED','DOUBLE','','','','','%.0f'),
  -- an item of the bill of materials
  ('STD_BOM_ITEM','QUANTITY','DOUBLE','','','','',''),
  ('STD_BOM_ITEM','MULT','DOUBLE','','','','',''),
  ('STD_BOM_ITEM','EPREIS','TECHWERT','','','','',''),
  ('STD_BOM_ITEM','GPREIS','TECHWERT','','','','',''),
  ('STD_BOM_ITEM','MASS','DOUBLE','','','','',''),
  ('STD_BOM_ITEM','GMASS','DOUBLE','','','','',''),
  ('STD_BOM_ITEM','ADATA1','STRING','','','','',''),
  ('STD_BOM_ITEM','XTYPECODE','STRING','','','','',''),
  -- the extra information of a value: its material number, price and
  -- type-code text
  ('CFG_EXTRAINFO','ADATA1','STRING','','','','',''),
  ('CFG_EXTRAINFO','EPREIS','DOUBLE','','','','',''),
  ('CFG_EXTRAINFO','TYPECODE','TEXT','','','','','');
CREATE TABLE QVTR_VALUES(QVCR_CLASS TEXT, QVCR_ATTRIBUTE TEXT, QVCR_VALUE TEXT);
INSERT INTO QVTR_VALUES VALUES ('STD_BOM_ITEM','MULT','1');

-- The fan: its name, its type-code template (each ($NAME$) is the code of
-- the chosen value) and its rows. Object type 2 is an attribute row; the
-- view level 1 puts every row on the first page.
CREATE TABLE QVTR_CFG_OBJECT(QVCR_IDENT TEXT, QVCR_DICT_ID TEXT, QVCR_DICT_ID_TYPECODE TEXT,
  QVCR_SEPARATOR_PARENT TEXT, QVCR_SEPARATOR_SISTER TEXT, QVCR_CFG_META_SCRIPT TEXT,
  QVCR_IDENT_TEMPLATE TEXT);
INSERT INTO QVTR_CFG_OBJECT VALUES
  ('CFG_FAN','T_FAN','AX($DIAMETER$)-($MOTOR$)($GUARD$)-($SPEED$)','','','','');
CREATE TABLE QVTR_CFG_OBJECT_GUI(QVCR_IDENT_CFG_OBJECT TEXT, QVCR_CDATA5 TEXT, QVCR_CDATA9 TEXT,
  QVCR_CFG_CONTROL TEXT);
CREATE TABLE QVTR_CFG_OBJECT_STRUCTURE(QVCR_IDENT_CFG_OBJECT TEXT, QVCR_OBJ_IDENT TEXT,
  QVCR_ID_OBJ_TYPE INTEGER, QVCR_SUB_CFG_OBJECT TEXT, QVCR_CARD_MIN INTEGER,
  QVCR_CARD_MAX INTEGER, QVCR_BOOL_REQUIRED INTEGER, QVCR_BOOL_AUTOSELECTED INTEGER,
  QVCR_VIEW_LEVEL INTEGER, QVCR_SORT INTEGER, QVCR_MIN_VALUE TEXT, QVCR_MAX_VALUE TEXT);
INSERT INTO QVTR_CFG_OBJECT_STRUCTURE VALUES
  ('CFG_FAN','DIAMETER',2,'',1,1,1,0,1,1,'',''),
  ('CFG_FAN','MOTOR',2,'',1,1,1,0,1,2,'',''),
  ('CFG_FAN','GUARD',2,'',0,1,0,0,1,3,'',''),
  ('CFG_FAN','SPEED',2,'',1,1,1,0,1,4,'900','2800');
-- How each row is shown: a select, a radio group that keeps values a
-- condition excludes in view (disabled), a check box, an edit.
CREATE TABLE QVTR_CFG_REF_CONTROL_TYPE(QVCR_ID INTEGER, QVCR_IDENT TEXT);
INSERT INTO QVTR_CFG_REF_CONTROL_TYPE VALUES (1,'EDIT'), (2,'COMBO'), (3,'CHECK'), (4,'RADIO_D');
CREATE TABLE QVTR_CFG_OBJECT_STRUCTURE_GUI(QVCR_IDENT_CFG_OBJECT TEXT, QVCR_OBJ_IDENT TEXT,
  QVCR_ID_CONTROL_TYPE INTEGER, QVCR_STYLE_FORMAT TEXT, QVCR_IDENT_IMAGE_ATTRIBUTE TEXT,
  QVCR_BOOL_VALUES_IMAGE INTEGER, QVCR_ID_SORT_VALUES_BY INTEGER, QVCR_CONTROL_IDC TEXT,
  QVCR_IDENT_CFG_ATTRIBUTE_GROUP TEXT, QVCR_HTML_FNAM TEXT, QVCR_BDATA5 TEXT, QVCR_BDATA9 TEXT,
  QVCR_CFG_CONTROL TEXT);
INSERT INTO QVTR_CFG_OBJECT_STRUCTURE_GUI VALUES
  ('CFG_FAN','DIAMETER',2,'','',0,0,'','','','','',''),
  ('CFG_FAN','MOTOR',4,'','',0,0,'','','','','',''),
  ('CFG_FAN','GUARD',3,'','',0,0,'','','','','',''),
  ('CFG_FAN','SPEED',1,'','',0,0,'','','','','','');

-- The values of each row; the default ones are chosen at the start.
CREATE TABLE QVTR_CFG_VALUE(QVCR_IDENT_CFG_OBJECT TEXT, QVCR_IDENT_ATTRIBUTE TEXT,
  QVCR_IDENT TEXT, QVCR_BOOL_DEFAULT INTEGER, QVCR_SORT INTEGER);
INSERT INTO QVTR_CFG_VALUE VALUES
  ('CFG_FAN','DIAMETER','D250',1,1), ('CFG_FAN','DIAMETER','D315',0,2), ('CFG_FAN','DIAMETER','D400',0,3),
  ('CFG_FAN','MOTOR','AC',1,1), ('CFG_FAN','MOTOR','EC',0,2),
  ('CFG_FAN','GUARD','GRILLE',0,1);
-- The speed is a number between the row's bounds (an interval).
INSERT INTO SQL_STATEMENTS VALUES ('SQL_CFGDATA_DESCRIPTION',
  'SELECT ''SPEED'' AS QVCR_ATTRIBUTE WHERE :ID = ''CFG_FAN''', '');
INSERT INTO SQL_IN_VARS VALUES ('SQL_CFGDATA_DESCRIPTION', ':ID', 'ID', 'MASKE', 'text');

-- A condition: the EC motor is built for the sizes 250 and 315 only, so
-- choosing size 400 makes it unavailable (a condition on the value EC of
-- MOTOR: its set holds one comparison of DIAMETER).
CREATE TABLE QVTR_CFG_CONDITION_COMPLEX(QVCR_ID TEXT, QVCR_IDENT_CFG_OBJECT TEXT,
  QVCR_IDENT_ATTRIBUTE TEXT, QVCR_OBJ_IDENT TEXT, QVCR_ID_OBJ_TYPE INTEGER);
CREATE TABLE QVTR_CFG_CONDITION_SET(QVCR_ID TEXT, QVCR_ID_CONDITION_COMPLEX TEXT,
  QVCR_SORT INTEGER);
CREATE TABLE QVTR_CFG_CONDITION(QVCR_ID TEXT, QVCR_ID_CONDITION_SET TEXT, QVCR_SORT INTEGER,
  QVCR_IDENT_CFG_OBJECT TEXT, QVCR_IDENT_ATTRIBUTE TEXT, QVCR_LEFT TEXT, QVCR_OPERATOR TEXT,
  QVCR_RIGHT TEXT, QVCR_COMMENT TEXT, QVCR_KIND TEXT, QVCR_CONDREF TEXT, QVCR_SCRIPT TEXT,
  QVCR_FUNCTION TEXT);
INSERT INTO QVTR_CFG_CONDITION_COMPLEX VALUES ('CC_EC','CFG_FAN','MOTOR','EC',3);
INSERT INTO QVTR_CFG_CONDITION_SET VALUES ('S_EC','CC_EC',1);
INSERT INTO QVTR_CFG_CONDITION VALUES
  ('K_EC','S_EC',1,'CFG_FAN','MOTOR','DIAMETER','=','D250;D315','','','','','');

-- Extra information of the values, in the order of the values: the
-- material number (ADATA1) and unit price (EPREIS, EUR) that the bill of
-- materials lists, and the text that the value gives the type code.
CREATE TABLE FAN_VALUE_INFO(QVCR_IDENT_CFG_OBJECT TEXT, QVCR_IDENT_ATTRIBUTE TEXT,
  QVCR_IDENT TEXT, ADATA1 TEXT, EPREIS REAL, TYPECODE TEXT, QVCR_SORT INTEGER);
INSERT INTO FAN_VALUE_INFO VALUES
  ('CFG_FAN','DIAMETER','D250','M-HOUSING-250',120,'250',1),
  ('CFG_FAN','DIAMETER','D315','M-HOUSING-315',150,'315',2),
  ('CFG_FAN','DIAMETER','D400','M-HOUSING-400',190,'400',3),
  ('CFG_FAN','MOTOR','AC','M-MOTOR-AC',40,'A',1),
  ('CFG_FAN','MOTOR','EC','M-MOTOR-EC',85,'E',2),
  ('CFG_FAN','GUARD','GRILLE','M-GRILLE',15,'G',1);
INSERT INTO SQL_STATEMENTS VALUES ('SQL_CFG_OBJ_EXTRAINFO',
  'SELECT QVCR_IDENT_ATTRIBUTE, ADATA1, EPREIS, TYPECODE FROM FAN_VALUE_INFO WHERE QVCR_IDENT_CFG_OBJECT = :OBJ_IDENT ORDER BY QVCR_IDENT_ATTRIBUTE, QVCR_SORT', '');
INSERT INTO SQL_IN_VARS VALUES ('SQL_CFG_OBJ_EXTRAINFO', ':OBJ_IDENT', 'OBJ_IDENT', 'MASKE', 'text');

-- Languages and the translation table: one column per language. Keys are
-- the texts of masks ($T_...$), attribute and value names as the
-- configurator shows them (ATTRIBUTE___VALUE), and the system's messages.
CREATE TABLE SPRACHEN(id TEXT, ersatz_sprache TEXT);
INSERT INTO SPRACHEN VALUES ('EN', ''), ('DE', 'EN');
CREATE TABLE QVTR_DICTIONARY(QVCR_CODE TEXT, EN TEXT, DE TEXT);
INSERT INTO QVTR_DICTIONARY VALUES
  ('T_FAN', 'Axial fan AX', 'Axialventilator AX'),
  ('DIAMETER', 'Size', 'Baugröße'),
  ('MOTOR', 'Motor', 'Motor'),
  ('GUARD', 'Guard', 'Schutz'),
  ('SPEED', 'Speed (rpm)', 'Drehzahl (1/min)'),
  ('D250', '250 mm', '250 mm'),
  ('D315', '315 mm', '315 mm'),
  ('D400', '400 mm', '400 mm'),
  ('AC', 'AC motor', 'Wechselstrommotor'),
  ('EC', 'EC motor', 'EC-Motor'),
  ('GRILLE', 'Protective grille', 'Schutzgitter'),
  ('TYPECODE___250', '250', '250'), ('TYPECODE___315', '315', '315'),
  ('TYPECODE___400', '400', '400'), ('TYPECODE___A', 'A', 'A'), ('TYPECODE___E', 'E', 'E'),
  ('TYPECODE___G', 'G', 'G'),
  ('CFG_MSG_OUTOFRANGE_LB', 'The value is below the lowest allowed value',
   'Der Wert liegt unter dem kleinsten zulässigen Wert'),
  ('CFG_MSG_OUTOFRANGE_UB', 'The value is above the highest allowed value',
   'Der Wert liegt über dem größten zulässigen Wert'),
  ('T_TITLE', 'Varnel demo catalogue', 'Varnel-Demokatalog'),
  ('T_CONFIGURE', 'Configure the fan', 'Ventilator konfigurieren'),
  ('T_PRICE', 'Price', 'Preis'),
  ('T_TYPECODE', 'Type code', 'Typschlüssel'),
  ('T_CURVE', 'Fan curve', 'Kennlinie'),
  ('T_QUANTITY', 'Quantity', 'Menge'),
  ('T_ADD', 'Add to the project', 'Zum Projekt hinzufügen'),
  ('T_PROJECT', 'Project', 'Projekt'),
  ('T_POSITION', 'Position', 'Position'),
  ('T_PRODUCT', 'Product', 'Produkt'),
  ('T_UNITPRICE', 'Unit price', 'Einzelpreis'),
  ('T_TOTAL', 'Total', 'Summe'),
  ('T_QUOTATION', 'Quotation (RTF)', 'Angebot (RTF)'),
  ('T_QUOTATION_TITLE', 'Quotation', 'Angebot'),
  ('T_BACK', 'Configure another fan', 'Weiteren Ventilator konfigurieren'),
  ('T_EMPTY', 'The project has no positions yet.', 'Das Projekt hat noch keine Positionen.'),
  ('T_FLOW', 'Air flow (m³/h)', 'Volumenstrom (m³/h)'),
  ('T_PRESSURE', 'Pressure (Pa)', 'Druck (Pa)'),
  ('T_LANGUAGE', 'Deutsch', 'English');
