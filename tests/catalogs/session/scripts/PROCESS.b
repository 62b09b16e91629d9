#mode(ecma)
// The next mask: MASK_A first, NEXT leads on (MASK_B, then MASK_C), BACK
// goes back, anything else stays.
if (this.current_dlg == "")
    this.new_dlg = "MASK_A";
else if (this.event == "NEXT")
    this.new_dlg = this.current_dlg == "MASK_A" ? "MASK_B" : "MASK_C";
else if (this.event == "BACK")
    this.new_dlg = "GOBACK";
else
    this.new_dlg = this.current_dlg;
writefile("process.log", this.current_dlg + "|" + this.event + "|" + this.stateid + "\n", "a");
