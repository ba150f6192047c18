// Game package writer: the FORM framing, chunks with fix-ups, the string
// table, reference chains, and a builder that writes the general, code,
// variable, function, script and global-initialiser chunks of a game.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"

namespace tools {

class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Chunk;

// A byte position inside a chunk's data.
struct ChunkPos {
  const Chunk* chunk = nullptr;
  size_t offset = 0;
};

// One chunk: a four-character tag, its data, and the fix-ups that the writer
// resolves once every chunk has its place in the file.
class Chunk {
 public:
  enum class FixupKind {
    StringText,    // u32: file offset of the text of a string
    StringRecord,  // u32: file offset of the string's length word (its table entry)
    StringIndex,   // u32: index of a string in the string table
    SelfOffset,    // u32: file offset of a position in this chunk's data
    Anchor,        // u32: file offset of a named anchor (any chunk) plus an addend
    Symbol,        // u32: a value defined with PackageWriter::define_symbol
    ChainFirst,    // u32: file offset of the first reference of a chain (0 when empty)
  };
  struct Fixup {
    FixupKind kind;
    size_t pos;  // where the u32 goes in this chunk's data
    std::string text;
    int64_t value = 0;  // target position, addend or chain id
  };

  explicit Chunk(std::string tag);

  const std::string& tag() const { return tag_; }
  const std::vector<uint8_t>& data() const { return data_; }
  std::vector<uint8_t>& data() { return data_; }
  size_t size() const { return data_.size(); }
  const std::vector<Fixup>& fixups() const { return fixups_; }
  const std::map<std::string, size_t>& anchors() const { return anchors_; }

  // Appends; each returns the position written.
  size_t u8(uint8_t v);
  size_t u16(uint16_t v);
  size_t u32(uint32_t v);
  size_t i32(int32_t v);
  size_t u64(uint64_t v);
  size_t i64(int64_t v);
  size_t f32(float v);
  size_t f64(double v);
  size_t bytes(const void* p, size_t n);
  size_t zeros(size_t n);
  size_t align(size_t n);  // pads with zeros to a multiple of n

  void set_u32(size_t pos, uint32_t v);
  void set_u16(size_t pos, uint16_t v);
  uint32_t get_u32(size_t pos) const;

  // Fix-up fields (a u32 placeholder is appended).
  size_t string_ref(const std::string& text);         // offset of the text
  size_t string_record_ref(const std::string& text);  // offset of the length word
  size_t string_index(const std::string& text);       // index in the table
  size_t self_ref(size_t target);                     // offset of data[target]
  size_t anchor_ref(const std::string& anchor, int64_t addend = 0);
  size_t symbol(const std::string& name);
  size_t chain_first(int chain);
  // The same kinds at a position already written.
  void add_fixup(FixupKind kind, size_t pos, std::string text, int64_t value);

  // Names the current end (or a position) of the data for anchor_ref.
  void anchor(const std::string& name);
  void anchor_at(const std::string& name, size_t pos);

 private:
  std::string tag_;
  std::vector<uint8_t> data_;
  std::vector<Fixup> fixups_;
  std::map<std::string, size_t> anchors_;
};

enum class ChainKind {
  VariableCurrent,  // bits 27-0 the signed distance, bits 31-28 kept
  VariableOld,      // bits 28-0 the signed distance, bits 31-29 kept
  Function,         // the whole word is the signed distance
};

// Writes a package: "FORM", the size of the rest, then the chunks in the
// order they were added.
class PackageWriter {
 public:
  PackageWriter() = default;
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Adds a text to the string table (once per distinct text); its index.
  uint32_t add_string(const std::string& text);
  std::optional<uint32_t> find_string(const std::string& text) const;
  const std::vector<std::string>& strings() const { return strings_; }

  Chunk& add_chunk(const std::string& tag);
  Chunk& add_chunk(std::unique_ptr<Chunk> chunk);
  // Places the string chunk ("STRG") here; without it the string chunk is
  // written last when the table is not empty.
  void add_string_chunk();

