// 200 x f(100): 20,200 script calls.
function f(n) { return n < 1 ? 0 : f(n - 1) + 1; }
var s = 0;
for (var i = 0; i < 200; i++) s += f(100);
print(s);
