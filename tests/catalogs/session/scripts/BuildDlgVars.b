#mode(ecma)
setstring("DLGVARS", "", getstring("DRALOTRANSFORM.DLG_ID", ""));
