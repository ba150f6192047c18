/*
 * Assembles bytecode from text in two passes over the same program. The first pass turns lines
 * into Instr records, fixes the size of each at once, and notes labels, entries, locals and line
 * marks by byte position; the second, emit(), writes the words in order and resolves branches and
 * label positions, which may point forward. A last scan over the records, check_call_arguments(),
 * adds warnings but changes no code. The passes share out_, instrs_ and line_, and line_ must be
 * set before any step that can fail, because fail() reports it. Faults throw SourceError, so a
 * caller gets either the whole result or none.
 */
#include "assembler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace tools {

// Bytes of inline operand for a type, looked up by its low four bits. Callers also use 0 as the
// test for a type that carries no inline operand.
int data_type_size(int type) {
  switch (type & 0xF) {
    case 0:
    case 3:
      return 8;
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
      return 4;
    default:
      return 0;
  }
}

// Bit 30 of the word, which is bit 6 of the opcode, says that an operand follows, and the type in
// bits 16-19 sizes it. With that bit set, type 0 gives 12 bytes and type 2 gives 8.
uint32_t instruction_length(uint32_t word) {
  if (word & 0x40000000u) return 4 + static_cast<uint32_t>(data_type_size(static_cast<int>((word >> 16) & 0xF)));
  return 4;
}

// Opcode in bits 24-31, second type in 20-23, first type in 16-19, immediate below. For op 0x07,
// t1 2, t2 5 and immediate 0 the word is 0x07520000.
uint32_t make_word(uint8_t op, int t1, int t2, uint16_t immediate) {
  return (static_cast<uint32_t>(op) << 24) | (static_cast<uint32_t>(t2 & 0xF) << 20) |
         (static_cast<uint32_t>(t1 & 0xF) << 16) | immediate;
}

// The offset counts 4-byte words and is kept as 23-bit two's complement, so -2 becomes 0x7FFFFE. A
// larger offset is cut silently; the range has to be checked beforehand. Bit 23 stays clear.
uint32_t make_branch_word(uint8_t op, int32_t offset_words) {
  return (static_cast<uint32_t>(op) << 24) | (static_cast<uint32_t>(offset_words) & 0x7FFFFFu);
}

// Keeps the top three bits and renumbers the low five: 5-20 move down by 4, 22-29 move up by 1,
// and 0 and 31 stay. The one comparison opcode, 21, spreads over 0x11-0x16 by its kind, so
// equality (3) gives 0x13. The resulting ranges do not overlap; anything else has no old form and
// yields nullopt.
std::optional<uint8_t> old_opcode_for(uint8_t current, int compare_kind) {
  const uint8_t high = current & 0xE0;
  const int low = current & 0x1F;
  int old_low = -1;
  if (low == 0) {
    old_low = 0;
  } else if (low >= 5 && low <= 20) {
    old_low = low - 4;
  } else if (low == 21) {
    if (compare_kind >= 1 && compare_kind <= 6) old_low = 0x10 + compare_kind;
  } else if (low >= 22 && low <= 29) {
    old_low = low + 1;
  } else if (low == 31) {
    old_low = 31;
  }
  if (old_low < 0) return std::nullopt;
  return static_cast<uint8_t>(high | old_low);
}

