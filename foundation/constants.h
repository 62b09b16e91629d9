// Program-wide constant texts: versions, database tables and columns,
// data-store keys, folder names, SQL templates, control names and session
// identifiers. They are constant-initialised character arrays, so they are
// ready before any static initialiser runs and convert to CNorqString
// wherever a program string is needed.
#pragma once

#include "foundation/norq_string.h"

// Version and build
inline constexpr char QV_VERSION[] = "2.4";
// The build is text like the version, so ordering two builds needs a conversion to numbers first:
// as text, "999" sorts after "2291".
inline constexpr char QV_BUILD[] = "2291";
inline constexpr char QV_BUILD_DATE[] = "Oct 11 2021";
inline constexpr char QV_KEY_STOCK[] = "STOCK";
// This is the key's own text, "VERSION", not the version number, which is in QV_VERSION.
inline constexpr char QV_KEY_VERSION[] = "VERSION";
inline constexpr char QV_KEY_BUILD[] = "BUILD";

// Evaluator keywords
inline constexpr char QV_EVAL[] = "EVAL";
// This text begins with QV_EVAL's, so a prefix test for "EVAL" also matches "EVALD". Code that
// tells them apart by prefix has to try the longer one first.
inline constexpr char QV_EVALD[] = "EVALD";

// Separators
inline constexpr char QV_SEP_EQUALS[] = "=";
// The separators are texts even when one character long: sizeof gives 2 here because of the
// terminating zero, and a comparison with a single char needs element [0].
inline constexpr char QV_SEP_PIPE[] = "|";
// Splitting at three underscores leaves names with single ones, such as QVTR_CFG_VALUE, in one
// piece.
inline constexpr char QV_SEP_TRIPLE_UNDERSCORE[] = "___";

// Catalogue trees and caches
inline constexpr char QV_TREE_PRODUCTS[] = "PRODUCTS";
inline constexpr char QV_TREE_ROOT[] = "ROOT";
// The text has a hyphen where the constant's name has an underscore, so it cannot be derived from
// the name.
inline constexpr char QV_TREE_CLASS_CFG[] = "CLASS-CFG";
inline constexpr char QV_TREE_PRGDOCS[] = "PRGDOCS";
inline constexpr char QV_TREE_TREECACHE[] = "TREECACHE";

// Document kinds
inline constexpr char QV_DOC_INTERN[] = "INTERN";
inline constexpr char QV_DOC_CAD[] = "CAD";
inline constexpr char QV_DOC_BMP[] = "BMP";
inline constexpr char QV_DOC_INFOTEXT[] = "INFOTEXT";
inline constexpr char QV_DOC_TECHWERT[] = "TECHWERT";
inline constexpr char QV_DOC_AUFZAEHLUNG[] = "AUFZAEHLUNG";
inline constexpr char QV_DOC_DOCUMENT[] = "DOCUMENT";
inline constexpr char QV_DOC_PRODUCT[] = "PRODUCT";
inline constexpr char QV_DOC_PRODUCTREF[] = "PRODUCTREF";
// "PRODUCT", "PRODUCTREF" and "PRODUCT&" share a beginning, so kinds have to be compared as whole
// texts; a prefix test for "PRODUCT" would accept all three.
inline constexpr char QV_DOC_PRODUCT_AMP[] = "PRODUCT&";
inline constexpr char QV_DOC_ATTRIBUTEREF[] = "ATTRIBUTEREF";
inline constexpr char QV_DOC_ZTABLE[] = "ZTABLE";

// Text-database files of the product data
inline constexpr char QV_FILE_PRODUCTDATA[] = "ProductData.dtx";
// The mixed case matters on file systems that distinguish case, where "texts.dtx" would be another
// file.
inline constexpr char QV_FILE_TEXTS[] = "Texts.dtx";
inline constexpr char QV_FILE_PRODUCTPRICES[] = "ProductPrices.dtx";

