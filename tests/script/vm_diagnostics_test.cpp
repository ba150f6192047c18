// Opcode names, instruction listings, line look-ups and the VM error routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/function_registry.h"
#include "core/memory_manager.h"
#include "script/variables.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_diagnostics.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "vm_program.h"

using vmtest::Program;
using vmtest::StringConsole;
using vmtest::Words;

namespace {

TEST(VmNames, EveryOpcodeHasItsMnemonic) {
  struct Case {
    uint8_t opcode;
    const char* name;
  };
  // The unknown codes lie directly beside assigned ones, such as 0x06 between popv and conv or
  // 0xC4 after push.b, so a table shifted by one entry would show. Both 0x99 and 0xD9 are named
  // call.
  const Case cases[] = {
      {0x05, "popv"}, {0x07, "conv"},  {0x08, "mul"},     {0x09, "div"},    {0x0A, "rem"},    {0x0B, "mod"},
      {0x0C, "add"},  {0x0D, "sub"},   {0x0E, "and"},     {0x0F, "or"},     {0x10, "xor"},    {0x11, "neg"},
      {0x12, "not"},  {0x13, "shl"},   {0x14, "shr"},     {0x15, "set"},    {0x45, "pop"},    {0x80, "pushv"},
      {0x84, "push.i"}, {0x86, "dup"}, {0x99, "call"},    {0xD9, "call"},   {0x9C, "ret"},    {0x9D, "exit"},
      {0x9E, "popz"}, {0xB6, "b"},     {0xB7, "bt"},      {0xB8, "bf"},     {0xBA, "pushenv"}, {0xBB, "popenv"},
      {0xC0, "push"}, {0xC1, "push.l"}, {0xC2, "push.g"}, {0xC3, "push.b"}, {0xFF, "break"},
      {0x00, "unknown"}, {0x06, "unknown"}, {0x16, "unknown"}, {0x44, "unknown"}, {0xC4, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    EXPECT_STREQ(VM_OpcodeName(c.opcode), c.name);
  }
  // A type fills four bits, so all sixteen values are tried. Those from 8 to 14 have no suffix and
  // must give an empty text, not a null pointer.
  const char* suffixes[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", "", "", "", "", "", "", "", ".e"};
  for (int t = 0; t < 16; ++t) EXPECT_STREQ(VM_TypeSuffix(t), suffixes[t]);
}

std::string List(const std::vector<uint8_t>& bytes, int32_t pos, int32_t* next = nullptr,
                  const char* entry = "main") {
  StringConsole console;
  int32_t n = VM_DisassembleInstruction(entry, bytes.data(), (int32_t)bytes.size(), pos, &console);
  if (next) *next = n;
  return console.text;
}

// The text must not be longer than the width: a negative difference would turn into a huge count
// in the cast. The listing puts the mnemonic at column 36 and the operand at column 46.
std::string Cols(const std::string& head, int width) { return head + std::string((size_t)(width - (int)head.size()), ' '); }

TEST(VmListing, PushIShowsItsBytesAndTheSuffixOfT1) {
  // Sixteen bytes of padding put the instruction at position 16, so the listed address 00000010
  // proves to be hexadecimal.
  std::vector<uint8_t> bytes(16, 0);
  auto word = Words({0x84020005});
  bytes.insert(bytes.end(), word.begin(), word.end());
  int32_t next = 0;
  std::string line = List(bytes, 16, &next);
  // The bytes are listed in memory order, so the little-endian word 0x84020005 reads 05000284. Its
  // value 5 sits inside the word, which is why the next position is only 4 further on.
  EXPECT_EQ(line, Cols(Cols("00000010 : 05000284", 36) + "push.i.i", 46) + "\n");
  EXPECT_EQ(next, 20);
}

void RoutineStub(RValue&, CInstance*, CInstance*, int, RValue*) {}

TEST(VmListing, OperandsArePrintedByTheirType) {
  // Entry 0 must exist before its name is read below. The stub is registered only when the table
  // is still empty, and its body does not matter because nothing is called here.
  if (g_BuiltinFunctionCount == 0) Function_Add("vmdiag_first", RoutineStub, 0, 0);
  const char* builtinName = g_BuiltinFunctions[0].name;
  struct Case {
    const char* text;
    std::string operand;
  };
  // 0x100000002 is 4294967298, which comes out right only if both halves of the 64-bit operand are
  // read. A routine number with a table entry is listed by name, the other as a bare number.
  const Case cases[] = {
      {"push.d 1.5", "1.500000"},
      {"push.f 0.25", "0.250000"},
      {"push.i -3", "-3"},
      {"push.l 0x100000002", "4294967298"},
      {"push.b true", "true"},
      {"push.b false", "false"},
      {"push.e -2", "-2"},
      {"call.i #0, 1", builtinName},
      {"call.i #100003, 1", "100003"},
      {"push.v stack.#100001", "$unknown$"},
      {"break -1", "-1"},
      {"add.i.i", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Program p(c.text);
    std::string line = List(p.bytes, 0);
    // Even without an operand a line has 46 columns and a line feed. The check stops the test
    // before substr could be asked for a position beyond the end.
    ASSERT_GE(line.size(), 47u) << line;
    EXPECT_EQ(line.substr(46), c.operand + "\n");
  }
}

TEST(VmListing, VariableStringAndBranchOperands) {
  {
    harness::RunSettings settings;
    settings.BytecodeV15();
    Variable_DefineFromPackage("vmdiag_hp", VARSCOPE_SELF, 0);
    // The variable just defined is listed by its name, whereas number 100001 in the test above had
    // none and gave $unknown$.
    Program var("push.v self.#100000");
    EXPECT_EQ(List(var.bytes, 0).substr(46), "$vmdiag_hp$\n");
  }

  // A package whose string 0 is "hi".
  std::vector<uint8_t> image = Words({2, 0x00006968});
  uint32_t table[] = {0};
  Package_SetImage(PackageImage{image.data(), image.size()});
  harness::PackageStrings strings(table, 1);
  Program str("push.s 0");
  EXPECT_EQ(List(str.bytes, 0).substr(46), "\"hi\"\n");
  // The image was handed over as a pointer into a local vector, so it has to be withdrawn before
  // that vector is destroyed.
  Package_ClearGlobals();

  Program branch("nop: push.e 0\nb nop");
  std::string line = List(branch.bytes, 4);
  // The branch distance is the low 23 bits counted in words: 0x7FFFFF is -1, that is -4 bytes.
  // From position 4 this leads to 0, and the listing shows this target and not the distance.
  EXPECT_EQ(line, Cols(Cols("00000004 : ffff7fb6", 36) + "b", 46) + "0x00000000\n");
}

TEST(VmListing, SuffixesFollowTheOpcodeForm) {
  Program conv("conv.i.v");   // (opcode AND 0xA0) = 0: both types
  EXPECT_EQ(List(conv.bytes, 0), Cols(Cols("00000000 : 00005207", 36) + "conv.i.v", 46) + "\n");
  Program push("push.d 2.0");  // (0xC0 AND 0xA0) = 0x80: the suffix of T1
  EXPECT_EQ(List(push.bytes, 0).substr(36, 10), Cols("push.d", 10));
  Program call("call.v 2");  // 0x99
  EXPECT_EQ(List(call.bytes, 0).substr(36, 10), Cols("call.v", 10));
  Program pop("pop.v.i self.#100000");  // 0x45: both types
  EXPECT_EQ(List(pop.bytes, 0).substr(36, 10), Cols("pop.v.i", 10));
  // 0xFF AND 0xA0 leaves 0xA0, the form that prints no type at all.
  Program brk("break -1");  // 0xFF: none
  EXPECT_EQ(List(brk.bytes, 0).substr(36, 10), Cols("break", 10));
}

TEST(VmListing, ACutOperandEndsTheListing) {
  // push.d needs eight operand bytes after its word, but only four follow. The listing leaves the
  // operand blank and returns 8, the end of the block, instead of reading past it.
  auto bytes = Words({0xC0000000, 0});
  int32_t next = 0;
  std::string line = List(bytes, 0, &next);
  EXPECT_EQ(next, 8);
  EXPECT_EQ(line, Cols(Cols("00000000 : 000000c0", 36) + "push.d", 46) + "\n");
}

TEST(VmListing, ListCodeWalksTheWholeBlock) {
  Program p("push.i 1\npush.e 2\nadd.i.i\nexit.i");
  StringConsole console;
  VM_ListCode("main", p.buffer.get(), &console);
  std::vector<std::string> lines;
  size_t start = 0;
  // Takes the eight address digits of each line. The addresses show the sizes: push.i 1 with its
  // separate operand takes 8 bytes, push.e 2 only 4.
  for (size_t nl; (nl = console.text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(console.text.substr(start, 8));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"00000000", "00000008", "0000000c", "00000010"}));
}

// ---- line look-ups ----

struct Lines {
  // Each entry is two numbers, a code offset and a source position, with the offsets rising.
  std::vector<int32_t> pairs;
  VMBuffer buffer;
  explicit Lines(std::vector<int32_t> p) : pairs(std::move(p)) {
    // The buffer borrows the vector's memory, so the vector must not grow after this point. The
    // destructor takes the pointer back so that the buffer never ends up owning it.
    buffer.code = reinterpret_cast<uint8_t*>(pairs.data());
    buffer.size = (int32_t)(pairs.size() * 4);
  }
  ~Lines() { buffer.code = nullptr; }
};

TEST(VmLines, FindLineEntryTakesTheLastPairAtOrBeforeThePosition) {
  Lines t({4, 10, 12, 20, 30, 40});
  EXPECT_EQ(VM_FindLineEntry(&t.buffer, 0), nullptr);  // before the first offset
  EXPECT_EQ(VM_FindLineEntry(&t.buffer, 4), &t.pairs[0]);
  EXPECT_EQ(VM_FindLineEntry(&t.buffer, 11), &t.pairs[0]);
  // Two elements make one entry, so the second entry starts at index 2. Its offset 12 already
  // matches at position 12, while 11 still belongs to the first.
  EXPECT_EQ(VM_FindLineEntry(&t.buffer, 12), &t.pairs[2]);
  EXPECT_EQ(VM_FindLineEntry(&t.buffer, 1000), &t.pairs[4]);
  EXPECT_EQ(VM_FindLineEntry(nullptr, 12), nullptr);
}

TEST(VmLines, SourceLinesCountLineFeedsAndHonourLineDirectives) {
  const char* text = "first\n#line X 10\nthird\nfourth";
  auto at = [&](const char* what) { return (int32_t)(std::strstr(text, what) - text); };
  struct Case {
    int32_t position;
    int32_t line;
    const char* name;
  };
  const Case cases[] = {
      {0, 1, nullptr},
      {at("first") + 4, 1, nullptr},
      {at("third"), 10, "X"},
      {at("fourth") + 2, 11, "X"},
      {1000, 11, "X"},  // beyond the end: the last byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    int32_t pair[2] = {0, c.position};
    char* name = nullptr;
    EXPECT_EQ(VM_GetSourceLine(pair, text, &name), c.line);
    if (c.name) {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
      // The name is handed over to the caller, who must free it. Without a directive the pointer
      // stays null and there is nothing to free.
      MM_Free(name);
    } else {
      EXPECT_EQ(name, nullptr);
    }
  }
  int32_t plain[2] = {0, 9};
  // Position 9 is the g, with three line feeds before it, so the line is 4. The name pointer may
  // be null when the name is not wanted.
  EXPECT_EQ(VM_GetSourceLine(plain, "ab\ncd\nef\ngh", nullptr), 4);
  EXPECT_EQ(VM_GetSourceLine(nullptr, text, nullptr), -1);
  int32_t negative[2] = {0, -5};
  EXPECT_EQ(VM_GetSourceLine(negative, text, nullptr), -1);
}

TEST(VmLines, LineTextIsTheWholeLineByCharacters) {
  // "é" is two bytes: positions count characters here.
  const char* text = "héllo\r\nwörld\nlast";
  int32_t first[2] = {0, 2};
  // The carriage return before the line feed is not part of the returned text.
  EXPECT_STREQ(VM_GetSourceLineText(first, text), "héllo");
  int32_t second[2] = {0, 8};  // h é l l o \r \n w -> the 'w'
  EXPECT_STREQ(VM_GetSourceLineText(second, text), "wörld");
  int32_t beyond[2] = {0, 500};
  EXPECT_STREQ(VM_GetSourceLineText(beyond, text), "last");
  EXPECT_STREQ(VM_GetSourceLineText(nullptr, text), "<unknown source line>");

  std::string longLine(400, 'x');
  int32_t start[2] = {0, 0};
  // Longer lines are cut without an error: of 400 characters 255 are returned.
  EXPECT_EQ(std::strlen(VM_GetSourceLineText(start, longLine.c_str())), 255u);
}

TEST(VmLines, TextLengthStopsAtTheLimit) {
  EXPECT_EQ(VM_TextLength("abc", 10), 3);
  EXPECT_EQ(VM_TextLength("abcdef", 4), 4);
  EXPECT_EQ(VM_TextLength("", 4), 0);
}

// ---- VM errors ----

class VmErrors : public vmtest::ErrorCapture {};

TEST_F(VmErrors, MessagesAreFormattedAndFlagged) {
  VM_Error(nullptr, "Array index must be < %d", 32000);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Array index must be < 32000");
  EXPECT_EQ(g_CodeErrorPending, 1);

  // Cleared so that the check after the fatal call shows that call's own effect. A null execution,
  // as passed above, is accepted.
  state_.CodeErrorPending(false);
  VM_FatalError("%s argument %d incorrect type (%s) expecting a Number (KvGI32)", "f", 1, "string");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], "f argument 1 incorrect type (string) expecting a Number (KvGI32)");
  EXPECT_EQ(g_CodeErrorPending, 0);  // the fatal form leaves the flag alone
}

TEST_F(VmErrors, LongMessagesAreCutAt1023Characters) {
  std::string text(3000, 'a');
  VM_FatalError("%s", text.c_str());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].size(), 1023u);
}

