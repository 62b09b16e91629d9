#mode(ecma)
setstring("TRACE", "", getstring("TRACE", "") + "two:" + getstring("AKTUELLE_MASKE", "") + ";");