// Database schema: each name is its own text. Columns shared by several
// tables are defined once; QV_COLUMNS_<table> lists a table's columns in
// their order of definition.
#define QV_SCHEMA_NAME(n) inline constexpr char n[] = #n;
// The macro turns its argument into both the constant's name and its text, so this line defines
// QVTR_DESCRIPTION as "QVTR_DESCRIPTION". Renaming a constant therefore also changes the name sent
// to the database. The semicolon is part of the macro, which is why the entries have none.
// DOKUMENTE, DOKUMENT_PFADE, QVTR_UNIT_TRANSLATIONS and QVTR_ATTRIBUTE_TRANSLATIONS have a name
// here but no QV_COLUMNS_ list below.
QV_SCHEMA_NAME(QVTR_DESCRIPTION)
QV_SCHEMA_NAME(QVTR_SEARCHPROFILES)
QV_SCHEMA_NAME(CTRLDESCRIPTIONS)
QV_SCHEMA_NAME(QVTR_CLASS_SEARCHPROFILES)
QV_SCHEMA_NAME(QVTR_VALUES)
QV_SCHEMA_NAME(QVTR_CFG_VALUE)
QV_SCHEMA_NAME(QVTR_RANGES)
QV_SCHEMA_NAME(QVTR_DICTIONARY)
QV_SCHEMA_NAME(DOKUMENTE)
QV_SCHEMA_NAME(DOKUMENT_PFADE)
QV_SCHEMA_NAME(QVTR_UNIT_TRANSLATIONS)
QV_SCHEMA_NAME(QVTR_ATTRIBUTE_TRANSLATIONS)
QV_SCHEMA_NAME(DOKUMENT_INFO)
QV_SCHEMA_NAME(DOKUMENTKLASSEN_INFO)
QV_SCHEMA_NAME(QVTR_HIERARCHY)
QV_SCHEMA_NAME(QVTR_DIMENSIONS)
QV_SCHEMA_NAME(QVTR_UNITPROFILES)
QV_SCHEMA_NAME(TREE_DESCRIPTIONS)
QV_SCHEMA_NAME(QVTR_MENUDESCRIPTIONS)
QV_SCHEMA_NAME(QVTR_PRECONDITIONS)
QV_SCHEMA_NAME(QVTR_CFG_CLASS)
QV_SCHEMA_NAME(QVTR_CFG_CONFIG)
QV_SCHEMA_NAME(QVTR_EXTERNAL_VARS)

