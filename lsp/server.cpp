// The requests and notifications the server answers.
#include "lsp/server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "fmt/tokens.h"
#include "interp/runtime.h"
#include "interp/builtin_docs.h"
#include "interp/syntax.h"
#include "lint/rules/rule.h"
#include "prep/imports.h"
#include "prep/source_files.h"

namespace luvex::lsp {
namespace {

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
// This code and the next come from the language server protocol rather than from JSON-RPC itself.
// A handler that throws Refusal is answered with kRequestFailed, while a JSON type error in the
// parameters becomes kInvalidParams.
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;

// Completion offers these only when nothing but blanks stands before the word being typed on its
// line.
constexpr const char* kKeywords[] = {"print", "if", "while", "func", "def", "return",
                                     "import", "let", "and", "or", "not", "true", "false"};

// Members read with a fallback: a missing or mistyped member never throws.
const json* member(const json& j, const char* key) {
  // Because a value that is no object gives null here, callers can follow a path of keys without
  // testing each level. The pointer returned points into `j` and lives no longer than it.
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string text_of(const json& j, const char* key) {
  // A missing member, a mistyped one and an empty text all come back the same, so callers that
  // need the member test for an empty string.
  const json* m = member(j, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

std::size_t count_of(const json& j, const char* key) {
  const json* m = member(j, key);
  // Odd numbers are bent into range instead of refused: -3 gives 0, 2.7 gives 2, and an unsigned
  // value too large for size_t gives SIZE_MAX. The unsigned test comes first because
  // is_number_integer is true for unsigned values too.
  if (!m || !m->is_number()) return 0;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>() > SIZE_MAX ? SIZE_MAX : m->get<std::size_t>();
  if (m->is_number_integer()) return m->get<std::int64_t>() < 0 ? 0 : m->get<std::size_t>();
  double d = m->get<double>();
  // NaN fails the first comparison and so gives 0. The upper bound keeps the cast defined, since
  // converting a double that does not fit the integer type is undefined.
  return d >= 0 && d < 1e18 ? static_cast<std::size_t>(d) : 0;
}

Position position_of(const json& j) {
  // A missing line or character reads as 0, which is good enough for a query. Edits go through
  // read_position instead, where a made-up 0 would change the wrong place.
  return Position{count_of(j, "line"), count_of(j, "character")};
}

// Built member by member: a braced list of members copies each one, which costs more than all
// else when thousands of diagnostics go out.
json position_json(Position p) {
  json j = json::object();
  j["line"] = p.line;
  j["character"] = p.character;
  return j;
}

json range_json(Position a, Position b) {
  json j = json::object();
  j["start"] = position_json(a);
  j["end"] = position_json(b);
  return j;
}

// A position of a content change: both members non-negative integers.
bool read_position(const json* j, Position& p) {
  const json* line = j ? member(*j, "line") : nullptr;
  const json* character = j ? member(*j, "character") : nullptr;
  auto count = [](const json* m, std::size_t& n) {
    if (!m) return false;
    if (m->is_number_unsigned()) {
      n = m->get<std::uint64_t>() > SIZE_MAX ? SIZE_MAX : m->get<std::size_t>();
      return true;
    }
    // Unlike count_of, this refuses negative and floating point numbers, even a whole one such as
    // 3.0.
    if (!m->is_number_integer() || m->get<std::int64_t>() < 0) return false;
    n = m->get<std::size_t>();
    return true;
  };
  // When the line is fine and the character is not, `p` is left half written, so a caller must
  // drop it on false.
  return count(line, p.line) && count(character, p.character);
}

// The content changes of a didChange; false, with what is wrong, when any of them is no change,
// so that a bad one applies none.
bool read_changes(const json* changes, std::vector<Change>& list, std::string& why) {
  // On false, `list` may already hold the changes before the bad one. The caller has to throw it
  // away, as the didChange branch does by returning before it applies anything.
  if (!changes || !changes->is_array()) {
    why = "contentChanges is not an array";
    return false;
  }
  for (std::size_t k = 0; k < changes->size(); ++k) {
    const json& c = (*changes)[k];
    // The message counts from 1, so the array's element 0 is called "content change 1".
    std::string which = "content change " + std::to_string(k + 1);
    const json* text = member(c, "text");
    if (!c.is_object() || !text || !text->is_string()) {
      why = which + (c.is_object() ? " has no text" : " is not an object");
      return false;
    }
    Change change;
    change.text = text->get<std::string>();
    // A range that is missing or null leaves `whole` at its default; only a real range clears it
    // and fills in `from` and `to`.
    if (const json* range = member(c, "range"); range && !range->is_null()) {
      change.whole = false;
      if (!read_position(member(*range, "start"), change.from) ||
          !read_position(member(*range, "end"), change.to)) {
        why = which + " has a range without a start and an end";
        return false;
      }
    }
    list.push_back(std::move(change));
  }
  return true;
}

json error_response(const json& id, int code, const std::string& message) {
  // Callers pass nullptr as the id, which becomes JSON null, when the message's own id could not
  // be read or is of a wrong type.
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// The absolute form of a file name of a program, for a URI.
std::string absolute(const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(file, ec);
  // On an error the name is returned as it came. The normal form folds "." and ".." in the text
  // alone, so symbolic links are not resolved.
  return ec ? file : p.lexically_normal().string();
}

std::string file_uri(const Document& doc, const std::string& file) {
  // The document's own file keeps the URI the client opened it with. A URI rebuilt from the path
  // could be spelled differently, and the client might then not take it for the same document.
  if (file == doc.path()) return doc.uri();
  return path_to_uri(absolute(file));
}

// The byte range of the word a diagnostic points at: the identifier there, or one character.
void diagnostic_span(std::string_view line, std::size_t column, std::size_t& from,
                     std::size_t& to) {
  // For "let total = 1" and column 4 the word spans 4 to 9, so the range is 4 to 9. The range
  // starts at the column even when that lies in the middle of a word. A column past the end of the
  // line is pulled back to the end.
  column = std::min(column, line.size());
  std::size_t a, b;
  syntax::word_at(line, column, a, b);
  from = column;
  to = b > column ? b : std::min(column + 1, line.size());
  // At the end of a line there is no character to the right, so the one before is marked: column
  // 13 of a 13 byte line gives 12 to 13. Only an empty line keeps an empty range, 0 to 0.
  if (to == from) from = from > 0 ? from - 1 : from;
  (void)a;
}

std::string function_markdown(const FunctionInfo& f) {
  std::string out = "```luvex\n" + f.header + "\n```\n";
  if (!f.comment.empty()) out += "\n" + f.comment;
  if (!f.module.empty()) {
    // Only a function with a module gets this part; the library is shown by its bare file name,
    // without the folders.
    out += "\n---\n\nFrom the library `" + std::filesystem::path(f.file).filename().string() + "`";
    out += f.module_doc.empty() ? ".\n" : ": " + f.module_doc;
  }
  return out;
}

// The call whose parentheses hold byte `column` of a line: its name's start and end, and which
// argument the column is in. False outside any call.
bool enclosing_call(std::string_view line, std::size_t column, std::size_t& name_from,
                    std::size_t& name_to, std::size_t& argument) {
  // Scans from the start of the line to the column, keeping a stack of open parentheses with a
  // comma count each. In "f(a, g(b, " with the column at the end, the top entry is the one at
  // offset 6 with one comma, so the call is `g` and the argument is 1. Calls that begin on an
  // earlier line are not seen.
  column = std::min(column, line.size());
  std::vector<std::pair<std::size_t, std::size_t>> open;  // "(" offset, commas so far
  char quote = 0;
  for (std::size_t i = 0; i < column; ++i) {
    char c = line[i];
    if (quote) {
      // The character after a backslash is skipped, so an escaped quote does not end the text.
      // Parentheses and commas inside a text never reach the counting below.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#') {
      // Outside a text, "#" starts a comment, and the column lies behind it.
      return false;
    } else if (c == '(') {
      open.emplace_back(i, 0);
    } else if (c == ')') {
      if (!open.empty()) open.pop_back();
    } else if (c == ',' && !open.empty()) {
      ++open.back().second;
    }
  }
  // Tries the innermost open parenthesis first and drops those with no name before them. In "f(1,
  // (2" the inner one only groups, so the answer is `f` with argument 1. Commas inside the group
  // were counted for the group, not for `f`.
  while (!open.empty()) {
    std::size_t at = open.back().first;
    std::size_t end = at;
    while (end > 0 && line[end - 1] == ' ') --end;
    std::size_t from, to;
    syntax::word_at(line, end, from, to);
    // The word has to end right at the parenthesis, blanks aside. A keyword would pass this test
    // as well; it is the caller's lookup of the name that decides whether there is a signature to
    // show.
    if (from < end && to == end) {
      name_from = from;
      name_to = end;
      argument = open.back().second;
      return true;
    }
    open.pop_back();
  }
  return false;
}

json edit_action(const Document& doc, const std::string& title, std::size_t line,
                 std::size_t from, std::size_t to, const std::string& text, const json& diag) {
  // `from` and `to` are byte offsets in a source line, and source_at turns them into positions as
  // the client counts them. They must not be sent as they are.
  json edit = {{"range", range_json(doc.source_at(line, from), doc.source_at(line, to))},
               {"newText", text}};
  json action = {{"title", title},
                 {"kind", "quickfix"},
                 {"isPreferred", true},
                 {"edit", {{"changes", {{doc.uri(), json::array({edit})}}}}}};
  // Naming the diagnostic lets the client tie the action to the mark it cures; a null one is left
  // out.
  if (!diag.is_null()) action["diagnostics"] = json::array({diag});
  return action;
}

}  // namespace

void Server::handle_text(std::string_view text, std::vector<json>& out) {
  // With exceptions switched off, bad input makes parse return a discarded value, which is tested
  // next.
  json message = json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded()) {
    out.push_back(error_response(nullptr, kParseError, "the message is not JSON"));
    return;
  }
  handle(message, out);
}

void Server::notify(const std::string& method, json params, std::vector<json>& out) {
  // A notification has no id, so the client sends nothing back and nothing needs to be remembered,
  // unlike in request().
  json message = json::object();
  message["jsonrpc"] = "2.0";
  message["method"] = method;
  message["params"] = std::move(params);
  out.push_back(std::move(message));
}

void Server::handle(const json& message, std::vector<json>& out) {
  if (!message.is_object()) {
    out.push_back(error_response(nullptr, kInvalidRequest, "a message is a JSON object"));
    return;
  }
  // Presence of `method` and `id` sorts the message: both make a request, a method alone is a
  // notification, and an id with a result or an error is the client's answer to a request of the
  // server's.
  const json* id = member(message, "id");
  const json* method_member = member(message, "method");
  if (!method_member || !method_member->is_string()) {
    // A response to a request of ours, or nonsense.
    if (!id) return;
    if (member(message, "result") || member(message, "error")) {
      response(message, out);
      return;
    }
    out.push_back(error_response(*id, kInvalidRequest, "the message names no method"));
    return;
  }
  std::string method = method_member->get<std::string>();
  json empty = json::object();
  const json* p = member(message, "params");
  const json& params = p ? *p : empty;
  // A null or fractional id is refused below rather than treated as a missing one, so such a
  // message never runs as a notification.
  bool request = id && (id->is_number_integer() || id->is_number_unsigned() || id->is_string());
  if (id && !request) {
    out.push_back(error_response(nullptr, kInvalidRequest, "an id is a number or a string"));
    return;
  }
  try {
    // Notifications go first, before the shutdown and initialize tests, because "exit" has to get
    // through in both states. The notification method makes its own test for the others.
    if (!request) {
      notification(method, params, out);
      return;
    }
    if (shutdown_) {
      out.push_back(error_response(*id, kInvalidRequest, "the server is shutting down"));
      return;
    }
    if (!initialized_ && method != "initialize") {
      out.push_back(error_response(*id, kServerNotInitialized, "the server is not initialized"));
      return;
    }
    json result;
    if (method == "initialize") {
      // The protocol allows one initialize: a second would set the workspace up again.
      if (initialized_) {
        out.push_back(error_response(*id, kInvalidRequest, "the server is initialized already"));
        return;
      }
      result = initialize(params);
    } else if (method == "shutdown") {
      // From here on further requests are refused, a second shutdown among them. Notifications are
      // still handled, and the client ends the session with "exit".
      shutdown_ = true;
      result = nullptr;
    } else {
      // A request about a document: its changes are read first.
      result = answer(method, params);
      // The discarded value stands for an unknown method. Null cannot, as it is a proper result
      // that means there is nothing to show.
      if (result.is_discarded()) {
        out.push_back(error_response(*id, kMethodNotFound, "no such method: " + method));
        return;
      }
    }
    json response = json::object();
    response["jsonrpc"] = "2.0";
    response["id"] = *id;
    response["result"] = std::move(result);
    out.push_back(std::move(response));
  } catch (const Refusal& e) {
    // A Refusal raised by a notification is dropped without a log entry, whereas the two handlers
    // below log theirs.
    if (request) out.push_back(error_response(*id, kRequestFailed, e.what()));
  } catch (const json::exception& e) {
    // Reading a member as the wrong type throws here and is put down to the parameters. This
    // handler has to stand before the one for std::exception, from which json::exception derives.
    if (request) out.push_back(error_response(*id, kInvalidParams, e.what()));
    else notify("window/logMessage", {{"type", 1}, {"message", method + ": " + e.what()}}, out);
  } catch (const std::exception& e) {
    if (request) out.push_back(error_response(*id, kInternalError, e.what()));
    else notify("window/logMessage", {{"type", 1}, {"message", method + ": " + e.what()}}, out);
  }
}

json Server::answer(const std::string& method, const json& params) {
  // Names are compared exactly, case included. Semantic tokens and formatting each serve two
  // methods through a flag. A method added here usually needs its capability in initialize too, or
  // clients will not ask for it.
  if (method == "textDocument/hover") return hover(params);
  if (method == "textDocument/references") return references(params);
  if (method == "textDocument/documentHighlight") return document_highlight(params);
  if (method == "textDocument/prepareRename") return prepare_rename(params);
  if (method == "textDocument/rename") return rename(params);
  if (method == "workspace/symbol") return workspace_symbols(params);
  if (method == "textDocument/prepareCallHierarchy") return prepare_call_hierarchy(params);
  if (method == "callHierarchy/incomingCalls") return incoming_calls(params);
  if (method == "callHierarchy/outgoingCalls") return outgoing_calls(params);
  if (method == "textDocument/inlayHint") return inlay_hints(params);
  if (method == "textDocument/semanticTokens/full") return semantic_tokens(params, false);
  if (method == "textDocument/semanticTokens/full/delta") return semantic_tokens(params, true);
  if (method == "textDocument/foldingRange") return folding_ranges(params);
  if (method == "textDocument/selectionRange") return selection_ranges(params);
  if (method == "textDocument/diagnostic") return pull_diagnostics(params);
  if (method == "workspace/diagnostic") return workspace_diagnostics(params);
  if (method == "textDocument/formatting") return formatting(params, false);
  if (method == "textDocument/rangeFormatting") return formatting(params, true);
  if (method == "textDocument/completion") return completion(params);
  if (method == "textDocument/signatureHelp") return signature_help(params);
  if (method == "textDocument/definition") return definition(params);
  if (method == "textDocument/documentSymbol") return document_symbols(params);
  if (method == "textDocument/codeAction") return code_actions(params);
  return json(json::value_t::discarded);
}

json Server::initialize(const json& params) {
  initialized_ = true;
  // The workspace folders win when there are some, then rootUri, then the older rootPath. If none
  // gives a path, folders_ stays empty and workspace_files finds nothing.
  const json* folders = member(params, "workspaceFolders");
  if (folders && folders->is_array() && !folders->empty()) {
    set_folders(*folders);
  } else {
    std::string root = uri_to_path(text_of(params, "rootUri"));
    if (root.empty()) root = text_of(params, "rootPath");
    if (!root.empty()) folders_.push_back(absolute_path(root));
  }
  if (options_.enter_workspace && !folders_.empty()) {
    std::error_code ec;
    // Later relative paths, the default library folder among them, start from the first workspace
    // folder. folders_ holds absolute paths already, so it is not affected. A failure is ignored
    // and the server stays where it is.
    if (std::filesystem::is_directory(folders_[0], ec)) std::filesystem::current_path(folders_[0], ec);
  }
  // What the client can do, from its capabilities.
  const json empty = json::object();
  const json* caps = member(params, "capabilities");
  const json& c = caps ? *caps : empty;
  // A capability counts when its whole path exists and ends in anything but null or false. So
  // {"textDocument": {"diagnostic": {}}} turns `pull_` on although the object is empty.
  auto has = [&](std::initializer_list<const char*> path) {
    const json* j = &c;
    for (const char* key : path) {
      j = member(*j, key);
      if (!j) return false;
    }
    return !j->is_null() && !(j->is_boolean() && !j->get<bool>());
  };
  // This flag decides who starts the traffic: with it the client asks for diagnostics and
  // publish_pending sends none, without it they are pushed.
  pull_ = has({"textDocument", "diagnostic"});
  refresh_ = has({"workspace", "diagnostics", "refreshSupport"});
  configuration_ = has({"workspace", "configuration"});
  watch_ = has({"workspace", "didChangeWatchedFiles", "dynamicRegistration"});
  if (const json* options = member(params, "initializationOptions")) read_settings(*options);

  // Tokens refer to these names by place, counted from 0, and modifiers by bit: "function" is type
  // 1 and "readonly" is bit 2, value 4. Reordering the lists means changing the code that makes
  // the numbers as well.
  json legend = {{"tokenTypes", json::array({"keyword", "function", "parameter", "variable",
                                             "string", "number", "comment", "operator",
                                             "namespace"})},
                 {"tokenModifiers", json::array({"declaration", "defaultLibrary", "readonly"})}};
  // What is promised here must agree with the methods that answer() takes, and the ranged changes
  // with read_changes. The utf-16 encoding binds every position that is read or sent: a character
  // count is in UTF-16 units, never bytes.
  return {{"capabilities",
           {{"positionEncoding", "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", true}}},
            {"hoverProvider", true},
            {"completionProvider", {{"triggerCharacters", json::array({".", " "})}}},
            {"signatureHelpProvider", {{"triggerCharacters", json::array({"(", ","})}}},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"documentHighlightProvider", true},
            {"renameProvider", {{"prepareProvider", true}}},
            {"workspaceSymbolProvider", true},
            {"callHierarchyProvider", true},
            {"inlayHintProvider", true},
            {"semanticTokensProvider",
             {{"legend", legend}, {"full", {{"delta", true}}}, {"range", false}}},
            {"foldingRangeProvider", true},
            {"selectionRangeProvider", true},
            {"documentFormattingProvider", true},
            {"documentRangeFormattingProvider", true},
            {"diagnosticProvider",
             {{"identifier", "luvex-lint"}, {"interFileDependencies", true},
              {"workspaceDiagnostics", true}}},
            {"workspace",
             {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
            {"documentSymbolProvider", true},
            {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}}}},
          {"serverInfo", {{"name", "luvex-lsp"}, {"version", LUVEX_LSP_VERSION}}}};
}

void Server::set_folders(const json& folders) {
  // The new list replaces the old one, and entries without a usable path are left out.
  folders_.clear();
  for (const json& f : folders) {
    std::string path = uri_to_path(text_of(f, "uri"));
    if (!path.empty()) folders_.push_back(absolute_path(path));
  }
  // The cached file list belongs to the old folders; resetting it makes workspace_files walk again
  // on its next call.
  files_.reset();
}

void Server::read_settings(const json& settings) {
  // Either the "luvex" section itself or an object that holds it.
  const json* luvex = member(settings, "luvex");
  // Both {"luvex": {...}} and the bare section are taken. Settings that are no object, such as the
  // null a client sends for an unset section, change nothing.
  const json& s = luvex ? *luvex : settings;
  if (!s.is_object()) return;
  // The library path and the ignore list start afresh on each call, so leaving them out of the
  // settings clears them. The indent below behaves differently and keeps its last value.
  settings_.library_path = text_of(s, "libraryPath");
  settings_.ignore.clear();
  const json* lint = member(s, "lint");
  // With a "lint" member present, only its own "ignore" is read; the one at the top level serves
  // settings without "lint".
  const json* ignore = lint ? member(*lint, "ignore") : member(s, "ignore");
  if (ignore && ignore->is_array()) {
    for (const json& check : *ignore) {
      if (check.is_string()) settings_.ignore.insert(check.get<std::string>());
    }
  }
  if (const json* f = member(s, "format")) {
    // A missing or mistyped indent reads as 0, which fails the range test, so like 9 it leaves the
    // former value in place.
    std::size_t indent = count_of(*f, "indent");
    if (indent >= 1 && indent <= 8) settings_.indent = static_cast<int>(indent);
  }
}

void Server::request(const std::string& method, json params, std::vector<json>& out) {
  // Each request gets a fresh id, and its method is kept under that id because the answer carries
  // the id alone. response() removes the entry again.
  long id = ++next_request_;
  requests_[id] = method;
  json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // Null means the method has no parameters, as with the refresh request, and the member is then
  // left out altogether.
  if (!params.is_null()) message["params"] = std::move(params);
  out.push_back(std::move(message));
}

void Server::response(const json& message, std::vector<json>& out) {
  const json& id = message["id"];
  if (!id.is_number_integer()) return;
  // An id the server never gave out is ignored. The entry is erased before the result is used, so
  // a second answer with the same id does nothing.
  auto it = requests_.find(id.get<long>());
  if (it == requests_.end()) return;
  std::string method = it->second;
  requests_.erase(it);
  const json* result = member(message, "result");
  if (method == "workspace/configuration" && result && result->is_array() && !result->empty()) {
    // The request asked for one section, so its settings are the first element. They can change
    // ignored checks and library paths, so all analyses are dropped afterwards.
    read_settings((*result)[0]);
    everything_changed(out);
  }
}

void Server::notification(const std::string& method, const json& params, std::vector<json>& out) {
  const json empty = json::object();
  // Exit stands before the test for initialize, so a client can end a server it never set up. The
  // flag only records it; the loop that runs the server has to look at it.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_) return;
  if (method == "initialized") {
    if (configuration_) {
      // The settings do not come back here but later, through response(). Until then the server
      // works with what initialize read.
      request("workspace/configuration", {{"items", json::array({{{"section", "luvex"}}})}}, out);
    }
    if (watch_) {
      json watcher = {{"globPattern", "**/*.lx"}};
      request("client/registerCapability",
              {{"registrations",
                json::array({{{"id", "luvex-files"},
                              {"method", "workspace/didChangeWatchedFiles"},
                              {"registerOptions", {{"watchers", json::array({watcher})}}}}})}},
              out);
    }
  } else if (method == "textDocument/didOpen") {
    // An open replaces any buffer held under the same URI. The new text becomes known to three
    // places: the document table, the cache of analyses and the set waiting for diagnostics.
    const json* item = member(params, "textDocument");
    if (!item) return;
    std::string uri = text_of(*item, "uri");
    if (uri.empty()) return;
    long version = static_cast<long>(count_of(*item, "version"));
    auto doc = std::make_unique<Document>(uri, uri_to_path(uri), text_of(*item, "text"), version);
    std::string path = doc->path();
    bool same = false;
    // The comparison has to come before the old buffer is replaced on the next line. A first open
    // leaves `same` false, so importers are read again even when the buffer equals the file.
    if (auto old = docs_.find(uri); old != docs_.end()) same = old->second->text() == doc->text();
    docs_[uri] = std::move(doc);
    // A cached analysis is known by the document's revision number only, not by which buffer it
    // came from, so the entry of the earlier buffer must not survive.
    cache_.erase(path);
    pending_.insert(uri);
    // The buffer takes the place of its file: what imports it reads the buffer from now on.
    if (!same) file_changed(path, out);
  } else if (method == "textDocument/didChange") {
    Document* doc = document(params);
    // A change to a document that is not open is dropped, as there is no text to apply it to.
    if (!doc) return;
    std::vector<Change> changes;
    std::string why;
    if (!read_changes(member(params, "contentChanges"), changes, why)) {
      // A notification gets no answer: the client's log shows what was refused.
      notify("window/logMessage",
             {{"type", 1},
              {"message", "textDocument/didChange of " + doc->uri() + " refused, the document "
                          "stays as it was: " + why}},
             out);
      return;
    }
    doc->apply(changes);
    if (const json* item = member(params, "textDocument")) {
      doc->set_version(static_cast<long>(count_of(*item, "version")));
    }
    // file_changed marks only the programs that import this one, so the document itself has to be
    // added here.
    pending_.insert(doc->uri());
    file_changed(doc->path(), out);
  } else if (method == "textDocument/didSave") {
    if (Document* doc = document(params)) file_changed(doc->path(), out);
  } else if (method == "textDocument/didClose") {
    // The subscript is reached only after member() has found the key, because on a const object
    // subscripting a missing key is undefined.
    std::string uri = text_of(member(params, "textDocument") ? params["textDocument"] : empty, "uri");
    auto it = docs_.find(uri);
    if (it == docs_.end()) return;
    // Copied before the erase below, which destroys the document that holds the path.
    std::string path = it->second->path();
    docs_.erase(it);
    cache_.erase(path);
    pending_.erase(uri);
    tokens_.erase(uri);
    if (!pull_) {
      // A client that is sent its diagnostics goes on showing the last list, so an empty one takes
      // the marks away.
      notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}}, out);
    }
    // Its importers read the file on disk again.
    file_changed(path, out);
  } else if (method == "workspace/didChangeWatchedFiles") {
    const json* changes = member(params, "changes");
    if (!changes || !changes->is_array()) return;
    // A file made or removed can change what every import reaches.
    bool made_or_removed = false;
    for (const json& c : *changes) {
      std::string path = uri_to_path(text_of(c, "uri"));
      if (path.empty()) continue;
      // In the protocol, type 2 is a change of content. Any other value counts as made or removed,
      // a missing type included, since it reads as 0.
      if (count_of(c, "type") != 2) made_or_removed = true;
      cache_.erase(path);
      file_changed(path, out);
    }
    if (made_or_removed) everything_changed(out);
  } else if (method == "workspace/didChangeConfiguration") {
    const json* settings = member(params, "settings");
    // A client that answers configuration requests is asked again and the settings in this
    // notification are not read. Otherwise they are taken from it directly.
    if (configuration_) {
      request("workspace/configuration", {{"items", json::array({{{"section", "luvex"}}})}}, out);
    } else if (settings) {
      read_settings(*settings);
      everything_changed(out);
    }
  } else if (method == "workspace/didChangeWorkspaceFolders") {
    const json* event = member(params, "event");
    if (!event) return;
    // Folders are taken out first and added after, so one named in both lists stays. The work is
    // done on a copy that replaces folders_ at the end.
    std::vector<std::string> now = folders_;
    if (const json* removed = member(*event, "removed"); removed && removed->is_array()) {
      for (const json& f : *removed) {
        std::string path = absolute_path(uri_to_path(text_of(f, "uri")));
        now.erase(std::remove(now.begin(), now.end(), path), now.end());
      }
    }
    if (const json* added = member(*event, "added"); added && added->is_array()) {
      for (const json& f : *added) {
        std::string path = uri_to_path(text_of(f, "uri"));
        if (!path.empty()) now.push_back(absolute_path(path));
      }
    }
    folders_ = now;
    everything_changed(out);
  }
}

