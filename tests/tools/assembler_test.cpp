#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler.h"
#include "package_view.h"

using tools::assemble;
using tools::AssemblerOptions;
using tools::Encoding;
using tools::SourceError;
using tools::VarScope;

namespace {

std::vector<uint32_t> words_of(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> w;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) w.push_back(pkgview::u32(bytes, i));
  return w;
}

std::vector<uint32_t> asm_words(const std::string& text, Encoding enc = Encoding::Current) {
  AssemblerOptions o;
  o.encoding = enc;
  return words_of(assemble(text, o).bytes);
}

struct Case {
  const char* text;
  std::vector<uint32_t> words;  // the instruction word, then its inline operand
};

// Words computed by hand from the instruction word layout: opcode in bits
// 31-24, T2 in 23-20, T1 in 19-16, the immediate in 15-0.
const Case kCurrentCases[] = {
    // push of constants: 0xC0, T1 = the constant's type, inline operand
    {"push.d 1.5", {0xC0000000, 0x00000000, 0x3FF80000}},
    {"push.f 1.5", {0xC0010000, 0x3FC00000}},
    {"push.i -2", {0xC0020000, 0xFFFFFFFE}},
    {"push.l 0x100000002", {0xC0030000, 0x00000002, 0x00000001}},
    {"push.b true", {0xC0040000, 0x00000001}},
    {"push.s 4", {0xC0060000, 0x00000004}},
    {"push.ds 7", {0xC0070000, 0x00000007}},
    {"push.e -3", {0xC00FFFFD}},
    // variable pushes; reference word bits: 31 plain, 30 +100000, 29 immediate instance
    {"push.v self.#100003", {0xC005FFFF, 0xA00186A3}},
    {"push.v other.#100000", {0xC005FFFE, 0xA00186A0}},
    {"push.v 100005.#100000", {0xC0050005, 0xE00186A0}},
    {"push.v 7.#100000", {0xC0050007, 0xA00186A0}},
    {"push.v stack.#100001", {0xC0050000, 0x800186A1}},
    {"push.v stack+100000.#100001", {0xC0050000, 0xC00186A1}},
    {"push.v self.#100002[]", {0xC005FFFF, 0x200186A2}},
    {"push.v stack.#100002[]", {0xC0050000, 0x000186A2}},
    {"push.v argscope.#0x0203", {0xC005FFF3, 0xA0000203}},
    {"push.v localself.#100000", {0xC005FFF8, 0xA00186A0}},
    {"push.v scope.#100000", {0xC005FFF5, 0xA00186A0}},
    {"push.v closure.#100000", {0xC005FFF4, 0xA00186A0}},
    {"push.v unset.#100000", {0xC005FFF2, 0xA00186A0}},
    {"push.v all.#100000 flags=3", {0xC005FFFD, 0x300186A0}},
    {"pushv.v stackobj", {0x8005FFF7}},
    {"pushv.v stackkey", {0x8005FFF6}},
    // the fast forms
    {"push.l.v #100004", {0xC105FFF9, 0xA00186A4}},
    {"push.g.v #100001", {0xC205FFFB, 0xA00186A1}},
    {"push.b.v #12", {0xC305FFFA, 0xA000000C}},
    {"push.i.i 5", {0x84020005}},
    {"push.i.e -1", {0x840FFFFF}},
    // pops: T1 stack order, T2 value type
    {"pop.v.i self.#100000", {0x4525FFFF, 0xA00186A0}},
    {"pop.i.v global.#100001 noconfig", {0x4552FFFB, 0xB00186A1}},
    {"pop.v.v local.#100002[]", {0x4555FFF9, 0x200186A2}},
    {"pop.v.8 self.#100000", {0x4585FFFF, 0xA00186A0}},
    {"pop.v.9 closure.#100001", {0x4595FFF4, 0xA00186A1}},
    {"pop.e.v 0x0102", {0x455F0102}},
    {"popv.v.v stackkey", {0x0555FFF6}},
    {"popz.v", {0x9E050000}},
    {"popz.i", {0x9E020000}},
    // dup: type in T1, count or swap fields in the immediate
    {"dup.i 1", {0x86020001}},
    {"dup.v 0x0121", {0x86050121}},
    {"dup.d", {0x86000000}},
    // operators: T1 right operand, T2 left operand, mode in bits 11-8
    {"conv.i.v", {0x07520000}},
    {"conv.v.b 1", {0x07450100}},
    {"mul.d.d 1", {0x08000100}},
    {"div.i.i", {0x09220000}},
    {"rem.v.i", {0x0A250000}},
    {"mod.l.l", {0x0B330000}},
    {"add.i.d", {0x0C020000}},
    {"sub.v.v 2", {0x0D550200}},
    {"and.b.b", {0x0E440000}},
    {"or.i.l", {0x0F320000}},
    {"xor.v.i", {0x10250000}},
    {"neg.d", {0x11000000}},
    {"not.b 2", {0x12040200}},
    {"shl.i.i", {0x13220000}},
    {"shr.i.i unsigned", {0x14228000}},
    {"shr.l.l 2 unsigned", {0x14338200}},
    {"set.i.d lt", {0x15020100}},
    {"set.d.d eq", {0x15000300}},
    {"set.v.v gt", {0x15550600}},
    {"set.v.v obj_lt", {0x15550700}},
    {"set.v.v obj_in", {0x15550B00}},
    {"set.v.v obj_sne", {0x15550F00}},
    {"set.i.i 0", {0x15220000}},
    // calls
    {"call.i #45, 2", {0xD9020002, 0x0000002D}},
    {"call #100001, 0", {0xD9020000, 0x000186A1}},
    {"call.i 499999, 3", {0xD9020003, 0x0007A11F}},
    {"call.v 3", {0x99050003}},
    {"ret.v", {0x9C050000}},
    {"ret.e", {0x9C0F0000}},
    {"ret.d", {0x9C000000}},
    {"exit.i", {0x9D020000}},
    {"exit", {0x9D000000}},
    // branches: signed 23-bit word offsets from the branch word itself
    {"b -2", {0xB67FFFFE}},
    {"b 0", {0xB6000000}},
    {"bt 3", {0xB7000003}},
    {"bf -4194304", {0xB8400000}},
    {"pushenv 5", {0xBA000005}},
    {"pushenv 5, object", {0xBA800005}},
    {"popenv -4", {0xBB7FFFFC}},
    {"popenv exit", {0xBBF00000}},
    // break: operand flag with T1 = e (no inline operand) unless written
    {"break -1", {0xFF0FFFFF}},
    {"break 0", {0xFF0F0000}},
    {"break.e.e 0", {0xFFFF0000}},
    {"break 2", {0xFF0F0002}},
    {"break.i 5, 7", {0xFF020005, 0x00000007}},
    {".word 0x12345678, -1", {0x12345678, 0xFFFFFFFF}},
};

