-- Starts luvex-lsp for Luvex buffers with Neovim's built-in client: diagnostics as you type,
-- hover (K), completion (omnifunc, <C-x><C-o>), go to definition, symbols and quick fixes.
-- The workspace folder is the nearest one above the file that holds luvex/libs, else the
-- working directory. Put editors/vim and this folder on 'runtimepath' (see the README).
local name = vim.api.nvim_buf_get_name(0)
local root = vim.fn.getcwd()
local found = vim.fn.finddir('luvex/libs', vim.fn.fnamemodify(name, ':p:h') .. ';')
if found ~= '' then
  root = vim.fn.fnamemodify(found, ':p:h:h:h')
end
-- K is hover once the server is attached: Neovim before 0.10 leaves K to 'keywordprg' (:Man), and
-- 0.7 has no LspAttach event, so the mapping is made in on_attach, for that buffer only. A K that
-- you mapped yourself stays yours.
local function on_attach(_, bufnr)
  local mine = false
  vim.api.nvim_buf_call(bufnr, function()
    mine = vim.fn.maparg('K', 'n') ~= ''
  end)
  if mine then
    return
  end
  vim.keymap.set('n', 'K', vim.lsp.buf.hover, { buffer = bufnr, desc = 'luvex-lsp: hover' })
  vim.b[bufnr].luvex_mapped_k = true
end
-- The buffer's K goes with its file type ('filetype' set to another one undoes this plugin).
local undo = "if get(b:, 'luvex_mapped_k') | silent! nunmap <buffer> K | unlet b:luvex_mapped_k | endif"
vim.b.undo_ftplugin = vim.b.undo_ftplugin and (vim.b.undo_ftplugin .. ' | ' .. undo) or undo

local config = {
  name = 'luvex',
  cmd = { vim.g.luvex_lsp_command or 'luvex-lsp' },
  root_dir = root,
  workspace_folders = { { uri = vim.uri_from_fname(root), name = root } },
  on_attach = on_attach,
}
vim.bo.omnifunc = 'v:lua.vim.lsp.omnifunc'
if vim.lsp.start then
  vim.lsp.start(config)
else
  -- Neovim 0.7: one client per workspace folder, attached to each buffer there.
  _G.luvex_lsp_clients = _G.luvex_lsp_clients or {}
  local id = _G.luvex_lsp_clients[root]
  if not id or not vim.lsp.get_client_by_id(id) then
    id = vim.lsp.start_client(config)
    _G.luvex_lsp_clients[root] = id
  end
  if id then
    vim.lsp.buf_attach_client(0, id)
  end
end