void Server::file_changed(const std::string& path, std::vector<json>& out) {
  // Every program that loads the file is read again; the open ones are told.
  bool others = false;
  // Drops each cached analysis that imports `path`, since its stamp covers only the program's own
  // text and would still match. Open documents among them are marked for new diagnostics.
  for (auto it = cache_.begin(); it != cache_.end();) {
    const Analysis* a = it->second.analysis.get();
    // The first path is the program's own and is skipped; a program's own change shows in its
    // stamp, or the caller erases the entry. `paths` must therefore hold at least one entry.
    bool loads = a && std::find(a->paths.begin() + 1, a->paths.end(), path) != a->paths.end();
    if (!loads) {
      ++it;
      continue;
    }
    for (const auto& [uri, doc] : docs_) {
      if (doc->path() == it->first) {
        pending_.insert(uri);
        others = true;
      }
    }
    // The entry's key is used in the loop above, so it is erased only now. Going on from the
    // iterator that erase returns keeps the walk valid.
    it = cache_.erase(it);
  }
  // One refresh is sent however many programs were hit, and none if no open document was among
  // them.
  if (pull_ && refresh_ && others) request("workspace/diagnostic/refresh", nullptr, out);
}

void Server::everything_changed(std::vector<json>& out) {
  // For changes whose reach is not known, such as new settings or a file that appeared: the price
  // is one fresh analysis per program, paid when it is next asked for.
  cache_.clear();
  files_.reset();
  tokens_.clear();
  for (const auto& [uri, doc] : docs_) pending_.insert(uri);
  if (pull_ && refresh_ && !docs_.empty()) request("workspace/diagnostic/refresh", nullptr, out);
}

