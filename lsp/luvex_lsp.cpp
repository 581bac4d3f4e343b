// The luvex-lsp command: a language server for Luvex scripts over standard input and output.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory.h"
#include "lsp/server.h"
#include "lsp/transport.h"

namespace {

constexpr char kUsage[] =
    "usage: luvex-lsp [--stdio]\n"
    "\n"
    "A language server for Luvex scripts: it speaks the Language Server Protocol over standard\n"
    "input and output, and gives an editor the diagnostics of luvex-lint as you type, hover\n"
    "texts, completion, signature help, go to definition, document symbols and quick fixes.\n"
    "Imports resolve from the workspace folder as `luvex run` started there resolves them\n"
    "(LUVEX_LIB_PATH, else luvex/libs).\n"
    "\n"
    "  --stdio     talk over standard input and output (the default and only way)\n"
    "  -h, --help  show this help\n"
    "\n"
    "Example, in Neovim's init.lua:\n"
    "  vim.lsp.start({ name = 'luvex', cmd = { 'luvex-lsp' }, root_dir = vim.fn.getcwd() })\n";

bool write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool send(std::vector<luvex::lsp::json>& out) {
  std::string bytes;
  for (const luvex::lsp::json& message : out) {
    bytes += luvex::lsp::frame(
        message.dump(-1, ' ', false, luvex::lsp::json::error_handler_t::replace));
  }
  out.clear();
  return write_all(bytes);
}

// True when standard input has bytes waiting, so diagnostics can wait for the edits behind them.
bool input_waiting() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int serve() {
  luvex::lsp::Server server;
  luvex::lsp::Framer framer;
  std::vector<luvex::lsp::json> out;
  std::string body;
  std::size_t dropped = 0;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;  // the end of input ends the server
    framer.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    for (;;) {
      bool got = framer.next(body);
      // An editor keeps what its server writes to standard error in its log.
      if (framer.dropped() > dropped) {
        std::fprintf(stderr, "luvex-lsp: passed over bytes that frame no message (%zu)\n",
                     framer.dropped() - dropped);
        dropped = framer.dropped();
      }
      if (!got) break;
      server.handle_text(body, out);
      if (!send(out)) return 1;
      if (server.exited()) return server.exit_status();
    }
    if (!input_waiting()) {
      server.publish_pending(out);
      if (!send(out)) return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  luvex::install_out_of_memory_handler();
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg != "--stdio") {
      std::fprintf(stderr, "luvex-lsp: unknown option '%s'\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  // A client that goes away must not end the server by a signal.
  ::signal(SIGPIPE, SIG_IGN);
  return serve();
}
