#mode(ecma)
// The event NOTES shows the HTML mask NOTES; anything else the order.
this.new_dlg = this.event == "NOTES" ? "NOTES" : "ORDER";