Document* Server::document(const json& params) {
  const json* item = member(params, "textDocument");
  if (!item) return nullptr;
  auto it = docs_.find(text_of(*item, "uri"));
  // The table keeps ownership. The pointer is good until the document is closed or opened again
  // under the same URI, so it must not be kept between messages.
  return it == docs_.end() ? nullptr : it->second.get();
}

const Document* Server::document_of_path(const std::string& path) const {
  for (const auto& [uri, doc] : docs_) {
    if (doc->path() == path) return doc.get();
  }
  return nullptr;
}

std::string Server::library_dir_for(const std::string& path) const {
  // The environment variable beats everything, the client's libraryPath setting included. An empty
  // value counts as not set.
  const char* set = std::getenv("LUVEX_LIB_PATH");
  if (set != nullptr && *set != '\0') return set;
  // The workspace folder that holds the file (the deepest), else the nearest folder above it
  // that holds luvex/libs, else the working folder.
  std::string folder;
  for (const std::string& f : folders_) {
    // The added slash keeps "/work/app" from claiming "/work/app2/x.lx". The longest match wins,
    // so with "/w" and "/w/sub" the file "/w/sub/a.lx" belongs to "/w/sub".
    if ((path.starts_with(f + "/") || path == f) && f.size() > folder.size()) folder = f;
  }
  std::error_code ec;
  if (folder.empty() && path.starts_with("/")) {
    // For "/a/b/c.lx" this tries "/a/b", then "/a", then "/". It runs only for files outside the
    // workspace folders.
    for (std::filesystem::path p = std::filesystem::path(path).parent_path(); !p.empty();
         p = p.parent_path()) {
      if (std::filesystem::is_directory(p / "luvex/libs", ec)) {
        folder = p.string();
        break;
      }
      // The parent of the root is the root itself, so without this test the loop would not end.
      if (p == p.root_path()) break;
    }
  }
  std::string cwd = absolute_path(".");
  if (!settings_.library_path.empty()) {
    if (settings_.library_path.starts_with("/")) return settings_.library_path;
    // A relative setting is taken from the file's folder found above, so two workspace folders can
    // each have their own library.
    std::string base = folder.empty() ? cwd : folder;
    return absolute_path(base + "/" + settings_.library_path);
  }
  // The working folder's own library keeps the name `luvex run` gives it there.
  if (folder.empty() || folder == cwd) return "luvex/libs";
  // The folder is returned without a look at the disk; a workspace folder need not contain it.
  return folder + "/luvex/libs";
}