QV_SCHEMA_NAME(QVCR_CLASS)
QV_SCHEMA_NAME(QVCR_ATTRIBUTE)
QV_SCHEMA_NAME(QVCR_DATATYPE)
QV_SCHEMA_NAME(QVCR_ID_UNITPROFILES)
QV_SCHEMA_NAME(QVCR_PATH)
QV_SCHEMA_NAME(QVCR_SUFFIX)
QV_SCHEMA_NAME(QVCR_MULTIVALUED)
QV_SCHEMA_NAME(QVCR_FORMAT)
QV_SCHEMA_NAME(QVCR_ID)
QV_SCHEMA_NAME(QVCR_MANDATORY)
QV_SCHEMA_NAME(QVCR_EXACTMATCH)
QV_SCHEMA_NAME(QVCR_SUBMITREQ_ONCHANGE)
QV_SCHEMA_NAME(QVCR_SORT)
QV_SCHEMA_NAME(QVCR_CTRL)
QV_SCHEMA_NAME(QVCR_ID_CTRLDESCRIPTIONS)
QV_SCHEMA_NAME(QVCR_RANGE)
QV_SCHEMA_NAME(QVCR_SQLRANGE)
QV_SCHEMA_NAME(QVCR_METRIC)
QV_SCHEMA_NAME(QVCR_MAXDISTANCE)
QV_SCHEMA_NAME(QVCR_DEFVALUE)
QV_SCHEMA_NAME(QVCR_ID_SEARCHPROFILES)
QV_SCHEMA_NAME(QVCR_VALUE)
QV_SCHEMA_NAME(QVCR_FLAG)
QV_SCHEMA_NAME(QVCR_IDENT_CFG_OBJECT)
QV_SCHEMA_NAME(QVCR_IDENT_ATTRIBUTE)
QV_SCHEMA_NAME(QVCR_IDENT)
QV_SCHEMA_NAME(QVCR_BOOL_DEFAULT)
QV_SCHEMA_NAME(QVCR_ITEM_FLAG)
QV_SCHEMA_NAME(QVCR_LB)
QV_SCHEMA_NAME(QVCR_LB_FLAG)
QV_SCHEMA_NAME(QVCR_UB)
QV_SCHEMA_NAME(QVCR_UB_FLAG)
QV_SCHEMA_NAME(QVCR_STEP)
QV_SCHEMA_NAME(QVCR_STEP_FLAG)
QV_SCHEMA_NAME(QVCR_CODE)
QV_SCHEMA_NAME(QVCR_CHILD)
QV_SCHEMA_NAME(QVCR_PARENT)
QV_SCHEMA_NAME(QVCR_UNITID)
QV_SCHEMA_NAME(QVCR_US)
QV_SCHEMA_NAME(QVCR_SI)
QV_SCHEMA_NAME(QVCR_BASE)
QV_SCHEMA_NAME(QVCR_CONVERTFACTOR)
QV_SCHEMA_NAME(QVCR_CONVERTCONSTANT)
QV_SCHEMA_NAME(QVCR_DEF_US)
QV_SCHEMA_NAME(QVCR_DEF_SI)
QV_SCHEMA_NAME(QVCR_ATTR)
QV_SCHEMA_NAME(QVCR_CONDITIONTYPE)
QV_SCHEMA_NAME(QVCR_CONDITION)
QV_SCHEMA_NAME(QVCR_ID_CONFIG_CONFIG)
QV_SCHEMA_NAME(QVCR_ID_PE)
QV_SCHEMA_NAME(QVCR_VARIABLE)
QV_SCHEMA_NAME(QVCR_PROG_CONTEXT)
QV_SCHEMA_NAME(QVCR_PROG_VAR)
#undef QV_SCHEMA_NAME

// Columns whose texts are not identifiers of their own table family.
inline constexpr char QVC_ID[] = "ID";
// These are written out by hand because the QVC_ prefix is not part of the text: QVC_ID is "ID",
// while QVCR_ID is "QVCR_ID".
inline constexpr char QVC_FUNCTION[] = "FUNCTION";
inline constexpr char QVC_PROPERTY[] = "PROPERTY";
inline constexpr char QVC_CONTEXT[] = "CONTEXT";
inline constexpr char QVC_CTRLTYPE[] = "CTRLTYPE";
inline constexpr char QVC_CTRLSUFFIX[] = "CTRLSUFFIX";
inline constexpr char QVC_XMLATTR[] = "XMLATTR";
inline constexpr char QVC_ACTION[] = "ACTION";
inline constexpr char QVC_STORELPATH[] = "STORELPATH";
inline constexpr char QVC_RANGESQLID[] = "RANGESQLID";
inline constexpr char QVC_STOREVALUE[] = "STOREVALUE";
// Not interchangeable with QVCR_SORT: mixing them up compiles, but the query then names a column
// that the table's list does not have.
inline constexpr char QVC_SORT[] = "SORT";
inline constexpr char QVC_COLSPAN[] = "COLSPAN";
inline constexpr char QVC_CELLXMLATTR[] = "CELLXMLATTR";
inline constexpr char QVC_DOK_ID[] = "DOK_ID";
// Both DOKUMENT_INFO and DOKUMENTKLASSEN_INFO list this column and EXTENSION, so a query that
// joins the two has to qualify them with the table name.
inline constexpr char QVC_DOK_CLASS_ID[] = "DOK_CLASS_ID";
inline constexpr char QVC_EXTENSION[] = "EXTENSION";
inline constexpr char QVC_NAME[] = "NAME";
inline constexpr char QVC_SORTIERUNG[] = "SORTIERUNG";
inline constexpr char QVC_ATTR[] = "ATTR";
// QVK_VALUE below has the same text but is a separate array, so the two match only when their
// contents are compared, not their addresses.
inline constexpr char QVC_VALUE[] = "VALUE";
// This is the text "US" itself; the column with the similar name is QVCR_US.
inline constexpr char QV_UNITSYSTEM_US[] = "US";

