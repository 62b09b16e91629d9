// String building: joining 200,000 pieces, then searching and cutting.
var parts = [];
for (var i = 0; i < 200000; i++) parts.push("p" + i);
var text = parts.join(",");
var found = 0;
var at = text.indexOf("p1999", 0);
while (at >= 0) {
  found++;
  at = text.indexOf("p1999", at + 5);
}
var cut = 0;
for (var j = 0; j < 200000; j += 37) cut = cut + text.substring(j, j + 5).length;
var built = "";
for (var k = 0; k < 20000; k++) built = built + (k % 10);
print("strings " + text.length + " " + found + " " + cut + " " + built.length + " " + built.indexOf("789"));