lint::LibrarySource Server::library_source(const std::string& path) const {
  // The function inside holds `this`, so the source must not be used after the server is gone.
  // Buffers are looked up by absolute path, while the disk is read under the name as given.
  return lint::LibrarySource{
      library_dir_for(path), [this](const std::string& file) -> std::optional<std::string> {
        // An open buffer takes the place of its file.
        if (const Document* doc = document_of_path(absolute_path(file))) return doc->text();
        return read_library_file(file);
      }};
}

const Analysis& Server::analysis(const Document& doc) {
  // Returns the cached analysis while the revision is unchanged. Changes in imported files do not
  // show in the stamp; file_changed has to erase the entry for those. The reference holds until
  // the entry is erased or made again.
  Entry& slot = cache_[doc.path()];
  // The words "doc" and "file" in the stamps keep an analysis of a buffer from passing for one of
  // the file on disk under the same path.
  std::string stamp = "doc " + std::to_string(doc.revision());
  if (!slot.analysis || slot.stamp != stamp) {
    slot.analysis = std::make_unique<Analysis>(
        analyse(doc.path(), doc.text(), library_source(doc.path())));
    slot.stamp = stamp;
  }
  return *slot.analysis;
}

const Analysis* Server::analysis_of_path(const std::string& path) {
  // An open buffer goes before the file, so unsaved text is what other programs' searches see.
  if (const Document* doc = document_of_path(path)) return &analysis(*doc);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Time to the nanosecond plus size stands in for the content, so an unchanged file is not read
  // again.
  std::string stamp = "file " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_size);
  Entry& slot = cache_[path];
  if (!slot.analysis || slot.stamp != stamp) {
    std::optional<std::string> text = read_library_file(path);
    if (!text) {
      // The slot was made by the lookup above. It is removed so that an unreadable file leaves no
      // empty entry, and `slot` must not be touched after this.
      cache_.erase(path);
      return nullptr;
    }
    slot.analysis = std::make_unique<Analysis>(
        analyse(path, std::string(until_nul(*text)), library_source(path), false));
    slot.stamp = stamp;
  }
  return slot.analysis.get();
}

