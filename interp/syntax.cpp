// The front end for the tools: statement shapes, headers, and expression readings told by the
// interpreter's parser.
#include "interp/syntax.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "common/text.h"
#include "interp/parser.h"
#include "interp/runtime.h"
#include "prep/imports.h"

namespace luvex::syntax {
namespace {

// Reads program lines without running them: each line gets a statement form with offsets into the
// whole line, and expressions go through the interpreter's parser, which reports names, calls and
// operators to a recorder. The outline builds on the line readings in order: statements and
// indentation first, then block ends, then parents and imports, and last the functions. Import
// files are looked up in a separate step on a finished outline.
bool is_letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
// The dot counts, so "a.b" is one word.
bool is_name_char(unsigned char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '.';
}

// Keeps what the parser tells within the reading's bounds, at offsets into the whole line.
class Recorder : public ParseSink {
 public:
  // The parser sees only a part of the line, so base is added to each offset it tells. The bounds
  // and the reading are held by reference and must outlive the recorder.
  Recorder(std::size_t base, const ReadBounds& bounds, ExprReading& out)
      : base_(base), bounds_(bounds), out_(out) {}

  void name(std::string_view name, std::size_t at) override {
    if (out_.names.size() >= bounds_.names) return;
    if (bounds_.distinct) {
      // Few names: a look along them; many: a set, filled once it is worth it.
      if (out_.names.size() < 16) {
        for (const NameUse& use : out_.names) {
          if (use.name == name) return;
        }
      } else {
        // The set is empty only the first time 16 names are held. From then on the insert below
        // adds each name that is kept, so set and list stay in step.
        if (seen_.empty()) {
          for (const NameUse& use : out_.names) seen_.insert(use.name);
        }
        if (!seen_.insert(std::string(name)).second) return;
      }
    }
    out_.names.push_back(NameUse{std::string(name), base_ + at});
  }
  void call_open(std::string_view name, std::size_t at) override {
    // Calls nest, so the open ones form a stack: while g's list in f(g(x), y) is read, arguments
    // go to g, and y goes to f once g is popped.
    open_.push_back(CallUse{std::string(name), base_ + at, {}, false});
  }
  void argument(std::size_t from, std::size_t to) override {
    open_.back().args.push_back(Span{base_ + from, base_ + to});
  }
  void more_arguments() override { open_.back().more_args = true; }
  // Calls are kept as their lists end.
  void call_close() override {
    // In f(g(1)) g closes first, so with a bound of one call g is kept and f is not. The pop
    // happens even when the bound is reached, or later arguments would land on the wrong call.
    if (out_.calls.size() < bounds_.calls) out_.calls.push_back(std::move(open_.back()));
    open_.pop_back();
  }
  void plus(std::size_t at, std::size_t left_from, std::size_t right_from,
            std::size_t right_to) override {
    if (out_.pluses.size() >= bounds_.odd) return;
    out_.pluses.push_back(PlusUse{base_ + at, Span{base_ + left_from, base_ + at},
                                  Span{base_ + right_from, base_ + right_to}});
  }
  void odd(Odd form, std::size_t at) override {
    if (out_.odd.size() >= bounds_.odd) return;
    // The cast carries the number over unchanged, so both enums must list their forms in the same
    // order.
    out_.odd.push_back(OddForm{static_cast<OddForm::Kind>(form), base_ + at});
  }

