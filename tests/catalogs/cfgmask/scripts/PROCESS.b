#mode(ecma)
this.new_dlg = "CFGMASK";
