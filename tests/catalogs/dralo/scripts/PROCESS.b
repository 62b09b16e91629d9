#mode(ecma)
this.new_dlg = "ORDER";
