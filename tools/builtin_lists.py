"""Writes the lists that come from the table of built-ins (interp/builtins.cpp) and checks the
README against it.

Usage: builtin_lists.py DUMP RULES_DUMP SOURCE_DIR [--write]. DUMP is the program that prints the
table of built-ins as JSON (builtin_table_dump), RULES_DUMP the one that prints the lint's table of
rules (lint_rules_dump). The lists are the built-ins of docs/luvex-lsp.1, the names that the
playground's editor colours (web/editor.js) and the checks of docs/luvex-lint.1; without --write
they are checked to be what the tables generate, with --write they are written. The README is checked in any case: every call form
in its built-in table is the table's, with its minimum, every built-in has a row there, and every
row of its writer tables is the table's parameter word for word.
"""
import json
import re
import subprocess
import sys

BEGIN = '.\\" The built-ins: generated from interp/builtins.cpp by tools/builtin_lists.py --write\n'
END = '.\\" End of the generated list\n'
CHECKS_BEGIN = '.\\" The checks: generated from lint/rules/ by tools/builtin_lists.py --write\n'
CHECKS_END = '.\\" End of the generated checks\n'
JS_BEGIN = '// The names below are generated from interp/builtins.cpp by tools/builtin_lists.py --write.\n'
JS_END = '// End of the generated names.\n'


def roff(text):
    """Text for a roff line: backslashes, dashes, quotes and backticks escaped."""
    text = text.replace('\\', '\\e').replace('-', '\\-').replace("'", "\\(aq").replace('`', '')
    text = ''.join(c if ord(c) < 128 else '\\[u%04X]' % ord(c) for c in text)
    if text.startswith('.'):
        text = '\\&' + text
    return text


def man_section(docs):
    out = [BEGIN, '.SH BUILT-INS\n',
           'What hover and signature help show for each built-in: its call form, what it\n',
           'yields, and each parameter with its meaning, unit and the values accepted.\n']
    for d in docs:
        out.append('.TP\n')
        out.append('.B "%s"\n' % roff(d['call']))
        line = 'Yields ' + d['yields'] + '.'
        if d['alias']:
            line += ' Also named ' + d['alias'] + '.'
        if d['min_args']:
            line += ' Needs at least %d arguments.' % d['min_args']
        out.append(roff(line) + '\n')
        for p in d['params']:
            out.append('.RS\n.TP\n.I %s\n' % roff(p['name']))
            out.append(roff('%s (%s; %s)' % (p['meaning'], p['unit'], p['accepted'])) + '\n.RE\n')
    out.append(END)
    return ''.join(out)


def checks_section(rules):
    out = [CHECKS_BEGIN, '.SH CHECKS\n',
           'Each check has an id, shown after its reports; what each finds is below.\n',
           '.B "luvex\\-lint \\-\\-explain"\n',
           '.I check\n',
           'prints why it matters too, with a wrong and a right example.\n']
    for r in rules:
        out.append('.TP\n.B %s\n' % roff(r['id']))
        text = r['finds']
        if r['fix']:
            text += ' The language server offers a sure fix: ' + r['fix'][0].lower() + r['fix'][1:]
        out.append(roff(text) + '\n')
    out.append(CHECKS_END)
    return ''.join(out)


def js_lists(docs, constants):
    """The editor's sets of constant and built-in names, ten or so to a line."""
    def js_set(name, words):
        lines, line = [], '  '
        for w in words:
            item = '"%s", ' % w
            if len(line) + len(item) > 100:
                lines.append(line.rstrip())
                line = '  '
            line += item
        lines.append(line.rstrip())
        return 'const %s = new Set([\n%s\n]);\n' % (name, '\n'.join(lines))
    names = []
    for d in docs:
        names.append(d['name'])
        if d['alias']:
            names.append(d['alias'])
    return JS_BEGIN + js_set('CONSTANTS', [c['name'] for c in constants]) + js_set('BUILTINS', names) + JS_END


