// What an editor draws over a document: inlay names of parameters, semantic tokens, folding and
// selection ranges; the diagnostics it pulls; and formatting. All of it from the front end's
// reading of the program (the name index of symbols.h, the outline) and the formatter.
#include <algorithm>
#include <functional>

#include "common/text.h"
#include "fmt/format.h"
#include "fmt/tokens.h"
#include "interp/builtin_docs.h"
#include "interp/builtins.h"
#include "interp/syntax.h"
#include "lsp/server.h"
#include "prep/source_files.h"

namespace luvex::lsp {
namespace {

using syntax::Form;

// Gives null both for a missing key and for a value that is no object, so lookups in client data
// need no type check first. The pointer refers into `j` and must not outlive it.
const json* member(const json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// A missing, fractional, negative or non-numeric value reads as 0, so a malformed position becomes
// the start of a line or of the document instead of an exception.
std::size_t count_of(const json& j, const char* key) {
  const json* m = member(j, key);
  if (!m || !m->is_number_integer() || m->get<std::int64_t>() < 0) return 0;
  return m->get<std::size_t>();
}

Position read_position(const json* j) {
  if (!j) return {};
  return Position{count_of(*j, "line"), count_of(*j, "character")};
}

json position_json(Position p) { return {{"line", p.line}, {"character", p.character}}; }
json range_json(Position a, Position b) {
  return {{"start", position_json(a)}, {"end", position_json(b)}};
}

// The document's own loaded lines: (interpreter line, index into Program::lines).
std::vector<std::pair<std::size_t, std::size_t>> own_lines(const Analysis& a) {
  // `sl.line` counts from 1 while Document's lines count from 0, hence the subtraction. Lines
  // brought in by imports are left out, but the second number still indexes the whole program, as
  // the outline and the name index need.
  std::vector<std::pair<std::size_t, std::size_t>> list;
  std::size_t n = a.outline.statements.size();
  for (std::size_t k = 0; k < n; ++k) {
    const lint::SourceLine& sl = a.program.lines[k];
    if (sl.file == 0 && !sl.from_library) list.emplace_back(sl.line - 1, k);
  }
  return list;
}

// Compares without regard to case, and a match anywhere in the name is enough: a parameter
// "delayMs" with the unit "ms" gets no extra " [ms]" in its label.
bool contains_unit(std::string_view name, std::string_view unit) {
  auto lower = [](std::string_view s) {
    std::string out;
    for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
  };
  return lower(name).find(lower(unit)) != std::string::npos;
}

// Token types and modifiers, in the order of the legend that initialize gives.
enum TokenType { kKeyword, kFunction, kParameter, kVariable, kString, kNumber, kComment, kOperator, kNamespace };
// These are bits to be combined, whereas the token types above are plain indexes. A predefined
// constant carries kReadonly | kDefaultLibrary, which is 6.
enum TokenModifier { kDeclaration = 1, kDefaultLibrary = 2, kReadonly = 4 };

// Holds absolute protocol positions; semantic_tokens turns them into relative ones only after
// sorting.
struct SemanticToken {
  std::size_t line, start, length;
  int type, modifiers;
};

}  // namespace

// Walks the calls on the document's own lines and pairs arguments with parameter names by
// position. A call that reaches neither a built-in nor a function of the program gets no hints,
// and neither do arguments beyond the last parameter name.
json Server::inlay_hints(const json& params) {
  Document* doc = document(params);
  json list = json::array();
  if (!doc) return list;
  const json* range = member(params, "range");
  Position first = range ? read_position(member(*range, "start")) : Position{0, 0};
  // Without a range the last line is SIZE_MAX, so every line passes the test below. Only lines are
  // compared: a range that starts or ends in the middle of a line still gets all the hints of that
  // line.
  Position last = range ? read_position(member(*range, "end")) : Position{SIZE_MAX, 0};
  const Analysis& a = analysis(*doc);
  for (auto [n, k] : own_lines(a)) {
    std::string_view text = a.program.lines[k].text;
    Position at = doc->source_at(n, 0);
    if (at.line < first.line || at.line > last.line) continue;
    for (std::size_t i = a.names().line_first[k]; i < a.names().line_first[k + 1]; ++i) {
      const Occurrence& o = a.names().all[i];
      if (o.kind != Occurrence::Call) continue;
      // The names of what the call reaches, with the unit of a built-in's parameter.
      std::vector<std::pair<std::string, std::string>> names;  // label, tooltip
      if (o.builtin != nullptr) {
        for (const BuiltinParam& p : o.builtin->params()) {
          std::string label(p.name);
          // A unit of one word that the name does not hold already; counts and factors have none.
          if (!p.unit.empty() && p.unit.find(' ') == std::string_view::npos && p.unit != "count" &&
              p.unit != "factor" && !contains_unit(p.name, p.unit)) {
            label += " [" + std::string(p.unit) + "]";
          }
          names.emplace_back(label, param_text(p));
        }
      } else if (o.callee != kNoIndex) {
        for (const std::string& p : a.names().params[o.callee]) names.emplace_back(p, "");
      } else {
        continue;
      }
      for (std::size_t j = 0; j < o.args.size() && j < names.size(); ++j) {
        std::string_view arg = text.substr(o.args[j].from, o.args[j].to - o.args[j].from);
        std::string_view bare = trim(arg);
        // Cuts off the unit added above, so that "delay [ms]" is compared with the argument as
        // "delay".
        std::string name = names[j].first.substr(0, names[j].first.find(' '));
        // A bare argument that is the parameter's own name needs no label.
        if (bare.empty() || bare == name || name.empty()) continue;
        // The span of an argument may begin with blanks. The distance between the two data
        // pointers is their number, so the hint stands directly before the argument's first
        // character.
        std::size_t col = o.args[j].from + (trim_left(arg).data() - arg.data());
        json hint = {{"position", position_json(doc->source_at(n, col))},
                     {"label", names[j].first + ":"},
                     {"kind", 2},
                     {"paddingRight", true}};
        if (!names[j].second.empty()) hint["tooltip"] = names[j].second;
        list.push_back(std::move(hint));
      }
    }
  }
  return list;
}

// Gathers the tokens of each line in several passes (keywords, indexed names, then the rest of the
// expression), sorts them, drops overlaps and encodes them as five numbers each. The numbers are
// kept per URI so that the next request can be answered with the difference alone.
json Server::semantic_tokens(const json& params, bool delta) {
  Document* doc = document(params);
  if (!doc) return nullptr;
  const Analysis& a = analysis(*doc);
  std::vector<SemanticToken> found;
  auto add = [&](std::size_t n, std::size_t from, std::size_t to, int type, int mods) {
    if (to <= from) return;
    Position p = doc->source_at(n, from), q = doc->source_at(n, to);
    if (p.line != q.line) return;  // across a lone carriage return: no token
    found.push_back({p.line, p.character, q.character - p.character, type, mods});
  };
  for (auto [n, k] : own_lines(a)) {
    std::string_view text = a.program.lines[k].text;
    const syntax::Statement& st = a.outline.statements[k];
    std::size_t s = st.start;
    // n by value: clang before 16 captures no structured binding.
    auto keyword = [&, n = n](std::size_t at, std::string_view word) {
      add(n, at, at + word.size(), kKeyword, 0);
    };
    switch (st.form) {
      case Form::Comment:
        add(n, s, trim(text).size() + s, kComment, 0);
        continue;
      case Form::ProgramHeader:
        keyword(s, "program");
        continue;
      case Form::Import: {
        keyword(s, "import");
        // Skips the six letters of "import" and the character after them. `rest` is a view into
        // `text`, which is why the pointer difference below gives its column.
        std::string_view rest = trim(text.substr(s + 7));
        std::size_t at = static_cast<std::size_t>(rest.data() - text.data());
        add(n, at, at + rest.size(), kNamespace, 0);
        continue;
      }
      case Form::FuncDef:
        keyword(s, text.substr(s).starts_with("def ") ? "def" : "func");
        break;
      default:
        // When the body of a statement starts later than the statement itself, a leading "let"
        // stands between the two.
        if (st.body > s) keyword(s, "let");
        break;
    }
    std::size_t b = st.body;
    if (st.form == Form::Print) keyword(b, "print");
    if (st.form == Form::Return || st.form == Form::ReturnValue) keyword(b, "return");
    if (st.form == Form::If) keyword(b, "if");
    if (st.form == Form::While) keyword(b, "while");
    // The names, as the index knows them; the rest of an expression from its tokens.
    std::size_t i = a.names().line_first[k], end = a.names().line_first[k + 1];
    std::vector<std::pair<std::size_t, std::size_t>> names;
    for (; i < end; ++i) {
      const Occurrence& o = a.names().all[i];
      int type = kVariable, mods = 0;
      switch (o.kind) {
        case Occurrence::Call:
          type = kFunction;
          if (o.builtin != nullptr) mods = kDefaultLibrary;
          break;
        case Occurrence::Header:
          type = kFunction;
          mods = kDeclaration;
          break;
        case Occurrence::Param:
          type = kParameter;
          mods = kDeclaration;
          break;
        default: {
          // Frame f + 1 belongs to function f, hence the subtraction. A name used inside a body is
          // coloured as a parameter when that function binds it; at the top level there are no
          // parameters to look through.
          if (o.frame > 0) {
            const std::vector<std::string>& ps = a.names().params[o.frame - 1];
            if (std::find(ps.begin(), ps.end(), o.name) != ps.end()) type = kParameter;
          }
          for (const PredefinedConstant& c : predefined_constants()) {
            if (c.name == o.name) mods = kReadonly | kDefaultLibrary;
          }
          break;
        }
      }
      add(n, o.from, o.to, type, mods);
      names.emplace_back(o.from, o.to);
    }
    if (!st.has_expr) continue;
    for (const fmt::Token& t : fmt::tokens(text, st.expr.from, st.expr.to)) {
      std::string_view word = text.substr(t.from, t.to - t.from);
      if (t.kind == fmt::Token::Text) add(n, t.from, t.to, kString, 0);
      else if (t.kind == fmt::Token::Number) add(n, t.from, t.to, kNumber, 0);
      else if (t.kind == fmt::Token::Operator) add(n, t.from, t.to, kOperator, 0);
      else if (t.kind == fmt::Token::Name && (fmt::is_word_operator(word) || word == "true" ||
                                             word == "True" || word == "false" || word == "False")) {
        // A word the index already reported has its token. A second one at the same start would
        // leave it to the sort, which is not stable, which of the two survives the overlap check.
        bool named = std::any_of(names.begin(), names.end(),
                                 [&](auto r) { return r.first == t.from; });
        if (!named) add(n, t.from, t.to, kKeyword, 0);
      }
    }
  }
  // The encoding below subtracts the previous token's position in unsigned numbers, so the order
  // by line and start is required, not cosmetic.
  std::sort(found.begin(), found.end(), [](const SemanticToken& x, const SemanticToken& y) {
    return std::tie(x.line, x.start) < std::tie(y.line, y.start);
  });
  std::vector<std::uint32_t> data;
  std::size_t line = 0, start = 0, covered_line = SIZE_MAX, covered_to = 0;
  for (const SemanticToken& t : found) {
    // Tokens never overlap: a later one inside an earlier one is left out.
    if (t.line == covered_line && t.start < covered_to) continue;
    // Line and start are relative to the previous token, and the start only when both share a
    // line. Tokens at (2,4), (2,10) and (5,3) are sent as (2,4), (0,6) and (3,3).
    data.push_back(static_cast<std::uint32_t>(t.line - line));
    data.push_back(static_cast<std::uint32_t>(t.line == line ? t.start - start : t.start));
    data.push_back(static_cast<std::uint32_t>(t.length));
    data.push_back(static_cast<std::uint32_t>(t.type));
    data.push_back(static_cast<std::uint32_t>(t.modifiers));
    line = t.line;
    start = t.start;
    covered_line = t.line;
    covered_to = t.start + t.length;
  }
  std::string id = std::to_string(++next_tokens_);
  auto& previous = tokens_[doc->uri()];
  json result;
  std::string asked;
  if (const json* p = member(params, "previousResultId"); p && p->is_string()) asked = p->get<std::string>();
  // Only the latest result of a document is kept, so a difference can be given only against that
  // one. A client that names another result gets the full list.
  if (delta && !asked.empty() && std::to_string(previous.first) == asked) {
    // One edit: what lies between the common start and the common end.
    const std::vector<std::uint32_t>& old = previous.second;
    std::size_t head = 0;
    while (head < old.size() && head < data.size() && old[head] == data[head]) ++head;
    std::size_t tail = 0;
    // The tail is searched only in what the head left over, so the two cannot overlap. From 1 1 to
    // 1 1 1 the head is 2 and the tail 0, which gives start 2, deleteCount 0 and one number to
    // insert.
    while (tail < old.size() - head && tail < data.size() - head &&
           old[old.size() - 1 - tail] == data[data.size() - 1 - tail]) {
      ++tail;
    }
    json edits = json::array();
    // When the head covers both lists nothing changed, and the edit list stays empty under the new
    // id.
    if (head != old.size() || head != data.size()) {
      edits.push_back({{"start", head},
                       {"deleteCount", old.size() - head - tail},
                       {"data", std::vector<std::uint32_t>(data.begin() + static_cast<std::ptrdiff_t>(head),
                                                           data.end() - static_cast<std::ptrdiff_t>(tail))}});
    }
    result = {{"resultId", id}, {"edits", edits}};
  } else {
    result = {{"resultId", id}, {"data", data}};
  }
  // This must stay last: `old` above refers to `previous.second`, and `data` is moved from here,
  // after the result has taken its copy.
  previous = {next_tokens_, std::move(data)};
  return result;
}

// Makes one fold for each block and each run of comment lines that spans more than one line of the
// document. Lines that imports bring into the program are not counted, since the editor does not
// show them here.
json Server::folding_ranges(const json& params) {
  Document* doc = document(params);
  json list = json::array();
  if (!doc) return list;
  const Analysis& a = analysis(*doc);
  std::vector<std::pair<std::size_t, std::size_t>> own = own_lines(a);
  std::vector<std::size_t> at(a.outline.statements.size(), SIZE_MAX);  // Program line -> own index
  for (std::size_t j = 0; j < own.size(); ++j) at[own[j].second] = j;
  for (std::size_t j = 0; j < own.size(); ++j) {
    auto [n, k] = own[j];
    const syntax::Statement& st = a.outline.statements[k];
    if (syntax::opens_block(st)) {
      // To the block's last line of code in this document.
      std::size_t last = n;
      // Blank lines, comments and lines of other files do not move `last`, so a fold ends at the
      // block's last code line and leaves trailing comments visible. A block without such a line
      // keeps `last` at its header and gives no fold.
      for (std::size_t i = k + 1; i < a.outline.block_end[k]; ++i) {
        if (at[i] != SIZE_MAX && syntax::read_statement(a.program.lines[i].text).form != Form::Blank &&
            a.outline.statements[i].form != Form::Comment) {
          last = own[at[i]].first;
        }
      }
      Position p = doc->source_at(n, 0), q = doc->source_at(last, 0);
      if (q.line > p.line) list.push_back({{"startLine", p.line}, {"endLine", q.line}});
    } else if (st.form == Form::Comment && (j == 0 || a.outline.statements[own[j - 1].second].form != Form::Comment ||
                                            own[j - 1].first + 1 != n)) {
      // A run of comment lines, one after the other.
      std::size_t e = j;
      while (e + 1 < own.size() && a.outline.statements[own[e + 1].second].form == Form::Comment &&
             own[e + 1].first == own[e].first + 1) {
        ++e;
      }
      Position p = doc->source_at(n, 0), q = doc->source_at(own[e].first, 0);
      if (q.line > p.line) {
        list.push_back({{"startLine", p.line}, {"endLine", q.line}, {"kind", "comment"}});
      }
    }
  }
  return list;
}

// For each position, collects spans from narrow to wide: the word, the arguments and calls around
// it, the expression, the statement, the enclosing blocks and the whole document. They are then
// filtered so that each holds the one before, and linked through "parent".
json Server::selection_ranges(const json& params) {
  Document* doc = document(params);
  json list = json::array();
  const json* positions = member(params, "positions");
  if (!doc || !positions || !positions->is_array()) return list;
  const Analysis& a = analysis(*doc);
  for (const json& pj : *positions) {
    Position pos = read_position(&pj);
    std::size_t n = doc->source_line_of(pos);
    std::string_view line = doc->source_line(n);
    // The inner min keeps the unsigned subtraction from wrapping when the position lies before the
    // start of the line, and the outer one keeps the column within the line's text.
    std::size_t column = std::min(doc->offset(pos) - std::min(doc->offset(pos), doc->offset(doc->source_at(n, 0))), line.size());
    // From the narrowest span to the widest: byte spans of the line, then whole lines.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t wf, wt;
    syntax::word_at(line, column, wf, wt);
    if (wt > wf) spans.emplace_back(wf, wt);
    // The key is file 0 and a line number counted from 1. A line that was not loaded has no entry,
    // and only the word and the whole document are offered for it.
    auto k = a.line_of.find({0, n + 1});
    std::vector<std::pair<std::size_t, std::size_t>> blocks;  // interpreter lines
    if (k != a.line_of.end()) {
      std::size_t li = k->second;
      const syntax::Statement& st = a.outline.statements[li];
      // The calls around the column, innermost first: the argument, then the whole call.
      std::vector<std::pair<std::size_t, std::size_t>> calls;
      for (std::size_t i = a.names().line_first[li]; i < a.names().line_first[li + 1]; ++i) {
        const Occurrence& o = a.names().all[i];
        if (o.kind != Occurrence::Call || o.args.empty()) continue;
        // `args.back().to` is where the last argument ends, so blanks and the closing parenthesis
        // after it are added to cover the whole call. If the parenthesis is missing, the span ends
        // before it.
        std::size_t end = o.args.back().to;
        while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
        if (end < line.size() && line[end] == ')') ++end;
        if (column < o.from || column > end) continue;
        for (const syntax::Span& arg : o.args) {
          std::string_view t = line.substr(arg.from, arg.to - arg.from);
          std::size_t f = arg.from + (trim_left(t).data() - t.data());
          if (column >= f && column <= f + trim(t).size()) calls.emplace_back(f, f + trim(t).size());
        }
        calls.emplace_back(o.from, end);
      }
      // Nested calls were collected from left to right, outer before inner. Sorting by width puts
      // the innermost first, as the filter below expects.
      std::sort(calls.begin(), calls.end(), [](auto x, auto y) { return x.second - x.first < y.second - y.first; });
      spans.insert(spans.end(), calls.begin(), calls.end());
      if (st.has_expr) {
        std::string_view e = line.substr(st.expr.from, st.expr.to - st.expr.from);
        std::size_t f = st.expr.from + (trim_left(e).data() - e.data());
        spans.emplace_back(f, f + trim(e).size());
      }
      spans.emplace_back(st.start, st.start + trim(line).size());
      // The blocks around the line, innermost first, within this document.
      for (std::size_t p = li; p != syntax::Outline::kTop; p = a.outline.parent[p]) {
        if (!syntax::opens_block(a.outline.statements[p])) continue;
        std::size_t last = a.program.lines[p].line - 1;
        // The block may hold lines of imported files, whose numbers mean nothing in this document,
        // so only the document's own lines move the end.
        for (std::size_t i = p + 1; i < a.outline.block_end[p]; ++i) {
          if (a.program.lines[i].file == 0 && !a.program.lines[i].from_library) last = a.program.lines[i].line - 1;
        }
        if (a.program.lines[p].file == 0 && !a.program.lines[p].from_library) {
          blocks.emplace_back(a.program.lines[p].line - 1, last);
        }
      }
    }
    std::vector<std::pair<Position, Position>> ranges;
    for (auto [f, t] : spans) ranges.emplace_back(doc->source_at(n, f), doc->source_at(n, t));
    for (auto [f, t] : blocks) ranges.emplace_back(doc->source_at(f, 0), doc->source_at(t, SIZE_MAX));
    ranges.emplace_back(Position{0, 0}, doc->position(doc->text().size()));
    // Each range holds the one before it; one equal to the one before is left out.
    json chain;
    std::vector<std::pair<Position, Position>> kept;
    auto key = [](Position p) { return std::make_pair(p.line, p.character); };
    // The first range is kept, and a later one only if it is larger and encloses the last one
    // kept. With columns 4 to 9 kept, 6 to 12 on the same line is dropped because it starts too
    // late, while 2 to 12 stays.
    for (auto& r : ranges) {
      if (!kept.empty()) {
        auto& prev = kept.back();
        if (key(r.first) == key(prev.first) && key(r.second) == key(prev.second)) continue;
        if (key(r.first) > key(prev.first) || key(r.second) < key(prev.second)) continue;
      }
      kept.push_back(r);
    }
    if (kept.empty()) kept.emplace_back(pos, pos);
    // Built from the widest range inwards: the chain so far becomes the parent of the next
    // narrower range. What remains at the end is the innermost node, the one the protocol expects.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      json node = {{"range", range_json(it->first, it->second)}};
      if (!chain.is_null()) node["parent"] = std::move(chain);
      chain = std::move(node);
    }
    list.push_back(std::move(chain));
  }
  return list;
}

// The result id is a hash of the reports' own text, not of the document. An edit that leaves every
// report as it was is therefore answered with "unchanged".
json Server::pull_diagnostics(const json& params) {
  Document* doc = document(params);
  if (!doc) return {{"kind", "full"}, {"items", json::array()}};
  json items = diagnostics(*doc);
  std::string id = std::to_string(std::hash<std::string>()(items.dump()));
  if (const json* p = member(params, "previousResultId"); p && p->is_string() && p->get<std::string>() == id) {
    return {{"kind", "unchanged"}, {"resultId", id}};
  }
  return {{"kind", "full"}, {"resultId", id}, {"items", std::move(items)}};
}

json Server::workspace_diagnostics(const json& params) {
  std::map<std::string, std::string> previous;
  if (const json* ids = member(params, "previousResultIds"); ids && ids->is_array()) {
    for (const json& p : *ids) {
      const json* uri = member(p, "uri");
      const json* value = member(p, "value");
      if (uri && uri->is_string() && value && value->is_string()) previous[*uri] = *value;
    }
  }
  json reports = json::array();
  auto report = [&](const Document& doc, json items, json version) {
    std::string id = std::to_string(std::hash<std::string>()(items.dump()));
    json r = {{"uri", doc.uri()}, {"version", version}, {"resultId", id}};
    // count comes first so that the lookup with [] does not add an empty entry for a URI the
    // client did not name.
    if (previous.count(doc.uri()) && previous[doc.uri()] == id) {
      r["kind"] = "unchanged";
    } else {
      r["kind"] = "full";
      r["items"] = std::move(items);
    }
    reports.push_back(std::move(r));
  };
  std::set<std::string> done;
  for (const auto& [uri, doc] : docs_) {
    // Open documents are reported from their buffers. Remembering their paths keeps the loop over
    // the disk files from reporting the same script again from its saved text.
    done.insert(doc->path());
    report(*doc, diagnostics(*doc), doc->version());
  }
  // The workspace's other scripts, read from disk, up to a bound.
  constexpr std::size_t kMaxReports = 200;
  for (const std::string& path : workspace_files()) {
    // The bound counts the open documents too, but they were added before it applies. With 30 of
    // them open, at most 170 further files are reported.
    if (done.count(path) || reports.size() >= kMaxReports) continue;
    std::optional<std::string> text = read_library_file(path);
    if (!text) continue;
    Document file(path_to_uri(path), path, std::string(until_nul(*text)), 0);
    // This analysis lives only for one turn of the loop and is not put into `cache_`, so a scan of
    // the workspace does not fill the cache.
    Analysis a = analyse(path, file.text(), library_source(path));
    report(file, diagnostics_of(a, file), nullptr);
  }
  return {{"items", std::move(reports)}};
}

// Formats a copy of the text and sends back the lines that differ. A document that is not open
// gives an empty list, while a refusal by the formatter is thrown, so that the user is told why
// nothing changed.
json Server::formatting(const json& params, bool ranged) {
  Document* doc = document(params);
  json edits = json::array();
  if (!doc) return edits;
  fmt::Options options;
  options.indent = settings_.indent;
  if (const json* o = member(params, "options")) {
    std::size_t size = count_of(*o, "tabSize");
    // The editor's tab size counts only while the setting is 2, its default; another setting wins.
    // Setting 2 with tab size 4 gives 4, setting 3 with tab size 4 gives 3, and a tab size of 0 or
    // 12 is ignored.
    if (size >= 1 && size <= 8 && settings_.indent == 2) options.indent = static_cast<int>(size);
  }
  if (ranged) {
    const json* range = member(params, "range");
    // A ranged request without its range changes nothing, instead of falling back to the whole
    // document.
    if (!range) return edits;
    // The protocol's lines, as the interpreter's lines that hold them.
    options.first_line = doc->source_line_of(read_position(member(*range, "start")));
    options.last_line = doc->source_line_of(read_position(member(*range, "end")));
  }
  lint::LibrarySource source = library_source(doc->path());
  std::string name = doc->path();
  // The callback holds `name` and `source` by reference, so both must stay alive until fmt::format
  // returns.
  options.expand = [&](std::string_view text) {
    return lint::expand_tracked(name, std::string(text), source).expanded;
  };
  fmt::Result r = fmt::format(doc->text(), options);
  if (!r.refused.empty()) {
    throw Refusal("luvex-lsp left the document as it is: " + r.refused);
  }
  if (!r.changed) return edits;
  // One edit per changed line: the formatter keeps every line where it is.
  Document after("", "", r.text, 0);
  // Each edit replaces a line's text without its line end, and its positions are those of the old
  // document. The edits touch separate lines and so do not shift one another.
  for (std::size_t n = 0; n < doc->source_line_count() && n < after.source_line_count(); ++n) {
    std::string_view a = doc->source_line(n), b = after.source_line(n);
    if (a == b) continue;
    edits.push_back({{"range", range_json(doc->source_at(n, 0), doc->source_at(n, a.size()))},
                     {"newText", std::string(b)}});
  }
  return edits;
}

}  // namespace luvex::lsp