  // A chain of references to one variable or function. Each position is the
  // instruction word; the operand word after it is threaded. Positions are
  // chained in ascending file order; the last one carries the distance 0.
  int add_chain(ChainKind kind, std::vector<ChunkPos> references);
  void define_symbol(const std::string& name, uint32_t value);

  // Lays the chunks out and resolves every fix-up and chain.
  std::vector<uint8_t> finish();

 private:
  struct Chain {
    ChainKind kind;
    std::vector<ChunkPos> refs;
  };
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<std::string> strings_;
  std::map<std::string, uint32_t> string_index_;
  std::vector<Chain> chains_;
  std::map<std::string, uint32_t> symbols_;
  int string_chunk_slot_ = -1;  // position in chunks_ of the STRG placeholder
};

// Fields of the general chunk; the format version is the package's.
// The info-flags bit that switches the script-object model on.
constexpr uint32_t kInfoObjectModel = 0x8000;

struct GeneralInfo {
  std::string tag = "GEN8";  // "GEN7" and "GENL" are read the same way
  uint8_t debug = 0;
  std::optional<std::string> config = std::string("Default");
  uint32_t last_instance_id = 100000;
  uint32_t last_tile_id = 10000000;
  uint32_t game_id = 0;
  std::array<uint8_t, 16> guid{};
  std::optional<std::string> name = std::string("Game");
  std::array<uint32_t, 4> version{1, 0, 0, 0};  // major, minor, release, build
  uint32_t width = 640;
  uint32_t height = 480;
  uint32_t info_flags = 0;                  // kInfoObjectModel turns the script-object model on
  uint32_t word48 = 0;
  std::array<uint8_t, 16> ping_guid{};
  uint64_t ping_value = 0;
  std::optional<std::string> display_name;  // version 10 and later
  uint64_t value68 = 0;                     // version 11 and later
  uint64_t option_flags = 0;                // version 12 and later
  uint32_t steam_app_id = 0;                // version 13 and later
  uint32_t debugger_port = 6502;            // version 14 and later
  std::vector<uint32_t> room_order;
  // Written for version 14 and later when the version major is 2 or more.
  std::array<uint32_t, 10> tail_words{};
  float game_speed = 60.0f;
  uint32_t ping_enabled = 0;
  std::array<uint8_t, 16> tail_guid{};
};

// Offset of the room order inside the general chunk for a format version.
uint32_t general_room_order_offset(int version);
// Writes the general chunk into the given chunk.
void write_general_chunk(Chunk& chunk, int version, const GeneralInfo& info);

struct CodeOptions {
  std::optional<int> locals;
  std::optional<int> args;
  std::string source_name;
  int first_line = 1;
  // The source text of the block's entries in the debug-information file
  // (build_debug_info); none: made from its ".line" marks.
  std::optional<std::string> source_text;
};

// An object or a code entry named either by its name or by its index (-1:
// none). Names are resolved when the package is built.
struct ObjectRef {
  std::optional<std::string> name;
  int32_t index = -1;
  ObjectRef() = default;
  ObjectRef(int32_t i) : index(i) {}
  ObjectRef(const char* n) : name(n) {}
  ObjectRef(std::string n) : name(std::move(n)) {}
};
using CodeRef = ObjectRef;

// Event types of the object event table.
enum EventType : uint32_t {
  kEventCreate = 0, kEventDestroy = 1, kEventAlarm = 2, kEventStep = 3, kEventCollision = 4,
  kEventKeyboard = 5, kEventMouse = 6, kEventOther = 7, kEventDraw = 8, kEventKeyPress = 9,
  kEventKeyRelease = 10, kEventTrigger = 11, kEventCleanUp = 12, kEventGesture = 13,
};
constexpr uint32_t kEventTypeCount = 14;

struct ObjectEventDef {
  uint32_t type = 0;
  ObjectRef number = 0;  // an object name is allowed for collision events
  CodeRef code = -1;     // the code entry of the event's single action
};

// One object record of the object chunk ("OBJT").
struct ObjectDef {
  std::string name;  // empty: name offset 0
  int32_t sprite = -1;
  bool visible = true;
  bool solid = false;
  int32_t depth = 0;
  bool persistent = false;
  ObjectRef parent = -1;
  int32_t mask = -1;
  // Physics properties: written for format version 6 and later (friction,
  // awake and kinematic from version 9).
  bool uses_physics = false;
  bool sensor = false;
  int32_t shape = 1;
  float density = 0.5f;
  float restitution = 0.1f;
  int32_t group = 0;
  float linear_damping = 0.1f;
  float angular_damping = 0.1f;
  float friction = 0.2f;
  bool awake = true;
  bool kinematic = false;
  std::vector<std::pair<float, float>> points;
  std::vector<ObjectEventDef> events;
};

// One timeline record of the timeline chunk ("TMLN"): moments in the order
// given (the runtime expects ascending steps; equal steps are allowed).
struct TimelineMomentDef {
  int32_t step = 0;
  CodeRef code = -1;  // the code entry of the moment's single action
};
struct TimelineDef {
  std::string name;  // empty: name offset 0
  std::vector<TimelineMomentDef> moments;
};

// Records of the room chunk ("ROOM").
struct RoomBackgroundDef {
  bool visible = false, foreground = false;
  int32_t index = -1, x = 0, y = 0;
  bool htiled = true, vtiled = true;
  int32_t hspeed = 0, vspeed = 0;
  bool stretch = false;
};
struct RoomViewDef {
  bool visible = false;
  int32_t view_x = 0, view_y = 0, view_w = 640, view_h = 480;
  int32_t port_x = 0, port_y = 0, port_w = 640, port_h = 480;
  int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
  ObjectRef follow = -1;
};
struct RoomInstanceDef {
  int32_t x = 0, y = 0;
  ObjectRef object = -1;
  std::optional<int32_t> id;  // default: the next id from 100001 on, package-wide
  CodeRef code = -1;          // creation code entry
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;  // blend in the low 24 bits, alpha in the top byte
  float angle = 0.0f;
};
struct RoomTileDef {
  int32_t x = 0, y = 0, background = -1, left = 0, top = 0, width = 0, height = 0, depth = 0;
  std::optional<int32_t> id;  // default: the next id from 10000001 on, package-wide
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
};
// A stored layer of a room record of version 2 or later. The type selects
// which of the type fields are written: 1 background, 2 instances (their ids),
// 3 assets (tiles and sprites), 4 tilemap; any other type writes none.
struct RoomLayerSpriteDef {
  std::string name;  // empty: offset 0
  int32_t sprite = -1, x = 0, y = 0;
  float xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFFu;
  float image_speed = 1.0f;
  int32_t speed_type = 0;
  float image_index = 0.0f, angle = 0.0f;
};
struct RoomLayerDef {
  std::string name;  // empty: offset 0
  int32_t id = 0, type = 2, depth = 0;
  float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
  bool visible = true;
  // type 1
  bool bg_visible = true, foreground = false, htiled = false, vtiled = false, stretch = false;
  int32_t sprite = -1;
  uint32_t colour = 0xFFFFFFFFu;
  float image_index = 0.0f, image_speed = 1.0f;
  int32_t speed_type = 0;
  // type 2
  std::vector<int32_t> instance_ids;
  // type 3 (a tile's background is the sprite whose frame it shows)
  std::vector<RoomTileDef> tiles;
  std::vector<RoomLayerSpriteDef> sprites;
  // type 4: tiles_wide x tiles_high cells, row by row (missing cells are 0)
  int32_t tile_set = -1, tiles_wide = 0, tiles_high = 0;
  std::vector<uint32_t> cells;
};

struct RoomDef {
  std::string name;
  std::optional<std::string> caption;  // none: offset 0
  int32_t width = 640, height = 480, speed = 30;
  bool persistent = false;
  uint32_t colour = 0;  // 0x00BBGGRR
  bool show_colour = true;
  CodeRef code = -1;  // creation code entry
  // Flags word bits 0-15: 1 views enabled, 2 clear window, 4 do not clear
  // the display; bits 16-31: the record version (2 and later carry the layer
  // list).
  uint32_t flags = 0;
  int16_t record_version = 0;
  bool physics = false;
  float gravity_x = 0.0f, gravity_y = 10.0f, pixels_to_metres = 0.1f;
  std::vector<RoomBackgroundDef> backgrounds;
  std::vector<RoomViewDef> views;
  std::vector<RoomInstanceDef> instances;
  std::vector<RoomTileDef> tiles;
  std::vector<RoomLayerDef> layers;  // written from record version 2 on
};

// The options chunk ("OPTN"). The new layout (first word negative) carries
// the flags as one 64-bit word; the old layout one word per switch, taken
// from the same flag bits (bits 23 and up are not written there).
struct OptionsDef {
  bool new_layout = true;
  uint32_t layout_version = 2;  // new layout only; the runtime reads version 2
  uint64_t flags = 0;
  uint32_t value_a = 100;
  uint32_t window_colour = 0xFFFFFF;
  uint32_t colour_depth = 0, resolution = 0, frequency = 0;
  uint32_t value_b = 0, value_c = 0;
  std::optional<std::string> text;  // the string field; none: offset 0
  uint32_t value_d = 0;
  std::vector<std::pair<std::string, std::string>> constants;  // name, value
};
void write_options_chunk(Chunk& chunk, const OptionsDef& options);

// The language chunk ("LANG"): entry keys and per language its name, region
// and one text per key.
struct LanguageDef {
  struct Language {
    std::string name;
    std::string region;
    std::vector<std::string> texts;  // one per key
  };
  std::vector<std::string> keys;
  std::vector<Language> languages;
};
void write_language_chunk(Chunk& chunk, const LanguageDef& table);

// Texture pages ("TXTR"), texture-page items ("TPAG") and embedded images
// ("EMBI").
//
// A texture page's image data are written as given: the bytes of an image
// file (PNG) or a "RAW " block (raw_texture_block).
struct TexturePageDef {
  std::string name;  // names the page for the items; may be empty
  std::vector<uint8_t> data;
  uint32_t flags = 0;
  // The mip-level count (0: none given); the entry holds it only in packages
  // whose version major is 2 or more.
  uint32_t mip_levels = 0;
};

// Pixel formats of a "RAW " block: 32-bit pixels stored R, G, B, A, or 16-bit
// 4:4:4:4 pixels (little-endian words).
constexpr uint32_t kRawPixelsRgba32 = 0;
constexpr uint32_t kRawPixelsRgba16 = 1;
// A "RAW " block: the text "RAW ", width, height, pixel format, then the
// pixels as given (any number of bytes: a damaged block can be written too).
std::vector<uint8_t> raw_texture_block(uint32_t width, uint32_t height, uint32_t format,
                                       const std::vector<uint8_t>& pixels);

// A texture-page item: where an image lies on its page (source), where the
// stored pixels go in the uncropped image (target) and the uncropped size
// (bounding). A trimmed image has a target smaller than its bounding size.
struct TexturePageItemDef {
  std::string name;  // anchor "tpag:NAME" names the item's position for other chunks
  int16_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  int16_t target_x = 0, target_y = 0;
  std::optional<int16_t> target_width, target_height;      // default: the source size
  std::optional<int16_t> bounding_width, bounding_height;  // default: the target's far edge
  // The page: a texture page by name, or an index (any 16-bit number, also
  // one no page has).
  ObjectRef page = 0;
};

// One record of the background chunk ("BGND"). The tile-set version word is
// written when the general chunk's version major is 2 or more, and the
// tile-set fields after it when that word is 2 or more. The tile count and
// the tile ids are written as given (a count that does not match the ids
// makes a damaged package).
struct BackgroundDef {
  std::string name;  // empty: name offset 0
  bool transparent = false, smooth = false, preload = false;
  std::optional<std::string> item;  // a texture-page item by name; none: offset 0
  int32_t tileset_version = 2;
  uint32_t tile_width = 0, tile_height = 0, border_x = 0, border_y = 0, columns = 0;
  uint32_t frames_per_tile = 0, tile_count = 0;
  int64_t frame_time = 0;                 // microseconds
  std::vector<uint32_t> tile_ids;         // tile_count x frames_per_tile entries
};

// A shader record ("SHDR"): a name, the type word, four source pairs
// (vertex, fragment), the names of the vertex inputs and, when `version` is
// given, the extended part (bit 31 of the type word set, then the version;
// from version 1 four blobs, from version 2 two more). A text left out is
// written as offset 0; an empty text is written as one (an empty string).
struct ShaderDef {
  std::string name;
  uint32_t type = 2;
  // Pair p (1..4): vertex text at [2(p-1)], fragment text at [2(p-1) + 1].
  std::array<std::optional<std::string>, 8> sources;
  std::vector<std::optional<std::string>> attributes;  // nullopt: offset 0
  std::optional<uint32_t> version;
  std::array<std::vector<uint8_t>, 6> blobs;  // empty: offset 0 (and size 0)
};

// A sound record ("SOND"): nine words. The audio engine reads the kind
// (100 streamed Ogg, 101 WAV, 102 compressed Ogg, 103 Ogg decoded at load),
// the volume, the audio group (word 7) and the index of its data in the
// sound data chunk ("AUDO"); the older sound system reads word 1 as its
// kind (0 normal, 1 background music, 2 3-D, 3 multimedia), the extension
// text, the effects, the pan and word 7 as the preload flag.
struct SoundDef {
  std::string name;
  int32_t kind = 101;
  std::string extension;  // empty: offset 0
  std::string file;
  int32_t effects = 0;
  float volume = 1.0f;
  float pan = 0.0f;
  int32_t group_or_preload = 0;
  int32_t audio = -1;  // index in the sound data chunk
};

// A path record ("PATH"): a name, the kind (1 smooth, anything else
// straight), the closed flag, the precision (written as given) and the
// control points, each {x, y, speed factor in percent}.
struct PathPointDef {
  float x = 0.0f, y = 0.0f, speed = 100.0f;
};
struct PathDef {
  std::string name;
  int32_t kind = 0;
  bool closed = false;
  int32_t precision = 4;
  std::vector<PathPointDef> points;
};

// An extension package ("EXTN"): a name, its files and their functions.
// A file is a library (kind 1) or a script file (kind 4) and may name an
// initialisation and a finalisation function; a function has the name game
// code calls, an id, the export (or script) name, a calling kind, argument
// types and a result type (1 text, 2 real). Empty texts are written as
// offset 0.
struct ExtensionFunctionDef {
  std::string name;
  int32_t id = 0;
  int32_t kind = 1;
  int32_t result_type = 2;
  std::string external_name;
  std::vector<int32_t> arg_types;
};
struct ExtensionFileDef {
  std::string file_name;
  int32_t kind = 1;
  std::string init_function, final_function;
  std::vector<ExtensionFunctionDef> functions;
};
struct ExtensionDef {
  std::string name;
  std::string further1, further2;
  std::vector<ExtensionFileDef> files;
};

// A glyph of a package font: its character, where it lies on the font's
// texture-page item, its quad size, its advance and the quad's offset from
// the pen. Written as eight 16-bit words (the last, the kerning count, 0).
struct FontGlyphDef {
  uint16_t code = 0;
  int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
};

// A package font ("FONT" record). The range word holds first (bits 0-15),
// the character set (16-23) and the antialiasing level + 1 (24-31; 0 when
// none is given).
struct FontDef {
  std::string name;
  std::string face_name = "Arial";
  int32_t size = 12;
  bool bold = false, italic = false;
  uint16_t first = 32;
  uint8_t charset = 0;
  std::optional<uint8_t> antialias;
  int32_t last = 127;
  // The texture-page item the glyphs are cut from, by name; none: offset 0.
  std::optional<std::string> item;
  float scale_x = 1.0f, scale_y = 1.0f;
  std::vector<FontGlyphDef> glyphs;  // written in this order
};

// One sprite record of the sprite chunk ("SPRT"), in the classic form (the
// frame count at +56) or the extended form (-1 there, then the type and, in
// packages whose version major is 2 or more, the playback speed and its
// type). Frames name texture-page items ("" for none). Masks are width x
// height values (non-zero solid, row by row), written bit-packed: each row
// ceil(width / 8) bytes, the first pixel in the most significant bit.
struct SpriteDef {
  std::string name;
  int32_t width = 1, height = 1;
  // The box in frame pixels; default: the whole frame.
  std::optional<int32_t> bbox_left, bbox_top, bbox_right, bbox_bottom;
  bool transparent = true, smooth = false, preload = true;
  int32_t bbox_mode = 0;  // 0 automatic, 1 full image, 2 manual
  bool precise = false;
  int32_t x_origin = 0, y_origin = 0;
  bool extended = false;
  int32_t type = 0;  // extended form: 0 bitmap; 1 vector (the payload below); 2 skeleton (the body below)
  // Type 1: the vector payload (write_vector_payload, vector_sprite_records.h).
  std::vector<uint8_t> vector_payload;
  // Type 2: the skeleton JSON text, the atlas text (both written scrambled,
  // scramble_skeleton_text), the atlas page's PNG image and the page size.
  std::string skeleton_json, skeleton_atlas;
  std::vector<uint8_t> skeleton_image;
  int32_t skeleton_page_width = 0, skeleton_page_height = 0;
  float playback_speed = 30.0f;
  int32_t playback_speed_type = 0;
  std::vector<std::string> frames;
  std::vector<std::vector<uint8_t>> masks;
};

// The scrambling of a skeleton sprite's texts in a package: byte i is
// XOR-ed with (i * 31 + 0x5B) & 0xFF (its own inverse).
void scramble_skeleton_text(uint8_t* bytes, size_t length);

// The names of the runtime's built-in variables of instances and arguments
// (x, speed, alarm, argument0 ...), in registration order.
const std::vector<std::string>& builtin_variable_names();

// Builds a whole game package from code blocks, declarations and extra
// chunks. Format versions below 15 use the older code, variable and function
// layouts and the older opcode numbering.
class GamePackageBuilder {
 public:
  explicit GamePackageBuilder(int format_version = 15);

