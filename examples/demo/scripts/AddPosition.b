#mode(full-ecma)
// The "add" link of the configurator: the configured fan becomes a new
// position of the session's project (the system's project commands keep
// the positions below PROJECT.POSITIONS and compute their prices).
cfgBuildBom();
var typeCode = cfgUpdateTypeCode();
var quantity = getint("DEMO.QUANTITY", "");
// What the fan is made of, in words, for the quotation.
var parts = [translate(cfgGetValue("DIAMETER")), translate(cfgGetValue("MOTOR"))];
if (cfgIsValueSelected("GUARD", "GRILLE"))
    parts.push(translate("GRILLE"));
parts.push(cfgGetValue("SPEED") + " rpm");

specialexec("QV_PositionNew");
var position = "DLGDATA.PRODUCT.POSDATA";
setstring("NAME", position, translate("T_FAN"));
setstring("TYPECODE", position, typeCode);
setstring("DESCRIPTION", position, parts.join(", "));
setstring("QTY", position, "" + (quantity > 0 ? quantity : 1));
setdouble("DUNITPRICE", position, getdouble("CONFIGURATIONS_THIS.BOM.GPREIS.RAW", ""));
specialexec("QV_SelectProductIntoProjectlist");
specialexec("QV_ProjectRecalcPrices");
