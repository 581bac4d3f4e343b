// The numeric forms as x86-64 machine code, made with the assembler library's compiler (which
// assigns the machine registers) and placed in pages of our own that are never writable and
// executable at once.
#include "interp/native/native_tier.h"

#include <sys/mman.h>
#include <unistd.h>

#include <asmjit/x86.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "interp/ops.h"
#include "mathbridge/qor_mathbridge.h"

namespace luvex {
namespace {

using namespace asmjit;

// The operations the code calls, each the one the VM's executor uses.
int same_text(double a, double b) { return same_number_text(a, b) ? 1 : 0; }
double remainder_call(double a, double b) { return remainder_of(a, b); }
// The standard fmin, fmax and pow are overloaded, so these wrappers fix the double form and give
// the emitted code one plain address to call.
double fmin_call(double a, double b) { return std::fmin(a, b); }
double fmax_call(double a, double b) { return std::fmax(a, b); }
double pow_call(double a, double b) { return std::pow(a, b); }
double sin_call(double x) { return qor_sin_compat(x); }
double cos_call(double x) { return qor_cos_compat(x); }
// The line is set before the event is raised, so that whatever handles the event finds the loop's
// own line in the runtime.
void loop_cap_call(Runtime* rt, std::size_t line) {
  rt->line = line;
  trace_event(*rt, TraceEvent::LoopCap, {});
}

// Executable pages: each block of code is copied into pages mapped readable and writable, which
// are then made readable and executable, and unmapped with the tier.
class CodePages {
 public:
  CodePages() = default;
  // Copying is ruled out because the destructor unmaps: two copies would unmap the same pages
  // twice.
  CodePages(const CodePages&) = delete;
  CodePages& operator=(const CodePages&) = delete;
  ~CodePages() {
    for (const auto& [at, size] : maps_) munmap(at, size);
  }

  // The code's address once placed; its entry is at `entry`.
  void* place(CodeHolder& code, const Label& entry) {
    // Flattening gives the sections their offsets and then the links between them are filled in.
    // Both must come before the size, the relocation and the label offset below are asked for.
    if (code.flatten() != kErrorOk || code.resolveUnresolvedLinks() != kErrorOk) return nullptr;
    std::size_t size = code.codeSize();
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, since protection works by the page: with pages of 4096 bytes, 5000
    // bytes of code give (5000 + 4095) / 4096 = 2 pages, 8192 bytes.
    std::size_t len = (size + page - 1) / page * page;
    // mmap refuses a length of zero, so empty code ends here.
    if (len == 0) return nullptr;
    void* at = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    // Relocation needs the final address, so the pages are mapped first. The copy must be made
    // while they are writable; mprotect then swaps the right to write for the right to execute. If
    // one of the three fails, the pages are unmapped at once and nothing is recorded.
    if (code.relocateToBase(reinterpret_cast<std::uint64_t>(at)) != kErrorOk ||
        code.copyFlattenedData(at, len, CopySectionFlags::kPadTargetBuffer) != kErrorOk ||
        mprotect(at, len, PROT_READ | PROT_EXEC) != 0) {
      munmap(at, len);
      return nullptr;
    }
    // Recorded only when the code is in place, so the destructor unmaps each block once and failed
    // ones not again.
    maps_.emplace_back(at, len);
    // The entry need not be the first byte of the block, hence the label's offset.
    return static_cast<char*>(at) + code.labelOffsetFromBase(entry);
  }

 private:
  std::vector<std::pair<void*, std::size_t>> maps_;
};

// Must agree with native_invoke, whose widest call passes eight numbers. A function with more
// parameters gets no node, and so no machine code.
constexpr std::int32_t kMaxNativeParams = 8;

// The shape shared by a function's node, the calls to it and the casts in native_invoke: the
// context pointer first, then the numbers, with a double as result. Parameter k is therefore
// argument k + 1. Changing one of these places means changing them all.
FuncSignatureBuilder function_signature(std::int32_t nparams) {
  FuncSignatureBuilder sig(CallConvId::kHost);
  sig.setRet(TypeId::kFloat64);
  sig.addArg(TypeId::kIntPtr);
  for (std::int32_t k = 0; k < nparams; ++k) sig.addArg(TypeId::kFloat64);
  return sig;
}

// One block of machine code: a region or a function, with every function it calls.
class Unit {
 public:
  Unit(Runtime& rt, NumericForms& forms, x86::Compiler& cc) : rt_(rt), forms_(forms), cc_(cc) {
    nodes_.assign(rt.funcs.size(), nullptr);
  }

  bool ok() const { return ok_; }

  // The node of function f, made the first time it is called; false when f has no machine code.
  FuncNode* node_of(std::int32_t f) {
    auto k = static_cast<std::size_t>(f);
    if (nodes_[k] != nullptr) return nodes_[k];
    const NumProgram* p = forms_.function(f);
    if (p == nullptr || p->nparams > kMaxNativeParams) return nullptr;
    FuncNode* node = nullptr;
    if (cc_.newFuncNode(&node, function_signature(p->nparams)) != kErrorOk) return nullptr;
    // Recorded before the body is emitted, so a function that calls itself, or two that call each
    // other, find the existing node instead of asking for another. The body has to wait in
    // pending_, because the function being emitted now must be ended first.
    nodes_[k] = node;
    pending_.push_back(f);
    return node;
  }

  // Emits the functions called so far, and those they call.
  bool rest();

  bool region(const NumProgram& p, Label& entry);
  bool function(const NumProgram& p, FuncNode* node);

 private:
  friend class Body;
  Runtime& rt_;
  NumericForms& forms_;
  x86::Compiler& cc_;
  // By function index, null until the first call to that function is met.
  std::vector<FuncNode*> nodes_;
  // Functions that have a node but no body yet; rest() empties it.
  std::vector<std::int32_t> pending_;
  bool ok_ = true;
};

// The code of one program's steps.
class Body {
 public:
  Body(Unit& unit, const NumProgram& p, bool region)
      : u_(unit), cc_(unit.cc_), rt_(unit.rt_), p_(p), region_(region) {}