  int format_version() const { return version_; }
  Encoding encoding() const { return version_ < 15 ? Encoding::Old : Encoding::Current; }
  GeneralInfo& general() { return general_; }

  uint32_t add_string(const std::string& text) { return writer_.add_string(text); }
  // Resolver for the assembler's push.s texts (adds them to this package).
  std::function<uint32_t(const std::string&)> string_resolver();

  // A variable that every reference to the name uses (locals excepted).
  // Without a slot it gets the next free slot of its kind.
  void declare_variable(const std::string& name, VarScope scope, std::optional<int> slot = std::nullopt);
  // A function record, also when no code calls it.
  void declare_function(const std::string& name);
  // Overrides the three counts at the head of the variable chunk.
  void set_variable_counts(uint32_t globals, uint32_t instances, uint32_t locals);

  // Assembles a code block; its first entry is named name (offset 0), its
  // ".entry" lines add entries that share the block.
  void add_code(const std::string& name, std::string_view assembly, const CodeOptions& options = {});
  void add_code(const std::string& name, AssembledCode code, std::optional<int> locals = std::nullopt,
                std::optional<int> args = std::nullopt);

  void add_script(const std::string& name, const std::string& code_entry);
  void add_script_text(const std::string& name, const std::string& text);
  void add_empty_script();
  void add_global_init(const std::string& code_entry);

