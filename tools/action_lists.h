// Action lists: the drag-and-drop actions of an object event, written one a
// line, compiled into the assembly of the event's code entry. Each action is
// a call of its action_* built-in on the instance; questions steer the next
// action or block. The syntax is in README.md ("Action lists").
#pragma once

#include <string>
#include <vector>

#include "text_source.h"

namespace tools {

// One line of an action list: its tokens and its line number.
struct ActionLine {
  std::vector<Token> tokens;
  int line = 0;
};

// The assembly (a code block's body, ending in exit.i) for the lines; faults
// are reported as SourceError with the line's number.
std::string compile_action_list(const std::vector<ActionLine>& lines, const std::string& source);

}  // namespace tools
