/*
 * Turns the tokenized lines of an action list into assembly text in two stages. statement() reads
 * lines recursively through the shared cursor at_ and builds a tree of Statement; emit() then
 * walks that tree and appends text to one string, drawing fresh label numbers from next_label_.
 * Faults in the shape of the list throw SourceError while the tree is built, but an argument that
 * cannot be pushed is found later, in push(), while text is being written. Either way the
 * exception leaves run() and no partial text is returned.
 */
#include "action_lists.h"

#include <cstdio>

namespace tools {

namespace {

// A statement of the list: an action (with its arguments and options), a
// block of statements, or the exit of the event. A question's `then` is the
// statement after it and `otherwise` the statement after an `else`.
struct Statement {
  enum class Kind { Action, Block, Exit } kind = Kind::Action;
  int line = 0;
  std::string name;
  std::vector<Token> args;
  bool relative = false;
  bool negate = false;
  bool question = false;
  std::string applies;  // empty: self; "other"; or an object index
  std::vector<Statement> body;
  // A struct cannot hold a member of its own type, so vectors stand in for optional children.
  // emit() reads then[0] unchecked, which holds because statement() fills it for each question.
  std::vector<Statement> then;       // 0 or 1 statement
  std::vector<Statement> otherwise;  // 0 or 1 statement
};

class Compiler {
 public:
  Compiler(const std::vector<ActionLine>& lines, const std::string& source) : lines_(lines), source_(source) {}

  std::string run() {
    std::vector<Statement> top;
    while (at_ < lines_.size()) top.push_back(statement());
    std::string out;
    for (const Statement& s : top) emit(s, out);
    // Appended even when the list ends in its own exit, so an empty list still compiles to a
    // single exit.i.
    out += "    exit.i\n";
    return out;
  }

 private:
  [[noreturn]] void fail(int line, const std::string& message) const { throw SourceError(source_, line, message); }

  static bool is_word(const Token& t, const char* text) { return t.kind == Token::Kind::Word && t.text == text; }

  // Consumes one whole statement with its nested lines and leaves at_ on the first line after it.
  // A line must hold at least one token, since t[0] is read without a check.
  Statement statement() {
    // Reached when a question is the last line and nothing follows for it to steer; the fault is
    // then reported at the last line.
    if (at_ >= lines_.size()) fail(lines_.empty() ? 0 : lines_.back().line, "an action is missing at the end");
    const ActionLine& l = lines_[at_++];
    const std::vector<Token>& t = l.tokens;
    Statement s;
    s.line = l.line;
    if (t[0].kind != Token::Kind::Word) fail(l.line, "an action line starts with the action's name");
    if (t[0].text == "begin") {
      if (t.size() != 1) fail(l.line, "begin takes nothing more");
      s.kind = Statement::Kind::Block;
      while (true) {
        if (at_ >= lines_.size()) fail(l.line, "begin has no end");
        // The end has to be looked for before recursing, because statement() itself rejects an
        // end. A nested block consumes its own end, so the one seen here closes this block.
        if (lines_[at_].tokens.size() == 1 && is_word(lines_[at_].tokens[0], "end")) {
          ++at_;
          break;
        }
        s.body.push_back(statement());
      }
      return s;
    }
    if (t[0].text == "end") fail(l.line, "end without its begin");
    if (t[0].text == "else") fail(l.line, "else must follow the action or block after a question");
    if (t[0].text == "exit") {
      if (t.size() != 1) fail(l.line, "exit takes nothing more");
      s.kind = Statement::Kind::Exit;
      return s;
    }
    s.name = t[0].text;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (s.name.rfind("action_", 0) != 0) fail(l.line, "an action's name begins with action_");
    // Questions: the action_if... names and the two CD queries.
    s.question = s.name.rfind("action_if", 0) == 0 || s.name == "action_cd_present" || s.name == "action_cd_playing";
    for (size_t i = 1; i < t.size(); ++i) {
      const Token& a = t[i];
      // Option words may stand anywhere among the arguments. They count only as bare words: a
      // quoted text "not" has another token kind and stays an argument.
      if (a.kind == Token::Kind::Word && a.text == "relative") {
        s.relative = true;
      } else if (a.kind == Token::Kind::Word && a.text == "not") {
        s.negate = true;
      } else if (a.kind == Token::Kind::Word && a.text == "question") {
        s.question = true;
      } else if (a.kind == Token::Kind::Word && a.text.rfind("applies=", 0) == 0) {
        s.applies = a.text.substr(8);
        int64_t n = 0;
        if (s.applies != "other" && (!parse_int(s.applies, n) || n < 0 || n > 32767))
          fail(l.line, "applies= takes other or an object index");
      } else {
        s.args.push_back(a);
      }
    }
    if (s.negate && !s.question) fail(l.line, "not is an option of questions (actions named action_if...)");
    if (s.question && !s.applies.empty()) fail(l.line, "a question acts on the instance itself: no applies=");
    if (s.question) {
      // The recursion makes an else belong to the nearest question. For the lines action_if_a,
      // action_if_b, action_x, else, action_y, the inner call for action_if_b takes the else, and
      // action_if_a gets that whole inner question as its then.
      s.then.push_back(statement());
      if (at_ < lines_.size() && lines_[at_].tokens.size() == 1 && is_word(lines_[at_].tokens[0], "else")) {
        ++at_;
        s.otherwise.push_back(statement());
      }
    }
    return s;
  }