  // The next object index (the object chunk is written when there is at
  // least one object); an empty index has the offset 0.
  int add_object(ObjectDef object);
  int add_empty_object();
  // The next room index of the room chunk; likewise.
  int add_room(RoomDef room);
  int add_empty_room();
  // The next timeline index of the timeline chunk; likewise.
  int add_timeline(TimelineDef timeline);
  int add_empty_timeline();
  // The next background index of the background chunk; likewise.
  int add_background(BackgroundDef background);
  int add_empty_background();
  int background_index(const std::string& name) const;
  // The next font index of the font chunk; likewise. The chunk ends in the
  // code table that sprite fonts map their frames through: 256 16-bit codes,
  // code i at entry i unless set_font_code_table gives them (fewer are
  // padded with 0).
  int add_font(FontDef font);
  int add_empty_font();
  void set_font_code_table(std::vector<uint16_t> codes) { font_codes_ = std::move(codes); }
  // Index of a named object or room, or -1.
  int object_index(const std::string& name) const;
  int room_index(const std::string& name) const;

  // The next texture page, texture-page item (the anchor "tpag:NAME" names
  // its position) and embedded image (a name for an item, by the item's
  // name). The chunks are written when they have an entry: TPAG, then TXTR,
  // then EMBI, after the room chunk. The texture entries take the newer layout
  // (flags, mip-level count, data offset) when the version major of the
  // general chunk is 2 or more, else the older one (flags, data offset).
  int add_texture_page(TexturePageDef page);
  int add_texture_page_item(TexturePageItemDef item);
  void add_embedded_image(const std::string& name, const std::string& item);
  // The embedded-image chunk's version word [1].
  void set_embedded_image_version(uint32_t version) { embedded_version_ = version; }
  // Index of a named texture page, or -1.
  int texture_page_index(const std::string& name) const;
  int texture_page_item_index(const std::string& name) const;

