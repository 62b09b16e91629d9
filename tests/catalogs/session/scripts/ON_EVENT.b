#mode(ecma)
// An event action: notes the event; "SKIP" asks for no page.
setstring("EVENTLOG", "", getstring("EVENTLOG", "") + getstring("AKTUELLE_MASKE", "") + ":" + getstring("EVENT", "") + ";");
if (getstring("EVENT", "") == "SKIP")
    setstring("DOACTION", "", "false");
