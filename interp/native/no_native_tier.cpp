// A build without the assembler library, or for another processor: the VM does all the work.
#include "interp/native/native_tier.h"

namespace luvex {

bool native_tier_built() { return false; }

double native_invoke(const NativeFunction&, NativeCtx*, const Value*) { return 0; }

std::unique_ptr<NativeTier> NativeTier::create(Runtime&, NumericForms&) { return nullptr; }

}  // namespace luvex