  // Makes the registers, loads the values the code starts from, then emits the steps in order, so
  // that a step which does not jump runs on into the next, and last the tails. The node must
  // already be added to the compiler. False means some step has no machine form, and then the
  // whole unit is given up.
  bool emit(FuncNode* node) {
    ctx_ = cc_.newIntPtr("ctx");
    node->setArg(0, ctx_);
    for (std::int32_t k = 0; k < p_.slots; ++k) {
      // Both vectors are filled for each slot so that the slot number indexes either one; a slot
      // of another type gets an empty entry in truths_.
      slots_.push_back(cc_.newXmmSd());
      // A truth lives in a general register as 0 or 1.
      truths_.push_back(p_.slot_types[static_cast<std::size_t>(k)] == NumType::Truth ? cc_.newInt32()
                                                                                     : x86::Gp());
    }
    for (std::size_t k = 0; k < p_.vars.size(); ++k) vars_.push_back(cc_.newXmmSd());
    for (std::size_t k = 0; k < p_.loops.size(); ++k) {
      runs_.push_back(cc_.newInt64());
      checks_.push_back(cc_.newInt64());
      // Writing the low 32 bits clears the whole 64-bit register on x86-64. The zero matters for
      // loops not yet entered: a hand back from a region stores the counts of all loops, whether
      // they have run or not.
      cc_.xor_(runs_.back().r32(), runs_.back().r32());
      cc_.xor_(checks_.back().r32(), checks_.back().r32());
    }
    // All labels exist before the first step is emitted, so that a step can jump forward to one
    // that has no code yet.
    for (std::size_t k = 0; k < p_.steps.size(); ++k) labels_.push_back(cc_.newLabel());
    if (region_) {
      x86::Gp values = cc_.newIntPtr();
      cc_.mov(values, x86::qword_ptr(ctx_, offsetof(NativeCtx, values)));
      for (std::size_t k = 0; k < vars_.size(); ++k) {
        // Variables are doubles side by side: variable 3 is read at byte 24.
        cc_.movsd(vars_[k], x86::qword_ptr(values, static_cast<std::int32_t>(8 * k)));
      }
      x86::Gp loops = cc_.newIntPtr();
      cc_.mov(loops, x86::qword_ptr(ctx_, offsetof(NativeCtx, loops)));
      // The outer loop goes on with the runs it has already made. Starting at its head, and not at
      // its entry, keeps these two from being reset.
      cc_.mov(runs_[0], x86::qword_ptr(loops, 0));
      cc_.mov(checks_[0], x86::qword_ptr(loops, 8));
      cc_.jmp(labels_[static_cast<std::size_t>(p_.loops[0].head)]);
    } else {
      for (std::int32_t k = 0; k < p_.nparams; ++k) {
        // Parameters take the first slots; argument 0 is the context, hence the shift by one.
        node->setArg(static_cast<std::size_t>(k) + 1, slots_[static_cast<std::size_t>(k)]);
      }
      fail_ = cc_.newLabel();
    }
    for (std::size_t k = 0; k < p_.steps.size(); ++k) {
      cc_.bind(labels_[k]);
      if (!step(static_cast<std::int32_t>(k))) return false;
    }
    // The ends of loops that stop at their cap, and the failures, out of the way of the steps.
    for (auto& [label, fn] : tails_) {
      cc_.bind(label);
      fn();
    }
    if (!region_) {
      cc_.bind(fail_);
      // A failed function returns through its callers one by one: each tests this flag right after
      // its call and goes to its own failure. The zero returned with it is not used as a result.
      cc_.mov(x86::dword_ptr(ctx_, offsetof(NativeCtx, failed)), 1);
      x86::Xmm zero = cc_.newXmmSd();
      cc_.xorpd(zero, zero);
      cc_.ret(zero);
    }
    return true;
  }

 private:
  x86::Mem constant(double v) { return cc_.newDoubleConst(ConstPoolScope::kLocal, v); }
  x86::Mem mask(std::uint64_t bits) {
    // andpd and xorpd read 16 bytes from memory, so the pattern is stored twice. Only the low half
    // bears on the number.
    std::uint64_t both[2] = {bits, bits};
    return cc_.newConst(ConstPoolScope::kLocal, both, 16);
  }
  x86::Mem global(const void* at) {
    x86::Gp p = cc_.newIntPtr();
    // The address itself is written into the code, so the runtime must stay where it is for as
    // long as the code may run.
    cc_.mov(p, imm(reinterpret_cast<std::intptr_t>(at)));
    return x86::qword_ptr(p);
  }

  // The operand in a register: slots and variables are their own; a constant is loaded.
  bool truth_slot(const NumArg& a) const {
    // Only slots have a general register for a truth; variables and constants go through the
    // floating-point registers.
    return a.where == NumWhere::Slot && p_.slot_types[static_cast<std::size_t>(a.index)] == NumType::Truth;
  }

  // For a slot or variable the result is its own register and not a copy, so a caller that writes
  // to it changes the operand. Use copy() to compute in place.
  x86::Xmm in(const NumArg& a) {
    if (truth_slot(a)) {
      // A truth read as a number: 0 or 1.
      x86::Xmm t = cc_.newXmmSd();
      // The conversion writes only the low half of the register and keeps the rest, so clearing
      // first frees it from whatever the register held before.
      cc_.xorpd(t, t);
      cc_.cvtsi2sd(t, truths_[static_cast<std::size_t>(a.index)]);
      return t;
    }
    switch (a.where) {
      case NumWhere::Slot: return slots_[static_cast<std::size_t>(a.index)];
      case NumWhere::Var: return vars_[static_cast<std::size_t>(a.index)];
      case NumWhere::Const: {
        x86::Xmm t = cc_.newXmmSd();
        cc_.movsd(t, constant(p_.consts[static_cast<std::size_t>(a.index)]));
        return t;
      }
    }
    return slots_[0];
  }
  // For number results. The value of a truth slot is read from truths_, so steps that yield a
  // truth write there instead.
  x86::Xmm out(const NumArg& a) {
    return a.where == NumWhere::Var ? vars_[static_cast<std::size_t>(a.index)]
                                    : slots_[static_cast<std::size_t>(a.index)];
  }
  // A copy of the operand in a new register, to compute in.
  x86::Xmm copy(const NumArg& a) {
    x86::Xmm t = cc_.newXmmSd();
    if (a.where == NumWhere::Const) {
      cc_.movsd(t, constant(p_.consts[static_cast<std::size_t>(a.index)]));
    } else {
      cc_.movapd(t, in(a));
    }
    return t;
  }

  // The function runs after the last step has been emitted, when the locals of the step that
  // registered it are gone: capture by value.
  void later(Label label, std::function<void()> fn) { tails_.emplace_back(label, std::move(fn)); }

  // The bits of a number, through memory: the library would write a move from a register that
  // it keeps in memory as an MMX instruction.
  x86::Gp bits(x86::Xmm x) {
    x86::Mem slot = cc_.newStack(8, 8);
    cc_.movsd(slot, x);
    x86::Gp g = cc_.newInt64();
    cc_.mov(g, slot);
    return g;
  }

  // Goes on when x is an integer of magnitude below 1e15; jumps to `other` otherwise.
  void small_integer(x86::Xmm x, Label other) {
    x86::Gp i = cc_.newInt64();
    x86::Xmm back = cc_.newXmmSd();
    // Truncates, converts back and compares: 2.5 becomes 2, then 2.0, which differs, so it goes to
    // `other`. Numbers too large for 64 bits, and NaN, convert to the lowest 64-bit integer, which
    // the range test below also turns away.
    cc_.cvttsd2si(i, x);
    cc_.xorpd(back, back);
    cc_.cvtsi2sd(back, i);
    cc_.ucomisd(back, x);
    // An unordered compare sets the zero flag too, so jne alone would take a NaN for equal here.
    cc_.jp(other);
    cc_.jne(other);
    x86::Gp limit = cc_.newInt64();
    // A compare takes an immediate of at most 32 bits, so the limit needs a register; negating it
    // then gives the lower bound.
    cc_.mov(limit, imm(std::int64_t{999999999999999}));
    cc_.cmp(i, limit);
    cc_.jg(other);
    cc_.neg(limit);
    cc_.cmp(i, limit);
    cc_.jl(other);
  }