namespace {

struct NamedValue {
  const char* name;
  int value;
};

constexpr NamedValue kInstanceNames[] = {
    {"self", instance::kSelf},           {"other", instance::kOther},
    {"all", instance::kAll},             {"noone", instance::kNoone},
    {"global", instance::kGlobal},       {"builtin", instance::kBuiltin},
    {"local", instance::kLocal},         {"localself", instance::kLocalOrSelf},
    {"stackobj", instance::kStackObject}, {"stackkey", instance::kStackObjectKey},
    {"scope", instance::kScopeChain},    {"closure", instance::kClosureScope},
    {"argscope", instance::kArgumentScope}, {"unset", instance::kUnset},
};

// Kinds 1 to 6 are the ones old_opcode_for() can express; 0 and those from 7 up make it return
// nullopt.
constexpr NamedValue kCompareNames[] = {
    {"none", 0},     {"lt", 1},      {"le", 2},      {"eq", 3},      {"ne", 4},
    {"ge", 5},       {"gt", 6},      {"obj_lt", 7},  {"obj_gt", 8},  {"obj_le", 9},
    {"obj_ge", 10},  {"obj_in", 11}, {"obj_eq", 12}, {"obj_ne", 13}, {"obj_seq", 14},
    {"obj_sne", 15},
};

// Says how the operands of an instruction are parsed. Mnemonics with the same operand syntax share
// a form, and instruction() switches on it.
enum class Form {
  Push,         // push: constant or variable
  PushV,        // pushv: instance only
  PushFast,     // push.l / push.g / push.b: variable reference
  PushI,        // push.i: 16-bit immediate
  Pop,          // pop: variable reference, or pop.e stack shuffle
  PopV,         // popv: instance only
  PopZ,         // popz
  Dup,          // dup: immediate
  Conv,         // conv: optional mode
  Binary,       // two operands: optional mode (shr: "unsigned")
  Unary,        // neg, not: optional mode
  Set,          // set: comparison kind
  Call,         // call.i / call.v
  Ret,          // ret
  Exit,         // exit
  Branch,       // b, bt, bf
  PushEnv,      // pushenv
  PopEnv,       // popenv
  Break,        // break
};

// The two limits bound how many type suffixes may follow the name. A type that is left out stays 0
// unless instruction() puts a default in its place, as it does for pushv, call and break.
struct OpInfo {
  const char* name;
  uint8_t op;
  Form form;
  int min_types;
  int max_types;
};

// A dotted name here matches only after mnemonic() has joined its two parts. The opcode for
// calling a function value has no row: instruction() picks it when call carries the suffix v.
constexpr OpInfo kOps[] = {
    {"push", opcode::kPush, Form::Push, 1, 1},
    {"pushv", opcode::kPushv, Form::PushV, 0, 2},
    {"push.l", opcode::kPushLocal, Form::PushFast, 1, 2},
    {"push.g", opcode::kPushGlobal, Form::PushFast, 1, 2},
    {"push.b", opcode::kPushBuiltin, Form::PushFast, 1, 2},
    {"push.i", opcode::kPushI, Form::PushI, 1, 2},
    {"pop", opcode::kPop, Form::Pop, 2, 2},
    {"popv", opcode::kPopv, Form::PopV, 2, 2},
    {"popz", opcode::kPopz, Form::PopZ, 1, 2},
    {"dup", opcode::kDup, Form::Dup, 1, 1},
    {"conv", opcode::kConv, Form::Conv, 2, 2},
    {"mul", opcode::kMul, Form::Binary, 2, 2},
    {"div", opcode::kDiv, Form::Binary, 2, 2},
    {"rem", opcode::kRem, Form::Binary, 2, 2},
    {"mod", opcode::kMod, Form::Binary, 2, 2},
    {"add", opcode::kAdd, Form::Binary, 2, 2},
    {"sub", opcode::kSub, Form::Binary, 2, 2},
    {"and", opcode::kAnd, Form::Binary, 2, 2},
    {"or", opcode::kOr, Form::Binary, 2, 2},
    {"xor", opcode::kXor, Form::Binary, 2, 2},
    {"shl", opcode::kShl, Form::Binary, 2, 2},
    {"shr", opcode::kShr, Form::Binary, 2, 2},
    {"neg", opcode::kNeg, Form::Unary, 1, 2},
    {"not", opcode::kNot, Form::Unary, 1, 2},
    {"set", opcode::kSet, Form::Set, 2, 2},
    {"call", opcode::kCall, Form::Call, 0, 1},
    {"ret", opcode::kRet, Form::Ret, 1, 2},
    {"exit", opcode::kExit, Form::Exit, 0, 2},
    {"b", opcode::kB, Form::Branch, 0, 0},
    {"bt", opcode::kBt, Form::Branch, 0, 0},
    {"bf", opcode::kBf, Form::Branch, 0, 0},
    {"pushenv", opcode::kPushEnv, Form::PushEnv, 0, 0},
    {"popenv", opcode::kPopEnv, Form::PopEnv, 0, 0},
    {"break", opcode::kBreak, Form::Break, 0, 2},
};

std::optional<int> parse_type_suffix(std::string_view s) {
  if (s == "d") return kTypeDouble;
  if (s == "f") return kTypeFloat;
  if (s == "i") return kTypeInt;
  if (s == "l") return kTypeLong;
  if (s == "b") return kTypeBool;
  if (s == "v") return kTypeVariable;
  if (s == "s") return kTypeString;
  if (s == "ds") return kTypeDebugString;
  if (s == "e") return kTypeImmediate;
  int64_t n = 0;
  // A type without a letter can be given by its number, 0 to 15, the range of the four-bit field.
  // Requiring a digit first keeps out signs.
  if (!s.empty() && s[0] >= '0' && s[0] <= '9' && parse_int(s, n) && n >= 0 && n <= 15) return static_cast<int>(n);
  return std::nullopt;
}

bool is_label_name(std::string_view s) {
  if (s.empty()) return false;
  // isalpha and isalnum are undefined for negative arguments, which a plain char from a non-ASCII
  // byte can be, hence the casts.
  auto first = static_cast<unsigned char>(s[0]);
  if (!(std::isalpha(first) || s[0] == '_')) return false;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_')) return false;
  }
  return true;
}

