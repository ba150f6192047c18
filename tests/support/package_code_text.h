// Assembly lines for the code blocks of package sources that tests build with
// pkgtool: pushing numbers, texts and variables as values, storing them,
// calling functions and printing with show_debug_message. Each helper gives
// whole lines, so that a code block is written as a sum of them.
#pragma once
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace pkgcode {

// One operand as a value on the stack: an integer ("12", "-3"), a text in
// double quotes ("\"s.dat\"") or a variable ("self.hp", "global.g").
inline std::string Push(const std::string& operand) {
  if (!operand.empty() && operand[0] == '"') return "    push.s " + operand + "\n    conv.s.v\n";
  if (!operand.empty() && (std::isdigit((unsigned char)operand[0]) || operand[0] == '-'))
    return "    push.i.e " + operand + "\n    conv.i.v\n";
  return "    push.v " + operand + "\n";
}

// variable = operand.
inline std::string Store(const std::string& variable, const std::string& operand) {
  return Push(operand) + "    pop.v.v " + variable + "\n";
}

// Calls the function with the operands as its arguments (pushed last first);
// the result stays on the stack.
inline std::string Call(const std::string& function, std::initializer_list<std::string> args = {}) {
  const std::vector<std::string> list(args);
  std::string s;
  for (auto a = list.rbegin(); a != list.rend(); ++a) s += Push(*a);
  return s + "    call.i " + function + ", " + std::to_string(list.size()) + "\n";
}

// Calls the function for its effect: the result is dropped.
inline std::string CallAndDrop(const std::string& function, std::initializer_list<std::string> args = {}) {
  return Call(function, args) + "    popz.v\n";
}

// Prints the value on the stack with show_debug_message.
inline std::string PrintTop() { return "    call.i show_debug_message, 1\n    popz.v\n"; }

// Prints the operand with show_debug_message.
inline std::string Print(const std::string& operand) { return Push(operand) + PrintTop(); }

// Prints what the function returns for those arguments.
inline std::string PrintCall(const std::string& function, std::initializer_list<std::string> args = {}) {
  return Call(function, args) + PrintTop();
}

// Goes on at `label` unless the variable equals the integer.
inline std::string UnlessEqual(const std::string& variable, int value, const std::string& label) {
  return Push(variable) + Push(std::to_string(value)) + "    set.v.v eq\n    bf " + label + "\n";
}

// A code block: "code NAME", the lines, "exit.i" and "end".
inline std::string Code(const std::string& name, const std::string& lines) {
  return "code " + name + "\n" + lines + "    exit.i\nend\n";
}

}  // namespace pkgcode