  // The next shader index of the shader chunk (written when there is at
  // least one); an empty index has the offset 0.
  int add_shader(ShaderDef shader);
  int add_empty_shader();

  // The next path index of the path chunk (written, after the font chunk,
  // when there is at least one); an empty index has the offset 0.
  int add_path(PathDef path);
  int add_empty_path();

  // The next sound index of the sound chunk, and the next entry of the sound
  // data chunk (a 32-bit byte count, then the file's bytes). Both chunks are
  // written, after the path chunk, when there is a sound or an entry; an
  // empty sound index has the offset 0.
  int add_sound(SoundDef sound);
  int add_empty_sound();
  int add_audio_data(std::vector<uint8_t> bytes);
  // The next audio group of the audio-group chunk ("AGRP", written after the
  // sound chunk when there is a group): its name. Group 0's sounds are in
  // the package; group n's data goes in a file of its own (audio_group_file).
  int add_audio_group(std::string name);
  // An audio-group file ("audiogroup<n>.dat") holding the entries: form tag
  // and size, then the one chunk "AUDO" laid out as the package's, offsets
  // counted from the file's start.
  static std::vector<uint8_t> audio_group_file(const std::vector<std::vector<uint8_t>>& entries);
  // The next extension package of the extension chunk (written, before the
  // sprite chunk, when there is at least one); an empty entry has the offset 0.
  int add_extension(ExtensionDef extension);
  int add_empty_extension();