// Looks only at an optional sign and the first digit. That is enough to tell a number from a
// label, which cannot start with either; a malformed number such as 12ab is left for the integer
// parser to judge.
bool looks_like_number(std::string_view s) {
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// Lowest byte first whatever the host's byte order: 0x07520000 is stored as 00 00 52 07.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One parsed line that produces code.
struct Instr {
  int line = 0;
  // Byte position from the start of the code, fixed in the first pass; branch offsets and
  // reference offsets are computed from it.
  uint32_t pos = 0;
  uint8_t op = 0;  // current numbering
  int t1 = 0;
  int t2 = 0;
  uint32_t imm = 0;
  int compare_kind = 0;
  std::vector<uint8_t> operand;  // inline operand bytes
  bool is_branch = false;
  bool branch_to_label = false;
  std::string label;
  std::string position_label;  // push.i @LABEL: the operand is the label's byte position
  // Counted in 4-byte words from the start of the branch itself, and used only when the target was
  // written as a number.
  int64_t branch_offset = 0;
  uint32_t branch_bits = 0;  // bit 23 of pushenv, 0xF0 byte of popenv
  bool raw = false;
  std::vector<uint32_t> raw_words;
  bool has_ref = false;
  CodeReference ref;
  bool ref_sets_bit28 = false;  // chained reference whose top bits include bit 28
  // Must already be final when the first pass adds it to the position, since the labels after it
  // depend on it. An operand that is not yet known therefore has to be reserved with bytes of the
  // right length.
  uint32_t size() const {
    if (raw) return static_cast<uint32_t>(raw_words.size() * 4);
    return 4 + static_cast<uint32_t>(operand.size());
  }
};

class Assembler {
 public:
  Assembler(std::string_view text, const AssemblerOptions& options) : text_(text), opt_(options) {
    out_.encoding = options.encoding;
  }

  AssembledCode run() {
    auto lines = split_lines(text_);
    uint32_t pos = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      // first_line shifts the numbering, so code taken from the middle of a larger source reports
      // that source's own lines.
      line_ = opt_.first_line + static_cast<int>(i);
      auto tokens = tokenize_line(lines[i], opt_.source_name, line_);
      size_t k = 0;
      // Several labels may stand before one instruction, and they then share its position. A lone
      // colon is not taken as a label, because its text must be longer than one character.
      while (k < tokens.size() && tokens[k].kind == Token::Kind::Word && tokens[k].text.size() > 1 &&
             tokens[k].text.back() == ':') {
        std::string name = tokens[k].text.substr(0, tokens[k].text.size() - 1);
        if (!is_label_name(name)) fail("bad label name '" + name + "'");
        if (out_.labels.count(name)) fail("label '" + name + "' defined twice");
        // pos is where the next instruction will go, so a label after the last one equals the
        // length of the code.
        out_.labels[name] = pos;
        ++k;
      }
      if (k >= tokens.size()) continue;
      std::vector<Token> rest(tokens.begin() + static_cast<long>(k), tokens.end());
      if (rest[0].kind != Token::Kind::Word) fail("expected an instruction, found a string");
      if (rest[0].text[0] == '.') {
        directive(rest, pos);
        continue;
      }
      Instr in = instruction(rest);
      in.line = line_;
      in.pos = pos;
      pos += in.size();
      instrs_.push_back(std::move(in));
    }
    // Starts only after the whole text is read; a forward branch would otherwise look up a label
    // that is not yet in the map.
    for (auto& in : instrs_) emit(in);
    check_call_arguments();
    // Returning the member by name would copy it. The move empties out_, so run() is good for one
    // call per Assembler.
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail(const std::string& message) const { throw SourceError(opt_.source_name, line_, message); }

  // pos is taken by reference because .word produces code and advances it; the other directives
  // only record it.
  void directive(const std::vector<Token>& t, uint32_t& pos) {
    const std::string& d = t[0].text;
    if (d == ".word") {
      if (t.size() < 2) fail(".word needs at least one value");
      Instr in;
      in.line = line_;
      in.pos = pos;
      in.raw = true;
      for (size_t i = 1; i < t.size(); ++i) {
        int64_t v = 0;
        // Signed and unsigned spellings are both accepted: -1 and 4294967295 give the same word,
        // 0xFFFFFFFF. Raw words bypass the opcode table, so the chosen encoding does not alter
        // them.
        if (t[i].kind != Token::Kind::Word || !parse_int(t[i].text, v) || v < std::numeric_limits<int32_t>::min() ||
            v > 0xFFFFFFFFll)
          fail(".word value must be a 32-bit number");
        in.raw_words.push_back(static_cast<uint32_t>(v));
      }
      pos += in.size();
      instrs_.push_back(std::move(in));
      return;
    }
    if (d == ".entry") {
      if (t.size() < 2 || t[1].kind != Token::Kind::Word) fail(".entry needs a name");
      EntryPoint e;
      e.name = t[1].text;
      // The entry begins at the next instruction. Entries are kept in the order of the text.
      e.offset = pos;
      e.line = line_;
      for (size_t i = 2; i < t.size(); ++i) {
        std::string key, value;
        int64_t n = 0;
        if (t[i].kind != Token::Kind::Word || !split_key_value(t[i].text, key, value) || !parse_int(value, n) ||
            n < 0 || n > 0xFFFF)
          fail(".entry takes locals=N and args=N (0..65535)");
        if (key == "locals")
          e.locals = static_cast<int>(n);
        else if (key == "args")
          e.args = static_cast<int>(n);
        else
          fail("unknown .entry field '" + key + "'");
      }
      out_.entries.push_back(std::move(e));
      return;
    }
    if (d == ".local") {
      if (t.size() < 2 || t.size() > 3 || t[1].kind != Token::Kind::Word) fail(".local takes a name and an optional slot");
      LocalDecl l;
      l.name = t[1].text;
      l.line = line_;
      if (t.size() == 3) {
        int64_t n = 0;
        // The limit keeps the slot plus 100000 within 28 bits, the same width variable_ref()
        // allows for a variable id. Without a slot, the declaration keeps its default.
        if (!parse_int(t[2].text, n) || n < 0 || n > 0x0FFFFFFF - 100000) fail("bad local slot");
        l.slot = static_cast<int>(n);
      }
      out_.locals.push_back(std::move(l));
      return;
    }
    if (d == ".line") {
      int64_t n = 0;
      if (t.size() != 2 || t[1].kind != Token::Kind::Word || !parse_int(t[1].text, n) || n < 1 || n > 0x7FFFFFFF)
        fail(".line takes a source line number (1 and up)");
      // A later mark at the same position replaces the earlier one.
      if (!out_.lines.empty() && out_.lines.back().offset == pos) out_.lines.pop_back();
      out_.lines.push_back({pos, static_cast<int>(n)});
      return;
    }
    fail("unknown directive '" + d + "'");
  }

  // Splits "add.i.v" into the operation and its type suffixes.
  const OpInfo& mnemonic(const std::string& word, std::vector<int>& types) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
      // Cuts the word at each dot; push.i.e gives the parts push, i and e.
      size_t dot = word.find('.', start);
      parts.push_back(word.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    std::string base = parts[0];
    size_t first_suffix = 1;
    // push.l.v, push.g.v, push.b.v and push.i.i are the fast forms; push.l,
    // push.b and push.i alone push a constant of that type.
    if (base == "push" && parts.size() >= 3 &&
        (parts[1] == "l" || parts[1] == "g" || parts[1] == "b" || parts[1] == "i")) {
      // push.l.v thus becomes the operation push.l with the type v, while push.l stays the
      // operation push with the type l. Testing for three parts is what separates the two.
      base += "." + parts[1];
      first_suffix = 2;
    }
    const OpInfo* info = nullptr;
    for (const auto& o : kOps)
      if (base == o.name) info = &o;
    if (!info) fail("unknown instruction '" + word + "'");
    for (size_t i = first_suffix; i < parts.size(); ++i) {
      auto t = parse_type_suffix(parts[i]);
      if (!t) fail("unknown type suffix '." + parts[i] + "' in '" + word + "'");
      types.push_back(*t);
    }
    int n = static_cast<int>(types.size());
    if (n < info->min_types || n > info->max_types) {
      if (info->form == Form::PushFast && n == 0) fail("'" + base + "' is written with its type, e.g. " + base + ".v");
      fail("'" + std::string(info->name) + "' takes " +
           (info->min_types == info->max_types ? std::to_string(info->min_types)
                                               : std::to_string(info->min_types) + " to " + std::to_string(info->max_types)) +
           " type suffix(es)");
    }
    return *info;
  }

  // Bounds such as -32768..65535 let a field be written signed or unsigned; the caller's cast then
  // gives the same bits, so -1 and 65535 both become 0xFFFF.
  int64_t int_operand(const Token& t, int64_t lo, int64_t hi, const char* what) {
    int64_t v = 0;
    if (t.kind != Token::Kind::Word || !parse_int(t.text, v) || v < lo || v > hi)
      fail(std::string("bad ") + what + " '" + t.text + "' (" + std::to_string(lo) + ".." + std::to_string(hi) + ")");
    return v;
  }

  int instance_operand(const Token& t) {
    if (t.kind != Token::Kind::Word) fail("expected an instance type");
    auto v = parse_instance_name(t.text);
    // The instance is stored in the 16-bit immediate as a signed number, hence the limits.
    if (!v || *v < -32768 || *v > 32767) fail("bad instance type '" + t.text + "'");
    return *v;
  }

  // Inline constant of a data type (push and break).
  std::vector<uint8_t> constant(int type, const Token& t) {
    // The number of bytes returned has to equal data_type_size(type), because emit() compares the
    // two for opcodes that carry an operand.
    std::vector<uint8_t> bytes;
    switch (type) {
      case kTypeDouble: {
        double d = 0;
        if (t.kind != Token::Kind::Word || !parse_double(t.text, d)) fail("bad double '" + t.text + "'");
        uint64_t bits = 0;
        // Copies the bit pattern; reading the double through an integer pointer would break the
        // aliasing rules.
        std::memcpy(&bits, &d, 8);
        put_u64(bytes, bits);
        break;
      }
      case kTypeFloat: {
        double d = 0;
        if (t.kind != Token::Kind::Word || !parse_double(t.text, d)) fail("bad float '" + t.text + "'");
        float f = static_cast<float>(d);
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        put_u32(bytes, bits);
        break;
      }
      case kTypeLong: {
        int64_t v = 0;
        uint64_t u = 0;
        // Signed parsing comes first, so negative numbers work. The unsigned attempt catches
        // values above the signed range, such as 18446744073709551615.
        if (t.kind == Token::Kind::Word && parse_int(t.text, v))
          u = static_cast<uint64_t>(v);
        else if (t.kind != Token::Kind::Word || !parse_uint64(t.text, u))
          fail("bad 64-bit integer '" + t.text + "'");
        put_u64(bytes, u);
        break;
      }
      case kTypeBool: {
        uint32_t v = 0;
        if (t.kind == Token::Kind::Word && t.text == "true")
          v = 1;
        else if (t.kind == Token::Kind::Word && t.text == "false")
          v = 0;
        else
          v = static_cast<uint32_t>(int_operand(t, std::numeric_limits<int32_t>::min(), 0xFFFFFFFFll, "boolean"));
        put_u32(bytes, v);
        break;
      }
      case kTypeString: {
        uint32_t index = 0;
        // A quoted text is turned into an index; a bare number is taken as the index itself and is
        // not compared with the table.
        if (t.kind == Token::Kind::String) {
          index = string_index(t.text);
        } else {
          index = static_cast<uint32_t>(int_operand(t, 0, 0xFFFFFFFFll, "string index"));
        }
        put_u32(bytes, index);
        break;
      }
      case kTypeInt:
      case kTypeVariable:
      case kTypeDebugString:
        put_u32(bytes,
                static_cast<uint32_t>(int_operand(t, std::numeric_limits<int32_t>::min(), 0xFFFFFFFFll, "32-bit value")));
        break;
      default:
        break;
    }
    return bytes;
  }

  // When a callback is given it owns the numbering and out_.strings stays untouched. Otherwise
  // equal texts share one entry, and indices follow first use, starting at 0.
  uint32_t string_index(const std::string& text) {
    if (opt_.string_index) return opt_.string_index(text);
    for (size_t i = 0; i < out_.strings.size(); ++i)
      if (out_.strings[i] == text) return static_cast<uint32_t>(i);
    out_.strings.push_back(text);
    return static_cast<uint32_t>(out_.strings.size() - 1);
  }

  // A variable reference: [INSTANCE.]NAME[[]] then the modifiers "noconfig"
  // and "flags=N" (N = bits 31-28 of the reference word).
  void variable_ref(Instr& in, const std::vector<Token>& t, size_t first, int default_instance, bool fixed_scope,
                    VarScope scope, bool allow_noconfig) {
    if (first >= t.size() || t[first].kind != Token::Kind::Word) fail("expected a variable reference");
    std::string text = t[first].text;
    bool array = false;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "[]") == 0) {
      array = true;
      text.resize(text.size() - 2);
    }
    std::string inst_text, name;
    // Splits at the first dot; a further dot ends up in the name and is refused below, so a.b.c is
    // an error.
    size_t dot = text.find('.');
    if (dot == std::string::npos) {
      name = text;
    } else {
      inst_text = text.substr(0, dot);
      name = text.substr(dot + 1);
    }
    if (name.empty()) fail("variable reference without a name");
    if (name.find_first_of(".[]") != std::string::npos) fail("bad variable name '" + name + "'");
    // For x the flags are plain and immediate, with the default instance. For other.items[] plain
    // is missing, as an index comes from the stack. For stack.x immediate is missing and the
    // 16-bit field is 0, as the instance comes from the stack.
    uint32_t flags = array ? 0 : kRefPlain;
    int inst = default_instance;
    bool named_instance = false;  // the instance is the immediate, without + 100000
    if (inst_text.empty()) {
      flags |= kRefImmediate;
    } else if (inst_text == "stack" || inst_text == "stack+100000") {
      inst = 0;
      if (inst_text != "stack") flags |= kRefPlus100000;
    } else {
      auto v = parse_instance_name(inst_text);
      if (!v) fail("bad instance '" + inst_text + "'");
      if (*v >= -32768 && *v <= 32767) {
        inst = *v;
        named_instance = true;
      } else if (*v >= 100000 && *v <= 100000 + 32767) {
        inst = *v - 100000;
        flags |= kRefPlus100000;
      } else {
        fail("instance " + inst_text + " does not fit the 16-bit immediate");
      }
      flags |= kRefImmediate;
    }
    bool noconfig = false;
    std::optional<uint32_t> explicit_flags;
    for (size_t i = first + 1; i < t.size(); ++i) {
      std::string key, value;
      if (t[i].kind == Token::Kind::Word && t[i].text == "noconfig") {
        if (!allow_noconfig) fail("'noconfig' is only for pop");
        noconfig = true;
      } else if (t[i].kind == Token::Kind::Word && split_key_value(t[i].text, key, value) && key == "flags") {
        int64_t n = 0;
        if (!parse_int(value, n) || n < 0 || n > 15) fail("flags= takes the value of bits 31-28 (0..15)");
        explicit_flags = static_cast<uint32_t>(n) << 28;
      } else {
        fail("unexpected '" + t[i].text + "' after the variable reference");
      }
    }
    if (noconfig) flags |= kRefNoConfig;
    // Replaces everything worked out above, including what [] and noconfig contributed.
    if (explicit_flags) flags = *explicit_flags;
    // A negative instance wraps to its two's complement, so -5 is stored as 0xFFFB.
    in.imm = static_cast<uint16_t>(inst);

    if (name[0] == '#') {
      // A reference word given whole: not chained.
      int64_t id = 0;
      if (!parse_int(std::string_view(name).substr(1), id) || id < 0 || id > 0x0FFFFFFF)
        fail("bad variable id '" + name + "'");
      // For #12 the operand is the flags combined with 12. has_ref stays false, so emit() adds no
      // entry to the reference list.
      put_u32(in.operand, flags | static_cast<uint32_t>(id));
      return;
    }
    // The operand holds only the flags for now; the name travels in the reference record, which
    // emit() publishes with the instruction's position.
    put_u32(in.operand, flags);
    in.has_ref = true;
    in.ref_sets_bit28 = (flags & kRefNoConfig) != 0;
    in.ref.kind = CodeReference::Kind::Variable;
    in.ref.name = name;
    in.ref.instance = inst;
    in.ref.line = line_;
    // The fast pushes fix the scope by their opcode. Elsewhere, only an explicitly written global
    // or local instance changes it; the default instance and objects give Instance.
    if (fixed_scope) {
      in.ref.scope = scope;
    } else if (named_instance && inst == instance::kGlobal) {
      in.ref.scope = VarScope::Global;
    } else if (named_instance && inst == instance::kLocal) {
      in.ref.scope = VarScope::Local;
    } else {
      in.ref.scope = VarScope::Instance;
    }
  }

  void expect_count(const std::vector<Token>& t, size_t lo, size_t hi) {
    // t[0] is the instruction itself, so it is not counted.
    size_t n = t.size() - 1;
    if (n < lo || n > hi) {
      if (lo == hi) fail("'" + t[0].text + "' takes " + std::to_string(lo) + " operand(s)");
      fail("'" + t[0].text + "' takes " + std::to_string(lo) + " to " + std::to_string(hi) + " operands");
    }
  }

  void branch_target(Instr& in, const Token& t) {
    in.is_branch = true;
    if (t.kind == Token::Kind::Word && looks_like_number(t.text)) {
      // A number is an offset in words from the branch itself: 2 means 8 bytes after its start.
      // The limits, -4194304 to 4194303, are those of a signed 23-bit field. A label is checked
      // against the same range in emit(), once its distance is known.
      in.branch_offset = int_operand(t, -(1 << 22), (1 << 22) - 1, "branch offset");
      return;
    }
    if (t.kind != Token::Kind::Word || !is_label_name(t.text)) fail("bad branch target '" + t.text + "'");
    in.branch_to_label = true;
    in.label = t.text;
  }

  Instr instruction(const std::vector<Token>& t) {
    std::vector<int> types;
    const OpInfo& info = mnemonic(t[0].text, types);
    Instr in;
    in.op = info.op;
    in.t1 = types.size() > 0 ? types[0] : 0;
    in.t2 = types.size() > 1 ? types[1] : 0;
    switch (info.form) {
      case Form::Push: {
        if (in.t1 == kTypeVariable) {
          if (t.size() < 2) fail("push.v needs a variable reference");
          variable_ref(in, t, 1, instance::kSelf, false, VarScope::Instance, false);
        } else if (in.t1 == kTypeImmediate) {
          expect_count(t, 1, 1);
          // An immediate lives in the low half of the instruction word, so no operand bytes follow
          // it.
          in.imm = static_cast<uint16_t>(int_operand(t[1], -32768, 65535, "immediate"));
        } else if (data_type_size(in.t1) == 0) {
          // Covers types, given by number, whose inline size is 0; there is no place to store an
          // operand for them.
          expect_count(t, 0, 0);
        } else if (in.t1 == kTypeInt && t.size() == 2 && t[1].kind == Token::Kind::Word && t[1].text.size() > 1 &&
                   t[1].text[0] == '@' && is_label_name(t[1].text.substr(1))) {
          // A code position (try/catch targets): resolved once every label is known.
          in.position_label = t[1].text.substr(1);
          // Four zero bytes hold the place, so that size() is right and later labels do not move.
          // emit() writes the label's position instead of them.
          in.operand.assign(4, 0);
        } else {
          expect_count(t, 1, 1);
          in.operand = constant(in.t1, t[1]);
        }
        break;
      }
      case Form::PushV:
        if (types.empty()) in.t1 = kTypeVariable;
        expect_count(t, 1, 1);
        in.imm = static_cast<uint16_t>(instance_operand(t[1]));
        break;
      case Form::PushFast: {
        // The opcode chooses the default instance and the scope. Writing another instance before
        // the name changes the immediate but not the scope, because fixed_scope is true.
        int inst = instance::kLocal;
        VarScope scope = VarScope::Local;
        if (info.op == opcode::kPushGlobal) {
          inst = instance::kGlobal;
          scope = VarScope::Global;
        } else if (info.op == opcode::kPushBuiltin) {
          inst = instance::kBuiltin;
          scope = VarScope::Builtin;
        }
        if (t.size() < 2) fail(std::string(info.name) + " needs a variable");
        variable_ref(in, t, 1, inst, true, scope, false);
        break;
      }
      case Form::PushI:
        expect_count(t, 1, 1);
        in.imm = static_cast<uint16_t>(int_operand(t[1], -32768, 65535, "immediate"));
        break;
      case Form::Pop:
        // With e as its first type, pop names no variable and takes a plain 16-bit number;
        // otherwise the instance defaults to self, and noconfig is allowed here alone.
        if (in.t1 == kTypeImmediate) {
          expect_count(t, 1, 1);
          in.imm = static_cast<uint16_t>(int_operand(t[1], -32768, 65535, "immediate"));
        } else {
          if (t.size() < 2) fail("pop needs a variable reference");
          variable_ref(in, t, 1, instance::kSelf, false, VarScope::Instance, true);
        }
        break;
      case Form::PopV:
        expect_count(t, 1, 1);
        in.imm = static_cast<uint16_t>(instance_operand(t[1]));
        break;
      case Form::PopZ:
      case Form::Ret:
      case Form::Exit:
        expect_count(t, 0, 0);
        break;
      case Form::Dup:
        expect_count(t, 0, 1);
        if (t.size() == 2) in.imm = static_cast<uint16_t>(int_operand(t[1], -32768, 65535, "immediate"));
        break;
      case Form::Conv:
      case Form::Binary:
      case Form::Unary: {
        // The mode goes to bits 8-11, so mode 1 gives 0x0100, while unsigned on shr sets bit 15
        // and gives 0x8000.
        for (size_t i = 1; i < t.size(); ++i) {
          if (info.op == opcode::kShr && t[i].kind == Token::Kind::Word && t[i].text == "unsigned") {
            in.imm |= 0x8000;
            continue;
          }
          int64_t mode = int_operand(t[i], 0, 15, "mode");
          in.imm |= static_cast<uint32_t>(mode) << 8;
        }
        break;
      }
      case Form::Set: {
        expect_count(t, 1, 1);
        auto kind = t[1].kind == Token::Kind::Word ? parse_compare_kind(t[1].text) : std::nullopt;
        if (!kind) fail("bad comparison kind '" + t[1].text + "'");
        // Kept apart from the immediate as well, because the old encoding picks the opcode from
        // it. In the immediate it fills bits 8-15, so lt gives 0x0100.
        in.compare_kind = *kind;
        in.imm = static_cast<uint32_t>(*kind) << 8;
        break;
      }
      case Form::Call: {
        if (types.empty()) in.t1 = kTypeInt;
        if (in.t1 == kTypeVariable) {
          // The table row holds the opcode for a named function, so it is replaced here. The
          // function value comes from the stack, which leaves the argument count as the single
          // operand.
          in.op = opcode::kCallv;
          expect_count(t, 1, 1);
          in.imm = static_cast<uint16_t>(int_operand(t[1], 0, 65535, "argument count"));
        } else if (in.t1 == kTypeInt) {
          in.op = opcode::kCall;
          expect_count(t, 2, 2);
          in.imm = static_cast<uint16_t>(int_operand(t[2], 0, 65535, "argument count"));
          const Token& f = t[1];
          if (f.kind != Token::Kind::Word) fail("call needs a function name");
          int64_t id = 0;
          // An id, with or without #, is written straight into the operand and makes no reference.
          // A name leaves 0 there and is passed on as a reference.
          if (f.text[0] == '#' || looks_like_number(f.text)) {
            std::string_view digits = f.text[0] == '#' ? std::string_view(f.text).substr(1) : std::string_view(f.text);
            if (!parse_int(digits, id) || id < std::numeric_limits<int32_t>::min() || id > 0xFFFFFFFFll)
              fail("bad function id '" + f.text + "'");
            put_u32(in.operand, static_cast<uint32_t>(id));
          } else {
            put_u32(in.operand, 0);
            in.has_ref = true;
            in.ref.kind = CodeReference::Kind::Function;
            in.ref.name = f.text;
            in.ref.line = line_;
          }
        } else {
          fail("call is call.i (by function) or call.v (of a function value)");
        }
        break;
      }
      case Form::Branch:
        expect_count(t, 1, 1);
        branch_target(in, t[1]);
        break;
      case Form::PushEnv:
        expect_count(t, 1, 2);
        branch_target(in, t[1]);
        if (t.size() == 3) {
          if (t[2].kind != Token::Kind::Word || t[2].text != "object") fail("pushenv takes a target and 'object'");
          // Bit 23 lies just above the 23-bit offset, so emit() can combine the two.
          in.branch_bits = 0x00800000u;
        }
        break;
      case Form::PopEnv:
        expect_count(t, 1, 1);
        if (t[1].kind == Token::Kind::Word && t[1].text == "exit") {
          in.is_branch = true;
          // This marker overlaps the top bits of the offset field, so emit() has to recognise it
          // and add no offset.
          in.branch_bits = 0x00F00000u;
        } else {
          branch_target(in, t[1]);
        }
        break;
      case Form::Break:
        if (types.empty()) in.t1 = kTypeImmediate;
        // A sized type may leave its constant out, and zeros then fill the space, since emit()
        // insists on the full operand size.
        expect_count(t, 1, data_type_size(in.t1) ? 2 : 1);
        in.imm = static_cast<uint16_t>(int_operand(t[1], -32768, 65535, "break code"));
        if (data_type_size(in.t1)) {
          if (t.size() == 3)
            in.operand = constant(in.t1, t[2]);
          else
            in.operand.assign(static_cast<size_t>(data_type_size(in.t1)), 0);
        }
        break;
    }
    // Checked during parsing, with the final opcode and comparison kind, so that emit() can take
    // the old opcode without testing for its absence. References written with # are not chained
    // and pass the bit 28 test.
    if (opt_.encoding == Encoding::Old) {
      if (!old_opcode_for(in.op, in.compare_kind)) {
        if (in.op == opcode::kSet) fail("the old encoding has only the comparison kinds 1 to 6");
        fail("'" + t[0].text + "' has no opcode in the old encoding");
      }
      if (in.has_ref && in.ref_sets_bit28)
        fail("bit 28 of a chained reference is part of the distance in the old encoding");
    }
    return in;
  }

  // A call takes its arguments as values. A text pushed with push.s, or a
  // number with push.i.e (or any other typed push), is not one until it is
  // converted (push.s "a", then conv.s.v); handed to a call as it is, the
  // call finds too little on the stack when it runs. The other way round, bt
  // and bf take a boolean: a value (a call's result, push.v) branched on as
  // it is stops the run as damaged code; conv.v.b makes it one. The stack is
  // followed through straight code: a label, a branch or an instruction
  // whose effect is not followed here forgets what it held, so only certain
  // cases warn.
  void check_call_arguments() {
    struct Pushed {
      int type;
      // Points into instrs_, which no longer grows at this stage, so the pointers stay valid. Null
      // marks the result of a conv, which is not warned about.
      const Instr* from;  // the push or call that left the item, or null
    };
    std::vector<Pushed> stack;
    // Where code may be entered with another stack: labels and entries.
    std::vector<uint32_t> labelled;
    for (const auto& [name, pos] : out_.labels) labelled.push_back(pos);
    for (const EntryPoint& e : out_.entries) labelled.push_back(e.offset);
    // A reference that takes neither an instance nor an index from the stack.
    auto plain = [](const Instr& in) {
      const uint32_t w = get_u32(in.operand);
      return (w & kRefPlain) && (w & kRefImmediate);
    };
    auto pushValue = [&](const Instr& in) {
      // A reference that is not plain takes an instance or index off the stack. What lies below is
      // then given up as unknown, though the value just pushed is still known.
      if (!plain(in)) stack.clear();
      stack.push_back({kTypeVariable, &in});
    };
    for (const Instr& in : instrs_) {
      if (std::find(labelled.begin(), labelled.end(), in.pos) != labelled.end()) stack.clear();
      if (in.raw) {
        stack.clear();
        continue;
      }
      switch (in.op) {
        case opcode::kPush:
          if (in.t1 == kTypeVariable)
            pushValue(in);
          else
            stack.push_back({in.t1, &in});
          break;
        case opcode::kPushLocal:
        case opcode::kPushGlobal:
        case opcode::kPushBuiltin:
          pushValue(in);
          break;
        case opcode::kPushI:
          // Recorded as an integer whatever the suffix, which makes the advice conv.i.v for
          // push.i.e too.
          stack.push_back({kTypeInt, &in});
          break;
        case opcode::kConv:
          if (!stack.empty()) stack.pop_back();
          stack.push_back({in.t2, nullptr});
          break;
        case opcode::kPopz:
          if (!stack.empty()) stack.pop_back();
          break;
        case opcode::kCall: {
          // Only the known part of the arguments can be checked: if the call takes 3 and one item
          // is on record, that one is examined. For push.s followed directly by a call with count
          // 1, the item has the suffix s, so the warning names the push's line and advises
          // conv.s.v.
          const size_t count = std::min<size_t>(in.imm, stack.size());
          for (size_t k = stack.size() - count; k < stack.size(); ++k) {
            const Pushed& p = stack[k];
            const char* suffix = type_suffix(p.type);
            if (p.from == nullptr || suffix == nullptr) continue;  // a value, or unknown
            const std::string push = p.from->op == opcode::kPushI
                                         ? std::string("push.i.") + (p.from->t1 == kTypeImmediate ? "e" : "i")
                                         : std::string("push.") + suffix;
            const std::string callee = in.has_ref ? in.ref.name : "#" + std::to_string(get_u32(in.operand));
            out_.warnings.push_back(opt_.source_name + ":" + std::to_string(p.from->line) + ": warning: " + push +
                                    " hands call " + callee + " " + type_noun(p.type) +
                                    ", not a value; call arguments are values: follow the push with conv." + suffix +
                                    ".v");
          }
          // If the call takes more than is known, nothing certain remains below it. The result is
          // pushed in either case, with the call as its origin, so a following branch can name it.
          if (in.imm > stack.size())
            stack.clear();
          else
            stack.resize(stack.size() - in.imm);
          stack.push_back({kTypeVariable, &in});
          break;
        }
        case opcode::kBt:
        case opcode::kBf:
          // call.i f, 0 followed by bf warns about the result of call f. With conv.v.b in between,
          // the top item is a boolean with a null origin and no warning is given.
          if (!stack.empty() && stack.back().type == kTypeVariable && stack.back().from != nullptr) {
            const Instr& from = *stack.back().from;
            const std::string what =
                from.op == opcode::kCall
                    ? "the result of call " + (from.has_ref ? from.ref.name : "#" + std::to_string(get_u32(from.operand)))
                    : std::string(from.op == opcode::kPushLocal    ? "push.l.v"
                                  : from.op == opcode::kPushGlobal   ? "push.g.v"
                                  : from.op == opcode::kPushBuiltin  ? "push.b.v"
                                                                     : "push.v");
            out_.warnings.push_back(opt_.source_name + ":" + std::to_string(in.line) + ": warning: " +
                                    (in.op == opcode::kBt ? "bt" : "bf") + " branches on " + what +
                                    ", a value; a branch takes a boolean: convert it first with conv.v.b");
          }
          stack.clear();
          break;
        default:
          stack.clear();
      }
    }
  }

  // The suffix of a type that conv turns into a value; null for the others.
  static const char* type_suffix(int type) {
    switch (type) {
      case kTypeDouble: return "d";
      case kTypeFloat: return "f";
      case kTypeInt: return "i";
      case kTypeLong: return "l";
      case kTypeBool: return "b";
      case kTypeString: return "s";
      default: return nullptr;
    }
  }

  static const char* type_noun(int type) {
    switch (type) {
      case kTypeDouble: return "a double";
      case kTypeFloat: return "a float";
      case kTypeInt: return "a 32-bit integer";
      case kTypeLong: return "a 64-bit integer";
      case kTypeBool: return "a boolean";
      // Asked only for types that have a suffix, so the one left for this case is the string.
      default: return "a text";
    }
  }

  static uint32_t get_u32(const std::vector<uint8_t>& b) {
    // The reverse of put_u32(), giving 0 for an operand that is too short. The top byte is widened
    // to unsigned first, since shifting it as an int could reach the sign bit.
    return b.size() < 4 ? 0 : b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
  }

  void emit(const Instr& in) {
    // The first pass left line_ at the end of the text; without this, a fault such as an unknown
    // label would be reported there.
    line_ = in.line;
    auto& out = out_.bytes;
    if (in.raw) {
      for (uint32_t w : in.raw_words) put_u32(out, w);
      return;
    }
    uint8_t op = in.op;
    uint32_t imm = in.imm;
    if (opt_.encoding == Encoding::Old) {
      // instruction() has already refused anything without an old opcode, so the optional holds a
      // value.
      op = *old_opcode_for(in.op, in.compare_kind);
      // The older numbering carries the comparison kind in the opcode; the
      // loader writes it into bits 15-8 when it rewrites the word.
      if (in.op == opcode::kSet) imm &= 0x00FFu;
    }
    uint32_t word = 0;
    if (in.is_branch) {
      int64_t offset = in.branch_offset;
      if (in.branch_to_label) {
        auto it = out_.labels.find(in.label);
        if (it == out_.labels.end()) fail("unknown label '" + in.label + "'");
        // Sizes are multiples of 4, so the division is exact. A branch at 20 to a label at 8 gives
        // -3, which the mask below turns into 0x7FFFFD.
        offset = (static_cast<int64_t>(it->second) - static_cast<int64_t>(in.pos)) / 4;
        if (offset < -(1 << 22) || offset >= (1 << 22)) fail("branch to '" + in.label + "' is too far");
      }
      word = (static_cast<uint32_t>(op) << 24) | in.branch_bits;
      if (in.branch_bits != 0x00F00000u) word |= static_cast<uint32_t>(offset) & 0x7FFFFFu;
    } else {
      word = make_word(op, in.t1, in.t2, static_cast<uint16_t>(imm));
      // Instructions whose opcode carries the operand flag always have their
      // inline operand sized by T1.
      if ((word & 0x40000000u) && in.operand.size() != static_cast<size_t>(data_type_size(in.t1)))
        fail("internal: operand size does not match the type");
    }
    put_u32(out, word);
    if (!in.position_label.empty()) {
      auto it = out_.labels.find(in.position_label);
      if (it == out_.labels.end()) fail("unknown label '" + in.position_label + "'");
      // An absolute byte position, unlike a branch, which stores a distance in words. The return
      // keeps the four reserved zero bytes from being written as well.
      put_u32(out, it->second);
      return;
    }
    out.insert(out.end(), in.operand.begin(), in.operand.end());
    if (in.has_ref) {
      CodeReference r = in.ref;
      // The position of the instruction word, not of the operand that follows it.
      r.offset = in.pos;
      out_.references.push_back(std::move(r));
    }
  }

  // The text and the options are not copied, so both must outlive the Assembler; assemble() keeps
  // it to a single call.
  std::string_view text_;
  const AssemblerOptions& opt_;
  AssembledCode out_;
  std::vector<Instr> instrs_;
  int line_ = 0;
};

}  // namespace

std::optional<int> parse_instance_name(std::string_view word) {
  // Names are tried before numbers. A number may be any 32-bit value here; the tighter 16-bit
  // limits are left to the callers, because variable_ref() also accepts values from 100000 up.
  for (const auto& n : kInstanceNames)
    if (word == n.name) return n.value;
  int64_t v = 0;
  if (parse_int(word, v) && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return static_cast<int>(v);
  return std::nullopt;
}

std::optional<int> parse_compare_kind(std::string_view word) {
  for (const auto& n : kCompareNames)
    if (word == n.name) return n.value;
  int64_t v = 0;
  // Numbers up to 15 cover the same range as the names, so eq and 3 give the same kind.
  if (parse_int(word, v) && v >= 0 && v <= 15) return static_cast<int>(v);
  return std::nullopt;
}

AssembledCode assemble(std::string_view text, const AssemblerOptions& options) {
  Assembler a(text, options);
  return a.run();
}

}  // namespace tools