// Columns of each table, in their order of definition.
inline constexpr const char* QV_COLUMNS_QVTR_DESCRIPTION[] = {
    QVCR_CLASS, QVCR_ATTRIBUTE, QVCR_DATATYPE,    QVCR_ID_UNITPROFILES,
    QVCR_PATH,  QVCR_SUFFIX,    QVCR_MULTIVALUED, QVCR_FORMAT};
// The lists hold pointers to the name constants and have no null entry at the end, so a loop must
// take the length from the array itself, 13 here. Once a list is passed as a plain pointer, that
// length has to travel with it.
inline constexpr const char* QV_COLUMNS_QVTR_SEARCHPROFILES[] = {QVCR_ID,
                                                                 QVCR_ATTRIBUTE,
                                                                 QVCR_MANDATORY,
                                                                 QVCR_EXACTMATCH,
                                                                 QVCR_SUBMITREQ_ONCHANGE,
                                                                 QVCR_SORT,
                                                                 QVCR_CTRL,
                                                                 QVCR_ID_CTRLDESCRIPTIONS,
                                                                 QVCR_RANGE,
                                                                 QVCR_SQLRANGE,
                                                                 QVCR_METRIC,
                                                                 QVCR_MAXDISTANCE,
                                                                 QVCR_DEFVALUE};
// This table uses the unprefixed QVC_ names throughout, so its sort column is "SORT", at position
// 11 counted from 0.
inline constexpr const char* QV_COLUMNS_CTRLDESCRIPTIONS[] = {
    QVC_ID,         QVC_FUNCTION, QVC_PROPERTY, QVC_CONTEXT,    QVC_CTRLTYPE,
    QVC_CTRLSUFFIX, QVC_XMLATTR,  QVC_ACTION,   QVC_STORELPATH, QVC_RANGESQLID,
    QVC_STOREVALUE, QVC_SORT,     QVC_COLSPAN,  QVC_CELLXMLATTR};
inline constexpr const char* QV_COLUMNS_QVTR_CLASS_SEARCHPROFILES[] = {
    QVCR_CLASS, QVCR_ID_SEARCHPROFILES, QVCR_SORT};
inline constexpr const char* QV_COLUMNS_QVTR_VALUES[] = {QVCR_CLASS, QVCR_ATTRIBUTE, QVCR_VALUE,
                                                         QVCR_FLAG};
inline constexpr const char* QV_COLUMNS_QVTR_CFG_VALUE[] = {
    QVCR_IDENT_CFG_OBJECT, QVCR_IDENT_ATTRIBUTE, QVCR_IDENT, QVCR_BOOL_DEFAULT};
// Each of LB, UB and STEP is followed directly by its own flag column: positions 2 and 3, 4 and 5,
// 6 and 7, counted from 0. Inserting a column between a pair would break code that reads the flag
// at the next position.
inline constexpr const char* QV_COLUMNS_QVTR_RANGES[] = {QVCR_ID,      QVCR_ITEM_FLAG, QVCR_LB,
                                                         QVCR_LB_FLAG, QVCR_UB,        QVCR_UB_FLAG,
                                                         QVCR_STEP,    QVCR_STEP_FLAG, QVCR_SORT};