  // The next sprite index of the sprite chunk (written, after the room chunk,
  // when there is at least one); an empty index has the offset 0.
  int add_sprite(SpriteDef sprite);
  int add_empty_sprite();

  // An extra chunk; placed after the general chunk unless an order is set.
  Chunk& add_chunk(const std::string& tag);
  // The options and language chunks (extra chunks written from their records).
  void add_options(const OptionsDef& options);
  void add_languages(const LanguageDef& table);
  // With this on, a reference to an undeclared name of the runtime's
  // built-in variables (builtin_variable_names) is a built-in reference, as
  // if it had been declared with VarScope::Builtin.
  void name_builtins(bool on = true) { name_builtins_ = on; }
  // The chunks to write, by tag, in this order. Chunks that are not listed
  // are left out, except the string chunk, which then goes last.
  void set_chunk_order(std::vector<std::string> tags);

  // The warnings of the code blocks added so far, in the order added.
  std::vector<std::string> warnings() const;
  // Index of a code entry in the code chunk, or -1.
  int code_entry_index(const std::string& name) const;

  std::vector<uint8_t> build();

  // The source text of the block that holds a code entry, for the
  // debug-information file.
  void set_code_source(const std::string& entry, std::string text);
  // The debug-information file the runner reads beside the package
  // (".kvdebug"): DBGI (per code entry, its line table of {instruction
  // offset, byte position of the line's start in the source text}), SCPT (per
  // code entry, the source text) and INST (per room instance with creation
  // code, over all rooms in order, the code entry's name). See tools/README.md.
  std::vector<uint8_t> build_debug_info() const;

