/*
 * Reads a line-based text description of a game package and drives a GamePackageBuilder with it to
 * get the package's bytes. SourceReader splits a line into tokens and run picks a handler by the
 * first word; a block handler pulls further lines itself up to "end", fills a definition struct
 * and hands it to the builder. The handlers share the current line's tokens and the line number
 * that errors report, so both must be right whenever something can fail. Sound files of audio
 * groups stay outside the builder and are packed separately. The functions at the bottom use a
 * fresh reader per text.
 */
#include "package_source.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>

#include "action_lists.h"
#include "vector_sprite_records.h"

namespace tools {

namespace {

// Good for one pass: the read position only moves forward, and the accessors have their results
// once run has returned.
class SourceReader {
  // Sound file contents by audio group, each group's in the order the source gives them. The map
  // hands the groups out by ascending number, whatever order the statements had.
  std::map<int, std::vector<std::vector<uint8_t>>> group_entries_;
  // Set by the debug_info statement or by want_debug_info; either is enough, and nothing sets it
  // back.
  bool debug_info_ = false;
  std::vector<uint8_t> debug_image_;
  std::vector<std::string> warnings_;

 public:
  // The lines are views into text, not copies, so the caller's text has to stay alive until run
  // has finished.
  SourceReader(std::string_view text, std::string source) : source_(std::move(source)), lines_(split_lines(text)) {}

  std::vector<uint8_t> run() {
    std::unique_ptr<GamePackageBuilder> builder;
    // The builder is made when a statement first needs it, with format 15 if the source has named
    // none. A source without statements still gets one at the build call below.
    auto need_builder = [&]() -> GamePackageBuilder& {
      if (!builder) builder = std::make_unique<GamePackageBuilder>(15);
      return *builder;
    };
    while (next_line()) {
      const auto& t = tokens_;
      const std::string& key = word(0, "a statement");
      if (key == "format") {
        // A statement that has asked for the builder has thereby fixed the format. debug_info and
        // audio group_file do not ask for it, so format may still follow those two.
        if (builder) fail("format must come before every other statement");
        expect(t.size() == 2, "format takes one number");
        builder = std::make_unique<GamePackageBuilder>(static_cast<int>(number(1, 0, 255)));
      } else if (key == "general") {
        expect(t.size() == 1, "general takes no operands");
        general(need_builder());
      } else if (key == "string") {
        expect(t.size() == 2 && t[1].kind == Token::Kind::String, "string takes one quoted text");
        need_builder().add_string(t[1].text);
      } else if (key == "global" || key == "instance" || key == "builtin") {
        VarScope scope = key == "global" ? VarScope::Global : key == "instance" ? VarScope::Instance : VarScope::Builtin;
        expect(t.size() == 2 || (t.size() == 3 && scope != VarScope::Builtin),
               key + " takes a name" + (scope != VarScope::Builtin ? " and an optional slot" : ""));
        // Stays unset when the source gives no slot, which is not the same as slot 0.
        std::optional<int> slot;
        if (t.size() == 3) slot = static_cast<int>(number(2, 0, 0x0FFFFFFF - 100000));
        const std::string name = word(1, "a variable name");
        guard([&] { need_builder().declare_variable(name, scope, slot); });
      } else if (key == "builtins") {
        expect(t.size() == 2 && t[1].kind == Token::Kind::Word && t[1].text == "auto",
               "builtins takes 'auto'");
        need_builder().name_builtins(true);
      } else if (key == "options") {
        options(need_builder());
      } else if (key == "language") {
        expect(t.size() == 1, "language takes no operands");
        language(need_builder());
      } else if (key == "function") {
        expect(t.size() == 2, "function takes a name");
        need_builder().declare_function(word(1, "a function name"));
      } else if (key == "variables") {
        // Optionals tell a field left out from one given as 0. All three must appear, in whatever
        // order, and a repeated field keeps its last value.
        std::optional<int64_t> g, i, l;
        for (size_t k = 1; k < t.size(); ++k) {
          std::string name, value;
          int64_t n = 0;
          if (t[k].kind != Token::Kind::Word || !split_key_value(t[k].text, name, value) || !parse_int(value, n) || n < 0 ||
              n > 0xFFFFFFFFll)
            fail("variables takes globals=N instances=N locals=N");
          if (name == "globals")
            g = n;
          else if (name == "instances")
            i = n;
          else if (name == "locals")
            l = n;
          else
            fail("unknown variables field '" + name + "'");
        }
        expect(g && i && l, "variables needs globals=, instances= and locals=");
        need_builder().set_variable_counts(static_cast<uint32_t>(*g), static_cast<uint32_t>(*i), static_cast<uint32_t>(*l));
      } else if (key == "code") {
        code(need_builder());
      } else if (key == "script") {
        script(need_builder());
      } else if (key == "globinit") {
        expect(t.size() == 2, "globinit takes a code entry name");
        need_builder().add_global_init(word(1, "a code entry name"));
      } else if (key == "chunk") {
        chunk(need_builder());
      } else if (key == "object") {
        object(need_builder());
      } else if (key == "room") {
        room(need_builder());
      } else if (key == "timeline") {
        timeline(need_builder());
      } else if (key == "font") {
        font(need_builder());
      } else if (key == "font_codes") {
        // A code has to fit 16 bits. The statement without numbers passes on an empty table.
        std::vector<uint16_t> codes;
        for (size_t k = 1; k < t.size(); ++k) codes.push_back(static_cast<uint16_t>(number(k, 0, 0xFFFF)));
        need_builder().set_font_code_table(std::move(codes));
      } else if (key == "texture") {
        texture(need_builder());
      } else if (key == "tpage") {
        texture_page_item(need_builder());
      } else if (key == "background") {
        background(need_builder());
      } else if (key == "shader") {
        shader(need_builder());
      } else if (key == "path") {
        path(need_builder());
      } else if (key == "sound") {
        sound(need_builder());
      } else if (key == "audio" && t.size() == 3 && t[1].kind == Token::Kind::Word && t[1].text == "group") {
        // The forms of audio are told apart by token count as well as by word. "audio group"
        // without a name therefore matches neither this test nor the next and gets the message of
        // the last branch.
        need_builder().add_audio_group(word(2, "an audio group name"));
      } else if (key == "audio" && t.size() == 5 && t[1].kind == Token::Kind::Word && t[1].text == "group_file") {
        // Group numbers start at 1 here. The file's bytes go into group_entries_ and not to the
        // builder, which is why this branch does not call need_builder.
        const int group = static_cast<int>(number(2, 1, 0x7FFFFFFF));
        expect(t[3].kind == Token::Kind::Word && t[3].text == "file", "audio group_file takes N file \"PATH\"");
        group_entries_[group].push_back(read_source_relative_file(text(4, "the sound file's path")));
      } else if (key == "audio") {
        expect(t.size() == 3 && t[1].kind == Token::Kind::Word && t[1].text == "file",
               "audio takes file \"PATH\" or group NAME");
        const std::string file = text(2, "the sound file's path");
        need_builder().add_audio_data(read_source_relative_file(file));
      } else if (key == "extension") {
        extension(need_builder());
      } else if (key == "sprite") {
        sprite(need_builder());
      } else if (key == "embedded") {
        expect(t.size() == 3, "embedded takes a quoted name and an item name");
        need_builder().add_embedded_image(text(1, "the embedded image's name"), word(2, "a texture-page item name"));
      } else if (key == "embedded_version") {
        expect(t.size() == 2, "embedded_version takes one number");
        need_builder().set_embedded_image_version(number32(1));
      } else if (key == "debug_info") {
        expect(t.size() == 1, "debug_info takes no operands");
        debug_info_ = true;
      } else if (key == "source") {
        expect(t.size() == 3, "source takes a code entry name and a quoted text");
        const std::string entry = word(1, "a code entry name");
        const std::string body = text(2, "the source text");
        guard([&] { need_builder().set_code_source(entry, body); });
      } else if (key == "order") {
        std::vector<std::string> tags;
        for (size_t k = 1; k < t.size(); ++k) {
          const std::string& tag = word(k, "a chunk tag");
          expect(tag.size() == 4, "chunk tags have four characters");
          tags.push_back(tag);
        }
        need_builder().set_chunk_order(std::move(tags));
      } else {
        fail("unknown statement '" + key + "'");
      }
    }
    // The build belongs to no single statement, so a PackageError from it is reported at the last
    // line of the text.
    line_no_ = static_cast<int>(lines_.size());
    std::vector<uint8_t> out;
    guard([&] { out = need_builder().build(); });
    // Uses the same builder, after build has succeeded; a failed build has already thrown and
    // leaves the debug image empty.
    if (debug_info_) guard([&] { debug_image_ = need_builder().build_debug_info(); });
    // The builder is local to this function and goes away on return, so what the accessors need
    // later is kept in members.
    warnings_ = need_builder().warnings();
    return out;
  }

  // The warnings of the code blocks, in source order.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Has to be called before run, which looks at the flag once, after the last line.
  void want_debug_info() { debug_info_ = true; }
  // The debug-information file, when the source asked for it (empty otherwise).
  const std::vector<uint8_t>& debug_info() const { return debug_image_; }

  // The audio-group files the source filled, by group.
  std::vector<std::pair<int, std::vector<uint8_t>>> group_files() const {
    // Empty until run has filled group_entries_. A group gives one file with all its entries: two
    // group_file lines for group 2 end in a single pair whose number is 2.
    std::vector<std::pair<int, std::vector<uint8_t>>> files;
    for (const auto& [group, entries] : group_entries_) {
      files.emplace_back(group, GamePackageBuilder::audio_group_file(entries));
    }
    return files;
  }

 private:
  // Being noreturn, it can close a function that returns a value, as in number64, and callers need
  // no dummy result after it. The line reported is whatever line_no_ holds at that moment.
  [[noreturn]] void fail(const std::string& message) const { throw SourceError(source_, line_no_, message); }
  // The caller builds the message before the test is made, even when ok is true, so the
  // expressions in it must be valid in both cases.
  void expect(bool ok, const std::string& message) const {
    if (!ok) fail(message);
  }

  // Runs f; a PackageError becomes a SourceError at the current line.
  template <typename F>
  void guard(F&& f) {
    // Only PackageError is translated, and the line is the one current when it is caught. Handlers
    // that have read a block therefore set line_no_ back to the opening line before they call the
    // builder.
    try {
      f();
    } catch (const PackageError& e) {
      fail(e.what());
    }
  }

  // Advances to the next line with tokens.
  bool next_line() {
    // index_ counts from 0 and points past the line by the time it is tokenised; line_no_ counts
    // from 1. Assigning tokens_ kills the references that word and text returned for the line
    // before, so a value needed later has to be copied.
    while (index_ < lines_.size()) {
      line_no_ = static_cast<int>(index_) + 1;
      tokens_ = tokenize_line(lines_[index_++], source_, line_no_);
      if (!tokens_.empty()) return true;
    }
    return false;
  }

  // Token 0 is the statement itself, so operands start at 1. A quoted token does not pass as a
  // word, and a token that is absent fails with the same message.
  const std::string& word(size_t i, const char* what) const {
    if (i >= tokens_.size() || tokens_[i].kind != Token::Kind::Word) fail(std::string("expected ") + what);
    return tokens_[i].text;
  }

  // The counterpart of word for quoted tokens. Keeping the two apart lets a quoted "-" or "none"
  // be ordinary text while the bare word has a special meaning.
  const std::string& text(size_t i, const char* what) const {
    if (i >= tokens_.size() || tokens_[i].kind != Token::Kind::String) fail(std::string("expected ") + what + " in quotes");
    return tokens_[i].text;
  }

