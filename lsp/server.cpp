// The requests and notifications the server answers.
#include "lsp/server.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/text.h"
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
constexpr int kServerNotInitialized = -32002;

constexpr const char* kKeywords[] = {"print", "if", "while", "func", "def", "return",
                                     "import", "let", "and", "or", "not", "true", "false"};

// Members read with a fallback: a missing or mistyped member never throws.
const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string text_of(const json& j, const char* key) {
  const json* m = member(j, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

std::size_t count_of(const json& j, const char* key) {
  const json* m = member(j, key);
  if (!m || !m->is_number()) return 0;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>() > SIZE_MAX ? SIZE_MAX : m->get<std::size_t>();
  if (m->is_number_integer()) return m->get<std::int64_t>() < 0 ? 0 : m->get<std::size_t>();
  double d = m->get<double>();
  return d >= 0 && d < 1e18 ? static_cast<std::size_t>(d) : 0;
}

Position position_of(const json& j) {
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
    if (!m->is_number_integer() || m->get<std::int64_t>() < 0) return false;
    n = m->get<std::size_t>();
    return true;
  };
  return count(line, p.line) && count(character, p.character);
}

// The content changes of a didChange; false, with what is wrong, when any of them is no change,
// so that a bad one applies none.
bool read_changes(const json* changes, std::vector<Change>& list, std::string& why) {
  if (!changes || !changes->is_array()) {
    why = "contentChanges is not an array";
    return false;
  }
  for (std::size_t k = 0; k < changes->size(); ++k) {
    const json& c = (*changes)[k];
    std::string which = "content change " + std::to_string(k + 1);
    const json* text = member(c, "text");
    if (!c.is_object() || !text || !text->is_string()) {
      why = which + (c.is_object() ? " has no text" : " is not an object");
      return false;
    }
    Change change;
    change.text = text->get<std::string>();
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
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// The absolute form of a file name of a program, for a URI.
std::string absolute(const std::string& file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(file, ec);
  return ec ? file : p.lexically_normal().string();
}

std::string file_uri(const Document& doc, const std::string& file) {
  if (file == doc.path()) return doc.uri();
  return path_to_uri(absolute(file));
}

// The byte range of the word a diagnostic points at: the identifier there, or one character.
void diagnostic_span(std::string_view line, std::size_t column, std::size_t& from,
                     std::size_t& to) {
  column = std::min(column, line.size());
  std::size_t a, b;
  syntax::word_at(line, column, a, b);
  from = column;
  to = b > column ? b : std::min(column + 1, line.size());
  if (to == from) from = from > 0 ? from - 1 : from;
  (void)a;
}

std::string function_markdown(const FunctionInfo& f) {
  std::string out = "```luvex\n" + f.header + "\n```\n";
  if (!f.comment.empty()) out += "\n" + f.comment;
  return out;
}

// The call whose parentheses hold byte `column` of a line: its name's start and end, and which
// argument the column is in. False outside any call.
bool enclosing_call(std::string_view line, std::size_t column, std::size_t& name_from,
                    std::size_t& name_to, std::size_t& argument) {
  column = std::min(column, line.size());
  std::vector<std::pair<std::size_t, std::size_t>> open;  // "(" offset, commas so far
  char quote = 0;
  for (std::size_t i = 0; i < column; ++i) {
    char c = line[i];
    if (quote) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#') {
      return false;
    } else if (c == '(') {
      open.emplace_back(i, 0);
    } else if (c == ')') {
      if (!open.empty()) open.pop_back();
    } else if (c == ',' && !open.empty()) {
      ++open.back().second;
    }
  }
  while (!open.empty()) {
    std::size_t at = open.back().first;
    std::size_t end = at;
    while (end > 0 && line[end - 1] == ' ') --end;
    std::size_t from, to;
    syntax::word_at(line, end, from, to);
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
  json edit = {{"range", range_json(doc.source_at(line, from), doc.source_at(line, to))},
               {"newText", text}};
  json action = {{"title", title},
                 {"kind", "quickfix"},
                 {"isPreferred", true},
                 {"edit", {{"changes", {{doc.uri(), json::array({edit})}}}}}};
  if (!diag.is_null()) action["diagnostics"] = json::array({diag});
  return action;
}

}  // namespace

void Server::handle_text(std::string_view text, std::vector<json>& out) {
  json message = json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded()) {
    out.push_back(error_response(nullptr, kParseError, "the message is not JSON"));
    return;
  }
  handle(message, out);
}

void Server::notify(const std::string& method, json params, std::vector<json>& out) {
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
  const json* id = member(message, "id");
  const json* method_member = member(message, "method");
  if (!method_member || !method_member->is_string()) {
    // A response to a request of ours (the server sends none), or nonsense.
    if (!id) return;
    if (member(message, "result") || member(message, "error")) return;
    out.push_back(error_response(*id, kInvalidRequest, "the message names no method"));
    return;
  }
  std::string method = method_member->get<std::string>();
  json empty = json::object();
  const json* p = member(message, "params");
  const json& params = p ? *p : empty;
  bool request = id && (id->is_number_integer() || id->is_number_unsigned() || id->is_string());
  if (id && !request) {
    out.push_back(error_response(nullptr, kInvalidRequest, "an id is a number or a string"));
    return;
  }
  try {
    if (!request) {
      // Notifications.
      if (method == "exit") {
        exited_ = true;
      } else if (method == "textDocument/didOpen" && initialized_) {
        const json* item = member(params, "textDocument");
        if (!item) return;
        std::string uri = text_of(*item, "uri");
        if (uri.empty()) return;
        long version = static_cast<long>(count_of(*item, "version"));
        docs_[uri] = std::make_unique<Document>(uri, uri_to_path(uri), text_of(*item, "text"),
                                                version);
        cache_.erase(uri);
        pending_.insert(uri);
      } else if (method == "textDocument/didChange" && initialized_) {
        Document* doc = document(params);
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
        pending_.insert(doc->uri());
      } else if (method == "textDocument/didClose" && initialized_) {
        std::string uri = text_of(member(params, "textDocument") ? params["textDocument"] : empty, "uri");
        if (docs_.erase(uri)) {
          cache_.erase(uri);
          pending_.erase(uri);
          notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}}, out);
        }
      }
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
      shutdown_ = true;
      result = nullptr;
    } else {
      // A request about a document: its changes are read first.
      result = answer(method, params);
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
  } catch (const json::exception& e) {
    if (request) out.push_back(error_response(*id, kInvalidParams, e.what()));
    else notify("window/logMessage", {{"type", 1}, {"message", method + ": " + e.what()}}, out);
  } catch (const std::exception& e) {
    if (request) out.push_back(error_response(*id, kInternalError, e.what()));
    else notify("window/logMessage", {{"type", 1}, {"message", method + ": " + e.what()}}, out);
  }
}