  // Jumps to `target` when the number or truth x is true (`when`) or false.
  void branch_truth(x86::Xmm x, NumType t, Label target, bool when) {
    x86::Xmm zero = cc_.newXmmSd();
    cc_.xorpd(zero, zero);
    cc_.ucomisd(x, zero);
    if (t == NumType::Truth) {
      // A truth is 0 or 1, so the unordered case needs no jump of its own.
      if (when) cc_.jne(target); else cc_.je(target);
      return;
    }
    // A number is true unless it equals zero: a NaN is true.
    if (when) {
      cc_.jp(target);
      cc_.jne(target);
    } else {
      Label skip = cc_.newLabel();
      // A NaN sets the zero flag as if it were equal to zero; without this jump past it, je would
      // treat it as false.
      cc_.jp(skip);
      cc_.je(target);
      cc_.bind(skip);
    }
  }

  // Jumps to `target` when comparison `op` of b and c holds (`when`) or does not.
  void branch_compare(Opcode op, const NumArg& b, NumType tb, const NumArg& c, NumType tc,
                      Label target, bool when) {
    x86::Xmm x = in(b);
    x86::Xmm y = in(c);
    switch (op) {
      case Opcode::Lt:
      case Opcode::Le:
        // The operands are swapped so that "less" can be tested as "above". For 1 < 2 this
        // compares 2 with 1, which clears carry and zero, and ja is taken. A NaN sets both flags,
        // so neither ja nor jae is taken; testing "below" in the plain order would make it true.
        cc_.ucomisd(y, x);
        break;
      case Opcode::Gt:
      case Opcode::Ge:
        cc_.ucomisd(x, y);
        break;
      default: {
        // == and != compare printed forms: equal bits print alike, others are asked.
        Label equal = cc_.newLabel();
        Label differ = cc_.newLabel();
        // The types are known while emitting, so no compare is made: a truth and a number are
        // unequal whatever they hold, even true and 1.
        if (tb != tc) {
          cc_.jmp(differ);
        } else if (tb == NumType::Truth) {
          cc_.ucomisd(x, y);
          cc_.je(equal);
          cc_.jmp(differ);
        } else {
          // Compared as bits, a NaN is equal to one with the same bits, where a floating-point
          // compare would call them unordered.
          x86::Gp gx = bits(x);
          x86::Gp gy = bits(y);
          cc_.cmp(gx, gy);
          cc_.je(equal);
          // Two different integers below 1e15 print differently.
          Label ask = cc_.newLabel();
          // Spares most loops over whole numbers the call: 3 and 4 are settled here, while 0.5
          // against 0.25 leaves for `ask` at the first test.
          small_integer(x, ask);
          small_integer(y, ask);
          cc_.jmp(differ);
          cc_.bind(ask);
          InvokeNode* call = nullptr;
          cc_.invoke(&call, imm(reinterpret_cast<void*>(&same_text)),
                     FuncSignatureT<int, double, double>(CallConvId::kHost));
          call->setArg(0, x);
          call->setArg(1, y);
          x86::Gp r = cc_.newInt32();
          call->setRet(0, r);
          cc_.test(r, r);
          cc_.jne(equal);
          cc_.jmp(differ);
        }
        // Equality leads to the target for == when it should hold and for != when it should not.
        // Example: UnlessCompare with != passes `when` false, false == false is true, and the jump
        // is taken on equal operands.
        bool on_equal = (op == Opcode::Eq) == when;
        Label done = cc_.newLabel();
        cc_.bind(equal);
        if (on_equal) cc_.jmp(target); else cc_.jmp(done);
        cc_.bind(differ);
        if (!on_equal) cc_.jmp(target);
        cc_.bind(done);
        return;
      }
    }
    bool strict = op == Opcode::Lt || op == Opcode::Gt;
    if (when) {
      if (strict) cc_.ja(target); else cc_.jae(target);
    } else {
      // The exact opposites of the two jumps above. A NaN sets the carry and zero flags, so both
      // are taken: a comparison with NaN does not hold.
      if (strict) cc_.jbe(target); else cc_.jb(target);
    }
  }

  // Sets truth slot a to 1 or 0 by a test made with `branch(label, when)`.
  template <class Branch>
  void truth_into(const NumArg& a, Branch branch) {
    // The answer is built in a register of its own and moved to slot a last, because a may also be
    // an operand that the test still has to read.
    x86::Gp t = cc_.newInt32();
    Label no = cc_.newLabel();
    cc_.xor_(t, t);
    branch(no, false);
    cc_.mov(t, 1);
    cc_.bind(no);
    cc_.mov(truths_[static_cast<std::size_t>(a.index)], t);
  }

  // The truth of an operand as 0 or 1 in a general register of its own.
  x86::Gp truth(const NumArg& a, NumType t) {
    x86::Gp g = cc_.newInt32();
    if (truth_slot(a)) {
      // Copied, since And, Or and Not compute in the register they get back and must not alter the
      // slot.
      cc_.mov(g, truths_[static_cast<std::size_t>(a.index)]);
      return g;
    }
    if (a.where == NumWhere::Const) {
      // Settled while emitting: the code just loads 0 or 1, and a NaN constant gives 1.
      double v = p_.consts[static_cast<std::size_t>(a.index)];
      cc_.mov(g, t == NumType::Truth ? (v != 0 ? 1 : 0) : (!(v == 0) ? 1 : 0));
      return g;
    }
    // A number is true unless it equals zero: a NaN is true.
    x86::Xmm x = in(a);
    x86::Xmm zero = cc_.newXmmSd();
    x86::Gp p = cc_.newInt32();
    cc_.xorpd(zero, zero);
    // Cleared before the compare: xor changes the flags, and setne and setp write only the low
    // byte, so leftover upper bits would end up in the result.
    cc_.xor_(g, g);
    cc_.xor_(p, p);
    cc_.ucomisd(x, zero);
    cc_.setne(g.r8());
    cc_.setp(p.r8());
    // For 5 the two bits are 1 and 0, for zero 0 and 0, and for NaN 0 and 1, as unordered sets
    // both the zero and parity flags. Their union is the truth.
    cc_.or_(g, p);
    return g;
  }

  // Jumps to `target` when the operand is false.
  void branch_false(const NumArg& a, NumType t, Label target) {
    if (truth_slot(a)) {
      cc_.test(truths_[static_cast<std::size_t>(a.index)], truths_[static_cast<std::size_t>(a.index)]);
      cc_.jz(target);
      return;
    }
    branch_truth(in(a), t, target, false);
  }

  // `fn` must take two doubles and return one, as nothing checks it here. No floating-point
  // register survives a call under the System V convention, so the compiler saves the live ones
  // around it; this is why calls are kept off the common paths where possible.
  x86::Xmm call2(void* fn, x86::Xmm a, x86::Xmm b) {
    InvokeNode* call = nullptr;
    cc_.invoke(&call, imm(fn), FuncSignatureT<double, double, double>(CallConvId::kHost));
    call->setArg(0, a);
    call->setArg(1, b);
    x86::Xmm r = cc_.newXmmSd();
    call->setRet(0, r);
    return r;
  }
  x86::Xmm call1(void* fn, x86::Xmm a) {
    InvokeNode* call = nullptr;
    cc_.invoke(&call, imm(fn), FuncSignatureT<double, double>(CallConvId::kHost));
    call->setArg(0, a);
    x86::Xmm r = cc_.newXmmSd();
    call->setRet(0, r);
    return r;
  }