const std::vector<std::string>& Server::workspace_files() {
  if (files_) return *files_;
  namespace fs = std::filesystem;
  // The list is set before the walk, so an empty result is remembered too and the disk is not
  // searched again until files_ is reset.
  files_.emplace();
  std::set<std::string> seen;
  // At most so many files in all, so that a home folder taken for a workspace costs little.
  constexpr std::size_t kMaxFiles = 2000, kMaxEntries = 20000;
  for (const std::string& folder : folders_) {
    std::error_code ec;
    // This count starts anew for each folder, while kMaxFiles bounds the files of all folders
    // together.
    std::size_t entries = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    // An error ends the walk of this folder only; what was found stays, and the next folder is
    // still tried.
    for (; !ec && it != end && entries < kMaxEntries && files_->size() < kMaxFiles;
         it.increment(ec), ++entries) {
      std::string name = it->path().filename().string();
      std::error_code kind;
      if (it->is_directory(kind)) {
        // Entries directly in the folder have depth 0. A directory at depth 7 is still entered and
        // one at depth 8 is not, so files are found down to depth 8.
        if (name.starts_with(".") || name == "node_modules" || it.depth() >= 8) {
          it.disable_recursion_pending();
        }
        continue;
      }
      if (it->path().extension() != ".lx" || !it->is_regular_file(kind)) continue;
      std::string path = absolute_path(it->path().string());
      // Workspace folders may overlap: with "/w" and "/w/sub" the same file is met twice and
      // listed once.
      if (seen.insert(path).second) files_->push_back(path);
    }
  }
  return *files_;
}