// A single column is still kept as an array, so the same loop works for this list as for the
// longer ones.
inline constexpr const char* QV_COLUMNS_QVTR_DICTIONARY[] = {QVCR_CODE};
inline constexpr const char* QV_COLUMNS_DOKUMENT_INFO[] = {QVC_DOK_ID, QVC_DOK_CLASS_ID,
                                                           QVC_EXTENSION};
inline constexpr const char* QV_COLUMNS_DOKUMENTKLASSEN_INFO[] = {QVC_DOK_CLASS_ID, QVC_NAME,
                                                                  QVC_EXTENSION, QVC_SORTIERUNG};
// The child comes before the parent, which matters to code that reads a row by position.
inline constexpr const char* QV_COLUMNS_QVTR_HIERARCHY[] = {QVCR_CHILD, QVCR_PARENT, QVCR_SORT,
                                                            QVCR_FLAG};
// Both this table and QVTR_UNITPROFILES start with QVCR_ID and QVCR_UNITID, but then differ:
// QVCR_BASE is at position 4 here and at position 2 there. Positions from one list must not be
// used on rows of the other.
inline constexpr const char* QV_COLUMNS_QVTR_DIMENSIONS[] = {
    QVCR_ID, QVCR_UNITID, QVCR_US, QVCR_SI, QVCR_BASE, QVCR_CONVERTFACTOR, QVCR_CONVERTCONSTANT};
inline constexpr const char* QV_COLUMNS_QVTR_UNITPROFILES[] = {
    QVCR_ID, QVCR_UNITID, QVCR_BASE, QVCR_DEF_US, QVCR_DEF_SI, QVCR_FORMAT, QVCR_SORT};
inline constexpr const char* QV_COLUMNS_TREE_DESCRIPTIONS[] = {QVC_ID, QVC_ATTR, QVC_VALUE};
// The shape is that of TREE_DESCRIPTIONS, but the texts differ ("QVCR_ATTR" against "ATTR"), so a
// query written for one table does not fit the other.
inline constexpr const char* QV_COLUMNS_QVTR_MENUDESCRIPTIONS[] = {QVCR_ID, QVCR_ATTR, QVCR_VALUE};
inline constexpr const char* QV_COLUMNS_QVTR_PRECONDITIONS[] = {
    QVCR_ID, QVCR_ATTRIBUTE, QVCR_VALUE, QVCR_CONDITIONTYPE, QVCR_CONDITION, QVCR_SORT};
// There is no QVCR_ID in this list, so a general lookup by that column cannot be used on this
// table.
inline constexpr const char* QV_COLUMNS_QVTR_CFG_CLASS[] = {QVCR_ID_CONFIG_CONFIG, QVCR_ID_PE,
                                                            QVCR_SORT};
inline constexpr const char* QV_COLUMNS_QVTR_CFG_CONFIG[] = {QVCR_ID, QVCR_IDENT};
inline constexpr const char* QV_COLUMNS_QVTR_EXTERNAL_VARS[] = {
    QVCR_VARIABLE, QVCR_PROG_CONTEXT, QVCR_PROG_VAR, QVCR_FORMAT, QVCR_FLAG};

// Folder and ini names (path finder)
inline constexpr char QV_INI_SECTION_ALLGEMEIN[] = "ALLGEMEIN";
inline constexpr char QV_INI_LOKALERPFAD[] = "LokalerPfad";
inline constexpr char QV_INI_CDPFAD[] = "CDPfad";
inline constexpr char QV_DIR_WINDOWS[] = "WINDOWS";
inline constexpr char QV_DIR_SYSTEM[] = "SYSTEM";
inline constexpr char QV_DIR_TEMP[] = "TEMP";
inline constexpr char QV_DIR_PROG[] = "PROG";
inline constexpr char QV_DIR_CURRENT[] = "CURRENT";
// "PROG" is a separate name and also the beginning of this one, so folder names need a whole-text
// comparison.
inline constexpr char QV_DIR_PROGDIR[] = "PROGDIR";

