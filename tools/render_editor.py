"""Renders pictures of luvex-lsp in a real editor for the README: Neovim in a tmux terminal on a
small workspace, its screen captured with its colours and drawn by headless Chromium into
docs/images/editor_inlay.png and docs/images/editor_rename.png.

Usage: tools/render_editor.py LUVEX_LSP OUT_DIR (needs nvim, tmux and chromium)
"""
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
SONG = """program song
import tones.pitch

# Four voices around a pitch; the library reads base.
base = 440
hz = up(3)
ok = wendrel.write_wav('out/song.wav', 2, hz, 0.2, 0.35, 0.8, 44100, 4)
print 'wrote out/song.wav at ' + hz + ' Hz'
"""
PITCH = """# tones.pitch: pitches above the caller's base.

# The pitch n semitones above base.
func up(n):
  return base * pow(2, n / 12)
"""
COLOURS = ['#000000', '#cd3131', '#0dbc79', '#e5e510', '#2472c8', '#bc3fbc', '#11a8cd', '#e5e5e5',
           '#666666', '#f14c4c', '#23d18b', '#f5f543', '#3b8eea', '#d670d6', '#29b8db', '#ffffff']


def xterm(n):
    if n < 16:
        return COLOURS[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return '#%02x%02x%02x' % (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    v = 8 + (n - 232) * 10
    return '#%02x%02x%02x' % (v, v, v)


def to_html(screen):
    """The captured screen (tmux capture-pane -e) as HTML spans."""
    out, fg, bg, bold, italic = [], None, None, False, False
    for line in screen.split('\n'):
        parts = re.split(r'\x1b\[([0-9;]*)m', line)
        row = []
        for k, part in enumerate(parts):
            if k % 2:
                codes = [int(c) if c else 0 for c in part.split(';')]
                i = 0
                while i < len(codes):
                    c = codes[i]
                    if c == 0:
                        fg, bg, bold, italic = None, None, False, False
                    elif c == 1:
                        bold = True
                    elif c == 3:
                        italic = True
                    elif c in (38, 48) and i + 1 < len(codes):
                        if codes[i + 1] == 2:
                            colour = '#%02x%02x%02x' % tuple(codes[i + 2:i + 5])
                            i += 4
                        else:
                            colour = xterm(codes[i + 2])
                            i += 2
                        if c == 38:
                            fg = colour
                        else:
                            bg = colour
                    elif c == 39:
                        fg = None
                    elif c == 49:
                        bg = None
                    elif 30 <= c <= 37:
                        fg = COLOURS[c - 30]
                    elif 90 <= c <= 97:
                        fg = COLOURS[c - 90 + 8]
                    i += 1
            elif part:
                style = ''
                if fg:
                    style += 'color:%s;' % fg
                if bg:
                    style += 'background:%s;' % bg
                if bold:
                    style += 'font-weight:bold;'
                if italic:
                    style += 'font-style:italic;'
                row.append('<span style="%s">%s</span>' % (style, html.escape(part)))
        out.append(''.join(row))
    return '\n'.join(out)


def shot(lsp, name, out_png, columns, rows):
    work = tempfile.mkdtemp(prefix='luvex-shot-')
    try:
        os.makedirs(os.path.join(work, 'luvex/libs/tones'))
        os.makedirs(os.path.join(work, 'out'))
        open(os.path.join(work, 'song.lx'), 'w').write(SONG)
        open(os.path.join(work, 'luvex/libs/tones/pitch.lx'), 'w').write(PITCH)
        session = 'luvex-shot-%d' % os.getpid()
        env = dict(os.environ, SHOT=name, LUVEX_LSP=lsp, TERM='xterm-256color', LUVEX_LIB_PATH='',
                   HOME=work, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work, XDG_STATE_HOME=work)
        command = ('nvim -u NONE -i NONE -n --cmd "set rtp^=%s/editors/vim,%s/editors/neovim" '
                   '-c "luafile %s/editor_shots/show.lua"' % (SOURCE, SOURCE, HERE))
        subprocess.run(['tmux', 'new-session', '-d', '-s', session, '-x', str(columns), '-y', str(rows),
                        '-c', work, command], env=env, check=True)
        time.sleep(3)
        screen = subprocess.run(['tmux', 'capture-pane', '-e', '-p', '-t', session],
                                capture_output=True, text=True, check=True).stdout
        subprocess.run(['tmux', 'kill-session', '-t', session])
        page = os.path.join(work, 'shot.html')
        open(page, 'w').write(
            '<html><body style="margin:0;background:#1e1e1e"><pre style="margin:0;padding:12px;'
            'font:15px/1.25 DejaVu Sans Mono,monospace;color:#d4d4d4">%s</pre></body></html>'
            % to_html(screen))
        width, height = columns * 9 + 24, rows * 19 + 24
        subprocess.run(['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
                        '--screenshot=%s' % out_png, '--window-size=%d,%d' % (width, height),
                        'file://' + page], check=True, capture_output=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    lsp, out_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    shot(lsp, 'inlay', os.path.join(out_dir, 'editor_inlay.png'), 96, 14)
    shot(lsp, 'rename', os.path.join(out_dir, 'editor_rename.png'), 150, 12)


main()