std::vector<const Analysis*> Server::programs_loading(const std::string& path) {
  std::vector<const Analysis*> list;
  // Holds the paths already dealt with, as an open document is often a workspace file too and each
  // program should be listed once.
  std::set<std::string> done;
  auto consider = [&](const std::string& p) {
    if (!done.insert(p).second) return;
    const Analysis* a = analysis_of_path(p);
    // Here the search includes the first path, so a program counts as loading itself. The pointers
    // belong to cache_ and are good only until an entry is dropped or remade.
    if (a && std::find(a->paths.begin(), a->paths.end(), path) != a->paths.end()) list.push_back(a);
  };
  consider(path);
  for (const auto& [uri, doc] : docs_) consider(doc->path());
  for (const std::string& f : workspace_files()) {
    if (done.count(f)) continue;
    // Only a script whose text imports something can load another file.
    const Document* doc = document_of_path(f);
    std::optional<std::string> text = doc ? std::optional<std::string>(doc->text()) : read_library_file(f);
    // A plain search for the word is far cheaper than an analysis. It may let through a script
    // that has it only in a comment, which `consider` then sorts out.
    if (!text || text->find("import ") == std::string::npos) {
      done.insert(f);
      continue;
    }
    consider(f);
  }
  return list;
}

json Server::diagnostics(const Document& doc) { return diagnostics_of(analysis(doc), doc); }

json Server::diagnostics_of(const Analysis& a, const Document& doc) {
  json list = json::array();
  for (const lint::Diagnostic& d : a.diagnostics) {
    // An analysis also reports on imported files; only findings in the document itself are kept,
    // and only those with a line. code_actions repeats these tests to pair findings with this
    // list, so a change here must be made there too.
    if (d.file != doc.path() || d.line == 0) continue;
    if (settings_.ignore.count(d.check)) continue;
    // The lint counts lines as the interpreter does.
    std::size_t n = d.line - 1;
    std::string_view line = doc.source_line(n);
    std::size_t from, to;
    // The lint's columns count from 1, with 0 for none: column 5 becomes byte 4, and both 0 and 1
    // become the start of the line.
    diagnostic_span(line, d.column > 0 ? d.column - 1 : 0, from, to);
    json item = json::object();
    item["range"] = range_json(doc.source_at(n, from), doc.source_at(n, to));
    item["severity"] = 2;
    item["code"] = d.check;
    item["source"] = "luvex-lint";
    item["message"] = d.message;
    list.push_back(std::move(item));
  }
  return list;
}

void Server::publish_pending(std::vector<json>& out) {
  if (pull_) {
    // The marks are cleared all the same, as otherwise the set would go on growing with nobody to
    // empty it.
    pending_.clear();
    return;
  }
  // The URIs form a set, so several changes to a document before this call lead to one list. The
  // loop walks a copy, so marks set meanwhile cannot disturb it.
  for (const std::string& uri : std::set<std::string>(pending_)) {
    auto it = docs_.find(uri);
    if (it == docs_.end()) continue;
    json params = json::object();
    params["uri"] = uri;
    // The version tells the client which text the positions belong to, so it can pass over a list
    // made for an older one.
    params["version"] = it->second->version();
    params["diagnostics"] = diagnostics(*it->second);
    notify("textDocument/publishDiagnostics", std::move(params), out);
  }
  pending_.clear();
}

json Server::hover(const json& params) {
  Document* doc = document(params);
  if (!doc) return nullptr;
  Position pos = position_of(params.value("position", json::object()));
  std::string_view line = doc->line(pos.line);
  std::size_t from, to;
  syntax::word_at(line, byte_offset(line, pos.character), from, to);
  if (from == to) return nullptr;
  std::string word(line.substr(from, to - from));
  std::string markdown;
  const Analysis& a = analysis(*doc);
  // The word is looked up as a variable first, then as a function, a builtin and last a predefined
  // constant; the first that fits gives the text.
  json variable = variable_hover(*doc, pos);
  bool predefined = false;
  for (const PredefinedConstant& c : predefined_constants()) predefined |= word == c.name;
  // A constant whose variable text says no more than "Predefined." is passed on to the later
  // branches, the last of which shows its value.
  if (!variable.is_null() && !(predefined && variable["contents"]["value"].get<std::string>().ends_with("Predefined."))) {
    markdown = variable["contents"]["value"];
  } else if (const FunctionInfo* f = find_function(a, word)) {
    markdown = function_markdown(*f);
  } else if (const BuiltinRow* b = builtin_row(word)) {
    markdown = builtin_markdown(*b);
  } else {
    for (const PredefinedConstant& c : predefined_constants()) {
      if (word == c.name) markdown = "`" + word + "` = " + std::string(c.text) + " (predefined)";
    }
  }
  // The diagnostics that stand where the pointer is, each with its rule's summary and why it
  // matters, from the lint's table of rules.
  for (const json& d : diagnostics(*doc)) {
    const json& start = d["range"]["start"];
    const json& end = d["range"]["end"];
    // Only diagnostics that lie within the pointer's line are looked at. Both ends are inclusive,
    // so a pointer just behind the last character still counts.
    if (start["line"] != pos.line || end["line"] != pos.line ||
        pos.character < start["character"].get<std::size_t>() ||
        pos.character > end["character"].get<std::size_t>()) {
      continue;
    }
    const lint::Rule* rule = lint::rule_named(d["code"].get<std::string>());
    if (rule == nullptr) continue;
    if (!markdown.empty()) markdown += "\n---\n\n";
    markdown += "**" + std::string(rule->id) + "**: " + std::string(rule->doc.summary) + ". " +
                std::string(rule->doc.matters) + " (`luvex-lint --explain " +
                std::string(rule->id) + "`)\n";
  }
  if (markdown.empty()) return nullptr;
  return {{"contents", {{"kind", "markdown"}, {"value", markdown}}},
          {"range", range_json(doc->at(pos.line, from), doc->at(pos.line, to))}};
}