// Page names
inline constexpr char QV_PAGE_DRALO_PHP[] = "dralo.php";
// The two page names differ only in their extension; with it removed, both become "dralo".
inline constexpr char QV_PAGE_DRALO_ZUVO[] = "dralo.zuvo";

// SQL templates (printf formats). Values put into the quoted slots must be
// quoted for SQL by the caller, and names in the other slots checked.
inline constexpr char QV_SQL_SELECT_ALL[] = "SELECT * FROM %s";
// The arguments are table, column and value, in that order: "QVTR_VALUES", "QVCR_CLASS" and "PUMP"
// give SELECT * FROM QVTR_VALUES WHERE QVCR_CLASS='PUMP'. A single quote in the value has to be
// doubled, as in 5'' for 5', or it ends the literal early. String objects must be passed through
// c_str(), since printf's %s takes a character pointer.
inline constexpr char QV_SQL_SELECT_WHERE[] = "SELECT * FROM %s WHERE %s='%s'";
// The last slot is unquoted because it takes a column name; in quotes it would be a constant and
// would not order the rows by that column.
inline constexpr char QV_SQL_SELECT_WHERE_ORDER[] = "SELECT * FROM %s WHERE %s='%s' ORDER BY %s";
// The selected column comes before the table here, so each argument of QV_SQL_SELECT_WHERE_ORDER
// moves one place to the right.
inline constexpr char QV_SQL_SELECT_COL_WHERE_ORDER[] =
    "SELECT %s FROM %s WHERE %s='%s' ORDER BY %s";
// The second condition's value has no quotes around it, unlike the first. It suits a number, as in
// QVCR_FLAG=1; a text put there needs its own quotes from the caller.
inline constexpr char QV_SQL_SELECT_COL_WHERE_AND_ORDER[] =
    "SELECT %s FROM %s WHERE %s='%s' AND %s=%s ORDER BY %s";

// Operator tables
inline constexpr char QV_REL_OPS[] = "REL_OPS";
inline constexpr char QV_LOG_OPS[] = "LOG_OPS";

// Control names (printf formats) and the row field
inline constexpr char QV_CTRL_NAME_CHB[] = "%s_%s_%d_CHB";
// Takes two texts and an int: "A", "B" and 3 give "A_B_3_CBO". The texts may contain underscores
// themselves, so a finished name cannot be split back reliably at "_".
inline constexpr char QV_CTRL_NAME_CBO[] = "%s_%s_%d_CBO";
inline constexpr char QV_CTRL_NAME_EDIT[] = "%s_%s_%d_EDIT";
// The third slot takes a text here, so passing an int would be undefined behaviour. Given "3", it
// yields the same name as QV_CTRL_NAME_EDIT does for the number 3.
inline constexpr char QV_CTRL_NAME_EDIT_S[] = "%s_%s_%s_EDIT";
inline constexpr char QV_CTRL_NAME_IMAGE[] = "%s_%s_%d_IMAGE";
// The kind stands at the front here, so code that recognises controls by their ending, such as
// "_EDIT", will not recognise this one.
inline constexpr char QV_CTRL_NAME_BUTTON[] = "BUTTON_%s_%s_%d";
inline constexpr char QV_FIELD_ROW_INDEX[] = "row_index";

// Control types
inline constexpr char QV_CTRLTYPE_TEXT[] = "TEXT";
// The enhanced, relational and logical variants below all end in this text, so a search for
// "COMBOBOX" inside a type finds those as well; only an equality test singles out the plain one.
inline constexpr char QV_CTRLTYPE_COMBOBOX[] = "COMBOBOX";
inline constexpr char QV_CTRLTYPE_EDIT[] = "EDIT";
inline constexpr char QV_CTRLTYPE_ENHANCEDCOMBOBOX[] = "ENHANCEDCOMBOBOX";
inline constexpr char QV_CTRLTYPE_RELOPCOMBOBOX[] = "RELOPCOMBOBOX";
inline constexpr char QV_CTRLTYPE_LOGOPCOMBOBOX[] = "LOGOPCOMBOBOX";
inline constexpr char QV_CTRLTYPE_CHECKBOX[] = "CHECKBOX";
inline constexpr char QV_CTRLTYPE_RADIOBUTTON[] = "RADIOBUTTON";
// A type of its own, distinct from "EMPTY" although it ends in it.
inline constexpr char QV_CTRLTYPE_TD_EMPTY[] = "TD_EMPTY";
inline constexpr char QV_CTRLTYPE_EMPTY[] = "EMPTY";

