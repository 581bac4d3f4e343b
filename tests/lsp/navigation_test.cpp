// Following names with the server, on workspaces written to a scratch folder: rename under
// dynamic scope and where it is refused, references and the call hierarchy across scripts and
// libraries that are not open, several workspace folders, library buffers in place of their
// files, completion after a blank, the kinds of code action asked for, inlay names, semantic
// tokens, folding, pulled diagnostics, the client's settings and formatting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lsp/document.h"
#include "lsp/server.h"

namespace luvex::lsp {
namespace {

namespace fs = std::filesystem;

// Builds a JSON-RPC message. An id of 0 leaves the field out, which makes it a notification that
// gets no answer; Client counts its request ids from 1.
json message(const char* method, json params, int id = 0) {
  json m = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (id > 0) m["id"] = id;
  return m;
}

// A scratch folder with files in it, removed at the end.
struct Scratch {
  Scratch() {
    // mkdtemp writes the folder's final name over the X's, so it needs this writable string and
    // not a temporary or a constant.
    std::string pattern = (fs::temp_directory_path() / "luvex-nav-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    // The overload with an error code does not throw. An exception leaving a destructor would end
    // the whole test run.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string write(const std::string& rel, const std::string& text) {
    fs::path p = fs::path(root) / rel;
    // An output stream does not create folders, and paths such as `luvex/libs/m.lx` need theirs
    // made first.
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text has left its
    // buffer before a server reads the file.
    std::ofstream(p) << text;
    return p.string();
  }
  std::string root;
};

// A server over workspace folders, in pull or push mode.
struct Client {
  // Goes through the protocol's opening: initialize, then the initialized notification. With no
  // folders the `workspaceFolders` field is left out altogether. Clearing `out` at the end keeps
  // the messages of this opening out of what a test looks at.
  explicit Client(std::vector<std::string> folders, json capabilities = json::object()) {
    json list = json::array();
    for (const std::string& f : folders) list.push_back({{"uri", path_to_uri(f)}, {"name", f}});
    json params = {{"capabilities", capabilities}};
    if (!list.empty()) params["workspaceFolders"] = list;
    call("initialize", params);
    server.handle(message("initialized", json::object()), out);
    out.clear();
  }
  // Sends a request and returns the answer that carries its id, or null if there is none. Clearing
  // `out` first also discards diagnostics collected earlier, so check those before making a call.
  // Other messages sent along with the answer stay in `out`.
  json call(const char* method, json params) {
    out.clear();
    server.handle(message(method, std::move(params), ++id), out);
    for (const json& m : out) {
      if (m.contains("id") && m["id"] == id) return m;
    }
    return nullptr;
  }
  // If the answer is an error, it has no `result` and this gives null, so tests that need a result
  // check its type or size. Use call() to look at the error itself.
  json result(const char* method, json params) { return call(method, std::move(params))["result"]; }
  // A notification, so there is no answer to find. Whatever the server sends is added to `out`,
  // which is not cleared here.
  void open(const std::string& path, const std::string& text) {
    server.handle(message("textDocument/didOpen",
                          {{"textDocument", {{"uri", path_to_uri(path)}, {"version", 1}, {"text", text}}}}),
                  out);
  }
  // A content change without a range replaces the whole document, so `text` is the complete new
  // buffer and not a piece of it.
  void change(const std::string& path, const std::string& text) {
    server.handle(message("textDocument/didChange",
                          {{"textDocument", {{"uri", path_to_uri(path)}, {"version", 2}}},
                           {"contentChanges", json::array({{{"text", text}}})}}),
                  out);
  }
  // The parameters that position requests share. Line and character both count from 0, and a test
  // may add fields such as `newName` to the returned object.
  json at(const std::string& path, std::size_t line, std::size_t character) {
    return {{"textDocument", {{"uri", path_to_uri(path)}}},
            {"position", {{"line", line}, {"character", character}}}};
  }
  // The diagnostics pushed for a file since `out` was last cleared, as "code@line".
  std::vector<std::string> pushed(const std::string& path) {
    // Diagnostics may still be waiting in the server, and this makes it send them into `out`
    // before the search.
    server.publish_pending(out);
    std::vector<std::string> got;
    for (const json& m : out) {
      if (m.value("method", "") != "textDocument/publishDiagnostics" ||
          m["params"]["uri"] != path_to_uri(path)) {
        continue;
      }
      // A later publication replaces an earlier one, so only the last counts. The closing
      // "published" tells an empty list from no publication: {"published"} means the file was
      // checked without findings, {} that nothing was sent.
      got.clear();
      for (const json& d : m["params"]["diagnostics"]) {
        got.push_back(d["code"].get<std::string>() + "@" + d["range"]["start"]["line"].dump());
      }
      got.push_back("published");
    }
    return got;
  }
  Server server{{.enter_workspace = false}};
  std::vector<json> out;
  int id = 0;
};

// The text of a file once a workspace edit's edits of it are applied.
std::string apply_edits(const std::string& text, const json& edits) {
  // Document turns line and character into offsets. All of them refer to the text before any edit,
  // as the protocol demands of edits sent together.
  Document doc("u", "", text, 0);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::vector<std::string> texts;
  for (const json& e : edits) {
    Position a{e["range"]["start"]["line"].get<std::size_t>(), e["range"]["start"]["character"].get<std::size_t>()};
    Position b{e["range"]["end"]["line"].get<std::size_t>(), e["range"]["end"]["character"].get<std::size_t>()};
    spans.emplace_back(doc.offset(a), doc.offset(b));
    texts.push_back(e["newText"]);
  }
  std::string out = text;
  std::vector<std::size_t> order(spans.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Edits are applied from the last to the first, so a replacement of another length does not
  // shift the offsets still to be used. Sorting indices instead of spans keeps each span with its
  // new text.
  std::sort(order.begin(), order.end(), [&](auto x, auto y) { return spans[x].first > spans[y].first; });
  for (std::size_t k : order) out.replace(spans[k].first, spans[k].second - spans[k].first, texts[k]);
  return out;
}

TEST(Rename, FollowsDynamicScopeAndKeepsParametersApart) {
  struct Case {
    const char* text;
    std::size_t line, character;
    const char* name;
    const char* want;  // the renamed text
  };
  const std::vector<Case> cases = {
      // A parameter is its function's own: the top level's x stays.
      {"x = 1\nfunc f(x):\n  return x + 1\nprint f(x)\nprint x\n", 1, 7, "y",
       "x = 1\nfunc f(y):\n  return y + 1\nprint f(x)\nprint x\n"},
      // A function that reads a name it never assigns reads its caller's variable.
      {"func g():\n  return n * 2\nn = 3\nprint g()\n", 2, 0, "count",
       "func g():\n  return count * 2\ncount = 3\nprint g()\n"},
      // ... and its caller may be a function whose parameter it is: the top level's v stays.
      {"func h():\n  return v\nfunc f(v):\n  return h()\nv = 1\nprint f(2)\nprint v\n", 1, 9, "w",
       "func h():\n  return w\nfunc f(w):\n  return h()\nv = 1\nprint f(2)\nprint v\n"},
      // A function named like a built-in takes only the calls that the built-in leaves it.
      {"func min(a):\n  return a\nprint min(1)\nprint min(1, 2)\n", 0, 6, "low",
       "func low(a):\n  return a\nprint low(1)\nprint min(1, 2)\n"},
      // A call's name and a variable of the same name are two things.
      {"f = 2\nfunc f(a):\n  return a * f\nprint f(f)\n", 3, 6, "twice",
       "f = 2\nfunc twice(a):\n  return a * f\nprint twice(f)\n"},
  };
  // Each case has its own folder and server, so no script of an earlier case can take part in a
  // rename.
  for (const Case& c : cases) {
    Scratch w;
    std::string file = w.write("s.lx", c.text);
    Client client({w.root});
    client.open(file, c.text);
    json params = client.at(file, c.line, c.character);
    // An editor asks this before it prompts for a name, so it must accept the same position that
    // the rename then uses.
    json prepared = client.result("textDocument/prepareRename", params);
    ASSERT_TRUE(prepared.is_object()) << c.text;
    params["newName"] = c.name;
    json edit = client.result("textDocument/rename", params);
    ASSERT_TRUE(edit.is_object()) << c.text << json(client.out).dump();
    // Comparing the whole text after the edits also catches a name changed where it should have
    // stayed, which a count of edits would miss.
    EXPECT_EQ(apply_edits(c.text, edit["changes"][path_to_uri(file)]), c.want) << c.text;
  }
}

TEST(Rename, IsRefusedWithAReasonWhereItWouldChangeWhatAProgramDoes) {
  struct Case {
    const char* text;
    std::size_t line, character;
    const char* name;  // empty: prepareRename alone
    const char* why;
  };
  // The first three are refused for the name under the cursor alone, before a new name is given.
  // The others point at a name that can be pointed at and are refused for the new name or for
  // something else in the program.
  const std::vector<Case> cases = {
      {"x = 1\nprint x\n", 1, 2, "", "'print' is a keyword"},
      {"print sqrt(4)\n", 0, 7, "", "'sqrt' is a built-in"},
      {"print PI\n", 0, 7, "", "'PI' is a predefined variable"},
      {"x = 1\ny = 2\nprint x + y\n", 0, 0, "y", "already uses the name 'y'"},
      {"x = 1\nprint x\n", 0, 0, "while", "'while' is a keyword"},
      {"x = 1\nprint x\n", 0, 0, "abs", "'abs' is a built-in"},
      {"x = 1\nprint x\n", 0, 0, "2x", "not a name"},
      {"x = 1\nprint x\n", 0, 0, "or_x", "reads as the operator or"},
      {"x = 1\nprint compile.grep_count('x')\n", 0, 0, "y", "counts the words of its own text"},
      {"func f():\n  return 1\nfunc f():\n  return 2\nprint f()\n", 0, 5, "g", "defines it again"},
  };
  for (const Case& c : cases) {
    Scratch w;
    std::string file = w.write("s.lx", c.text);
    Client client({w.root});
    client.open(file, c.text);
    json params = client.at(file, c.line, c.character);
    const char* method = "textDocument/prepareRename";
    // An empty name keeps the prepareRename request; any other goes through the rename itself,
    // which must refuse too.
    if (*c.name) {
      params["newName"] = c.name;
      method = "textDocument/rename";
    }
    json answer = client.call(method, params);
    ASSERT_TRUE(answer.contains("error")) << c.text << " " << answer.dump();
    // The protocol's RequestFailed: a well-formed request that cannot be carried out, as opposed
    // to a malformed one.
    EXPECT_EQ(answer["error"]["code"], -32803);
    // Only a part of the message is compared, so its wording can change around the reason.
    EXPECT_NE(answer["error"]["message"].get<std::string>().find(c.why), std::string::npos)
        << answer["error"]["message"];
  }
}

// A library with a function that reads its caller's variable, two scripts that import it (one of
// them never opened), and a second workspace folder with a library of its own.
struct TwoFolders {
  // Both scratch folders are members, so they exist before this body writes into them. `base` is
  // read in the library but assigned only in the scripts, which ties the three files together for
  // a rename.
  TwoFolders() {
    lib = a.write("luvex/libs/tones/pitch.lx",
                  "# tones.pitch: pitches for tests.\n\n# The pitch n semitones up.\nfunc up(n):\n"
                  "  return base * pow(2, n / 12)\n");
    song = a.write("song.lx", "import tones.pitch\nbase = 440\nprint up(3)\n");
    other = a.write("sub/other.lx", "import tones.pitch\nbase = 220\nprint up(1) + up(2)\n");
    b.write("luvex/libs/own/mod.lx", "func twice(x):\n  return 2 * x\n");
    third = b.write("third.lx", "import own.mod\nprint twice(4)\n");
  }
  Scratch a, b;
  std::string lib, song, other, third;
};

TEST(Workspace, ReferencesRenameAndCallsReachScriptsThatAreNotOpen) {
  TwoFolders w;
  Client client({w.a.root, w.b.root});
  std::string song_text = "import tones.pitch\nbase = 440\nprint up(3)\n";
  client.open(w.song, song_text);
  // The function: its header in the library and the calls in both scripts.
  json refs = client.result("textDocument/references", client.at(w.song, 2, 7));
  // Counting by file leaves the order of the references open. The expected 1, 1 and 2 are the
  // header in the library, the call in song.lx and the two calls on one line of other.lx.
  std::map<std::string, int> per_file;
  for (const json& r : refs) ++per_file[uri_to_path(r["uri"].get<std::string>())];
  EXPECT_EQ(per_file, (std::map<std::string, int>{{w.lib, 1}, {w.song, 1}, {w.other, 2}}));
  // The variable the library reads: each script's own top level assigns it.
  json params = client.at(w.song, 1, 1);
  params["newName"] = "root";
  json edit = client.result("textDocument/rename", params)["changes"];
  // The rename spreads from song.lx to the library's read of `base`, and from there to the
  // assignment in other.lx. Leaving out that last file would make its calls of `up` read a name it
  // no longer sets.
  EXPECT_EQ(edit.size(), 3u) << edit.dump();
  EXPECT_EQ(apply_edits(song_text, edit[path_to_uri(w.song)]), "import tones.pitch\nroot = 440\nprint up(3)\n");
  EXPECT_EQ(edit[path_to_uri(w.lib)].size(), 1u);
  EXPECT_EQ(edit[path_to_uri(w.other)].size(), 1u);
  // Who calls up: both top levels.
  json items = client.result("textDocument/prepareCallHierarchy", client.at(w.song, 2, 7));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(uri_to_path(items[0]["uri"].get<std::string>()), w.lib);
  // The item goes back just as the server gave it, as an editor would do, so it must carry all the
  // server needs to find the function again.
  json incoming = client.result("callHierarchy/incomingCalls", {{"item", items[0]}});
  std::vector<std::string> from;
  // Each caller is written as its name and its number of call places: other.lx calls `up` twice
  // from its top level, hence "other.lx/2".
  for (const json& c : incoming) from.push_back(c["from"]["name"].get<std::string>() + "/" + std::to_string(c["fromRanges"].size()));
  std::sort(from.begin(), from.end());
  EXPECT_EQ(from, (std::vector<std::string>{"other.lx/2", "song.lx/1"}));
  json outgoing = client.result("callHierarchy/outgoingCalls", {{"item", items[0]}});
  EXPECT_TRUE(outgoing.empty()) << "pow is a built-in";
  // Workspace symbols: the functions of both folders' libraries.
  std::vector<std::string> names;
  // Capitals in the query find the lower-case `twice`, so the match ignores case. The function
  // belongs to the second folder's library.
  for (const json& s : client.result("workspace/symbol", {{"query", "TW"}})) names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"twice"}));
}

TEST(Workspace, ImportsResolveInEachFolderAndBesideAFileOutsideThem) {
  TwoFolders w;
  Scratch loose;
  loose.write("luvex/libs/own/mod.lx", "func twice(x):\n  return 2 * x\n");
  // The script lies two folders below the one that holds `luvex/libs`, and that folder is in no
  // workspace. The import resolves only if the server searches upwards from the script.
  std::string outside = loose.write("deep/er/x.lx", "import own.mod\nprint twice(1)\n");
  // The second pass has no workspace folders at all, so the outside script must resolve its import
  // from its own place alone.
  for (bool with_folders : {true, false}) {
    Client client(with_folders ? std::vector<std::string>{w.a.root, w.b.root} : std::vector<std::string>{});
    client.open(w.third, "import own.mod\nprint twice(4)\n");
    client.open(outside, "import own.mod\nprint twice(1)\n");
    if (with_folders) {
      // A bare "published" means that both the import and the call of `twice` were resolved; a
      // failure in either would show as a code before it.
      EXPECT_EQ(client.pushed(w.third), (std::vector<std::string>{"published"}));
    }
    EXPECT_EQ(client.pushed(outside), (std::vector<std::string>{"published"})) << with_folders;
  }
}

TEST(Workspace, AnOpenLibraryBufferTakesThePlaceOfItsFileAndItsImportersFollow) {
  TwoFolders w;
  Client client({w.a.root});
  std::string song_text = "import tones.pitch\nbase = 440\nprint up(3)\n";
  client.open(w.song, song_text);
  EXPECT_EQ(client.pushed(w.song), (std::vector<std::string>{"published"}));
  // Drops the earlier publication, so the one found next must come from opening the library.
  client.out.clear();
  // The function renamed in the unsaved buffer: the script's call now reaches nothing.
  std::string renamed = "# tones.pitch\n\n\nfunc upward(n):\n  return base * pow(2, n / 12)\n";
  // Only the library is opened here, yet the script must be checked again, because it imports a
  // function that this buffer no longer has.
  client.open(w.lib, renamed);
  std::vector<std::string> song = client.pushed(w.song);
  EXPECT_EQ(song, (std::vector<std::string>{"unknown-call@2", "published"}));
  // Completion and hover read the buffer.
  json items = client.result("textDocument/completion", client.at(w.song, 2, 7));
  bool offered = false;
  // `upward` exists in the buffer alone, since the file on disk still defines `up`. Finding it
  // shows which of the two was read.
  for (const json& i : items) offered |= i["label"] == "upward";
  EXPECT_TRUE(offered);
  client.change(w.lib, "# tones.pitch\n\n\n\nfunc up(n):\n  return base\n");
  // Cleared after the change, so the publication checked next must be one that was still waiting
  // in the server.
  client.out.clear();
  EXPECT_EQ(client.pushed(w.song), (std::vector<std::string>{"published"}));
  json def = client.result("textDocument/definition", client.at(w.song, 2, 7));
  EXPECT_EQ(uri_to_path(def["uri"].get<std::string>()), w.lib);
  EXPECT_EQ(def["range"]["start"]["line"], 4) << "the line in the buffer, not on disk";
  // Closed, the file on disk counts again.
  client.server.handle(message("textDocument/didClose", {{"textDocument", {{"uri", path_to_uri(w.lib)}}}}),
                       client.out);
  def = client.result("textDocument/definition", client.at(w.song, 2, 7));
  EXPECT_EQ(def["range"]["start"]["line"], 3);
  // A change on disk that the client reports reads the file again.
  std::ofstream(w.lib) << "func other():\n  return 1\n";
  client.out.clear();
  client.server.handle(message("workspace/didChangeWatchedFiles",
                               {{"changes", json::array({{{"uri", path_to_uri(w.lib)}, {"type", 2}}})}}),
                       client.out);
  EXPECT_EQ(client.pushed(w.song), (std::vector<std::string>{"unknown-call@2", "published"}));
}

TEST(Completion, AfterABlankOnlyWhereANameCanStartAndWithTheFrameItSees) {
  Scratch w;
  std::string lib = w.write("luvex/libs/m.lx", "func helper(p):\n  secret = p\n  return secret\n");
  std::string text =
      "import m\ntotal = 1\nfunc f(alpha, beta):\n  inner = 2\n  print \n# a \nprint 'a \nx = total \n";
  std::string file = w.write("s.lx", text);
  Client client({w.root});
  client.open(file, text);
  auto labels = [&](std::size_t line, std::size_t character) {
    json params = client.at(file, line, character);
    // Trigger kind 2 says that a typed character, here the blank, opened the completion and not
    // the user's own request. That is why most places after a blank must stay silent.
    params["context"] = {{"triggerKind", 2}, {"triggerCharacter", " "}};
    std::vector<std::string> got;
    for (const json& i : client.result("textDocument/completion", params)) got.push_back(i["label"]);
    return got;
  };
  auto has = [](const std::vector<std::string>& l, const char* n) {
    return std::find(l.begin(), l.end(), n) != l.end();
  };
  // Just after `print ` inside f: the two parameters, the local and the top level's variable can
  // all be seen from there.
  std::vector<std::string> body = labels(4, 8);
  EXPECT_TRUE(has(body, "alpha") && has(body, "beta") && has(body, "inner") && has(body, "total"));
  EXPECT_FALSE(has(body, "secret")) << "a library function's local";
  EXPECT_TRUE(labels(5, 4).empty()) << "in a comment";
  // The text on this line is never closed, as happens while typing, and its blank still counts as
  // inside it.
  EXPECT_TRUE(labels(6, 9).empty()) << "in a text";
  EXPECT_TRUE(labels(7, 10).empty()) << "after a value";
  // The same line as the check before it: after `x = ` a value is due and names are offered, while
  // after `x = total ` none can start.
  EXPECT_TRUE(has(labels(7, 4), "total")) << "after =";
}

TEST(CodeActions, OnlyTheKindsAskedForAndNoFixThatIsNotSure) {
  Scratch w;
  std::string text = "x = 1\nprint(x)\nprint(x, 1)\n";
  std::string file = w.write("s.lx", text);
  Client client({w.root});
  client.open(file, text);
  auto actions = [&](json only) {
    json context = {{"diagnostics", json::array()}};
    // Without `only` the client accepts every kind. Passing null to this helper leaves the field
    // out instead of sending a null.
    if (!only.is_null()) context["only"] = only;
    std::vector<std::string> titles;
    for (const json& a : client.result("textDocument/codeAction",
                                       {{"textDocument", {{"uri", path_to_uri(file)}}},
                                        {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                   {"end", {{"line", 9}, {"character", 0}}}}},
                                        {"context", context}})) {
      titles.push_back(a["title"]);
    }
    return titles;
  };
  // `print(x)` gets a fix, but `print(x, 1)` gets none, since dropping its parentheses does not
  // surely give what was meant. The range reaches past the last line, so both were looked at.
  EXPECT_EQ(actions(nullptr), (std::vector<std::string>{"Write 'print x'"}));
  EXPECT_EQ(actions(json::array({"quickfix"})), (std::vector<std::string>{"Write 'print x'"}));
  EXPECT_TRUE(actions(json::array({"source.organizeImports"})).empty());
}