json Server::completion(const json& params) {
  Document* doc = document(params);
  json items = json::array();
  if (!doc) return items;
  Position pos = position_of(params.value("position", json::object()));
  std::string_view line = doc->line(pos.line);
  std::size_t column = byte_offset(line, pos.character);
  std::size_t from, to;
  syntax::word_at(line, column, from, to);
  std::string prefix(line.substr(from, column - from));
  // The edit covers the word only up to the cursor. With the cursor after "pri" in "print", the
  // prefix is "pri" and the "nt" behind it stays in the line.
  json range = range_json(doc->at(pos.line, from), doc->at(pos.line, column));
  auto add = [&](const std::string& label, int kind, const std::string& detail,
                 const std::string& docs) {
    // The comparison is exact in case, and an empty prefix lets every label through.
    if (!label.starts_with(prefix)) return;
    json item = {{"label", label}, {"kind", kind}, {"textEdit", {{"range", range}, {"newText", label}}}};
    if (!detail.empty()) item["detail"] = detail;
    if (!docs.empty()) item["documentation"] = {{"kind", "markdown"}, {"value", docs}};
    items.push_back(std::move(item));
  };
  std::string_view before = trim(line.substr(0, from));
  // Nothing inside a comment or a text literal.
  if (trim(line).starts_with("#")) return items;
  std::vector<fmt::Token> ts = fmt::tokens(line, 0, from);
  // Only the text before the word is split into tokens. If its last token is a text that is still
  // open or reaches beyond the word's start, the cursor is inside that text.
  if (!ts.empty() && ts.back().kind == fmt::Token::Text && (!ts.back().closed || ts.back().to > from)) {
    return items;
  }
  // A blank typed opens the list only where a name can start: after a keyword, an operator, a
  // bracket, a comma or "=", not after a value.
  if (const json* context = member(params, "context")) {
    if (text_of(*context, "triggerCharacter") == " " && !ts.empty()) {
      const fmt::Token& t = ts.back();
      std::string_view word = line.substr(t.from, t.to - t.from);
      bool keyword = t.kind == fmt::Token::Name &&
                     (word == "print" || word == "return" || word == "if" || word == "while" ||
                      word == "let" || word == "import" || fmt::is_word_operator(word));
      bool opens = t.kind == fmt::Token::Operator || t.kind == fmt::Token::Open ||
                   t.kind == fmt::Token::Comma || word == "=";
      // After "x = 1 " the last token is a value, so a typed blank opens no list; after "x = 1 + "
      // it does. A list the user asks for by hand has no trigger character and skips this test.
      if (!keyword && !opens) return items;
    }
  }
  const Analysis& a = analysis(*doc);
  // Nothing but a module name can follow "import", so the other names are not offered.
  if (before == "import") {
    for (const std::string& m : lint::library_modules(a.program.library_dir)) add(m, 9, "module", "");
    return items;
  }
  for (const BuiltinRow& b : builtin_rows()) {
    add(std::string(b.name), 3, std::string(b.call), builtin_markdown(b));
    if (!b.alias.empty()) add(std::string(b.alias), 3, std::string(b.call), builtin_markdown(b));
  }
  std::set<std::string> seen;
  for (const FunctionInfo& f : a.functions) {
    // The first function of a name is the one shown. The set also keeps a variable of the same
    // name out of the list further down.
    if (seen.insert(f.name).second) add(f.name, 3, f.header, f.comment);
  }
  // The variables the line can see: those its own frame assigned on the lines before and its
  // parameters, and those the top level assigns (a function reads its callers'); never the
  // locals of other functions, a library's among them.
  std::size_t n = doc->source_line_of(pos);
  std::size_t here = 0, frame = 0;
  // Walks up from the cursor's line to the nearest one that holds a statement, as the line being
  // typed may have none yet. line_of counts lines from 1, and its file 0 is the document itself.
  for (std::size_t m = n + 1; m-- > 0;) {
    auto it = a.line_of.find({0, m + 1});
    if (it == a.line_of.end()) continue;
    std::size_t k = it->second;
    // A statement on the cursor's own line does not count as done, so a name it assigns is not
    // offered yet. One above does: with the cursor on an empty line below statement 7, `here` is
    // 8.
    here = m == n ? k : k + 1;
    frame = a.names().frame_of[k];
    for (std::size_t f = 1; f < a.names().header_of.size(); ++f) {
      // If the nearest statement above is a function's header, the cursor is in the body and sees
      // that function's frame. On the header line itself the outer frame stays.
      if (a.names().header_of[f] == k && m < n) frame = f;
    }
    break;
  }
  // The variable table holds 512 names, the predefined ones among them.
  std::set<std::string> variables;
  for (const Occurrence& o : a.names().all) {
    if (variables.size() + predefined_constants().size() >= kMaxVars) break;
    bool visible = false;
    if (o.kind == Occurrence::Param) {
      visible = o.frame == frame && frame != 0;
    } else if (o.kind == Occurrence::Write) {
      // In its own frame a variable must be assigned before `here`. From inside a function,
      // whatever the top level assigns is visible wherever it stands, since the call may come
      // later.
      visible = o.frame == frame ? o.line < here : o.frame == 0 && frame != 0;
    }
    if (visible && variables.insert(o.name).second && !seen.count(o.name)) add(o.name, 6, "variable", "");
  }
  for (const PredefinedConstant& c : predefined_constants()) {
    add(std::string(c.name), 21, std::string(c.text), "");
  }
  if (before.empty()) {
    for (const char* k : kKeywords) add(k, 14, "", "");
  }
  return items;
}

