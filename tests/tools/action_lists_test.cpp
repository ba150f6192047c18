// Action lists in the package source: the faults of a list reported at their
// lines, and the code a list compiles to (questions with not and else,
// blocks, exit, relative actions, actions applied to another instance).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "action_lists.h"
#include "package_source.h"

namespace {

using tools::ActionLine;
using tools::SourceError;

// Turns a list's text into the numbered token lines the compiler takes, counting from 1 so that a
// reported fault can be compared with the line in the text.
std::vector<ActionLine> Lines(const std::string& text) {
  std::vector<ActionLine> out;
  int n = 0;
  for (std::string_view line : tools::split_lines(text)) {
    ++n;
    auto tokens = tools::tokenize_line(line, "list", n);
    if (!tokens.empty()) out.push_back({tokens, n});
  }
  return out;
}

TEST(ActionLists, FaultsAreReportedAtTheirLines) {
  struct Bad {
    const char* text;
    int line;
    const char* fragment;
  };
  const Bad bad[] = {
      {"action_set_score 1\nset_score 2", 2, "begins with action_"},
      {"action_set_score 1 not", 1, "not is an option of questions"},
      {"action_if_score 1 2", 1, "an action is missing"},
      {"action_set_score 1\nelse\naction_set_score 2", 2, "else must follow"},
      {"begin\naction_set_score 1", 1, "begin has no end"},
      {"end", 1, "end without its begin"},
      {"action_if_score 1 2 applies=other\naction_set_score 0", 1, "no applies="},
      {"action_kill_object applies=obj_wall", 1, "applies= takes"},
      {"action_set_score score", 1, "argument is a number, a text or a variable"},
      {"exit now", 1, "exit takes nothing"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      tools::compile_action_list(Lines(b.text), "list");
      // Reached when the compiler accepts a bad list. The failure is not fatal, so the remaining
      // rows are still tried.
      ADD_FAILURE() << "no error";
    } catch (const SourceError& e) {
      EXPECT_EQ(e.line(), b.line) << e.what();
      EXPECT_NE(e.message().find(b.fragment), std::string::npos) << e.what();
    }
  }
}

// The instructions without their operands' labels, one a line.
std::string Compile(const std::string& text) { return tools::compile_action_list(Lines(text), "list"); }

TEST(ActionLists, QuestionsSteerTheNextStatementAndElse) {
  const std::string code = Compile(
      "action_if_life 0 1 not\n"
      "begin\n"
      "  action_set_life 3 relative\n"
      "  exit\n"
      "end\n"
      "else\n"
      "  action_message \"a \\\"b\\\"\"\n"
      "action_kill_object applies=other\n");
  // Arguments are pushed last first, so "0 1" becomes push 1, then push 0. The not option adds
  // not.b before the branch, and bf L0 skips to the else part. A relative action is bracketed by
  // action_set_relative 1 and 0, so the setting does not leak into later actions. The block's exit
  // still gets the jump b L1 after it. applies=other pushes -2 and wraps the call in a pushenv and
  // popenv loop, and a last exit.i closes the list.
  const std::string expected =
      "    push.i.e 1\n    conv.i.v\n    push.i.e 0\n    conv.i.v\n    call.i action_if_life, 2\n"
      "    conv.v.b\n    not.b\n    bf L0\n"
      "    push.i.e 1\n    conv.i.v\n    call.i action_set_relative, 1\n    popz.v\n"
      "    push.i.e 3\n    conv.i.v\n    call.i action_set_life, 1\n    popz.v\n"
      "    push.i.e 0\n    conv.i.v\n    call.i action_set_relative, 1\n    popz.v\n"
      "    exit.i\n"
      "    b L1\nL0:\n"
      "    push.s \"a \\\"b\\\"\"\n    conv.s.v\n    call.i action_message, 1\n    popz.v\n"
      "L1:\n"
      "    push.i.e -2\n    pushenv L3\nL2:\n"
      "    call.i action_kill_object, 0\n    popz.v\n"
      "L3:\n    popenv L2\n"
      "    exit.i\n";
  EXPECT_EQ(code, expected);
}

TEST(ActionLists, AnObjectEventHoldsTheCompiledList) {
  // Two objects with one list apiece, to show that the number in a list's code name runs on across
  // objects: obj_b's first list is obj_b_actions_1, not 0.
  const char* source = R"(
format 15
general
  rooms 0
end
object obj_a
  actions create 0
    action_set_score 2.5
    action_if_score 1 2
      action_set_score 1
  end
  event step 0 -1
end
object obj_b
  actions other 6
    action_end_game
  end
end
room rm
end
)";
  const std::vector<uint8_t> image = tools::build_package_from_source(source, "src.txt");
  // Copied by iterator range because the image holds zero bytes, which would cut short a string
  // made from a plain char pointer.
  const std::string bytes(image.begin(), image.end());
  for (const char* name : {"obj_a_actions_0", "obj_b_actions_1", "action_set_score", "action_end_game"})
    EXPECT_NE(bytes.find(name), std::string::npos) << name;
  try {
    tools::build_package_from_source("object o\n  actions create 0\n    action_set_score 1\n", "src.txt");
    ADD_FAILURE() << "no error";
  } catch (const SourceError& e) {
    EXPECT_EQ(e.line(), 2);
    EXPECT_NE(e.message().find("actions has no end"), std::string::npos) << e.what();
  }
}

}  // namespace
