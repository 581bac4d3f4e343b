"""Response times of luvex-lsp on a long script (8,192 lines of functions, calls and assignments),
and its memory with many scripts open.

Usage: bench/lsp_latency.py [--clean] [--rounds N] [--files N] [--request METHOD [PARAMS]]... [SERVER]

SERVER defaults to build/release/lsp/luvex-lsp. Each round plants or mends a mistake in the
middle of the script and times it to its diagnostics, then times every request of REQUESTS below
and those given with --request: METHOD with PARAMS, a JSON object to which the script's
textDocument is added (for example --request textDocument/references
'{"position": {"line": 3, "character": 6}, "context": {"includeDeclaration": true}}'). Prints the
median and the largest time of each over the rounds (20), with the answer's size, or the error
code of a request the server refuses. Then opens --files scripts in all (50), each a copy of the
long one under its own name, and prints the server's resident memory idle, with one script and
with all of them, read from /proc.
"""
import json
import statistics
import subprocess
import sys
import time

# The requests timed in every round: a name, the method and its parameters without textDocument.
# A new request of the server gets a row here.
MIDDLE = 4001
REQUESTS = [
    ('hover', 'textDocument/hover', {'position': {'line': 3, 'character': 6}}),
    ('completion', 'textDocument/completion', {'position': {'line': 8188, 'character': 1}}),
    ('definition', 'textDocument/definition', {'position': {'line': 8188, 'character': 7}}),
    ('signature help', 'textDocument/signatureHelp', {'position': {'line': 3, 'character': 9}}),
    ('document symbols', 'textDocument/documentSymbol', {}),
    ('code actions', 'textDocument/codeAction', {
        'range': {'start': {'line': MIDDLE, 'character': 0}, 'end': {'line': MIDDLE, 'character': 0}},
        'context': {'diagnostics': []}}),
    # A variable read on every fifth line, and a function called once.
    ('references', 'textDocument/references', {
        'position': {'line': 8189, 'character': 7}, 'context': {'includeDeclaration': True}}),
    ('rename', 'textDocument/rename', {'position': {'line': 8189, 'character': 7}, 'newName': 'renamed'}),
    ('semantic tokens', 'textDocument/semanticTokens/full', {}),
    ('inlay hints', 'textDocument/inlayHint', {
        'range': {'start': {'line': 0, 'character': 0}, 'end': {'line': 8192, 'character': 0}}}),
    ('folding ranges', 'textDocument/foldingRange', {}),
    ('formatting', 'textDocument/formatting', {'options': {'tabSize': 2, 'insertSpaces': True}}),
]


def options(argv):
    opts = {'clean': False, 'rounds': 20, 'files': 50, 'requests': [], 'server': None}
    k = 0
    while k < len(argv):
        a = argv[k]
        if a == '--clean':
            opts['clean'] = True
        elif a in ('--rounds', '--files'):
            k += 1
            opts[a[2:]] = int(argv[k])
        elif a == '--request':
            method = argv[k + 1]
            params = {}
            if k + 2 < len(argv) and argv[k + 2].lstrip().startswith('{'):
                params = json.loads(argv[k + 2])
                k += 1
            k += 1
            opts['requests'].append((method, method, params))
        elif a.startswith('--'):
            sys.exit(__doc__)
        else:
            opts['server'] = a
        k += 1
    return opts


