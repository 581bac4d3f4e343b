" :make with luvex-lint, whose reports read FILE:LINE:COLUMN: warning: MESSAGE [check-name].
if exists('current_compiler')
  finish
endif
let current_compiler = 'luvex'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif

CompilerSet makeprg=luvex-lint\ %:S
CompilerSet errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:%l:\ %trror:\ %m,%f:%l:\ %tarning:\ %m,%-G%.%#
