'use strict';
// The problem matchers of editors/vscode/tasks.json and
// editors/github/tagferry-matcher.json, run with JavaScript's own RegExp on
// the program's output, split into lines as those tools may split it: at LF
// (every line keeps its CR) and at CR LF.  Each must find the table's
// diagnostics, in order, and nothing else.
//   node matchers.js build.tag diagnostics.tsv tasks.json tagferry-matcher.json
// The output is Shift_JIS; the editor and the runner see it decoded (VS Code's
// terminal through the console's code page 932, the runner after iconv), so
// the test decodes it with the WHATWG Shift_JIS decoder of a full-ICU Node.

const fs = require('fs');

const [logFile, tableFile, tasksFile, githubFile] = process.argv.slice(2);
const failures = [];

let decoder;
try {
  decoder = new TextDecoder('shift_jis', { fatal: true });
} catch (e) {
  console.error(`this Node cannot decode Shift_JIS (built without full ICU?): ${e.message}`);
  process.exit(1);
}
const text = decoder.decode(fs.readFileSync(logFile));

const want = fs.readFileSync(tableFile, 'utf8').split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'))
  .map((line) => {
    const [file, lnum, type, code, message] = line.split('\t');
    return { file, line: Number(lnum), severity: type === 'E' ? 'error' : 'warning', code: type + code, message };
  });
if (want.length === 0) failures.push(`no diagnostics in ${tableFile}`);

// A pattern's capture as the tools take it: VS Code and the runner both trim
// the blanks around it.
function capture(pattern, match, key) {
  const group = pattern[key];
  if (group === undefined || match[group] === undefined) return undefined;
  return match[group].replace(/^ +| +$/g, '');
}

function problem(pattern, match, severity) {
  return {
    file: capture(pattern, match, 'file'),
    line: Number(capture(pattern, match, 'line')),
    severity,
    code: capture(pattern, match, 'code'),
    message: capture(pattern, match, 'message'),
  };
}

// VS Code: one matcher; a captured severity of error/warning/info, or the
// single letters E, W and I, else the matcher's default.
function vscode(matcher, line) {
  const p = matcher.pattern;
  const m = new RegExp(p.regexp).exec(line);
  if (!m) return null;
  const value = capture(p, m, 'severity');
  const named = { error: 'error', warning: 'warning', warn: 'warning', info: 'info' }[String(value).toLowerCase()];
  const letter = { E: 'error', W: 'warning', I: 'info' }[value];
  return problem(p, m, named || letter || matcher.severity || 'error');
}

// The runner: the first matcher whose single pattern matches; a captured
// severity must be "error" or "warning", else the matcher's default holds.
function github(matchers, line) {
  for (const matcher of matchers) {
    const p = matcher.pattern[0];
    const m = new RegExp(p.regexp).exec(line);
    if (!m) continue;
    const value = String(capture(p, m, 'severity')).toLowerCase();
    return problem(p, m, ['error', 'warning'].includes(value) ? value : matcher.severity || 'error');
  }
  return null;
}

const tasks = JSON.parse(fs.readFileSync(tasksFile, 'utf8'));
const matcher = tasks.tasks[0].problemMatcher;
const githubMatchers = JSON.parse(fs.readFileSync(githubFile, 'utf8')).problemMatcher;

const tools = { 'VS Code': (line) => vscode(matcher, line), 'GitHub runner': (line) => github(githubMatchers, line) };
const splits = { 'at LF': text.split('\n'), 'at CR LF': text.split('\r\n') };
for (const [tool, find] of Object.entries(tools)) {
  for (const [how, lines] of Object.entries(splits)) {
    const got = lines.map(find).filter((p) => p !== null);
    for (const p of got) {
      if (/\r/.test(p.message)) failures.push(`${tool}, lines split ${how}: CR in the message of ${p.file} ${p.line}`);
    }
    const a = JSON.stringify(got, null, 1);
    const b = JSON.stringify(want, null, 1);
    if (a !== b) failures.push(`${tool}, lines split ${how}: found\n${a}\nwant\n${b}`);
  }
}

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log('ok');
