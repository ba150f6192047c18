#include "script/interpreter/vm_verify.h"

#include <cstdio>
#include <vector>

#include "script/interpreter/vm_branch_with.h"
#include "script/interpreter/vm_format.h"

namespace {

// What a stack item is. Unknown stands for any number of items whose kinds
// differ between the paths that meet; at most one per state.
enum Kind : uint8_t { kNone = 0, kNum4, kNum8, kText, kValue, kWith, kUnknown };

// The kind of the item an instruction type names (pushes or reads), or
// kNone for a type without a stack item.
uint8_t KindOf(int32_t type) {
  switch (type & 0xF) {
    case VM_TYPE_DOUBLE:
    case VM_TYPE_LONG:
      return kNum8;
    case VM_TYPE_FLOAT:
    case VM_TYPE_INT:
    case VM_TYPE_BOOL:
    case VM_TYPE_IMMEDIATE:
      return kNum4;
    case VM_TYPE_STRING:
    case VM_TYPE_DEBUGSTRING:
      return kText;
    case VM_TYPE_VAR:
      return kValue;
    default:
      return kNone;
  }
}

int32_t RoomOf(uint8_t kind) {
  switch (kind) {
    case kNum4:
    case kText:
      return 4;
    case kNum8:
      return 8;
    case kValue:
      return 16;
    case kWith:
      return VM_WITH_FRAME_SIZE;
    default:
      return 0;
  }
}

// The kind an operator leaves (see VM_OperatorResultRoom).
uint8_t OperatorResult(uint32_t word) {
  int32_t h = VM_WordHandler(word);
  int32_t mode = VM_WordMode(word);
  int32_t t1 = VM_WordT1(word);
  int32_t t2 = VM_WordT2(word);
  switch (h) {
    case VMH_CONV:
      if (mode & 1) return (uint8_t)kNum4;
      if (mode & 2) return (uint8_t)kValue;
      return KindOf(t2);
    case VMH_SET:
      return kNum4;
    case VMH_NEG:
      return mode == 1 || mode == 2 ? (uint8_t)kValue : KindOf(t1);
    case VMH_NOT:
      if (mode == 1) return (uint8_t)kNum4;
      return mode == 2 ? (uint8_t)kValue : KindOf(t1);
    case VMH_MUL:
    case VMH_SUB:
    case VMH_DIV:
    case VMH_MOD:
      if (mode == 1) return kValue;
      break;
    case VMH_ADD:
      if (mode == 1 || mode == 2) return kValue;
      break;
    case VMH_AND:
    case VMH_OR:
    case VMH_XOR:
    case VMH_SHL:
    case VMH_SHR:
      if (mode != 0) return kValue;
      break;
    default:
      break;
  }
  // Typed binary forms: a value operand makes a value; raw operands make a
  // raw item, a string for the string forms, 8 bytes when either side has 8.
  if (t1 == VM_TYPE_VAR || t2 == VM_TYPE_VAR) return kValue;
  if (h == VMH_MUL && (t1 == VM_TYPE_STRING || t2 == VM_TYPE_STRING)) return kText;
  if (h == VMH_ADD && t1 == VM_TYPE_STRING && t2 == VM_TYPE_STRING) return kText;
  if (KindOf(t1) == kNum8 || KindOf(t2) == kNum8) return kNum8;
  return kNum4;
}

enum Outcome { kGo, kEnd, kBad };

// Budget of item copies for one block: a damaged block cannot make the check
// itself slow.
constexpr uint64_t kCopyBudget = 1ull << 26;

struct Verifier {
  Verifier(const uint8_t* c, int32_t s, const int32_t* st, int32_t n, char* e, size_t es)
      : code(c), size(s), starts(st), count(n), error(e), errorSize(es) {}

  const VMStackEntry* entries = nullptr;
  int32_t entryCount = 0;

  const uint8_t* code;
  int32_t size;
  const int32_t* starts;
  int32_t count;
  char* error;
  size_t errorSize;

