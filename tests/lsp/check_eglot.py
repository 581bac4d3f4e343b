"""Holds what eglot got from luvex-lsp (the JSON that check_eglot.el writes) against what the
server answers for the fixture script with its planted mistake. Prints "eglot: ok" or the
failures, one a line.

Usage: check_eglot.py RESULTS SCRIPT (the script eglot opened, with the mistake in it)
"""
import json
import sys

results = json.load(open(sys.argv[1]))
lines = open(sys.argv[2]).read().split('\n')
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def got(key):
    return results.get(key)


check('error' not in results, 'a step failed: %s' % got('error'))
check(got('mode') == 'luvex-mode', 'the mode is %s' % got('mode'))
check(got('server') == 'luvex-lsp', 'the server is %s' % got('server'))

planted = lines.index('print levle(hz)') + 1
diagnostics = got('diagnostics') or []
check(len(diagnostics) == 1, 'diagnostics: %s' % diagnostics)
if diagnostics:
    d = diagnostics[0]
    check((d['line'], d['column']) == (planted, 6), 'the diagnostic stands at %s' % d)
    check('[unknown-call]' in d['text'] and "did you mean 'level'?" in d['text'], d['text'])

hover = got('hover') or ''
check('wendrel.write_wav(path, seconds, base_hz, phase, depth, gain, sample_rate, voices)' in hover
      and '| `sample_rate` | samples per second | Hz |' in hover, 'hover: %s' % hover)
signature = (got('signature') or '').split('\n')
check(signature[0].startswith('wendrel.write_wav(path, seconds, base_hz')
      and len(signature) > 1 and signature[1].startswith('base_hz: '), 'signature: %s' % signature)

writers = ['wendrel.write_' + w for w in ('wav', 'frame', 'midi', 'world', 'project', 'bundle_manifest')]
completion = got('completion') or []
check(sorted(completion) == sorted(writers), 'completion: %s' % completion)

definition = got('definition') or []
check(len(definition) == 1 and definition[0]['file'].endswith('/luvex/libs/tones/pitch.lx')
      and definition[0]['line'] == 5, 'definition: %s' % definition)
check(got('imenu') == {'Module': ['song'], 'Function': ['level']}, 'imenu: %s' % got('imenu'))

check(got('actions') == ["Change to 'level'"], 'code actions: %s' % got('actions'))
check(got('fixed') == 'print level(hz)', 'the fixed line: %s' % got('fixed'))
check(not got('after_fix'), 'diagnostics after the fix: %s' % got('after_fix'))
check(got('references') == 3, 'references: %s' % got('references'))
check(got('renamed') is True, 'the rename was not applied')
check(got('formatted') == 'y = 1 + 2', 'formatting: %s' % got('formatted'))
check(got('stopped') is True, 'the server did not stop')

for f in failures:
    print('FAIL: ' + f)
if not failures:
    print('eglot: ok')
sys.exit(1 if failures else 0)