TEST(AssemblerEncoding, EveryFamilyMatchesTheFormatTables) {
  for (const auto& c : kCurrentCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(asm_words(c.text), c.words);
  }
}

TEST(AssemblerEncoding, LengthOfEveryCaseFollowsTheOperandFlagAndT1) {
  for (const auto& c : kCurrentCases) {
    if (std::string(c.text).rfind(".word", 0) == 0) continue;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pkgview::length(c.words[0]), 4 * c.words.size());
  }
}

// Old numbering, by hand: old low five bits 0 push, 1 pop, 2 dup, 3-16 conv..shr,
// 17-22 the six comparisons, 23 b, 24 bt, 25 bf, 26 call, 27 pushenv,
// 28 popenv, 29 ret, 30 exit, 31 break; the top three bits are the flags.
const Case kOldCases[] = {
    {"push.i 3", {0xC0020000, 0x00000003}},
    {"push.v self.#100000", {0xC005FFFF, 0xA00186A0}},
    {"pushv.v stackobj", {0x8005FFF7}},
    {"pop.v.i self.#100000", {0x4125FFFF, 0xA00186A0}},
    {"popv.v.v stackobj", {0x0155FFF7}},
    {"dup.v 0", {0x82050000}},
    {"conv.i.v", {0x03520000}},
    {"mul.d.d", {0x04000000}},
    {"add.i.i", {0x08220000}},
    {"shr.i.i", {0x10220000}},
    {"set.i.i lt", {0x11220000}},
    {"set.i.i eq", {0x13220000}},
    {"set.d.d gt", {0x16000000}},
    {"b 0", {0xB7000000}},
    {"bt -1", {0xB87FFFFF}},
    {"bf 2", {0xB9000002}},
    {"call.i #5, 1", {0xDA020001, 0x00000005}},
    {"call.v 1", {0x9A050001}},
    {"pushenv 4", {0xBB000004}},
    {"popenv -3", {0xBC7FFFFD}},
    {"popenv exit", {0xBCF00000}},
    {"ret.v", {0x9D050000}},
    {"exit.i", {0x9E020000}},
    {"break -1", {0xFF0FFFFF}},
};

