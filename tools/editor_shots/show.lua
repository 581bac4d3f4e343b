-- Sets Neovim up for a picture of luvex-lsp at work: SHOT=inlay shows the parameter names of a
-- writer's call (as virtual text after the line, the way Neovim 0.7 shows hints), SHOT=rename
-- renames a variable that a library reads and shows the script and the library side by side with
-- the uses highlighted.
vim.o.termguicolors = true
vim.o.number = true
vim.o.laststatus = 0
vim.o.ruler = false
vim.o.showmode = false
vim.cmd('syntax on')
vim.diagnostic.config({ virtual_text = false, signs = false, underline = false })
vim.cmd('filetype plugin on')
vim.cmd('highlight LspReferenceText guibg=#3a4a5a')
vim.cmd('highlight LspReferenceWrite guibg=#5a4a2a')
vim.cmd('highlight LuvexHint guifg=#8a8f98 gui=italic')
vim.g.luvex_lsp_command = os.getenv('LUVEX_LSP')
vim.cmd('edit song.lx')
local function attached()
  return #vim.lsp.buf_get_clients(0) > 0
end
vim.wait(5000, attached, 20)
local function request(method, params)
  for _, a in pairs(vim.lsp.buf_request_sync(0, method, params, 5000) or {}) do
    if a.result then return a.result end
  end
end
local uri = vim.uri_from_bufnr(0)
if os.getenv('SHOT') == 'inlay' then
  local ns = vim.api.nvim_create_namespace('luvex_hints')
  local hints = request('textDocument/inlayHint', { textDocument = { uri = uri },
    range = { start = { line = 0, character = 0 }, ['end'] = { line = 99, character = 0 } } }) or {}
  local per_line = {}
  for _, h in ipairs(hints) do
    per_line[h.position.line] = per_line[h.position.line] or {}
    table.insert(per_line[h.position.line], (h.label:gsub(':$', '')))
  end
  for line, labels in pairs(per_line) do
    vim.api.nvim_buf_set_extmark(0, ns, line, 0, {
      virt_lines = { { { '    ' .. table.concat(labels, ', '), 'LuvexHint' } } } })
  end
  vim.fn.search('write_wav')
else
  vim.fn.search('^base')
  local edit = request('textDocument/rename', { textDocument = { uri = uri },
    position = { line = vim.fn.line('.') - 1, character = 0 }, newName = 'root' })
  vim.lsp.util.apply_workspace_edit(edit, 'utf-16')
  vim.cmd('silent! wall')
  vim.cmd('vsplit luvex/libs/tones/pitch.lx')
  vim.wait(3000, attached, 20)
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    vim.api.nvim_set_current_win(win)
    vim.fn.search('root')
    local marks = request('textDocument/documentHighlight', { textDocument = { uri = vim.uri_from_bufnr(0) },
      position = { line = vim.fn.line('.') - 1, character = vim.fn.col('.') - 1 } })
    if marks then vim.lsp.util.buf_highlight_references(0, marks, 'utf-16') end
  end
end
vim.cmd('redraw!')
