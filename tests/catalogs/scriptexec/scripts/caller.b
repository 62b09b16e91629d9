// scriptexec passes arguments and gives the return value; coscriptexec
// shares this script's global object.
var shared = "caller";
alert("scriptexec: " + scriptexec("callee", 2, 3));
alert("shared: " + shared);
coscriptexec("callee", 10, 20);
alert("shared: " + shared);
function twice(v) { return v * 2; }
alert("functionexec: " + functionexec("twice", 21));
