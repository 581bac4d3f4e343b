// The server's own pieces: positions in UTF-16 against byte offsets, ranged edits past the ends of
// lines and text, the protocol's line ends against the interpreter's, file URIs, the framing of
// messages split and joined as a pipe delivers them and its recovery from broken frames, and the
// messages it refuses.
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

// Everything a document tells of its lines, for comparing an edited one with one made afresh.
std::vector<std::string> lines_of(const Document& doc) {
  std::vector<std::string> all;
  for (std::size_t n = 0; n < doc.line_count(); ++n) all.emplace_back(doc.line(n));
  all.emplace_back("|");
  for (std::size_t n = 0; n < doc.source_line_count(); ++n) all.emplace_back(doc.source_line(n));
  return all;
}

TEST(Document, ProtocolLinesEndAtEveryLineEndAndTheInterpretersAtNewlines) {
  // "\r", "\n" and "\r\n" each end one of the protocol's lines; only "\n" ends the interpreter's.
  Document doc("u", "", "a\rb\r\nc\n\rd", 1);
  EXPECT_EQ(lines_of(doc), (std::vector<std::string>{"a", "b", "c", "", "d", "|", "a\rb", "c",
                                                     "\rd"}));
  struct Case {
    std::size_t source_line, column;
    Position want;
  };
  for (const Case& c : std::vector<Case>{{0, 0, {0, 0}},
                                         {0, 2, {1, 0}},    // after the lone CR
                                         {0, 9, {1, 1}},    // clamped to the line, before "\r\n"
                                         {1, 1, {2, 1}},
                                         {2, 1, {4, 0}},
                                         {7, 0, {3, 0}}}) {  // past the last line: the last
    Position p = doc.source_at(c.source_line, c.column);
    EXPECT_EQ(p.line, c.want.line) << c.source_line << ":" << c.column;
    EXPECT_EQ(p.character, c.want.character) << c.source_line << ":" << c.column;
  }
  std::vector<std::size_t> holders;
  for (std::size_t n = 0; n < doc.line_count(); ++n) holders.push_back(doc.source_line_of({n, 0}));
  EXPECT_EQ(holders, (std::vector<std::size_t>{0, 0, 1, 2, 2}));
  EXPECT_EQ(doc.offset({1, 9}), 3u) << "the end of line 1 is before its \"\\r\\n\"";
}

