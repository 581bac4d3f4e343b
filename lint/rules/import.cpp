// import: an import that finds no library file, an import inside a library, an indented import
#include <algorithm>
#include <optional>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
// Reports import lines that bring nothing in, and indented imports whose pasted lines end the
// block around them. check sends lines that still have the import form to check_import, which
// rebuilds the path and looks for the likeliest reason of the failure. Comment lines that carry an
// import indent go to check_import_indent. Findings already made under the name import are handed
// on last.
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kImport;
const Rule kImport{
    "import",
    {"an import that finds no library file, an import inside a library, an indented import",
     "An import line whose library file does not exist (with the file it looked for, and "
     "the closest module the library folder holds, a note when the module name holds a "
     "comment or the library folder is missing); an import line inside a library, which "
     "is not expanded; an indented import inside a block, whose library is pasted with "
     "its own indentation; 'import' with no module.",
     "An import that finds nothing is skipped without a word, and every call of the "
     "library's functions then yields null.",
     R"(import music.scales
print scale_note(0, 2))",
     R"(import music.scale
print scale_note(0, 2))",
     "The module name becomes the closest module of the library folder."},
    &check};

namespace {

void check_import(const Facts& f, Findings& out, std::size_t i) {
  std::string_view line = f.text(i);
  std::string_view s = trim(line);
  // Skips the 7 characters of "import " with its blank. The name stays a view into line, which the
  // column on the next line depends on.
  std::string_view name = trim(s.substr(7));
  std::size_t at = static_cast<std::size_t>(name.data() - line.data());
  // This has to come before the search for a file: the line is skipped because of where it stands,
  // so a message about a missing file would mislead.
  if (f.p.lines[i].from_library && !f.p.container) {
    out.add(line_order(Step::Header), i, at,
            "an import inside a library is pasted as it stands, not expanded: this line is "
            "skipped; import " +
                quoted(name) + " from the script itself");
    return;
  }
  // Only the first 511 characters of the name go into the path, and each dot becomes a folder:
  // with the library folder luvex/libs, music.scales gives luvex/libs/music/scales.lx.
  std::string module(name.substr(0, 511));
  std::replace(module.begin(), module.end(), '.', '/');
  std::string path = f.p.library_dir + "/" + module + ".lx";
  std::optional<Fix> fix;
  std::string message = "no library file " + quoted(path);
  if (!f.p.library_dir.starts_with("/")) message += " (relative to the working directory)";
  message += ": this import line is skipped";
  // The hints form one chain and the first that fits wins, from the most specific cause to the
  // most general. A '#' comes first because it spoils the name itself: import music.scale # tones
  // looks for a file called 'scale # tones.lx', and the hint gives back import music.scale.
  std::size_t hash = name.find('#');
  if (hash != std::string_view::npos) {
    message +=
        "; the '#' and what follows are part of the module name, since an import line "
        "takes no comment: write " +
        quoted("import " + std::string(trim(name.substr(0, hash))));
  } else if (std::string beside = f.beside_script(path); !beside.empty()) {
    message += "; " + quoted(beside) + " exists: run the script from its own folder";
  } else if (std::string guess = f.closest_module(std::string(name)); !guess.empty()) {
    message +=
        "; did you mean " + quoted(guess) + "? (" + quoted(f.library_path(guess)) + " exists)";
  } else if (!f.is_directory(f.p.library_dir)) {
    // Reached only when no file beside the script and no close module turned up, so a missing
    // folder is named as the cause just when nothing better is known.
    message += "; there is no folder " + quoted(f.p.library_dir) +
               " here: the library folder is LUVEX_LIB_PATH when set, else luvex/libs";
    message += installed_library_note(f.p);
  } else {
    message += "; the library folder is LUVEX_LIB_PATH when set, else luvex/libs";
  }
  out.add(line_order(Step::Header), i, at, message, fix);
}

void check_import_indent(const Facts& f, Findings& out, std::size_t i) {
  int width = f.p.lines[i].import_indent;
  // Climbs to the nearest line above with a smaller indent than the import had. If that line opens
  // a block, the import stood in it; if there is none, or it opens nothing, there is no block to
  // end.
  std::size_t h = i;
  while (h > 0 && f.indent[h - 1] >= width) --h;
  if (h == 0 || !opens_block(f.stmts[h - 1])) return;
  // The module name starts after the first 11 characters of the comment left in place of the
  // import. substr throws on a shorter text, so a change to that comment has to be matched here.
  std::string_view module = trim(f.text(i)).substr(11);
  out.add(line_order(Step::Header), i, 0,
          "the library " + quoted(module) +
              " is pasted with its own indentation, not that of the indented import line: its "
              "lines at width 0 end the block the import stood in");
}

void check(const Facts& f, Findings& out) {
  for (std::size_t i = 0; i < f.n; ++i) {
    const Statement& st = f.stmts[i];
    if (st.form == Form::Import) check_import(f, out, i);
    // An indent of 0 is left out because a library pasted at the top level has no block to cut
    // short.
    if (st.form == Form::Comment && f.p.lines[i].import_indent > 0) check_import_indent(f, out, i);
  }
  pass_on_forms(f, out, "import");
}

}  // namespace
}  // namespace luvex::lint::rules
