#mode(ecma)
// Every request stays on MASK_A, whose page is ready-made. A new session
// notes its id for the benchmark runner.
if (this.current_dlg == "")
    writefile("sessionid.txt", getstring("sessionid", ""));
this.new_dlg = "MASK_A";
