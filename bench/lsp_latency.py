"""Response times of luvex-lsp on a long script: 8,192 lines of functions, calls and assignments.

Usage: bench/lsp_latency.py [--clean] [SERVER] (default build/release/lsp/luvex-lsp). Prints the median and
the largest time, over 20 rounds, from an edit to its diagnostics and from a request to its answer.
"""
import json
import os
import statistics
import subprocess
import sys
import time

args = [a for a in sys.argv[1:] if not a.startswith('--')]
server = args[0] if args else 'build/release/lsp/luvex-lsp'
# By default a script past the interpreter's capacities (1,638 functions, thousands of
# diagnostics); with --clean one within them (100 functions, 400 variables) that gets none.
clean = '--clean' in sys.argv
lines = []
while len(lines) < 8192:
    k = len(lines)
    if clean and k >= 500:
        v = k % 400
        lines += ['x%d = f%d(x%d, 2) + sqrt(%d)' % (v, k % 100, v, k), 'print x%d' % v]
        continue
    lines += ['# step %d' % k, 'func f%d(a, b):' % (k // 5), '  return a * b + %d' % k,
              'x%d = f%d(%d, 2) + sqrt(%d)' % (k // 5 % 400, k // 5, k, k), 'print x%d' % (k // 5 % 400)]
lines = lines[:8192]
text = '\n'.join(lines) + '\n'

proc = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE)


def send(message):
    body = json.dumps(message).encode()
    proc.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
    proc.stdin.flush()


def receive():
    length = 0
    while True:
        line = proc.stdout.readline()
        if line in (b'\r\n', b''):
            break
        if line.lower().startswith(b'content-length:'):
            length = int(line.split(b':')[1])
    return json.loads(proc.stdout.read(length))


def until(test):
    while True:
        m = receive()
        if test(m):
            return m


uri = 'file:///tmp/long.lx'
send({'jsonrpc': '2.0', 'id': 0, 'method': 'initialize', 'params': {'capabilities': {}}})
until(lambda m: m.get('id') == 0)
send({'jsonrpc': '2.0', 'method': 'textDocument/didOpen',
      'params': {'textDocument': {'uri': uri, 'languageId': 'luvex', 'version': 1, 'text': text}}})
until(lambda m: m.get('method') == 'textDocument/publishDiagnostics')

times = {'edit to diagnostics': [], 'hover': [], 'completion': [], 'definition': [],
         'signature help': [], 'code actions': []}
middle = 4001
for r in range(20):
    planted = r % 2 == 0
    start = time.perf_counter()
    send({'jsonrpc': '2.0', 'method': 'textDocument/didChange', 'params': {
        'textDocument': {'uri': uri, 'version': r + 2},
        'contentChanges': [{'range': {'start': {'line': middle, 'character': 0},
                                      'end': {'line': middle, 'character': 5}},
                            'text': 'prinx' if planted else 'print'}]}})
    until(lambda m: m.get('method') == 'textDocument/publishDiagnostics')
    times['edit to diagnostics'].append(time.perf_counter() - start)
    for n, (name, method, params) in enumerate([
            ('hover', 'textDocument/hover', {'position': {'line': 3, 'character': 6}}),
            ('completion', 'textDocument/completion', {'position': {'line': 8190, 'character': 1}}),
            ('definition', 'textDocument/definition', {'position': {'line': 8188, 'character': 7}}),
            ('signature help', 'textDocument/signatureHelp', {'position': {'line': 3, 'character': 9}}),
            ('code actions', 'textDocument/codeAction', {'range': {
                'start': {'line': middle, 'character': 0}, 'end': {'line': middle, 'character': 0}},
                'context': {'diagnostics': []}})]):
        params['textDocument'] = {'uri': uri}
        start = time.perf_counter()
        send({'jsonrpc': '2.0', 'id': 100 * r + n + 1, 'method': method, 'params': params})
        until(lambda m, i=100 * r + n + 1: m.get('id') == i)
        times[name].append(time.perf_counter() - start)

send({'jsonrpc': '2.0', 'id': 9999, 'method': 'shutdown'})
until(lambda m: m.get('id') == 9999)
send({'jsonrpc': '2.0', 'method': 'exit'})
proc.wait()
print('luvex-lsp on %d lines (%d bytes%s), 20 rounds:' % (len(lines), len(text), ', clean' if clean else ''))
for name, values in times.items():
    print('  %-20s median %6.1f ms, largest %6.1f ms' % (
        name, statistics.median(values) * 1000, max(values) * 1000))