TEST(Document, EditsThatMakeOrBreakLineEndsKeepBothCounts) {
  struct Case {
    const char* text;
    Position from, to;
    const char* insert;
  };
  const std::vector<Case> cases = {
      {"a\rb\n", {1, 0}, {1, 1}, ""},         // "\r" and "\n" meet: one line end
      {"a\rb", {1, 0}, {1, 0}, "\n"},         // "\r" + "\n" typed after it
      {"a\nb", {0, 1}, {0, 1}, "\r"},         // "\r" typed before a "\n"
      {"a\r\nb", {0, 0}, {1, 0}, "x"},        // a "\r\n" removed whole
      {"a\r", {1, 0}, {1, 0}, "\n"},          // the text's last "\r" gets its "\n"
      {"a\rb\rc", {0, 1}, {2, 0}, "\r\n\r"},  // lone CRs replaced by other line ends
      {"x\n", {0, 0}, {0, 0}, "\r\r\n\n"},
  };
  for (const Case& c : cases) {
    Document doc("u", "", c.text, 1);
    doc.replace(c.from, c.to, c.insert);
    Document fresh("u", "", doc.text(), 1);
    EXPECT_EQ(lines_of(doc), lines_of(fresh)) << c.text << " + " << c.insert;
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

// The bodies a stream gives, fed byte by byte and all at once (which must agree).
std::vector<std::string> bodies_of(const std::string& stream) {
  std::vector<std::string> first;
  for (std::size_t piece : {std::size_t{1}, stream.size()}) {
    Framer framer;
    std::vector<std::string> bodies;
    std::string body;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      framer.feed(std::string_view(stream).substr(at, piece));
      while (framer.next(body)) bodies.push_back(body);
    }
    if (piece == 1) first = bodies;
    EXPECT_EQ(bodies, first) << "in one piece: " << stream;
  }
  return first;
}

TEST(Framer, ABrokenFrameLosesOnlyItselfAndTheReadingGoesOnAtTheNextLength) {
  const std::string a = R"({"a":1})", b = R"({"b":2})", c = R"({"c":3})";
  struct Case {
    const char* what;
    std::string stream;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a stray byte before a header", "x" + frame(a) + frame(b), {a, b}},
      {"a stray line in the header block", "Content-Length: 7\r\nx\r\n\r\n" + a + frame(b), {a, b}},
      {"a blank line before a header", "\r\n" + frame(a), {a}},
      {"no Content-Length", "Content-Type: x\r\n\r\n" + a + frame(b), {b}},
      {"an empty header block", "\r\n\r\n" + a + frame(b), {b}},
      {"a length that is no number", "Content-Length: seven\r\n\r\n" + a + frame(b), {b}},
      {"a length with a sign", "Content-Length: +7\r\n\r\n" + a + frame(b), {b}},
      {"two lengths that differ", "Content-Length: 7\r\ncontent-length: 8\r\n\r\n" + a + frame(b),
       {b}},
      {"a length one short", "Content-Length: 6\r\n\r\n" + a + frame(b), {a.substr(0, 6), b}},
      // One too many takes the next header's first byte, and that header goes with it.
      {"a length one long", "Content-Length: 8\r\n\r\n" + a + frame(b) + frame(c), {a + "C", c}},
      // Looking for a header, the reading passes over a body that names one in a string.
      {"a lost body that holds the header's name",
       "Content-Type: x\r\n\r\n" R"({"t":"Content-Length: 5"})" + frame(b), {b}},
      {"a body that holds the header's name", frame(R"({"t":"Content-Length: 5\r\n\r\n"})") + frame(b),
       {R"({"t":"Content-Length: 5\r\n\r\n"})", b}},
      {"bytes without a header, then a frame", std::string(70000, 'x') + frame(a), {a}},
  };
  for (const Case& c : cases) EXPECT_EQ(bodies_of(c.stream), c.want) << c.what;
}

TEST(Framer, BytesThatHoldNoHeaderAreNotKept) {
  Framer framer;
  std::string body;
  for (int k = 0; k < 64; ++k) {
    framer.feed(std::string(16384, k % 2 ? '\n' : 'y'));
    EXPECT_FALSE(framer.next(body));
  }
  EXPECT_LT(framer.buffered(), 16u) << "only what may begin a \"Content-Length\" stays";
  EXPECT_EQ(framer.dropped() + framer.buffered(), 64u * 16384);
  framer.feed(frame("{}"));
  ASSERT_TRUE(framer.next(body));
  EXPECT_EQ(body, "{}");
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

json message(const char* method, json params, int id = 0) {
  json m = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (id > 0) m["id"] = id;
  return m;
}

// A server that is initialized and has `text` open as file:///w/s.lx, with what it sent cleared.
struct OpenScript {
  explicit OpenScript(const std::string& text) {
    server.handle(message("initialize", json::object(), 1), out);
    server.handle(message("textDocument/didOpen",
                          {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", text}}}}),
                  out);
    out.clear();
  }
  const Document& doc() const { return *server.open_document(uri); }
  Server server{{.enter_workspace = false}};
  std::vector<json> out;
  std::string uri = "file:///w/s.lx";
};

TEST(Server, AContentChangeThatIsNoChangeIsLoggedAndChangesNothing) {
  const json good = json::parse(R"({"range": {"start": {"line": 0, "character": 0},
                                              "end": {"line": 0, "character": 1}}, "text": "y"})");
  const std::vector<json> bad = {
      json::parse(R"(["print 2"])"),  // a text instead of an object
      json::array({good, "print 2"}),  // after a good one: none applies
      json::parse(R"([{}])"),
      json::parse(R"([{"text": 5}])"),
      json::parse(R"([{"range": {"start": {"line": 0, "character": 0}}, "text": "y"}])"),
      json::parse(R"([{"range": {"start": {"line": -1, "character": 0},
                                 "end": {"line": 0, "character": 0}}, "text": "y"}])"),
      json::parse(R"([{"range": "0:0", "text": "y"}])"),
      json(7),
  };
  for (const json& changes : bad) {
    OpenScript s("x = 1\nprint x\n");
    s.server.handle(message("textDocument/didChange",
                            {{"textDocument", {{"uri", s.uri}, {"version", 2}}},
                             {"contentChanges", changes}}),
                    s.out);
    EXPECT_EQ(s.doc().text(), "x = 1\nprint x\n") << changes;
    EXPECT_EQ(s.doc().version(), 1) << changes;
    ASSERT_EQ(s.out.size(), 1u) << changes;
    EXPECT_EQ(s.out[0]["method"], "window/logMessage");
    EXPECT_EQ(s.out[0]["params"]["type"], 1) << "an error";
    EXPECT_FALSE(s.out[0].contains("id")) << "a notification is never answered";
  }
  OpenScript s("x = 1\nprint x\n");
  s.server.handle(message("textDocument/didChange",
                          {{"textDocument", {{"uri", s.uri}, {"version", 2}}},
                           {"contentChanges", json::array({good, {{"text", "a\n"}}})}}),
                  s.out);
  EXPECT_EQ(s.doc().text(), "a\n") << "good changes apply in order";
  EXPECT_TRUE(s.out.empty());
}

TEST(Server, ASecondInitializeIsRefused) {
  Server server({.enter_workspace = false});
  std::vector<json> out;
  server.handle(message("initialize", json::object(), 1), out);
  server.handle(message("initialize", json::object(), 2), out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0]["result"].contains("capabilities"));
  EXPECT_EQ(out[1]["id"], 2);
  EXPECT_EQ(out[1]["error"]["code"], -32600);
  EXPECT_FALSE(out[1].contains("result"));
}

