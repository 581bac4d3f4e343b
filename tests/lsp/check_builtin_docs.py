"""Holds the README and the manual page to the one table of built-in texts (lint/builtin_docs.cpp).

Usage: check_builtin_docs.py DUMP SOURCE_DIR [--write]. DUMP is the program that prints the table
as JSON. Checks that the table has one entry per built-in of the dispatch table, with its alias and
minimum; that every call form in the README's built-in table is the table's, with its minimum; that
every row of the README's writer tables is the table's parameter word for word, and every writer
parameter there has its row; and that the list of built-ins in docs/luvex-lsp.1 is what the table
generates. --write regenerates that list instead of checking it.
"""
import json
import re
import subprocess
import sys

BEGIN = '.\\" The built-ins: generated from lint/builtin_docs.cpp by tests/lsp/check_builtin_docs.py --write\n'
END = '.\\" End of the generated list\n'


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


def main():
    dump, source = sys.argv[1], sys.argv[2]
    data = json.loads(subprocess.run([dump], check=True, capture_output=True, text=True).stdout)
    docs, table = data['docs'], data['table']
    failures = []
    by_name = {d['name']: d for d in docs}
    for b in table:
        d = by_name.get(b['name'])
        if d is None:
            failures.append('no text for the built-in %s' % b['name'])
        elif (d['alias'], d['min_args']) != (b['alias'], b['min_args']):
            failures.append('%s: alias or minimum differ from the dispatch table' % b['name'])
        elif not d['call'].startswith(b['name'] + '('):
            failures.append('%s: the call form names another built-in' % b['name'])
    if len(docs) != len(table):
        failures.append('%d texts for %d built-ins' % (len(docs), len(table)))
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

    page_path = source + '/docs/luvex-lsp.1'
    page = open(page_path, encoding='utf-8').read()
    wanted = man_section(docs)
    if BEGIN not in page or END not in page:
        failures.append('docs/luvex-lsp.1 has no generated list of built-ins')
    else:
        head, rest = page.split(BEGIN, 1)
        current, tail = rest.split(END, 1)
        if '--write' in sys.argv:
            open(page_path, 'w', encoding='utf-8').write(head + wanted + tail)
        elif BEGIN + current + END != wanted:
            failures.append('docs/luvex-lsp.1: the list of built-ins is stale; run '
                            'check_builtin_docs.py DUMP SOURCE_DIR --write')
    for f in failures:
        print('FAIL:', f)
    if failures:
        sys.exit(1)
    print('built-in texts: %d entries agree with the README and the manual page' % len(docs))


main()