TEST(Views, InlayNamesTokensFoldingAndSelection) {
  Scratch w;
  std::string text =
      "# one\n# two\nfunc level(v, by):\n  if v > 1:\n    return v * by\n  return 0\n"
      "ok = wendrel.write_wav('a.wav', 1, 440, 0, 0, 0.8, 44100, 2)\nprint level(2, by)\n";
  std::string file = w.write("s.lx", text);
  Client client({w.root});
  client.open(file, text);
  std::vector<std::string> hints;
  for (const json& h : client.result("textDocument/inlayHint",
                                     {{"textDocument", {{"uri", path_to_uri(file)}}},
                                      {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                 {"end", {{"line", 9}, {"character", 0}}}}}})) {
    // Label and column in one string. "path:23" is the name shown before the first argument, which
    // starts at column 23, after `ok = wendrel.write_wav(`.
    hints.push_back(h["label"].get<std::string>() + h["position"]["character"].dump());
  }
  // The argument named like its parameter gets none.
  EXPECT_EQ(hints, (std::vector<std::string>{"path:23", "seconds:32", "base_hz:35", "phase [radians]:40",
                                             "depth:43", "gain:46", "sample_rate [Hz]:51",
                                             "voices:58", "v:12"}));
  // Tokens: each line's kinds, decoded.
  json tokens = client.result("textDocument/semanticTokens/full", {{"textDocument", {{"uri", path_to_uri(file)}}}});
  std::vector<std::uint32_t> data = tokens["data"];
  // The order must match the token types the server announces, because a token carries only an
  // index into that list.
  const char* kinds[] = {"keyword", "function", "parameter", "variable", "string", "number", "comment", "operator", "namespace"};
  std::map<std::size_t, std::string> by_line;
  std::size_t line = 0;
  for (std::size_t k = 0; k + 4 < data.size(); k += 5) {
    // Each token is five numbers: lines since the last token, start, length, type, modifiers. The
    // line is relative, so it is summed: steps of 0, 0, 2 stand for two tokens on one line and a
    // third two lines below.
    line += data[k];
    by_line[line] += std::string(by_line[line].empty() ? "" : " ") + kinds[data[k + 3]];
  }
  EXPECT_EQ(by_line[2], "keyword function parameter parameter");
  EXPECT_EQ(by_line[4], "keyword parameter operator parameter");
  // `by` is a variable here at the top level, though the same name is a parameter inside `level`.
  EXPECT_EQ(by_line[7], "keyword function number variable");
  // A delta against the same text changes nothing.
  json delta = client.result("textDocument/semanticTokens/full/delta",
                             {{"textDocument", {{"uri", path_to_uri(file)}}},
                              {"previousResultId", tokens["resultId"]}});
  EXPECT_TRUE(delta["edits"].empty()) << delta.dump();
  // Folding: the comments, the function and its if.
  std::vector<std::string> folds;
  for (const json& f : client.result("textDocument/foldingRange", {{"textDocument", {{"uri", path_to_uri(file)}}}})) {
    // Only the comment block has a kind; for the function and the if, the empty default leaves the
    // bare lines, such as "2-5".
    folds.push_back(f["startLine"].dump() + "-" + f["endLine"].dump() + f.value("kind", ""));
  }
  EXPECT_EQ(folds, (std::vector<std::string>{"0-1comment", "2-5", "3-4"}));
  // Selection: the word, the expression, the statement, the if, the function, the document.
  json sel = client.result("textDocument/selectionRange",
                           {{"textDocument", {{"uri", path_to_uri(file)}}},
                            {"positions", json::array({{{"line", 4}, {"character", 12}}})}})[0];
  std::vector<std::string> chain;
  for (const json* s = &sel; s->is_object(); s = s->contains("parent") ? &(*s)["parent"] : nullptr) {
    const json& r = (*s)["range"];
    chain.push_back(r["start"]["line"].dump() + ":" + r["start"]["character"].dump() + "-" +
                    r["end"]["line"].dump() + ":" + r["end"]["character"].dump());
    // Leaves the loop at the outermost range. Without this the loop's step would set `s` to null
    // and its condition would then read through it.
    if (!s->contains("parent")) break;
  }
  // From the inside out, each range holds the one before it. The last ends at 8:0, the empty place
  // after the final line break of eight lines.
  EXPECT_EQ(chain, (std::vector<std::string>{"4:11-4:12", "4:11-4:17", "4:4-4:17", "3:0-4:17",
                                             "2:0-5:10", "0:0-8:0"}));
}