  std::vector<int32_t> indexAt;  // position / 4 -> instruction number, -1 inside an operand
  std::vector<std::vector<uint8_t>> states;  // at branch targets and entries
  std::vector<uint8_t> hasState;
  std::vector<uint8_t> isJoin;
  std::vector<uint8_t> visited;
  std::vector<int32_t> work;
  std::vector<uint8_t> cur;
  uint8_t* facts = nullptr;
  int32_t* depths = nullptr;
  uint64_t copies = 0;
  int32_t pos = 0;
  int32_t current = -1;  // number of the instruction being checked

  Outcome Bad(const char* what) {
    std::snprintf(error, errorSize, "%s at position %d", what, pos);
    return kBad;
  }

  // Takes one item of kind k from the top. kEnd: nothing is left (the
  // handler's underflow check stops the run there).
  Outcome Take(uint8_t k) {
    if (k == kNone) return kGo;
    if (cur.empty()) return kEnd;
    uint8_t top = cur.back();
    if (top == kUnknown) return Bad("stack item whose kind differs between paths");
    if (top != k) {
      // Fewer bytes than the item needs: the handler's underflow check
      // stops the run before it reads anything.
      int64_t bytes = KnownBytes();
      if (bytes >= 0 && bytes < RoomOf(k)) return kEnd;
      return Bad("stack item of another kind");
    }
    cur.pop_back();
    return kGo;
  }
  // Bytes below the first item whose kind depends on the path: the stack
  // holds at least these on every path (the unknown part may be empty).
  int32_t LeastBytes() const {
    int32_t bytes = 0;
    for (uint8_t item : cur) {
      if (item == kUnknown) break;
      bytes += RoomOf(item);
    }
    return bytes;
  }
  // Bytes on the stack, or -1 when the depth depends on the path.
  int64_t KnownBytes() const {
    int64_t bytes = 0;
    for (uint8_t item : cur) {
      if (item == kUnknown) return -1;
      bytes += RoomOf(item);
    }
    return bytes;
  }

  void Push(uint8_t k) {
    if (k != kNone) cur.push_back(k);
  }

  int32_t IndexOf(int32_t position) const {
    if (position == size) return count;
    return indexAt[(size_t)position / 4];
  }

  // Merges the state cur into the state kept at instruction i. False when
  // the block is refused.
  bool Merge(int32_t i, bool* changed) {
    *changed = false;
    copies += cur.size() + 1;
    if (copies > kCopyBudget) {
      Bad("code too large to check");
      return false;
    }
    std::vector<uint8_t>& s = states[(size_t)i];
    if (!hasState[(size_t)i]) {
      s = cur;
      hasState[(size_t)i] = 1;
      *changed = true;
      return true;
    }
    if (s == cur) return true;
    size_t known = 0;  // items below the first unknown one in both
    while (known < s.size() && known < cur.size() && s[known] != kUnknown && cur[known] != kUnknown) {
      if (s[known] != cur[known]) {
        Bad("stack items of different kinds where paths meet");
        return false;
      }
      ++known;
    }
    // One side is deeper or already unknown: what lies above the common part
    // is unknown from here on.
    std::vector<uint8_t> merged(s.begin(), s.begin() + (ptrdiff_t)known);
    merged.push_back(kUnknown);
    if (merged != s) {
      s = std::move(merged);
      *changed = true;
    }
    return true;
  }

  bool FlowTo(int32_t target) {
    int32_t i = IndexOf(target);
    bool changed = false;
    if (!Merge(i, &changed)) return false;
    if (changed && i < count) work.push_back(i);
    if (i == count) EndCheck(current);
    return true;
  }

  // The run may end after instruction `at` with cur: a result handed on is
  // the 16 bytes on top, so raw items there are marked as no result.
  void EndCheck(int32_t at) {
    if (at < 0 || cur.empty() || cur.back() == kValue) return;
    int32_t bytes = 0;
    for (uint8_t k : cur) bytes += k == kUnknown ? 16 : RoomOf(k);
    if (bytes >= 16) facts[at] |= VM_STACK_RAW_END;
  }

