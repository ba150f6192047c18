// The question, control, particle, CD and score actions: web pages opened only
// for http and https addresses as one argument of the opener; the action
// particle system and its slots made on demand; the dice and variable
// questions; messages and questions through the dialog layer with their
// texts; the inherited event; lives and health with their events.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "action_call.h"
#include "collision_world.h"
#include "core/random.h"
#include "game/action_builtins.h"
#include "game/event.h"
#include "game/input_query.h"
#include "game/instance.h"
#include "game/run_state.h"
#include "script/builtin_table.h"
#include "services/service_registrar.h"
#include "world/particle_systems.h"

namespace {

// The opener hook is a plain function that cannot capture, so what it records and what it answers
// live at file scope. SetUp puts both back for each test.
std::vector<std::string> s_opened;
bool s_openerWorks = true;
bool RecordOpen(const char* url) {
  s_opened.push_back(url);
  return s_openerWorks;
}

// The hook stands in for the player: it keeps a copy of each dialog and fills in the answer from
// s_answerYes. SetUp empties the list but leaves s_answerYes as it was, so a test sets it before
// asking a question.
std::vector<DialogShown> s_dialogs;
bool s_answerYes = true;
bool AnswerDialog(const DialogShown& dialog, DialogAnswer* answer) {
  s_dialogs.push_back(dialog);
  answer->ok = s_answerYes;
  return true;
}

class ActionControlTest : public objtest::CollisionWorld {
 protected:
  void SetUp() override {
    CollisionWorld::SetUp();
    int32_t id;
    // The function table outlives a single test, so the lookup of one action decides whether the
    // whole group still needs registering. Later tests in the same process find it and skip the
    // call.
    if (!Function_Find("action_webpage", &id)) Action_RegisterFunctions();
    Action_ResetParticles();
    AddObject(0);
    s_opened.clear();
    s_openerWorks = true;
    Services_SetUrlOpener(RecordOpen);
    s_dialogs.clear();
    InputQuery_SetAnswerHook(AnswerDialog);
    // Lives start at -1, already run out, and health at 100. The lives and health test below
    // counts its events from these values.
    settings_.Lives(-1).Health(100.0).Score(0);
  }
  // The hooks are taken away before the world is torn down, so neither outlasts the test that
  // installed it.
  void TearDown() override {
    Services_SetUrlOpener(nullptr);
    InputQuery_SetAnswerHook(nullptr);
    Particle_ResetAll();
    Action_ResetParticles();
    CollisionWorld::TearDown();
  }
  RValue Run(const char* name, CInstance* self, const std::vector<std::string>& args, bool relative = false) {
    return actiontest::Run(name, self, args, relative);
  }
  // For actions that answer with a number: the value is read before the result is freed. An action
  // that returns text has to go through Run instead.
  double Number(const char* name, CInstance* self, const std::vector<std::string>& args, bool relative = false) {
    RValue r = Run(name, self, args, relative);
    const double v = r.val;
    RValue_Free(&r);
    return v;
  }
};

TEST_F(ActionControlTest, WebPagesOpenOnlyForWebAddressesAsOneArgument) {
  struct Case {
    const char* text;
    bool opened;
  };
  // A scheme in capitals is accepted, while a scheme with nothing after it is not. The address
  // followed by a newline shows that a good beginning is not enough: the rest of the text counts
  // too.
  const Case cases[] = {
      {"http://example.com/a b?c=1&d=$(id)", true},  // handed over whole: no shell reads it
      {"HTTPS://Example.com", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"mailto:a@b.c", false},
      {"; rm -rf ~", false},
      {"http://x\n; reboot", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both records are emptied for each case, so an address or a report left by the case before
    // cannot decide this one.
    s_opened.clear();
    ResetErrors();
    // The added quotes make Argument build a string. Even the empty case arrives as two quote
    // characters, from which it takes a text of length 0 rather than trying to read a number.
    Run("action_webpage", nullptr, {std::string("\"") + c.text + "\""});
    if (c.opened) {
      EXPECT_EQ(s_opened, std::vector<std::string>{c.text});
      EXPECT_EQ(ErrorLast(), "") << "nothing is reported";
    } else {
      EXPECT_TRUE(s_opened.empty());
      EXPECT_NE(ErrorLast().find("Failed to open the webpage."), std::string::npos) << ErrorLast();
    }
  }
  // An opener that cannot start reports the same failure.
  s_openerWorks = false;
  ResetErrors();
  Run("action_webpage", nullptr, {"\"http://example.com\""});
  EXPECT_NE(ErrorLast().find("Failed to open the webpage."), std::string::npos) << ErrorLast();
}

TEST_F(ActionControlTest, ParticleSlotsAreMadeOnDemandAndEmittersMustBeCreated) {
  // No system exists until an action needs one. Setting the life of type slot 3 makes both the
  // system and that type, and slot 2 stays at -1 because only the slot named is filled.
  EXPECT_EQ(Action_ParticleSystem(), -1);
  Run("action_parttype_life", nullptr, {"3", "10", "20"});
  EXPECT_TRUE(ParticleSystem_Exists(Action_ParticleSystem()));
  const int32_t type = Action_ParticleTypeSlot(3);
  EXPECT_TRUE(ParticleType_Exists(type));
  EXPECT_EQ(Action_ParticleTypeSlot(2), -1);
  // A burst from an emitter slot never created: the report, no particles.
  ResetErrors();
  // Type slot 3 already exists here, so the emitter in slot 5 is the only thing lacking and the
  // report can only be about it.
  Run("action_partemit_burst", nullptr, {"5", "3", "10"});
  EXPECT_NE(ErrorLast().find("The particle emitter must first be created."), std::string::npos) << ErrorLast();
  EXPECT_EQ(ParticleSystem_ParticleCount(Action_ParticleSystem()), 0);
  Run("action_partemit_create", nullptr, {"5", "0", "10", "20", "10", "20"});
  ResetErrors();
  // The same call as before now finds its emitter, and its last argument, 10, is the number of
  // particles that appear.
  Run("action_partemit_burst", nullptr, {"5", "3", "10"});
  EXPECT_EQ(ErrorLast(), "") << "nothing is reported";
  EXPECT_EQ(ParticleSystem_ParticleCount(Action_ParticleSystem()), 10);
  // A new action system keeps the system, removes its particles and empties
  // every slot.
  const int32_t system = Action_ParticleSystem();
  Run("action_partsyst_create", nullptr, {"-5"});
  EXPECT_EQ(Action_ParticleSystem(), system);
  EXPECT_EQ(ParticleSystem_ParticleCount(system), 0);
  EXPECT_EQ(Action_ParticleTypeSlot(3), -1);
  EXPECT_EQ(Action_ParticleEmitterSlot(5), -1);
  Run("action_partsyst_destroy", nullptr, {});
  EXPECT_EQ(Action_ParticleSystem(), -1);
  EXPECT_FALSE(ParticleSystem_Exists(system));
  // Slot numbers outside 0..15 are refused without a crash.
  Run("action_parttype_life", nullptr, {"16", "1", "2"});
  Run("action_partemit_create", nullptr, {"-1", "0", "0", "1", "0", "1"});
  EXPECT_EQ(Action_ParticleTypeSlot(16), -1);
}

TEST_F(ActionControlTest, TheDieComesUpBelow1001OfSidesTimesAThousand) {
  // With one side or fewer the answer is yes for certain, so these two calls need no seed.
  EXPECT_EQ(Number("action_if_dice", nullptr, {"1"}), 1);
  EXPECT_EQ(Number("action_if_dice", nullptr, {"-4"}), 1);
  for (const double sides : {2.0, 1.5, 6.0, 1.0004}) {
    SCOPED_TRACE(sides);
    Random_SetSeed(99);
    std::vector<int> expected;
    // The sides are scaled by 1000 and rounded, and a draw from 0 to 1000 wins. Two sides give a
    // range of 2000, so 1001 draws in 2000 win, slightly more than half. For 1.0004 the range
    // rounds from 1000.4 to 1000, and every draw wins.
    const int32_t range = (int32_t)std::nearbyint(sides * 1000.0);
    for (int i = 0; i < 300; ++i) expected.push_back(Random_Int(range) < 1001 ? 1 : 0);
    // Seeding again replays the same sequence, so the action must ask for the same range, and draw
    // once per call, to match the list throughout. An extra draw would shift the later answers.
    Random_SetSeed(99);
    std::vector<int> got;
    for (int i = 0; i < 300; ++i) got.push_back((int)Number("action_if_dice", nullptr, {std::to_string(sides)}));
    EXPECT_EQ(got, expected);
  }
}

TEST_F(ActionControlTest, VariableQuestionsCompareByOperation) {
  struct Case {
    std::string a, b;
    int op;
    int expected;
  };
  // The operations are 0 equal, 1 less, 2 greater, 3 less or equal and 4 greater or equal. The
  // pair of equal numbers separates 1 from 3 and 2 from 4. Operation 9 is none of these, and
  // answers 0 for two unequal numbers. Texts compare in alphabetical order, so "abc" is less than
  // "abd".
  const std::vector<Case> cases = {
      {"1", "2", 1, 1},  {"2", "2", 1, 0},  {"3", "2", 2, 1},  {"2", "2", 2, 0},  {"2", "2", 3, 1},
      {"3", "2", 3, 0},  {"2", "2", 4, 1},  {"1", "2", 4, 0},  {"2", "2", 0, 1},  {"2", "2.5", 9, 0},
      {"\"abc\"", "\"abd\"", 1, 1},         {"\"b\"", "\"a\"", 2, 1},           {"\"a\"", "\"a\"", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " " + c.b + " op " + std::to_string(c.op));
    EXPECT_EQ(Number("action_if_variable", nullptr, {c.a, c.b, std::to_string(c.op)}), c.expected);
  }
}

TEST_F(ActionControlTest, MessagesAndQuestionsShowTheirTextsThroughTheDialogs) {
  // A number is turned into text before it is shown: a whole one without decimals, another with
  // two, so 2.5 becomes 2.50. In a text, # becomes a carriage return.
  Run("action_message", nullptr, {"3"});
  Run("action_message", nullptr, {"2.5"});
  Run("action_message", nullptr, {"\"one#two\""});
  s_answerYes = true;
  EXPECT_EQ(Number("action_if_question", nullptr, {"\"Again?\""}), 1);
  s_answerYes = false;
  EXPECT_EQ(Number("action_if_question", nullptr, {"\"Again?\""}), 0);
  // Three messages and two questions make five. The check stops the test here if one is lacking,
  // since the lines below index into the list.
  ASSERT_EQ(s_dialogs.size(), 5u);
  EXPECT_EQ(s_dialogs[0].message, "3");
  EXPECT_EQ(s_dialogs[1].message, "2.50");
  EXPECT_EQ(s_dialogs[2].message, "one\rtwo");
  EXPECT_EQ(s_dialogs[2].kind, DIALOG_KIND_MESSAGE);
  EXPECT_EQ(s_dialogs[3].kind, DIALOG_KIND_QUESTION);
  EXPECT_EQ(s_dialogs[3].message, "Again?");
}

TEST_F(ActionControlTest, InheritedRunsTheParentsEventOfTheEventBeingRun) {
  // Object 1 has object 0 as its parent. The last argument of AddEvent is the code number under
  // which the event's action is looked up in actions and listed by Codes.
  AddObject(1, 0);
  AddEvent(0, EV_STEP, 0, 11);
  int parentRuns = 0;
  actions[11] = [&](CInstance*, CInstance*) { ++parentRuns; };
  CInstance* self = Create(1);
  // The child's step event runs the action: the parent's step event runs.
  AddEvent(1, EV_STEP, 0, 12);
  actions[12] = [&](CInstance* me, CInstance*) { Run("action_inherited", me, {}); };
  PerformInstanceEvent(self, self, EV_STEP, 0);
  EXPECT_EQ(parentRuns, 1);
  // The child's code is listed first because it is already running when it calls for the parent's.
  EXPECT_EQ(Codes(), (std::vector<int32_t>{12, 11}));
  // In the parent's own event (no parent above it): nothing more.
  actions[11] = [&](CInstance* me, CInstance*) {
    ++parentRuns;
    Run("action_inherited", me, {});
  };
  CInstance* parent = Create(0);
  // The earlier run is forgotten, so a single 11 shows that the event ran once. Had the action
  // started the same event again, the handler would have called itself without end.
  ran.clear();
  PerformInstanceEvent(parent, parent, EV_STEP, 0);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{11}));
}

