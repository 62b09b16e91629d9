// Arrays: a million pushes, then sorting 200,000 numbers with a comparator.
var a = [];
for (var i = 0; i < 1000000; i++) a.push((i * 7) % 1000);
var total = 0;
for (var j = 0; j < a.length; j++) total = total + a[j];
var b = [];
for (var k = 0; k < 200000; k++) b.push((k * 7919) % 200003);
b.sort(function (x, y) { return x - y; });
var ordered = 1;
for (var m = 1; m < b.length; m++) if (b[m - 1] > b[m]) ordered = 0;
print("arrays " + a.length + " " + total + " " + b[0] + " " + b[100000] + " " + b[199999] + " " + ordered);