 private:
  struct Block {
    std::string name;
    AssembledCode code;
    std::optional<int> locals;
    std::optional<int> args;
    std::optional<std::string> source;
  };
  struct Entry {
    std::string name;
    size_t block;
    uint32_t start;
    std::optional<int> locals;
    std::optional<int> args;
  };
  struct VarDecl {
    std::string name;
    VarScope scope;
    std::optional<int> slot;
  };
  struct ScriptDecl {
    enum class Kind { Code, Text, Empty } kind;
    std::string name;
    std::string value;
  };

  std::vector<Entry> entries() const;

  int version_;
  GeneralInfo general_;
  PackageWriter writer_;
  std::vector<Block> blocks_;
  std::vector<VarDecl> variables_;
  std::vector<std::string> functions_;
  std::optional<std::array<uint32_t, 3>> variable_counts_;
  std::vector<ScriptDecl> scripts_;
  std::vector<std::string> global_init_;
  std::vector<std::unique_ptr<Chunk>> extra_;
  std::vector<std::optional<ObjectDef>> objects_;
  std::vector<std::optional<RoomDef>> rooms_;
  std::vector<std::optional<TimelineDef>> timelines_;
  std::vector<std::optional<FontDef>> fonts_;
  std::optional<std::vector<uint16_t>> font_codes_;
  int32_t resolve_object(const ObjectRef& ref, const std::string& where) const;
  int32_t resolve_code(const CodeRef& ref, const std::string& where) const;
  std::unique_ptr<Chunk> build_object_chunk();
  std::unique_ptr<Chunk> build_room_chunk();
  std::unique_ptr<Chunk> build_timeline_chunk();
  std::unique_ptr<Chunk> build_background_chunk();
  std::vector<std::optional<BackgroundDef>> backgrounds_;
  std::unique_ptr<Chunk> build_font_chunk();
  std::unique_ptr<Chunk> build_texture_page_item_chunk();
  std::unique_ptr<Chunk> build_texture_chunk();
  std::unique_ptr<Chunk> build_embedded_image_chunk();
  std::unique_ptr<Chunk> build_shader_chunk();
  std::vector<std::optional<ShaderDef>> shaders_;
  std::unique_ptr<Chunk> build_path_chunk();
  std::vector<std::optional<PathDef>> paths_;
  std::unique_ptr<Chunk> build_sound_chunk();
  std::unique_ptr<Chunk> build_audio_chunk();
  std::unique_ptr<Chunk> build_audio_group_chunk();
  std::vector<std::optional<SoundDef>> sounds_;
  std::vector<std::vector<uint8_t>> audio_data_;
  std::vector<std::string> audio_groups_;
  std::unique_ptr<Chunk> build_extension_chunk();
  std::vector<std::optional<ExtensionDef>> extensions_;
  std::unique_ptr<Chunk> build_sprite_chunk();
  std::vector<std::optional<SpriteDef>> sprites_;
  std::vector<TexturePageDef> texture_pages_;
  std::vector<TexturePageItemDef> texture_page_items_;
  std::vector<std::pair<std::string, std::string>> embedded_images_;
  uint32_t embedded_version_ = 1;
  int32_t next_instance_id_ = 100001;
  int32_t highest_instance_id_ = 0;

  std::optional<std::vector<std::string>> order_;
  bool built_ = false;
  bool name_builtins_ = false;
};

}  // namespace tools