def replace_between(path, begin, end, wanted, write, failures):
    text = open(path, encoding='utf-8').read()
    if begin not in text or end not in text:
        failures.append('%s has no generated list' % path)
        return
    head, rest = text.split(begin, 1)
    current, tail = rest.split(end, 1)
    if write:
        open(path, 'w', encoding='utf-8').write(head + wanted + tail)
    elif begin + current + end != wanted:
        failures.append('%s: the generated list is stale; run tools/builtin_lists.py DUMP '
                        'RULES_DUMP SOURCE_DIR --write' % path)


def main():
    dump, rules_dump, source = sys.argv[1], sys.argv[2], sys.argv[3]
    write = '--write' in sys.argv
    data = json.loads(subprocess.run([dump], check=True, capture_output=True, text=True).stdout)
    rules = json.loads(subprocess.run([rules_dump], check=True, capture_output=True, text=True).stdout)
    docs, constants = data['builtins'], data['constants']
    failures = []
    by_name = {d['name']: d for d in docs}
    for d in docs:
        if not d['call'].startswith(d['name'] + '('):
            failures.append('%s: the call form names another built-in' % d['name'])
        if d['max_args'] < d['min_args'] or len(d['params']) < d['max_args']:
            failures.append('%s: its counts do not fit its parameters' % d['name'])
    by_call = {d['call']: d for d in docs}

    readme = open(source + '/README.md', encoding='utf-8').read()
    section = readme.split('## Built-ins', 1)[1].split('\n## ', 1)[0]
    listed = set()
    for row in re.findall(r'^\| (`.*?) \| (\d+) \|', section, re.M):
        forms, minimum = row
        for form in re.findall(r'`([^`]+)`', forms):
            name = form.split('(')[0]
            d = by_call.get(form) or (by_name.get(name) if '(' not in form else None)
            if d is None:
                d = next((x for x in docs if x['alias'] == form), None)
            if d is None:
                failures.append('README: %s is no call form of the table' % form)
                continue
            listed.add(d['name'])
            if d['min_args'] != int(minimum):
                failures.append('README: %s needs %d arguments, not %s' % (form, d['min_args'], minimum))
    for d in docs:
        if d['name'] not in listed:
            failures.append('README: the built-in table lacks %s' % d['name'])

    writers = section.split('### The writers\' parameters', 1)[1]
    for block in re.split(r'\n(?=`wendrel\.|`audio\.)', writers):
        m = re.match(r'`([a-z_.]+\(.*?\))`', block)
        if not m or '| Parameter |' not in block:
            continue
        d = by_call.get(m.group(1))
        if d is None:
            failures.append('README: writer %s is not in the table' % m.group(1))
            continue
        params = {p['name']: p for p in d['params']}
        seen = set()
        for names, meaning, unit, accepted in re.findall(
                r'^\| (`[^|]*`) \| (.*?) \| (.*?) \| (.*?) \|$', block, re.M):
            for name in re.findall(r'`([^`]+)`', names):
                p = params.get(name)
                seen.add(name)
                if p is None:
                    failures.append('README: %s has no parameter %s' % (d['name'], name))
                elif (p['meaning'], p['unit'], p['accepted']) != (meaning, unit, accepted):
                    failures.append('README: %s %s differs from the table:\n  %s\n  %s' % (
                        d['name'], name, (meaning, unit, accepted),
                        (p['meaning'], p['unit'], p['accepted'])))
        for name in params:
            if name != 'path' and name not in seen:
                failures.append('README: the table of %s lacks %s' % (d['name'], name))

    replace_between(source + '/docs/luvex-lsp.1', BEGIN, END, man_section(docs), write, failures)
    replace_between(source + '/docs/luvex-lint.1', CHECKS_BEGIN, CHECKS_END, checks_section(rules),
                    write, failures)
    replace_between(source + '/web/editor.js', JS_BEGIN, JS_END, js_lists(docs, constants), write,
                    failures)
    for f in failures:
        print('FAIL:', f)
    if failures:
        sys.exit(1)
    print('built-ins: %d rows agree with the README, the manual page and the editor; %d checks '
          'in the lint\'s manual page' % (len(docs), len(rules)))


main()
