" Luvex: comments are whole lines that begin with #, blocks are indented lines after a colon.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

setlocal commentstring=#\ %s
setlocal comments=:#
setlocal expandtab shiftwidth=2 softtabstop=2
" The rest of a dotted name is part of it: fs.read_text is one word.
setlocal iskeyword+=.
" :make runs luvex-lint on the file when it is installed.
if executable('luvex-lint')
  compiler luvex
endif
let b:undo_ftplugin = 'setlocal commentstring< comments< expandtab< shiftwidth< softtabstop< iskeyword<'
