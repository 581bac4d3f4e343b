-- Neovim's built-in client against luvex-lsp, through editors/neovim: a planted mistake gets its
-- diagnostic, mending the line (an incremental change) clears it, and so does the quick fix when
-- the mistake comes again; K shows the hover of a built-in in a floating window (not :Man);
-- completion, signature help, go to definition and document symbols answer; references, inlay
-- names, tokens and folds answer, a rename and a formatting apply; the server ends when the client
-- stops. Prints "nvim: ok" or "FAIL: ...".
local function fail(what)
  io.stdout:write('FAIL: ' .. what .. '\n')
  vim.cmd('cquit 1')
end
local function check(ok, what)
  if not ok then fail(what) end
end

vim.cmd('filetype plugin on')
vim.g.luvex_lsp_command = os.getenv('LUVEX_LSP')
vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('LUVEX_SCRIPT')))
check(vim.bo.filetype == 'luvex', 'the file type is ' .. vim.bo.filetype)

local function diagnostics()
  return vim.diagnostic.get(0)
end
check(vim.wait(10000, function() return #diagnostics() > 0 end, 20), 'no diagnostics')
local d = diagnostics()[1]
local line = vim.fn.search('^print levle(hz)$', 'n') - 1
check(d.lnum == line, 'the diagnostic is on line ' .. d.lnum .. ', not ' .. line)
check(d.message:find("did you mean 'level'", 1, true) ~= nil, 'message: ' .. d.message)

vim.api.nvim_buf_set_text(0, line, 6, line, 11, { 'level' })
check(vim.wait(10000, function() return #diagnostics() == 0 end, 20), 'the mended line keeps its diagnostic')

-- The first answer to a request: at a line and column, with params of its own, or about the
-- document alone.
local function request(method, row, col)
  local params = { textDocument = { uri = vim.uri_from_bufnr(0) } }
  if type(row) == 'table' then
    params = row
  elseif row then
    params.position = { line = row, character = col }
  end
  local answers = vim.lsp.buf_request_sync(0, method, params, 5000) or {}
  for _, a in pairs(answers) do
    if a.result then return a.result end
  end
  fail(method .. ' gave no answer')
end

-- The mistake again, mended by the quick fix that the client applies.
vim.api.nvim_buf_set_text(0, line, 6, line, 11, { 'levle' })
check(vim.wait(10000, function() return #diagnostics() > 0 end, 20), 'no diagnostic the second time')
local actions = request('textDocument/codeAction', {
  textDocument = { uri = vim.uri_from_bufnr(0) },
  range = { start = { line = line, character = 0 }, ['end'] = { line = line, character = 0 } },
  context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(0, line) },
})
check(#actions == 1 and actions[1].title == "Change to 'level'", 'code actions: ' .. vim.inspect(actions))
vim.lsp.util.apply_workspace_edit(actions[1].edit, 'utf-16')
check(vim.api.nvim_buf_get_lines(0, line, line + 1, true)[1] == 'print level(hz)',
      'the fixed line: ' .. vim.api.nvim_buf_get_lines(0, line, line + 1, true)[1])
check(vim.wait(10000, function() return #diagnostics() == 0 end, 20), 'the quick fix left a diagnostic')

local wav = vim.fn.search('wendrel.write_wav', 'n') - 1
local hover = request('textDocument/hover', wav, 12)
check(hover.contents.value:find('| `sample_rate` | samples per second | Hz |', 1, true) ~= nil,
      'hover: ' .. vim.inspect(hover))
local call = vim.fn.search('semitone_hz(count)', 'n') - 1
local def = request('textDocument/definition', call, 8)
check(def.uri:match('/luvex/libs/tones/pitch%.lx$') ~= nil and def.range.start.line == 4,
      'definition: ' .. vim.inspect(def))

-- K: the buffer's own mapping, whose answer opens in a floating window.
local k = vim.fn.maparg('K', 'n', false, true)
check(k.buffer == 1, 'K is not mapped for the buffer: ' .. vim.inspect(k))
vim.api.nvim_win_set_cursor(0, { wav + 1, 12 })
vim.api.nvim_feedkeys('K', 'x', false)
local function float_text()
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= '' then
      return table.concat(vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(win), 0, -1, false), '\n')
    end
  end
end
check(vim.wait(5000, function() return float_text() ~= nil end, 20), 'K opened no hover window')
check(float_text():find('sample_rate', 1, true) ~= nil, 'the hover window: ' .. float_text())
check(vim.bo.filetype == 'luvex', 'K left the script for ' .. vim.bo.filetype)

local function labels(items)
  local all = {}
  for _, item in ipairs(items.items or items) do all[item.label] = true end
  return all
end
local ok_line = vim.fn.search('^print ok$', 'n') - 1
local names = labels(request('textDocument/completion', ok_line, 0))
for _, n in ipairs({ 'level', 'semitone_hz', 'hz', 'wendrel.write_wav', 'print', 'PI' }) do
  check(names[n], 'completion lacks ' .. n)
end
local sig = request('textDocument/signatureHelp', wav, #'ok = wendrel.write_wav(\'song.wav\', 1, ')
check(sig.activeParameter == 2 and sig.signatures[1].label:find('base_hz', 1, true) ~= nil,
      'signature help: ' .. vim.inspect(sig))
local symbols = request('textDocument/documentSymbol', nil)
check(#symbols == 2 and symbols[1].name == 'song' and symbols[2].name == 'level',
      'symbols: ' .. vim.inspect(symbols))

-- Names followed: references, the inlay names, tokens and folds, then a rename that the client
-- applies and a formatting of a careless line.
local uri = vim.uri_from_bufnr(0)
local hz = vim.fn.search('^hz = semitone_hz', 'n') - 1
local refs = request('textDocument/references', { textDocument = { uri = uri },
  position = { line = hz, character = 0 }, context = { includeDeclaration = true } })
check(#refs == 3, 'references: ' .. vim.inspect(refs))
local hints = request('textDocument/inlayHint', { textDocument = { uri = uri },
  range = { start = { line = wav, character = 0 }, ['end'] = { line = wav + 1, character = 0 } } })
check(#hints == 8 and hints[7].label == 'sample_rate [Hz]:', 'inlay hints: ' .. vim.inspect(hints))
local tokens = request('textDocument/semanticTokens/full', nil)
check(#tokens.data > 0 and #tokens.data % 5 == 0, 'semantic tokens: ' .. vim.inspect(tokens))
local folds = request('textDocument/foldingRange', nil)
check(#folds == 1, 'folding ranges: ' .. vim.inspect(folds))
local edit = request('textDocument/rename', { textDocument = { uri = uri },
  position = { line = hz, character = 0 }, newName = 'pitch' })
vim.lsp.util.apply_workspace_edit(edit, 'utf-16')
check(vim.fn.search('^print level(pitch)$', 'n') > 0, 'the rename: ' .. table.concat(vim.api.nvim_buf_get_lines(0, 0, -1, true), '\n'))
vim.api.nvim_buf_set_lines(0, -1, -1, true, { 'y=1+2' })
vim.lsp.buf.formatting_sync(nil, 5000)
local last = vim.api.nvim_buf_get_lines(0, -2, -1, true)[1]
check(last == 'y = 1 + 2', 'formatting: ' .. last)

local clients = vim.lsp.get_active_clients()
check(#clients == 1, #clients .. ' clients')
local client = clients[1]
client.stop()
check(vim.wait(5000, function() return client.is_stopped() end, 20), 'the server did not stop')
io.stdout:write('nvim: ok\n')
vim.cmd('qall!')
