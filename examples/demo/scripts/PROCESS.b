#mode(ecma)
// The page flow: the configurator first; "ADD" (after its mask event put
// the fan into the project) leads to the project page, "CONFIGURE" back to
// the configurator; every other event stays on the page it came from.
if (this.current_dlg == "" || this.event == "CONFIGURE")
    this.new_dlg = "CONFIG";
else if (this.event == "ADD")
    this.new_dlg = "PROJECT";
else
    this.new_dlg = this.current_dlg;
