// Following names: references, document highlight, rename, workspace symbols, the call
// hierarchy, and the hover and definition of variables. Every answer comes from the name index of
// the programs that load a file (symbols.h), across the workspace's scripts and libraries.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <functional>
#include <tuple>
#include <unistd.h>

#include "common/text.h"
#include "interp/builtins.h"
#include "interp/syntax.h"
#include "lint/facts.h"
#include "lsp/server.h"
#include "prep/imports.h"
#include "prep/source_files.h"

namespace luvex::lsp {

// What a position names.
struct Target {
  // The kind decides which fields below carry meaning. A function is known by its header's file
  // and line, since its index can differ from program to program; a variable is known by one
  // occurrence, since which uses share it depends on the frames of a program.
  enum Kind { None, Function, Variable, Builtin, Keyword, Constant } kind = None;
  std::string name;
  std::string file;      // Function: where its header stands
  std::size_t line = 0;  // Function: the header's line, 1-based
  // Borrowed from the server's analysis of the document, so a Target must not be kept beyond the
  // request that resolved it.
  const Analysis* program = nullptr;  // Variable: where the name was found
  std::size_t occurrence = 0;         // ... and which of its occurrences
  Position from, to;                  // the word in the document
};

// The documents of the files that answers point into: open ones as they are, others read from
// disk once per answer.
class Locator {
 public:
  explicit Locator(const Server& server) : server_(server) {}
  // Open documents come first, so positions are worked out from the text the editor shows and not
  // from an older copy on disk. Returns null when the file is neither open nor readable.
  const Document* get(const std::string& path) {
    if (const Document* doc = server_.document_of_path(path)) return doc;
    for (const auto& [p, d] : loaded_) {
      if (p == path) return d.get();
    }
    // A failed read is not remembered, so a later call for the same path tries the disk again.
    std::optional<std::string> text = read_library_file(path);
    if (!text) return nullptr;
    loaded_.emplace_back(path, std::make_unique<Document>(path_to_uri(path), path,
                                                          std::string(until_nul(*text)), 0));
    return loaded_.back().second.get();
  }