TEST(AssemblerEncoding, OldNumberingMatchesItsTable) {
  for (const auto& c : kOldCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(asm_words(c.text, Encoding::Old), c.words);
  }
}

TEST(AssemblerEncoding, OldWordsRewriteToTheCurrentWords) {
  // The loader's rewrite of an old instruction gives the current encoding of
  // the same text (operands are not touched).
  for (const auto& c : kOldCases) {
    SCOPED_TRACE(c.text);
    auto old_words = asm_words(c.text, Encoding::Old);
    auto current = asm_words(c.text, Encoding::Current);
    ASSERT_EQ(old_words.size(), current.size());
    EXPECT_EQ(pkgview::rewrite_old_word(old_words[0]), current[0]);
    for (size_t i = 1; i < current.size(); ++i) EXPECT_EQ(old_words[i], current[i]);
  }
}

TEST(AssemblerEncoding, OldNumberingRefusesWhatItCannotExpress) {
  const char* refused[] = {"push.l.v x", "push.g.v x", "push.b.v x", "push.i.i 1", "popz.v",
                           "set.i.i 0",  "set.v.v obj_eq", "pop.i.v self.x noconfig", "pop.v.v self.x flags=9"};
  AssemblerOptions o;
  o.encoding = Encoding::Old;
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_THROW(assemble(text, o), SourceError);
  }
  // A raw reference word is not chained, so bit 28 is free there.
  EXPECT_EQ(asm_words("pop.i.v self.#100000 noconfig", Encoding::Old), (std::vector<uint32_t>{0x4152FFFF, 0xB00186A0}));
}

TEST(AssemblerLabels, BranchesResolveForwardAndBackward) {
  // positions:  0 push.d (12)  12 pushenv  16 push.e  20 popz.i  24 popenv
  //             28 bt  32 b  36 exit.i
  const char* text = R"(
start:  push.d 2.0
        pushenv done        ; forward, 12 -> 24
body:   push.e 1
        popz.i
done:
        popenv body         ; backward, 24 -> 16
        bt start            ; 28 -> 0
        b end               ; 32 -> 40 (label after the last instruction)
        exit.i
end:
)";
  auto code = assemble(text);
  auto w = words_of(code.bytes);
  ASSERT_EQ(w.size(), 10u);
  EXPECT_EQ(w[3], 0xBA000003u);
  EXPECT_EQ(w[6], 0xBB7FFFFEu);
  EXPECT_EQ(w[7], 0xB77FFFF9u);
  EXPECT_EQ(w[8], 0xB6000002u);
  EXPECT_EQ(code.labels.at("start"), 0u);
  EXPECT_EQ(code.labels.at("body"), 16u);
  EXPECT_EQ(code.labels.at("done"), 24u);
  EXPECT_EQ(code.labels.at("end"), 40u);
}

TEST(AssemblerLabels, WalkingByLengthLandsOnEveryInstruction) {
  const char* text = R"(
a:  push.d 1
b1: push.l 5
c:  push.e 3
d:  break.e -1
e:  call.i f, 0
g:  push.v self.x
h:  pop.e.v 0
i:  break.d 0, 2.5
j:  exit.i
)";
  auto code = assemble(text);
  std::vector<uint32_t> starts;
  for (uint32_t p = 0; p < code.bytes.size(); p += pkgview::length(pkgview::u32(code.bytes, p))) starts.push_back(p);
  std::vector<uint32_t> labels;
  for (const char* l : {"a", "b1", "c", "d", "e", "g", "h", "i", "j"}) labels.push_back(code.labels.at(l));
  EXPECT_EQ(starts, labels);
  EXPECT_EQ(code.bytes.size(), 12u + 12 + 4 + 4 + 8 + 8 + 4 + 12 + 4);
}