// Session identifiers
inline constexpr char QV_SESSION_PREFIX[] = "SN";
// The prefix is repeated in the literal, not joined from QV_SESSION_PREFIX, so a change of prefix
// has to be made in this and the next constant too.
inline constexpr char QV_SESSION_DEFAULT[] = "SN1";
inline constexpr char QV_SESSION_CATALOG[] = "SN0";

// Object and context keys
#define QV_KEY_NAME(n) inline constexpr char QVK_##n[] = #n;
// Unlike the schema macro, this one adds a prefix to the constant's name only: the entry defines
// QVK_PRODUCT with the text "PRODUCT". The argument is used only with # and ##, so it is not
// macro-expanded even if a header defines a macro of the same name.
QV_KEY_NAME(PRODUCT)
QV_KEY_NAME(CFGOBJ)
QV_KEY_NAME(CFGOBJITEM_OBJ)
QV_KEY_NAME(CFGOBJITEM_ATTR)
QV_KEY_NAME(OWNER)
QV_KEY_NAME(TYPE)
QV_KEY_NAME(CONTAINER)
QV_KEY_NAME(ID)
QV_KEY_NAME(PARENT)
QV_KEY_NAME(VALUE)
QV_KEY_NAME(RAW)
QV_KEY_NAME(BASE)
QV_KEY_NAME(TRANS)
QV_KEY_NAME(TRANS_A)
QV_KEY_NAME(RANGE)
QV_KEY_NAME(LBOUND)
QV_KEY_NAME(UBOUND)
QV_KEY_NAME(STEP)
QV_KEY_NAME(CHECKED)
QV_KEY_NAME(ITERATOR)
QV_KEY_NAME(UNIT)
QV_KEY_NAME(BASEUNIT)
QV_KEY_NAME(UNITS)
QV_KEY_NAME(UNITIDS)
QV_KEY_NAME(SYMBOL)
QV_KEY_NAME(CVTFAK)
QV_KEY_NAME(CVTCONST)
QV_KEY_NAME(PATH)
QV_KEY_NAME(ABSPATH)
QV_KEY_NAME(FILENAME)
QV_KEY_NAME(FILEEXTS)
QV_KEY_NAME(CONTENT)
QV_KEY_NAME(ALIASENABLED)
QV_KEY_NAME(PROFILEID)
QV_KEY_NAME(OPERATOR)
QV_KEY_NAME(FORMAT)
QV_KEY_NAME(IDENT)
QV_KEY_NAME(STOPATH)
QV_KEY_NAME(EXINFO)
QV_KEY_NAME(SEXINFO)
QV_KEY_NAME(CONDITION)
QV_KEY_NAME(MULTIVALUED)
QV_KEY_NAME(AUTOSELECT)
QV_KEY_NAME(FLAGS)
QV_KEY_NAME(SIZE)
QV_KEY_NAME(ST)
#undef QV_KEY_NAME

// Shared empty strings: defaults for empty arguments.
const CNorqString& QVEmptyString();
// A second object, separate from the first: both are empty and compare equal, but their addresses
// differ.
const CNorqString& QVEmptyString2();

// The key under which the configurator's builders write a value. Readers
// that find it empty set it to "VALUE" first; start-up sets it to "RAW"
// when CATALOG.CONFIG.DEBUG is true.
CNorqString& ConfigValueKey();
// ConfigValueKey(), set to "VALUE" first when empty.
const CNorqString& GetConfigValueKey();
