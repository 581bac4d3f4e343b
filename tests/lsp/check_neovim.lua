-- Neovim's built-in client against luvex-lsp, through editors/neovim: a planted mistake gets its
-- diagnostic, mending the line (an incremental change) clears it, hover and go to definition
-- answer, and the server ends when the client stops. Prints "nvim: ok" or "FAIL: ...".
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

local function request(method, row, col)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(0) },
    position = { line = row, character = col },
  }
  local answers = vim.lsp.buf_request_sync(0, method, params, 5000) or {}
  for _, a in pairs(answers) do
    if a.result then return a.result end
  end
  fail(method .. ' gave no answer')
end

local wav = vim.fn.search('wendrel.write_wav', 'n') - 1
local hover = request('textDocument/hover', wav, 12)
check(hover.contents.value:find('| `sample_rate` | samples per second | Hz |', 1, true) ~= nil,
      'hover: ' .. vim.inspect(hover))
local call = vim.fn.search('semitone_hz(count)', 'n') - 1
local def = request('textDocument/definition', call, 8)
check(def.uri:match('/luvex/libs/tones/pitch%.lx$') ~= nil and def.range.start.line == 4,
      'definition: ' .. vim.inspect(def))

local clients = vim.lsp.get_active_clients()
check(#clients == 1, #clients .. ' clients')
local client = clients[1]
client.stop()
check(vim.wait(5000, function() return client.is_stopped() end, 20), 'the server did not stop')
io.stdout:write('nvim: ok\n')
vim.cmd('qall!')