  // Both bounds are inclusive and are tested on the 64-bit value, so a caller's cast to a narrower
  // type comes after the range check and not before it.
  int64_t number(size_t i, int64_t lo, int64_t hi) const {
    int64_t v = 0;
    if (i >= tokens_.size() || tokens_[i].kind != Token::Kind::Word || !parse_int(tokens_[i].text, v) || v < lo || v > hi)
      fail("expected a number " + std::to_string(lo) + ".." + std::to_string(hi) +
           (i < tokens_.size() ? ", found '" + tokens_[i].text + "'" : ""));
    return v;
  }

  // The signed reading is tried first, so -1 gives a word with all 64 bits set. Text that fails
  // it, such as 18446744073709551615, gets a second try as an unsigned number.
  uint64_t number64(size_t i) const {
    int64_t v = 0;
    uint64_t u = 0;
    if (i < tokens_.size() && tokens_[i].kind == Token::Kind::Word) {
      if (parse_int(tokens_[i].text, v)) return static_cast<uint64_t>(v);
      if (parse_uint64(tokens_[i].text, u)) return u;
    }
    fail("expected a 64-bit number");
  }

  // Takes the signed and the unsigned spelling of a 32-bit word: -1 and 4294967295 both give
  // 0xFFFFFFFF.
  uint32_t number32(size_t i) const {
    return static_cast<uint32_t>(number(i, std::numeric_limits<int32_t>::min(), 0xFFFFFFFFll));
  }

  // Dashes are dropped wherever they stand, and the remaining 32 digits become bytes strictly from
  // left to right. An identifier that starts 01234567- gives 01 23 45 67 as its first bytes; no
  // group is byte-swapped.
  std::array<uint8_t, 16> guid(size_t i) const {
    std::string digits;
    for (char c : word(i, "32 hex digits"))
      if (c != '-') digits.push_back(c);
    std::array<uint8_t, 16> out{};
    // Has to come before the loop, which takes two digits at each of 16 fixed positions.
    expect(digits.size() == 32, "an identifier is 32 hex digits");
    for (size_t k = 0; k < 16; ++k) {
      uint64_t b = 0;
      expect(parse_uint64("0x" + digits.substr(2 * k, 2), b), "an identifier is 32 hex digits");
      out[k] = static_cast<uint8_t>(b);
    }
    return out;
  }

  // Only the bare word none means no text. In quotes, "none" is a text of four letters, because
  // its token has another kind.
  std::optional<std::string> optional_text(size_t i, const char* what) const {
    if (i < tokens_.size() && tokens_[i].kind == Token::Kind::Word && tokens_[i].text == "none") return std::nullopt;
    return text(i, what);
  }

  // Reads token 0 without a check, so it may be called only after next_line has answered true. The
  // word must stand alone: "end x" does not close a block.
  bool is_end() const { return tokens_[0].kind == Token::Kind::Word && tokens_[0].text == "end" && tokens_.size() == 1; }

  // Edits the builder's own record in place. A field the block leaves out keeps the value it had,
  // and a second general block changes only what it names.
  void general(GamePackageBuilder& b) {
    GeneralInfo& g = b.general();
    const int start = line_no_;
    while (true) {
      if (!next_line()) {
        // The reader has run off the end of the text, so the error is moved to the statement that
        // lacks its end.
        line_no_ = start;
        fail("general has no end");
      }
      if (is_end()) return;
      const std::string& key = word(0, "a general field");
      // Counts the operands without the key, so the value tokens are 1 to n.
      const size_t n = tokens_.size() - 1;
      auto one = [&] { expect(n == 1, key + " takes one value"); };
      if (key == "tag") {
        one();
        // The length is tested first, so a tag that reaches the record has exactly four
        // characters.
        expect(word(1, "a tag").size() == 4, "chunk tags have four characters");
        g.tag = word(1, "a tag");
      } else if (key == "debug") {
        one();
        g.debug = static_cast<uint8_t>(number(1, 0, 255));
      } else if (key == "config") {
        one();
        g.config = optional_text(1, "the configuration name");
      } else if (key == "last_instance_id") {
        one();
        g.last_instance_id = number32(1);
      } else if (key == "last_tile_id") {
        one();
        g.last_tile_id = number32(1);
      } else if (key == "game_id") {
        one();
        g.game_id = number32(1);
      } else if (key == "guid") {
        one();
        g.guid = guid(1);
      } else if (key == "name") {
        one();
        g.name = optional_text(1, "the project name");
      } else if (key == "version") {
        expect(n == 4, "version takes major minor release build");
        // The key is token 0, so part k of the version is token k + 1: "version 1 4 2 9" puts 1
        // into entry 0 and 9 into entry 3.
        for (size_t k = 0; k < 4; ++k) g.version[k] = number32(k + 1);
      } else if (key == "size") {
        expect(n == 2, "size takes width and height");
        g.width = number32(1);
        g.height = number32(2);
      } else if (key == "info_flags") {
        one();
        g.info_flags = number32(1);
      } else if (key == "object_model") {
        expect(n == 0, "object_model takes no value");
        // Adds its bit to the flags, while info_flags above assigns the whole word. An info_flags
        // line that follows object_model drops the bit unless its number contains it.
        g.info_flags |= kInfoObjectModel;
      } else if (key == "word48") {
        one();
        g.word48 = number32(1);
      } else if (key == "ping_guid") {
        one();
        g.ping_guid = guid(1);
      } else if (key == "ping_value") {
        one();
        g.ping_value = number64(1);
      } else if (key == "display_name") {
        one();
        g.display_name = optional_text(1, "the display name");
      } else if (key == "value68") {
        one();
        g.value68 = number64(1);
      } else if (key == "option_flags") {
        one();
        g.option_flags = number64(1);
      } else if (key == "steam_app_id") {
        one();
        g.steam_app_id = number32(1);
      } else if (key == "debugger_port") {
        one();
        g.debugger_port = number32(1);
      } else if (key == "rooms") {
        // Cleared first, so a second rooms line replaces the order instead of adding to it, and a
        // line without numbers leaves it empty.
        g.room_order.clear();
        for (size_t k = 1; k <= n; ++k) g.room_order.push_back(number32(k));
      } else if (key == "tail_words") {
        expect(n == 10, "tail_words takes ten numbers");
        for (size_t k = 0; k < 10; ++k) g.tail_words[k] = number32(k + 1);
      } else if (key == "game_speed") {
        one();
        double d = 0;
        expect(parse_double(word(1, "a number"), d), "game_speed takes a number");
        g.game_speed = static_cast<float>(d);
      } else if (key == "ping") {
        one();
        g.ping_enabled = number32(1);
      } else if (key == "tail_guid") {
        one();
        g.tail_guid = guid(1);
      } else {
        fail("unknown general field '" + key + "'");
      }
    }
  }

  // Copies the lines up to "end" as they stand and passes them on as one text. Unlike the other
  // blocks it does not go through next_line, because blank lines must stay in the body to keep its
  // line count in step with the source.
  void code(GamePackageBuilder& b) {
    const std::string name = word(1, "a code entry name");
    // locals and args are optional; one that is left out keeps the default of CodeOptions.
    CodeOptions options;
    options.source_name = source_;
    for (size_t k = 2; k < tokens_.size(); ++k) {
      std::string key, value;
      int64_t n = 0;
      if (tokens_[k].kind != Token::Kind::Word || !split_key_value(tokens_[k].text, key, value) || !parse_int(value, n) ||
          n < 0 || n > 0xFFFF)
        fail("code takes locals=N and args=N (0..65535)");
      if (key == "locals")
        options.locals = static_cast<int>(n);
      else if (key == "args")
        options.args = static_cast<int>(n);
      else
        fail("unknown code field '" + key + "'");
    }
    const int start = line_no_;
    std::string body;
    options.first_line = start + 1;
    while (true) {
      if (index_ >= lines_.size()) {
        line_no_ = start;
        fail("code " + name + " has no end");
      }
      line_no_ = static_cast<int>(index_) + 1;
      std::string_view line = lines_[index_++];
      // Tokenised only to recognise the closing word; the line itself is appended unchanged. A
      // body line that consists of the single word end therefore always closes the block.
      auto t = tokenize_line(line, source_, line_no_);
      if (t.size() == 1 && t[0].kind == Token::Kind::Word && t[0].text == "end") break;
      body.append(line);
      body.push_back('\n');
    }
    const int end_line = line_no_;
    // Errors the builder raises for the entry as a whole are reported at the code statement. The
    // number then goes back to the end line, where reading stands.
    line_no_ = start;
    guard([&] { b.add_code(name, body, options); });
    line_no_ = end_line;
  }

  // The token count picks the form. Only four tokens with text in third place carry a script's
  // source; in "script NAME text" the third word is taken as the name of a code entry.
  void script(GamePackageBuilder& b) {
    const auto& t = tokens_;
    if (t.size() == 2 && t[1].kind == Token::Kind::Word && t[1].text == "-") {
      // The dash adds an entry without content, so the scripts after it keep the index the source
      // intends.
      b.add_empty_script();
      return;
    }
    if (t.size() == 4 && t[2].kind == Token::Kind::Word && t[2].text == "text") {
      b.add_script_text(word(1, "a script name"), text(3, "the script text"));
      return;
    }
    expect(t.size() == 3, "script takes NAME ENTRY, NAME text \"...\" or -");
    b.add_script(word(1, "a script name"), word(2, "a code entry name"));
  }

