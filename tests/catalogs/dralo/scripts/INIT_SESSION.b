#mode(ecma)
// A new session's customer.
setstring("CUSTOMER.NAME", "", "Ann & <Bob>");
// A JSON text for the page scripts, holding what could end a script
// element, a comment or a CDATA section, and placeholder delimiters.
setstring("CUSTOMER.JSON", "", '[{"code":"a<b & \\"c\\"","note":"</script><!--<script>","end":"]]>","cost":"$5 ~x~"}]');
setint("CUSTOMER.ORDERS", "", 0);
setstring("CUSTOMER.NOTE", "", "<b>$*.CUSTOMER.NAME$ ${1}$</b>");
// Two measures in a range, shown by the unit table.
loadxmlstring("MEASURES", '<data><item name="VALUES"><obj type="55" name="" size="2" flags="0">' +
    '<item name="0"><value vt_type="100" type="-1610612636"><obj type="47" name="len">' +
    '<item name="VALUE"><value vt_type="12" type="536870924">12.5</value></item>' +
    '<item name="UNIT"><value vt_type="12" type="536870924">mm</value></item></obj></value></item>' +
    '<item name="1"><value vt_type="100" type="-1610612636"><obj type="47" name="mass">' +
    '<item name="VALUE"><value vt_type="12" type="536870924">3</value></item>' +
    '<item name="UNIT"><value vt_type="12" type="536870924">kg</value></item></obj></value></item>' +
    '</obj></item></data>');
// Two woods in a store array, shown by the transposed table.
setstring("MEASURES.WOODS[0].name", "", "pine");
setstring("MEASURES.WOODS[0].qty", "", "4");
setstring("MEASURES.WOODS[1].name", "", "oak");
setstring("MEASURES.WOODS[1].qty", "", "2");