TEST_F(VmErrors, WhileTheDebuggerEvaluatesNothingIsShown) {
  settings_.DebuggerEvaluating(true);
  CVMExec exec;
  std::memset(&exec, 0, sizeof exec);
  // The program counter starts inside the code, so that its jump to the size, 40, can be seen:
  // this is how an error ends the run loop even when nothing is shown.
  exec.size = 40;
  exec.pc = 8;
  exec.depth = 0;
  VM_Error(&exec, "x");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(g_CodeErrorPending, 1);
  EXPECT_EQ(exec.pc, 40);

  state_.CodeErrorPending(false);
  VM_FatalError("y");
  EXPECT_TRUE(errors.empty());
  // While the debugger evaluates, the fatal form does set the flag, unlike in the ordinary case
  // tested above.
  EXPECT_EQ(g_CodeErrorPending, 1);
}

TEST_F(VmErrors, AnErrorEndsEveryRunningExecution) {
  CVMExec outer, inner;
  std::memset(&outer, 0, sizeof outer);
  std::memset(&inner, 0, sizeof inner);
  outer.size = 100;
  inner.size = 60;
  // The link to the caller is what the error follows to reach the outer execution.
  inner.caller = &outer;
  {
    // VM_FatalError takes no execution, so the running one has to be registered first. The block
    // ends the registration before the results are checked.
    harness::RunningExec running(&inner);
    VM_FatalError("stop");
  }
  // Each execution is moved to the end of its own code, 60 and 100, so neither goes on after the
  // error.
  EXPECT_EQ(inner.pc, 60);
  EXPECT_EQ(outer.pc, 100);
  EXPECT_TRUE(inner.aborted);
  EXPECT_TRUE(outer.aborted);
}

}  // namespace