  // Lets the source write a chunk's data by hand, one data statement a line. Values are appended
  // in the order written, so the block's lines are the layout of the chunk.
  void chunk(GamePackageBuilder& b) {
    expect(tokens_.size() == 2, "chunk takes a four-character tag");
    const std::string tag = word(1, "a chunk tag");
    expect(tag.size() == 4, "chunk tags have four characters");
    // A reference into the builder, used for the whole block. The statements below touch only this
    // chunk, and no other chunk is added while the reference is in use.
    Chunk& c = b.add_chunk(tag);
    const int start = line_no_;
    while (true) {
      if (!next_line()) {
        line_no_ = start;
        fail("chunk " + tag + " has no end");
      }
      if (is_end()) return;
      const std::string& key = word(0, "a data statement");
      const size_t n = tokens_.size() - 1;
      auto some = [&] { expect(n >= 1, key + " takes at least one value"); };
      if (key == "u8") {
        some();
        // The range spans the signed and the unsigned form, and the cast keeps the low 8 bits: -1
        // and 255 both store FF. u16 below works the same way with 16 bits.
        for (size_t k = 1; k <= n; ++k) c.u8(static_cast<uint8_t>(number(k, -128, 255)));
      } else if (key == "u16") {
        some();
        for (size_t k = 1; k <= n; ++k) c.u16(static_cast<uint16_t>(number(k, -32768, 65535)));
      } else if (key == "u32" || key == "i32") {
        some();
        // One path serves both spellings because number32 accepts negative and large positive
        // values alike and the stored bits are the same.
        for (size_t k = 1; k <= n; ++k) c.u32(number32(k));
      } else if (key == "u64" || key == "i64") {
        some();
        for (size_t k = 1; k <= n; ++k) c.u64(number64(k));
      } else if (key == "f32" || key == "f64") {
        some();
        for (size_t k = 1; k <= n; ++k) {
          double d = 0;
          expect(parse_double(word(k, "a number"), d), key + " takes numbers");
          // The value is parsed as a double in both cases and rounded to single precision only for
          // f32.
          if (key == "f32")
            c.f32(static_cast<float>(d));
          else
            c.f64(d);
        }
      } else if (key == "bytes") {
        some();
        for (size_t k = 1; k <= n; ++k) {
          const std::string& hex = word(k, "hex bytes");
          // Checked before the loop, which takes two digits at a time. The digits may be joined or
          // split between words at byte boundaries: "0aff 01" stores 0A FF 01.
          expect(hex.size() % 2 == 0, "bytes takes pairs of hex digits");
          for (size_t p = 0; p < hex.size(); p += 2) {
            uint64_t v = 0;
            expect(parse_uint64("0x" + hex.substr(p, 2), v), "bytes takes pairs of hex digits");
            c.u8(static_cast<uint8_t>(v));
          }
        }
      } else if (key == "text") {
        expect(n == 1, "text takes one quoted text");
        const std::string& s = text(1, "the text");
        // Appends just the characters, with no length before them and no terminator after them
        // from here. The string statements that follow refer to a text instead of placing it
        // inline.
        c.bytes(s.data(), s.size());
      } else if (key == "string") {
        expect(n == 1, "string takes one quoted text");
        c.string_ref(text(1, "the text"));
      } else if (key == "strrecord") {
        expect(n == 1, "strrecord takes one quoted text");
        c.string_record_ref(text(1, "the text"));
      } else if (key == "strindex") {
        expect(n == 1, "strindex takes one quoted text");
        c.string_index(text(1, "the text"));
      } else if (key == "codeindex") {
        expect(n == 1, "codeindex takes a code entry name");
        // The prefix keeps code entries and scripts in separate name spaces, so an entry and a
        // script of the same name do not meet.
        c.symbol("code:" + word(1, "a code entry name"));
      } else if (key == "scriptindex") {
        expect(n == 1, "scriptindex takes a script name");
        c.symbol("script:" + word(1, "a script name"));
      } else if (key == "anchor") {
        expect(n == 1, "anchor takes a name");
        const std::string name = word(1, "an anchor name");
        // Wrapped because the chunk can refuse an anchor with a PackageError, which would
        // otherwise leave without a line number.
        guard([&] { c.anchor(name); });
      } else if (key == "ref") {
        expect(n == 1 || n == 2, "ref takes an anchor name and an optional addend");
        // Without a second operand the reference points at the anchor itself. A negative addend is
        // allowed, for a position before it.
        int64_t addend = n == 2 ? number(2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) : 0;
        c.anchor_ref(word(1, "an anchor name"), addend);
      } else if (key == "align") {
        expect(n == 1, "align takes a number");
        c.align(static_cast<size_t>(number(1, 1, 4096)));
      } else if (key == "zeros") {
        expect(n == 1, "zeros takes a count");
        // The count is bounded at 1 << 26, which is 67108864 bytes, so a mistyped number cannot
        // ask for an arbitrarily large run.
        c.zeros(static_cast<size_t>(number(1, 0, 1 << 26)));
      } else {
        fail("unknown data statement '" + key + "'");
      }
    }
  }

  // key=value operands from token `from` on; each key's handler reads the
  // value text.
  using FieldHandlers = std::map<std::string, std::function<void(const std::string&)>>;
  // Handlers run in the order of the tokens, from left to right. A repeated key runs its handler
  // again: for a plain value the last one wins, for a list the items add up. A key without a
  // handler is an error, so misspelt fields do not pass unnoticed.
  void fields(size_t from, const std::string& what, const FieldHandlers& handlers) {
    for (size_t k = from; k < tokens_.size(); ++k) {
      std::string key, value;
      if (tokens_[k].kind != Token::Kind::Word || !split_key_value(tokens_[k].text, key, value))
        fail(what + " takes key=value fields, found '" + tokens_[k].text + "'");
      auto it = handlers.find(key);
      if (it == handlers.end()) fail("unknown " + what + " field '" + key + "'");
      it->second(value);
    }
  }
  // Accepts -2147483648 to 4294967295 and folds the upper half onto negative numbers, so
  // 0xFFFFFFFF comes back as -1. Callers that want an unsigned word cast the result back and get
  // the original bits.
  int32_t int_value(const std::string& text, const std::string& what) const {
    int64_t v = 0;
    if (!parse_int(text, v) || v < std::numeric_limits<int32_t>::min() || v > 0xFFFFFFFFll)
      fail(what + " takes a 32-bit number, found '" + text + "'");
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  // Flags are numbers: 0 is false and another 32-bit number is true. Words such as yes are refused
  // by int_value.
  bool bool_value(const std::string& text, const std::string& what) const { return int_value(text, what) != 0; }
  float float_value(const std::string& text, const std::string& what) const {
    double d = 0;
    if (!parse_double(text, d)) fail(what + " takes a number, found '" + text + "'");
    return static_cast<float>(d);
  }
  // A number is an index; anything else a name resolved when the package is built.
  ObjectRef ref_value(const std::string& text) const {
    int64_t v = 0;
    // Only numbers that fit a signed 32-bit index count as one. Whatever fails this test is kept
    // as text, to be looked up as a name.
    if (parse_int(text, v) && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
      return ObjectRef(static_cast<int32_t>(v));
    return ObjectRef(text);
  }
  ObjectRef ref_token(size_t i, const char* what) const { return ref_value(word(i, what)); }

  static std::optional<uint32_t> event_type_by_name(const std::string& name) {
    static const std::map<std::string, uint32_t> names{
        {"create", 0},   {"destroy", 1},  {"alarm", 2},    {"step", 3},     {"collision", 4},
        {"keyboard", 5}, {"mouse", 6},    {"other", 7},    {"draw", 8},     {"keypress", 9},
        {"keyrelease", 10}, {"trigger", 11}, {"cleanup", 12}, {"gesture", 13}};
    // An empty answer is not an error here: object then tries to read the same word as a number.
    auto it = names.find(name);
    if (it == names.end()) return std::nullopt;
    return it->second;
  }

  // The number of an other event (type 7): a number, or the name of an
  // asynchronous event.
  ObjectRef other_event_number(const std::string& text) const {
    // Names other than these go through ref_value, so a plain number still works.
    static const std::map<std::string, int32_t> names{{"image_loaded", 60}, {"http", 62}};
    auto it = names.find(text);
    return it != names.end() ? ObjectRef(it->second) : ref_value(text);
  }

  // The number of a gesture event (type 13): a number, or its name, with
  // "global_" before it for the global form (the number + 64).
  ObjectRef gesture_event_number(const std::string& text) const {
    static const std::map<std::string, int32_t> names{
        {"tap", 0},          {"double_tap", 1}, {"drag_start", 2},   {"dragging", 3},      {"drag_end", 4},
        {"flick", 5},        {"pinch_start", 6}, {"pinch_in", 7},    {"pinch_out", 8},     {"pinch_end", 9},
        {"rotate_start", 10}, {"rotating", 11},  {"rotate_end", 12}};
    // The prefix is cut off only for the lookup: global_flick is found as flick, 5, and gives 69.
    // When the rest is not in the table, the whole text with its prefix goes to ref_value.
    const bool global = text.rfind("global_", 0) == 0;
    auto it = names.find(global ? text.substr(7) : text);
    if (it == names.end()) return ref_value(text);
    return ObjectRef(it->second + (global ? 64 : 0));
  }

  // Reads block lines up to "end", calling body for each.
  template <typename F>
  void block(const std::string& what, F&& body) {
    // Kept for the error about a missing end. On success line_no_ is left on the end line, which
    // is why callers that want errors at the opening line keep a copy of their own.
    const int start = line_no_;
    while (true) {
      if (!next_line()) {
        line_no_ = start;
        fail(what + " has no end");
      }
      if (is_end()) return;
      // The body receives a reference into tokens_. It has to be done with that word before it
      // starts a nested block, since reading the next line replaces the tokens.
      body(word(0, "a statement"));
    }
  }

  void options(GamePackageBuilder& b) {
    OptionsDef o;
    // Makes a handler that writes straight into a member of o. The pointer is good because o
    // outlives the fields call that uses it.
    auto u32 = [&](uint32_t* field, const char* name) {
      return [this, field, name](const std::string& v) { *field = static_cast<uint32_t>(int_value(v, name)); };
    };
    fields(1, "options",
           {{"layout",
             [&](const std::string& v) {
               expect(v == "new" || v == "old", "layout is new or old");
               o.new_layout = v == "new";
             }},
            {"version", u32(&o.layout_version, "version")},
            {"flags",
             [&](const std::string& v) {
               int64_t n = 0;
               uint64_t u = 0;
               if (parse_int(v, n)) o.flags = static_cast<uint64_t>(n);
               else if (parse_uint64(v, u)) o.flags = u;
               else fail("flags takes a 64-bit number, found '" + v + "'");
             }},
            {"value_a", u32(&o.value_a, "value_a")},
            {"window_colour", u32(&o.window_colour, "window_colour")},
            {"colour_depth", u32(&o.colour_depth, "colour_depth")},
            {"resolution", u32(&o.resolution, "resolution")},
            {"frequency", u32(&o.frequency, "frequency")},
            {"value_b", u32(&o.value_b, "value_b")},
            {"value_c", u32(&o.value_c, "value_c")},
            {"value_d", u32(&o.value_d, "value_d")}});
    // Starts after the fields on the opening line are stored. constant lines add up in source
    // order, while a later text line replaces an earlier one.
    block("options", [&](const std::string& key) {
      if (key == "constant") {
        expect(tokens_.size() == 3, "constant takes \"NAME\" \"VALUE\"");
        o.constants.emplace_back(text(1, "a constant name"), text(2, "a constant value"));
      } else if (key == "text") {
        expect(tokens_.size() == 2, "text takes one quoted text");
        o.text = text(1, "a text");
      } else {
        fail("unknown options statement '" + key + "'");
      }
    });
    guard([&] { b.add_options(o); });
  }

  void language(GamePackageBuilder& b) {
    LanguageDef table;
    block("language", [&](const std::string& key) {
      if (key == "keys") {
        // Keys are appended, so a long list can be spread over several keys lines.
        for (size_t k = 1; k < tokens_.size(); ++k) table.keys.push_back(text(k, "a key"));
      } else if (key == "lang") {
        // The message speaks of one text per key, but this test asks only for the name and the
        // region; the texts are collected in order from token 3 on.
        expect(tokens_.size() >= 3, "lang takes \"NAME\" \"REGION\" and one text per key");
        LanguageDef::Language l{text(1, "a language name"), text(2, "a region"), {}};
        for (size_t k = 3; k < tokens_.size(); ++k) l.texts.push_back(text(k, "a text"));
        table.languages.push_back(std::move(l));
      } else {
        fail("unknown language statement '" + key + "'");
      }
    });
    guard([&] { b.add_languages(table); });
  }

  // The lines of an action list up to its closing end (begin ... end pairs
  // nest inside), compiled into a new code entry named after the object;
  // answers the entry's name.
  std::string action_list(GamePackageBuilder& b, const std::string& object) {
    // Reading the list moves line_no_, so the opening line is kept for the missing end and for
    // errors from add_code.
    const int start = line_no_;
    std::vector<ActionLine> lines;
    int depth = 0;
    while (true) {
      if (!next_line()) {
        line_no_ = start;
        fail("actions has no end");
      }
      if (is_end()) {
        // At depth 0 this end closes the list itself and is not stored. An end inside closes a
        // begin, and both lines are passed on to the action compiler, which needs them as
        // brackets.
        if (depth == 0) break;
        --depth;
      } else if (tokens_.size() == 1 && tokens_[0].kind == Token::Kind::Word && tokens_[0].text == "begin") {
        ++depth;
      }
      // Stores a copy of the tokens, since the next read replaces them, and the line number, so
      // that a later error can name the action's own line.
      lines.push_back({tokens_, line_no_});
    }
    const int end_line = line_no_;
    // The counter runs over the whole source and not per object, so two lists of one object get
    // different names: the first list of all, in an object Player, is Player_actions_0, and the
    // next one in it ends in _1.
    const std::string name = object + "_actions_" + std::to_string(action_lists_++);
    std::string body;
    body = compile_action_list(lines, source_);
    CodeOptions options;
    options.source_name = source_;
    // A PackageError while the entry is added is reported at the actions statement and not at its
    // end.
    line_no_ = start;
    guard([&] { b.add_code(name, body, options); });
    line_no_ = end_line;
    return name;
  }

  void object(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "object takes a name (or -) and fields");
    // A bare dash reserves an index without an object. It has no block, so the function returns
    // before it looks for an end.
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty object index takes nothing more");
      b.add_empty_object();
      return;
    }
    // Filled from the opening line and the block, and handed over only once the end has been read.
    // An error on the way leaves the builder without a half-made object, although code entries
    // made by actions are already in it.
    ObjectDef o;
    o.name = word(1, "an object name");
    fields(2, "object",
           {{"sprite", [&](const std::string& v) { o.sprite = int_value(v, "sprite"); }},
            {"visible", [&](const std::string& v) { o.visible = bool_value(v, "visible"); }},
            {"solid", [&](const std::string& v) { o.solid = bool_value(v, "solid"); }},
            {"depth", [&](const std::string& v) { o.depth = int_value(v, "depth"); }},
            {"persistent", [&](const std::string& v) { o.persistent = bool_value(v, "persistent"); }},
            {"parent", [&](const std::string& v) { o.parent = ref_value(v); }},
            {"mask", [&](const std::string& v) { o.mask = int_value(v, "mask"); }}});
    // The number of the object's own line, used again after the block.
    const int start = line_no_;
    block("object " + o.name, [&](const std::string& key) {
      if (key == "event" || key == "actions") {
        // event names an existing entry and so needs one operand more; actions gets its entry from
        // the lines that follow.
        if (key == "event")
          expect(tokens_.size() == 4, "event takes TYPE NUMBER ENTRY");
        else
          expect(tokens_.size() == 3, "actions takes TYPE NUMBER, then the actions and end");
        ObjectEventDef e;
        const std::string& type = word(1, "an event type");
        // A name from the table wins; otherwise the word has to be a number from 0 to 13, which
        // covers the same types.
        if (auto t = event_type_by_name(type))
          e.type = *t;
        else
          e.type = static_cast<uint32_t>(number(1, 0, 13));
        // How the second operand is read depends on the type: 7 and 13 have names of their own,
        // and for the others it is a number or an object's name, as a collision event needs.
        e.number = e.type == 7    ? other_event_number(word(2, "an event number"))
                   : e.type == 13 ? gesture_event_number(word(2, "an event number"))
                                  : ref_token(2, "an event number or object name");
        // action_list reads on to the end of its own list, and the object's block then continues
        // with the line after it. type and key refer to the old tokens and must not be used beyond
        // this point.
        e.code = key == "event" ? ref_token(3, "a code entry name") : action_list(b, o.name);
        o.events.push_back(std::move(e));
      } else if (key == "physics") {
        // Naming the statement switches physics on. The fields run afterwards, so uses=0 on the
        // same line can still turn it off while the other values are kept.
        o.uses_physics = true;
        fields(1, "physics",
               {{"uses", [&](const std::string& v) { o.uses_physics = bool_value(v, "uses"); }},
                {"sensor", [&](const std::string& v) { o.sensor = bool_value(v, "sensor"); }},
                {"shape", [&](const std::string& v) { o.shape = int_value(v, "shape"); }},
                {"density", [&](const std::string& v) { o.density = float_value(v, "density"); }},
                {"restitution", [&](const std::string& v) { o.restitution = float_value(v, "restitution"); }},
                {"group", [&](const std::string& v) { o.group = int_value(v, "group"); }},
                {"linear_damping", [&](const std::string& v) { o.linear_damping = float_value(v, "linear_damping"); }},
                {"angular_damping", [&](const std::string& v) { o.angular_damping = float_value(v, "angular_damping"); }},
                {"friction", [&](const std::string& v) { o.friction = float_value(v, "friction"); }},
                {"awake", [&](const std::string& v) { o.awake = bool_value(v, "awake"); }},
                {"kinematic", [&](const std::string& v) { o.kinematic = bool_value(v, "kinematic"); }}});
      } else if (key == "point") {
        expect(tokens_.size() == 3, "point takes X Y");
        // Points are appended, so their order in the source is the order in the record.
        o.points.emplace_back(float_value(word(1, "a number"), "point"), float_value(word(2, "a number"), "point"));
      } else {
        fail("unknown object statement '" + key + "'");
      }
    });
    // The builder's errors about the object belong to its opening line, so line_no_ is set back
    // for the call and restored afterwards. The other block handlers do the same.
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_object(std::move(o)); });
    line_no_ = end_line;
  }

