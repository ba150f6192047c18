// Bytecode assembler: readable instruction text with labels -> the
// instruction words of a code block, in the current encoding or in the older
// opcode numbering. Variable and function references are recorded so that the
// package writer can thread them into reference chains.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text_source.h"

namespace tools {

enum class Encoding {
  Current,  // the opcode bytes of the current numbering
  Old,      // the older numbering, rewritten by the loader of old packages
};

// Data type codes of the T1 / T2 fields.
enum DataType : int {
  kTypeDouble = 0,
  kTypeFloat = 1,
  kTypeInt = 2,
  kTypeLong = 3,
  kTypeBool = 4,
  kTypeVariable = 5,
  kTypeString = 6,
  kTypeDebugString = 7,
  kTypeImmediate = 15,
};

// Current opcode bytes.
namespace opcode {
constexpr uint8_t kPopv = 0x05;
constexpr uint8_t kConv = 0x07;
constexpr uint8_t kMul = 0x08;
constexpr uint8_t kDiv = 0x09;
constexpr uint8_t kRem = 0x0A;
constexpr uint8_t kMod = 0x0B;
constexpr uint8_t kAdd = 0x0C;
constexpr uint8_t kSub = 0x0D;
constexpr uint8_t kAnd = 0x0E;
constexpr uint8_t kOr = 0x0F;
constexpr uint8_t kXor = 0x10;
constexpr uint8_t kNeg = 0x11;
constexpr uint8_t kNot = 0x12;
constexpr uint8_t kShl = 0x13;
constexpr uint8_t kShr = 0x14;
constexpr uint8_t kSet = 0x15;
constexpr uint8_t kPop = 0x45;
constexpr uint8_t kPushv = 0x80;
constexpr uint8_t kPushI = 0x84;
constexpr uint8_t kDup = 0x86;
constexpr uint8_t kCallv = 0x99;
constexpr uint8_t kRet = 0x9C;
constexpr uint8_t kExit = 0x9D;
constexpr uint8_t kPopz = 0x9E;
constexpr uint8_t kB = 0xB6;
constexpr uint8_t kBt = 0xB7;
constexpr uint8_t kBf = 0xB8;
constexpr uint8_t kPushEnv = 0xBA;
constexpr uint8_t kPopEnv = 0xBB;
constexpr uint8_t kPush = 0xC0;
constexpr uint8_t kPushLocal = 0xC1;
constexpr uint8_t kPushGlobal = 0xC2;
constexpr uint8_t kPushBuiltin = 0xC3;
constexpr uint8_t kCall = 0xD9;
constexpr uint8_t kBreak = 0xFF;
}  // namespace opcode

// Instance types (the signed immediate of variable references).
namespace instance {
constexpr int kSelf = -1;
constexpr int kOther = -2;
constexpr int kAll = -3;
constexpr int kNoone = -4;
constexpr int kGlobal = -5;
constexpr int kBuiltin = -6;
constexpr int kLocal = -7;
constexpr int kLocalOrSelf = -8;
constexpr int kStackObject = -9;
constexpr int kStackObjectKey = -10;
constexpr int kScopeChain = -11;
constexpr int kClosureScope = -12;
constexpr int kArgumentScope = -13;
constexpr int kUnset = -14;
}  // namespace instance

// Bits of a variable reference word.
constexpr uint32_t kRefPlain = 0x80000000u;       // no array index
constexpr uint32_t kRefPlus100000 = 0x40000000u;  // instance + 100000
constexpr uint32_t kRefImmediate = 0x20000000u;   // instance is the immediate
constexpr uint32_t kRefNoConfig = 0x10000000u;    // pop: clear the configurable flag

// Inline operand size of a data type (low four bits looked at).
int data_type_size(int type);
// Length in bytes of the instruction that starts with this word.
uint32_t instruction_length(uint32_t word);
// An instruction word from its fields.
uint32_t make_word(uint8_t opcode, int t1, int t2, uint16_t immediate);
// A branch word: opcode plus the signed 23-bit word offset.
uint32_t make_branch_word(uint8_t opcode, int32_t offset_words);
// The older opcode byte for a current opcode byte; compare_kind is the
// comparison kind of a set (1..6). Empty when the older numbering has no
// number for it (push.l, push.g, push.b, push.i, popz, set kinds 0 and 7-15).
std::optional<uint8_t> old_opcode_for(uint8_t current_opcode, int compare_kind = 0);

// Where a named variable lives, as far as the text says.
enum class VarScope { Instance, Global, Local, Builtin };

struct CodeReference {
  enum class Kind { Variable, Function };
  Kind kind = Kind::Variable;
  uint32_t offset = 0;  // the instruction word; the chained operand is at offset + 4
  std::string name;
  VarScope scope = VarScope::Instance;  // variables: from the instance type or the fast form
  int instance = 0;                     // variables: the instance immediate as written
  int line = 0;
};

struct EntryPoint {
  std::string name;
  uint32_t offset = 0;
  std::optional<int> locals;
  std::optional<int> args;
  int line = 0;
};

struct LocalDecl {
  std::string name;
  std::optional<int> slot;
  int line = 0;
};

// A ".line N" directive: the instructions from this byte position on belong
// to source line N (1 and up).
struct LineMark {
  uint32_t offset = 0;
  int line = 0;
};

struct AssembledCode {
  Encoding encoding = Encoding::Current;
  std::vector<uint8_t> bytes;
  std::vector<CodeReference> references;   // in code order
  std::map<std::string, uint32_t> labels;  // label -> byte position
  std::vector<EntryPoint> entries;         // ".entry": further code entries in this block
  std::vector<LocalDecl> locals;           // ".local" declarations in order
  std::vector<std::string> strings;        // push.s texts when no string_index was given
  std::vector<LineMark> lines;             // ".line" marks in code order
  // "SOURCE:LINE: warning: ..." for code that assembles but will not run as
  // meant: a pushed text or number that reaches a call unconverted.
  std::vector<std::string> warnings;
};

struct AssemblerOptions {
  Encoding encoding = Encoding::Current;
  // Index in the package string table of a push.s text. When empty the
  // assembler numbers the texts itself (AssembledCode::strings).
  std::function<uint32_t(const std::string&)> string_index;
  std::string source_name;  // used in error messages
  int first_line = 1;       // line number of the first line of the text
};

// Assembles a code block; throws SourceError with the line of the fault.
AssembledCode assemble(std::string_view text, const AssemblerOptions& options = {});

// The instance type named by a word ("self", "global", ...) or a number.
std::optional<int> parse_instance_name(std::string_view word);
// The comparison kind named by a word ("lt" ... "obj_sne") or a number 0-15.
std::optional<int> parse_compare_kind(std::string_view word);

}  // namespace tools