  // The items a variable reference takes: the array index, the instance,
  // then the object (and key) of the stack-object instance types.
  Outcome TakeReference(uint32_t word, const uint8_t* operand, bool* instanceFromStack) {
    *instanceFromStack = false;
    int32_t instance = VM_WordImmediate(word);
    if (VM_WordHasOperand(word)) {
      uint32_t ref = VM_ReadWord(operand);
      if ((ref & VM_REF_PLAIN) == 0) {
        Outcome o = Take(kNum4);
        if (o != kGo) return o;
      }
      if ((ref & VM_REF_IMMEDIATE) == 0) {
        Outcome o = Take(kNum4);
        if (o != kGo) return o;
        *instanceFromStack = true;
      }
      if (ref & VM_REF_PLUS100000) instance = (int32_t)((uint32_t)instance + 100000u);
    }
    if (*instanceFromStack) return kGo;  // the handler refuses a stack instance of -9 or -10
    if (instance == VM_INST_STACKTOP) return Take(kValue);
    if (instance == VM_INST_STACKTOP_KEY) {
      Outcome o = Take(kValue);
      return o != kGo ? o : Take(kValue);
    }
    return kGo;
  }

  // The stack effect of one instruction on cur. *falls: the next
  // instruction follows.
  Outcome Step(uint32_t word, const uint8_t* operand, bool* falls) {
    *falls = true;
    int32_t h = VM_WordHandler(word);
    int32_t t1 = VM_WordT1(word);
    int32_t t2 = VM_WordT2(word);
    bool hasOperand = VM_WordHasOperand(word);
    switch (h) {
      case VMH_PUSH: {
        if (t1 != VM_TYPE_VAR) {
          Push(KindOf(t1));
          return kGo;
        }
        bool fromStack = false;
        Outcome o = TakeReference(word, operand, &fromStack);
        if (o != kGo) return o;
        Push(kValue);
        return kGo;
      }
      case VMH_PUSHLOC:
      case VMH_PUSHGLB:
      case VMH_PUSHBLTN:
        Push(kValue);
        return kGo;
      case VMH_PUSHI:
        Push(kNum4);
        return kGo;
      case VMH_POP:
        return StepPop(word, operand);
      case VMH_DUP:
        return StepDup(word);
      case VMH_CONV:
      case VMH_NEG:
      case VMH_NOT: {
        Outcome o = Take(KindOf(t1));
        if (o != kGo) return o;
        Push(OperatorResult(word));
        return kGo;
      }
      case VMH_MUL:
      case VMH_DIV:
      case VMH_REM:
      case VMH_MOD:
      case VMH_ADD:
      case VMH_SUB:
      case VMH_AND:
      case VMH_OR:
      case VMH_XOR:
      case VMH_SHL:
      case VMH_SHR:
      case VMH_SET: {
        Outcome o = Take(KindOf(t1));
        if (o != kGo) return o;
        o = Take(KindOf(t2));
        if (o != kGo) return o;
        Push(OperatorResult(word));
        return kGo;
      }
      case VMH_B:
        *falls = false;
        return FlowTo(VM_BranchTarget(word, pos)) ? kGo : kBad;
      case VMH_BT:
      case VMH_BF: {
        Outcome o = Take(kNum4);
        if (o != kGo) return o;
        return FlowTo(VM_BranchTarget(word, pos)) ? kGo : kBad;
      }
      case VMH_CALL: {
        int32_t n = (int32_t)VM_WordImmediateU(word);
        if (t1 == VM_TYPE_VAR) {
          for (int32_t k = 0; k < 2; ++k) {
            Outcome o = Take(kValue);
            if (o != kGo) return o;
          }
        } else if (t1 != VM_TYPE_INT || !hasOperand) {
          return kEnd;  // the handler reports the malformed call
        }
        for (int32_t k = 0; k < n; ++k) {
          Outcome o = Take(kValue);
          if (o != kGo) return o;
        }
        Push(kValue);
        return kGo;
      }
      case VMH_PUSHENV: {
        Outcome o = Take((word & 0x00800000u) ? kValue : kNum4);
        if (o != kGo) return o;
        Push(kWith);
        return FlowTo(VM_BranchTarget(word, pos)) ? kGo : kBad;
      }
      case VMH_POPENV: {
        if (VM_WordTypeByte(word) == 0xF0) return cur.empty() || cur.back() != kWith ? kEnd : Take(kWith);
        // Without its frame on top the handler's sealed-frame check stops
        // the run.
        if (cur.empty() || cur.back() != kWith) return kEnd;
        if (!FlowTo(VM_BranchTarget(word, pos))) return kBad;
        cur.pop_back();
        return kGo;
      }
      case VMH_RET: {
        *falls = false;
        int32_t type = VM_WordTypeByte(word);
        if (type == VM_TYPE_IMMEDIATE) return kEnd;  // returns undefined
        Outcome o = type < 8 && type != VM_TYPE_DEBUGSTRING ? Take(KindOf(type)) : kGo;
        return o == kBad ? kBad : kEnd;
      }
      case VMH_EXIT:
        *falls = false;
        EndCheck(current);
        return kEnd;
      case VMH_POPZ: {
        // popz moves d, f, i, l, b, s and v items; any other type nothing.
        if (t1 == VM_TYPE_DEBUGSTRING || t1 == VM_TYPE_IMMEDIATE) return kGo;
        return Take(KindOf(t1));
      }
      case VMH_BREAK:
        if (VM_WordOpcode(word) != OP_BREAK) {
          // popz's twin index: the same rule
          if (t1 == VM_TYPE_DEBUGSTRING || t1 == VM_TYPE_IMMEDIATE) return kGo;
          return Take(KindOf(t1));
        }
        if (VM_WordImmediateU(word) == VM_BREAK_INDEX_CHECK) {
          Outcome o = Take(kNum4);
          if (o != kGo) return o;
          Push(kNum4);
        }
        return kGo;
      default:
        return kGo;
    }
  }

