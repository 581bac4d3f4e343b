" Luvex scripts end in .lx.
autocmd BufNewFile,BufRead *.lx setfiletype luvex
