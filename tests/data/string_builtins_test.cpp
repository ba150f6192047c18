// String built-ins: the edge cases of positions, cutting and rebuilding,
// missing texts, string_format against Python's '%*.*f', and the position
// operations against Python's str on UTF-8 texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "builtin_harness.h"
#include "script/kv_object.h"

using harness::Call;
using harness::Value;

namespace {

// Case mapping follows the user's locale: pin it for the whole program.
const bool kLocalePinned = setenv("LC_ALL", "C.UTF-8", 1) == 0;

struct TextCase {
  const char* name;
  std::vector<Value> args;
  std::string expected;
};

TEST(StringBuiltins, TextResults) {
  ASSERT_TRUE(kLocalePinned);
  const TextCase cases[] = {
      {"string_char_at", {"abc", 0}, "a"},
      {"string_char_at", {"abc", 4}, ""},
      {"string_char_at", {"h\xC3\xA9llo", 2}, "\xC3\xA9"},
      {"string_copy", {"abcdef", 2, 3}, "bcd"},
      {"string_copy", {"abc", -5, 2}, "ab"},
      {"string_copy", {"abc", 2, 100}, "bc"},
      {"string_copy", {"abc", 10, 2}, ""},
      {"string_copy", {"abc", 1, -1}, ""},
      {"string_copy", {"h\xC3\xA9llo", 2, 2}, "\xC3\xA9l"},
      {"string_delete", {"abcdef", 2, 2}, "adef"},
      {"string_delete", {"abc", 0, 1}, "abc"},
      {"string_delete", {"abc", 4, 1}, "abc"},
      {"string_delete", {"abcdef", 4, 0}, "abcdef"},
      {"string_delete", {"abcdef", 5, 100}, "abcd"},
      {"string_insert", {"XY", "abc", 2}, "aXYbc"},
      {"string_insert", {"XY", "abc", 0}, "XYabc"},
      {"string_insert", {"XY", "abc", 99}, "abcXY"},
      {"string_replace", {"a-b-c", "-", "+"}, "a+b-c"},
      {"string_replace_all", {"a-b-c", "-", ""}, "abc"},
      {"string_replace_all", {"abc", "", "x"}, "abc"},
      {"string_replace_all", {"aaa", "a", "aa"}, "aaaaaa"},
      {"string_replace_all", {"\xC3\xA9t\xC3\xA9", "\xC3\xA9", "e"}, "ete"},
      {"string_repeat", {"ab", 3}, "ababab"},
      {"string_repeat", {"ab", -1}, ""},
      {"string_letters", {"a1-B2 \xC3\xA9"}, "aB"},
      {"string_digits", {"a1-B2 \xC3\xA9"}, "12"},
      {"string_lettersdigits", {"a1-B2 \xC3\xA9"}, "a1B2"},
      {"string_hash_to_newline", {"a#b\\#c"}, "a\r\nb\\#c"},
      {"string_hash_to_newline", {"\\##"}, "\\#\r\n"},
      {"string_hash_to_newline", {12}, "12"},
      {"string_format", {3.14159, 3, 2}, " 3.14"},
      {"string_format", {"text", 10, 2}, "text"},
      {"string_format", {2, 0, 0}, "2"},
      {"string_format", {-2.5, -8, 1}, "-2.5   "},
      {"chr", {65}, "A"},
      {"chr", {233}, "\xC3\xA9"},
      {"chr", {0x20AC}, "\xE2\x82\xAC"},
      {"chr", {0}, ""},
      {"chr", {-1}, "\x7F"},
      {"chr", {0x10000}, "\xF0\x90\x80\x80"},
      {"chr", {0x10FFFF}, "\xF4\x8F\xBF\xBF"},
      {"chr", {0x110041}, "A"},  // beyond the last character: the low 16 bits
      {"chr", {0x120AC}, "\xF0\x92\x82\xAC"},
      {"ansi_char", {233}, "\xE9"},
      {"ansi_char", {0}, ""},
      {"string", {0.5}, "0.50"},
      {"string", {12}, "12"},
      {"string", {-7.125}, "-7.12"},
      {"string", {-HUGE_VAL}, "-inf"},
      {"string", {"x"}, "x"},
      {"string_upper", {"abc\xC3\xA9"}, "ABC\xC3\x89"},
      {"string_lower", {"ABC\xC3\x89"}, "abc\xC3\xA9"},
  };
  for (const TextCase& c : cases) {
    std::vector<Value> args = c.args;
    Value r = harness::CallWith(c.name, args);
    EXPECT_EQ(r.Kind(), KIND_STRING) << c.name;
    EXPECT_EQ(r.Text(), c.expected) << c.name << "(" << c.args[0].Text() << ")";
  }
}

struct NumberCase {
  const char* name;
  std::vector<Value> args;
  double expected;
};

// An ASCII character taken out of a text is a shared record: results given
// out and released in any order leave every later one reading its character.
TEST(StringBuiltins, CharactersTakenOutOfTextsOutliveEachOther) {
  for (int round = 0; round < 3; ++round) {
    {
      Value first = Call("string_char_at", {"abc", 1});
      Value second = Call("string_char_at", {"cab", 2});
      EXPECT_EQ(first.Text(), "a");
      EXPECT_EQ(second.Text(), "a");
    }
    EXPECT_EQ(Call("string_char_at", {"bca", 3}).Text(), "a");
    EXPECT_EQ(Call("string_char_at", {"\x7f", 1}).Text(), "\x7f");
  }
}

// Every one-character ASCII result is that shared record, whichever built-in
// makes it, and no holder sees it with one reference (which would let an
// append change it in place); other one-byte results get records of their own.
TEST(StringBuiltins, OneCharacterResultsShareTheirRecord) {
  Value taken = Call("string_char_at", {"xyz", 2});
  const Value made[] = {Call("chr", {121}), Call("string_copy", {"xyz", 2, 1}), Call("string_delete", {"yz", 2, 1}),
                        Call("string_lower", {"Y"}), Call("string", {"y"}), Call("ansi_char", {121})};
  for (const Value& v : made) {
    EXPECT_EQ(v.Text(), "y");
    EXPECT_EQ(v.v.str, taken.v.str);
  }
  EXPECT_GT(taken.v.str->count, 1 + (int32_t)std::size(made));
  Value high = Call("ansi_char", {233});
  EXPECT_NE(high.v.str, Call("ansi_char", {233}).v.str);
  EXPECT_EQ(high.v.str->count, 1);
}

// The lean entries of string_length and string_char_at, which loops calling
// them run first: where an entry answers, its result is the routine's to the
// record (a one-character ASCII result is the shared record); where it
// declines, it has changed nothing and the routine answers.
TEST(StringBuiltins, LeanEntriesAnswerAsTheRoutinesOrDecline) {
  harness::EnsureRegistered();
  struct Case {
    const char* name;
    std::vector<Value> args;
    bool answers;  // the lean entry completes the call
  };
  const double kNaN = std::nan("");
  const Case cases[] = {
      {"string_length", {"abc"}, true},
      {"string_length", {""}, true},
      {"string_length", {"h\xC3\xA9llo"}, true},
      {"string_length", {12}, false},
      {"string_char_at", {"abc", 1}, true},
      {"string_char_at", {"abc", 3}, true},
      {"string_char_at", {"abc", 0}, true},
      {"string_char_at", {"abc", -5}, true},
      {"string_char_at", {"abc", 2.7}, true},
      {"string_char_at", {"\x7f", 1}, true},
      {"string_char_at", {"h\xC3\xA9llo", 3}, true},
      // past the end, a character beyond ASCII, an index the routine
      // converts, a number for the text
      {"string_char_at", {"abc", 4}, false},
      {"string_char_at", {"h\xC3\xA9llo", 2}, false},
      {"string_char_at", {"abc", kNaN}, false},
      {"string_char_at", {"abc", 3e9}, false},
      {"string_char_at", {"abc", "2"}, false},
      {"string_char_at", {12, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " case " + std::to_string(&c - cases));
    int32_t id = -1;
    ASSERT_TRUE(Function_Find(c.name, &id));
    const BuiltinLean lean = Function_Lean(&g_BuiltinFunctions[id]);
    ASSERT_NE(lean, nullptr);
    std::vector<Value> args = c.args;
    std::vector<RValue> raw;
    for (Value& a : args) raw.push_back(a.v);
    Value leanResult;
    std::memset(&leanResult.v, 0, sizeof leanResult.v);
    ASSERT_EQ(lean(raw.data(), (int32_t)raw.size(), &leanResult.v), c.answers);
    if (!c.answers) {
      EXPECT_EQ(leanResult.Kind(), (uint32_t)KIND_NUMBER);
      EXPECT_EQ(leanResult.Real(), 0.0);
      continue;
    }
    Value routine = harness::CallWith(c.name, args);
    EXPECT_EQ(leanResult.Kind(), routine.Kind());
    EXPECT_EQ(leanResult.Text(), routine.Text());
    if (routine.Kind() == KIND_STRING) {
      EXPECT_EQ(routine.Text().size(), 1u);
      EXPECT_EQ(leanResult.v.str, routine.v.str);
    } else {
      EXPECT_EQ(leanResult.Real(), routine.Real());
    }
  }
}

// A text's record keeps whether it is all ASCII once a lean entry has
// asked: a text then grown in place (as an append to the one holder grows
// it) with characters beyond ASCII, or a record whose bytes stop at a NUL
// inside its length, is measured and indexed by its characters as the
// routines measure it, by every holder of the record.
TEST(StringBuiltins, LeanEntriesFollowATextChangedInPlace) {
  harness::EnsureRegistered();
  int32_t lengthId = -1, charId = -1;
  ASSERT_TRUE(Function_Find("string_length", &lengthId));
  ASSERT_TRUE(Function_Find("string_char_at", &charId));
  const BuiltinLean length = Function_Lean(&g_BuiltinFunctions[lengthId]);
  const BuiltinLean charAt = Function_Lean(&g_BuiltinFunctions[charId]);
  struct Case {
    std::string start, piece;
    double lengthAfter;
    int32_t index;  // asked after the append
    const char* charAfter;
    bool leanAnswers;  // else the lean entry declines
  };
  const Case cases[] = {
      {"abc", "\xC3\xA9z", 5, 5, "z", true},
      {"abc", "\xC3\xA9z", 5, 4, "\xC3\xA9", false},
      {"", "\xE2\x82\xAC", 1, 1, "\xE2\x82\xAC", false},
      {"abc", "de", 5, 5, "e", true},
      {"ab", std::string("\0cd", 3), 2, 3, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    Value text = Value::Raw(RValue_MakeString(RefString_CreateLength(c.start.data(), c.start.size())));
    Value shared = text;  // a second holder of the same record
    Value answer;
    ASSERT_TRUE(length(&text.v, 1, &answer.v));
    EXPECT_EQ(answer.Real(), (double)c.start.size());
    RefString_Append(text.v.str, c.piece.data(), c.piece.size());
    for (Value* holder : {&text, &shared}) {
      Value counted;
      ASSERT_TRUE(length(&holder->v, 1, &counted.v));
      EXPECT_EQ(counted.Real(), c.lengthAfter);
      std::vector<Value> one = {*holder};
      EXPECT_EQ(counted.Real(), harness::CallWith("string_length", one).Real());
      RValue args[2] = {holder->v, RValue_MakeReal(c.index)};
      Value character;
      ASSERT_EQ(charAt(args, 2, &character.v), c.leanAnswers);
      if (c.leanAnswers) {
        EXPECT_EQ(character.Text(), c.charAfter);
      }
      std::vector<Value> two = {*holder, c.index};
      EXPECT_EQ(harness::CallWith("string_char_at", two).Text(), c.charAfter);
    }
  }
}

TEST(StringBuiltins, NumberResults) {
  const NumberCase cases[] = {
      {"string_length", {"h\xC3\xA9llo"}, 5},
      {"string_byte_length", {"h\xC3\xA9llo"}, 6},
      {"string_ord_at", {"abc", 9}, -1},
      {"string_ord_at", {"abc", -3}, 97},
      {"ord", {""}, 0},
      {"ord", {"\xC3\xA9"}, 233},
      {"string_byte_at", {"\xC3\xA9", 1}, -61},
      {"string_byte_at", {"abc", 10}, 99},
      {"string_byte_at", {"abc", -10}, 97},
      {"string_byte_at", {"", 1}, 0},
      {"string_pos", {"b", "abcb"}, 2},
      {"string_pos", {"", "abc"}, 0},
      {"string_pos", {"x", ""}, 0},
      {"string_pos", {"l", "h\xC3\xA9llo"}, 3},
      {"string_count", {"a", "banana"}, 3},
      {"string_count", {"ana", "banana"}, 2},
      {"string_count", {"aa", "aaaa"}, 3},
      {"string_count", {"", "h\xC3\xA9llo"}, 5},
      {"real", {"  7.5x"}, 7.5},
      {"real", {"12abc"}, 12},
      {"real", {"abc"}, 0},
  };
  for (const NumberCase& c : cases) {
    std::vector<Value> args = c.args;
    EXPECT_EQ(harness::CallWith(c.name, args).Real(), c.expected) << c.name << "(" << c.args[0].Text() << ")";
  }
}

// A text holding characters of every length: a (1 byte), e acute (2), the
// euro sign (3), U+1F600 (4) and z. Every built-in that decodes, counts or
// re-encodes characters keeps the 4-byte one whole and counts it as one.
TEST(StringBuiltins, FourByteCharactersPassThroughUnchanged) {
  ASSERT_TRUE(kLocalePinned);
  const std::string grin = "\xF0\x9F\x98\x80";
  const std::string text = "a\xC3\xA9\xE2\x82\xAC" + grin + "z";
  const std::string upper = "A\xC3\x89\xE2\x82\xAC" + grin + "Z";
  const struct {
    const char* name;
    std::vector<Value> args;
    Value expected;  // a text, or a number
  } cases[] = {
      {"string_upper", {text}, upper},
      {"string_lower", {upper}, text},
      {"string_char_at", {text, 4}, grin},
      {"string_char_at", {text, 5}, "z"},
      {"string_copy", {text, 3, 2}, "\xE2\x82\xAC" + grin},
      {"string_copy", {text, 5, 1}, "z"},
      {"string_delete", {text, 2, 1}, "a\xE2\x82\xAC" + grin + "z"},
      {"string_delete", {text, 4, 1}, "a\xC3\xA9\xE2\x82\xAC" "z"},
      {"string_insert", {"-", text, 4}, "a\xC3\xA9\xE2\x82\xAC-" + grin + "z"},
      {"string_insert", {"-", text, 5}, "a\xC3\xA9\xE2\x82\xAC" + grin + "-z"},
      {"string_replace", {text, "\xC3\xA9", "e"}, "ae\xE2\x82\xAC" + grin + "z"},
      {"string_replace", {text, grin, "!"}, "a\xC3\xA9\xE2\x82\xAC!z"},
      {"string_replace_all", {text + text, "a", ""}, text.substr(1) + text.substr(1)},
      {"string_hash_to_newline", {text + "#" + text}, text + "\r\n" + text},
      {"string_letters", {text}, "az"},
      {"string_lettersdigits", {text + "7"}, "az7"},
      {"string_repeat", {text, 2}, text + text},
      {"string_format", {text, 1, 1}, text},
      {"string", {text}, text},
      {"chr", {0x1F600}, grin},
      {"string_length", {text}, 5},
      {"string_byte_length", {text}, 11},
      {"string_pos", {grin, text}, 4},
      {"string_pos", {"z", text}, 5},
      {"string_count", {"", text}, 5},
      {"string_count", {grin, text + text}, 2},
      {"string_ord_at", {text, 4}, 0x1F600},
      {"string_ord_at", {text, 5}, 'z'},
      {"ord", {grin}, 0x1F600},
  };
  for (const auto& c : cases) {
    std::vector<Value> args = c.args;
    Value r = harness::CallWith(c.name, args);
    SCOPED_TRACE(testing::Message() << c.name << "(" << c.args[0].Text() << ")");
    ASSERT_EQ(r.Kind(), c.expected.Kind());
    if (c.expected.Kind() == KIND_STRING) {
      EXPECT_EQ(r.Text(), c.expected.Text());
    } else {
      EXPECT_EQ(r.Real(), c.expected.Real());
    }
  }
}

TEST(StringBuiltins, SetByteAt) {
  harness::Errors errors;
  EXPECT_EQ(Call("string_set_byte_at", {"abc", 2, 0x58}).Text(), "aXc");
  EXPECT_EQ(Call("string_set_byte_at", {"abc", 2, 0x158}).Text(), "aXc");  // byte AND 0xFF
  EXPECT_EQ(Call("string_set_byte_at", {"abc", 2, 0}).Text(), "a");        // a zero byte ends the text
  EXPECT_EQ(errors.TakeReport(), "");
  EXPECT_EQ(Call("string_set_byte_at", {"abc", 4, 65}).Text(), "abc");
  EXPECT_NE(errors.TakeReport().find("string_set_byte_at : index beyond end of string"), std::string::npos);
  EXPECT_TRUE(errors.fatal.empty());
}

TEST(StringBuiltins, ConversionKinds) {
  Value i = Call("int64", {"123"});
  EXPECT_EQ(i.Kind(), KIND_INT64);
  EXPECT_EQ(i.v.v64, 123);
  Value p = Call("ptr", {"ff"});
  EXPECT_EQ(p.Kind(), KIND_PTR);
  EXPECT_EQ((uintptr_t)p.v.ptr, 0xFFu);
}

// A string value without text and an object where a text is expected read as
// the empty text: no built-in may fault on them.
TEST(StringBuiltins, MissingTextsAreEmpty) {
  Value missing = Value::Raw([] {
    RValue v;
    RValue_InitString(&v, nullptr);
    return v;
  }());
  KvObjectBase object(0, KIND_UNSET);
  Value obj = Value::Raw(RValue_MakeObject(&object));
  for (const Value& none : {missing, obj}) {
    harness::Errors errors;
    EXPECT_EQ(Call("string_length", {none}).Real(), 0);
    EXPECT_EQ(Call("string_byte_length", {none}).Real(), 0);
    EXPECT_EQ(Call("string_pos", {none, "abc"}).Real(), 0);
    EXPECT_EQ(Call("string_pos", {"a", none}).Real(), 0);
    EXPECT_EQ(Call("string_count", {none, none}).Real(), 0);
    EXPECT_EQ(Call("string_ord_at", {none, 1}).Real(), -1);
    EXPECT_EQ(Call("ord", {none}).Real(), 0);
    EXPECT_EQ(Call("string_byte_at", {none, 1}).Real(), 0);
    EXPECT_EQ(Call("string_copy", {none, 1, 5}).Text(), "");
    EXPECT_EQ(Call("string_char_at", {none, 1}).Text(), "");
    EXPECT_EQ(Call("string_delete", {none, 1, 1}).Text(), "");
    EXPECT_EQ(Call("string_insert", {none, "ab", 2}).Text(), "ab");
    EXPECT_EQ(Call("string_insert", {"x", none, 2}).Text(), "x");
    EXPECT_EQ(Call("string_upper", {none}).Text(), "");
    EXPECT_EQ(Call("string_repeat", {none, 3}).Text(), "");
    EXPECT_EQ(Call("string_letters", {none}).Text(), "");
    EXPECT_EQ(Call("string_replace_all", {"abc", none, "x"}).Text(), "abc");
    EXPECT_EQ(Call("string_replace", {"abc", "b", none}).Text(), "ac");
    EXPECT_FALSE(Call("string_replace_all", {none, "a", "b"}).HasText());
    EXPECT_EQ(Call("string_set_byte_at", {none, 1, 65}).Text(), "");
    EXPECT_TRUE(errors.fatal.empty());
  }
  EXPECT_FALSE(Call("string_hash_to_newline", {""}).HasText());
}

// A zero byte inside a string record ends its text for every built-in: no
// search or copy reaches the bytes behind it.
TEST(StringBuiltins, ZeroByteEndsTheText) {
  Value cut = Value::Raw([] {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.str = RefString_CreateLength("ab\0cd", 5);
    v.kind = KIND_STRING;
    return v;
  }());
  EXPECT_EQ(Call("string_length", {cut}).Real(), 2);
  EXPECT_EQ(Call("string_copy", {cut, 1, 10}).Text(), "ab");
  EXPECT_EQ(Call("string_copy", {cut, 4, 1}).Text(), "");
  EXPECT_EQ(Call("string_pos", {"cd", cut}).Real(), 0);
  EXPECT_EQ(Call("string_count", {"c", cut}).Real(), 0);
  EXPECT_EQ(Call("string_count", {"", cut}).Real(), 2);
  EXPECT_EQ(Call("string_replace_all", {cut, "c", "x"}).Text(), "ab");
  EXPECT_EQ(Call("string_delete", {cut, 1, 1}).Text(), "b");
  EXPECT_EQ(Call("string_insert", {"-", cut, 9}).Text(), "ab-");
  EXPECT_EQ(Call("string_char_at", {cut, 4}).Text(), "");
}

// Results longer than a string can hold are refused with a message rather
// than allocated.
TEST(StringBuiltins, TooLongResults) {
  std::string mb(1 << 16, 'a');
  harness::Errors errors;
  EXPECT_EQ(Call("string_repeat", {mb, 40000}).Text(), "");
  EXPECT_NE(errors.TakeReport().find("string_repeat : the result is too long for a string"), std::string::npos);
  EXPECT_EQ(Call("string_replace_all", {mb, "a", mb}).Text(), "");
  EXPECT_NE(errors.TakeReport().find("string_replace_all : the result is too long"), std::string::npos);
  EXPECT_EQ(Call("string_repeat", {"ab", 3}).Text(), "ababab");
  EXPECT_TRUE(errors.fatal.empty());
}

// Large values and widths get all their digits: the output is never cut.
TEST(StringBuiltins, FormatAgainstPython) {
  struct Case {
    double value;
    int total;
    int decimals;
  } cases[] = {{3.14159, 3, 2}, {1e300, 0, 2}, {-1e300, 5, 0}, {123.456, 20, 5}, {-0.5, 0, 0},
               {2.5, 0, 0},     {0.125, 2, 2}, {1e-7, 1, 3},   {-42, -10, 1},     {99.995, 1, 2}};
  std::ostringstream input;
  input.precision(17);
  for (const Case& c : cases) input << c.value << " " << c.total << " " << c.decimals << "\n";
  const char* script = R"PY(
import sys
for line in sys.stdin:
    v, t, d = line.split()
    print(repr('%*.*f' % (int(t) + int(d), int(d), float(v))))
)PY";
  std::vector<std::string> lines = oracle::Lines(oracle::RunScript(oracle::Python(), script, input.str()));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    const Case& c = cases[i];
    std::string got = Call("string_format", {c.value, c.total, c.decimals}).Text();
    EXPECT_EQ("'" + got + "'", lines[i]) << c.value;
  }
  EXPECT_EQ(Call("string_format", {1e300, 0, 2}).Text().size(), 304u);
}

// Positions, copies, deletions and insertions on mixed UTF-8 texts against
// Python's str, which counts characters as these built-ins do.
TEST(StringBuiltins, PositionsAgainstPython) {
  const std::vector<std::string> texts = {"h\xC3\xA9llo w\xC3\xB6rld", "\xE2\x82\xAC\xE2\x82\xAC-\xC3\xA9\xE2\x82\xAC",
                                          "abcabcabc", "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB1\xCE\xB2"};
  const std::vector<std::string> subs = {"l", "\xC3\xA9", "\xE2\x82\xAC", "bc", "\xCE\xB2\xCE\xB3", "zz"};
  std::ostringstream input;
  std::vector<std::string> expectedFromUs;
  for (const std::string& t : texts) {
    for (const std::string& s : subs) {
      input << "pos\t" << s << "\t" << t << "\n";
      expectedFromUs.push_back(std::to_string((int)Call("string_pos", {s, t}).Real()));
      input << "count\t" << s << "\t" << t << "\n";
      expectedFromUs.push_back(std::to_string((int)Call("string_count", {s, t}).Real()));
      input << "replace\t" << s << "\t" << t << "\n";
      expectedFromUs.push_back(Call("string_replace_all", {t, s, "<>"}).Text());
    }
    for (int i = -1; i <= 8; ++i) {
      for (int n = 0; n <= 3; ++n) {
        input << "copy\t" << i << "," << n << "\t" << t << "\n";
        expectedFromUs.push_back(Call("string_copy", {t, i, n}).Text());
        input << "delete\t" << i << "," << n << "\t" << t << "\n";
        expectedFromUs.push_back(Call("string_delete", {t, i, n}).Text());
      }
      input << "insert\t" << i << "\t" << t << "\n";
      expectedFromUs.push_back(Call("string_insert", {"#", t, i}).Text());
      input << "char\t" << i << "\t" << t << "\n";
      expectedFromUs.push_back(Call("string_char_at", {t, i}).Text());
    }
  }
  const char* script = R"PY(
import sys
def overlapping(s, t):
    n, i = 0, t.find(s)
    while i >= 0:
        n += 1; i = t.find(s, i + 1)
    return n
out = sys.stdout.buffer
for raw in sys.stdin.buffer:
    op, a, t = raw.decode('utf-8').rstrip('\n').split('\t')
    if op == 'pos': r = str(t.find(a) + 1)
    elif op == 'count': r = str(overlapping(a, t))
    elif op == 'replace': r = t.replace(a, '<>')
    elif op == 'copy':
        i, n = map(int, a.split(',')); i = max(i, 1) - 1
        r = t[i:i + n] if i < len(t) else ''
    elif op == 'delete':
        i, n = map(int, a.split(',')); b = i - 1
        r = t if (b < 0 or b >= len(t) or n <= 0) else t[:b] + t[b + n:]
    elif op == 'insert':
        p = min(max(int(a) - 1, 0), len(t)); r = t[:p] + '#' + t[p:]
    elif op == 'char':
        i = max(int(a), 1) - 1; r = t[i] if i < len(t) else ''
    out.write(r.encode('utf-8') + b'\n')
)PY";
  std::vector<std::string> lines = oracle::Lines(oracle::RunScript(oracle::Python(), script, input.str()));
  std::vector<std::string> ops = oracle::Lines(input.str());
  ASSERT_EQ(lines.size(), expectedFromUs.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(expectedFromUs[i], lines[i]) << ops[i];
}

}  // namespace
