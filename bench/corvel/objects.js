// Objects: 200,000 objects with four members, written and read.
var list = [];
for (var i = 0; i < 200000; i++) list.push({ a: i, b: i * 2, c: "x" + i, d: i % 7 });
var sum = 0;
for (var j = 0; j < 200000; j++) {
  var o = list[j];
  o.a = o.b + o.d;
  o.d = o.a % 13;
  sum = (sum + o.a + o.c.length + o.d) % 1000003;
}
print("objects " + sum);