  std::string label() { return "L" + std::to_string(next_label_++); }

  static std::string quoted(const std::string& text) {
    std::string out = "\"";
    // The loop variable is unsigned so that bytes from 0x80 up do not compare as negative and
    // below 0x20; they are copied unchanged, while other control bytes become two hex digits, such
    // as \x1B.
    for (unsigned char c : text) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += (char)c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      } else {
        out += (char)c;
      }
    }
    return out + "\"";
  }

  // One argument as a value on the stack: a text, an integer, a real, or a
  // variable reference (a word holding a '.', as self.x or global.lives).
  void push(const Token& a, int line, std::string& out) const {
    if (a.kind == Token::Kind::String) {
      out += "    push.s " + quoted(a.text) + "\n    conv.s.v\n";
      return;
    }
    int64_t n = 0;
    double d = 0;
    // The order of the tries matters: 5 must be taken as an integer before the real test, and 1.5
    // as a real before the test for a dot, which would make it a variable. By range, 100 gives
    // push.i.e, 40000 gives push.i and 3000000000 gives push.l. A variable is already a value and
    // needs no conv.
    if (parse_int(a.text, n)) {
      if (n >= -32768 && n <= 32767) {
        out += "    push.i.e " + std::to_string(n) + "\n    conv.i.v\n";
      } else if (n >= INT32_MIN && n <= INT32_MAX) {
        out += "    push.i " + std::to_string(n) + "\n    conv.i.v\n";
      } else {
        out += "    push.l " + std::to_string(n) + "\n    conv.l.v\n";
      }
      return;
    }
    if (parse_double(a.text, d)) {
      out += "    push.d " + a.text + "\n    conv.d.v\n";
      return;
    }
    if (a.text.find('.') != std::string::npos) {
      out += "    push.v " + a.text + "\n";
      return;
    }
    fail(line, "an action's argument is a number, a text or a variable (self.x, global.g): '" + a.text + "'");
  }

  void call(const Statement& s, std::string& out) const {
    // Arguments are pushed last to first, which leaves the first one on top: for arguments a and b
    // the text is push b, push a, then the call with count 2.
    for (auto a = s.args.rbegin(); a != s.args.rend(); ++a) push(*a, s.line, out);
    out += "    call.i " + s.name + ", " + std::to_string(s.args.size()) + "\n";
  }

  // Leaves the stack as it found it: one value is pushed, the call replaces it with a result, and
  // popz drops that. This balance lets emit() place it between a question's call and its branch.
  void set_relative(bool on, std::string& out) const {
    out += std::string("    push.i.e ") + (on ? "1" : "0") + "\n    conv.i.v\n    call.i action_set_relative, 1\n    popz.v\n";
  }

  void emit(const Statement& s, std::string& out) {
    switch (s.kind) {
      case Statement::Kind::Exit:
        out += "    exit.i\n";
        return;
      case Statement::Kind::Block:
        for (const Statement& b : s.body) emit(b, out);
        return;
      case Statement::Kind::Action:
        break;
    }
    if (s.question) {
      if (s.relative) set_relative(true, out);
      call(s, out);
      out += "    conv.v.b\n";
      if (s.relative) {
        // The answer waits on the stack while the flag goes back to 0.
        set_relative(false, out);
      }
      if (s.negate) out += "    not.b\n";
      // With an else, the layout is bf L0, the then part, b L1, L0:, the else part, L1:. Both
      // names are kept in locals because nested statements take further numbers in between.
      const std::string skip = label();
      out += "    bf " + skip + "\n";
      emit(s.then[0], out);
      if (s.otherwise.empty()) {
        out += skip + ":\n";
        return;
      }
      const std::string done = label();
      out += "    b " + done + "\n" + skip + ":\n";
      emit(s.otherwise[0], out);
      out += done + ":\n";
      return;
    }
    std::string body_label, end_label;
    if (!s.applies.empty()) {
      body_label = label();
      end_label = label();
      out += std::string("    push.i.e ") + (s.applies == "other" ? "-2" : s.applies) + "\n";
      out += "    pushenv " + end_label + "\n" + body_label + ":\n";
    }
    if (s.relative) set_relative(true, out);
    call(s, out);
    // A call leaves its result on the stack; an action's result is not used, so it is dropped here
    // to keep the stack level.
    out += "    popz.v\n";
    if (s.relative) set_relative(false, out);
    // The end label stands before popenv, so the jump of pushenv lands on popenv, which in turn
    // branches back to the body label. The relative flag is set and cleared inside that body.
    if (!s.applies.empty()) out += end_label + ":\n    popenv " + body_label + "\n";
  }

  // Held by reference, so the lines and the source name must outlive the compiler;
  // compile_action_list() uses it within one expression.
  const std::vector<ActionLine>& lines_;
  const std::string& source_;
  size_t at_ = 0;
  int next_label_ = 0;
};

}  // namespace

std::string compile_action_list(const std::vector<ActionLine>& lines, const std::string& source) {
  return Compiler(lines, source).run();
}

}  // namespace tools