TEST(Server, ReportsStandWhereAnEditorShowsTheirLinesAfterLoneCarriageReturns) {
  // To the interpreter line 2 is "b = 2\rc = 3", an assignment of b that never reads 'c = 3';
  // an editor shows "c = 3" on a line of its own, and every line after it one further down.
  OpenScript s("a = 1\r\nb = 2\rc = 3\nfunc f(v):\n  return v\nprint f(a)\nprint c\nx += 1\n");
  s.server.publish_pending(s.out);
  ASSERT_EQ(s.out.size(), 1u);
  std::vector<std::string> got;
  for (const json& d : s.out[0]["params"]["diagnostics"]) {
    got.push_back(d["code"].get<std::string>() + " " + d["range"].dump());
  }
  auto range = [](int line, int from, int to) {
    return json{{"start", {{"line", line}, {"character", from}}},
                {"end", {{"line", line}, {"character", to}}}}.dump();
  };
  EXPECT_EQ(got, (std::vector<std::string>{"ignored-text " + range(2, 0, 1),
                                           "undefined-name " + range(6, 6, 7),
                                           "compound-assignment " + range(7, 0, 1)}));
  s.out.clear();
  json at_fix = {{"start", {{"line", 7}, {"character", 0}}}, {"end", {{"line", 7}, {"character", 0}}}};
  s.server.handle(message("textDocument/codeAction",
                          {{"textDocument", {{"uri", s.uri}}}, {"range", at_fix},
                           {"context", json::object()}}, 2),
                  s.out);
  s.server.handle(message("textDocument/documentSymbol", {{"textDocument", {{"uri", s.uri}}}}, 3),
                  s.out);
  ASSERT_EQ(s.out.size(), 2u);
  ASSERT_EQ(s.out[0]["result"].size(), 1u);
  const json& edit = s.out[0]["result"][0]["edit"]["changes"][s.uri][0];
  EXPECT_EQ(edit["newText"], "x = x + 1");
  EXPECT_EQ(edit["range"].dump(), range(7, 0, 6));
  const json& symbol = s.out[1]["result"][0];
  EXPECT_EQ(symbol["name"], "f");
  EXPECT_EQ(symbol["selectionRange"].dump(), range(3, 5, 6));
  EXPECT_EQ(symbol["range"]["end"]["line"], 4);
}

// The fixes are the rules' own edits, and hovering a report shows its rule's summary and why it
// matters; a built-in's hover keeps its own text first.
TEST(Server, FixesAndTheHoverOfAReportComeFromTheTableOfRules) {
  OpenScript s("count = 1\nprint cout\nprint 2 ** 10\nprint(count)\nx = min(4)\n");
  s.out.clear();
  s.server.handle(message("textDocument/codeAction",
                          {{"textDocument", {{"uri", s.uri}}},
                           {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                      {"end", {{"line", 9}, {"character", 0}}}}},
                           {"context", json::object()}}, 2),
                  s.out);
  ASSERT_EQ(s.out.size(), 1u);
  std::vector<std::string> fixes;
  for (const json& action : s.out[0]["result"]) {
    const json& edit = action["edit"]["changes"][s.uri][0];
    fixes.push_back(action["title"].get<std::string>() + " -> " + edit["newText"].get<std::string>() +
                    " at " + edit["range"]["start"]["character"].dump() + ".." +
                    edit["range"]["end"]["character"].dump());
  }
  EXPECT_EQ(fixes, (std::vector<std::string>{"Change to 'count' -> count at 6..10",
                                             "Write 'pow(2, 10)' -> pow(2, 10) at 6..13",
                                             "Write 'print count' -> print count at 0..12"}));
  auto hover = [&s](int line, int character) {
    s.out.clear();
    s.server.handle(message("textDocument/hover",
                            {{"textDocument", {{"uri", s.uri}}},
                             {"position", {{"line", line}, {"character", character}}}}, 3),
                    s.out);
    const json& result = s.out.at(0)["result"];
    return result.is_null() ? std::string() : result["contents"]["value"].get<std::string>();
  };
  // A name's own hover first (what assigns it), then the report.
  EXPECT_EQ(hover(1, 7).rfind("```luvex\ncout\n```\nvariable\n\nNever assigned: it reads null.", 0), 0u);
  EXPECT_NE(hover(1, 7).find("\n---\n\n**undefined-name**: a name read that no line of the program assigns. "), std::string::npos);
  EXPECT_NE(hover(1, 7).find("`luvex-lint --explain undefined-name`"), std::string::npos);
  std::string min = hover(4, 5);
  EXPECT_EQ(min.rfind("```luvex\nmin(a, b)\n```", 0), 0u) << min;
  EXPECT_NE(min.find("\n---\n\n**too-few-args**: "), std::string::npos) << min;
  EXPECT_EQ(hover(0, 1).find("**"), std::string::npos);  // nothing is reported at count = 1
}

}  // namespace
}  // namespace luvex::lsp
