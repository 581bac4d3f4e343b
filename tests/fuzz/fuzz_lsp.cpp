// Fuzz target: the language server's message handling and document edits. An input whose first
// byte is even is a byte stream from a client, after a fixed opening (initialize, and an opened
// script): framing, JSON and every method with whatever parameters it holds. An odd first byte
// makes the rest, up to a NUL, a script that is opened and then edited by ranges that the bytes
// after the NUL choose, with a request of every kind after each edit; the document must equal the
// same edits applied to a plain copy, and every request must get a result, never an error.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lsp/server.h"
#include "lsp/transport.h"
#include "tests/fuzz/memory_cap.h"
#include "tests/fuzz/scratch.h"

namespace {

using luvex::lsp::json;
using luvex_fuzz::check;

constexpr std::string_view kUri = "file:///fuzz/script.lx";

void send_all(luvex::lsp::Server& server, const std::vector<json>& messages, std::vector<json>& out) {
  for (const json& m : messages) server.handle(m, out);
}

// Every message the server sends can be written out and is a JSON-RPC message.
void check_out(std::vector<json>& out) {
  for (const json& m : out) {
    check(m.is_object() && m.value("jsonrpc", "") == "2.0", "a message without jsonrpc 2.0");
    std::string text = m.dump(-1, ' ', false, json::error_handler_t::replace);
    check(!text.empty(), "an empty message");
  }
  out.clear();
}

json request(int id, const char* method, json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

json open_message(std::string_view text) {
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", kUri}, {"languageId", "luvex"}, {"version", 1}, {"text", text}}}}}};
}

void stream(std::string_view data) {
  luvex::lsp::Server server({.enter_workspace = false});
  std::vector<json> out;
  send_all(server,
           {request(1, "initialize", json::object()), open_message("x = 1\nprint x ** 2\n")},
           out);
  check_out(out);
  luvex::lsp::Framer framer;
  std::string body;
  // Fed in pieces of up to 97 bytes, as a pipe may deliver them; the diagnostics go out after
  // every fourth piece and at the end, as they do when the input pauses.
  for (std::size_t at = 0, piece = 0; at < data.size() && !server.exited(); at += 97, ++piece) {
    framer.feed(data.substr(at, 97));
    while (!server.exited() && framer.next(body)) server.handle_text(body, out);
    if (piece % 4 == 3 || at + 97 >= data.size()) server.publish_pending(out);
    check_out(out);
  }
}

// The lines of a plain copy, computed apart from the server's own code: [begin, end) of each
// without its line end, where "\r\n", "\r" and "\n" end the protocol's lines and "\n" alone the
// interpreter's (whose lines also lose a "\r" before their "\n").
std::vector<std::pair<std::size_t, std::size_t>> plain_lines(const std::string& text, bool protocol) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool cr = protocol && text[i] == '\r';
    if (text[i] != '\n' && !cr) continue;
    std::size_t end = i;
    if (cr && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (!protocol && end > begin && text[end - 1] == '\r') --end;
    lines.emplace_back(begin, end);
    begin = i + 1;
  }
  lines.emplace_back(begin, text.size());
  return lines;
}

// A UTF-16 position's byte offset in a plain copy: the text as code points first.
std::size_t plain_offset(const std::string& text, std::size_t line, std::size_t units) {
  auto lines = plain_lines(text, true);
  if (line >= lines.size()) return text.size();
  auto [i, end] = lines[line];
  std::size_t u = 0;
  while (i < end && u < units) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    bool valid = true;
    if (c >= 0xC0 && c < 0xE0) n = 2;
    else if (c >= 0xE0 && c < 0xF0) n = 3;
    else if (c >= 0xF0 && c < 0xF8) n = 4;
    if (n > 1) {
      if (i + n > end) valid = false;
      for (std::size_t k = 1; valid && k < n; ++k) {
        valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
    }
    if (!valid) n = 1;
    i += n;
    u += n == 4 ? 2 : 1;
  }
  return i;
}

void edits(std::string_view data) {
  std::size_t nul = data.find('\0');
  std::string text(data.substr(0, nul));
  std::string_view script = nul == std::string_view::npos ? std::string_view() : data.substr(nul + 1);
  luvex::lsp::Server server({.enter_workspace = false});
  std::vector<json> out;
  send_all(server, {request(1, "initialize", json::object()), open_message(text)}, out);
  server.publish_pending(out);
  check_out(out);
  int id = 2;
  for (std::size_t k = 0; k + 6 <= script.size() && k < 6 * 5; k += 6) {
    auto b = [&](std::size_t j) { return static_cast<unsigned char>(script[k + j]); };
    std::size_t l1 = b(0) % 16, c1 = b(1) % 24, l2 = l1 + b(2) % 3, c2 = b(3) % 24;
    std::size_t len = b(4) % 8;
    std::string insert(script.substr(k + 5, std::min(len, script.size() - k - 5)));
    std::size_t from = plain_offset(text, l1, c1);
    std::size_t to = std::max(from, plain_offset(text, l2, c2));
    text.replace(from, to - from, insert);
    json range = {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
    server.handle({{"jsonrpc", "2.0"},
                   {"method", "textDocument/didChange"},
                   {"params",
                    {{"textDocument", {{"uri", kUri}, {"version", id}}},
                     {"contentChanges", json::array({{{"range", range}, {"text", insert}}})}}}},
                  out);
    json doc = {{"uri", kUri}};
    json at = {{"textDocument", doc}, {"position", {{"line", l1}, {"character", c1}}}};
    for (const char* method : {"textDocument/hover", "textDocument/signatureHelp",
                               "textDocument/definition"}) {
      server.handle(request(id++, method, at), out);
    }
    // Completion answers with every name: its bulk makes the first edit enough.
    if (k == 0) server.handle(request(id++, "textDocument/completion", at), out);
    server.handle(request(id++, "textDocument/documentSymbol", {{"textDocument", doc}}), out);
    server.handle(request(id++, "textDocument/codeAction",
                          {{"textDocument", doc}, {"range", range}, {"context", json::object()}}),
                  out);
    server.publish_pending(out);
    for (const json& m : out) check(!m.contains("error"), "a request about a document failed");
    check_out(out);
  }
  const luvex::lsp::Document* doc = server.open_document(std::string(kUri));
  check(doc != nullptr && doc->text() == text, "the edited document differs from its plain copy");
  // Its lines of both kinds, as the edits moved them, are the plain copy's.
  auto protocol = plain_lines(text, true);
  check(doc->line_count() == protocol.size(), "the edited document has another number of lines");
  for (std::size_t n = 0; n < protocol.size(); ++n) {
    auto [begin, end] = protocol[n];
    check(doc->line(n) == std::string_view(text).substr(begin, end - begin),
          "a line of the edited document is not the plain copy's");
  }
  auto source = plain_lines(text, false);
  check(doc->source_line_count() == source.size(),
        "the edited document has another number of the interpreter's lines");
  for (std::size_t n = 0; n < source.size(); ++n) {
    auto [begin, end] = source[n];
    check(doc->source_line(n) == std::string_view(text).substr(begin, end - begin),
          "an interpreter's line of the edited document is not the plain copy's");
  }
}

}  // namespace

static int test_one_input(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) stream(bytes);
  else edits(bytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return luvex_fuzz::capped(data, size, [&] { return test_one_input(data, size); });
}