json Server::answer(const std::string& method, const json& params) {
  if (method == "textDocument/hover") return hover(params);
  if (method == "textDocument/completion") return completion(params);
  if (method == "textDocument/signatureHelp") return signature_help(params);
  if (method == "textDocument/definition") return definition(params);
  if (method == "textDocument/documentSymbol") return document_symbols(params);
  if (method == "textDocument/codeAction") return code_actions(params);
  return json(json::value_t::discarded);
}

json Server::initialize(const json& params) {
  initialized_ = true;
  std::string root;
  if (const json* folders = member(params, "workspaceFolders"); folders && folders->is_array() &&
                                                                !folders->empty()) {
    root = uri_to_path(text_of(folders->at(0), "uri"));
  }
  if (root.empty()) root = uri_to_path(text_of(params, "rootUri"));
  if (root.empty()) root = text_of(params, "rootPath");
  if (options_.enter_workspace && !root.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(root, ec)) std::filesystem::current_path(root, ec);
  }
  return {{"capabilities",
           {{"positionEncoding", "utf-16"},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
            {"hoverProvider", true},
            {"completionProvider", {{"triggerCharacters", json::array({".", " "})}}},
            {"signatureHelpProvider", {{"triggerCharacters", json::array({"(", ","})}}},
            {"definitionProvider", true},
            {"documentSymbolProvider", true},
            {"codeActionProvider", {{"codeActionKinds", json::array({"quickfix"})}}}}},
          {"serverInfo", {{"name", "luvex-lsp"}, {"version", LUVEX_LSP_VERSION}}}};
}

