// 100,000 objects with four members, kept alive (the heap count's subject).
var a = [];
for (var i = 0; i < 100000; i++) a.push({x: i, y: i + 1, z: "k", w: true});
print(a.length);
