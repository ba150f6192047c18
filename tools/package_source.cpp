#include "package_source.h"

#include <limits>
#include <memory>
#include <optional>

namespace tools {

namespace {

class SourceReader {
 public:
  SourceReader(std::string_view text, std::string source) : source_(std::move(source)), lines_(split_lines(text)) {}

  std::vector<uint8_t> run() {
    std::unique_ptr<GamePackageBuilder> builder;
    auto need_builder = [&]() -> GamePackageBuilder& {
      if (!builder) builder = std::make_unique<GamePackageBuilder>(15);
      return *builder;
    };
    while (next_line()) {
      const auto& t = tokens_;
      const std::string& key = word(0, "a statement");
      if (key == "format") {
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
        std::optional<int> slot;
        if (t.size() == 3) slot = static_cast<int>(number(2, 0, 0x0FFFFFFF - 100000));
        const std::string name = word(1, "a variable name");
        guard([&] { need_builder().declare_variable(name, scope, slot); });
      } else if (key == "function") {
        expect(t.size() == 2, "function takes a name");
        need_builder().declare_function(word(1, "a function name"));
      } else if (key == "variables") {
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
    line_no_ = static_cast<int>(lines_.size());
    std::vector<uint8_t> out;
    guard([&] { out = need_builder().build(); });
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& message) const { throw SourceError(source_, line_no_, message); }
  void expect(bool ok, const std::string& message) const {
    if (!ok) fail(message);
  }

  // Runs f; a PackageError becomes a SourceError at the current line.
  template <typename F>
  void guard(F&& f) {
    try {
      f();
    } catch (const PackageError& e) {
      fail(e.what());
    }
  }

  // Advances to the next line with tokens.
  bool next_line() {
    while (index_ < lines_.size()) {
      line_no_ = static_cast<int>(index_) + 1;
      tokens_ = tokenize_line(lines_[index_++], source_, line_no_);
      if (!tokens_.empty()) return true;
    }
    return false;
  }

  const std::string& word(size_t i, const char* what) const {
    if (i >= tokens_.size() || tokens_[i].kind != Token::Kind::Word) fail(std::string("expected ") + what);
    return tokens_[i].text;
  }

  const std::string& text(size_t i, const char* what) const {
    if (i >= tokens_.size() || tokens_[i].kind != Token::Kind::String) fail(std::string("expected ") + what + " in quotes");
    return tokens_[i].text;
  }

  int64_t number(size_t i, int64_t lo, int64_t hi) const {
    int64_t v = 0;
    if (i >= tokens_.size() || tokens_[i].kind != Token::Kind::Word || !parse_int(tokens_[i].text, v) || v < lo || v > hi)
      fail("expected a number " + std::to_string(lo) + ".." + std::to_string(hi) +
           (i < tokens_.size() ? ", found '" + tokens_[i].text + "'" : ""));
    return v;
  }

  uint64_t number64(size_t i) const {
    int64_t v = 0;
    uint64_t u = 0;
    if (i < tokens_.size() && tokens_[i].kind == Token::Kind::Word) {
      if (parse_int(tokens_[i].text, v)) return static_cast<uint64_t>(v);
      if (parse_uint64(tokens_[i].text, u)) return u;
    }
    fail("expected a 64-bit number");
  }

  uint32_t number32(size_t i) const {
    return static_cast<uint32_t>(number(i, std::numeric_limits<int32_t>::min(), 0xFFFFFFFFll));
  }

  std::array<uint8_t, 16> guid(size_t i) const {
    std::string digits;
    for (char c : word(i, "32 hex digits"))
      if (c != '-') digits.push_back(c);
    std::array<uint8_t, 16> out{};
    expect(digits.size() == 32, "an identifier is 32 hex digits");
    for (size_t k = 0; k < 16; ++k) {
      uint64_t b = 0;
      expect(parse_uint64("0x" + digits.substr(2 * k, 2), b), "an identifier is 32 hex digits");
      out[k] = static_cast<uint8_t>(b);
    }
    return out;
  }

  std::optional<std::string> optional_text(size_t i, const char* what) const {
    if (i < tokens_.size() && tokens_[i].kind == Token::Kind::Word && tokens_[i].text == "none") return std::nullopt;
    return text(i, what);
  }

  bool is_end() const { return tokens_[0].kind == Token::Kind::Word && tokens_[0].text == "end" && tokens_.size() == 1; }

  void general(GamePackageBuilder& b) {
    GeneralInfo& g = b.general();
    const int start = line_no_;
    while (true) {
      if (!next_line()) {
        line_no_ = start;
        fail("general has no end");
      }
      if (is_end()) return;
      const std::string& key = word(0, "a general field");
      const size_t n = tokens_.size() - 1;
      auto one = [&] { expect(n == 1, key + " takes one value"); };
      if (key == "tag") {
        one();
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
        for (size_t k = 0; k < 4; ++k) g.version[k] = number32(k + 1);
      } else if (key == "size") {
        expect(n == 2, "size takes width and height");
        g.width = number32(1);
        g.height = number32(2);
      } else if (key == "info_flags") {
        one();
        g.info_flags = number32(1);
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

  void code(GamePackageBuilder& b) {
    const std::string name = word(1, "a code entry name");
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
      auto t = tokenize_line(line, source_, line_no_);
      if (t.size() == 1 && t[0].kind == Token::Kind::Word && t[0].text == "end") break;
      body.append(line);
      body.push_back('\n');
    }
    const int end_line = line_no_;
    line_no_ = start;
    guard([&] { b.add_code(name, body, options); });
    line_no_ = end_line;
  }

  void script(GamePackageBuilder& b) {
    const auto& t = tokens_;
    if (t.size() == 2 && t[1].kind == Token::Kind::Word && t[1].text == "-") {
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

  void chunk(GamePackageBuilder& b) {
    expect(tokens_.size() == 2, "chunk takes a four-character tag");
    const std::string tag = word(1, "a chunk tag");
    expect(tag.size() == 4, "chunk tags have four characters");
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
        for (size_t k = 1; k <= n; ++k) c.u8(static_cast<uint8_t>(number(k, -128, 255)));
      } else if (key == "u16") {
        some();
        for (size_t k = 1; k <= n; ++k) c.u16(static_cast<uint16_t>(number(k, -32768, 65535)));
      } else if (key == "u32" || key == "i32") {
        some();
        for (size_t k = 1; k <= n; ++k) c.u32(number32(k));
      } else if (key == "u64" || key == "i64") {
        some();
        for (size_t k = 1; k <= n; ++k) c.u64(number64(k));
      } else if (key == "f32" || key == "f64") {
        some();
        for (size_t k = 1; k <= n; ++k) {
          double d = 0;
          expect(parse_double(word(k, "a number"), d), key + " takes numbers");
          if (key == "f32")
            c.f32(static_cast<float>(d));
          else
            c.f64(d);
        }
      } else if (key == "bytes") {
        some();
        for (size_t k = 1; k <= n; ++k) {
          const std::string& hex = word(k, "hex bytes");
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
        c.symbol("code:" + word(1, "a code entry name"));
      } else if (key == "scriptindex") {
        expect(n == 1, "scriptindex takes a script name");
        c.symbol("script:" + word(1, "a script name"));
      } else if (key == "anchor") {
        expect(n == 1, "anchor takes a name");
        const std::string name = word(1, "an anchor name");
        guard([&] { c.anchor(name); });
      } else if (key == "ref") {
        expect(n == 1 || n == 2, "ref takes an anchor name and an optional addend");
        int64_t addend = n == 2 ? number(2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) : 0;
        c.anchor_ref(word(1, "an anchor name"), addend);
      } else if (key == "align") {
        expect(n == 1, "align takes a number");
        c.align(static_cast<size_t>(number(1, 1, 4096)));
      } else if (key == "zeros") {
        expect(n == 1, "zeros takes a count");
        c.zeros(static_cast<size_t>(number(1, 0, 1 << 26)));
      } else {
        fail("unknown data statement '" + key + "'");
      }
    }
  }

  std::string source_;
  std::vector<std::string_view> lines_;
  size_t index_ = 0;
  int line_no_ = 0;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<uint8_t> build_package_from_source(std::string_view text, const std::string& source_name) {
  SourceReader reader(text, source_name);
  return reader.run();
}

}  // namespace tools
