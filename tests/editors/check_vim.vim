" Loads the Vim runtime on the fixture and an example and checks the file type, the highlight
" groups of tokens, the indentation and the compiler's reading of luvex-lint reports.
" Run as: vim -Nu NONE -i NONE -es --cmd 'set rtp^=RUNTIME' -S check_vim.vim FIXTURE EXAMPLE
let s:failures = []

function s:fail(message) abort
  call add(s:failures, a:message)
endfunction

" The syntax group of the first occurrence of TOKEN on the first line that
" matches WHERE, in the current buffer.
function s:expect(where, token, group) abort
  let lnum = search('\V' . escape(a:where, '\'), 'nw')
  if lnum == 0
    return s:fail('no line matches ' . a:where)
  endif
  let col = stridx(getline(lnum), a:token, stridx(getline(lnum), a:where)) + 1
  if col == 0
    return s:fail('no token ' . a:token . ' on line ' . lnum)
  endif
  " Its first and its last character.
  for c in [col, col + len(a:token) - 1]
    let got = synIDattr(synID(lnum, c, 1), 'name')
    if got !=# a:group
      call s:fail(printf('%s, line %d col %d: %s is %s, expected %s', expand('%:t'), lnum, c,
            \ a:token, got ==# '' ? 'plain' : got, a:group))
    endif
  endfor
endfunction

filetype plugin indent on
syntax on

" The fixture of every literal form.
execute 'edit' fnameescape(argv(0))
if &filetype !=# 'luvex'
  call s:fail('file type of ' . argv(0) . ' is "' . &filetype . '"')
endif
for [where, token, group] in [
      \ ['# Every literal', '#', 'luvexComment'],
      \ ['program literals', 'program', 'luvexProgram'],
      \ ['n = 12', '12', 'luvexNumber'], ['n = 12', '.5', 'luvexNumber'], ['n = 12', '1e-3', 'luvexNumber'],
      \ ['n = 12', '1E+3', 'luvexNumber'], ['n = 12', '0x1F', 'luvexNumber'], ['n = 12', '0x1p4', 'luvexNumber'],
      \ ['n = 12', '0X1.8P3', 'luvexNumber'],
      \ ["s = 'tab", '\t', 'luvexEscape'], ["s = 'tab", '\n', 'luvexEscape'], ["s = 'tab", "\\'", 'luvexEscape'],
      \ ["s = 'tab", 'quoted', 'luvexString'], ["s = 'tab", 'inner', 'luvexString'],
      \ ["u = 'never", 'closed', 'luvexString'],
      \ ['print(n)', 'print', ''],
      \ ['else:', 'else', 'luvexMistake'], ['x += 1', '+=', 'luvexMistake'], ['y = 2 ** 3', '**', 'luvexMistake'],
      \ ['y = 2 ** 3', '//', 'luvexMistake'],
      \ ['ok = true', 'true', 'luvexBoolean'], ['ok = true', 'null', 'luvexBoolean'],
      \ ['ok = true', 'and', 'luvexOperator'],
      \ ['let z', 'let', 'luvexLet'], ['let z', 'a.5', ''], ['let z', 'x1', ''],
      \ ['print s  #', '# ignored', 'luvexTrailingComment'],
      \ ['if n > 1:', 'if', 'luvexStatement'],
      \ ]
  call s:expect(where, token, group)
endfor

" An example: function headers, built-ins, constants, statements.
execute 'edit' fnameescape(argv(1))
for [where, token, group] in [
      \ ['func report(', 'func', 'luvexDefine'], ['func report(', 'report', 'luvexFunction'],
      \ ['func report(', 'path', 'luvexParameter'],
      \ ['eqr = eqr.z(MEUM', 'eqr.z', 'luvexBuiltin'], ['eqr = eqr.z(MEUM', 'MEUM', 'luvexConstant'],
      \ ["print 'could not", 'print', 'luvexStatement'], ["print 'could not", 'could', 'luvexString'],
      \ ['if not ok:', 'not', 'luvexOperator'],
      \ ['report(''audio''', 'wendrel.write_wav', 'luvexBuiltin'],
      \ ['report(''audio''', '0.25', 'luvexNumber'],
      \ ]
  call s:expect(where, token, group)
endfor

" Indentation: after a header one level deeper, after a return one level back.
enew
setfiletype luvex
call setline(1, ['func f(a):', 'if a > 1:', 'return a', 'print a', 'return 0', 'print f(2)'])
normal! gg=G
let wanted = ['func f(a):', '  if a > 1:', '    return a', '  print a', '  return 0', 'print f(2)']
if getline(1, '$') != wanted
  call s:fail('indented as ' . string(getline(1, '$')))
endif

" The compiler reads luvex-lint's reports into the quickfix list.
compiler luvex
let reports = ['song.lx:12:5: warning: `else:` is not a block; its lines always run [no-else]',
      \ 'song.lx:3:1: error: cannot read file [io]', 'checked 1 file']
let items = getqflist({'lines': reports, 'efm': &l:errorformat}).items
let entries = map(copy(items), '[v:val.lnum, v:val.col, v:val.type, v:val.text, v:val.valid]')
let wanted = [[12, 5, 'w', '`else:` is not a block; its lines always run [no-else]', 1],
      \ [3, 1, 'e', 'cannot read file [io]', 1]]
if entries != wanted
  call s:fail('quickfix list ' . string(entries))
endif
if empty(items) || bufname(items[0].bufnr) !=# 'song.lx'
  call s:fail('quickfix file ' . (empty(items) ? 'none' : bufname(items[0].bufnr)))
endif
if &l:makeprg !~# '^luvex-lint '
  call s:fail('makeprg is ' . &l:makeprg)
endif

if empty(s:failures)
  call writefile(['vim: ok'], '/dev/stdout', 'a')
  qall!
endif
call writefile(map(s:failures, '"FAIL: " . v:val'), '/dev/stdout', 'a')
cquit!
