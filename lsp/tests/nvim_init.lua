-- A minimal Neovim set-up for the test and the screenshot: quarl-lsp for *.asm, started by
-- Neovim's own LSP client (vim.lsp, Neovim 0.7 and later). QUARL_LSP names the server; with
-- QUARL_LSP_REPORT set, the diagnostics that arrive are written there as JSON and Neovim quits.
vim.cmd([[autocmd BufRead,BufNewFile *.asm setfiletype quarl]])
local server = os.getenv('QUARL_LSP')
vim.api.nvim_create_autocmd('FileType', {
  pattern = { 'quarl', 'asm' },
  callback = function(args)
    local client = vim.lsp.start_client({
      name = 'quarl-lsp',
      cmd = { server },
      root_dir = vim.fn.fnamemodify(args.file, ':p:h'),
      init_options = { options = {}, inlayHints = false },
    })
    vim.lsp.buf_attach_client(args.buf, client)
  end,
})

local report = os.getenv('QUARL_LSP_REPORT')
if report then
  local waited = 0
  local timer = vim.loop.new_timer()
  timer:start(100, 100, vim.schedule_wrap(function()
    waited = waited + 100
    local found = vim.diagnostic.get(0)
    if #found > 0 or waited > 20000 then
      timer:stop()
      local out = {}
      for _, d in ipairs(found) do
        table.insert(out, { lnum = d.lnum, col = d.col, end_lnum = d.end_lnum, end_col = d.end_col,
                            severity = d.severity, message = d.message })
      end
      local f = io.open(report, 'w')
      f:write(vim.fn.json_encode(out))
      f:close()
      vim.cmd('qa!')
    end
  end))
end
