" Luvex blocks are the lines indented deeper than a header ending in a colon (if, while, func,
" def); a return ends a block, so the line after it goes one level back.
if exists('b:did_indent')
  finish
endif
let b:did_indent = 1

setlocal indentexpr=LuvexIndent(v:lnum)
setlocal indentkeys=!^F,o,O,0#
setlocal autoindent
let b:undo_indent = 'setlocal indentexpr< indentkeys< autoindent<'

if exists('*LuvexIndent')
  finish
endif

function LuvexIndent(lnum) abort
  let prev = prevnonblank(a:lnum - 1)
  if prev == 0
    return 0
  endif
  let text = getline(prev)
  let ind = indent(prev)
  if text =~# '^\s*#'
    return ind
  endif
  if text =~# '^\s*\%(let\s\+\)\=\%(if\|while\|func\|def\)\s.*:\s*$'
    return ind + shiftwidth()
  endif
  if text =~# '^\s*\%(let\s\+\)\=return\%(\s\|$\)' && ind > 0
    return max([ind - shiftwidth(), 0])
  endif
  return ind
endfunction