 private:
  std::size_t base_;
  const ReadBounds& bounds_;
  ExprReading& out_;
  std::vector<CallUse> open_;  // the calls whose argument lists are being read
  std::unordered_set<std::string> seen_;
};

bool prefix(std::string_view s, std::string_view p) {
  return s.starts_with(p);
}

}  // namespace

// The reader keeps one Runtime for all its reads; read_expression builds a new one, variable table
// included, each time, so many lines are better read through one reader.
ExpressionReader::ExpressionReader() : rt_(std::make_unique<Runtime>()) {}
ExpressionReader::~ExpressionReader() = default;

ExprReading ExpressionReader::read(std::string_view line, std::size_t from, std::size_t to,
                                   const ReadBounds& bounds) {
  ExprReading out;
  Recorder recorder(from, bounds, out);
  // Here from must not exceed the line's length, or substr throws. The stop comes back relative to
  // the part: a stop of 4 with from 6 becomes 10.
  parse_expression(*rt_, line.substr(from, to - from), recorder, out.stop);
  out.stop += from;
  // Calls are kept as their lists end; in the order their names are read, as documented.
  auto by_name = [](const CallUse& a, const CallUse& b) { return a.at < b.at; };
  if (!std::is_sorted(out.calls.begin(), out.calls.end(), by_name)) {
    std::stable_sort(out.calls.begin(), out.calls.end(), by_name);
  }
  return out;
}

ExprReading read_expression(std::string_view line, std::size_t from, std::size_t to,
                            const ReadBounds& bounds) {
  ExpressionReader reader;
  return reader.read(line, from, to, bounds);
}

// A column just after a word still finds it: column 2 in "ab cd" gives 0 to 2. With no name
// character on either side, from equals to.
void word_at(std::string_view line, std::size_t column, std::size_t& from, std::size_t& to) {
  column = std::min(column, line.size());
  from = column;
  while (from > 0 && is_name_char(static_cast<unsigned char>(line[from - 1]))) --from;
  to = column;
  while (to < line.size() && is_name_char(static_cast<unsigned char>(line[to]))) ++to;
}

// A tab adds a flat 4 wherever it stands, so a blank followed by a tab gives 5.
int indent_width(std::string_view line) {
  int width = 0;
  for (char ch : line) {
    if (ch == ' ')
      width += 1;
    else if (ch == '\t')
      width += 4;
    else
      break;
  }
  return width;
}

Statement read_statement(std::string_view line) {
  Statement st;
  std::string_view t = trim_left(line);
  st.start = line.size() - t.size();
  std::string_view s = trim(line);
  // The end leaves out trailing white space: "  x = 1 " has start 2 and end 7.
  std::size_t end = st.start + s.size();
  st.body = st.start;
  auto with_expr = [&](Form form, std::size_t from, std::size_t to) {
    st.form = form;
    st.expr = Span{from, to};
    st.has_expr = true;
    return st;
  };
  if (s.empty()) return st;
  if (s[0] == '#') return st.form = Form::Comment, st;
  // The order of the tests decides the form. Each prefix includes its blank and s is trimmed, so a
  // bare "import" matches none of them and falls through to the expression form.
  if (prefix(s, "program ")) return st.form = Form::ProgramHeader, st;
  if (prefix(s, "import ")) return st.form = Form::Import, st;
  if (is_header(s)) return st.form = Form::FuncDef, st;
  // Tested after the headers, so "let import x" is no import. In "let x = 1" the end is 9 and the
  // rest has 5 characters, so the body starts at 4.
  if (prefix(s, "let ")) {
    std::string_view rest = trim_left(s.substr(4));
    st.body = end - rest.size();
    s = rest;
  }
  std::size_t b = st.body;
  if (prefix(s, "print ")) return with_expr(Form::Print, b + 6, end);
  if (s == "return") return st.form = Form::Return, st;
  if (prefix(s, "return ")) return with_expr(Form::ReturnValue, b + 7, end);
  // The expression stops before the colon. Without a colon the line falls through: "if x" reads as
  // an expression, and "if x = 1" as an assignment to "if x".
  if (prefix(s, "if ") && !s.empty() && s.back() == ':') return with_expr(Form::If, b + 3, end - 1);
  if (prefix(s, "while ") && !s.empty() && s.back() == ':') {
    return with_expr(Form::While, b + 6, end - 1);
  }
  // Only the first "=" is looked at: "x = a == b" assigns, while "a == b" and "a <= b" are ruled
  // out by the character after or before it.
  std::size_t eq = s.find('=');
  if (eq != std::string_view::npos && (eq + 1 >= s.size() || s[eq + 1] != '=')) {
    char before = eq == 0 ? 0 : s[eq - 1];
    if (before != '=' && before != '<' && before != '>' && before != '!') {
      std::string_view name = s.substr(0, eq);
      std::string_view trimmed = trim_left(name);
      std::size_t name_from = b + (name.size() - trimmed.size());
      // For "x = 1" the target is 0 to 1 and the expression starts at 3, its blank included. For
      // "= 1" the target is an empty span.
      st.target = Span{name_from, name_from + trim(trimmed).size()};
      return with_expr(Form::Assign, b + eq + 1, end);
    }
  }
  return with_expr(Form::Expression, b, end);
}

// Expects trimmed text, since the colon must be the last character. The prefix test comes first,
// so back() is not called on an empty view.
bool is_header(std::string_view trimmed) {
  return (trimmed.starts_with("func ") || trimmed.starts_with("def ")) && trimmed.back() == ':';
}

bool opens_block(const Statement& st) {
  return st.form == Form::If || st.form == Form::While || st.form == Form::FuncDef;
}

Header read_header(std::string_view line) {
  Header h;
  std::string_view t = trim_left(line);
  std::size_t start = line.size() - t.size();
  std::string_view s = trim(line);
  std::size_t blank = s.find(' ');
  // In "def add(a, b):" blank is 3, open 7 and close 12, which gives the name "add" at 4. If
  // either parenthesis is not found, registers stays as it was and the name stays empty.
  std::size_t open = s.find('(', blank);
  if (open == std::string_view::npos) return h;
  std::size_t close = s.find(')', open);
  if (close == std::string_view::npos) return h;
  h.registers = true;
  std::string_view raw = s.substr(blank + 1, open - blank - 1);
  std::string_view name = trim(raw);
  h.name = std::string(name);
  h.name_at = start + blank + 1 + (trim_left(raw).data() - raw.data());
  std::string_view params = s.substr(open + 1, close - open - 1);
  std::size_t pos = 0;
  // An empty list takes one pass and adds nothing, because comma equals pos; the same test skips
  // the gap in "a,,b".
  while (pos <= params.size()) {
    std::size_t comma = params.find(',', pos);
    if (comma == std::string_view::npos) comma = params.size();
    if (comma > pos) h.params.emplace_back(trim(params.substr(pos, comma - pos)));
    pos = comma + 1;
  }
  return h;
}

// Tells whether the text, written in an expression, would read as one variable name: digits and
// dots may not come first, and the boolean words are refused.
bool readable_name(std::string_view name) {
  if (name.empty() || !(is_letter(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
    return false;
  }
  for (char c : name) {
    if (!is_name_char(static_cast<unsigned char>(c))) return false;
  }
  if (name == "true" || name == "True" || name == "false" || name == "False") return false;
  // "not_x" reads as the operator "not" applied to "_x".
  if (name.starts_with("not") &&
      (name.size() == 3 || !(is_letter(static_cast<unsigned char>(name[3])) ||
                             is_digit(static_cast<unsigned char>(name[3]))))) {
    return false;
  }
  return true;
}

Outline outline(const std::vector<std::string_view>& lines) {
  Outline o;
  std::size_t n = lines.size();
  o.statements.reserve(n);
  o.indent.reserve(n);
  for (std::string_view line : lines) {
    o.statements.push_back(read_statement(line));
    o.indent.push_back(indent_width(line));
  }
  // Needs the indents of all lines, so it comes after the loop above.
  o.block_end = block_ends(n, [&o](std::size_t j) { return o.indent[j]; });
  o.parent.assign(n, Outline::kTop);
  std::vector<std::size_t> open;
  for (std::size_t j = 0; j < n; ++j) {
    while (!open.empty() && o.block_end[open.back()] <= j) open.pop_back();
    // Blocks that end at or before j are already popped, so the top is the innermost block around
    // j. The push comes afterwards, so a line is not its own parent.
    if (!open.empty()) o.parent[j] = open.back();
    if (opens_block(o.statements[j])) open.push_back(j);
    if (o.statements[j].form == Form::Import) {
      std::string_view s = trim(lines[j]);
      std::string_view module = trim(s.substr(7));
      Import im;
      im.line = j;
      im.module = std::string(module);
      // The subtraction holds only because module is still a view into lines[j], not a copy.
      im.module_at = static_cast<std::size_t>(module.data() - lines[j].data());
      o.imports.push_back(std::move(im));
    }
  }
  walk_headers(o.block_end, [&](std::size_t a) {
    if (o.statements[a].form != Form::FuncDef) return false;
    Header h = read_header(lines[a]);
    if (!h.registers) return false;
    // Only headers that would register count here: past 128 functions their lines go to dropped,
    // in the order walked.
    if (o.functions.size() >= kMaxFuncs) {
      o.dropped.push_back(a);
      return false;
    }
    o.functions.push_back(
        Function{std::move(h.name), a, h.name_at, std::move(h.params), o.block_end[a]});
    return true;
  });
  return o;
}

void resolve_imports(Outline& o, const std::string& dir) {
  for (Import& im : o.imports) {
    std::string file = library_file(dir, module_path(im.module));
    struct stat st;
    // A missing file, or a path that is not a regular file such as a directory, leaves an empty
    // string, also over a path from an earlier call.
    im.file = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? file : std::string();
  }
}

}  // namespace luvex::syntax