  void timeline(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "timeline takes a name (or -)");
    // Like the dash of object: it takes up one index and reads no block.
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty timeline index takes nothing more");
      b.add_empty_timeline();
      return;
    }
    expect(tokens_.size() == 2, "timeline takes only a name");
    TimelineDef t;
    t.name = word(1, "a timeline name");
    const int start = line_no_;
    block("timeline " + t.name, [&](const std::string& key) {
      if (key == "moment") {
        expect(tokens_.size() == 3, "moment takes STEP ENTRY");
        TimelineMomentDef m;
        // The step may be negative as far as this check goes; the bounds are just those of the
        // 32-bit field.
        m.step = static_cast<int32_t>(number(1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        // The entry may be named before its code block appears, because a name is kept as text and
        // not looked up here.
        m.code = ref_token(2, "a code entry name");
        t.moments.push_back(std::move(m));
      } else {
        fail("unknown timeline statement '" + key + "'");
      }
    });
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_timeline(std::move(t)); });
    line_no_ = end_line;
  }

  // font NAME [size= bold= italic= first= last= charset= antialias= item=
  //   scale_x= scale_y=] ... end, with face "NAME" and glyph CODE X Y W H
  //   SHIFT OFFSET lines; font - for an empty index.
  void font(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "font takes a name (or -) and fields");
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty font index takes nothing more");
      b.add_empty_font();
      return;
    }
    FontDef f;
    f.name = word(1, "a font name");
    // For fields narrower than 32 bits. int_value would let larger numbers through, and the casts
    // below would then cut them without a message.
    auto bounded = [&](const std::string& v, const char* what, int64_t lo, int64_t hi) {
      int64_t n = 0;
      if (!parse_int(v, n) || n < lo || n > hi)
        fail(std::string(what) + " takes a number " + std::to_string(lo) + ".." + std::to_string(hi));
      return n;
    };
    // first has to fit 16 bits, while last goes through int_value and takes a full 32-bit number.
    // item is stored as written, so even a number there is treated as an item's name.
    fields(2, "font",
           {{"size", [&](const std::string& v) { f.size = int_value(v, "size"); }},
            {"bold", [&](const std::string& v) { f.bold = bool_value(v, "bold"); }},
            {"italic", [&](const std::string& v) { f.italic = bool_value(v, "italic"); }},
            {"first", [&](const std::string& v) { f.first = static_cast<uint16_t>(bounded(v, "first", 0, 0xFFFF)); }},
            {"last", [&](const std::string& v) { f.last = int_value(v, "last"); }},
            {"charset", [&](const std::string& v) { f.charset = static_cast<uint8_t>(bounded(v, "charset", 0, 255)); }},
            {"antialias",
             [&](const std::string& v) { f.antialias = static_cast<uint8_t>(bounded(v, "antialias", 0, 254)); }},
            {"item", [&](const std::string& v) { f.item = v; }},
            {"scale_x", [&](const std::string& v) { f.scale_x = float_value(v, "scale_x"); }},
            {"scale_y", [&](const std::string& v) { f.scale_y = float_value(v, "scale_y"); }}});
    const int start = line_no_;
    block("font " + f.name, [&](const std::string& key) {
      if (key == "face") {
        expect(tokens_.size() == 2, "face takes a quoted name");
        f.face_name = text(1, "the face name");
      } else if (key == "glyph") {
        expect(tokens_.size() == 8, "glyph takes CODE X Y W H SHIFT OFFSET");
        FontGlyphDef g;
        g.code = static_cast<uint16_t>(number(1, 0, 0xFFFF));
        // The pointers stand in the order of the operands, so token 2 fills x and token 7 fills
        // offset. Changing the order of the list changes the meaning of the glyph line.
        int16_t* values[] = {&g.x, &g.y, &g.width, &g.height, &g.shift, &g.offset};
        for (size_t k = 0; k < 6; ++k) *values[k] = static_cast<int16_t>(number(2 + k, -32768, 32767));
        f.glyphs.push_back(g);
      } else {
        fail("unknown font statement '" + key + "'");
      }
    });
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_font(std::move(f)); });
    line_no_ = end_line;
  }

  void room(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "room takes a name (or -) and fields");
    // The dash keeps a place in the room numbering, so rooms after it do not move down.
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty room index takes nothing more");
      b.add_empty_room();
      return;
    }
    RoomDef r;
    r.name = word(1, "a room name");
    // Fields left out keep the defaults of RoomDef. code may name an entry that is defined further
    // down.
    fields(2, "room",
           {{"width", [&](const std::string& v) { r.width = int_value(v, "width"); }},
            {"height", [&](const std::string& v) { r.height = int_value(v, "height"); }},
            {"speed", [&](const std::string& v) { r.speed = int_value(v, "speed"); }},
            {"persistent", [&](const std::string& v) { r.persistent = bool_value(v, "persistent"); }},
            {"colour", [&](const std::string& v) { r.colour = static_cast<uint32_t>(int_value(v, "colour")); }},
            {"show_colour", [&](const std::string& v) { r.show_colour = bool_value(v, "show_colour"); }},
            {"code", [&](const std::string& v) { r.code = ref_value(v); }},
            {"flags", [&](const std::string& v) { r.flags = static_cast<uint32_t>(int_value(v, "flags")); }},
            {"record_version", [&](const std::string& v) {
               int32_t n = int_value(v, "record_version");
               // The field is stored in 16 bits, so the range is tested on the 32-bit value before
               // the cast.
               expect(n >= -32768 && n <= 32767, "record_version is 16 bits");
               r.record_version = static_cast<int16_t>(n);
             }}});
    const int start = line_no_;
    block("room " + r.name, [&](const std::string& key) {
      if (key == "caption") {
        expect(tokens_.size() == 2, "caption takes one quoted text or none");
        // The bare word none leaves the caption unset, which the record keeps apart from an empty
        // caption.
        r.caption = optional_text(1, "the caption");
      } else if (key == "physics") {
        expect(tokens_.size() == 4, "physics takes GRAVITY_X GRAVITY_Y PIXELS_TO_METRES");
        // The statement itself switches physics on for the room; its three numbers are required
        // together.
        r.physics = true;
        r.gravity_x = float_value(word(1, "a number"), "physics");
        r.gravity_y = float_value(word(2, "a number"), "physics");
        r.pixels_to_metres = float_value(word(3, "a number"), "physics");
      } else if (key == "instance") {
        expect(tokens_.size() >= 4, "instance takes X Y OBJECT and fields");
        RoomInstanceDef n;
        n.x = static_cast<int32_t>(number(1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        n.y = static_cast<int32_t>(number(2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        // The object may be given by index or by name, and the name may belong to an object that
        // appears later in the source.
        n.object = ref_token(3, "an object name or index");
        // Position and object take tokens 1 to 3, so the optional fields begin at 4.
        fields(4, "instance",
               {{"id", [&](const std::string& v) { n.id = int_value(v, "id"); }},
                {"code", [&](const std::string& v) { n.code = ref_value(v); }},
                {"xscale", [&](const std::string& v) { n.xscale = float_value(v, "xscale"); }},
                {"yscale", [&](const std::string& v) { n.yscale = float_value(v, "yscale"); }},
                {"colour", [&](const std::string& v) { n.colour = static_cast<uint32_t>(int_value(v, "colour")); }},
                {"angle", [&](const std::string& v) { n.angle = float_value(v, "angle"); }}});
        r.instances.push_back(std::move(n));
      } else if (key == "background") {
        // index= goes through int_value and so takes only a number; a name is not accepted here,
        // unlike the object of an instance.
        RoomBackgroundDef g;
        fields(1, "background",
               {{"visible", [&](const std::string& v) { g.visible = bool_value(v, "visible"); }},
                {"foreground", [&](const std::string& v) { g.foreground = bool_value(v, "foreground"); }},
                {"index", [&](const std::string& v) { g.index = int_value(v, "index"); }},
                {"x", [&](const std::string& v) { g.x = int_value(v, "x"); }},
                {"y", [&](const std::string& v) { g.y = int_value(v, "y"); }},
                {"htiled", [&](const std::string& v) { g.htiled = bool_value(v, "htiled"); }},
                {"vtiled", [&](const std::string& v) { g.vtiled = bool_value(v, "vtiled"); }},
                {"hspeed", [&](const std::string& v) { g.hspeed = int_value(v, "hspeed"); }},
                {"vspeed", [&](const std::string& v) { g.vspeed = int_value(v, "vspeed"); }},
                {"stretch", [&](const std::string& v) { g.stretch = bool_value(v, "stretch"); }}});
        r.backgrounds.push_back(g);
      } else if (key == "view") {
        RoomViewDef w;
        // The short keys x, y, w and h fill the view_ members, and the port_ keys fill the port.
        // follow is a reference, so it takes an object's name or index.
        fields(1, "view",
               {{"visible", [&](const std::string& v) { w.visible = bool_value(v, "visible"); }},
                {"x", [&](const std::string& v) { w.view_x = int_value(v, "x"); }},
                {"y", [&](const std::string& v) { w.view_y = int_value(v, "y"); }},
                {"w", [&](const std::string& v) { w.view_w = int_value(v, "w"); }},
                {"h", [&](const std::string& v) { w.view_h = int_value(v, "h"); }},
                {"port_x", [&](const std::string& v) { w.port_x = int_value(v, "port_x"); }},
                {"port_y", [&](const std::string& v) { w.port_y = int_value(v, "port_y"); }},
                {"port_w", [&](const std::string& v) { w.port_w = int_value(v, "port_w"); }},
                {"port_h", [&](const std::string& v) { w.port_h = int_value(v, "port_h"); }},
                {"hborder", [&](const std::string& v) { w.hborder = int_value(v, "hborder"); }},
                {"vborder", [&](const std::string& v) { w.vborder = int_value(v, "vborder"); }},
                {"hspeed", [&](const std::string& v) { w.hspeed = int_value(v, "hspeed"); }},
                {"vspeed", [&](const std::string& v) { w.vspeed = int_value(v, "vspeed"); }},
                {"follow", [&](const std::string& v) { w.follow = ref_value(v); }}});
        r.views.push_back(std::move(w));
      } else if (key == "tile") {
        RoomTileDef t;
        // background= is a plain number, as in a room's background statement. left and top are
        // separate from x and y, so a tile has a source corner and a position in the room.
        fields(1, "tile",
               {{"x", [&](const std::string& v) { t.x = int_value(v, "x"); }},
                {"y", [&](const std::string& v) { t.y = int_value(v, "y"); }},
                {"background", [&](const std::string& v) { t.background = int_value(v, "background"); }},
                {"left", [&](const std::string& v) { t.left = int_value(v, "left"); }},
                {"top", [&](const std::string& v) { t.top = int_value(v, "top"); }},
                {"width", [&](const std::string& v) { t.width = int_value(v, "width"); }},
                {"height", [&](const std::string& v) { t.height = int_value(v, "height"); }},
                {"depth", [&](const std::string& v) { t.depth = int_value(v, "depth"); }},
                {"id", [&](const std::string& v) { t.id = int_value(v, "id"); }},
                {"xscale", [&](const std::string& v) { t.xscale = float_value(v, "xscale"); }},
                {"yscale", [&](const std::string& v) { t.yscale = float_value(v, "yscale"); }},
                {"colour", [&](const std::string& v) { t.colour = static_cast<uint32_t>(int_value(v, "colour")); }}});
        r.tiles.push_back(t);
      } else if (key == "layer") {
        // room_layer reads only the tokens of this line. A layer has no block, so no end may
        // follow it.
        r.layers.push_back(room_layer());
      } else {
        fail("unknown room statement '" + key + "'");
      }
    });
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_room(std::move(r)); });
    line_no_ = end_line;
  }

  // layer NAME|- id=N depth=N [type=N] [visible=B] [instances=ID,ID,...]
  // (a stored layer of a room of record version 2 or later; "-" for none)
  RoomLayerDef room_layer() {
    RoomLayerDef l;
    const std::string& name = word(1, "a layer name or -");
    // The dash leaves the name unset, which is not the same as a layer whose name is a dash.
    if (name != "-") l.name = name;
    fields(2, "layer",
           {{"id", [&](const std::string& v) { l.id = int_value(v, "id"); }},
            {"depth", [&](const std::string& v) { l.depth = int_value(v, "depth"); }},
            {"type", [&](const std::string& v) { l.type = int_value(v, "type"); }},
            {"visible", [&](const std::string& v) { l.visible = bool_value(v, "visible"); }},
            {"instances", [&](const std::string& v) {
               size_t start = 0;
               while (start <= v.size()) {
                 size_t comma = v.find(',', start);
                 if (comma == std::string::npos) comma = v.size();
                 l.instance_ids.push_back(int_value(v.substr(start, comma - start), "instances"));
                 start = comma + 1;
               }
             }}});
    return l;
  }

  // texture NAME file "PATH" [flags=N] [mips=N]
  // texture NAME raw width=W height=H [format=0|1] [flags=N] [mips=N]
  //   pixels HEX ...
  // end
  void texture(GamePackageBuilder& b) {
    // Three tokens are the least that either form needs; what else is required is checked in the
    // branch for that form.
    expect(tokens_.size() >= 3, "texture takes a name, then file \"PATH\" or raw");
    TexturePageDef page;
    page.name = word(1, "a texture page name");
    const std::string& kind = word(2, "file or raw");
    uint32_t width = 0, height = 0, format = kRawPixelsRgba32;
    bool has_width = false, has_height = false;
    // flags and mips apply to both forms. The raw form adds its own keys to this map, so width= on
    // a file texture is refused as unknown instead of being ignored.
    FieldHandlers handlers{
        {"flags", [&](const std::string& v) { page.flags = static_cast<uint32_t>(int_value(v, "flags")); }},
        {"mips", [&](const std::string& v) { page.mip_levels = static_cast<uint32_t>(int_value(v, "mips")); }}};
    if (kind == "file") {
      const std::string path = text(3, "the image file's path");
      // The path is token 3, so the fields begin one token later than in the raw form.
      fields(4, "texture", std::move(handlers));
      page.data = read_source_relative_file(path);
    } else if (kind == "raw") {
      // has_width and has_height record that a value was given, which the value 0 alone could not
      // tell.
      handlers["width"] = [&](const std::string& v) { width = static_cast<uint32_t>(int_value(v, "width")); has_width = true; };
      handlers["height"] = [&](const std::string& v) { height = static_cast<uint32_t>(int_value(v, "height")); has_height = true; };
      handlers["format"] = [&](const std::string& v) {
        format = static_cast<uint32_t>(int_value(v, "format"));
        // Checked in the handler, so the digit count below can treat whatever is not the 32-bit
        // format as the 16-bit one.
        expect(format == kRawPixelsRgba32 || format == kRawPixelsRgba16, "format is 0 (32-bit R, G, B, A) or 1 (16-bit 4:4:4:4)");
      };
      fields(3, "texture", std::move(handlers));
      // The size is needed to check the pixel count after the block, so a missing field is
      // reported before the pixels are read.
      expect(has_width && has_height, "a raw texture needs width= and height=");
      // Format 0: RRGGBBAA per pixel, stored in that byte order; format 1: a
      // 16-bit word of four hex digits, stored little-endian.
      const size_t digits = format == kRawPixelsRgba32 ? 8 : 4;
      std::vector<uint8_t> pixels;
      const int start = line_no_;
      block("texture " + page.name, [&](const std::string& key) {
        if (key != "pixels") fail("unknown texture statement '" + key + "'");
        for (size_t k = 1; k < tokens_.size(); ++k) {
          const std::string& hex = word(k, "a pixel in hex");
          uint64_t v = 0;
          // The exact length matters as much as the digits: a short word such as F0 would parse,
          // but would leave open which channels it means.
          expect(hex.size() == digits && parse_uint64("0x" + hex, v),
                 "a pixel of format " + std::to_string(format) + " is " + std::to_string(digits) + " hex digits");
          if (digits == 8) {
            // Takes the highest byte first, so FF8000C0 is stored as FF 80 00 C0, the order in
            // which it is written. The other branch goes low byte first: F80A becomes 0A F8.
            for (int shift = 24; shift >= 0; shift -= 8) pixels.push_back(static_cast<uint8_t>(v >> shift));
          } else {
            pixels.push_back(static_cast<uint8_t>(v));
            pixels.push_back(static_cast<uint8_t>(v >> 8));
          }
        }
      });
      const int end_line = line_no_;
      line_no_ = start;
      // The cast makes the product 64 bits wide; in 32 bits 65536 x 65536 would wrap to 0 and
      // match an empty block. digits / 2 is the size of a pixel in bytes, so a 2 x 2 texture needs
      // 16 bytes in format 0 and 8 in format 1.
      expect(pixels.size() == static_cast<uint64_t>(width) * height * (digits / 2),
             "texture " + page.name + " is " + std::to_string(width) + " x " + std::to_string(height) + " but gives " +
                 std::to_string(pixels.size() / (digits / 2)) + " pixels");
      // Raw pixels become a complete data block here, so the builder gets page.data in both forms
      // and does not see the difference.
      page.data = raw_texture_block(width, height, format, pixels);
      line_no_ = end_line;
    } else {
      fail("texture takes file \"PATH\" or raw after its name");
    }
    guard([&] { b.add_texture_page(std::move(page)); });
  }

  // A file named by the source: relative paths from the source's folder.
  std::vector<uint8_t> read_source_relative_file(const std::string& path) const {
    namespace fs = std::filesystem;
    fs::path p(path);
    // source_ is also the base for file names, so a source at maps/a.txt that names b.png reads
    // maps/b.png. With an empty source name the path is left to the working directory.
    if (p.is_relative() && !source_.empty()) p = fs::path(source_).parent_path() / p;
    // Binary mode keeps line-end translation on Windows from changing the bytes.
    std::ifstream in(p, std::ios::binary);
    if (!in) fail("cannot read the image file " + p.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty file opens without an error, so it is caught here, before an empty texture, sound
    // or shader gets into the package.
    if (bytes.empty()) fail("the image file " + p.string() + " is empty");
    return bytes;
  }

  // tpage NAME page=PAGE x= y= width= height= [target_x= target_y=
  //   target_width= target_height= bounding_width= bounding_height=]
  void texture_page_item(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "tpage takes a name and fields");
    TexturePageItemDef t;
    t.name = word(1, "a texture-page item name");
    // Reads through int_value for its message and its number forms, then narrows. The range test
    // has to stand between the two, or 70000 would turn into another number without notice.
    auto i16 = [&](const std::string& v, const char* what) {
      int32_t n = int_value(v, what);
      expect(n >= -32768 && n <= 32767, std::string(what) + " is 16 bits");
      return static_cast<int16_t>(n);
    };
    // The page is the one field without a usable default; the flag tells whether it was given. It
    // may be an index or a page's name.
    bool has_page = false;
    fields(2, "tpage",
           {{"page", [&](const std::string& v) { t.page = ref_value(v); has_page = true; }},
            {"x", [&](const std::string& v) { t.source_x = i16(v, "x"); }},
            {"y", [&](const std::string& v) { t.source_y = i16(v, "y"); }},
            {"width", [&](const std::string& v) { t.source_width = i16(v, "width"); }},
            {"height", [&](const std::string& v) { t.source_height = i16(v, "height"); }},
            {"target_x", [&](const std::string& v) { t.target_x = i16(v, "target_x"); }},
            {"target_y", [&](const std::string& v) { t.target_y = i16(v, "target_y"); }},
            {"target_width", [&](const std::string& v) { t.target_width = i16(v, "target_width"); }},
            {"target_height", [&](const std::string& v) { t.target_height = i16(v, "target_height"); }},
            {"bounding_width", [&](const std::string& v) { t.bounding_width = i16(v, "bounding_width"); }},
            {"bounding_height", [&](const std::string& v) { t.bounding_height = i16(v, "bounding_height"); }}});
    expect(has_page, "tpage needs page=");
    guard([&] { b.add_texture_page_item(std::move(t)); });
  }

  // background NAME [item=ITEM] [transparent= smooth= preload=]
  //   [tileset_version= tile_width= tile_height= border_x= border_y= columns=
  //   frames_per_tile= tile_count= frame_time=] [tiles ID ID ...]
  // background -
  void background(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "background takes a name (or -) and fields");
    // An empty index ends here, before the search for the word tiles, which starts at token 2.
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty background index takes nothing more");
      b.add_empty_background();
      return;
    }
    BackgroundDef d;
    d.name = word(1, "a background name");
    // The handler refers to the member itself and not to a copy, so d has to live until fields has
    // returned.
    auto u32 = [&](uint32_t& out, const char* what) {
      return [&out, what, this](const std::string& v) { out = static_cast<uint32_t>(int_value(v, what)); };
    };
    // The word "tiles" ends the fields; the tile ids follow it.
    const auto tiles = std::find_if(tokens_.begin() + 2, tokens_.end(),
                                    [](const Token& t) { return t.kind == Token::Kind::Word && t.text == "tiles"; });
    // Copied before the erase, which would destroy these tokens. Entry 0 is the word tiles itself.
    // Without that word the copy is empty and the erase removes nothing.
    const std::vector<Token> ids(tiles, tokens_.end());
    // Leaves only key=value tokens on the line; fields would refuse the bare ids.
    tokens_.erase(tiles, tokens_.end());
    fields(2, "background",
           {{"item", [&](const std::string& v) { d.item = v; }},
            {"transparent", [&](const std::string& v) { d.transparent = bool_value(v, "transparent"); }},
            {"smooth", [&](const std::string& v) { d.smooth = bool_value(v, "smooth"); }},
            {"preload", [&](const std::string& v) { d.preload = bool_value(v, "preload"); }},
            {"tileset_version", [&](const std::string& v) { d.tileset_version = int_value(v, "tileset_version"); }},
            {"tile_width", u32(d.tile_width, "tile_width")},
            {"tile_height", u32(d.tile_height, "tile_height")},
            {"border_x", u32(d.border_x, "border_x")},
            {"border_y", u32(d.border_y, "border_y")},
            {"columns", u32(d.columns, "columns")},
            {"frames_per_tile", u32(d.frames_per_tile, "frames_per_tile")},
            {"tile_count", u32(d.tile_count, "tile_count")},
            {"frame_time", [&](const std::string& v) {
               // Parsed separately because the field is 64 bits wide and int_value stops at 32.
               int64_t n = 0;
               if (!parse_int(v, n)) fail("frame_time takes a number, found '" + v + "'");
               d.frame_time = n;
             }}});
    // Starts at 1 to step over the word tiles. With an empty list the loop does not run at all.
    for (size_t k = 1; k < ids.size(); ++k) {
      if (ids[k].kind != Token::Kind::Word) fail("tiles takes numbers");
      d.tile_ids.push_back(static_cast<uint32_t>(int_value(ids[k].text, "a tile id")));
    }
    guard([&] { b.add_background(std::move(d)); });
  }

  // shader NAME [type=N] [version=N]
  //   vertex PAIR "TEXT" | vertex PAIR file "PATH"    ; fragment likewise; PAIR 1..4
  //   attribute "NAME" | attribute -
  //   blob N HEX...                                   ; N 1..6
  // end
  // shader -
  void shader(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "shader takes a name (or -) and fields");
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty shader index takes nothing more");
      b.add_empty_shader();
      return;
    }
    // The sources, attributes and blobs below are filled in by the block; a slot that is not named
    // stays as ShaderDef makes it.
    ShaderDef d;
    d.name = word(1, "a shader name");
    fields(2, "shader",
           {{"type", [&](const std::string& v) { d.type = static_cast<uint32_t>(int_value(v, "type")); }},
            {"version", [&](const std::string& v) { d.version = static_cast<uint32_t>(int_value(v, "version")); }}});
    const int start = line_no_;
    block("shader " + d.name, [&](const std::string& key) {
      if (key == "vertex" || key == "fragment") {
        const size_t pair = static_cast<size_t>(number(1, 1, 4));
        std::string value;
        if (tokens_.size() == 4 && tokens_[2].kind == Token::Kind::Word && tokens_[2].text == "file") {
          const std::vector<uint8_t> bytes = read_source_relative_file(text(3, "the shader file's path"));
          // The bytes become the text as they are, with their line ends; nothing is added or
          // converted.
          value.assign(bytes.begin(), bytes.end());
        } else {
          expect(tokens_.size() == 3, key + " takes a pair (1..4) and a quoted text or file \"PATH\"");
          value = text(2, "the shader text");
        }
        // Each pair takes two neighbouring slots, vertex before fragment: pair 1 fills 0 and 1,
        // and the fragment text of pair 3 goes to 2 * 2 + 1 = 5. A second line for the same slot
        // replaces the first.
        d.sources[2 * (pair - 1) + (key == "fragment" ? 1 : 0)] = std::move(value);
      } else if (key == "attribute") {
        expect(tokens_.size() == 2, "attribute takes a quoted name or -");
        // A dash adds an attribute without a name, so those after it keep their position in the
        // list.
        if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-")
          d.attributes.push_back(std::nullopt);
        else
          d.attributes.push_back(text(1, "the attribute's name"));
      } else if (key == "blob") {
        // Blobs are numbered from 1 in the source and from 0 in the array. Bytes are appended, so
        // several lines with the same number build up one blob.
        const size_t n = static_cast<size_t>(number(1, 1, 6));
        for (size_t k = 2; k < tokens_.size(); ++k) {
          const std::string& hex = word(k, "hex bytes");
          expect(hex.size() % 2 == 0, "blob takes pairs of hex digits");
          for (size_t p = 0; p < hex.size(); p += 2) {
            uint64_t v = 0;
            expect(parse_uint64("0x" + hex.substr(p, 2), v), "blob takes pairs of hex digits");
            d.blobs[n - 1].push_back(static_cast<uint8_t>(v));
          }
        }
      } else {
        fail("unknown shader statement '" + key + "'");
      }
    });
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_shader(std::move(d)); });
    line_no_ = end_line;
  }

  // path NAME [kind=straight|smooth|N] [closed=0|1] [precision=N]
  //   point X Y [SPEED]        ; SPEED 100 when left out
  // end
  // path -
  void path(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "path takes a name (or -) and fields");
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty path index takes nothing more");
      b.add_empty_path();
      return;
    }
    PathDef d;
    d.name = word(1, "a path name");
    fields(2, "path",
           {{"kind",
             [&](const std::string& v) {
               // The two words stand for 0 and 1; other text has to be a number, so further kinds
               // can be written without a name.
               d.kind = v == "straight" ? 0 : v == "smooth" ? 1 : int_value(v, "kind (straight, smooth or a number)");
             }},
            {"closed", [&](const std::string& v) { d.closed = bool_value(v, "closed"); }},
            {"precision", [&](const std::string& v) { d.precision = int_value(v, "precision"); }}});
    const int start = line_no_;
    block("path " + d.name, [&](const std::string& key) {
      expect(key == "point", "unknown path statement '" + key + "'");
      expect(tokens_.size() == 3 || tokens_.size() == 4, "point takes x, y and an optional speed");
      PathPointDef point;
      point.x = float_value(word(1, "x"), "point x");
      point.y = float_value(word(2, "y"), "point y");
      // With only two operands the speed keeps the default that PathPointDef gives it.
      if (tokens_.size() == 4) point.speed = float_value(word(3, "speed"), "point speed");
      d.points.push_back(point);
    });
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_path(std::move(d)); });
    line_no_ = end_line;
  }

  // sound NAME [kind=N] [file=NAME] [extension=.EXT] [volume=F] [pan=F]
  //   [effects=N] [group=N] [preload=0|1] [audio=N]
  // sound -
  // kind 101 (WAV) when left out; group and preload are the same word (the
  // audio group for the audio engine, the preload flag for the older sound
  // system); audio is the index of an "audio file" entry, -1 for none.
  void sound(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "sound takes a name (or -) and fields");
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty sound index takes nothing more");
      b.add_empty_sound();
      return;
    }
    SoundDef d;
    d.name = word(1, "a sound name");
    // file and extension are stored as text and nothing is opened here; the sound data comes in
    // through audio file. group and preload write the same member, so with both on a line the
    // later one counts, and preload turns a nonzero number into 1.
    fields(2, "sound",
           {{"kind", [&](const std::string& v) { d.kind = int_value(v, "kind"); }},
            {"file", [&](const std::string& v) { d.file = v; }},
            {"extension", [&](const std::string& v) { d.extension = v; }},
            {"volume", [&](const std::string& v) { d.volume = float_value(v, "volume"); }},
            {"pan", [&](const std::string& v) { d.pan = float_value(v, "pan"); }},
            {"effects", [&](const std::string& v) { d.effects = int_value(v, "effects"); }},
            {"group", [&](const std::string& v) { d.group_or_preload = int_value(v, "group"); }},
            {"preload", [&](const std::string& v) { d.group_or_preload = bool_value(v, "preload") ? 1 : 0; }},
            {"audio", [&](const std::string& v) { d.audio = int_value(v, "audio"); }}});
    guard([&] { b.add_sound(std::move(d)); });
  }

  // extension NAME
  //   file "FILE" [kind=library|scripts|N] [init=NAME] [final=NAME]
  //     function NAME id=N [external=NAME] [kind=N] [result=real|text|N] [args=T/T/...]
  //   end
  // end
  // extension -
  void extension(GamePackageBuilder& b) {
    expect(tokens_.size() == 2, "extension takes a name (or -)");
    // The token count was tested before, so the dash needs no check of its own here as in the
    // other handlers.
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      b.add_empty_extension();
      return;
    }
    ExtensionDef d;
    d.name = word(1, "an extension name");
    // Shared by results and arguments, so the words mean the same in both: text is 1 and real is
    // 2. The second parameter only goes into the error message.
    auto type_value = [this](const std::string& v, const std::string& what) {
      return v == "text" ? 1 : v == "real" ? 2 : int_value(v, what + " (real, text or a number)");
    };
    const int start = line_no_;
    block("extension " + d.name, [&](const std::string& key) {
      // Tested first, while key still refers to this line; the block for the file's functions
      // reads further lines.
      expect(key == "file", "unknown extension statement '" + key + "'");
      ExtensionFileDef file;
      file.file_name = text(1, "the file's name");
      fields(2, "file",
             {{"kind",
               [&](const std::string& v) {
                 // library gives 1 and scripts gives 4; the other kinds have to be written as
                 // numbers.
                 file.kind = v == "library" ? 1 : v == "scripts" ? 4 : int_value(v, "kind (library, scripts or a number)");
               }},
              {"init", [&](const std::string& v) { file.init_function = v; }},
              {"final", [&](const std::string& v) { file.final_function = v; }}});
      block("file " + file.file_name, [&](const std::string& inner) {
        expect(inner == "function", "unknown file statement '" + inner + "'");
        ExtensionFunctionDef fn;
        fn.name = word(1, "a function name");
        // An id of 0 or below is accepted, so a separate flag is needed to tell that id= is
        // missing.
        bool has_id = false;
        fields(2, "function",
               {{"id",
                 [&](const std::string& v) {
                   fn.id = int_value(v, "id");
                   has_id = true;
                 }},
                {"external", [&](const std::string& v) { fn.external_name = v; }},
                {"kind", [&](const std::string& v) { fn.kind = int_value(v, "kind"); }},
                {"result", [&](const std::string& v) { fn.result_type = type_value(v, "result"); }},
                {"args",
                 [&](const std::string& v) {
                   size_t from = 0;
                   // The test for an empty value makes args= mean no arguments. Otherwise the loop
                   // would run once with an empty type.
                   while (from <= v.size() && !v.empty()) {
                     // When no slash is left, find answers npos and min cuts it to the end of the
                     // text. For real/text the pieces are real and text, giving 2 and 1, and from
                     // then passes the size and ends the loop.
                     const size_t comma = std::min(v.find('/', from), v.size());
                     fn.arg_types.push_back(type_value(v.substr(from, comma - from), "an argument type"));
                     from = comma + 1;
                   }
                 }}});
        expect(has_id, "function " + fn.name + " needs an id=");
        file.functions.push_back(std::move(fn));
      });
      // Added only after the file's own end, so the extension holds its files in source order,
      // each with its full list of functions.
      d.files.push_back(std::move(file));
    });
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_extension(std::move(d)); });
    line_no_ = end_line;
  }

  // sprite NAME [width= height= origin_x= origin_y= left= top= right= bottom=
  //   bbox_mode= precise= transparent= smooth= preload= form=classic|extended
  //   type= speed= speed_type=]
  //   frames ITEM ...          ; texture-page items, - for none
  //   mask                     ; one mask: height rows of width pixels,
  //     .##.                   ; # or 1 solid, . or 0 empty
  //   end
  // end
  void sprite(GamePackageBuilder& b) {
    expect(tokens_.size() >= 2, "sprite takes a name (or -) and fields");
    if (tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "-") {
      expect(tokens_.size() == 2, "an empty sprite index takes nothing more");
      b.add_empty_sprite();
      return;
    }
    SpriteDef d;
    d.name = word(1, "a sprite name");
    // Makes a handler for a plain 32-bit member; opt and flag are the same for optional and
    // boolean ones. The key is repeated as what, so that an error names the field.
    auto i32 = [&](int32_t* field, const char* what) {
      return [this, field, what](const std::string& v) { *field = int_value(v, what); };
    };
    // For the box edges, which stay unset when the source leaves them out, so that an edge at 0
    // can be told from none.
    auto opt = [&](std::optional<int32_t>* field, const char* what) {
      return [this, field, what](const std::string& v) { *field = int_value(v, what); };
    };
    auto flag = [&](bool* field, const char* what) {
      return [this, field, what](const std::string& v) { *field = bool_value(v, what); };
    };
    // width and height can stand only on this line, so they are known before the block starts; the
    // mask rows below are checked against them.
    fields(2, "sprite",
           {{"width", i32(&d.width, "width")},
            {"height", i32(&d.height, "height")},
            {"origin_x", i32(&d.x_origin, "origin_x")},
            {"origin_y", i32(&d.y_origin, "origin_y")},
            {"left", opt(&d.bbox_left, "left")},
            {"top", opt(&d.bbox_top, "top")},
            {"right", opt(&d.bbox_right, "right")},
            {"bottom", opt(&d.bbox_bottom, "bottom")},
            {"bbox_mode", i32(&d.bbox_mode, "bbox_mode")},
            {"precise", flag(&d.precise, "precise")},
            {"transparent", flag(&d.transparent, "transparent")},
            {"smooth", flag(&d.smooth, "smooth")},
            {"preload", flag(&d.preload, "preload")},
            {"type", i32(&d.type, "type")},
            {"speed_type", i32(&d.playback_speed_type, "speed_type")},
            {"speed", [&](const std::string& v) { d.playback_speed = float_value(v, "speed"); }},
            {"form", [&](const std::string& v) {
               expect(v == "classic" || v == "extended", "form is classic or extended");
               d.extended = v == "extended";
             }}});
    const int start = line_no_;
    block("sprite " + d.name, [&](const std::string& key) {
      if (key == "frames") {
        for (size_t k = 1; k < tokens_.size(); ++k) {
          const std::string& item = word(k, "a texture-page item name");
          // A dash becomes an empty item name, which keeps the frame's place in the animation.
          // Several frames lines add up.
          d.frames.push_back(item == "-" ? "" : item);
        }
      } else if (key == "mask") {
        expect(tokens_.size() == 1, "mask takes its rows on the lines that follow");
        std::vector<uint8_t> mask;
        // Counted separately because the mask is one flat list, from which the number of rows
        // cannot be read when the width is 0.
        int32_t rows = 0;
        block("mask", [&](const std::string& row) {
          // Compared as sizes: the cast turns a negative width into a huge number, so no row can
          // match it.
          expect(tokens_.size() == 1 && row.size() == static_cast<size_t>(d.width),
                 "a mask row is " + std::to_string(d.width) + " pixels of # . 1 0");
          for (char ch : row) {
            expect(ch == '#' || ch == '1' || ch == '.' || ch == '0', "a mask pixel is # or 1 (solid), . or 0");
            // One byte per pixel, row after row from the top: the rows .##. and #..# of a 4 x 2
            // sprite give 0 1 1 0 1 0 0 1.
            mask.push_back(ch == '#' || ch == '1' ? 1 : 0);
          }
          ++rows;
        });
        // The rows were checked for width one by one, so with the count right the mask has exactly
        // width * height entries.
        expect(rows == d.height, "a mask of sprite " + d.name + " has " + std::to_string(rows) + " rows, not " +
                                     std::to_string(d.height));
        // Each mask block adds one mask, in source order.
        d.masks.push_back(std::move(mask));
      } else if (key == "vector") {
        // Reads the rest of this line and, unless it names a file, a whole nested block up to its
        // own end.
        d.vector_payload = vector_payload();
      } else if (key == "skeleton") {
        // skeleton "x.json" "x.atlas" "x.png" WIDTH HEIGHT: files beside the source.
        expect(tokens_.size() == 6, "skeleton takes the JSON, atlas and page image paths in quotes and the page size");
        // The three paths are read while tokens_ still holds this line. The JSON and the atlas are
        // then kept as text, while the page image stays as bytes.
        const std::vector<uint8_t> json = read_source_relative_file(text(1, "the skeleton JSON file's path"));
        const std::vector<uint8_t> atlas = read_source_relative_file(text(2, "the atlas file's path"));
        d.skeleton_image = read_source_relative_file(text(3, "the page image's path"));
        d.skeleton_json.assign(json.begin(), json.end());
        d.skeleton_atlas.assign(atlas.begin(), atlas.end());
        d.skeleton_page_width = static_cast<int32_t>(number(4, 0, 0x7FFFFFFF));
        d.skeleton_page_height = static_cast<int32_t>(number(5, 0, 0x7FFFFFFF));
      } else {
        fail("unknown sprite statement '" + key + "'");
      }
    });
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_sprite(std::move(d)); });
    line_no_ = end_line;
  }

  // The vector payload of a sprite of type 1 (tools/README.md, "Vector
  // sprites"): `vector file "x.kvs"` takes a payload file beside the source;
  // a `vector [version= bounds= width= height=]` block describes one.
  std::vector<uint8_t> vector_payload() {
    // The word file decides between the forms. A file's bytes are returned as they are, without
    // being checked or written anew, and no end follows.
    if (tokens_.size() >= 2 && tokens_[1].kind == Token::Kind::Word && tokens_[1].text == "file") {
      expect(tokens_.size() == 3, "vector file takes a path in quotes");
      return read_source_relative_file(text(2, "the payload file's path"));
    }
    VectorSpriteDef v;
    const int start = line_no_;
    // Writes into an array of fixed size, so the count has to match exactly before the copy:
    // bounds=0:0:64:32 fills four entries, and a fifth number is an error.
    auto floats = [&](const std::string& value, float* out, size_t n, const char* what) {
      std::vector<float> got = float_list(value, what);
      expect(got.size() == n, std::string(what) + " takes " + std::to_string(n) + " numbers");
      std::copy(got.begin(), got.end(), out);
    };
    // Goes through the list of floats and drops the fraction, so 255.7 is stored as 255.
    auto ints = [&](const std::string& value, int32_t* out, size_t n, const char* what) {
      std::vector<float> got = float_list(value, what);
      expect(got.size() == n, std::string(what) + " takes " + std::to_string(n) + " numbers");
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(got[i]);
    };
    fields(1, "vector",
           {{"version", [&](const std::string& x) { v.version = int_value(x, "version"); }},
            {"bounds", [&](const std::string& x) { floats(x, v.bounds.data(), 4, "bounds"); }},
            {"width", [&](const std::string& x) { v.width = int_value(x, "width"); }},
            {"height", [&](const std::string& x) { v.height = int_value(x, "height"); }}});
    block("vector", [&](const std::string& key) {
      if (key == "shape") {
        // The reference stays good while the shape is read, because the next item is added only
        // after this block has ended. The group and frame references below rely on the same order.
        VectorItemDef& item = v.items.emplace_back();
        item.kind = 1;
        // The id is token 1, so the fields of a shape start at 2. Bitmap fills refer to items by
        // such an id.
        item.id = static_cast<int32_t>(number(1, std::numeric_limits<int32_t>::min(), 0x7FFFFFFF));
        fields(2, "shape", {{"bounds", [&](const std::string& x) { floats(x, item.bounds.data(), 4, "bounds"); }}});
        block("shape", [&](const std::string& groupKey) {
          expect(groupKey == "group" && tokens_.size() == 1, "a shape holds group blocks");
          VectorGroupDef& group = item.groups.emplace_back();
          // The line's first word goes to a separate method, together with the floats helper,
          // which lives in this function.
          block("group", [&](const std::string& k) { vector_group_statement(k, group, floats); });
        });
      } else if (key == "bitmap") {
        VectorItemDef& item = v.items.emplace_back();
        // A bitmap is complete on its one line: image, alpha and palette are written as joined hex
        // digits, and no block follows.
        item.kind = 2;
        item.id = static_cast<int32_t>(number(1, std::numeric_limits<int32_t>::min(), 0x7FFFFFFF));
        fields(2, "bitmap",
               {{"format", [&](const std::string& x) { item.format = int_value(x, "format"); }},
                {"width", [&](const std::string& x) { item.width = int_value(x, "width"); }},
                {"height", [&](const std::string& x) { item.height = int_value(x, "height"); }},
                {"image", [&](const std::string& x) { item.image = hex_bytes(x); }},
                {"alpha", [&](const std::string& x) { item.alpha = hex_bytes(x); }},
                {"palette", [&](const std::string& x) { item.palette = hex_bytes(x); }}});
      } else if (key == "item") {
        VectorItemDef& item = v.items.emplace_back();
        // Kinds 1 and 2 have statements of their own, so the number starts at 3. Such an item
        // carries only its kind and its id.
        item.kind = static_cast<int32_t>(number(1, 3, 0x7FFFFFFF));
        item.id = static_cast<int32_t>(number(2, std::numeric_limits<int32_t>::min(), 0x7FFFFFFF));
      } else if (key == "frame") {
        VectorFrameDef& frame = v.frames.emplace_back();
        fields(1, "frame", {{"bounds", [&](const std::string& x) { floats(x, frame.bounds.data(), 4, "bounds"); }}});
        block("frame", [&](const std::string& k) {
          expect(k == "place", "a frame holds place statements");
          // Placed objects are kept in the order of their lines. multiply and add each take four
          // whole numbers, the matrix six numbers with fractions.
          VectorPlacedDef& o = frame.objects.emplace_back();
          fields(1, "place",
                 {{"kind", [&](const std::string& x) { o.kind = int_value(x, "kind"); }},
                  {"item", [&](const std::string& x) { o.item = int_value(x, "item"); }},
                  {"depth", [&](const std::string& x) { o.depth = int_value(x, "depth"); }},
                  {"clip", [&](const std::string& x) { o.clip_depth = int_value(x, "clip"); }},
                  {"multiply", [&](const std::string& x) { ints(x, o.multiply.data(), 4, "multiply"); }},
                  {"add", [&](const std::string& x) { ints(x, o.add.data(), 4, "add"); }},
                  {"bounds", [&](const std::string& x) { floats(x, o.bounds.data(), 4, "bounds"); }},
                  {"matrix", [&](const std::string& x) { floats(x, o.matrix.data(), 6, "matrix"); }}});
        });
      } else if (key == "mask") {
        expect(tokens_.size() == 1, "mask takes its rows on the lines that follow");
        std::vector<uint8_t> mask;
        // Only the characters are checked; the rows run together into one list, and where a row
        // ended is not recorded.
        block("mask", [&](const std::string& row) {
          for (char ch : row) {
            expect(ch == '#' || ch == '1' || ch == '.' || ch == '0', "a mask pixel is # or 1 (solid), . or 0");
            mask.push_back(ch == '#' || ch == '1' ? 1 : 0);
          }
        });
        // The pixels are turned into runs before they are stored, so a vector mask is not kept in
        // the one-byte-per-pixel form of the other sprite masks.
        v.masks.push_back(vector_mask_runs(mask));
      } else if (key == "jpeg_tables") {
        expect(tokens_.size() == 2, "jpeg_tables takes hex bytes");
        v.jpeg_tables = hex_bytes(word(1, "hex bytes"));
      } else {
        fail("unknown vector statement '" + key + "'");
      }
    });
    std::vector<uint8_t> out;
    const int end_line = line_no_;
    line_no_ = start;
    // write_vector_payload can refuse the description as a whole, so its error is given the line
    // of the vector statement.
    guard([&] { out = write_vector_payload(v); });
    line_no_ = end_line;
    return out;
  }

  // A template because floats is a lambda of vector_payload, whose type has no name. Each
  // statement appends to the group, so fills, line colours and parts keep their order.
  template <typename Floats>
  void vector_group_statement(const std::string& key, VectorGroupDef& group, Floats& floats) {
    if (key == "solid") {
      VectorFillDef& f = group.fills.emplace_back();
      // The kind is not set here; a solid fill relies on the default of VectorFillDef.
      f.colour = number32(1);
      expect(tokens_.size() == 2, "solid takes a colour 0xAARRGGBB");
    } else if (key == "gradient") {
      // gradient linear|radial matrix=... stops=RATIO/COLOUR:...
      VectorFillDef& f = group.fills.emplace_back();
      f.kind = 2;
      const std::string& form = word(1, "linear or radial");
      expect(form == "linear" || form == "radial", "a gradient is linear or radial");
      // Linear is 0 and radial is 1. The word was checked just before, so nothing else reaches
      // this line.
      f.gradient_kind = form == "radial" ? 1 : 0;
      fields(2, "gradient",
             {{"matrix", [&](const std::string& x) { floats(x, f.matrix.data(), 6, "matrix"); }},
              {"stops", [&](const std::string& x) {
                 // Stops are joined by colons, each a ratio and a colour:
                 // 0/0xFF000000:255/0xFFFFFFFF gives two stops, black at 0 and white at 255.
                 for (const std::string& stop : split_list(x)) {
                   const size_t slash = stop.find('/');
                   // Has to be tested before the two pieces are cut: with no slash, slash + 1
                   // would wrap to 0 and the whole text would pass as the colour.
                   expect(slash != std::string::npos, "a stop is RATIO/COLOUR");
                   f.stops.emplace_back(int_value(stop.substr(0, slash), "a stop's ratio"),
                                        static_cast<uint32_t>(int_value(stop.substr(slash + 1), "a stop's colour")));
                 }
               }}});
    } else if (key == "bitmap_fill") {
      VectorFillDef& f = group.fills.emplace_back();
      f.kind = 3;
      // The first number picks one of four kinds of bitmap fill, the second is the id of the
      // bitmap item.
      f.bitmap_kind = static_cast<int32_t>(number(1, 0, 3));
      f.bitmap_id = static_cast<int32_t>(number(2, std::numeric_limits<int32_t>::min(), 0x7FFFFFFF));
      fields(3, "bitmap_fill", {{"matrix", [&](const std::string& x) { floats(x, f.matrix.data(), 6, "matrix"); }}});
    } else if (key == "fill") {
      // A fill style of a kind this format has no other statement for.
      group.fills.emplace_back().kind = static_cast<int32_t>(number(1, 4, 0x7FFFFFFF));
    } else if (key == "line") {
      expect(tokens_.size() == 2, "line takes a colour 0xAARRGGBB");
      // Line colours have a list of their own, separate from the fills, so the two are counted
      // independently.
      group.line_colours.push_back(number32(1));
    } else if (key == "part") {
      // A part joins a fill style and a line style with its geometry, which the block supplies.
      VectorPartDef& p = group.parts.emplace_back();
      fields(1, "part", {{"fill", [&](const std::string& x) { p.fill_style = int_value(x, "fill"); }},
                         {"line", [&](const std::string& x) { p.line_style = int_value(x, "line"); }}});
      block("part", [&](const std::string& k) {
        std::vector<float> values;
        // Numbers are read before the statement's name is looked at, so a bad number is reported
        // first. They pass through float, which holds whole numbers exactly up to 16777216.
        for (size_t i = 1; i < tokens_.size(); ++i) values.push_back(float_value(word(i, "a number"), k));
        // Converts the floats to whole indexes for the edge, triangle and fringe lists. Every
        // statement assigns its list, so a second line with the same name replaces the first
        // instead of adding to it.
        auto indexes = [&] { return std::vector<uint32_t>(values.begin(), values.end()); };
        if (k == "fill_points") p.fill_points = values;
        else if (k == "fill_edges") p.fill_edges = indexes();
        else if (k == "fill_triangles") p.fill_triangles = indexes();
        else if (k == "line_points") p.line_points = values;
        else if (k == "line_triangles") p.line_triangles = indexes();
        else if (k == "fill_fringe") p.fill_fringe_edges = indexes();
        else if (k == "fill_normals") p.fill_fringe_normals = values;
        else if (k == "line_fringe") p.line_fringe_edges = indexes();
        else if (k == "line_normals") p.line_fringe_normals = values;
        else fail("unknown part statement '" + k + "'");
      });
    } else {
      fail("unknown group statement '" + key + "'");
    }
  }

  // A field's list: items joined by colons (commas separate tokens).
  static std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // Despite its name, comma holds the position of a colon. The last piece runs to the end of the
    // text. An empty text gives one empty item and a colon at the end gives an empty last item, so
    // neither is dropped without notice.
    while (start <= text.size()) {
      const size_t comma = text.find(':', start);
      out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return out;
  }
  std::vector<float> float_list(const std::string& text, const char* what) const {
    std::vector<float> out;
    // Every item has to be a number; the first bad one ends the reading with a message that names
    // the field.
    for (const std::string& item : split_list(text)) out.push_back(float_value(item, what));
    return out;
  }
  std::vector<uint8_t> hex_bytes(const std::string& hex) const {
    // An odd digit count is refused before the loop, which would otherwise take a single digit as
    // the last byte. An empty text gives no bytes.
    expect(hex.size() % 2 == 0, "hex bytes come in pairs of digits");
    std::vector<uint8_t> out;
    for (size_t p = 0; p < hex.size(); p += 2) {
      uint64_t b = 0;
      expect(parse_uint64("0x" + hex.substr(p, 2), b), "hex bytes come in pairs of digits");
      out.push_back(static_cast<uint8_t>(b));
    }
    return out;
  }

  // The source's name, used in errors and code options and as the base folder for the files it
  // names.
  std::string source_;
  // Views into the text given to the constructor.
  std::vector<std::string_view> lines_;
  // The next line to read, counted from 0. It only grows.
  size_t index_ = 0;
  // The line that errors report, counted from 1. Handlers set it back for a while, so it can lie
  // behind index_ and must not be used to find the next line.
  int line_no_ = 0;
  int action_lists_ = 0;  // action lists compiled so far (they name their entries)
  // The tokens of the line read last by next_line. code reads its body without touching them, and
  // background shortens them.
  std::vector<Token> tokens_;
};

}  // namespace

// Answers only the package image. Warnings, audio-group files and a debug image that the source
// asked for go away with the reader.
std::vector<uint8_t> build_package_from_source(std::string_view text, const std::string& source_name) {
  SourceReader reader(text, source_name);
  return reader.run();
}

PackageFiles build_package_files_from_source(std::string_view text, const std::string& source_name,
                                             bool with_debug_info) {
  SourceReader reader(text, source_name);
  // Has to come before run. Passing false does not suppress the debug image when the source itself
  // has a debug_info statement.
  if (with_debug_info) reader.want_debug_info();
  PackageFiles files;
  // run has to come first, since the three calls after it only hand out what it has collected. If
  // it throws, no files are returned at all.
  files.image = reader.run();
  files.groupFiles = reader.group_files();
  files.debugInfo = reader.debug_info();
  files.warnings = reader.warnings();
  return files;
}

}  // namespace tools