TEST(AssemblerReferences, RecordsEveryChainedReferenceWithItsScope) {
  const char* text = R"(
    push.v self.x          ; 0
    push.v global.score    ; 8
    push.v local.i         ; 16
    push.l.v j             ; 24
    push.g.v lives         ; 32
    push.b.v room_speed    ; 40
    push.v stack.hp[]      ; 48
    push.v global.#100000  ; 56 raw: not recorded
    pop.v.v 100004.y       ; 64
    call.i show, 1         ; 72
    call.i #12, 0          ; 80 raw id: not recorded
    push.v builtin.z       ; 88
)";
  auto code = assemble(text);
  struct Want {
    uint32_t offset;
    tools::CodeReference::Kind kind;
    const char* name;
    VarScope scope;
    int instance;
  };
  using K = tools::CodeReference::Kind;
  const Want want[] = {
      {0, K::Variable, "x", VarScope::Instance, -1},        {8, K::Variable, "score", VarScope::Global, -5},
      {16, K::Variable, "i", VarScope::Local, -7},          {24, K::Variable, "j", VarScope::Local, -7},
      {32, K::Variable, "lives", VarScope::Global, -5},     {40, K::Variable, "room_speed", VarScope::Builtin, -6},
      {48, K::Variable, "hp", VarScope::Instance, 0},       {64, K::Variable, "y", VarScope::Instance, 4},
      {72, K::Function, "show", VarScope::Instance, 0},     {88, K::Variable, "z", VarScope::Instance, -6},
  };
  ASSERT_EQ(code.references.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(code.references[i].offset, want[i].offset);
    EXPECT_EQ(code.references[i].kind, want[i].kind);
    EXPECT_EQ(code.references[i].name, want[i].name);
    if (want[i].kind == K::Variable) {
      EXPECT_EQ(code.references[i].scope, want[i].scope);
      EXPECT_EQ(code.references[i].instance, want[i].instance);
    }
  }
  // Chained operands leave the id bits for the writer; the flags are set.
  EXPECT_EQ(pkgview::u32(code.bytes, 4), 0xA0000000u);
  EXPECT_EQ(pkgview::u32(code.bytes, 52), 0x00000000u);   // stack instance, array element
  EXPECT_EQ(pkgview::u32(code.bytes, 68), 0xE0000000u);   // instance 100004
  EXPECT_EQ(pkgview::u32(code.bytes, 76), 0x00000000u);   // function: whole word is the chain
}

TEST(AssemblerStrings, PushSUsesTheResolverOrItsOwnTable) {
  auto own = assemble("push.s \"a\"\npush.s \"b\"\npush.s \"a\"\npush.s \"say \\\"hi\\\"\"");
  EXPECT_EQ(own.strings, (std::vector<std::string>{"a", "b", "say \"hi\""}));
  auto w = words_of(own.bytes);
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(w[3], 1u);
  EXPECT_EQ(w[5], 0u);
  EXPECT_EQ(w[7], 2u);

  AssemblerOptions o;
  std::vector<std::string> seen;
  o.string_index = [&](const std::string& s) {
    seen.push_back(s);
    return 40u + static_cast<uint32_t>(seen.size());
  };
  auto resolved = assemble("push.s \"x\"\npush.s \"y\"", o);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(resolved.strings.empty());
  EXPECT_EQ(words_of(resolved.bytes), (std::vector<uint32_t>{0xC0060000, 41, 0xC0060000, 42}));
}