 private:
  const Server& server_;
  // Each Document sits behind its own pointer, so those handed out by get() stay valid when the
  // vector grows. They end with the Locator.
  std::vector<std::pair<std::string, std::unique_ptr<Document>>> loaded_;
};

namespace {

// Used both ways in a rename: a word listed here can be neither the name that is changed nor the
// new one.
constexpr const char* kKeywordWords[] = {"print", "if",     "while", "func", "def", "return",
                                         "import", "let",   "and",   "or",   "not", "program",
                                         "true",   "True",  "false", "False"};

bool is_keyword(std::string_view w) {
  return std::find(std::begin(kKeywordWords), std::end(kKeywordWords), w) != std::end(kKeywordWords);
}

bool is_predefined(std::string_view w) {
  for (const PredefinedConstant& c : predefined_constants()) {
    if (c.name == w) return true;
  }
  return false;
}

// Gives null for a missing key and also when j is no object, so lookups into a request of the
// wrong shape end quietly instead of throwing.
const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// A missing, negative or non-integer value counts as 0: -1, 2.5 and "3" all give 0. The signed
// read comes first because a negative number would turn into a huge size_t.
std::size_t count_of(const json& j, const char* key) {
  const json* m = member(j, key);
  if (!m || !m->is_number_integer() || m->get<std::int64_t>() < 0) return 0;
  return m->get<std::size_t>();
}

// Without a position in the request, the start of the document is taken.
Position position_of(const json& params) {
  const json* p = member(params, "position");
  if (!p) return {};
  return Position{count_of(*p, "line"), count_of(*p, "character")};
}

json position_json(Position p) { return {{"line", p.line}, {"character", p.character}}; }
json range_json(Position a, Position b) {
  return {{"start", position_json(a)}, {"end", position_json(b)}};
}

// One place a symbol stands: a file, its 1-based line as the interpreter counts, the bytes.
struct Hit {
  std::string path;
  std::size_t line = 0;
  std::size_t from = 0, to = 0;
  Occurrence::Kind kind = Occurrence::Read;
  // Leaves out the end and the kind, so a library line met through several programs is one entry
  // in a set of hits, with the kind of whichever came first. The same order sorts answers by file,
  // line and column.
  bool operator<(const Hit& o) const {
    return std::tie(path, line, from) < std::tie(o.path, o.line, o.from);
  }
};

// Turns an occurrence, whose line is an index into one program's loaded lines, into a place in a
// file that can be compared between programs.
Hit hit_of(const Analysis& a, const Occurrence& o) {
  const lint::SourceLine& sl = a.program.lines[o.line];
  return Hit{a.paths[sl.file], sl.line, o.from, o.to, o.kind};
}

// The loaded line of a file's line in a program, or kNoIndex.
std::size_t loaded_line(const Analysis& a, const std::string& path, std::size_t line) {
  // Paths are compared as text, so the caller must pass the same absolute, normal form that fills
  // a.paths.
  auto f = std::find(a.paths.begin(), a.paths.end(), path);
  if (f == a.paths.end()) return kNoIndex;
  // An empty line or one past the load limit has no entry, and gives kNoIndex just as a file that
  // the program does not load.
  auto it = a.line_of.find({static_cast<std::size_t>(f - a.paths.begin()), line});
  return it == a.line_of.end() ? kNoIndex : it->second;
}

// The function whose header stands at a file's line in a program, or kNoIndex.
std::size_t function_at(const Analysis& a, const std::string& path, std::size_t line) {
  std::size_t k = loaded_line(a, path, line);
  if (k == kNoIndex) return kNoIndex;
  // The result indexes outline.functions and so also names().callers. It holds for this program
  // only, which is why callers look a function up again in each program.
  for (std::size_t f = 0; f < a.outline.functions.size(); ++f) {
    if (a.outline.functions[f].header == k) return f;
  }
  return kNoIndex;
}

std::string where(const Hit& h) {
  return std::filesystem::path(h.path).filename().string() + ":" + std::to_string(h.line);
}

// Reads the file's text because an editor wants UTF-16 columns while a hit holds byte columns.
// When the text cannot be had, the answer still names the file, with an empty range at the start
// of the line.
json location(Locator& locator, const Hit& h) {
  const Document* doc = locator.get(h.path);
  // Hits count lines from 1, the protocol from 0.
  Position a{h.line - 1, 0}, b{h.line - 1, 0};
  if (doc) {
    a = doc->source_at(h.line - 1, h.from);
    b = doc->source_at(h.line - 1, h.to);
  }
  return {{"uri", doc ? doc->uri() : path_to_uri(h.path)}, {"range", range_json(a, b)}};
}

}  // namespace

// Looks first for an occurrence in the name index, which knows the role of a name, and then falls
// back on the bare word. False means that the position names nothing that can be followed.
bool Server::resolve(const Document& doc, Position pos, Target& t) {
  const Analysis& a = analysis(doc);
  std::size_t n = doc.source_line_of(pos);
  std::size_t start = doc.offset(doc.source_at(n, 0));
  std::string_view line = doc.source_line(n);
  // The column in bytes within the interpreter's line: with the line starting at byte 40 and the
  // position at byte 46 it is 6. The inner min stops the unsigned subtraction from wrapping, and
  // the outer one brings a position in the line end back to the end of the text.
  std::size_t column = std::min(doc.offset(pos) - std::min(doc.offset(pos), start), line.size());
  std::size_t from, to;
  syntax::word_at(line, column, from, to);
  t.from = doc.source_at(n, from);
  t.to = doc.source_at(n, to);
  t.name = std::string(line.substr(from, to - from));
  // File 0 is the document, and line_of counts from 1 while n counts from 0. An empty line is not
  // in the map, which leaves o null.
  auto k = a.line_of.find({0, n + 1});
  const Occurrence* o = k == a.line_of.end() ? nullptr : occurrence_at(a.names(), k->second, column);
  // The occurrence must cover exactly the word under the cursor; otherwise t.name and the range
  // would describe something other than what the index found.
  if (o != nullptr && (o->from != from || o->to != to)) o = nullptr;
  if (o == nullptr) {
    if (t.name.empty()) return false;
    // These words can stand where the index holds no occurrence. Any other word is left
    // unresolved, as nothing tells what it refers to.
    if (is_keyword(t.name)) t.kind = Target::Keyword;
    else if (builtin_row(t.name)) t.kind = Target::Builtin;
    else if (is_predefined(t.name)) t.kind = Target::Constant;
    else return false;
    return true;
  }
  if (o->kind == Occurrence::Call || o->kind == Occurrence::Header) {
    if (o->kind == Occurrence::Call && o->builtin != nullptr) {
      t.kind = Target::Builtin;
      return true;
    }
    // A call leads to the function it reaches and a header to the function it defines, so both
    // ends give the same target. A call whose callee is not known resolves to nothing.
    std::size_t f = o->kind == Occurrence::Call ? o->callee : o->function;
    if (f == kNoIndex) return false;
    const lint::SourceLine& header = a.program.lines[a.outline.functions[f].header];
    t.kind = Target::Function;
    t.file = a.paths[header.file];
    t.line = header.line;
    return true;
  }
  // A predefined variable holds its value from the start of every run: it is no name to rename.
  t.kind = is_predefined(t.name) ? Target::Constant : Target::Variable;
  t.program = &a;
  // The index is the distance from the start of names().all. That works because names() builds its
  // index once and then hands out the same one.
  t.occurrence = static_cast<std::size_t>(o - a.names().all.data());
  return true;
}

namespace {

struct Found {
  // A set, so that a place found through several programs is reported and edited once.
  std::set<Hit> hits;
  std::vector<const Analysis*> programs;  // every program looked at
  std::string refused;
};

}  // namespace

// The places of a target, gathered from every program that loads them.
static Found gather(Server& server, const Target& t,
                    const std::function<std::vector<const Analysis*>(const std::string&)>& loading) {
  // The `loading` function sets how far the search goes: references and rename pass every program
  // that loads a file, the highlight passes the document's own program alone.
  Found found;
  std::set<const Analysis*> looked;
  // Lists each program once, in the order met. Rename later checks the new name against exactly
  // these programs.
  auto note = [&](const Analysis* a) {
    if (looked.insert(a).second) found.programs.push_back(a);
  };
  if (t.kind == Target::Function) {
    for (const Analysis* a : loading(t.file)) {
      std::size_t f = function_at(*a, t.file, t.line);
      // A program can load the file and yet register no function at that line; it then adds no
      // hits and is not checked by rename.
      if (f == kNoIndex) continue;
      note(a);
      // The occurrences of loaded line h lie from line_first[h] up to line_first[h + 1]: with 20
      // and 23 there, entries 20, 21 and 22 are looked at.
      for (std::size_t i = a->names().line_first[a->outline.functions[f].header];
           i < a->names().line_first[a->outline.functions[f].header + 1]; ++i) {
        const Occurrence& o = a->names().all[i];
        if (o.kind == Occurrence::Header) found.hits.insert(hit_of(*a, o));
      }
      for (std::size_t c : a->names().callers[f]) found.hits.insert(hit_of(*a, a->names().all[c]));
    }
    return found;
  }
  // A variable: the frames that one variable of the name spans in each program, and through the
  // lines of a library that several programs load, in those programs too.
  std::vector<std::pair<const Analysis*, std::size_t>> todo{
      {t.program, t.program->names().all[t.occurrence].frame}};
  // Holds the program and frame pairs already queued or covered. Without it, two programs that
  // share a library would queue each other forever.
  std::set<std::pair<const Analysis*, std::size_t>> seen{todo.front()};
  std::map<std::string, std::vector<const Analysis*>> loaders;
  // Each round takes one frame of one program, collects the uses of the name in all frames tied to
  // it, and may queue frames of other programs that share a library line.
  while (!todo.empty()) {
    auto [a, frame] = todo.back();
    todo.pop_back();
    note(a);
    auto uses = a->names().variables.find(t.name);
    if (uses == a->names().variables.end()) continue;
    // One flag for each frame, set where the name means the same variable as in `frame`. A use in
    // a frame that is not tied is another variable of the same name.
    std::vector<bool> tied = tied_frames(a->names(), t.name, frame);
    for (std::size_t i : uses->second) {
      const Occurrence& o = a->names().all[i];
      if (!tied[o.frame]) continue;
      // Marks the tied frame as covered, so that a library line leading back to it does not queue
      // it again.
      seen.insert({a, o.frame});
      Hit h = hit_of(*a, o);
      // A place that was there before has already been followed into the other programs.
      if (!found.hits.insert(h).second) continue;
      // A use in the script's own text is not followed further; only library lines lead on to
      // other programs.
      if (h.path == a->paths[0]) continue;
      // A library's line: every program that loads it has the same variable there.
      auto it = loaders.find(h.path);
      // Asks once for each library, however many of its lines are hit.
      if (it == loaders.end()) it = loaders.emplace(h.path, loading(h.path)).first;
      for (const Analysis* b : it->second) {
        // Finds the same line and byte in the other program. Say scripts A and B load one library
        // and the search starts in A: a hit in the library queues the frame it has in B, and the
        // next round finds the uses in B's own text.
        std::size_t k = loaded_line(*b, h.path, h.line);
        if (k == kNoIndex) continue;
        const Occurrence* p = occurrence_at(b->names(), k, h.from);
        if (p == nullptr || p->name != t.name) continue;
        if (seen.insert({b, p->frame}).second) todo.emplace_back(b, p->frame);
      }
    }
  }
  return found;
}

json Server::references(const json& params) {
  Document* doc = document(params);
  json list = json::array();
  if (!doc) return list;
  Target t;
  if (!resolve(*doc, position_of(params), t) ||
      (t.kind != Target::Function && t.kind != Target::Variable)) {
    return list;
  }
  // Declarations are included unless the request says otherwise, also when it has no context or
  // the flag is not a boolean.
  bool declaration = true;
  if (const json* context = member(params, "context")) {
    if (const json* d = member(*context, "includeDeclaration"); d && d->is_boolean()) {
      declaration = d->get<bool>();
    }
  }
  Found found = gather(*this, t, [this](const std::string& p) { return programs_loading(p); });
  Locator locator(*this);
  for (const Hit& h : found.hits) {
    // Only function headers and parameters count as declarations. An assignment stays in the list,
    // as a variable can have many and none of them declares it.
    if (!declaration && (h.kind == Occurrence::Header || h.kind == Occurrence::Param)) continue;
    list.push_back(location(locator, h));
  }
  return list;
}

json Server::document_highlight(const json& params) {
  Document* doc = document(params);
  json list = json::array();
  if (!doc) return list;
  Target t;
  if (!resolve(*doc, position_of(params), t) ||
      (t.kind != Target::Function && t.kind != Target::Variable)) {
    return list;
  }
  // The document's own program only: highlights stay in the document.
  const Analysis& a = analysis(*doc);
  // Hands back this one program for each file it loads, so the search for a variable passes
  // through its libraries without leaving for other scripts.
  Found found = gather(*this, t, [&a](const std::string& p) {
    std::vector<const Analysis*> one;
    if (std::find(a.paths.begin(), a.paths.end(), p) != a.paths.end()) one.push_back(&a);
    return one;
  });
  for (const Hit& h : found.hits) {
    // The program's libraries were searched too, but their ranges would point at unrelated text in
    // this document.
    if (h.path != doc->path()) continue;
    // 3 is a write, 2 a read.
    int kind = h.kind == Occurrence::Write || h.kind == Occurrence::Param ||
                       h.kind == Occurrence::Header
                   ? 3
                   : 2;
    list.push_back({{"range", range_json(doc->source_at(h.line - 1, h.from),
                                         doc->source_at(h.line - 1, h.to))},
                    {"kind", kind}});
  }
  return list;
}

namespace {

// Never returns: the json type is there only so that a handler can write `return
// rename_error(...)`.
json rename_error(const std::string& message) { throw Refusal(message); }

// Why `name` cannot be the new name of a function or a variable, or the empty text.
std::string bad_name(const std::string& name, bool function) {
  // A name whose first dot is its last character is refused: in "a." the dot is at 1 and size() -
  // 1 is 1, while "a.b" gives 1 against 2 and passes. For an empty name both sides are npos, so it
  // is refused as well.
  if (!syntax::readable_name(name) || name.find('.') == name.size() - 1) {
    return "'" + name + "' is not a name a program can read (a letter or _, then letters, digits, "
           "_ and .)";
  }
  if (is_keyword(name)) return "'" + name + "' is a keyword";
  // Refuses "or_x" and "and.b", where the operator is followed by something other than a letter or
  // digit. "order" passes, because a "d" follows the "or". The bare words were caught as keywords
  // above.
  for (std::string_view k : {"and", "or"}) {
    if (name.size() > k.size() && name.starts_with(k) &&
        !std::isalnum(static_cast<unsigned char>(name[k.size()]))) {
      return "'" + name + "' reads as the operator " + std::string(k) + " after a value";
    }
  }
  if (builtin_row(name)) return "'" + name + "' is a built-in";
  if (is_predefined(name)) return "'" + name + "' is a predefined variable";
  (void)function;
  return "";
}

}  // namespace

// Null tells the editor that there is nothing to rename here, while a name that is known but fixed
// throws, so that the user reads why.
json Server::prepare_rename(const json& params) {
  Document* doc = document(params);
  if (!doc) return nullptr;
  Target t;
  if (!resolve(*doc, position_of(params), t)) return nullptr;
  switch (t.kind) {
    case Target::Keyword:
      return rename_error("'" + t.name + "' is a keyword of the language and cannot be renamed");
    case Target::Builtin:
      return rename_error("'" + t.name + "' is a built-in and cannot be renamed");
    case Target::Constant:
      return rename_error("'" + t.name + "' is a predefined variable and cannot be renamed");
    case Target::None:
      return nullptr;
    // Functions and variables are what is left, and only they get a range to edit.
    default:
      break;
  }
  return {{"range", range_json(t.from, t.to)}, {"placeholder", t.name}};
}

json Server::rename(const json& params) {
  Document* doc = document(params);
  if (!doc) return nullptr;
  const json* m = member(params, "newName");
  // A missing or non-text newName becomes the empty name, which bad_name refuses below.
  std::string name = m && m->is_string() ? m->get<std::string>() : "";
  Target t;
  if (!resolve(*doc, position_of(params), t)) return nullptr;
  if (t.kind == Target::Keyword || t.kind == Target::Builtin || t.kind == Target::Constant) {
    // Called for its refusal: it resolves the same position to the same kind and throws the
    // message for it, so control does not come back here.
    prepare_rename(params);
  }
  if (t.kind != Target::Function && t.kind != Target::Variable) return nullptr;
  // Must come before the clash checks, which would find the present name in use and refuse it.
  if (name == t.name) return {{"changes", json::object()}};
  if (std::string why = bad_name(name, t.kind == Target::Function); !why.empty()) {
    return rename_error("cannot rename to " + why);
  }
  // Gathered across all programs, since a library line changed for one script changes for each
  // script that loads it.
  Found found = gather(*this, t, [this](const std::string& p) { return programs_loading(p); });
  // A rename keeps what every program does only when the new name is new to all of them, and
  // when no program reads its own text (the word counts of compile.grep_count would change).
  for (const Analysis* a : found.programs) {
    const std::string& script = a->paths[0];
    std::string in = std::filesystem::path(script).filename().string();
    // A program that counts words in its own text would give other results after the edit, even
    // where every name still matched.
    if (a->names().reads_own_text != kNoIndex) {
      const lint::SourceLine& sl = a->program.lines[a->names().reads_own_text];
      return rename_error("cannot rename '" + t.name + "': " + in + " counts the words of its own "
                          "text (compile.grep_count or compile.grep_first at " +
                          std::filesystem::path(a->paths[sl.file]).filename().string() + ":" +
                          std::to_string(sl.line) + "), which a rename changes");
    }
    // Any use of the new name in the program blocks the rename, whatever its frame and whether it
    // is a variable or a call. This is stricter than needed for names that never meet, but no two
    // variables can be joined by it.
    for (const auto* table : {&a->names().variables, &a->names().calls}) {
      auto it = table->find(name);
      if (it == table->end()) continue;
      Hit h = hit_of(*a, a->names().all[it->second.front()]);
      return rename_error("cannot rename '" + t.name + "' to '" + name + "': " + in +
                          " already uses the name '" + name + "' (" + where(h) + ")");
    }
    // Looks at the definitions themselves, so that a function nobody calls blocks its name too.
    for (const syntax::Function& fn : a->outline.functions) {
      if (fn.name == name) {
        const lint::SourceLine& sl = a->program.lines[fn.header];
        return rename_error("cannot rename '" + t.name + "' to '" + name + "': a function '" +
                            name + "' is defined at " +
                            std::filesystem::path(a->paths[sl.file]).filename().string() + ":" +
                            std::to_string(sl.line));
      }
    }
    if (t.kind == Target::Function) {
      // A later function of the same name would take the calls that the renamed one leaves.
      std::size_t f = function_at(*a, t.file, t.line);
      std::size_t count = 0;
      const syntax::Function* other = nullptr;
      for (const syntax::Function& fn : a->outline.functions) {
        // Picks the second definition of the name: the first raises count to 1 and is passed over,
        // the next raises it to 2. Calls reach the first one registered, so renaming that one
        // would hand its old name to the second.
        if (fn.name == t.name && ++count > 1 && other == nullptr) other = &fn;
      }
      if (f != kNoIndex && other != nullptr) {
        const lint::SourceLine& sl = a->program.lines[other->header];
        return rename_error("cannot rename '" + t.name + "': " + in + " defines it again at " +
                            std::filesystem::path(a->paths[sl.file]).filename().string() + ":" +
                            std::to_string(sl.line) + ", which would then take its calls");
      }
    }
  }
  // Every file to change must be one the user can write.
  std::map<std::string, std::vector<Hit>> by_file;
  // Grouped by path so that each file is checked once and gets one list of edits; the hits keep
  // their order within it.
  for (const Hit& h : found.hits) by_file[h.path].push_back(h);
  for (const auto& [path, hits] : by_file) {
    // An open document is changed in the editor's buffer, so only files that are not open are
    // tested on disk. All files are tested before the first edit is built, and one that fails
    // refuses the whole rename.
    if (!document_of_path(path) && ::access(path.c_str(), W_OK) != 0) {
      return rename_error("cannot rename '" + t.name + "': " + path + " is used by the programs "
                          "and cannot be written");
    }
  }
  Locator locator(*this);
  json changes = json::object();
  for (const auto& [path, hits] : by_file) {
    const Document* d = locator.get(path);
    if (!d) continue;
    json edits = json::array();
    for (const Hit& h : hits) {
      // All ranges refer to the text before any edit, as the protocol expects, so a new name of
      // another length needs no shifting of later ranges.
      edits.push_back({{"range", range_json(d->source_at(h.line - 1, h.from),
                                            d->source_at(h.line - 1, h.to))},
                       {"newText", name}});
    }
    // For an open document this is the URI the editor itself opened it with, so the edits reach
    // that buffer.
    changes[d->uri()] = std::move(edits);
  }
  return {{"changes", std::move(changes)}};
}

// Lists functions only. It outlines each file on its own rather than through the programs, so
// files that no script loads are searched too.
json Server::workspace_symbols(const json& params) {
  const json* q = member(params, "query");
  std::string query = q && q->is_string() ? q->get<std::string>() : "";
  std::string lower_query;
  for (char c : query) lower_query.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // A name matches when the query's letters stand in it in order, whatever their case.
  auto matches = [&](const std::string& name) {
    std::size_t k = 0;
    for (char c : name) {
      // For the query "gc", "grep_count" matches: k goes to 1 at the "g" and to 2 at the "c". An
      // empty query matches every name.
      if (k < lower_query.size() && std::tolower(static_cast<unsigned char>(c)) == lower_query[k]) ++k;
    }
    return k == lower_query.size();
  };
  std::vector<std::string> files = workspace_files();
  // Keeps a file reached both as a workspace file and as a library from being listed twice.
  std::set<std::string> listed(files.begin(), files.end());
  // The library folders of the workspace, also those outside it.
  for (const std::string& f : std::vector<std::string>(files)) {
    std::string dir = absolute_path(library_dir_for(f));
    for (const std::string& m : lint::library_modules(dir)) {
      std::string p = absolute_path(library_file(dir, module_path(m)));
      if (listed.insert(p).second) files.push_back(p);
    }
  }
  // Adds open documents that the folders did not yield, such as one not saved yet.
  for (const auto& [uri, doc] : docs_) {
    if (listed.insert(doc->path()).second) files.push_back(doc->path());
  }
  json list = json::array();
  Locator locator(*this);
  constexpr std::size_t kMaxSymbols = 1000;
  for (const std::string& path : files) {
    const Document* d = locator.get(path);
    if (!d) continue;
    // The file's own functions, as they register when it is read alone.
    std::vector<std::string_view> lines;
    for (std::size_t n = 0; n < d->source_line_count() && lines.size() < kMaxLines; ++n) {
      // Empty lines are dropped as the loader drops them, and the load limit counts only the lines
      // that are kept.
      if (!d->source_line(n).empty()) lines.push_back(d->source_line(n));
    }
    syntax::Outline o = syntax::outline(lines);
    std::vector<std::size_t> line_no;
    for (std::size_t n = 0; n < d->source_line_count(); ++n) {
      if (!d->source_line(n).empty()) line_no.push_back(n);
    }
    for (const syntax::Function& fn : o.functions) {
      // Once the limit is reached, the remaining functions are passed over and the answer is cut
      // without notice.
      if (!matches(fn.name) || list.size() >= kMaxSymbols) continue;
      std::size_t n = line_no[fn.header];
      // Kind 12 is a function in the protocol's symbol kinds.
      list.push_back({{"name", fn.name},
                      {"kind", 12},
                      {"containerName", std::filesystem::path(path).filename().string()},
                      {"location",
                       {{"uri", d->uri()},
                        {"range", range_json(d->source_at(n, fn.name_at),
                                             d->source_at(n, fn.name_at + fn.name.size()))}}}});
    }
  }
  return list;
}

namespace {

json call_item(Locator& locator, const Analysis& a, std::size_t f) {
  const syntax::Function& fn = a.outline.functions[f];
  const lint::SourceLine& sl = a.program.lines[fn.header];
  const std::string& path = a.paths[sl.file];
  const Document* d = locator.get(path);
  std::size_t n = sl.line - 1;
  Position name_from = d ? d->source_at(n, fn.name_at) : Position{n, 0};
  Position name_to = d ? d->source_at(n, fn.name_at + fn.name.size()) : Position{n, 0};
  // The body's last line in the header's file.
  std::size_t last = n;
  // The body can take in lines of imported files, which are skipped because the range must lie in
  // the header's file. Comment lines count here, unlike in FunctionInfo::end_line.
  for (std::size_t j = fn.header + 1; j < fn.body_end && j < a.program.lines.size(); ++j) {
    if (a.program.lines[j].file == sl.file) last = a.program.lines[j].line - 1;
  }
  Position end = d ? d->source_at(last, d->source_line(last).size()) : Position{last, 0};
  // The editor sends the item back when it asks for calls. Its data holds the header's file and
  // line, from which the function is found again even if indexes have changed in between.
  return {{"name", fn.name},
          {"kind", 12},
          {"detail", std::string(trim(sl.text))},
          {"uri", d ? d->uri() : path_to_uri(path)},
          {"range", range_json(d ? d->source_at(n, 0) : Position{n, 0}, end)},
          {"selectionRange", range_json(name_from, name_to)},
          {"data", {{"file", path}, {"line", sl.line}}}};
}

// The item of a script's top level, for the calls made outside any function.
json top_item(Locator& locator, const Analysis& a) {
  const std::string& path = a.paths[0];
  const Document* d = locator.get(path);
  // The huge column is cut to the length of the last line by source_at, giving the end of the
  // text.
  Position end = d ? d->source_at(d->source_line_count() - 1, SIZE_MAX) : Position{};
  return {{"name", std::filesystem::path(path).filename().string()},
          {"kind", 2},
          {"detail", "top level"},
          {"uri", d ? d->uri() : path_to_uri(path)},
          {"range", range_json({0, 0}, end)},
          {"selectionRange", range_json({0, 0}, {0, 0})},
          {"data", {{"file", path}, {"line", 0}}}};
}

}  // namespace

json Server::prepare_call_hierarchy(const json& params) {
  Document* doc = document(params);
  if (!doc) return nullptr;
  Target t;
  if (!resolve(*doc, position_of(params), t) || t.kind != Target::Function) return nullptr;
  // The first program that registers the function is enough, as the item describes only the
  // function's own file.
  for (const Analysis* a : programs_loading(t.file)) {
    std::size_t f = function_at(*a, t.file, t.line);
    if (f == kNoIndex) continue;
    Locator locator(*this);
    return json::array({call_item(locator, *a, f)});
  }
  return nullptr;
}

json Server::incoming_calls(const json& params) {
  json list = json::array();
  const json* item = member(params, "item");
  const json* data = item ? member(*item, "data") : nullptr;
  if (!data) return list;
  std::string file = data->value("file", "");
  std::size_t line = count_of(*data, "line");
  Locator locator(*this);
  // Each caller, a function or a script's top level, with the ranges of its calls.
  std::map<std::string, std::pair<json, json>> callers;
  // The map sorts by key, so this keeps the callers in the order they were met.
  std::vector<std::string> order;
  for (const Analysis* a : programs_loading(file)) {
    std::size_t f = function_at(*a, file, line);
    if (f == kNoIndex) continue;
    for (std::size_t c : a->names().callers[f]) {
      const Occurrence& o = a->names().all[c];
      Hit h = hit_of(*a, o);
      std::string key;
      json from;
      // Frame 0 is the top level and frame n belongs to functions[n - 1]; hence the minus one
      // below.
      if (o.frame == 0) {
        key = a->paths[0] + ":0";
        from = top_item(locator, *a);
      } else {
        const lint::SourceLine& header = a->program.lines[a->outline.functions[o.frame - 1].header];
        key = a->paths[header.file] + ":" + std::to_string(header.line);
        from = call_item(locator, *a, o.frame - 1);
      }
      auto [it, added] = callers.try_emplace(key, from, json::array());
      if (added) order.push_back(key);
      json range = location(locator, h)["range"];
      // A call in a shared library turns up once for each program that loads it, always with the
      // same range.
      if (std::find(it->second.second.begin(), it->second.second.end(), range) ==
          it->second.second.end()) {
        it->second.second.push_back(range);
      }
    }
  }
  for (const std::string& key : order) {
    list.push_back({{"from", callers[key].first}, {"fromRanges", callers[key].second}});
  }
  return list;
}

json Server::outgoing_calls(const json& params) {
  json list = json::array();
  const json* item = member(params, "item");
  const json* data = item ? member(*item, "data") : nullptr;
  if (!data) return list;
  std::string file = data->value("file", "");
  std::size_t line = count_of(*data, "line");
  Locator locator(*this);
  for (const Analysis* a : programs_loading(file)) {
    std::size_t f = function_at(*a, file, line);
    if (f == kNoIndex) continue;
    std::map<std::size_t, json> callees;
    std::vector<std::size_t> order;
    for (const Occurrence& o : a->names().all) {
      // Takes the calls made in this function's own frame, which is f + 1. Calls without a known
      // callee have no item to show.
      if (o.kind != Occurrence::Call || o.frame != f + 1 || o.callee == kNoIndex) continue;
      // Grouping by callee gives one entry for each function called, with all its call ranges,
      // however often it is called.
      auto [it, added] = callees.try_emplace(o.callee, json::array());
      if (added) order.push_back(o.callee);
      it->second.push_back(location(locator, hit_of(*a, o))["range"]);
    }
    for (std::size_t g : order) {
      list.push_back({{"to", call_item(locator, *a, g)}, {"fromRanges", callees[g]}});
    }
    // Stops after the first program that registers the function, so the callees are those its
    // calls reach there. In a program with other imports, the same call could reach another
    // function.
    break;
  }
  return list;
}

namespace {

// The if or while around a loaded line inside its own frame, or kNoIndex.
std::size_t enclosing_branch(const Analysis& a, std::size_t k) {
  // Climbs from parent to parent and returns the nearest if or while. A function definition ends
  // the climb, since a branch around the definition says nothing about when the body's lines run.
  for (std::size_t p = a.outline.parent[k]; p != syntax::Outline::kTop; p = a.outline.parent[p]) {
    syntax::Form form = a.outline.statements[p].form;
    if (form == syntax::Form::If || form == syntax::Form::While) return p;
    if (form == syntax::Form::FuncDef) break;
  }
  return kNoIndex;
}

// Where a loaded line stands, for people: "line 12", or "pitch.lx:5" in another file.
std::string place(const Analysis& a, std::size_t k) {
  const lint::SourceLine& sl = a.program.lines[k];
  if (sl.file == 0) return "line " + std::to_string(sl.line);
  return std::filesystem::path(a.paths[sl.file]).filename().string() + ":" + std::to_string(sl.line);
}

std::string frame_name(const Analysis& a, std::size_t frame) {
  if (frame == 0) return "the top level";
  return "`" + a.outline.functions[frame - 1].name + "`";
}

}  // namespace

// Splits the writes of the variable into those of this frame and those of other frames tied to it,
// and words the text by which of the two lists are filled. Anything but a variable gives null.
json Server::variable_hover(const Document& doc, Position pos) {
  Target t;
  if (!resolve(doc, pos, t) || t.kind != Target::Variable) return nullptr;
  const Analysis& a = *t.program;
  const Occurrence& here = a.names().all[t.occurrence];
  std::vector<bool> tied = tied_frames(a.names(), t.name, here.frame);
  std::vector<std::size_t> own, callers;  // the writes and parameters, in this frame and others
  for (std::size_t i : a.names().variables.at(t.name)) {
    const Occurrence& o = a.names().all[i];
    // Reads say nothing about where a value comes from, and untied frames hold another variable of
    // the same name.
    if (o.kind == Occurrence::Read || !tied[o.frame]) continue;
    (o.frame == here.frame ? own : callers).push_back(i);
  }
  std::string md = "```luvex\n" + t.name + "\n```\nvariable";
  if (here.frame != 0) md += " of " + frame_name(a, here.frame);
  md += "\n\n";
  auto describe = [&](std::size_t i) {
    const Occurrence& o = a.names().all[i];
    if (o.kind == Occurrence::Param) {
      return "parameter of `" + a.outline.functions[o.frame - 1].name + "` (" + place(a, o.line) + ")";
    }
    std::string s = place(a, o.line);
    // Names the frame only when it is not the one hovered over, which the heading already gives.
    if (o.frame != here.frame) s += " in " + frame_name(a, o.frame);
    std::size_t branch = enclosing_branch(a, o.line);
    if (branch != kNoIndex) {
      s += std::string(a.outline.statements[branch].form == syntax::Form::If ? ", inside the if at "
                                                                           : ", inside the loop at ") +
           place(a, branch);
    }
    return s;
  };
  auto list = [&](const std::vector<std::size_t>& writes) {
    std::string s;
    // Keeps the hover short: of eight writes six are described, followed by "; and 2 more".
    std::size_t shown = std::min<std::size_t>(writes.size(), 6);
    for (std::size_t k = 0; k < shown; ++k) s += (k ? "; " : "") + describe(writes[k]);
    if (writes.size() > shown) s += "; and " + std::to_string(writes.size() - shown) + " more";
    return s;
  };
  // A parameter has a value from the moment of the call, so with one present the text must not say
  // that the name is assigned only inside an if.
  bool param = std::any_of(own.begin(), own.end(),
                           [&](std::size_t i) { return a.names().all[i].kind == Occurrence::Param; });
  if (!own.empty()) {
    // Whether every assignment here is inside one if: elsewhere the name keeps what it had.
    std::size_t branch = param ? kNoIndex : enclosing_branch(a, a.names().all[own.front()].line);
    // Compares the nearest branch of each write with that of the first. Two writes in one if
    // qualify; one that sits in a loop inside that if has the loop as its nearest branch, and the
    // plain wording is used.
    bool one_if = branch != kNoIndex && a.outline.statements[branch].form == syntax::Form::If &&
                  std::all_of(own.begin(), own.end(), [&](std::size_t i) {
                    return enclosing_branch(a, a.names().all[i].line) == branch;
                  });
    if (one_if) {
      md += "Assigned only inside the if at " + place(a, branch) + ": " + list(own) + ".";
    } else {
      // Each parameter's description begins with "parameter of", which completes "Bound as a".
      md += (param ? "Bound as a " : "Assigned at ") + list(own) + ".";
    }
    // Left out for a parameter, whose value comes from the call.
    if (!callers.empty() && !param) md += "\n\nThe callers' variable: " + list(callers) + ".";
  } else if (!callers.empty()) {
    md += "Assigned only by a caller (dynamic scope): " + list(callers) + ".";
  } else if (is_predefined(t.name)) {
    md += "Predefined.";
  } else {
    md += "Never assigned: it reads null.";
  }
  // A value known from the text: the one assignment there is, of a constant.
  std::vector<std::size_t> all(own);
  all.insert(all.end(), callers.begin(), callers.end());
  // Counts the writes of this frame and of the tied ones together, as a second write anywhere
  // could give another value. A lone parameter does not qualify, since its value depends on the
  // call. With `x = 3` as the one write, the hover adds "Always `3` (a number)."
  if (all.size() == 1 && a.names().all[all[0]].kind == Occurrence::Write) {
    const Occurrence& w = a.names().all[all[0]];
    const syntax::Statement& st = a.outline.statements[w.line];
    std::string_view text = a.program.lines[w.line].text;
    if (std::optional<lint::Constant> c =
            lint::constant_of(text.substr(st.expr.from, st.expr.to - st.expr.from))) {
      md += "\n\nAlways `" + std::string(trim(text.substr(st.expr.from, st.expr.to - st.expr.from))) +
            "` (" + (c->kind == lint::Constant::Number ? "a number" : c->kind == lint::Constant::Text ? "a text" : "a boolean") + ").";
    }
  }
  return {{"contents", {{"kind", "markdown"}, {"value", md}}}, {"range", range_json(t.from, t.to)}};
}

json Server::variable_definition(const Document& doc, Position pos) {
  Target t;
  if (!resolve(doc, pos, t) || t.kind != Target::Variable) return nullptr;
  const Analysis& a = *t.program;
  const Occurrence& here = a.names().all[t.occurrence];
  std::vector<bool> tied = tied_frames(a.names(), t.name, here.frame);
  // The last assignment before the use in its own frame, else its parameter, else the writes of
  // the frames it reads from.
  std::size_t before = kNoIndex, param = kNoIndex;
  // Writes and parameters in tied frames of other functions or the top level, used only when this
  // frame offers nothing before the use.
  std::vector<std::size_t> others;
  for (std::size_t i : a.names().variables.at(t.name)) {
    const Occurrence& o = a.names().all[i];
    if (o.kind == Occurrence::Read || !tied[o.frame]) continue;
    if (o.frame != here.frame) {
      others.push_back(i);
    } else if (o.kind == Occurrence::Param) {
      param = i;
    } else if (o.line < here.line || (o.line == here.line && &o == &here)) {
      // Compares loaded lines, so an imported line counts where it is loaded. A write on the same
      // line counts only when it is the name under the cursor: in `x = x + 1` the left x leads to
      // itself and the right one to an earlier write. Each later match replaces the one before.
      before = i;
    }
  }
  std::vector<std::size_t> chosen;
  if (before != kNoIndex) chosen = {before};
  else if (param != kNoIndex) chosen = {param};
  else chosen = others;
  // Reached, for example, when the only write stands after the use in the same frame and no other
  // frame supplies the name.
  if (chosen.empty()) return nullptr;
  Locator locator(*this);
  json list = json::array();
  for (std::size_t i : chosen) list.push_back(location(locator, hit_of(a, a.names().all[i])));
  // A single place goes out as a plain location, several as an array; the protocol allows both for
  // a definition.
  return list.size() == 1 ? list[0] : list;
}

}  // namespace luvex::lsp
