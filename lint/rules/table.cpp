// The table of rules: one row per rule, in the order of the manual page. A rule's row names the
// Rule its file defines (its id, documentation and check); the rule runs because it is here.
#include "lint/rules/rule.h"

namespace luvex::lint {
namespace rules {

#define LUVEX_RULES(X)   \
  X(kUnknownCall)        \
  X(kTooFewArgs)         \
  X(kTooManyArgs)        \
  X(kKeywordBlank)       \
  X(kNoSuchStatement)    \
  X(kNoColon)            \
  X(kCompoundAssignment) \
  X(kNoSuchOperator)     \
  X(kIgnoredText)        \
  X(kNoEffect)           \
  X(kStrayIndent)        \
  X(kIndent)             \
  X(kBlockCut)           \
  X(kEmptyBlock)         \
  X(kContinuation)       \
  X(kUnreachable)        \
  X(kTopLevelReturn)     \
  X(kUndefinedName)      \
  X(kSomePaths)          \
  X(kLostAssignment)     \
  X(kProgramHeader)      \
  X(kUnclosedText)       \
  X(kTextNumber)         \
  X(kBadName)            \
  X(kBadHeader)          \
  X(kImport)             \
  X(kUnbalanced)         \
  X(kEndlessLoop)        \
  X(kCapacity)           \
  X(kDuplicateFunction)  \
  X(kShadowedFunction)   \
  X(kWriterArgs)

#define LUVEX_DECLARE_RULE(rule) extern const Rule rule;
LUVEX_RULES(LUVEX_DECLARE_RULE)
#undef LUVEX_DECLARE_RULE

namespace {
#define LUVEX_ROW(rule) &rule,
const Rule* const kTable[] = {LUVEX_RULES(LUVEX_ROW)};
#undef LUVEX_ROW
}  // namespace

}  // namespace rules

std::span<const Rule* const> rule_table() {
  return rules::kTable;
}

}  // namespace luvex::lint