  Outcome StepPop(uint32_t word, const uint8_t* operand) {
    int32_t t1 = VM_WordT1(word);
    int32_t t2 = VM_WordT2(word);
    if (t1 == VM_TYPE_IMMEDIATE) return StepShuffle(word);
    if (t1 != VM_TYPE_INT && t1 != VM_TYPE_VAR) return kEnd;  // reported as malformed
    bool fromStack = false;
    if (t1 == VM_TYPE_INT) {
      // The value on top, then the reference.
      uint8_t k = KindOf(t2);
      if (k == kNone || t2 == VM_TYPE_FLOAT || t2 == VM_TYPE_DEBUGSTRING || t2 == VM_TYPE_IMMEDIATE) return kEnd;
      Outcome o = Take(k);
      if (o != kGo) return o;
      return TakeReference(word, operand, &fromStack);
    }
    Outcome o = TakeReference(word, operand, &fromStack);
    if (o != kGo) return o;
    int32_t instance = VM_WordImmediate(word);
    if (VM_WordHasOperand(word) && (VM_ReadWord(operand) & VM_REF_PLUS100000)) {
      instance = (int32_t)((uint32_t)instance + 100000u);
    }
    if (t2 == VM_TYPE_DELETE) {
      // A delete leaves its answer for the scopes that give one.
      if (fromStack) return Bad("delete through an instance taken from the stack");
      switch (instance) {
        case VM_INST_LOCAL:
        case VM_INST_STACKTOP:
        case VM_INST_STACKTOP_KEY:
        case VM_INST_SCOPECHAIN:
        case VM_INST_CLOSURE:
        case VM_INST_ARGUMENT:
          Push(kValue);
          break;
        default:
          break;
      }
      return kGo;
    }
    if (t2 == VM_TYPE_UNDEFINED) {
      if (fromStack) return Bad("declaration through an instance taken from the stack");
      return instance == VM_INST_CLOSURE ? kGo : kEnd;
    }
    uint8_t k = KindOf(t2);
    if (k == kNone || t2 == VM_TYPE_FLOAT || t2 == VM_TYPE_DEBUGSTRING || t2 == VM_TYPE_IMMEDIATE) return kEnd;
    return Take(k);
  }

