// Reads the output of the JSON table script (blocks "TABLE name" ... "END"), parses every
// table with JSON.parse and evaluates it as the page scripts do, and checks what the panel
// and the gate tables must hold. Prints one line per table and exits non-zero on the first
// failed check.
const fs = require('fs');
const assert = require('assert');
const text = fs.readFileSync(process.argv[2], 'utf8');
const tables = {};
const re = /^TABLE (.*)\n([\s\S]*?)\nEND$/gm;
for (let m; (m = re.exec(text));) {
  const parsed = JSON.parse(m[2]);
  assert.deepStrictEqual(eval('(' + m[2] + ')'), parsed, m[1] + ': eval and JSON.parse agree');
  tables[m[1]] = parsed;
}
const rowOf = (table, id) => table.rows.find((r) => r.id === id);
const cell = (row, id) => row.cells.find((c) => c && c.id === id);
const P = 'CFG_PANEL_CFG_PANEL_';

const panel = tables['panel'];
assert.deepStrictEqual(Object.keys(panel),
  ['ctrltype', 'id', 'style', 'value', 'selectionModel', 'columnModel', 'flags', 'rows']);
assert.strictEqual(panel.id, 'PANEL "1"');
assert.strictEqual(panel.style, 'CFG\\TAB');
assert.strictEqual(panel.columnModel, 'c1;c2');
assert.deepStrictEqual(Object.entries(panel.flags), [['alpha', 'a"b'], ['beta', '2'], ['zeta', '1']]);
assert.deepStrictEqual(panel.rows.map((r) => r.id),
  ['NOTE', 'SIZE', 'FINISH', 'TONE', 'EXTRAS', 'GLASS', 'PICTURE', 'THUMBS', 'HELP', 'DOC',
   'SLIDE', 'GAP', undefined, 'PART_0']);

// Texts come back as they were, CR LF as one blank.
const note = rowOf(panel, 'NOTE');
assert.strictEqual(cell(note, P + 'NOTE').content, 'say "hi" \\ back\tslash, it\'s ünï € next\fend');

// The edit field with its range, the next row's marker, the null slot of UNITS, no IMAGE slot.
const size = rowOf(panel, 'SIZE');
assert.deepStrictEqual(Object.entries(size.flags), [['a', '1'], ['b', '2'], ['c', '3']]);
const next = /^next row (.*)$/m.exec(text)[1];
const marked = panel.rows.filter((r) => r.cells.some((c) => c && c.content && c.content.id === 'MARKER'));
assert.deepStrictEqual(marked.map((r) => r.id), [next]);
assert.strictEqual(cell(marked[0], P + next + '_MARKER').content.src, '/QVImage/marker.gif');
const edit = cell(size, P + 'SIZE').content;
assert.strictEqual(edit.datatype, 'number');
assert.strictEqual(edit.id, P + 'SIZE_CTRL');
assert.deepStrictEqual([edit.Lb.dVal, edit.Lb.bIncl, edit.Ub.dVal, edit.Ub.bIncl], [10, true, 20.5, false]);
assert.strictEqual(typeof edit.Ub.strMsg, 'string');
assert.strictEqual(cell(size, P + 'SIZE_MINMAX').content, '[10;20.5]');
const minmax = size.cells.findIndex((c) => c && c.id === P + 'SIZE_MINMAX');
assert.strictEqual(size.cells[minmax + 1], null);
assert.strictEqual(size.cells[minmax + 2].id, P + 'SIZE_UNIT');
assert.strictEqual(size.cells[size.cells.length - 1].style, 'CFG_EDITOK');
// The default control sequence; unit, tooltip and help document of a row.
assert.deepStrictEqual(note.cells.map((c) => c.id || c.style),
  [P + 'NOTE_MARKER', P + 'NOTE_INFO', P + 'NOTE_LABEL', P + 'NOTE', P + 'NOTE_UNIT', 'CFG_EDITOK']);
assert.strictEqual(cell(note, P + 'NOTE_UNIT').content, 'mm & "in"');
assert.strictEqual(cell(note, P + 'NOTE_LABEL').tooltip, 'first\nsecond "q"');
assert.strictEqual(cell(note, P + 'NOTE_INFO').content.doc, 'docs/size&#x7e;1.pdf');
assert.strictEqual(cell(size, P + 'SIZE_INFO').content, '&nbsp;');

