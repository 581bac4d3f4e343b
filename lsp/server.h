// The language server's state and its answers: one message in, the messages to send out. No
// input, message or text makes it throw, crash or loop; a request it cannot answer gets an error
// response.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/analysis.h"
#include "lsp/document.h"

namespace luvex::lsp {

using nlohmann::json;

struct ServerOptions {
  // Changes the working directory to the workspace folder given by the client, so that imports
  // resolve there as they do for `luvex run` started in that folder.
  bool enter_workspace = true;
};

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

  Document* document(const json& params);
  const Analysis& analysis(const Document& doc);
  json diagnostics(const Document& doc);

  ServerOptions options_;
  std::map<std::string, std::unique_ptr<Document>> docs_;
  // The analysis of each document at a revision; a reference to one stays good until the next edit.
  std::map<std::string, std::pair<unsigned long, std::unique_ptr<Analysis>>> cache_;
  std::set<std::string> pending_;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
};

}  // namespace luvex::lsp
