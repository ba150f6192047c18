// A fatal error of game code ends a headless run with exit code 1 and its
// report on standard error and in the -output file, whatever raised it (a
// built-in, the interpreter, show_error) and wherever it ran (a room's
// creation code, which otherwise ends the run with 0, an event of the room's
// start, a step). A reported error does not stop the code that raised it;
// one of the interpreter ends the process at once.
#include <gtest/gtest.h>

#include "headless_process.h"
#include "package_code_text.h"

namespace {

namespace fs = std::filesystem;
using headless::Count;
using headless::RunResult;
using pkgcode::Call;
using pkgcode::CallAndDrop;
using pkgcode::Code;
using pkgcode::Print;

class FatalErrorExitTest : public headless::HeadlessProcessTest {};

struct Kind {
  const char* what;
  std::string lines;   // the code that fails
  const char* message;
  bool goesOn;         // the code after it still runs
};

enum class Place { FirstRoomCode, LaterRoomCode, CreateEvent, GameStartEvent, StepEvent };

struct Where {
  const char* what;
  Place place;
  const char* head;  // how the report names the place
};

// The failing code runs once at `place`, between the lines "before" and
// "after". Where the place is an event of the first room's start, that room
// has creation code of its own (which ends a headless run).
std::string Game(const Kind& kind, Place place) {
  const bool inFirstRoom = place == Place::FirstRoomCode;
  const bool inLaterRoom = place == Place::LaterRoomCode;
  const bool roomCode = place == Place::CreateEvent || place == Place::GameStartEvent;
  std::string object = "object obj_faulty\n";
  if (place == Place::CreateEvent) object += "  event create 0 fault\n";
  if (place == Place::GameStartEvent) object += "  event other 2 fault\n";
  if (place == Place::StepEvent) object += "  event step 0 fault\n";
  object += "end\nobject obj_goer\n  event create 0 go_on\nend\n";
  return std::string(R"(
format 15
general
  name "Fatal"
  version 2 0 0 0
  rooms 0 1
end
)") + Code("fault", Print("\"before\"") + kind.lines + Print("\"after\"")) +
         Code("room_code", Print("\"room code\"")) + Code("go_on", CallAndDrop("room_goto_next")) + object +
         "room rm_first" + (inFirstRoom ? " code=fault" : roomCode ? " code=room_code" : "") + " speed=60\n" +
         (inLaterRoom ? "  instance 0 0 obj_goer\n" : inFirstRoom ? "" : "  instance 0 0 obj_faulty\n") +
         "end\nroom rm_second" + (inLaterRoom ? " code=fault" : "") + "\nend\n";
}

TEST_F(FatalErrorExitTest, EveryFatalErrorEndsTheRunWithOneAndItsReport) {
  const Kind kinds[] = {
      {"a built-in's fatal error",
       Call("array_create", {"3"}) + "    call.i matrix_stack_push, 1\n    popz.v\n", "matrix not valid", true},
      {"an interpreter error", "    push.v self.never_set\n    popz.v\n", "not set before reading it", false},
      {"show_error(..., true)", CallAndDrop("show_error", {"\"raised by the game\"", "1"}), "raised by the game",
       true},
  };
  const Where places[] = {
      {"the first room's creation code", Place::FirstRoomCode, "of Room Creation Code\nfor room rm_first:"},
      {"a later room's creation code", Place::LaterRoomCode, "of Room Creation Code\nfor room rm_second:"},
      {"a create event", Place::CreateEvent, "of Create Event\nfor object obj_faulty:"},
      {"the game-start event", Place::GameStartEvent, "\nfor object obj_faulty:"},
      {"a step event", Place::StepEvent, "Step Event0\nfor object obj_faulty:"},
  };
  for (const Kind& kind : kinds) {
    for (const Where& where : places) {
      SCOPED_TRACE(std::string(kind.what) + " in " + where.what);
      const RunResult r = RunPackage(BuildPackage(Game(kind, where.place)));
      EXPECT_EQ(r.exitCode, 1) << r.stderrText << r.output;
      for (const std::string* text : {&r.stderrText, &r.output}) {
        EXPECT_EQ(Count(*text, "ERROR!!! :: "), 1u) << *text;
        EXPECT_NE(text->find("FATAL ERROR in\naction number 1\n"), std::string::npos) << *text;
        EXPECT_NE(text->find(where.head), std::string::npos) << *text;
        EXPECT_NE(text->find(kind.message), std::string::npos) << *text;
        EXPECT_EQ(text->find("<undefined>"), std::string::npos) << *text;
      }
      EXPECT_EQ(Count(r.output, "before\n"), 1u) << r.output;
      EXPECT_EQ(Count(r.output, "after\n"), kind.goesOn ? 1u : 0u) << r.output;
      EXPECT_EQ(r.stdoutText, "");
    }
  }
}

}  // namespace