// Radio group: the hidden value left out, its position still counted.
const finish = cell(rowOf(panel, 'FINISH'), P + 'FINISH').content;
assert.deepStrictEqual(finish.map((r) => [r.value, r.ri, r.text, !!r.checked]),
  [['MATT', '0', 'MATT', true], ['Sätin "s"', '2', 'Sätin "s"', false]]);
assert.strictEqual(finish[1].id, P + 'FINISH_Sätin "s"');
assert.ok(finish.every((r) => r.name === P + 'FINISH_GROUP'));
// All values: hidden ones shown as invalid.
const tone = cell(rowOf(panel, 'TONE'), P + 'TONE').content;
assert.deepStrictEqual(tone.map((r) => [r.value, r.labelstyle, !!r.disabled]),
  [['OAK', 'CFG_RADIOBUTTON_LABEL', false], ['ASH', 'CFG_RADIOBUTTON_LABEL_INVALID', true],
   ['ELM', 'CFG_RADIOBUTTON_LABEL', false]]);
// Check list with quantities of the checked value.
const extras = cell(rowOf(panel, 'EXTRAS'), P + 'EXTRAS').content;
assert.deepStrictEqual(extras.filter((c) => c.checked).map((c) => [c.value, c.qty]), [['LAMP', '1']]);
assert.ok(extras.filter((c) => !c.checked).every((c) => c.qty === undefined));
// Drop-down list of all values in a disabled row.
const glass = cell(rowOf(panel, 'GLASS'), P + 'GLASS').content;
assert.deepStrictEqual([glass.ctrltype, glass.style, glass.disabled], ['select', 'CFG_COMBO_DISABLED', true]);
assert.strictEqual(cell(rowOf(panel, 'GLASS'), P + 'GLASS_LABEL').style, 'CFG_LABEL_DISABLED');
assert.deepStrictEqual(glass.options.map((o) => [o.value, o.style]),
  [['', undefined], ['CLEAR', undefined], ['FROST', 'CFG_COMBO_OPTION_INVALID'], ['TINT', undefined]]);
// Extended lists, also for a single-select thumbnail row.
for (const id of ['PICTURE', 'THUMBS']) {
  const ext = cell(rowOf(panel, id), P + id).content;
  assert.strictEqual(ext.type, 'ext');
  assert.deepStrictEqual(ext.options[0], {value: '', text: ['', '']});
  assert.ok(ext.options.slice(1).every((o) => Array.isArray(o.text) && o.text[1] === o.value));
}
// Information text and content.
assert.strictEqual(cell(rowOf(panel, 'HELP'), P + 'HELP').content, 'Help: <b>"bold"</b> line');
assert.strictEqual(cell(rowOf(panel, 'DOC'), P + 'DOC').content, 'Doc\ttext');
// A control without writer writes no cell; keywords without writer are the catalogue
// script's cells ("ConfigCtrlEx"), an empty answer the incognito cell.
assert.deepStrictEqual(rowOf(panel, 'SLIDE').cells,
  [{id: 'W_SLIDE', style: 'CFG_WIDGET'}, {style: 'CFG_INCOGNITO', content: '&nbsp;'}]);
// The line feed opens a continuation row; the trailing UNITS slot is dropped.
const gap = panel.rows.findIndex((r) => r.id === 'GAP');
assert.deepStrictEqual(panel.rows[gap].cells.map((c) => c.id), [P + 'GAP_LABEL']);
assert.deepStrictEqual(panel.rows[gap + 1], {cells: [{style: 'CFG_CELL', content: '&nbsp;'}]});
// A child-node row without instances.
const part = rowOf(panel, 'PART_0');
assert.deepStrictEqual([part.instantiated, part.visited, part.complete], ['false', 'false', 'false']);
assert.deepStrictEqual(part.cells[3].content.map((b) => b.cfgaction), ['CFG_ACTION_NEW']);
console.log('panel: ' + panel.rows.length + ' rows');

const after = tables['panel after submit'];
assert.strictEqual(cell(rowOf(after, 'GLASS'), P + 'GLASS').content.value, 'CLEAR');
assert.strictEqual(after.columnModel, 'undefined');
console.log('panel after submit: ' + after.rows.length + ' rows');

const gate = tables['gate'];
assert.deepStrictEqual(gate.rows.map((r) => [r.id, r.instantiated]),
  [['TONE', undefined], ['LEAF_0', 'true'], ['LEAF_1', 'true']]);
assert.deepStrictEqual(rowOf(gate, 'LEAF_1').cells[3].content.map((b) => [b.cfgaction, b.value]),
  [['CFG_ACTION_EDIT', '1']]);
console.log('gate: ' + gate.rows.length + ' rows');