  // The remainder of "%", as remainder_of (ops.h) computes it: for a divisor that is a whole
  // number below 2^52 and a dividend below 2^52, a - q * b with q the truncated quotient, moved
  // by one divisor when the rounded quotient was one too large; otherwise fmod.
  void remainder(const NumArg& a, const NumArg& b, const NumArg& c) {
    // With both magnitudes below this and a whole divisor, q * b is a whole number below 2^53,
    // which a double holds exactly.
    constexpr double kLimit = 4503599627370496.0;  // 2^52
    x86::Xmm x = in(b);
    bool known_c = c.where == NumWhere::Const;
    // A constant divisor gets no register; it is read from memory where it is used.
    x86::Xmm y = known_c ? x86::Xmm() : in(c);
    x86::Xmm r = cc_.newXmmSd();
    Label slow = cc_.newLabel();
    Label done = cc_.newLabel();
    bool known = c.where == NumWhere::Const;
    // The operands of fmod, kept in memory for the call out of the way of the steps: so that
    // the registers of the steps need not be kept there across it.
    x86::Mem kept = cc_.newStack(16, 8);
    // Stored before the first jump to `slow`, so that each way there finds both operands.
    cc_.movsd(kept, x);
    if (!known_c) cc_.movsd(kept.cloneAdjusted(8), y);
    double divisor = known ? p_.consts[static_cast<std::size_t>(c.index)] : 0;
    // A constant divisor is judged once, while emitting. If it does not qualify, the step is just
    // a jump to the call and no fast path is made.
    if (known && !is_remainder_divisor(divisor)) {
      cc_.jmp(slow);
    } else {
      x86::Xmm limit = cc_.newXmmSd();
      cc_.movsd(limit, constant(kLimit));
      x86::Xmm size = cc_.newXmmSd();
      cc_.movapd(size, x);
      // Clears the sign bit, which gives the magnitude.
      cc_.andpd(size, mask(0x7fffffffffffffffULL));
      cc_.ucomisd(size, limit);
      // Infinity is above the limit and leaves here. A NaN sets the carry flag, so jae lets it
      // pass and jp has to catch it.
      cc_.jae(slow);
      cc_.jp(slow);
      x86::Xmm mb = cc_.newXmmSd();
      // The divisor's magnitude, either a register or a constant in memory. The generic emit()
      // calls below accept both.
      Operand size_b = mb;
      if (known) {
        size_b = constant(std::fabs(divisor));
      } else {
        cc_.movapd(mb, y);
        cc_.andpd(mb, mask(0x7fffffffffffffffULL));
        cc_.ucomisd(mb, limit);
        cc_.jae(slow);
        cc_.jp(slow);
        x86::Gp ib = cc_.newInt64();
        x86::Xmm back = cc_.newXmmSd();
        cc_.cvttsd2si(ib, y);
        // Truncation to zero catches zero itself and fractions such as 0.5, so the division below
        // never has a zero divisor.
        cc_.test(ib, ib);
        cc_.je(slow);
        cc_.xorpd(back, back);
        cc_.cvtsi2sd(back, ib);
        cc_.ucomisd(back, y);
        // A divisor of 2.5 comes back as 2.0 and leaves here. No parity test is needed, since NaN
        // has already gone.
        cc_.jne(slow);
      }
      // q = trunc(a / b); r = a - q * b
      x86::Xmm q = cc_.newXmmSd();
      // For -7 % 3: -7 / 3 is about -2.33, truncated to -2; -2 * 3 is -6, and -7 - (-6) leaves -1.
      // Its sign agrees with the dividend, so no divisor is added or taken away.
      cc_.movapd(q, x);
      if (known) cc_.divsd(q, constant(divisor)); else cc_.divsd(q, y);
      x86::Gp iq = cc_.newInt64();
      cc_.cvttsd2si(iq, q);
      cc_.xorpd(q, q);
      cc_.cvtsi2sd(q, iq);
      if (known) cc_.mulsd(q, constant(divisor)); else cc_.mulsd(q, y);
      // x may be a slot's own register, so the subtraction is made in r.
      cc_.movapd(r, x);
      cc_.subsd(r, q);
      x86::Xmm zero = cc_.newXmmSd();
      cc_.xorpd(zero, zero);
      Label negative = cc_.newLabel();
      Label settle = cc_.newLabel();
      cc_.ucomisd(x, zero);
      cc_.jb(negative);
      // a >= 0: a negative r is one divisor short.
      cc_.ucomisd(zero, r);
      cc_.jbe(settle);
      cc_.emit(x86::Inst::kIdAddsd, r, size_b);
      cc_.jmp(settle);
      cc_.bind(negative);
      cc_.ucomisd(r, zero);
      cc_.jbe(settle);
      cc_.emit(x86::Inst::kIdSubsd, r, size_b);
      cc_.bind(settle);
      // A zero remainder has the sign of the dividend.
      cc_.ucomisd(r, zero);
      cc_.jne(done);
      cc_.movapd(r, x);
      cc_.andpd(r, mask(0x8000000000000000ULL));
      cc_.jmp(done);
    }
    later(slow, [this, kept, r, done, c, known_c] {
      x86::Xmm x2 = cc_.newXmmSd();
      cc_.movsd(x2, kept);
      x86::Xmm y2 = cc_.newXmmSd();
      if (known_c) {
        cc_.movsd(y2, constant(p_.consts[static_cast<std::size_t>(c.index)]));
      } else {
        cc_.movsd(y2, kept.cloneAdjusted(8));
      }
      x86::Xmm s = call2(reinterpret_cast<void*>(&remainder_call), x2, y2);
      // Both paths leave the result in r, the register read after `done`.
      cc_.movapd(r, s);
      cc_.jmp(done);
    });
    cc_.bind(done);
    // Slot a is written last, because it may be the same as b or c.
    cc_.movapd(out(a), r);
  }

  // fmin and fmax: the smaller or larger of two ordered, unequal numbers; equal ones and NaNs as
  // the C library decides.
  void min_max(const NumArg& a, x86::Xmm x, x86::Xmm y, bool min) {
    // A separate register, since the result's own may be that of x or y.
    x86::Xmm r = cc_.newXmmSd();
    Label slow = cc_.newLabel();
    Label take_x = cc_.newLabel();
    Label done = cc_.newLabel();
    cc_.ucomisd(x, y);
    cc_.jp(slow);
    // Zeros of different sign compare equal, so they too are left to the library. For min(3, 5)
    // neither jump is taken, 3 is below 5, and x is the result.
    cc_.je(slow);
    if (min) cc_.jb(take_x); else cc_.ja(take_x);
    cc_.movapd(r, y);
    cc_.jmp(done);
    cc_.bind(take_x);
    cc_.movapd(r, x);
    cc_.jmp(done);
    cc_.bind(slow);
    // This call stands between the steps and not in a tail, so x and y can be passed from their
    // registers.
    x86::Xmm s = call2(reinterpret_cast<void*>(min ? &fmin_call : &fmax_call), x, y);
    cc_.movapd(r, s);
    cc_.bind(done);
    cc_.movapd(out(a), r);
  }

