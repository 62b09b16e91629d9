// The Corvel demo: run with  Varnel --catalog=examples/demo --scriptexec=demo
// Command-line runs use the full ECMA mode: top-level statements, hoisted
// functions, let and const.
#include "lib/shapes.b"

alert("Corvel " + "demo\n");
