#mode(ecma)
// The demo's page flow: the welcome mask first, "Next" leads to the choice
// mask, "Back" returns to the page before.
if (this.current_dlg == "")
    this.new_dlg = "WELCOME";
else if (this.event == "NEXT")
    this.new_dlg = "CHOICE";
else if (this.event == "BACK")
    this.new_dlg = "GOBACK";
else
    this.new_dlg = this.current_dlg;