  void builtin(const NumStep& s) {
    auto which = static_cast<NumBuiltin>(s.callee);
    // Arguments lie in consecutive slots from s.c.index on. Min, Max and Pow read two of them
    // without looking at the count, so the program must supply two.
    auto arg = [&](std::int32_t k) { return in(NumArg{NumWhere::Slot, s.c.index + k}); };
    x86::Xmm first = cc_.newXmmSd();
    // A copy, because Abs clears the sign in place and must leave the argument slot as it was.
    // With no arguments it is zero.
    if (s.count > 0) cc_.movapd(first, arg(0)); else cc_.xorpd(first, first);
    switch (which) {
      case NumBuiltin::Abs:
        cc_.andpd(first, mask(0x7fffffffffffffffULL));
        cc_.movapd(out(s.a), first);
        return;
      case NumBuiltin::Sqrt: {
        x86::Xmm r = cc_.newXmmSd();
        cc_.sqrtsd(r, first);
        cc_.movapd(out(s.a), r);
        return;
      }
      case NumBuiltin::Min: min_max(s.a, arg(0), arg(1), true); return;
      case NumBuiltin::Max: min_max(s.a, arg(0), arg(1), false); return;
      case NumBuiltin::Pow: {
        x86::Xmm r = call2(reinterpret_cast<void*>(&pow_call), arg(0), arg(1));
        cc_.movapd(out(s.a), r);
        return;
      }
      case NumBuiltin::Sin:
      case NumBuiltin::Cos: {
        x86::Xmm r = call1(reinterpret_cast<void*>(which == NumBuiltin::Sin ? &sin_call : &cos_call), first);
        cc_.movapd(out(s.a), r);
        return;
      }
    }
  }

  // The code that stops after a call that cannot be made at step k.
  Label failure(std::int32_t k) {
    // The failures of a function can share one label, as they only set a flag. In a region each
    // failing step needs its own code, because the step's number has to be reported.
    if (!region_) return fail_;
    Label label = cc_.newLabel();
    later(label, [this, k] {
      store_back();
      x86::Gp loops = cc_.newIntPtr();
      cc_.mov(loops, x86::qword_ptr(ctx_, offsetof(NativeCtx, loops)));
      for (std::size_t l = 0; l < runs_.size(); ++l) {
        // Runs and check of loop l lie side by side, 16 bytes per loop: loop 2 is at bytes 32 and
        // 40. run_loop reads them back in the same layout.
        cc_.mov(x86::qword_ptr(loops, static_cast<std::int32_t>(16 * l)), runs_[l]);
        cc_.mov(x86::qword_ptr(loops, static_cast<std::int32_t>(16 * l + 8)), checks_[l]);
      }
      cc_.mov(x86::dword_ptr(ctx_, offsetof(NativeCtx, hand_step)), k);
      x86::Gp one = cc_.newInt32();
      // A region returns 1 when it hands over to the VM before its loop has ended, and 0 when the
      // loop is done.
      cc_.mov(one, 1);
      cc_.ret(one);
    });
    return label;
  }

  void store_back() {
    x86::Gp values = cc_.newIntPtr();
    cc_.mov(values, x86::qword_ptr(ctx_, offsetof(NativeCtx, values)));
    for (std::size_t k = 0; k < vars_.size(); ++k) {
      // Variables that no step writes still have their value in the array. A step that writes a
      // variable not marked in `written` would lose its result here.
      if (p_.written[k]) cc_.movsd(x86::qword_ptr(values, static_cast<std::int32_t>(8 * k)), vars_[k]);
    }
  }

  // The end of loop l: its runs count as steps and the code goes on at `target`; the region's
  // own loop ends the region.
  void end_loop(std::int32_t l, std::int32_t target) {
    // The outer loop's runs are not added to loop_steps; they go back to the caller in the loops
    // array, from which run_loop copies them into the region.
    if (region_ && l == 0) {
      store_back();
      x86::Gp loops = cc_.newIntPtr();
      cc_.mov(loops, x86::qword_ptr(ctx_, offsetof(NativeCtx, loops)));
      cc_.mov(x86::qword_ptr(loops, 0), runs_[0]);
      cc_.mov(x86::qword_ptr(loops, 8), checks_[0]);
      x86::Gp zero = cc_.newInt32();
      cc_.xor_(zero, zero);
      cc_.ret(zero);
      return;
    }
    // While a loop runs, its count is only in a register. It reaches loop_steps here, or at a
    // Return from inside the loop.
    cc_.add(global(&rt_.loop_steps), runs_[static_cast<std::size_t>(l)]);
    cc_.jmp(labels_[static_cast<std::size_t>(target)]);
  }

  // The head's look at the runs: past the cap, or out of steps after the first run, the loop
  // stops; otherwise its next look is at the cap.
  void head(const NumStep& s) {
    auto l = static_cast<std::size_t>(s.loop);
    Label on = cc_.newLabel();
    Label stop = cc_.newLabel();
    // With a cap of 1000, entry sets the check to 1. Run count 0 is below it and passes. At 1 the
    // cap and the step limit are tested and the check becomes 1000, so later heads cost one
    // compare until the cap is reached. With a cap of 0 the check is 0 and the loop stops before
    // its first run.
    cc_.cmp(runs_[l], checks_[l]);
    cc_.jl(on);
    x86::Gp cap = cc_.newInt64();
    // The cap and the step limit are written into the code as they stand now; later changes to
    // them in the runtime do not reach code already made.
    cc_.mov(cap, imm(static_cast<std::int64_t>(rt_.max_loop_runs)));
    cc_.cmp(runs_[l], cap);
    cc_.jge(stop);
    // The largest value means no limit, and then no test is emitted.
    if (rt_.max_steps != UINT64_MAX) {
      x86::Gp taken = cc_.newInt64();
      cc_.mov(taken, global(&rt_.loop_steps));
      cc_.add(taken, global(&rt_.next_serial));
      x86::Gp most = cc_.newInt64();
      cc_.mov(most, imm(static_cast<std::int64_t>(rt_.max_steps)));
      cc_.cmp(taken, most);
      // An unsigned jump, as the limit is unsigned and the cast above keeps its bits.
      cc_.jae(stop);
    }
    cc_.mov(checks_[l], cap);
    std::int32_t loop = s.loop;
    std::int32_t target = s.target;
    later(stop, [this, loop, target] {
      // Looked at while emitting: without a trace the code contains no call to report the cap.
      if (rt_.trace != nullptr) {
        x86::Gp r = cc_.newIntPtr();
        x86::Gp line = cc_.newIntPtr();
        cc_.mov(r, imm(reinterpret_cast<std::intptr_t>(&rt_)));
        cc_.mov(line, imm(static_cast<std::int64_t>(p_.loops[static_cast<std::size_t>(loop)].line)));
        InvokeNode* call = nullptr;
        cc_.invoke(&call, imm(reinterpret_cast<void*>(&loop_cap_call)),
                   FuncSignatureT<void, Runtime*, std::size_t>(CallConvId::kHost));
        call->setArg(0, r);
        call->setArg(1, line);
      }
      end_loop(loop, target);
    });
    cc_.bind(on);
  }

