// Reads a configuration dump (strict JSON, or with "js" first a JavaScript object literal) and
// prints, per path argument, the value at the path as JSON on a line of its own.
const fs = require('fs');
const args = process.argv.slice(2);
const mode = args.shift();
const text = fs.readFileSync(args.shift(), 'utf8');
const dump = mode === 'js' ? eval('(' + text + ')') : JSON.parse(text);
for (const path of args) {
  let at = dump;
  for (const part of path.split('/')) at = at === undefined ? undefined : at[part];
  console.log(at === undefined ? 'undefined' : JSON.stringify(at));
}