TEST(AssemblerDirectives, EntriesAndLocalsAreRecorded) {
  auto code = assemble(R"(
    .local count 3
    .local tmp
    push.i 1
    .entry inner locals=2 args=1
    exit.i
)");
  ASSERT_EQ(code.entries.size(), 1u);
  EXPECT_EQ(code.entries[0].name, "inner");
  EXPECT_EQ(code.entries[0].offset, 8u);
  EXPECT_EQ(code.entries[0].locals, 2);
  EXPECT_EQ(code.entries[0].args, 1);
  ASSERT_EQ(code.locals.size(), 2u);
  EXPECT_EQ(code.locals[0].name, "count");
  EXPECT_EQ(code.locals[0].slot, 3);
  EXPECT_FALSE(code.locals[1].slot.has_value());
}

TEST(AssemblerErrors, FaultsNameTheirLine) {
  struct Bad {
    const char* text;
    int line;
    const char* fragment;
  };
  const Bad bad[] = {
      {"push.i 1\nfrob.i 2", 2, "unknown instruction"},
      {"b nowhere", 1, "unknown label"},
      {"x:\nx: exit.i", 2, "defined twice"},
      {"add.i.q", 1, "unknown type suffix"},
      {"add.i", 1, "type suffix"},
      {"push.g x", 1, "unknown type suffix"},
      {"push.l.v", 1, "needs a variable"},
      {"push.i 1 2", 1, "operand"},
      {"push.e 70000", 1, "immediate"},
      {"push.v nobody.x", 1, "bad instance"},
      {"push.v 40000.x", 1, "does not fit"},
      {"pushv.v", 1, "operand"},
      {"set.i.i bigger", 1, "comparison kind"},
      {"call.i f", 1, "operand"},
      {"call.d f, 1", 1, "call is"},
      {"call.i f, 70000", 1, "argument count"},
      {"b.i 2", 1, "type suffix"},
      {"push.s \"open", 1, "not closed"},
      {"\n\n.frob", 3, "unknown directive"},
      {"pop.v.i self.x extra", 1, "unexpected"},
      {"push.v self.x noconfig", 1, "only for pop"},
      {"b 4194304", 1, "branch offset"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      AssemblerOptions o;
      o.source_name = "t.asm";
      assemble(b.text, o);
      ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
      EXPECT_EQ(e.line(), b.line);
      EXPECT_NE(std::string(e.what()).find("t.asm:" + std::to_string(b.line) + ":"), std::string::npos) << e.what();
      EXPECT_NE(e.message().find(b.fragment), std::string::npos) << e.message();
    }
  }
}

TEST(AssemblerErrors, FirstLineOffsetsTheReportedLine) {
  AssemblerOptions o;
  o.first_line = 40;
  try {
    assemble("exit.i\nbogus", o);
    FAIL();
  } catch (const SourceError& e) {
    EXPECT_EQ(e.line(), 41);
  }
}

TEST(AssemblerLabels, PushOfALabelWritesItsBytePosition) {
  // Positions forward and backward, as the try sequence pushes them.
  std::vector<uint32_t> w = asm_words("top: push.i @later\npush.i @top\nlater: exit.i");
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0], 0xC0020000u);
  EXPECT_EQ(w[1], 16u);
  EXPECT_EQ(w[3], 0u);
  EXPECT_THROW(asm_words("push.i @nowhere"), SourceError);
  EXPECT_THROW(asm_words("push.d @top\ntop: exit.i"), SourceError);
}

}  // namespace

