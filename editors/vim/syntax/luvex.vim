" Luvex syntax: statement keywords at the start of a line with one blank after them, strings with
" their escapes, decimal and hexadecimal numbers as strtod reads them, whole-line comments,
" built-ins and the predefined constants, and function headers with their parameters.
if exists('b:current_syntax')
  finish
endif

syntax case match
syntax iskeyword @,48-57,_,.

" Comments: a line whose first non-blank character is #; after an expression a # ends it.
syntax match luvexTrailingComment /#.*$/
syntax match luvexComment /^\s*#.*$/ contains=@Spell

" Statements.
syntax match luvexStatement /^\s*\zs\%(let \+\)\=\%(print\|if\|while\)\ze /
syntax match luvexStatement /^\s*\zs\%(let \+\)\=return\ze\%( \|\s*$\)/
syntax match luvexLet /^\s*\zslet\ze /
syntax match luvexImport /^\s*\zsimport\ze / nextgroup=luvexModule skipwhite
syntax match luvexModule /.*$/ contained
syntax match luvexProgram /^\s*\zsprogram\ze / nextgroup=luvexProgramName skipwhite
syntax match luvexProgramName /.*$/ contained
syntax match luvexDefine /^\s*\zs\%(func\|def\)\ze / nextgroup=luvexFunction skipwhite
syntax match luvexFunction /[^(]*/ contained nextgroup=luvexParameters
syntax region luvexParameters start=/(/ end=/)/ contained contains=luvexParameter
syntax match luvexParameter /[^(), \t][^,)]*/ contained

" Forms from other languages that mean something else here.
syntax match luvexMistake /^\s*\zs\%(else\|elif\>.*\|for\>.*\|try\|except\>.*\)\ze\s*:\s*$/
syntax match luvexMistake /\*\*\|\/\/\|[-+*/%]=/

" Values.
syntax region luvexString start=/'/ skip=/\\./ end=/'\|$/ contains=luvexEscape
syntax region luvexString start=/"/ skip=/\\./ end=/"\|$/ contains=luvexEscape
syntax match luvexEscape /\\./ contained
syntax match luvexNumber /\<\%(\d\+\%(\.\d*\)\=\|\.\d\+\)\%([eE][-+]\=\d\+\)\=/
syntax match luvexNumber /\%(^\|[^A-Za-z0-9_.]\)\zs\.\d\+\%([eE][-+]\=\d\+\)\=/
syntax match luvexNumber /\<0[xX]\%(\x\+\%(\.\x*\)\=\|\.\x\+\)\%([pP][-+]\=\d\+\)\=/
syntax keyword luvexBoolean true True false False null
syntax keyword luvexOperator and or not
syntax keyword luvexConstant MEUM PI TAU PHI FINITE_INFINITY
syntax keyword luvexBuiltin isn ics isx isy sin series_sin cos series_cos tan isn_inv isn.inverse
syntax keyword luvexBuiltin ics_inv ics.inverse meum.residual eqr.z finite.index finite.hash
syntax keyword luvexBuiltin grep.count compile.grep_count compile.grep_first abs sqrt pow min max
syntax keyword luvexBuiltin str num lower env.get fs.exists fs.read_text fs.write_text input sleep
syntax keyword luvexBuiltin audio.write_groove_wav wendrel.abi_version wendrel.fingerprint
syntax keyword luvexBuiltin wendrel.fingerprint_hex wendrel.canonical_hz wendrel.write_wav
syntax keyword luvexBuiltin wendrel.write_frame wendrel.write_midi wendrel.write_world
syntax keyword luvexBuiltin wendrel.write_project wendrel.write_bundle_manifest
syntax keyword luvexBuiltin ot.mul ot.div ot.pow ot.root ot.phase

highlight default link luvexComment Comment
highlight default link luvexTrailingComment Comment
highlight default link luvexStatement Statement
highlight default link luvexLet StorageClass
highlight default link luvexImport Include
highlight default link luvexModule Identifier
highlight default link luvexProgram PreProc
highlight default link luvexProgramName Identifier
highlight default link luvexDefine Define
highlight default link luvexFunction Function
highlight default link luvexParameter Identifier
highlight default link luvexMistake Error
highlight default link luvexString String
highlight default link luvexEscape SpecialChar
highlight default link luvexNumber Number
highlight default link luvexBoolean Boolean
highlight default link luvexOperator Operator
highlight default link luvexConstant Constant
highlight default link luvexBuiltin Function

let b:current_syntax = 'luvex'