TEST_F(ActionControlTest, LivesAndHealthRaiseTheirEventsOnlyWhenTheyRunOut) {
  AddEvent(0, EV_OTHER, 6, 21);
  AddEvent(0, EV_OTHER, 9, 22);
  int noLives = 0, noHealth = 0;
  actions[21] = [&](CInstance*, CInstance*) { ++noLives; };
  actions[22] = [&](CInstance*, CInstance*) { ++noHealth; };
  CInstance* self = Create(0);
  // Lives go from -1 to 3 with no event, then to 0 with the first. The step from 0 to -1 raises
  // nothing, because the event belongs to the moment they run out, not to each value at or below
  // 0. Adding 2 gives 1, and adding -1 gives 0 again, which raises the second.
  Run("action_set_life", self, {"3"});
  Run("action_set_life", self, {"0"});
  EXPECT_EQ(noLives, 1);
  Run("action_set_life", self, {"-1"});
  EXPECT_EQ(noLives, 1);
  EXPECT_EQ(g_Lives, -1);
  Run("action_set_life", self, {"2"}, true);
  EXPECT_EQ(g_Lives, 1);
  Run("action_set_life", self, {"-1"}, true);
  EXPECT_EQ(noLives, 2);
  // Health goes from 100 to 69.5 without an event, and then to exactly 0, which raises it once.
  Run("action_set_health", self, {"-30.5"}, true);
  EXPECT_DOUBLE_EQ(g_Health, 69.5);
  EXPECT_EQ(noHealth, 0);
  Run("action_set_health", self, {"-69.5"}, true);
  EXPECT_EQ(noHealth, 1);
  // The questions take a value and then an operation, numbered as in action_if_variable. Health is
  // 0, so equal to 0 holds. The score of 7 + 5 = 12 is below 12.5, not above 12, and equal to 12.
  // Lives ended at 0, which is not above 1.
  EXPECT_EQ(Number("action_if_health", self, {"0", "0"}), 1);
  Run("action_set_score", self, {"7"});
  Run("action_set_score", self, {"5"}, true);
  EXPECT_EQ(g_Score, 12);
  EXPECT_EQ(Number("action_if_score", self, {"12.5", "1"}), 1);
  EXPECT_EQ(Number("action_if_score", self, {"12", "2"}), 0);
  EXPECT_EQ(Number("action_if_score", self, {"12", "0"}), 1);
  EXPECT_EQ(Number("action_if_life", self, {"1", "2"}), 0);
}

TEST_F(ActionControlTest, CdActionsAnswerThatNoDiscIsPresentAndOldNamesDoNothing) {
  EXPECT_EQ(Number("action_cd_present", nullptr, {}), 0);
  EXPECT_EQ(Number("action_cd_playing", nullptr, {}), 0);
  // The old names must still be found, since Run fails the test for an unknown built-in, but
  // calling them leaves no report.
  ResetErrors();
  Run("action_cd_play", nullptr, {"1", "3"});
  Run("action_path_old", nullptr, {"1", "2", "3"});
  Run("action_draw_font_old", nullptr, {"1", "2", "3", "4", "5", "6"});
  Run("action_highscore", nullptr, {});
  EXPECT_EQ(ErrorLast(), "") << "nothing is reported";
}

}  // namespace
