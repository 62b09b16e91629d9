#mode(ecma)
setstring("TRACE", "", getstring("TRACE", "") + "one:" + getstring("AKTUELLE_MASKE", "") + "/" +
          getstring("EVENT", "") + ";");
setstring("AKTUELLE_MASKE", "", "CHANGED");
