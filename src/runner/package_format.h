// The game package as both loader passes see it: the FORM framing and the
// chunk walk, the general chunk, and the pre-pass that runs before the window
// exists (general settings, code and string tables, variable linking, and the
// registration of every group of built-ins).
//
// Every read is checked against the image: a package whose size word does
// not match its file, whose chunk runs past the end, or whose general chunk
// is too short for its format version gives false with a message, never a
// read outside the image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/package_image.h"
#include "game/general_settings.h"

// A chunk tag as the package stores it, compared as one little-endian word.
constexpr uint32_t Package_Tag(const char (&t)[5]) {
  return (uint32_t)(uint8_t)t[0] | ((uint32_t)(uint8_t)t[1] << 8) | ((uint32_t)(uint8_t)t[2] << 16) |
         ((uint32_t)(uint8_t)t[3] << 24);
}

// The general chunk's tags: "GEN8", and the older "GEN7" and "GENL".
constexpr char kGeneralChunkTags[3][5] = {"GEN8", "GEN7", "GENL"};
constexpr bool Package_IsGeneralTag(uint32_t tag) {
  for (const auto& name : kGeneralChunkTags) {
    if (tag == Package_Tag(name)) return true;
  }
  return false;
}

// The format version is byte 1 of the general chunk, and every value of it
// is read. From this version on the code, variable and function records and
// the opcode numbering are the current ones; below it the older ones.
constexpr int32_t kPackageFormatCurrent = 15;
// The general chunk's version major from which a package is of the newer
// kind (the newer built-in set); below it, of the older kind.
constexpr uint32_t kPackageNewerMajor = 2;

// The package formats the loader reads, as lines of text (--version).
std::string Package_FormatsText();

// One chunk of the walk.
struct PackageChunk {
  uint32_t tag;          // four characters as a little-endian word
  const uint8_t* data;   // the chunk's data (inside the image)
  uint32_t size;         // its size in bytes
  uint32_t offset;       // file offset of the chunk's header
  char name[5];          // the tag as text
};

// The image is framed: at least 8 bytes and its size word (offset 4) equals
// size - 8.
bool Package_FramingValid(const uint8_t* image, size_t size);
// The image's first four bytes are the package tag "FORM" (in either byte
// order); the image holds at least four bytes.
bool Package_HasPackageTag(const uint8_t* image);

// Walks the chunks from offset 8 while the offset is below the size, calling
// visit for each (chunks of size 0 too; the caller skips them). A chunk whose
// header or data runs past the end of the image stops the walk with false and
// a message; so does a visit that answers false (its message is kept). A
// package whose framing is not valid gives false with a message.
template <typename Visit>
bool Package_WalkChunks(const uint8_t* image, size_t size, Visit&& visit, std::string* error);

// Offset of the room order in the general chunk for a format version.
uint32_t Package_RoomOrderOffset(int32_t version);

// Every field of the general chunk, read once from its bytes (offsets from the
// start of the chunk's data; "v" is the format version). Texts point into the
// package image and are null when their offset is 0. Fields a version does
// not hold keep the defaults below.
struct GeneralChunk {
  const uint8_t* data = nullptr;  // the chunk's data (inside the image)
  uint32_t size = 0;
  uint8_t debugFlags = 0;         // 0x00: non-zero: no remote-debugger server
  int32_t version = 0;            // 0x01
  const char* configName = nullptr;   // 0x08
  int32_t lastInstanceId = 0;     // 0x0C
  int32_t lastTileId = 0;         // 0x10
  int32_t gameId = 0;             // 0x14
  uint8_t identifier[16] = {};    // 0x18
  const char* projectName = nullptr;  // 0x28
  uint32_t versionParts[4] = {};  // 0x2C: major, minor, release, build
  int32_t windowWidth = 640;      // 0x3C (v >= 8)
  int32_t windowHeight = 480;     // 0x40 (v >= 8)
  uint32_t infoFlags = 0;         // 0x44 (v >= 8)
  uint32_t word48 = 0;            // 0x48
  uint8_t pingIdentifier[16] = {};  // 0x4C
  uint64_t pingValue = 0;         // 0x5C
  const char* displayName = nullptr;  // 0x64 (v >= 10)
  uint64_t value68 = 0;           // 0x68 (v >= 11)
  uint64_t optionFlags = ~0ull;   // 0x70 (v >= 12)
  uint32_t steamAppId = 0;        // 0x78 (v >= 13)
  uint32_t debuggerPort = 6502;   // 0x7C (v >= 14)
  uint32_t roomOrderCount = 0;    // the room order: its count and indices
  const uint8_t* roomOrder = nullptr;
  // The tail after the room order (v >= 14 with major version 2 or more):
  // its position, else null, and its fields.
  const uint8_t* tail = nullptr;
  float gameSpeed = 0.0f;
  uint32_t usagePingEnabled = 0;
  uint8_t pingTailIdentifier[16] = {};
};

// Which of the two loader passes is reading.
enum class PackagePass { Pre, Main };

// Reads every field of a general chunk, checking that the chunk holds the
// fields of its version, that its texts end inside the image, that the room
// order and the tail lie inside the chunk and that the game speed is a whole
// number of frames a second once truncated. False with a message otherwise;
// *out is then unspecified. Sets nothing else.
bool Package_ParseGeneral(const uint8_t* data, uint32_t size, const PackageImage& image, GeneralChunk* out,
                          std::string* error);

