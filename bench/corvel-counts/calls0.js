// calls.js without the calls (the body's operators count with the call).
function f(n) { return n < 1 ? 0 : f(n - 1) + 1; }
var s = 0;
for (var i = 0; i < 200; i++) s += 100;
print(s);
