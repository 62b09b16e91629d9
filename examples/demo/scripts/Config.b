#mode(ecma)
// Runs once when a session's fan configuration is made: every row shows
// its label, its control and its unit, and the speed starts at 1400 rpm.
setstring("CONFIGURATIONS.CFG_FAN.DEFCTRLSEQUENCE_ATTR", "", "LABEL|CTRL|UNIT");
cfgSetValue("SPEED", "1400");