json Server::signature_help(const json& params) {
  Document* doc = document(params);
  if (!doc) return nullptr;
  Position pos = position_of(params.value("position", json::object()));
  std::string_view line = doc->line(pos.line);
  std::size_t name_from, name_to, argument;
  // The three results are set only when the call returns true, so nothing may read them before
  // this test.
  if (!enclosing_call(line, byte_offset(line, pos.character), name_from, name_to, argument)) {
    return nullptr;
  }
  std::string name(line.substr(name_from, name_to - name_from));
  std::string label;
  std::vector<std::pair<std::string, std::string>> parameters;  // name, documentation
  std::string docs;
  const Analysis& a = analysis(*doc);
  // A function of the script or its libraries goes before a builtin of the same name, as in hover.
  if (const FunctionInfo* f = find_function(a, name)) {
    for (const std::string& p : f->params) parameters.emplace_back(std::string(trim(p)), "");
    docs = f->comment;
  } else if (const BuiltinRow* b = builtin_row(name)) {
    for (const BuiltinParam& p : b->params()) parameters.emplace_back(std::string(p.name), param_text(p));
    docs = "Yields " + std::string(b->yields) + ".";
  } else {
    return nullptr;
  }
  label = name + "(";
  json plist = json::array();
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    if (k > 0) label += ", ";
    // Parameters are given as offsets into the label in UTF-16 units, not as text, so names that
    // contain each other cannot be confused. For "add(a, b)" they are 4 to 5 and 7 to 8.
    std::size_t start = utf16_length(label, label.size());
    label += parameters[k].first;
    json pj = {{"label", json::array({start, utf16_length(label, label.size())})}};
    if (!parameters[k].second.empty()) pj["documentation"] = parameters[k].second;
    plist.push_back(std::move(pj));
  }
  label += ")";
  json sig = {{"label", label}, {"parameters", plist}, {"activeParameter", argument}};
  if (!docs.empty()) sig["documentation"] = {{"kind", "markdown"}, {"value", docs}};
  return {{"signatures", json::array({sig})}, {"activeSignature", 0}, {"activeParameter", argument}};
}

json Server::definition(const json& params) {
  Document* doc = document(params);
  if (!doc) return nullptr;
  Position pos = position_of(params.value("position", json::object()));
  std::string_view line = doc->line(pos.line);
  const Analysis& a = analysis(*doc);
  syntax::Statement st = syntax::read_statement(line);
  if (st.form == syntax::Form::Import) {
    std::string_view s = trim(line);
    std::string module = module_path(trim(s.substr(7)));
    std::string file = library_file(a.program.library_dir, module);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    // The module's file has no single place to point at, so the answer is its very start.
    return {{"uri", path_to_uri(absolute(file))}, {"range", range_json({0, 0}, {0, 0})}};
  }
  std::size_t from, to;
  syntax::word_at(line, byte_offset(line, pos.character), from, to);
  if (from == to) return nullptr;
  const FunctionInfo* f = find_function(a, line.substr(from, to - from));
  // Only a word that names no function is looked up as a variable.
  if (!f) return variable_definition(*doc, pos);
  std::size_t n = f->line - 1;
  std::size_t end = f->name_at + f->name.size();
  // The header's line in its own file, which need not be open.
  Position a0{n, 0}, b0{n, 0};
  // If the name is in another file that cannot be read, neither branch runs and the answer is
  // column 0 of the header's line.
  if (f->file == doc->path()) {
    a0 = doc->source_at(n, f->name_at);
    b0 = doc->source_at(n, end);
  } else if (std::optional<std::string> text = read_library_file(f->file)) {
    // The library's lines as an editor counts them.
    Document file("", f->file, std::string(until_nul(*text)), 0);
    a0 = file.source_at(n, f->name_at);
    b0 = file.source_at(n, end);
  }
  return {{"uri", file_uri(*doc, f->file)}, {"range", range_json(a0, b0)}};
}

json Server::document_symbols(const json& params) {
  Document* doc = document(params);
  json list = json::array();
  if (!doc) return list;
  const Analysis& a = analysis(*doc);
  // Lines count from 1 here, so 0 means the script has no program line and no symbol is made for
  // it.
  if (a.program_line > 0) {
    std::size_t n = a.program_line - 1;
    std::string_view line = doc->source_line(n);
    Position b = doc->source_at(n, line.size());
    list.push_back({{"name", a.program_name.empty() ? "program" : a.program_name},
                    {"detail", "program"},
                    {"kind", 2},
                    {"range", range_json(doc->source_at(n, 0), b)},
                    {"selectionRange", range_json(doc->source_at(n, 0), b)}});
  }
  for (const FunctionInfo& f : a.functions) {
    // The analysis lists library functions too, whose lines would mean nothing in this document.
    if (f.file != doc->path() || f.line == 0) continue;
    std::size_t n = f.line - 1;
    std::size_t last = std::max(f.end_line, f.line) - 1;
    list.push_back({{"name", f.name},
                    {"detail", f.header},
                    {"kind", 12},
                    {"range", range_json(doc->source_at(n, 0),
                                         doc->source_at(last, doc->source_line(last).size()))},
                    {"selectionRange", range_json(doc->source_at(n, f.name_at),
                                                  doc->source_at(n, f.name_at + f.name.size()))}});
  }
  return list;
}

json Server::code_actions(const json& params) {
  Document* doc = document(params);
  json actions = json::array();
  if (!doc) return actions;
  const json* range = member(params, "range");
  // Without a range the limits are 0 and SIZE_MAX, so the whole document is covered.
  std::size_t first = range ? position_of(range->value("start", json::object())).line : 0;
  std::size_t last = range ? position_of(range->value("end", json::object())).line : SIZE_MAX;
  // Only the kinds asked for: the fixes are quick fixes, and nothing else is offered.
  if (const json* context = member(params, "context")) {
    if (const json* only = member(*context, "only"); only && only->is_array()) {
      bool quickfix = false;
      for (const json& kind : *only) {
        if (!kind.is_string()) continue;
        std::string k = kind.get<std::string>();
        // Kinds are nested by dots, so "quickfix.x" also asks for quick fixes. A list with only
        // other kinds, or an empty one, gets no actions.
        if (k == "quickfix" || k.starts_with("quickfix.")) quickfix = true;
      }
      if (!quickfix) return actions;
    }
  }
  const Analysis& a = analysis(*doc);
  json published = diagnostics(*doc);
  // Index into `published`, which lists the same findings in the same order but without the
  // skipped ones.
  std::size_t k = 0;
  for (const lint::Diagnostic& d : a.diagnostics) {
    if (d.file != doc->path() || d.line == 0 || settings_.ignore.count(d.check)) continue;
    // The index moves once for each finding that passes the test above, which has to match the one
    // in diagnostics_of. It must move before the tests below, or every later fix would be tied to
    // the wrong diagnostic.
    const json& diag = published.at(k++);
    std::size_t n = d.line - 1;
    // The requested range is in the client's lines, so it is compared with the line sent to the
    // client, not with the source line `n`.
    std::size_t shown = diag["range"]["start"]["line"].get<std::size_t>();
    if (shown < first || shown > last) continue;
    // The sure fix the lint's rule made, as data: an edit of the diagnostic's line.
    if (!d.fix) continue;
    actions.push_back(edit_action(*doc, d.fix->title, n, d.fix->from, d.fix->to, d.fix->text, diag));
  }
  return actions;
}

}  // namespace luvex::lsp