// Applies a parsed general chunk: the pre-pass takes the names, the version
// switches, the object-model flag and the window and application-surface
// sizes; the main pass the instance and tile ids, the identifiers, the room
// order and the tail's game speed. Both keep the chunk, its version, the
// game id and the window fields (full screen cleared under -inawindow).
void Package_ApplyGeneral(const GeneralChunk& general, PackagePass pass);

// The pre-pass over the loaded image: makes it the loaded package
// (Package_Image), then hands each chunk the table of chunk readers marks for
// the pre-pass to its pre-pass reader: the general chunk (first, and only
// once), the code and string tables (kept as owned copies) and the variable
// references. False with a message for a damaged package (also one without a
// general chunk) or a variable name that cannot be linked; nothing of the
// game may run then: the caller ends the run with exit code 1, or, for a
// player-run game with an exit game, ends this game so that the runner
// returns to the exit game. The start-up sequence registers the built-ins
// (InitTSLFunctions) between this pass and the main pass, whose chunks name
// them.
bool Package_PrePass(uint8_t* image, size_t size, std::string* error);

// The pre-pass readers of the table of chunk readers (same form as the main
// pass's readers).
bool Package_PreReadGeneral(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);
// The older general chunks ("GEN7", "GENL"): read the same way, remembered as
// the older kind already in the pre-pass, so the built-ins registered between
// the passes take that form's argument counts and names.
bool Package_PreReadGeneral7(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);
bool Package_PreReadCodeTable(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);
bool Package_PreReadStringTable(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);
bool Package_PreReadVariables(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);

// The main pass's reading of the general chunk: parsed, then applied for the
// main pass. False with a message when the chunk is damaged.
bool Package_ReadGeneral(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error);

// Frees the owned copies of the tables and texts the passes made and clears
// every pointer into the image (the image itself belongs to the reader).
void Package_FreeFormatState();

// While it lives, the load errors reported through the interpreter's error
// handler (a reader's returned reason, and whatever a subsystem reports while
// reading) are collected; the first one is kept. Each is still handed to the
// handler that was installed before; without one, Report shows the failure.
class PackageErrorCapture {
 public:
  PackageErrorCapture();
  ~PackageErrorCapture();
  PackageErrorCapture(const PackageErrorCapture&) = delete;
  PackageErrorCapture& operator=(const PackageErrorCapture&) = delete;
  // The first message reported, or "" when none was.
  std::string First() const;
  // Reports a reader's failure: its reason (when it gave one) goes through
  // the interpreter's error report like every load error. The message of the
  // failed load is the first reported text; it is shown as a fatal error
  // report when no handler was installed before.
  std::string Report(const std::string& why) const;

 private:
  struct State;
  State* state_;
};

// ---- template definition ----
template <typename Visit>
bool Package_WalkChunks(const uint8_t* image, size_t size, Visit&& visit, std::string* error) {
  if (!Package_FramingValid(image, size)) {
    if (error) {
      if (image != nullptr && size >= 4 && !Package_HasPackageTag(image)) {
        // A text or any other file: its second word is no size word.
        *error = "The file is not a game package: it does not begin with the package tag FORM";
      } else if (image == nullptr || size < 8) {
        *error = "The game package is too short to hold a package header (" + std::to_string(size) + " bytes)";
      } else {
        uint32_t word = (uint32_t)image[4] | ((uint32_t)image[5] << 8) | ((uint32_t)image[6] << 16) |
                        ((uint32_t)image[7] << 24);
        *error = "The game package is damaged: its size word is " + std::to_string(word) + " but the file holds " +
                 std::to_string(size - 8) + " bytes after the header";
      }
    }
    return false;
  }
  uint64_t pos = 8;
  while (pos < size) {
    PackageChunk c;
    for (int i = 0; i < 4; ++i) c.name[i] = '?';
    c.name[4] = 0;
    if (size - pos < 8) {
      if (error) *error = "The game package is damaged: a chunk header at offset " + std::to_string(pos) +
                          " runs past the end of the file";
      return false;
    }
    const uint8_t* h = image + pos;
    c.tag = (uint32_t)h[0] | ((uint32_t)h[1] << 8) | ((uint32_t)h[2] << 16) | ((uint32_t)h[3] << 24);
    for (int i = 0; i < 4; ++i) c.name[i] = (h[i] >= 0x20 && h[i] < 0x7F) ? (char)h[i] : '?';
    c.size = (uint32_t)h[4] | ((uint32_t)h[5] << 8) | ((uint32_t)h[6] << 16) | ((uint32_t)h[7] << 24);
    c.offset = (uint32_t)pos;
    c.data = h + 8;
    if (c.size > size - pos - 8) {
      if (error) *error = std::string("The game package is damaged: chunk ") + c.name + " at offset " +
                          std::to_string(pos) + " claims " + std::to_string(c.size) +
                          " bytes, more than the file holds";
      return false;
    }
    if (!visit(c)) return false;
    pos += 8 + (uint64_t)c.size;
  }
  return true;
}