  // A loop's exit taken by a test at the head.
  Label exit_of(const NumStep& s) {
    Label label = cc_.newLabel();
    std::int32_t loop = s.loop;
    std::int32_t target = s.target;
    later(label, [this, loop, target] { end_loop(loop, target); });
    return label;
  }

  bool user_call(std::int32_t k, const NumStep& s) {
    if (s.inlined) return inlined_call(k, s);
    FuncNode* callee = u_.node_of(s.callee);
    // One callee without machine code makes the whole unit fail, since the code has no way to call
    // into the VM.
    if (callee == nullptr) return false;
    const NumProgram& cp = *u_.forms_.function(s.callee);
    Label fail = failure(k);
    x86::Gp t = cc_.newInt64();
    // All the tests come before the first change to the context or the serial, so a call that is
    // refused leaves depth, room and count as they were.
    cc_.mov(t, x86::qword_ptr(ctx_, offsetof(NativeCtx, depth)));
    cc_.cmp(t, x86::qword_ptr(ctx_, offsetof(NativeCtx, max_depth)));
    cc_.jge(fail);
    std::int32_t need = cp.nparams + cp.nlocals;
    x86::Gp room = cc_.newInt64();
    cc_.mov(room, x86::qword_ptr(ctx_, offsetof(NativeCtx, room)));
    // The room left once the callee's parameters and locals are taken. A callee with 2 parameters
    // and 3 locals needs 5; with room for 4 the result is -1 and the call fails.
    cc_.sub(room, need);
    cc_.jl(fail);
    if (rt_.max_steps != UINT64_MAX) {
      x86::Gp taken = cc_.newInt64();
      cc_.mov(taken, global(&rt_.loop_steps));
      cc_.add(taken, global(&rt_.next_serial));
      x86::Gp most = cc_.newInt64();
      cc_.mov(most, imm(static_cast<std::int64_t>(rt_.max_steps)));
      cc_.cmp(taken, most);
      cc_.jae(fail);
    }
    cc_.inc(t);
    cc_.mov(x86::qword_ptr(ctx_, offsetof(NativeCtx, depth)), t);
    cc_.mov(x86::qword_ptr(ctx_, offsetof(NativeCtx, room)), room);
    cc_.inc(global(&rt_.next_serial));
    InvokeNode* call = nullptr;
    cc_.invoke(&call, callee->label(), function_signature(cp.nparams));
    call->setArg(0, ctx_);
    for (std::int32_t j = 0; j < cp.nparams; ++j) {
      call->setArg(static_cast<std::size_t>(j) + 1, slots_[static_cast<std::size_t>(s.c.index + j)]);
    }
    x86::Xmm r = cc_.newXmmSd();
    call->setRet(0, r);
    // Depth and room are given back before the failure flag is tested, so they balance on the
    // failing path too.
    cc_.dec(x86::qword_ptr(ctx_, offsetof(NativeCtx, depth)));
    cc_.add(x86::qword_ptr(ctx_, offsetof(NativeCtx, room)), need);
    cc_.cmp(x86::dword_ptr(ctx_, offsetof(NativeCtx, failed)), 0);
    // The callee's failure becomes this step's: a function passes it on to its caller, a region
    // hands over at step k.
    cc_.jne(fail);
    cc_.movapd(out(s.a), r);
    return true;
  }

  // A call whose callee's steps follow: made when the VM would make it, and counted.
  bool inlined_call(std::int32_t k, const NumStep& s) {
    const NumProgram& cp = *u_.forms_.function(s.callee);
    Label fail = failure(k);
    x86::Gp t = cc_.newInt64();
    // Tested but not changed: the callee's steps run within this body, with no return at which to
    // undo a change.
    cc_.mov(t, x86::qword_ptr(ctx_, offsetof(NativeCtx, depth)));
    cc_.cmp(t, x86::qword_ptr(ctx_, offsetof(NativeCtx, max_depth)));
    cc_.jge(fail);
    cc_.cmp(x86::qword_ptr(ctx_, offsetof(NativeCtx, room)), cp.nparams + cp.nlocals);
    cc_.jl(fail);
    if (rt_.max_steps != UINT64_MAX) {
      x86::Gp taken = cc_.newInt64();
      cc_.mov(taken, global(&rt_.loop_steps));
      cc_.add(taken, global(&rt_.next_serial));
      x86::Gp most = cc_.newInt64();
      cc_.mov(most, imm(static_cast<std::int64_t>(rt_.max_steps)));
      cc_.cmp(taken, most);
      cc_.jae(fail);
    }
    // Counted like a real call, so that serials come out the same whether or not the callee was
    // inlined.
    cc_.inc(global(&rt_.next_serial));
    return true;
  }

