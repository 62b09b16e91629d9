// A numeric loop: ten million iterations of integer and double arithmetic.
var s = 0;
var d = 0.5;
for (var i = 0; i < 10000000; i++) {
  s = (s + i * 3) % 1000003;
  d = d * 0.9999 + (i & 7) * 0.25;
}
print("loop " + s + " " + (d - d % 1));
