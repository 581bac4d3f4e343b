// block-cut: a comment or blank line, indented less than a block, that ends it
#include <cstdint>
#include <string>

#include "common/text.h"
#include "lint/rules/rule.h"

namespace luvex::lint::rules {
namespace {
void check(const Facts& f, Findings& out);
}  // namespace

extern const Rule kBlockCut;
const Rule kBlockCut{
    "block-cut",
    {"a comment or blank line, indented less than a block, that ends it",
     "A comment or a line of blanks after a block, indented less than the block, followed "
     "by lines indented like the block.",
     "A line of the program ends the block above it when it is indented less, comments "
     "and blank lines too: the indented lines after it are not part of the block and run "
     "in order.",
     R"(if x > 5:
  print 'big'
# a remark
  print 'still big?')",
     R"(if x > 5:
  print 'big'
  # a remark
  print 'still big')",
     ""},
    &check};

namespace {

// A comment or blank line less indented than a block ends it, also when the lines after it are
// indented like the block.
void check_block(const Facts& f, Findings& out, std::size_t h) {
  std::size_t cut = f.block_end[h];
  if (cut >= f.n || (is_code(f.stmts[cut]) && !trim(f.text(cut)).empty())) return;
  for (std::size_t q = cut + 1; q < f.n; ++q) {
    if (!is_code(f.stmts[q]) || trim(f.text(q)).empty()) continue;
    if (f.indent[q] <= f.indent[h]) return;
    out.add(stage_order(Stage::Blocks, 0, static_cast<std::uint32_t>(h)), cut, 0,
            std::string(trim(f.text(cut)).empty() ? "this blank line" : "this comment") +
                ", indented less than the block of the header at " + f.where(h) +
                ", ends that block: the indented lines after it are not part of it and run "
                "in order");
    return;
  }
}

void check(const Facts& f, Findings& out) {
  for (std::size_t q = 0; q < f.n; ++q) {
    if (opens_block(f.stmts[q])) check_block(f, out, q);
  }
}

}  // namespace
}  // namespace luvex::lint::rules