  bool step(std::int32_t k) {
    const NumStep& s = p_.steps[static_cast<std::size_t>(k)];
    // Notes the counters at a step where execution can be taken up again. On a hand back run_loop
    // restores them, which undoes what was counted since; without this, work done again from that
    // point would be counted twice.
    if (s.resume && region_) {
      x86::Gp t = cc_.newInt64();
      cc_.mov(t, global(&rt_.next_serial));
      cc_.mov(x86::qword_ptr(ctx_, offsetof(NativeCtx, line_serial)), t);
      cc_.mov(t, global(&rt_.loop_steps));
      cc_.mov(x86::qword_ptr(ctx_, offsetof(NativeCtx, line_steps)), t);
    }
    // Looked up only when called, as steps that do not jump need not have a valid target.
    auto target = [&] { return labels_[static_cast<std::size_t>(s.target)]; };
    switch (s.op) {
      case Opcode::Move:
        if (truth_slot(s.a)) {
          // Also serves a number moved into a truth slot: it is reduced to 0 or 1 on the way.
          cc_.mov(truths_[static_cast<std::size_t>(s.a.index)], truth(s.b, s.tb));
          return true;
        }
        if (s.b.where == NumWhere::Const) {
          cc_.movsd(out(s.a), constant(p_.consts[static_cast<std::size_t>(s.b.index)]));
        } else {
          cc_.movapd(out(s.a), in(s.b));
        }
        return true;
      case Opcode::Add:
      case Opcode::Sub:
      case Opcode::Mul:
      case Opcode::Div: {
        // Computed in place unless the result overwrites the right operand first.
        bool in_place = !(s.c.where == s.a.where && s.c.index == s.a.index && s.c.where != NumWhere::Const);
        x86::Xmm t = in_place ? out(s.a) : cc_.newXmmSd();
        if (s.b.where == NumWhere::Const) {
          cc_.movsd(t, constant(p_.consts[static_cast<std::size_t>(s.b.index)]));
        } else if (!(s.b.where == s.a.where && s.b.index == s.a.index)) {
          cc_.movapd(t, in(s.b));
        }
        // A constant is read where it is kept.
        Operand y = s.c.where == NumWhere::Const
                        ? Operand(constant(p_.consts[static_cast<std::size_t>(s.c.index)]))
                        : Operand(in(s.c));
        switch (s.op) {
          case Opcode::Add: cc_.emit(x86::Inst::kIdAddsd, t, y); break;
          case Opcode::Sub: cc_.emit(x86::Inst::kIdSubsd, t, y); break;
          case Opcode::Mul: cc_.emit(x86::Inst::kIdMulsd, t, y); break;
          default: cc_.emit(x86::Inst::kIdDivsd, t, y); break;
        }
        if (!in_place) cc_.movapd(out(s.a), t);
        return true;
      }
      case Opcode::Mod: remainder(s.a, s.b, s.c); return true;
      case Opcode::Ge:
      case Opcode::Le:
      case Opcode::Gt:
      case Opcode::Lt: {
        // Above, or above or equal, after comparing in the right order: false on a NaN.
        x86::Xmm x = in(s.b);
        x86::Xmm y = in(s.c);
        x86::Gp t = cc_.newInt32();
        cc_.xor_(t, t);
        if (s.op == Opcode::Lt || s.op == Opcode::Le) cc_.ucomisd(y, x); else cc_.ucomisd(x, y);
        if (s.op == Opcode::Lt || s.op == Opcode::Gt) cc_.seta(t.r8()); else cc_.setae(t.r8());
        cc_.mov(truths_[static_cast<std::size_t>(s.a.index)], t);
        return true;
      }
      case Opcode::Eq:
      case Opcode::Ne:
        truth_into(s.a, [&](Label l, bool when) { branch_compare(s.op, s.b, s.tb, s.c, s.tc, l, when); });
        return true;
      case Opcode::And:
      case Opcode::Or: {
        // Both operands are already computed values, so both are read and no jump is needed.
        x86::Gp t = truth(s.b, s.tb);
        x86::Gp u = truth(s.c, s.tc);
        if (s.op == Opcode::And) cc_.and_(t, u); else cc_.or_(t, u);
        cc_.mov(truths_[static_cast<std::size_t>(s.a.index)], t);
        return true;
      }
      case Opcode::Neg: {
        x86::Xmm t = copy(s.b);
        // Flips the sign bit, so 0 becomes -0; subtracting from zero would give +0.
        cc_.xorpd(t, mask(0x8000000000000000ULL));
        cc_.movapd(out(s.a), t);
        return true;
      }
      case Opcode::Not: {
        x86::Gp t = truth(s.b, s.tb);
        cc_.xor_(t, 1);
        cc_.mov(truths_[static_cast<std::size_t>(s.a.index)], t);
        return true;
      }
      case Opcode::CallBuiltin: builtin(s); return true;
      case Opcode::Append: {
        x86::Xmm t = copy(s.a);
        // Added one at a time in slot order, since the order of floating-point additions can
        // change the sum.
        for (std::int32_t j = 0; j < s.count; ++j) cc_.addsd(t, in(NumArg{NumWhere::Slot, s.c.index + j}));
        cc_.movapd(out(s.a), t);
        return true;
      }
      case Opcode::Call: return user_call(k, s);
      case Opcode::Next:
      case Opcode::Goto:
        // The next step's code follows directly, so a jump to it would be wasted.
        if (s.target != k + 1) cc_.jmp(target());
        return true;
      case Opcode::Unless: branch_false(s.b, s.tb, target()); return true;
      case Opcode::UnlessCompare: branch_compare(s.compare, s.b, s.tb, s.c, s.tc, target(), false); return true;
      case Opcode::LoopEnter: {
        auto l = static_cast<std::size_t>(s.loop);
        cc_.xor_(runs_[l].r32(), runs_[l].r32());
        // Makes the head look after the first run, or at once when the cap is below 1.
        cc_.mov(checks_[l], imm(static_cast<std::int64_t>(std::min(1L, rt_.max_loop_runs))));
        return true;
      }
      case Opcode::LoopHead: head(s); return true;
      case Opcode::LoopTest:
        branch_false(s.b, s.tb, exit_of(s));
        // Counted after the test has passed, so the count is the number of runs begun and the
        // failing last test adds nothing.
        cc_.inc(runs_[static_cast<std::size_t>(s.loop)]);
        return true;
      case Opcode::LoopCompare:
        // Does the work of LoopHead and LoopTest in one step, in the same order: cap first, then
        // the test, then the count.
        head(s);
        branch_compare(s.compare, s.b, s.tb, s.c, s.tc, exit_of(s), false);
        cc_.inc(runs_[static_cast<std::size_t>(s.loop)]);
        return true;
      case Opcode::Return: {
        // A region's result says whether it finished, so it cannot carry a returned value. A
        // region with such a step gets no code.
        if (region_) return false;
        x86::Xmm v = copy(s.b);
        // Leaving the function ends all the loops around the return, so the runs of each are
        // added, from the innermost outwards until there is no parent.
        for (std::int32_t l = s.loop; l >= 0; l = p_.loops[static_cast<std::size_t>(l)].parent) {
          cc_.add(global(&rt_.loop_steps), runs_[static_cast<std::size_t>(l)]);
        }
        cc_.ret(v);
        return true;
      }
      case Opcode::ReturnNull:
        // Falling off the end of a body yields null: the call cannot be made.
        cc_.jmp(region_ ? failure(k) : fail_);
        return true;
      // An operation without a machine form ends the attempt: the tier then has no code for the
      // region or function.
      default: return false;
    }
  }

  Unit& u_;
  x86::Compiler& cc_;
  Runtime& rt_;
  const NumProgram& p_;
  bool region_;
  x86::Gp ctx_;
  std::vector<x86::Xmm> slots_;
  std::vector<x86::Gp> truths_;  // per slot that holds a truth: its register
  std::vector<x86::Xmm> vars_;
  std::vector<x86::Gp> runs_;
  std::vector<x86::Gp> checks_;
  std::vector<Label> labels_;
  Label fail_;
  // Code to be placed after the steps, with the label that leads to it, in the order registered.
  std::vector<std::pair<Label, std::function<void()>>> tails_;
};

// The region is ended before rest() starts on the functions it calls, as the compiler builds one
// function at a time. Its entry label is passed out so that the caller can find the code once it
// is placed.
bool Unit::region(const NumProgram& p, Label& entry) {
  FuncNode* node = cc_.addFunc(FuncSignatureT<int, NativeCtx*>(CallConvId::kHost));
  if (node == nullptr) return false;
  entry = node->label();
  Body body(*this, p, true);
  if (!body.emit(node)) return false;
  if (cc_.endFunc() != kErrorOk) return false;
  return rest();
}

bool Unit::function(const NumProgram& p, FuncNode* node) {
  // The node was made at the first call to the function; this puts it into the code at the current
  // place.
  if (cc_.addFunc(node) == nullptr) return false;
  Body body(*this, p, false);
  if (!body.emit(node)) return false;
  return cc_.endFunc() == kErrorOk;
}

bool Unit::rest() {
  while (!pending_.empty()) {
    std::int32_t f = pending_.back();
    // Taken off before emitting, since the body may add further functions to the list. The loop
    // ends because a function is listed only when its node is made, which happens once.
    pending_.pop_back();
    if (!function(*forms_.function(f), nodes_[static_cast<std::size_t>(f)])) return false;
  }
  return true;
}

// Makes machine code on first use and keeps the outcome, a null for failure included, so an
// attempt is not repeated. Loops are found by the line of their outer loop, functions by index.
// Code and results live as long as the tier.
class X86Tier final : public NativeTier {
 public:
  X86Tier(Runtime& rt, NumericForms& forms)
      : rt_(rt), forms_(forms), loop_code_(rt.lines.size(), nullptr), loop_tried_(rt.lines.size(), 0),
        functions_(rt.funcs.size()) {}