def script(clean):
    """By default a script past the interpreter's capacities (1,638 functions, thousands of
    diagnostics); clean, one within them (100 functions, 400 variables) that gets none."""
    lines = []
    while len(lines) < 8192:
        k = len(lines)
        if clean and k >= 500:
            v = k % 400
            lines += ['x%d = f%d(x%d, 2) + sqrt(%d)' % (v, k % 100, v, k), 'print x%d' % v]
            continue
        lines += ['# step %d' % k, 'func f%d(a, b):' % (k // 5), '  return a * b + %d' % k,
                  'x%d = f%d(%d, 2) + sqrt(%d)' % (k // 5 % 400, k // 5, k, k), 'print x%d' % (k // 5 % 400)]
    return lines[:8192]


class Server:
    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 0

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        self.proc.stdin.flush()

    def receive(self):
        length = 0
        while True:
            line = self.proc.stdout.readline()
            if line in (b'\r\n', b''):
                break
            if line.lower().startswith(b'content-length:'):
                length = int(line.split(b':')[1])
        return json.loads(self.proc.stdout.read(length))

    def until(self, test):
        while True:
            m = self.receive()
            if test(m):
                return m

    def request(self, method, params):
        self.next_id += 1
        self.send({'jsonrpc': '2.0', 'id': self.next_id, 'method': method, 'params': params})
        return self.until(lambda m, i=self.next_id: m.get('id') == i)

    def notify(self, method, params):
        self.send({'jsonrpc': '2.0', 'method': method, 'params': params})

    def open(self, uri, text):
        self.notify('textDocument/didOpen',
                    {'textDocument': {'uri': uri, 'languageId': 'luvex', 'version': 1, 'text': text}})
        self.until(lambda m: m.get('method') == 'textDocument/publishDiagnostics'
                   and m['params']['uri'] == uri)

    def memory(self):
        """Resident memory now and at its peak, in MB."""
        status = dict(line.split(':', 1) for line in open('/proc/%d/status' % self.proc.pid))
        return tuple(int(status[k].split()[0]) / 1024 for k in ('VmRSS', 'VmHWM'))

    def stop(self):
        self.request('shutdown', None)
        self.notify('exit', None)
        self.proc.wait()


def main():
    opts = options(sys.argv[1:])
    lines = script(opts['clean'])
    text = '\n'.join(lines) + '\n'
    server = Server(opts['server'] or 'build/release/lsp/luvex-lsp')
    server.request('initialize', {'capabilities': {}})
    server.notify('initialized', {})
    idle = server.memory()
    uri = 'file:///bench/long0.lx'
    server.open(uri, text)
    one = server.memory()

    requests = REQUESTS + opts['requests']
    times = {'edit to diagnostics': []}
    answers = {}
    for name, _, _ in requests:
        times[name] = []
    for r in range(opts['rounds']):
        planted = r % 2 == 0
        start = time.perf_counter()
        server.notify('textDocument/didChange', {
            'textDocument': {'uri': uri, 'version': r + 2},
            'contentChanges': [{'range': {'start': {'line': MIDDLE, 'character': 0},
                                          'end': {'line': MIDDLE, 'character': 5}},
                                'text': 'prinx' if planted else 'print'}]})
        server.until(lambda m: m.get('method') == 'textDocument/publishDiagnostics')
        times['edit to diagnostics'].append(time.perf_counter() - start)
        for name, method, params in requests:
            params = dict(params, textDocument={'uri': uri})
            start = time.perf_counter()
            answer = server.request(method, params)
            times[name].append(time.perf_counter() - start)
            if 'error' in answer:
                answers[name] = 'error %d' % answer['error']['code']
            else:
                result = answer['result']
                answers[name] = '%d items' % len(result) if isinstance(result, list) else \
                    '%d bytes' % len(json.dumps(result))

    for k in range(1, opts['files']):
        server.open('file:///bench/long%d.lx' % k, text)
    many = server.memory()
    server.stop()

    print('luvex-lsp on %d lines (%d bytes%s), %d rounds:' % (
        len(lines), len(text), ', clean' if opts['clean'] else '', opts['rounds']))
    for name, values in times.items():
        print('  %-24s median %6.1f ms, largest %6.1f ms  %s' % (
            name, statistics.median(values) * 1000, max(values) * 1000, answers.get(name, '')))
    print('resident memory: idle %.1f MB, 1 script open %.1f MB, %d open %.1f MB (peak %.1f MB)' % (
        idle[0], one[0], opts['files'], many[0], many[1]))


main()
