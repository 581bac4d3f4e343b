// The server's own pieces: positions in UTF-16 against byte offsets, ranged edits past the ends of
// lines and text, file URIs, and the framing of messages split and joined as a pipe delivers them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lsp/document.h"
#include "lsp/server.h"
#include "lsp/transport.h"

namespace luvex::lsp {
namespace {

TEST(Document, PositionsCountUtf16UnitsAndClampToTheLine) {
  // "é" is 2 bytes and 1 unit, the musical note 4 bytes and 2 units; a stray byte is 1 and 1.
  Document doc("u", "", "a\xc3\xa9\xf0\x9f\x8e\xb5x\r\nb\xff\n", 1);
  EXPECT_EQ(doc.line(0), "a\xc3\xa9\xf0\x9f\x8e\xb5x");
  EXPECT_EQ(doc.offset({0, 2}), 3u);
  EXPECT_EQ(doc.offset({0, 4}), 7u);
  EXPECT_EQ(doc.offset({0, 3}), 7u) << "inside a pair: the end of the character";
  EXPECT_EQ(doc.offset({0, 99}), 8u) << "past the line: its end, before the CR";
  EXPECT_EQ(doc.offset({1, 2}), 12u);
  EXPECT_EQ(doc.offset({7, 0}), doc.text().size());
  EXPECT_EQ(doc.at(0, 7).character, 4u);
  EXPECT_EQ(doc.position(7).character, 4u);
  EXPECT_EQ(doc.position(12).line, 1u);
}

TEST(Document, RangedEdits) {
  struct Case {
    const char* text;
    Position from, to;
    const char* insert;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"x = 1\nprint x\n", {1, 6}, {1, 7}, "y", "x = 1\nprint y\n"},
      {"x = 1\nprint x\n", {0, 5}, {1, 0}, "", "x = 1print x\n"},
      {"x = 1\n", {0, 3}, {0, 1}, "!", "x =! 1\n"},  // an end before the start: nothing removed
      {"x = 1\n", {5, 0}, {9, 9}, "print x\n", "x = 1\nprint x\n"},
      {"", {0, 0}, {0, 0}, "a\nb", "a\nb"},
  };
  for (const Case& c : cases) {
    Document doc("u", "", c.text, 1);
    doc.replace(c.from, c.to, c.insert);
    EXPECT_EQ(doc.text(), c.want) << c.text;
    auto breaks = std::count(doc.text().begin(), doc.text().end(), '\n');
    EXPECT_EQ(doc.line_count(), static_cast<std::size_t>(breaks) + 1);
  }
}

TEST(Document, FileUris) {
  EXPECT_EQ(uri_to_path("file:///home/a%20b/s%C3%A9.lx"), "/home/a b/s\xc3\xa9.lx");
  EXPECT_EQ(uri_to_path("file://localhost/x.lx"), "/x.lx");
  EXPECT_EQ(uri_to_path("file://elsewhere/x.lx"), "");
  EXPECT_EQ(uri_to_path("untitled:Untitled-1"), "");
  EXPECT_EQ(uri_to_path("file:///a%00b"), "") << "no NUL in a path";
  EXPECT_EQ(path_to_uri("/home/a b/s\xc3\xa9.lx"), "file:///home/a%20b/s%C3%A9.lx");
  EXPECT_EQ(uri_to_path(path_to_uri("/x/#?%.lx")), "/x/#?%.lx");
}

TEST(Framer, MessagesSplitAndJoined) {
  std::string stream = frame("{\"a\":1}") + "content-length:  3\n\n[1]" + "X-Other: 1\r\n\r\n" +
                       "Content-Length: 400000000000000000000\r\n\r\n" +
                       "Content-Length: 66666666666666666666666666x\r\n\r\n" +
                       "Content-Length: 2\r\nContent-Type: utf8\r\n\r\n{}";
  // Byte by byte and all at once give the same bodies; the blocks without a length, or with one
  // of too many digits, are dropped.
  for (std::size_t piece : {std::size_t{1}, stream.size()}) {
    Framer framer;
    std::vector<std::string> bodies;
    std::string body;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      framer.feed(std::string_view(stream).substr(at, piece));
      while (framer.next(body)) bodies.push_back(body);
    }
    EXPECT_EQ(bodies, (std::vector<std::string>{"{\"a\":1}", "[1]", "{}"})) << piece;
    EXPECT_EQ(framer.buffered(), 0u);
  }
}

TEST(Framer, AnOversizedBodyIsSkipped) {
  Framer framer;
  framer.feed("Content-Length: " + std::to_string(kMaxBody + 1) + "\r\n\r\n");
  framer.feed(std::string(kMaxBody + 1, 'x'));
  framer.feed(frame("{}"));
  std::string body;
  ASSERT_TRUE(framer.next(body));
  EXPECT_EQ(body, "{}");
}

TEST(Server, ShutdownThenExitEndsWithZero) {
  Server server({.enter_workspace = false});
  std::vector<json> out;
  server.handle_text(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", out);
  server.handle_text(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})", out);
  server.handle_text(R"({"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{}})", out);
  server.handle_text(R"({"jsonrpc":"2.0","method":"exit"})", out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[1]["result"].is_null());
  EXPECT_EQ(out[2]["error"]["code"], -32600) << "nothing after shutdown";
  EXPECT_TRUE(server.exited());
  EXPECT_EQ(server.exit_status(), 0);
  Server abrupt({.enter_workspace = false});
  abrupt.handle_text(R"({"jsonrpc":"2.0","method":"exit"})", out);
  EXPECT_EQ(abrupt.exit_status(), 1);
}

}  // namespace
}  // namespace luvex::lsp
