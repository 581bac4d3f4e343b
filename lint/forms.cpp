// The forms stage of the facts: the lines that are not the statements they look like. Each
// finding here says what such a line does instead, and the later checks leave the line to it.
#include <cstdint>
#include <optional>

#include "common/text.h"
#include "lint/facts.h"

namespace luvex::lint {

// Builds a finding under the place the caller last stored in form_order_, so that field must be
// set before the call. The line is not flagged here: callers that want the later checks to leave
// the line alone call flag() as well.
void Facts::add_form(std::size_t i, std::size_t column, std::string_view check,
                     std::string message) {
  Finding f{i, column, check, std::move(message), std::nullopt, form_order_, true};
  // The count before the push, so findings that share a form_order_ keep the order they were made
  // in: the first gets 0, the next 1.
  f.order[3] = static_cast<std::uint32_t>(form_findings.size());
  form_findings.push_back(std::move(f));
}

// Marks line i as explained by a form finding. find_forms copies these marks into its snapshots
// and uses them to decide whether form_format runs.
void Facts::flag(std::size_t i) {
  flags_[i] = true;
}

// Resets the marks, runs the continuation check over the whole program, then takes the lines one
// by one. The order matters: a line flagged as a continuation already carries its mark when its
// own turn comes, and form_format sees the marks of the checks before it.
void Facts::find_forms() {
  flags_.assign(n, false);
  explained_before_format.assign(n, false);
  explained_forms.assign(n, false);
  // Starts as a copy; form_quotes adds the lines where it finds a text closed with the wrong
  // quote.
  unclosed = unclosed_odd;
  form_order_ = stage_order(Stage::Continuation);
  form_continuations();
  for (std::size_t i = 0; i < n; ++i) {
    const Statement& st = stmts[i];
    // A skipped line still passes through the two snapshots below, because form_continuations may
    // have flagged it.
    bool skipped = !checks_line(i);
    if (!skipped) {
      // add_form reads form_order_, so it is set anew before each group of checks; a stale value
      // would sort the findings under the step before.
      form_order_ = line_order(Step::Form);
      form_statement(i);
      form_order_ = line_order(Step::Assignment);
      if (st.form == Form::Assign) form_assignment(i);
      if (st.has_expr) {
        form_odd(i, readings[i]);
        form_order_ = line_order(Step::Quotes);
        if (!unclosed_odd[i]) form_quotes(i);
      }
    }
    // Taken before form_format runs, so a line where this snapshot and explained_forms differ is
    // one that form_format flagged.
    explained_before_format[i] = flags_[i];
    form_order_ = line_order(Step::Format);
    if (!skipped && st.has_expr && !flags_[i]) form_format(i);
    explained_forms[i] = flags_[i];
  }
  // A separate copy, so that changing explained later leaves the result of this stage as it is.
  explained = explained_forms;
}

// A statement does not continue on the next line: an indented line after one that leaves a
// parenthesis open is a statement of its own.
void Facts::form_continuations() {
  // The last code line that is not blank; lines that are no code, or blank, do not come between a
  // line and its continuation.
  std::optional<std::size_t> prev;
  for (std::size_t q = 0; q < n; ++q) {
    if (!is_code(stmts[q]) || trim(text(q)).empty()) continue;
    // An indented line below a block opener is that block's body, so it is not reported even if
    // the opener leaves a parenthesis open.
    if (prev && indent[q] > indent[*prev] && !opens_block(stmts[*prev]) &&
        open_parens(text(*prev)) > 0) {
      add_form(q, static_cast<std::size_t>(stmts[q].start), "continuation",
               "a statement ends with its line: the line above stops where its text ends, and "
               "this line is a statement of its own");
      flag(q);
    }
    // Moves on to a reported line too, so the next line is measured against that one. With "x =
    // f(1," at indent 0 and "2," and "3)" both at indent 2, "2," is reported and "3)" is not,
    // since 2 > 2 fails.
    prev = q;
  }
}

// Statements the language does not have, and keywords written without their blank.
void Facts::form_statement(std::size_t i) {
  // The checks below run from the most specific to the most general, and a line gets at most one
  // finding from them: after a report the method returns, or ends.
  const Statement& st = stmts[i];
  std::string_view line = text(i);
  std::string_view s = trim(line.substr(st.body));
  std::size_t at = st.body;
  // A line read as some other form is a statement the language does have, so there is nothing to
  // explain.
  if (st.form != Form::Expression && st.form != Form::Assign) return;
  for (std::string_view kw : {"print", "if", "while", "return"}) {
    // A bare keyword has no next character to look at; a bare 'print' is taken up further down.
    if (!s.starts_with(kw) || s.size() == kw.size()) continue;
    char next = s[kw.size()];
    // Passes over a longer name such as "printer", where next is 'e', and the proper "print x",
    // where next is a space. What stays is "print(" and a keyword followed by some other white
    // space.
    if (next != '(' && !(is_space(static_cast<unsigned char>(next)) && next != ' ')) continue;
    // If the program defines a function of this name, "print(x)" is a real call. The tab form has
    // no such excuse, as it calls nothing.
    if (next == '(' && function_named(std::string(kw)) != nullptr) continue;
    std::string head = std::string(kw) + (next == '(' ? "(" : "<tab>");
    std::string does;
    if (kw == "print") {
      does = "nothing is printed; write 'print x'";
    } else if (kw == "if") {
      does =
          "it yields null, and the indented lines below run whatever the condition; write 'if "
          "x:'";
    } else if (kw == "while") {
      does =
          "it yields null, and the indented lines below run once, as plain lines; write 'while "
          "x:'";
    } else {
      does = "the function goes on past this line and yields null; write 'return x'";
    }
    std::string what =
        next == '('
            ? "this line calls a function named '" + std::string(kw) + "', which does not exist: "
            : "this line is an expression that reads the name '" + std::string(kw) + "': ";
    std::string a = kw == "if" ? "an " : "a ";
    if (next == '(') {
      add_form(i, at, "keyword-blank",
               quoted(head) + " is not " + a + std::string(kw) +
                   " statement, whose keyword needs one blank after it; " + what + does);
    } else {
      add_form(i, at, "keyword-blank",
               quoted(std::string(kw)) + " followed by a tab is not " + a + std::string(kw) +
                   " statement: the keyword must be followed by a blank (a space), and a tab is "
                   "not one; " +
                   what + does);
    }
    flag(i);
    return;
  }
  // An assignment stops here: what follows judges lines that are a bare expression, and
  // form_assignment looks at the targets.
  if (st.form != Form::Expression) return;
  // If the program assigns a variable named print or defines such a function, the bare word reads
  // that instead, and the message would be untrue.
  if (s == "print" && function_named("print") == nullptr && assigned.count("print") == 0) {
    add_form(i, at, "keyword-blank",
             "'print' with nothing after it is not a print statement: the line reads an undefined "
             "name and prints nothing; write print ''");
    flag(i);
    return;
  }
  std::size_t word_end = 0;
  // Takes the leading run of letters, digits and '_' as the word: "else:" gives "else", and
  // "format" is not mistaken for "for". The casts are needed because std::isalnum is undefined for
  // negative values other than EOF.
  while (word_end < s.size() &&
         (std::isalnum(static_cast<unsigned char>(s[word_end])) || s[word_end] == '_')) {
    ++word_end;
  }
  std::string word(s.substr(0, word_end));
  // Words such as 'end' or 'done' are ordinary names here, so a program that assigns or defines
  // one may use it without a report.
  bool known_name = assigned.count(word) > 0 || function_named(word) != nullptr;
  bool block_below = i + 1 < n && indent[i + 1] > indent[i];
  std::string below = block_below ? "the lines indented below it always run, in order" : "";
  // Reports and flags the line. It captures by reference, so it uses the value 'below' has at the
  // time of the call, not the one it had here.
  auto no_such = [&](std::string what, std::string instead) {
    std::string message = what + ": this line does nothing";
    if (block_below) message += ", and " + below;
    message += "; " + instead;
    add_form(i, at, "no-such-statement", message);
    flag(i);
  };
  if (!known_name &&
      (word_end == s.size() || !std::isalnum(static_cast<unsigned char>(s[word_end])))) {
    if (word == "else")
      return no_such("there is no 'else'", "write a second 'if' with the opposite condition");
    if (word == "elif" || word == "elseif") {
      return no_such("there is no '" + word + "'", "write a separate 'if' for each case");
    }
    if (word == "for" || word == "foreach") {
      // Replaces the wording before no_such reads it, since a reader expects the body of a loop to
      // repeat. It shows up in the message only when there is a block below.
      below = "the lines indented below it run once, in order";
      return no_such("there is no '" + word + "' loop", "count with a variable in a 'while' loop");
    }
    if (word == "end" || word == "endif" || word == "endwhile" || word == "fi" || word == "done") {
      return no_such("'" + word + "' is not a keyword",
                     "blocks end where the indentation goes back");
    }
    if (word == "break" || word == "continue") {
      return no_such("there is no '" + word + "'",
                     "end a loop by making its condition false, or 'return' from a function");
    }
    // Compares the whole line, not just its first word, because the message is about an import
    // with no module name.
    if (s == "import") {
      add_form(i, at, "import",
               "'import' without a module name imports nothing: the line reads an undefined name");
      flag(i);
      return;
    }
  }
  // Gives an extra clause for a line such as "if x:  # note": the text after the last ':' starts
  // with '#', which explains why a line that seems to have its colon is reported. Otherwise it
  // gives an empty string.
  auto comment_after_colon = [](std::string_view text) -> std::string {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return "";
    std::string_view after = trim(text.substr(colon + 1));
    return after.starts_with("#") ? "; a comment after the ':' is part of the line, so the ':' "
                                    "is not its last character"
                                  : "";
  };
  for (std::string_view kw : {"if ", "while "}) {
    // s is trimmed, so blanks after the ':' do not count against it, and back() is valid because
    // the prefix has matched.
    if (s.starts_with(kw) && s.back() != ':') {
      std::string message = "an " + std::string(trim(kw)) +
                            " line must end with ':' to open a block: this line only evaluates "
                            "its text";
      // The 8 is the length of "an while", so the rest starts at " line must end" and the message
      // opens with "a while line". It has to change if the start of the message above does.
      if (kw == "while ") message = "a while" + message.substr(8);
      if (block_below) message += ", and " + below;
      message += comment_after_colon(s);
      add_form(i, at, "no-colon", message);
      flag(i);
      return;
    }
  }
  // The '(' is required so that an expression that merely starts with such a word is not taken for
  // a header.
  if ((s.starts_with("func ") || s.starts_with("def ")) && s.find('(') != std::string_view::npos) {
    std::string message =
        "a function header must end with ':': this line defines no function and does nothing";
    if (block_below) message += ", and " + below;
    add_form(i, at, "no-colon", message + comment_after_colon(s));
    flag(i);
    return;
  }
  // "x++" and "x--" read x, add or subtract null and discard the result.
  std::string_view trimmed = trim(s);
  // More than two characters, so there is something before the operator. Blanks between are
  // allowed: both "x++" and "x ++" leave the name "x".
  if (trimmed.size() > 2 && (trimmed.ends_with("++") || trimmed.ends_with("--")) &&
      readable_name(trim(trimmed.substr(0, trimmed.size() - 2)))) {
    std::string name(trim(trimmed.substr(0, trimmed.size() - 2)));
    // For "x++" this is '+', from which the message builds "++", "x + null" and the advice 'x = x
    // + 1'.
    char op = trimmed.back();
    add_form(i, at, "no-such-operator",
             "there is no '" + std::string(2, op) + "' operator: this line computes " + name + " " +
                 op + " null, discards it and leaves " + quoted(name) + " unchanged; write " +
                 quoted(name + " = " + name + " " + op + " 1"));
    flag(i);
  }
}

// A target that can be read back is fine and returns at once; past that point the line always gets
// one finding and its flag.
void Facts::form_assignment(std::size_t i) {
  const Statement& st = stmts[i];
  std::string_view line = text(i);
  std::string target(line.substr(st.target.from, st.target.to - st.target.from));
  if (readable_name(target)) return;
  // The test for an empty target must come first, as back() on an empty string is undefined.
  if (!target.empty() && std::string_view("+-*/%").find(target.back()) != std::string_view::npos) {
    std::string name(trim(std::string_view(target).substr(0, target.size() - 1)));
    // For "x += 2" with the target "x +", the name is "x", the operator '+' and the value "2",
    // which gives the advice 'x = x + 2'. If what precedes the operator is no readable name, the
    // line falls through to the bad-name messages.
    if (readable_name(name)) {
      std::string value(trim(line.substr(st.expr.from, st.expr.to - st.expr.from)));
      std::string op(1, target.back());
      add_form(i, st.target.from, "compound-assignment",
               "there is no '" + op + "=': this line stores " + quoted(value) +
                   " in a new variable named " + quoted(target) + " and leaves " + quoted(name) +
                   " unchanged; write " + quoted(name + " = " + name + " " + op + " " + value));
      flag(i);
      return;
    }
  }
  std::string message;
  if (target.empty()) {
    message = "this line assigns to an empty name, which nothing can read";
  } else if (target.find('[') != std::string::npos) {
    message = "there are no lists or indexing: this line stores the value in a variable named " +
              quoted(target) + ", which no expression can read";
  } else if (target == "true" || target == "True" || target == "false" || target == "False") {
    message = quoted(target) + " always reads as the literal, never as this variable";
  } else {
    message = "this line stores the value in a variable named " + quoted(target) +
              ", which no expression can read: a name is a letter or '_' followed by letters, "
              "digits, '_' and '.'";
    // Added for a target such as "not x", where the general rule for names alone would not show
    // why reading it goes wrong.
    if (target.starts_with("not")) message += ", and a leading 'not' reads as the operator";
  }
  add_form(i, st.target.from, "bad-name", message);
  flag(i);
}

// Reports the odd forms found while the expression was read. '**' and '//' leave the line
// unflagged, so form_format and the later checks still look at it; the other kinds flag it.
void Facts::form_odd(std::size_t i, const ExprReading& r) {
  for (std::size_t k = 0; k < r.odd.size(); ++k) {
    const OddForm& odd = r.odd[k];
    // The index goes into the order as the item, so the findings of one line keep the order of
    // r.odd.
    form_order_ = line_order(Step::Odd, static_cast<std::uint32_t>(k));
    switch (odd.kind) {
      case OddForm::DoubleStar:
        add_form(i, odd.at, "no-such-operator",
                 "there is no '**': 'a ** b' reads as a * null * b, which is 0; write 'pow(a, b)'");
        break;
      case OddForm::DoubleSlash:
        add_form(i, odd.at, "no-such-operator",
                 "there is no '//': 'a // b' reads as a / null / b, a division by zero that "
                 "gives inf, -inf or nan; for a whole quotient write '(a - a % b) / b'");
        break;
      case OddForm::ListLiteral:
        add_form(i, odd.at, "no-such-operator",
                 "there are no list literals: '[' starts no value, so this reads as null and the "
                 "rest of the expression is ignored");
        flag(i);
        break;
      case OddForm::Unclosed: {
        std::string_view line = text(i);
        char quote = line[odd.at];
        char other = quote == '\'' ? '"' : '\'';
        std::string rest(line.substr(odd.at));
        std::string message;
        // The search starts at 1 to step over the opening quote. Finding the other kind later in
        // the line suggests mixed quotes; without one, the text simply has no end.
        if (rest.find(other, 1) != std::string::npos) {
          message = std::string("this text opens with ") + quote + " but is closed with " + other +
                    ": a text ends only at the quote it opens with, so the " + other +
                    " is an ordinary character and the text runs to the end of the line, "
                    "taking in all after it; close it with " +
                    quote;
        } else {
          message = std::string(
                        "this text is never closed: it runs to the end of the line and "
                        "takes in all that follows; close it with ") +
                    quote;
        }
        add_form(i, odd.at, "unclosed-text", message);
        flag(i);
        break;
      }
      case OddForm::FormatText:
        add_form(i, odd.at, "no-such-operator",
                 "there is no format operator: a text % a value is the remainder of two numbers, "
                 "and a text reads as its leading number (0 for most texts), so this gives 0 or "
                 "nan; build the text with '+', as in 'tone at ' + hz + ' Hz'");
        flag(i);
        break;
      case OddForm::MapLiteral:
        add_form(i, odd.at, "no-such-operator",
                 "there are no map literals: '{' starts no value, so this reads as null and the "
                 "rest of the expression is ignored");
        flag(i);
        break;
    }
  }
}

// A text opened with one quote that holds the other quote just before a ',' or ')': it was
// meant to end there, and it goes on to the next quote of its own kind.
void Facts::form_quotes(std::size_t i) {
  const Statement& st = stmts[i];
  std::string_view line = text(i);
  // Only when the reading breaks off: a text such as '", "' that a line joins on purpose
  // leaves nothing unread.
  std::string_view tail = trim(line.substr(readings[i].stop, st.expr.to - readings[i].stop));
  // Nothing unread, or just a comment, means the quotes did not break the expression, so there is
  // nothing to explain.
  if (tail.empty() || tail[0] == '#') return;
  for (std::size_t k = st.expr.from; k < st.expr.to; ++k) {
    char quote = line[k];
    if (quote != '\'' && quote != '"') continue;
    char other = quote == '\'' ? '"' : '\'';
    std::size_t close = k + 1;
    while (close < st.expr.to && line[close] != quote) close += line[close] == '\\' ? 2 : 1;
    // No closing quote within the expression. The test is >= because skipping an escaped character
    // moves by two and can pass the end.
    if (close >= st.expr.to) return;
    std::string_view inner = line.substr(k + 1, close - k - 1);
    std::size_t o = inner.find(other);
    if (o != std::string_view::npos) {
      std::string_view after = trim_left(inner.substr(o + 1));
      // In f('a", 'b') the first text runs to the quote before b and holds a", and a blank. The
      // other quote is followed by ',', so it was most likely meant as the end, and the finding
      // stands at the opening quote.
      if (after.starts_with(",") || after.starts_with(")")) {
        add_form(i, k, "unclosed-text",
                 std::string("this text opens with ") + quote + " but is closed with " + other +
                     ": a text ends only at the quote it opens with, so it takes in " +
                     quoted(inner.substr(o)) + " and ends at the next " + quote +
                     "; close it with " + quote);
        flag(i);
        unclosed[i] = true;  // what the calls on the line get follows from it
        return;
      }
    }
    // Jumps to the closing quote, and the loop's ++k steps past it; without this, the closing
    // quote would be taken for the start of a new text.
    k = close;
  }
}

// "fmt % hz" where one line assigns fmt a text holding a '%': the format operator again.
void Facts::form_format(std::size_t i) {
  const Statement& st = stmts[i];
  std::string_view line = text(i);
  // The quote that opened the text the scan is in, or 0 outside one; a '%' inside a text is not an
  // operator.
  char quote = 0;
  for (std::size_t k = st.expr.from; k < st.expr.to; ++k) {
    char c = line[k];
    if (quote != 0) {
      if (c == '\\')
        ++k;
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') quote = c;
    if (c != '%') continue;
    // Walks left from the '%', first over blanks and then over the characters of a name: in "fmt %
    // hz" that gives "fmt". After a ')' the name comes out empty.
    std::size_t end = k;
    while (end > st.expr.from && is_space(static_cast<unsigned char>(line[end - 1]))) --end;
    std::size_t start = end;
    while (start > st.expr.from && (std::isalnum(static_cast<unsigned char>(line[start - 1])) ||
                                    line[start - 1] == '_' || line[start - 1] == '.')) {
      --start;
    }
    std::string name(line.substr(start, end - start));
    if (!readable_name(name)) continue;
    // Without a known constant, or with one that is a number or a text holding no '%', this may be
    // a plain remainder, so the scan goes on to the next '%'.
    std::optional<Constant> value = constant_at(i, name);
    if (!value || value->kind != Constant::Text || value->text.find('%') == std::string::npos) {
      continue;
    }
    add_form(i, k, "no-such-operator",
             "there is no format operator: " + quoted(name) + " holds the text " +
                 quoted(value->text) +
                 ", and a text % a value is the remainder of two numbers (the text reads as its "
                 "leading number), so this gives 0 or nan; build the text with '+'");
    flag(i);
    return;
  }
}

}  // namespace luvex::lint