  Outcome StepDup(uint32_t word) {
    int32_t type = VM_WordTypeByte(word);
    uint32_t immediate = VM_WordImmediateU(word);
    if ((immediate >> 8) & 0xFF) {
      if (type > 6) return kGo;
      if (type != VM_TYPE_VAR) return kEnd;  // reported as unhandled
      int32_t e = (int32_t)((immediate >> 4) & 0xF);
      int32_t f = (int32_t)(immediate & 0xF);
      int64_t known = KnownBytes();
      if (known >= 0 && known < 16 * (e + f)) return kEnd;  // the handler's underflow check
      for (int32_t k = 0; k < e + f; ++k) {
        if ((size_t)k >= cur.size()) return kEnd;
        uint8_t item = cur[cur.size() - 1 - (size_t)k];
        if (item == kUnknown) return Bad("stack item whose kind differs between paths");
        if (item != kValue) return Bad("stack item of another kind");
      }
      return kGo;  // values swapped with values: the kinds stay
    }
    if (type > 6) return kGo;
    uint8_t kind = KindOf(type);
    int32_t block = RoomOf(kind) * ((int32_t)(immediate & 0xFF) + 1);
    int64_t known = KnownBytes();
    if (known >= 0 && known < block) return kEnd;  // the handler's underflow check
    // The copied block must be whole items: values and strings are copied
    // one by one, raw numbers byte for byte (never a part of a value).
    int32_t bytes = 0;
    size_t n = 0;
    while (bytes < block) {
      if (n >= cur.size()) return kEnd;
      uint8_t item = cur[cur.size() - 1 - n];
      if (item == kUnknown) return Bad("stack item whose kind differs between paths");
      bool fits = kind == kValue || kind == kText ? item == kind : item == kNum4 || item == kNum8;
      if (!fits) return Bad("stack item of another kind");
      bytes += RoomOf(item);
      ++n;
    }
    if (bytes != block) return Bad("dup splits a stack item");
    std::vector<uint8_t> copy(cur.end() - (ptrdiff_t)n, cur.end());
    cur.insert(cur.end(), copy.begin(), copy.end());
    return kGo;
  }

  // pop.e: the item on top moves below other bytes, then the stack pointer
  // moves; the result must again be whole items, each at most once.
  Outcome StepShuffle(uint32_t word) {
    int32_t t2 = VM_WordT2(word);
    const VMShuffle shuffle = VM_ShuffleOf(word);
    const int32_t itemSize = shuffle.itemSize, d = shuffle.d, move = shuffle.move, region = shuffle.region;
    const int32_t low = shuffle.low, high = shuffle.high;
    if (low < 0 || move < 0) return Bad("stack shuffle outside the pushed items");
    int32_t span = high > move ? high : move;
    int64_t known = KnownBytes();
    if (known >= 0 && known < span) return kEnd;  // the handler's underflow check
    // Cells of 4 bytes from the top: (item number from the top, 4-byte part).
    struct Cell {
      int32_t item;
      int32_t part;
    };
    std::vector<Cell> cells;
    std::vector<uint8_t> kinds;  // by item number from the top
    size_t n = 0;
    while ((int32_t)cells.size() * 4 < span) {
      if (n >= cur.size()) return kEnd;
      uint8_t item = cur[cur.size() - 1 - n];
      if (item == kUnknown) return Bad("stack item whose kind differs between paths");
      for (int32_t p = 0; p < RoomOf(item) / 4; ++p) cells.push_back({(int32_t)n, p});
      kinds.push_back(item);
      ++n;
    }
    if (itemSize > 0) {
      // The moved item must be one whole item of the named kind.
      uint8_t want = KindOf(t2);
      if (kinds[0] != want || RoomOf(kinds[0]) != itemSize) return Bad("stack item of another kind");
    }
    std::vector<Cell> after = cells;
    std::vector<Cell> item(cells.begin(), cells.begin() + itemSize / 4);
    for (int32_t k = 0; k < region / 4; ++k) after[(size_t)((d - itemSize) / 4 + k)] = cells[(size_t)(d / 4 + k)];
    for (int32_t k = 0; k < itemSize / 4; ++k) after[(size_t)(d / 4 + k)] = item[(size_t)k];
    // From the new top down to the end of the cells: whole items, none twice.
    std::vector<uint8_t> seen(n, 0);
    std::vector<uint8_t> rebuilt;  // from the top
    size_t c = (size_t)move / 4;
    while (c < after.size()) {
      Cell first = after[c];
      int32_t parts = RoomOf(kinds[(size_t)first.item]) / 4;
      if (first.part != 0 || seen[(size_t)first.item]) return Bad("stack shuffle splits a stack item");
      for (int32_t p = 0; p < parts; ++p) {
        if (c + (size_t)p >= after.size() || after[c + (size_t)p].item != first.item || after[c + (size_t)p].part != p) {
          return Bad("stack shuffle splits a stack item");
        }
      }
      seen[(size_t)first.item] = 1;
      rebuilt.push_back(kinds[(size_t)first.item]);
      c += (size_t)parts;
    }
    cur.resize(cur.size() - n);
    for (size_t k = rebuilt.size(); k-- > 0;) cur.push_back(rebuilt[k]);
    return kGo;
  }

