// The language server's state and its answers: one message in, the messages to send out. No
// input, message or text makes it throw, crash or loop; a request it cannot answer gets an error
// response.
#pragma once

#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/analysis.h"
#include "lsp/document.h"

namespace luvex::lsp {

using nlohmann::json;

struct ServerOptions {
  // Changes the working directory to the first workspace folder given by the client, so that the
  // names the lint's reports give are relative to it, as for `luvex run` started there.
  bool enter_workspace = true;
};

// What the client's settings ("luvex" section of workspace/configuration) choose.
struct Settings {
  std::string library_path;           // the library folder, relative to the workspace folder
  std::set<std::string> ignore;       // checks whose reports are not shown
  int indent = 2;                     // the formatter's indentation step
};

// A request refused for a reason the user is told (a rename that cannot be done safely).
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A symbol that a position names, as references, rename and highlight see it.
struct Target;
class Locator;

class Server {
 public:
  explicit Server(ServerOptions options = {}) : options_(options) {}

  // Handles one message, given as its JSON text; appends what to send to `out`.
  void handle_text(std::string_view text, std::vector<json>& out);
  void handle(const json& message, std::vector<json>& out);
  // The diagnostics of every document changed since the last call.
  void publish_pending(std::vector<json>& out);

  bool exited() const { return exited_; }
  // The open document of a URI, or null.
  const Document* open_document(const std::string& uri) const {
    auto it = docs_.find(uri);
    return it == docs_.end() ? nullptr : it->second.get();
  }
  // The exit status after "exit": 0 when "shutdown" came first.
  int exit_status() const { return shutdown_ ? 0 : 1; }

  // The open document of a file, or null.
  const Document* document_of_path(const std::string& path) const;
  // The library folder that the imports of a file are found in.
  std::string library_dir_for(const std::string& path) const;
  // The workspace's scripts: the .lx files below its folders.
  const std::vector<std::string>& workspace_files();

 private:
  json answer(const std::string& method, const json& params);
  void notify(const std::string& method, json params, std::vector<json>& out);

  json initialize(const json& params);
  json hover(const json& params);
  json completion(const json& params);
  json signature_help(const json& params);
  json definition(const json& params);
  json document_symbols(const json& params);
  json code_actions(const json& params);
  json references(const json& params);
  json document_highlight(const json& params);
  json prepare_rename(const json& params);
  json rename(const json& params);
  json workspace_symbols(const json& params);
  json prepare_call_hierarchy(const json& params);
  json incoming_calls(const json& params);
  json outgoing_calls(const json& params);
  json inlay_hints(const json& params);
  json semantic_tokens(const json& params, bool delta);
  json folding_ranges(const json& params);
  json selection_ranges(const json& params);
  json pull_diagnostics(const json& params);
  json workspace_diagnostics(const json& params);
  json formatting(const json& params, bool ranged);
  json variable_hover(const Document& doc, Position pos);
  json variable_definition(const Document& doc, Position pos);

  void notification(const std::string& method, const json& params, std::vector<json>& out);
  void response(const json& message, std::vector<json>& out);
  void request(const std::string& method, json params, std::vector<json>& out);
  void set_folders(const json& folders);
  void read_settings(const json& settings);
  // A file of the workspace changed (an edit of its buffer, or on disk): every program that
  // imports it is read again, and the open ones get new diagnostics.
  void file_changed(const std::string& path, std::vector<json>& out);
  void everything_changed(std::vector<json>& out);

  Document* document(const json& params);
  const Analysis& analysis(const Document& doc);
  // The analysis of a file that need not be open; null when it cannot be read.
  const Analysis* analysis_of_path(const std::string& path);
  lint::LibrarySource library_source(const std::string& path) const;
  json diagnostics(const Document& doc);
  json diagnostics_of(const Analysis& a, const Document& doc);
  // The programs that load the file `path`: the open documents and the workspace's scripts that
  // import it, and the file itself.
  std::vector<const Analysis*> programs_loading(const std::string& path);
  bool resolve(const Document& doc, Position pos, Target& target);

  ServerOptions options_;
  std::map<std::string, std::unique_ptr<Document>> docs_;
  // The analysis of each program by its file's path, with the revision of the document (or the
  // file's time and size) it was made from; a reference to one stays good until the next edit.
  struct Entry {
    std::string stamp;
    std::unique_ptr<Analysis> analysis;
  };
  std::map<std::string, Entry> cache_;
  std::set<std::string> pending_;
  std::vector<std::string> folders_;
  Settings settings_;
  std::optional<std::vector<std::string>> files_;
  bool pull_ = false;             // the client asks for diagnostics: none are sent unasked
  bool refresh_ = false;          // ... and takes workspace/diagnostic/refresh
  bool configuration_ = false;    // the client answers workspace/configuration
  bool watch_ = false;            // the client registers file watchers when asked
  long next_request_ = 0;
  std::map<long, std::string> requests_;  // the requests sent, by id, not yet answered
  std::map<std::string, std::pair<long, std::vector<std::uint32_t>>> tokens_;  // for deltas
  long next_tokens_ = 0;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
};

}  // namespace luvex::lsp
