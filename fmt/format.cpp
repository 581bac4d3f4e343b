// Formatting a program text, and the check that the formatted program reads as the original.
#include "fmt/format.h"

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "fmt/tokens.h"
#include "interp/record.h"
#include "interp/syntax.h"

namespace luvex::fmt {
namespace {

using syntax::Form;

// The longest text literal whose line is formatted: the reader keeps 8,191 characters of a
// literal and reads the rest as expression text, which is left alone.
constexpr std::size_t kMaxLiteral = 8000;

// A text split at "\n": each line without its "\n", and whether the text ends with one.
struct Lines {
  std::vector<std::string_view> raw;
  std::vector<std::size_t> loaded;  // the lines the loader keeps (not empty), as raw indexes
};

Lines split(std::string_view text) {
  Lines l;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      l.raw.push_back(text.substr(pos));
      break;
    }
    l.raw.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  for (std::size_t i = 0; i < l.raw.size(); ++i) {
    if (!l.raw[i].empty()) l.loaded.push_back(i);
  }
  return l;
}

bool is_operand_end(const Token& t, std::string_view line) {
  if (t.kind == Token::Name) return !is_word_operator(line.substr(t.from, t.to - t.from));
  return t.kind == Token::Number || t.kind == Token::Text || t.kind == Token::Close;
}

// The expression line[from, to) with its spacing made regular, or its text trimmed where
// anything in it is not plain.
std::string expression(std::string_view line, std::size_t from, std::size_t to) {
  std::string_view whole = trim(line.substr(from, to - from));
  syntax::ExprReading r = syntax::read_expression(line, from, to);
  if (!r.odd.empty()) return std::string(whole);
  std::size_t stop = std::clamp(r.stop, from, to);
  std::vector<Token> ts = tokens(line, from, stop);
  for (const Token& t : ts) {
    if (t.kind == Token::Other || (t.kind == Token::Text && (!t.closed || t.to - t.from > kMaxLiteral))) {
      return std::string(whole);
    }
  }
  std::string out;
  // What each token is: a binary operator, or a prefix.
  for (std::size_t k = 0; k < ts.size(); ++k) {
    const Token& t = ts[k];
    std::string_view text = line.substr(t.from, t.to - t.from);
    const Token* prev = k > 0 ? &ts[k - 1] : nullptr;
    std::string_view prev_text = prev ? line.substr(prev->from, prev->to - prev->from) : "";
    bool after_operand = prev && is_operand_end(*prev, line);
    bool binary = after_operand && (t.kind == Token::Operator || (t.kind == Token::Name && is_word_operator(text) && text != "not")) && text != "!";
    bool prev_binary = false;
    if (prev) {
      bool before_prev = k > 1 && is_operand_end(ts[k - 2], line);
      prev_binary = before_prev && (prev->kind == Token::Operator ||
                                    (prev->kind == Token::Name && is_word_operator(prev_text) && prev_text != "not")) &&
                    prev_text != "!";
    }
    bool gap = prev && t.from > prev->to;
    std::string space;
    if (!prev) {
      space = "";
    } else if (binary || prev_binary) {
      space = " ";
    } else if (t.kind == Token::Comma || t.kind == Token::Close || prev->kind == Token::Open) {
      space = "";
    } else if (prev->kind == Token::Comma) {
      space = " ";
    } else if (t.kind == Token::Open && prev->kind == Token::Name && !is_word_operator(prev_text)) {
      space = "";  // a call: the name, blanks or not, then its bracket
    } else if (prev->kind == Token::Operator) {
      space = "";  // a prefix "-" or "!" stands against its operand
    } else if (prev->kind == Token::Name && prev_text == "not") {
      space = " ";
    } else {
      space = gap ? " " : "";
    }
    out += space;
    out.append(text);
  }
  std::string_view tail = trim(line.substr(stop, to - stop));
  if (!tail.empty()) {
    std::size_t last = ts.empty() ? from : ts.back().to;
    if (!out.empty() && stop > last) out += ' ';
    else if (!out.empty() && last < to && std::string_view(" \t\v\f\r").find(line[last]) != std::string_view::npos) out += ' ';
    out.append(tail);
  }
  return out;
}

// A header that registers, with its name and parameters set out regularly.
std::string header(std::string_view s) {
  syntax::Header h = syntax::read_header(s);
  if (!h.registers) return std::string(s);
  std::size_t blank = s.find(' ');
  std::size_t open = s.find('(', blank);
  std::size_t close = s.find(')', open);
  std::string out(s.substr(0, blank));
  out += ' ';
  out += trim(s.substr(blank + 1, open - blank - 1));
  out += '(';
  // Pieces between commas: an empty one registers nothing and goes; a blank one is a parameter
  // without a name and stays one.
  std::string_view params = s.substr(open + 1, close - open - 1);
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (pos <= params.size()) {
    std::size_t comma = std::min(params.find(','), params.size());
    comma = std::min(params.find(',', pos), params.size());
    if (comma > pos) pieces.push_back(trim(params.substr(pos, comma - pos)));
    pos = comma + 1;
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += ", ";
    if (pieces[k].empty() && k == 0) out += ' ';
    out.append(pieces[k]);
  }
  out += ')';
  std::string_view rest = s.substr(close + 1);
  out.append(trim(rest) == ":" ? std::string_view(":") : rest);
  return out;
}

// A statement, trimmed, with its spacing made regular.
std::string statement(std::string_view s) {
  syntax::Statement st = syntax::read_statement(s);
  switch (st.form) {
    case Form::Blank:
    case Form::Comment:
    case Form::Return:
      return std::string(s);
    case Form::ProgramHeader:
      return "program " + std::string(trim(s.substr(8)));
    case Form::Import:
      return "import " + std::string(trim(s.substr(7)));
    case Form::FuncDef:
      return header(s);
    default:
      break;
  }
  std::string out = st.body > 0 ? "let " : "";
  std::string e = expression(s, st.expr.from, st.expr.to);
  switch (st.form) {
    case Form::Print:
      return out + "print " + e;
    case Form::ReturnValue:
      return out + "return " + e;
    case Form::If:
      return out + "if " + e + ":";
    case Form::While:
      return out + "while " + e + ":";
    case Form::Assign: {
      std::string target(s.substr(st.target.from, st.target.to - st.target.from));
      out += target;
      out += target.empty() ? "=" : " =";
      if (!e.empty()) out += " " + e;
      return out;
    }
    default:
      return out + e;
  }
}

// What the front end reads of one expression: the text it reads with the blanks outside text
// literals left out, the names, the calls with their argument counts, the "+" operators, the odd
// forms and the text after where it stops.
std::string expression_reading(std::string_view line, syntax::Span span) {
  syntax::ExprReading r = syntax::read_expression(line, span.from, span.to);
  std::size_t stop = std::clamp(r.stop, span.from, span.to);
  std::string out;
  for (const Token& t : tokens(line, span.from, stop)) {
    out.append(line.substr(t.from, t.to - t.from));
    out += '\x01';
  }
  out += "|names";
  for (const syntax::NameUse& n : r.names) out += " " + n.name;
  out += "|calls";
  for (const syntax::CallUse& c : r.calls) {
    out += " " + c.name + "/" + std::to_string(c.args.size()) + (c.more_args ? "+" : "");
  }
  out += "|plus " + std::to_string(r.pluses.size()) + "|odd";
  for (const syntax::OddForm& o : r.odd) out += " " + std::to_string(o.kind);
  out += "|tail ";
  out.append(trim(line.substr(stop, span.to - stop)));
  return out;
}

// The reading of one line, for comparison: its form and what the form reads.
std::string line_reading(std::string_view line) {
  syntax::Statement st = syntax::read_statement(line);
  std::string out = std::to_string(static_cast<int>(st.form)) + ":";
  std::string_view s = trim(line);
  switch (st.form) {
    case Form::Blank:
    case Form::Return:
      return out;
    case Form::Comment:
      return out + std::string(s);
    case Form::ProgramHeader:
      return out + std::string(trim(s.substr(8)));
    case Form::Import:
      return out + std::string(trim(s.substr(7)));
    case Form::FuncDef: {
      syntax::Header h = syntax::read_header(line);
      if (!h.registers) return out + std::string(s);
      out += h.name + "(";
      for (const std::string& p : h.params) out += p + "\x01";
      return out;
    }
    case Form::Assign:
      out.append(line.substr(st.target.from, st.target.to - st.target.from));
      out += "=";
      break;
    default:
      break;
  }
  return out + expression_reading(line, st.expr);
}

}  // namespace