  // Runs the check from instruction s with its kept state.
  bool Run(int32_t s) {
    cur = states[(size_t)s];
    for (int32_t i = s;; ++i) {
      if (i == count) {
        EndCheck(i - 1);
        return true;
      }
      if (i != s && isJoin[(size_t)i]) {
        bool changed = false;
        pos = starts[i];
        if (!Merge(i, &changed)) return false;
        if (!changed && visited[(size_t)i]) return true;
        cur = states[(size_t)i];
      }
      visited[(size_t)i] = 1;
      facts[i] |= VM_STACK_REACHED;
      // A later visit starts from a state merged with more paths: it holds.
      if (depths != nullptr) depths[i] = LeastBytes();
      current = i;
      pos = starts[i];
      uint32_t word = VM_ReadWord(code + pos);
      bool falls = true;
      Outcome o = Step(word, code + pos + 4, &falls);
      if (o == kBad) return false;
      if (o == kEnd || !falls) return true;
      copies += 1;
      if (copies > kCopyBudget) {
        Bad("code too large to check");
        return false;
      }
    }
  }

  bool Check() {
    indexAt.assign((size_t)size / 4 + 1, -1);
    for (int32_t i = 0; i < count; ++i) indexAt[(size_t)starts[i] / 4] = i;
    states.resize((size_t)count + 1);
    hasState.assign((size_t)count + 1, 0);
    isJoin.assign((size_t)count + 1, 0);
    visited.assign((size_t)count + 1, 0);
    for (int32_t i = 0; i < count; ++i) {
      uint32_t word = VM_ReadWord(code + starts[i]);
      int32_t h = VM_WordHandler(word);
      bool branches = h == VMH_B || h == VMH_BT || h == VMH_BF || h == VMH_PUSHENV ||
                      (h == VMH_POPENV && VM_WordTypeByte(word) != 0xF0);
      if (!branches) continue;
      int32_t target = VM_BranchTarget(word, starts[i]);
      int32_t t = target == size ? count : indexAt[(size_t)target / 4];
      isJoin[(size_t)t] = 1;
    }
    for (int32_t e = 0; e < entryCount; ++e) {
      int32_t i = entries[e].index;
      if (i < 0 || i >= count) continue;
      cur.clear();
      if (entries[e].valueOnTop) cur.push_back(kValue);
      isJoin[(size_t)i] = 1;
      pos = starts[i];
      bool changed = false;
      if (!Merge(i, &changed)) return false;
      if (changed) work.push_back(i);
      while (!work.empty()) {
        int32_t s = work.back();
        work.pop_back();
        if (!Run(s)) return false;
      }
    }
    return true;
  }
};

}  // namespace

int32_t VM_OperatorResultRoom(uint32_t word) { return RoomOf(OperatorResult(word)); }

bool VM_VerifyStackKinds(const uint8_t* code, int32_t size, const int32_t* starts, int32_t count,
                         const VMStackEntry* entries, int32_t entryCount, uint8_t* facts, int32_t* depths,
                         char* error, size_t errorSize) {
  if (count <= 0) return true;
  for (int32_t i = 0; i < count; ++i) facts[i] = 0;
  if (depths != nullptr) {
    for (int32_t i = 0; i < count; ++i) depths[i] = 0;
  }
  Verifier v(code, size, starts, count, error, errorSize);
  v.entries = entries;
  v.entryCount = entryCount;
  v.facts = facts;
  v.depths = depths;
  return v.Check();
}