  bool run_loop(const NumProgram& p, Region& region, Handback& out) override {
    std::size_t line = p.loops[0].line;
    if (!loop_tried_[line]) {
      // The code made for the first program seen at a line serves all later calls for it, so a
      // line must stand for the same program throughout.
      loop_tried_[line] = 1;
      loop_code_[line] = make(&p, -1);
    }
    void* code = loop_code_[line];
    if (code == nullptr) return false;
    // Two numbers per loop, runs then check. Only the outer loop brings values in; the inner ones
    // start at zero and are filled by a hand back.
    loops_.assign(2 * p.loops.size(), 0);
    loops_[0] = region.runs;
    loops_[1] = region.check;
    NativeCtx ctx;
    ctx.values = region.values.data();
    ctx.loops = loops_.data();
    start(ctx);
    int handed = reinterpret_cast<int (*)(NativeCtx*)>(code)(&ctx);
    // Copied back on both outcomes, since the code stores the outer loop's pair before either
    // return.
    region.runs = loops_[0];
    region.check = loops_[1];
    if (handed != 0) {
      // Back to the counts noted at the last step that can be resumed, before the hand back is
      // made.
      rt_.next_serial = ctx.line_serial;
      rt_.loop_steps = ctx.line_steps;
      const NumStep& at = p.steps[static_cast<std::size_t>(ctx.hand_step)];
      // Splits the pairs into the two separate arrays that make_handback takes.
      std::vector<long> runs(p.loops.size()), checks(p.loops.size());
      for (std::size_t l = 0; l < p.loops.size(); ++l) {
        runs[l] = loops_[2 * l];
        checks[l] = loops_[2 * l + 1];
      }
      make_handback(p, at, runs.data(), checks.data(), out);
    }
    ++rt_.counts.native_loops;
    return true;
  }

  const NativeFunction* function(std::int32_t func) override {
    Function& fn = functions_[static_cast<std::size_t>(func)];
    if (!fn.tried) {
      fn.tried = true;
      fn.entry.code = make(nullptr, func);
      const NumProgram& p = *forms_.function(func);
      fn.entry.nparams = p.nparams;
      fn.entry.need = p.nparams + p.nlocals;
    }
    return fn.entry.code != nullptr ? &fn.entry : nullptr;
  }

 private:
  void start(NativeCtx& ctx) const {
    ctx.depth = rt_.call_depth;
    // The lower of the VM's own limit and a fixed number of calls beyond the present depth,
    // because native calls nest on the machine stack.
    ctx.max_depth = std::min<std::int64_t>(rt_.max_call_depth, rt_.call_depth + kNativeDepth);
    // The variable places still free; calls in the code take from this number and give back to it.
    ctx.room = static_cast<std::int64_t>(kMaxVars - rt_.vars.size());
  }

  // The machine code of a region (`p`) or of function `func`, or null when it cannot be made.
  void* make(const NumProgram* p, std::int32_t func) {
    CodeHolder code;
    Environment env = Environment::host();
    if (code.init(env) != kErrorOk) return nullptr;
    FileLogger logger(stderr);
    // When the variable is set, a listing of the code goes to standard error.
    if (std::getenv("LUVEX_JIT_DUMP") != nullptr) code.setLogger(&logger);
    x86::Compiler cc(&code);
    Unit unit(rt_, forms_, cc);
    Label entry;
    if (p != nullptr) {
      if (!unit.region(*p, entry)) return nullptr;
    } else {
      FuncNode* node = unit.node_of(func);
      if (node == nullptr) return nullptr;
      entry = node->label();
      if (!unit.rest()) return nullptr;
    }
    // This is where registers are assigned and the machine code is written, so it must precede
    // placing. The result is copied into the pages and the holder can go.
    if (cc.finalize() != kErrorOk) return nullptr;
    return pages_.place(code, entry);
  }

  Runtime& rt_;
  NumericForms& forms_;
  CodePages pages_;
  std::vector<void*> loop_code_;
  std::vector<std::uint8_t> loop_tried_;
  struct Function {
    NativeFunction entry;
    bool tried = false;
  };
  // Sized once in the constructor and not resized, so the entry pointers given out by function()
  // stay valid while the tier exists.
  std::vector<Function> functions_;
  std::vector<long> loops_;
};

bool jit_wanted(const Runtime& rt) {
  // The runtime's own setting comes first: the environment can turn machine code off but not on.
  // Only the exact text 0 turns it off; an unset variable leaves it on.
  if (!rt.native) return false;
  const char* env = std::getenv("LUVEX_JIT");
  return env == nullptr || std::strcmp(env, "0") != 0;
}

}  // namespace

bool native_tier_built() { return true; }

// Each count needs its own cast, because the calling convention places arguments by the function's
// type. `a` must hold at least nparams values, and their num fields are passed unchecked.
double native_invoke(const NativeFunction& fn, NativeCtx* ctx, const Value* a) {
  void* code = fn.code;
  switch (fn.nparams) {
    case 0: return reinterpret_cast<double (*)(NativeCtx*)>(code)(ctx);
    case 1: return reinterpret_cast<double (*)(NativeCtx*, double)>(code)(ctx, a[0].num);
    case 2: return reinterpret_cast<double (*)(NativeCtx*, double, double)>(code)(ctx, a[0].num, a[1].num);
    case 3:
      return reinterpret_cast<double (*)(NativeCtx*, double, double, double)>(code)(ctx, a[0].num, a[1].num,
                                                                                    a[2].num);
    case 4:
      return reinterpret_cast<double (*)(NativeCtx*, double, double, double, double)>(code)(
          ctx, a[0].num, a[1].num, a[2].num, a[3].num);
    case 5:
      return reinterpret_cast<double (*)(NativeCtx*, double, double, double, double, double)>(code)(
          ctx, a[0].num, a[1].num, a[2].num, a[3].num, a[4].num);
    case 6:
      return reinterpret_cast<double (*)(NativeCtx*, double, double, double, double, double, double)>(code)(
          ctx, a[0].num, a[1].num, a[2].num, a[3].num, a[4].num, a[5].num);
    case 7:
      return reinterpret_cast<double (*)(NativeCtx*, double, double, double, double, double, double,
                                         double)>(code)(ctx, a[0].num, a[1].num, a[2].num, a[3].num,
                                                        a[4].num, a[5].num, a[6].num);
    // Eight parameters: node_of refuses functions with more, so no other count gets here.
    default:
      return reinterpret_cast<double (*)(NativeCtx*, double, double, double, double, double, double, double,
                                         double)>(code)(ctx, a[0].num, a[1].num, a[2].num, a[3].num,
                                                        a[4].num, a[5].num, a[6].num, a[7].num);
  }
}

std::unique_ptr<NativeTier> NativeTier::create(Runtime& rt, NumericForms& forms) {
  // Null tells the caller to go on without machine code.
  if (!jit_wanted(rt)) return nullptr;
  // The code uses SSE2 only, which every x86-64 processor has.
  return std::make_unique<X86Tier>(rt, forms);
}

}  // namespace luvex