namespace {

// The structure of a program's loaded lines without its lines of blanks, whose only part is where
// blocks end: each line's reading, its enclosing header and, for a header, the first such line
// after its block.
struct Shape {
  std::vector<std::size_t> raw;      // raw index of each line kept
  std::vector<std::string> reading;  // each line kept
  std::vector<std::size_t> parent;   // as indexes into the lines kept
  std::vector<std::size_t> end;
  std::size_t loaded = 0;
};

Shape shape(const Lines& l) {
  Shape sh;
  sh.loaded = l.loaded.size();
  std::size_t n = std::min(l.loaded.size(), kMaxLines);
  std::vector<std::string_view> v;
  for (std::size_t k = 0; k < n; ++k) v.push_back(l.raw[l.loaded[k]]);
  syntax::Outline o = syntax::outline(v);
  std::vector<std::size_t> kept_at(n + 1, 0);  // the index among the kept of the first kept >= k
  std::size_t kept = 0;
  for (std::size_t k = 0; k < n; ++k) {
    kept_at[k] = kept;
    if (!trim(v[k]).empty()) ++kept;
  }
  kept_at[n] = kept;
  for (std::size_t k = 0; k < n; ++k) {
    if (trim(v[k]).empty()) continue;
    sh.raw.push_back(l.loaded[k]);
    sh.reading.push_back(line_reading(v[k]));
    sh.parent.push_back(o.parent[k] == syntax::Outline::kTop ? static_cast<std::size_t>(-1)
                                                              : kept_at[o.parent[k]]);
    sh.end.push_back(syntax::opens_block(o.statements[k]) ? kept_at[o.block_end[k]] : 0);
  }
  return sh;
}

}  // namespace