namespace {

// A typed push that reaches a call without its conversion: the line of each
// such push, in order, and what the warning names.
TEST(AssemblerWarnings, ATypedPushReachingACallUnconvertedIsNamed) {
  struct Case {
    const char* text;
    std::vector<int> lines;  // lines of the pushes warned about
    const char* names;       // a text every warning holds ("" for none)
  };
  const Case cases[] = {
      // The first pitfall: a text passed as it is.
      {"push.s \"hi\"\ncall.i show_debug_message, 1\npopz.v\n", {1}, "push.s hands call show_debug_message a text"},
      {"push.i.e 3\ncall.i f, 1\n", {1}, "follow the push with conv.i.v"},
      {"push.d 2.5\npush.i 7\ncall.i f, 2\n", {1, 2}, "call f"},
      // An unconverted argument below converted ones, and a call by id.
      {"push.s \"a\"\npush.i.e 1\nconv.i.v\ncall.i #5, 2\n", {1}, "call #5"},
      // More arguments than the block pushed: the pushes seen still count.
      {"push.v self.x\npush.s \"a\"\ncall.i f, 3\n", {2}, "push.s"},
      // Converted, consumed by arithmetic, or a call's result: values.
      {"push.s \"hi\"\nconv.s.v\ncall.i show_debug_message, 1\npopz.v\n", {}, ""},
      {"push.i.e 2\nconv.i.v\npush.s \"x\"\nconv.s.v\ncall.i f, 2\n", {}, ""},
      {"push.i.e 1\npush.i.e 2\nadd.i.i\nconv.i.v\ncall.i f, 1\n", {}, ""},
      {"call.i f, 0\ncall.i g, 1\npopz.v\n", {}, ""},
      {"push.s \"a\"\nconv.s.v\npush.v global.t[]\ncall.i f, 1\n", {}, ""},
      // A label may be reached with another stack: nothing is assumed there.
      {"push.s \"a\"\nagain: call.i f, 1\n", {}, ""},
      {"push.s \"a\"\nb next\nnext: call.i f, 1\n", {}, ""},
      {"push.s \"a\"\n.entry other\ncall.i f, 1\n", {}, ""},
      // Not reaching a call.
      {"push.s \"a\"\npop.v.s global.t\nexit.i\n", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AssemblerOptions o;
    o.source_name = "game.txt";
    o.first_line = 10;
    const auto code = assemble(c.text, o);
    ASSERT_EQ(code.warnings.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(code.warnings[i].rfind("game.txt:" + std::to_string(9 + c.lines[i]) + ": warning: ", 0), 0u)
          << code.warnings[i];
      EXPECT_NE(code.warnings[i].find(c.names), std::string::npos) << code.warnings[i];
    }
  }
}

}  // namespace

namespace {

// A value that reaches bt or bf without conv.v.b: the line of each such
// branch, in order, and what the warning names.
TEST(AssemblerWarnings, AValueReachingABranchUnconvertedIsNamed) {
  struct Case {
    const char* text;
    std::vector<int> lines;  // lines of the branches warned about
    const char* names;       // a text every warning holds ("" for none)
  };
  const Case cases[] = {
      // A built-in's result branched on as it is.
      {"call.i instance_exists, 1\nbf out\nexit.i\nout: exit.i\n", {2},
       "bf branches on the result of call instance_exists, a value; a branch takes a boolean: convert it first with "
       "conv.v.b"},
      {"call.i #7, 0\nbt out\nout: exit.i\n", {2}, "bt branches on the result of call #7"},
      // Values pushed from variables, each push form by its name.
      {"push.v self.x\nbt out\npush.l.v local.t\nbf out\npush.g.v score\nbt out\npush.b.v x\nbf out\nout: exit.i\n",
       {2, 4, 6, 8}, "a value"},
      {"push.v self.x\nbt out\nout: exit.i\n", {2}, "bt branches on push.v"},
      {"push.g.v score\nbf out\nout: exit.i\n", {2}, "bf branches on push.g.v"},
      // Converted, compared, or a typed item: no value reaches the branch.
      {"call.i f, 0\nconv.v.b\nbt out\nout: exit.i\n", {}, ""},
      {"call.i f, 0\npush.i.e 0\nconv.i.v\nset.v.v eq\nbf out\nout: exit.i\n", {}, ""},
      {"push.v self.x\nconv.v.b\nbf out\nout: exit.i\n", {}, ""},
      {"push.b 1\nbt out\nout: exit.i\n", {}, ""},
      // A label may be reached with another stack: nothing is assumed there.
      {"call.i f, 0\nagain: bt again\nexit.i\n", {}, ""},
      // A plain branch takes nothing from the stack.
      {"call.i f, 0\nb out\nout: popz.v\nexit.i\n", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AssemblerOptions o;
    o.source_name = "game.txt";
    o.first_line = 10;
    const auto code = assemble(c.text, o);
    ASSERT_EQ(code.warnings.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(code.warnings[i].rfind("game.txt:" + std::to_string(9 + c.lines[i]) + ": warning: ", 0), 0u)
          << code.warnings[i];
      EXPECT_NE(code.warnings[i].find(c.names), std::string::npos) << code.warnings[i];
    }
  }
}

}  // namespace
