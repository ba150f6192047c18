/*
 * Turns a key script into the bytes of a playback file, one fixed-size record per step.
 * build_playback_from_script reads a line as a step count and the keys held for that long,
 * compares them with the keys of the line before to find presses and releases, and writes the
 * first step followed by copies without those edges. key_code answers a code from 1 to 255 or -1,
 * so a valid code indexes the 256-entry key tables directly. The previous step and the list of
 * held keys pass from line to line, so lines must be handled in order.
 */
#include "input_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "text_source.h"

namespace tools {

namespace {

constexpr int kKeys = 256;
constexpr int kTypedUnits = 1025;
constexpr int kMouseDevices = 10;
constexpr int kMouseButtons = 3;

// lastKey stays set after its key is released; currentKey falls back to 0 when no key is held.
struct Step {
  std::array<uint8_t, kKeys> held{}, pressed{}, released{};
  int32_t lastKey = 0;
  int32_t currentKey = 0;
};

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_i32(std::vector<uint8_t>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// The record of a step: the fields of the runner's frame input in order,
// little-endian. Typed text, mouse buttons, wheel and pointer stay empty.
void write_record(std::vector<uint8_t>& out, const Step& s) {
  const size_t start = out.size();
  put_u16(out, 0);  // last character
  for (int i = 0; i < kTypedUnits; ++i) put_u16(out, 0);
  put_i32(out, s.lastKey);
  put_i32(out, s.currentKey);
  out.insert(out.end(), s.held.begin(), s.held.end());
  out.insert(out.end(), s.released.begin(), s.released.end());
  out.insert(out.end(), s.pressed.begin(), s.pressed.end());
  for (int i = 0; i < 2 * kMouseDevices; ++i) put_i32(out, 0);        // last and current button
  out.insert(out.end(), 3 * kMouseDevices * kMouseButtons, uint8_t{0});  // held, released, pressed
  out.insert(out.end(), 2 * kMouseDevices, uint8_t{0});                 // wheel up, down
  for (int i = 0; i < 4; ++i) put_i32(out, 0);                          // desktop and window pointer
  // The parts add up to 2052 + 8 + 768 + 80 + 90 + 20 + 16 = 3034 bytes. A field resized above
  // without the constant in the header stops here at the first record.
  if (out.size() - start != kPlaybackRecordBytes) throw std::logic_error("playback record size");
}

}  // namespace

int key_code(const std::string& word) {
  std::string name = word;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  static const std::map<std::string, int> kNames = {
      {"backspace", 8}, {"tab", 9},       {"enter", 13},   {"return", 13}, {"shift", 16},  {"control", 17},
      {"alt", 18},      {"pause", 19},    {"escape", 27},  {"space", 32},  {"pageup", 33}, {"pagedown", 34},
      {"end", 35},      {"home", 36},     {"left", 37},    {"up", 38},     {"right", 39},  {"down", 40},
      {"insert", 45},   {"delete", 46},
  };
  if (auto it = kNames.find(name); it != kNames.end()) return it->second;
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return 'A' + (name[0] - 'a');
  // f1 gives 112 and f12 gives 123; f0 and f13 end here with -1. The letter f alone was taken by
  // the test before.
  if (name.size() >= 2 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), ::isdigit)) {
    const int n = std::stoi(name.substr(1));
    return n >= 1 && n <= 12 ? 111 + n : -1;
  }
  // A lone digit is the digit key; longer numbers are key codes.
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return name[0];
  int64_t code = 0;
  if (parse_int(name, code) && code >= 1 && code < kKeys) return static_cast<int>(code);
  return -1;
}

std::vector<uint8_t> build_playback_from_script(const std::string& text, const std::string& source_name) {
  std::vector<uint8_t> out;
  Step previous;
  // Held keys in the order they went down: the current key is the latest.
  std::vector<int> down;
  int line_no = 0;
  for (std::string_view line : split_lines(text)) {
    ++line_no;
    const std::vector<Token> tokens = tokenize_line(line, source_name, line_no);
    if (tokens.empty()) continue;
    int64_t steps = 0;
    if (tokens[0].kind != Token::Kind::Word || !parse_int(tokens[0].text, steps) || steps < 1 ||
        steps > 10'000'000) {
      throw SourceError(source_name, line_no, "a line starts with its step count (1 or more)");
    }
    std::array<uint8_t, kKeys> held{};
    for (size_t i = 1; i < tokens.size(); ++i) {
      if (tokens[i].kind == Token::Kind::Word && tokens[i].text == "-" && tokens.size() == 2) continue;
      const int code = tokens[i].kind == Token::Kind::Word ? key_code(tokens[i].text) : -1;
      if (code < 0) throw SourceError(source_name, line_no, "not a key: " + tokens[i].text);
      held[code] = 1;
    }
    Step step;
    step.held = held;
    step.lastKey = previous.lastKey;
    // Released keys leave before new ones are added, so the rest keep their order: with left then
    // space held, letting space go makes left current again.
    std::erase_if(down, [&](int k) { return !held[k]; });
    for (int k = 0; k < kKeys; ++k) {
      step.pressed[k] = held[k] && !previous.held[k];
      step.released[k] = !held[k] && previous.held[k];
      // Codes are visited in ascending order, so of two keys pressed on one line the higher code
      // counts as the later: space (32) and left (37) together make left the current key.
      if (step.pressed[k]) {
        down.push_back(k);
        step.lastKey = k;
      }
    }
    step.currentKey = down.empty() ? 0 : down.back();
    write_record(out, step);
    // Only the first step of a line presses; the rest hold.
    Step holding = step;
    holding.pressed.fill(0);
    holding.released.fill(0);
    // Counts from 1 because the first step is already written: "3 left" gives one record with the
    // press and two without.
    for (int64_t i = 1; i < steps; ++i) write_record(out, holding);
    previous = step;
  }
  return out;
}

}  // namespace tools
