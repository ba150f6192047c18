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

// A chunk tag as the package stores it, compared as one little-endian word.
constexpr uint32_t Package_Tag(const char (&t)[5]) {
  return (uint32_t)(uint8_t)t[0] | ((uint32_t)(uint8_t)t[1] << 8) | ((uint32_t)(uint8_t)t[2] << 16) |
         ((uint32_t)(uint8_t)t[3] << 24);
}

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

// Walks the chunks from offset 8 while the offset is below the size, calling
// visit for each (chunks of size 0 too; the caller skips them). A chunk whose
// header or data runs past the end of the image stops the walk with false and
// a message; so does a visit that answers false (its message is kept). A
// package whose framing is not valid gives false with a message.
template <typename Visit>
bool Package_WalkChunks(const uint8_t* image, size_t size, Visit&& visit, std::string* error);

// ---- What the general chunk sets (each single, for the run) ----
extern const uint8_t* g_PackageEnd;      // one past the last byte of the image
extern const uint8_t* g_Gen8Header;      // the general chunk's data
extern uint32_t g_Gen8HeaderSize;
extern uint8_t g_Gen8DebugFlags;         // non-zero: no remote-debugger server
extern int32_t g_BytecodeVersion;        // the format version (byte 1)
extern int32_t g_GeneralChunkKind;       // 800 after the pre-pass; 700 for "GEN7"/"GENL"
extern char* g_GameConfigName;           // owned copies (managed), null when absent
extern char* g_GameProjectName;
extern char* g_GameDisplayName;
extern int32_t g_LastTileId;
extern uint8_t g_GameIdentifier[16];     // 0x18, kept
extern uint32_t g_GameWord48;            // 0x48, kept
extern uint8_t g_PingIdentifier[16];     // 0x4C, for the usage ping
extern uint64_t g_PingValue;             // 0x5C, for the usage ping
extern uint64_t g_GameValue68;           // 0x68, kept (version 11+)
extern int32_t g_DefaultWindowWidth;
extern int32_t g_DefaultWindowHeight;
extern uint32_t g_GameInfoFlags;
extern uint64_t g_GameOptionFlags;       // all bits below version 12
extern uint32_t g_SteamAppId;
extern uint32_t g_DebuggerPort;
// The general chunk's tail (version 14+ with major version 2+): the position
// of its game speed, else null; the values read from it.
extern const uint8_t* g_Gen8Tail;
extern double g_GameSpeed;
extern uint32_t g_UsagePingEnabled;
extern uint8_t g_PingTailIdentifier[16];

// Info flags of the general chunk.
enum : uint32_t {
  INFO_FULLSCREEN = 0x1,
  INFO_VSYNC = 0x2,
  INFO_SOFTWARE_VERTEX = 0x4,
  INFO_LINEAR_FILTER = 0x8,
  INFO_KEEP_ASPECT = 0x10,
  INFO_SHOW_CURSOR = 0x20,
  INFO_SIZEABLE = 0x40,
  INFO_STEAM = 0x1000,
  INFO_ROAMING_SAVES = 0x2000,
  INFO_BORDERLESS = 0x4000,
  INFO_SCRIPT_OBJECTS = 0x8000,
};

// Offset of the room order in the general chunk for a format version.
uint32_t Package_RoomOrderOffset(int32_t version);

// The pre-pass over the loaded image: sets g_PackageBase / g_PackageSize /
// g_PackageEnd, reads the general chunk, keeps the code and string tables (as
// owned copies) and links the variable references. False with a message for a
// damaged package (also one without a general chunk) or a variable name that
// cannot be linked; nothing of the game may run then: the caller ends the run
// with exit code 1, or, for a player-run game with an exit game, ends this
// game so that the runner returns to the exit game. The start-up sequence
// registers the built-ins (InitTSLFunctions) between this pass and the main
// pass, whose chunks name them.
bool Package_PrePass(uint8_t* image, size_t size, std::string* error);

// The main pass's reading of the general chunk (data and size of the chunk):
// ids, window size and flags, the room order, the standard library of the
// script-object model, the tail. False with a message when the chunk is too
// short for its version or its room order.
bool Package_ReadGeneral(const uint8_t* data, size_t size, std::string* error);

// Frees the owned copies of the tables and texts the passes made and clears
// every pointer into the image (the image itself belongs to the reader).
void Package_FreeFormatState();

// While it lives, the load errors that the chunk readers report (through the
// interpreter's error handler) are collected; the first one is kept. Each is
// still handed to the handler that was installed before; without one, the
// caller reports the failure (PackageErrorCapture::Report).
class PackageErrorCapture {
 public:
  PackageErrorCapture();
  ~PackageErrorCapture();
  PackageErrorCapture(const PackageErrorCapture&) = delete;
  PackageErrorCapture& operator=(const PackageErrorCapture&) = delete;
  // The first message reported, or "" when none was.
  std::string First() const;
  // The message of a failed load: the first reported text, else fallback;
  // shown as a fatal error report when no handler was installed before.
  std::string Report(const std::string& fallback) const;

 private:
  struct State;
  State* state_;
};

// ---- template definition ----
template <typename Visit>
bool Package_WalkChunks(const uint8_t* image, size_t size, Visit&& visit, std::string* error) {
  if (!Package_FramingValid(image, size)) {
    if (error) {
      if (image == nullptr || size < 8) {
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