TEST(Diagnostics, PulledWithResultIdsAndFilteredByTheSettings) {
  Scratch w;
  std::string text = "print zz\nx += 1\n";
  std::string file = w.write("s.lx", text);
  w.write("t.lx", "print yy\n");
  // A client that declares `diagnostic` asks for its diagnostics, so the server must not push
  // them. The workspace entries let the server ask for settings and request a refresh.
  json caps = {{"textDocument", {{"diagnostic", json::object()}}},
               {"workspace", {{"configuration", true}, {"diagnostics", {{"refreshSupport", true}}}}}};
  Client client({w.root}, caps);
  client.open(file, text);
  json doc = {{"textDocument", {{"uri", path_to_uri(file)}}}};
  json first = client.result("textDocument/diagnostic", doc);
  EXPECT_EQ(first["kind"], "full");
  // The undefined `zz` and the compound assignment `+=`. The two have different codes, so one can
  // be ignored later while the other stays.
  EXPECT_EQ(first["items"].size(), 2u);
  doc["previousResultId"] = first["resultId"];
  // The text has not changed since the id was given out, so the server may answer without
  // repeating the items.
  EXPECT_EQ(client.result("textDocument/diagnostic", doc)["kind"], "unchanged");
  // Nothing is pushed to a client that pulls.
  client.out.clear();
  client.server.publish_pending(client.out);
  EXPECT_TRUE(client.out.empty());
  // The workspace: the open script and the other one on disk.
  json all = client.result("workspace/diagnostic", {{"previousResultIds", json::array()}});
  EXPECT_EQ(all["items"].size(), 2u);
  // The settings the server asked for: a check ignored.
  client.server.handle(message("workspace/didChangeConfiguration", {{"settings", nullptr}}), client.out);
  json ask;
  for (const json& m : client.out) {
    if (m.value("method", "") == "workspace/configuration") ask = m;
  }
  ASSERT_TRUE(ask.is_object());
  client.out.clear();
  // The test plays the client and answers under the server's own id, by which the server knows
  // what the answer is for. The result is a list with one entry of settings.
  client.server.handle({{"jsonrpc", "2.0"}, {"id", ask["id"]},
                        {"result", json::array({{{"lint", {{"ignore", json::array({"undefined-name"})}}}}})}},
                       client.out);
  bool refreshed = false;
  // Results pulled earlier are out of date under the new settings, and a client that pulls learns
  // this only from a refresh request.
  for (const json& m : client.out) refreshed |= m.value("method", "") == "workspace/diagnostic/refresh";
  EXPECT_TRUE(refreshed);
  json items = client.result("textDocument/diagnostic", {{"textDocument", {{"uri", path_to_uri(file)}}}})["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["code"], "compound-assignment");
}

TEST(Formatting, EditsTheLinesThatChangeAndRefusesWhatWouldReadOtherwise) {
  Scratch w;
  std::string text = "x=1\nif x>0 :\n      print x*2\nprint(x)\n";
  std::string file = w.write("s.lx", text);
  Client client({w.root});
  client.open(file, text);
  json edits = client.result("textDocument/formatting", {{"textDocument", {{"uri", path_to_uri(file)}}},
                                                         {"options", {{"tabSize", 2}, {"insertSpaces", true}}}});
  // The first three lines get their spacing and indent put right, while `print(x)` stays as
  // written, since without its parentheses it would be another form of statement.
  EXPECT_EQ(apply_edits(text, edits), "x = 1\nif x > 0:\n  print x * 2\nprint(x)\n");
  json ranged = client.result("textDocument/rangeFormatting",
                              {{"textDocument", {{"uri", path_to_uri(file)}}},
                               {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                          {"end", {{"line", 0}, {"character", 3}}}}},
                               {"options", {{"tabSize", 2}, {"insertSpaces", true}}}});
  // The range covers only `x=1`, so the lines below keep their spacing although formatting the
  // whole document would change them.
  EXPECT_EQ(apply_edits(text, ranged), "x = 1\nif x>0 :\n      print x*2\nprint(x)\n");
}

}  // namespace
}  // namespace luvex::lsp