Document* Server::document(const json& params) {
  const json* item = member(params, "textDocument");
  if (!item) return nullptr;
  auto it = docs_.find(text_of(*item, "uri"));
  return it == docs_.end() ? nullptr : it->second.get();
}

const Analysis& Server::analysis(const Document& doc) {
  auto& slot = cache_[doc.uri()];
  if (!slot.second || slot.first != doc.revision()) {
    slot.second = std::make_unique<Analysis>(analyse(doc.path(), doc.text()));
    slot.first = doc.revision();
  }
  return *slot.second;
}

json Server::diagnostics(const Document& doc) {
  json list = json::array();
  for (const lint::Diagnostic& d : analysis(doc).diagnostics) {
    if (d.file != doc.path() || d.line == 0) continue;
    // The lint counts lines as the interpreter does.
    std::size_t n = d.line - 1;
    std::string_view line = doc.source_line(n);
    std::size_t from, to;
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
  for (const std::string& uri : std::set<std::string>(pending_)) {
    auto it = docs_.find(uri);
    if (it == docs_.end()) continue;
    json params = json::object();
    params["uri"] = uri;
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
  if (const FunctionInfo* f = find_function(a, word)) {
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
  json range = range_json(doc->at(pos.line, from), doc->at(pos.line, column));
  auto add = [&](const std::string& label, int kind, const std::string& detail,
                 const std::string& docs) {
    if (!label.starts_with(prefix)) return;
    json item = {{"label", label}, {"kind", kind}, {"textEdit", {{"range", range}, {"newText", label}}}};
    if (!detail.empty()) item["detail"] = detail;
    if (!docs.empty()) item["documentation"] = {{"kind", "markdown"}, {"value", docs}};
    items.push_back(std::move(item));
  };
  std::string_view before = trim(line.substr(0, from));
  const Analysis& a = analysis(*doc);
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
    if (seen.insert(f.name).second) add(f.name, 3, f.header, f.comment);
  }
  std::size_t here = order_of_line(a, doc->source_line_of(pos) + 1);
  // The variable table holds 512 names, the predefined ones among them.
  std::set<std::string> variables;
  for (const Assignment& v : a.assignments) {
    if (v.order >= here || variables.size() + predefined_constants().size() >= kMaxVars) break;
    if (variables.insert(v.name).second && !seen.count(v.name)) add(v.name, 6, "variable", "");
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
  if (!enclosing_call(line, byte_offset(line, pos.character), name_from, name_to, argument)) {
    return nullptr;
  }
  std::string name(line.substr(name_from, name_to - name_from));
  std::string label;
  std::vector<std::pair<std::string, std::string>> parameters;  // name, documentation
  std::string docs;
  const Analysis& a = analysis(*doc);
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
    return {{"uri", path_to_uri(absolute(file))}, {"range", range_json({0, 0}, {0, 0})}};
  }
  std::size_t from, to;
  syntax::word_at(line, byte_offset(line, pos.character), from, to);
  if (from == to) return nullptr;
  const FunctionInfo* f = find_function(a, line.substr(from, to - from));
  if (!f) return nullptr;
  std::size_t n = f->line - 1;
  std::size_t end = f->name_at + f->name.size();
  // The header's line in its own file, which need not be open.
  Position a0{n, 0}, b0{n, 0};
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
  std::size_t first = range ? position_of(range->value("start", json::object())).line : 0;
  std::size_t last = range ? position_of(range->value("end", json::object())).line : SIZE_MAX;
  const Analysis& a = analysis(*doc);
  json published = diagnostics(*doc);
  std::size_t k = 0;
  for (const lint::Diagnostic& d : a.diagnostics) {
    if (d.file != doc->path() || d.line == 0) continue;
    const json& diag = published.at(k++);
    std::size_t n = d.line - 1;
    std::size_t shown = diag["range"]["start"]["line"].get<std::size_t>();
    if (shown < first || shown > last) continue;
    // The sure fix the lint's rule made, as data: an edit of the diagnostic's line.
    if (!d.fix) continue;
    actions.push_back(edit_action(*doc, d.fix->title, n, d.fix->from, d.fix->to, d.fix->text, diag));
  }
  return actions;
}

}  // namespace luvex::lsp
