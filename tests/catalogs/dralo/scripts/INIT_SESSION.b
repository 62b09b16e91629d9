#mode(ecma)
// A new session's customer.
setstring("CUSTOMER.NAME", "", "Ann & <Bob>");
setint("CUSTOMER.ORDERS", "", 0);
setstring("CUSTOMER.NOTE", "", "<b>$*.CUSTOMER.NAME$ ${1}$</b>");