bool same_program(std::string_view a, std::string_view b, std::string* why) {
  Lines la = split(a), lb = split(b);
  auto fail = [&](std::string what) {
    if (why) *why = std::move(what);
    return false;
  };
  Shape sa = shape(la), sb = shape(lb);
  if ((sa.loaded >= kMaxLines || sb.loaded >= kMaxLines) && sa.loaded != sb.loaded) {
    return fail("the number of lines the loader keeps differs");
  }
  if (sa.reading.size() != sb.reading.size()) return fail("the number of lines differs");
  for (std::size_t k = 0; k < sa.reading.size(); ++k) {
    std::string line = "line " + std::to_string(sa.raw[k] + 1);
    if (sa.parent[k] != sb.parent[k] || sa.end[k] != sb.end[k]) return fail(line + " is in another block");
    if (sa.reading[k] != sb.reading[k]) return fail(line + " reads otherwise");
  }
  // Lines past the loader's limit are never read: they stay as they are.
  for (std::size_t k = kMaxLines; k < la.loaded.size(); ++k) {
    if (la.raw[la.loaded[k]] != lb.raw[lb.loaded[k]]) return fail("a line past the 8,192nd changed");
  }
  return true;
}

Result format(std::string_view text, const Options& options) {
  Result result;
  result.text = std::string(text);
  if (text.find('\0') != std::string_view::npos) {
    result.refused = "the text holds a NUL byte, after which nothing is read";
    return result;
  }
  Lines l = split(text);
  std::size_t n = std::min(l.loaded.size(), kMaxLines);
  std::vector<std::string_view> loaded;
  for (std::size_t k = 0; k < n; ++k) loaded.push_back(l.raw[l.loaded[k]]);
  syntax::Outline o = syntax::outline(loaded);
  std::vector<std::size_t> depth(n, 0);
  std::vector<bool> ends_block(n, false);
  for (std::size_t k = 0; k < n; ++k) {
    if (o.parent[k] != syntax::Outline::kTop) depth[k] = depth[o.parent[k]] + 1;
    if (syntax::opens_block(o.statements[k]) && o.block_end[k] < n) ends_block[o.block_end[k]] = true;
  }
  std::vector<std::string> out(l.raw.begin(), l.raw.end());
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t i = l.loaded[k];
    if (i < options.first_line || i > options.last_line) continue;
    std::string_view line = l.raw[i];
    bool cr = line.ends_with('\r');
    std::string_view body = cr ? line.substr(0, line.size() - 1) : line;
    std::string indent(depth[k] * static_cast<std::size_t>(options.indent), ' ');
    std::string_view s = trim(body);
    if (s.empty()) {
      // A line of blanks takes part in the blocks: it goes only where it ends none, and only when
      // the program is short enough that no later line moves into the loader's reach.
      if (cr) continue;
      if (!ends_block[k] && l.loaded.size() < kMaxLines) out[i] = "";
      else out[i] = indent;
      continue;
    }
    std::string formatted;
    if (body.find('\r') != std::string_view::npos) {
      formatted = indent + std::string(s);
    } else {
      formatted = indent + statement(s);
      // A line keeps its own text where its new one would read otherwise.
      if (line_reading(formatted) != line_reading(body)) formatted = indent + std::string(s);
    }
    if (cr) formatted += '\r';
    out[i] = std::move(formatted);
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += out[i];
  }
  if (joined == text) return result;
  std::string why;
  if (!same_program(text, joined, &why)) {
    result.refused = "formatted, the program would read otherwise (" + why + ")";
    return result;
  }
  if (options.expand && !same_program(options.expand(text), options.expand(joined), &why)) {
    result.refused = "formatted, the program would read otherwise with its imports (" + why + ")";
    return result;
  }
  result.text = std::move(joined);
  result.changed = true;
  return result;
}

}  // namespace luvex::fmt
