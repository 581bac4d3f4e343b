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
local config = {
  name = 'luvex',
  cmd = { vim.g.luvex_lsp_command or 'luvex-lsp' },
  root_dir = root,
  workspace_folders = { { uri = vim.uri_from_fname(root), name = root } },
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
