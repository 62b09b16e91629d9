// JSON: writing and reading a structure of about 5 MB.
var items = [];
for (var i = 0; i < 60000; i++)
  items.push({ id: i, name: "item number " + i, tags: ["alpha", "beta", "gamma"], v: i % 100, ok: i % 2 == 0 });
var text = JSON.stringify({ items: items, count: items.length });
var back = JSON.parse(text);
var sum = 0;
for (var j = 0; j < back.items.length; j++) {
  var it = back.items[j];
  sum = (sum + it.id + it.name.length + it.tags.length + it.v + (it.ok ? 1 : 0)) % 1000003;
}
print("json " + back.count + " " + sum + " " + (text.length > 5000000 ? "big" : "small"));
