/*
 * Turns the raw bytes of a game package into the run's global settings, in two passes over the
 * same image. Package_PrePass walks the chunks and passes each one that has a pre-pass reader to
 * it; the general chunk has to come first among these, because its format version decides how the
 * others are laid out. The general chunk is parsed into a plain GeneralChunk and then applied, so
 * a damaged one changes no global, and the main pass parses the same bytes again to apply the
 * remaining fields. Offset tables and names are copied into owned memory that
 * Package_FreeFormatState releases, while the header, tail and room order stay pointers into the
 * image. Failures come back as false with a message, and PackageErrorCapture gathers those that
 * the interpreter's error handler receives during variable loading.
 */
#include "runner/package_format.h"
#include "core/byte_reader.h"

#include <cstring>

#include "core/clock.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/package_limits.h"
#include "script/variables.h"
#include "runner/chunk_pass.h"
#include "runner/command_line.h"
#include "game/game_clock.h"
#include "runner/entry.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "runner/startup.h"
#include "script/code.h"
#include "script/kv_object.h"
#include "script/error_report.h"
#include "script/interpreter/vm_error.h"
#include "world/room_services.h"


namespace {

// Owned copies of the package's code-entry and string offset tables: the
// chunks need not be 4-byte aligned in the image.
uint32_t* s_CodeEntryCopy = nullptr;
// Both copies are also reachable through g_CodeEntries and g_StringTable, so whoever frees or
// replaces a copy must update that global as well.
uint32_t* s_StringTableCopy = nullptr;

// Replaces an owned text, or clears it when text is null. The old text is freed before the new one
// is copied, so text must not point into the slot's own string.
void SetOwnedText(char** slot, const char* text) {
  MM_Free(*slot);
  *slot = nullptr;
  if (text != nullptr) *slot = MM_CopyText(text);
}

// The NUL-terminated text at a file offset of the package. *ok turns false
// when the offset is not 0 and the text does not end inside the image.
const char* PackageText(const PackageImage& image, uint32_t offset, bool* ok) {
  const char* text = TextAt(image.base, image.size, offset);
  // Offset 0 means "no text" and is no error. The flag is only ever cleared here, so one flag can
  // gather the result of several look-ups.
  if (text == nullptr && offset != 0) *ok = false;
  return text;
}

// The size the general chunk must have for its version: every field the
// readers take and the room order's count.
uint32_t GeneralMinimumSize(int32_t version) {
  uint32_t need = Package_RoomOrderOffset(version) + 4;
  // The floor of 0x64 covers the ping value, which is read at 0x5C to 0x63 for every version.
  // Version 5 would otherwise need only 0x24 + 4 = 0x28 bytes; version 14 needs 0x80 + 4 = 0x84.
  return need < 0x64 ? 0x64 : need;
}

bool CheckGeneralSize(const uint8_t* data, size_t size, std::string* error) {
  // The test for two bytes comes first because the version itself is read from byte 1.
  if (size < 2 || size < GeneralMinimumSize(data[1])) {
    if (error) {
      *error = "The game package is damaged: its general chunk holds " + std::to_string(size) +
               " bytes, too few for format version " + std::to_string(size >= 2 ? data[1] : 0);
    }
    return false;
  }
  return true;
}

// Copies a {count, count offsets} table out of a chunk.
bool CopyOffsetTable(const uint8_t* data, size_t size, uint32_t** copy, int32_t* count, const char* what,
                     std::string* error) {
  // Dividing the room left, instead of multiplying the count, keeps a huge count from overflowing:
  // a 12-byte chunk has room for (12 - 4) / 4 = 2 offsets. The last test keeps the count within
  // the signed *count.
  if (size < 4 || ReadU32(data) > (size - 4) / 4 || ReadU32(data) > 0x7FFFFFFFu) {
    if (error) *error = std::string("The game package is damaged: its ") + what + " table runs past its chunk";
    return false;
  }
  uint32_t n = ReadU32(data);
  // The former copy is released only once the new table has passed its check, so a failure leaves
  // copy and count as they were. After success the caller must republish the pointer, since the
  // global still holds the freed one.
  MM_Free(*copy);
  *copy = n ? (uint32_t*)MM_Alloc(sizeof(uint32_t) * n) : nullptr;
  if (n) std::memcpy(*copy, data + 4, sizeof(uint32_t) * n);
  *count = (int32_t)n;
  return true;
}

// The current layout's variable chunk: its three counts and the slot of every
// record, checked before any table is sized by them. Each global or instance
// slot must be named by a record of the chunk (give or take a small
// allowance) and stay below the fixed ceiling; a slot is never negative
// except the built-in marker.
bool CheckVariableChunk(const uint8_t* data, size_t size, std::string* error) {
  auto damaged = [&](const std::string& why) {
    if (error) *error = "The game package is damaged: its variable chunk " + why;
    return false;
  };
  if (size < 12) return damaged("is too short for its counts");
  // Records are 20 bytes each after the 12-byte head, and leftover bytes are not counted: a chunk
  // of 115 bytes has (115 - 12) / 20 = 5 records. The limit is then 5 plus the allowance, capped
  // at the fixed ceiling.
  const uint64_t records = (size - 12) / 20;
  const uint64_t allowed = records + kPackageVariableSlotAllowance < (uint64_t)kPackageMaxVariableSlots
                               ? records + kPackageVariableSlotAllowance
                               : (uint64_t)kPackageMaxVariableSlots;
  const char* names[2] = {"global", "instance"};
  for (int i = 0; i < 2; ++i) {
    uint32_t count = ReadU32(data + 4 * i);
    if (count > allowed) {
      return damaged("counts " + std::to_string(count) + " " + names[i] + " variables; it can hold at most " +
                     std::to_string(allowed));
    }
  }
  for (uint64_t r = 0; r < records; ++r) {
    const uint8_t* rec = data + 12 + 20 * r;
    int32_t kind = ReadI32(rec + 4);
    int32_t slot = ReadI32(rec + 8);
    // The marker has to be let through before the range test.
    if (slot == VARSCOPE_BUILTIN) continue;
    if (slot < 0 || (uint64_t)slot >= allowed) {
      return damaged("gives variable " + std::to_string(r) + " (kind " + std::to_string(kind) + ") the slot " +
                     std::to_string(slot) + "; it can hold slots 0 to " + std::to_string(allowed - 1));
    }
  }
  return true;
}

}  // namespace

// Built from the same constants that the loader tests, so the text follows them when they change.
// With a current format of 15 it names versions 0 to 14 as the older ones and 15 to 255 as the
// current ones.
std::string Package_FormatsText() {
  std::string tags;
  for (const auto& name : kGeneralChunkTags) tags += std::string(tags.empty() ? "" : ", ") + name;
  const std::string current = std::to_string(kPackageFormatCurrent);
  return "Game packages read: the general chunk " + tags + ";\n" +
         "  format versions 0 to " + std::to_string(kPackageFormatCurrent - 1) +
         " (the older code, variable and function records and opcode numbering)\n" +
         "  and " + current + " to 255 (the current ones);\n" +
         "  version major below " + std::to_string(kPackageNewerMajor) + " (the older built-in set) or " +
         std::to_string(kPackageNewerMajor) + " and above (the newer one).\n";
}

bool Package_FramingValid(const uint8_t* image, size_t size) {
  // The size is tested against 8 before 8 is subtracted, so the subtraction cannot wrap. A
  // 100-byte file must carry the size word 92.
  return image != nullptr && size >= 8 && size - 8 <= 0xFFFFFFFFu && ReadU32(image + 4) == size - 8;
}

bool Package_HasPackageTag(const uint8_t* image) {
  const uint32_t tag = ReadU32(image);
  // The second constant is what the little-endian read gives when the four bytes are stored
  // reversed, as "MROF".
  return tag == Package_Tag("FORM") || tag == 0x464F524Du;
}

uint32_t Package_RoomOrderOffset(int32_t version) {
  if (version < 8) return 0x24;
  if (version < 10) return 0x64;
  if (version == 10) return 0x68;
  if (version == 11) return 0x70;
  if (version == 12) return 0x78;
  if (version == 13) return 0x7C;
  return 0x80;
}

// Fills a local GeneralChunk and copies it out only after the last check. The data, text, room
// order and tail pointers in the result are borrowed from the image and are valid only as long as
// it is.
bool Package_ParseGeneral(const uint8_t* data, uint32_t size, const PackageImage& image, GeneralChunk* out,
                          std::string* error) {
  if (!CheckGeneralSize(data, size, error)) return false;
  auto damaged = [&](const char* why) {
    if (error) *error = std::string("The game package is damaged: its general chunk ") + why;
    return false;
  };
  GeneralChunk g;
  g.data = data;
  g.size = size;
  g.debugFlags = data[0];
  g.version = data[1];
  bool textsInside = true;
  g.configName = PackageText(image, ReadU32(data + 0x08), &textsInside);
  g.lastInstanceId = (int32_t)ReadU32(data + 0x0C);
  g.lastTileId = (int32_t)ReadU32(data + 0x10);
  g.gameId = (int32_t)ReadU32(data + 0x14);
  std::memcpy(g.identifier, data + 0x18, 16);
  g.projectName = PackageText(image, ReadU32(data + 0x28), &textsInside);
  for (int i = 0; i < 4; ++i) g.versionParts[i] = ReadU32(data + 0x2C + 4 * i);
  // Below version 8 these fields keep the struct's defaults, a 640 by 480 window and no flags.
  if (g.version >= 8) {
    g.windowWidth = (int32_t)ReadU32(data + 0x3C);
    g.windowHeight = (int32_t)ReadU32(data + 0x40);
    g.infoFlags = ReadU32(data + 0x44);
  }
  g.word48 = ReadU32(data + 0x48);
  std::memcpy(g.pingIdentifier, data + 0x4C, 16);
  g.pingValue = ReadU64(data + 0x5C);
  if (g.version >= 10) g.displayName = PackageText(image, ReadU32(data + 0x64), &textsInside);
  if (g.version >= 11) g.value68 = ReadU64(data + 0x68);
  if (g.version >= 12) g.optionFlags = ReadU64(data + 0x70);
  if (g.version >= 13) g.steamAppId = ReadU32(data + 0x78);
  if (g.version >= 14) g.debuggerPort = ReadU32(data + 0x7C);
  if (!textsInside) return damaged("names a text outside the file");

  // The room order: its count fits in the chunk (the minimum size keeps it).
  const uint32_t order = Package_RoomOrderOffset(g.version);
  g.roomOrderCount = ReadU32(data + order);
  // CheckGeneralSize has ensured size >= order + 4, so the subtraction cannot wrap. A version 14
  // chunk of 148 bytes leaves (148 - 128 - 4) / 4 = 4 room indices.
  if (g.roomOrderCount > (size - order - 4) / 4) {
    if (error) *error = "The game package is damaged: the room order runs past its general chunk";
    return false;
  }
  g.roomOrder = data + order + 4;

  if (g.version >= 14 && g.versionParts[0] >= kPackageNewerMajor) {
    // Ten words after the room order, then the speed, the ping switch and
    // the ping identifier.
    const uint64_t tail = (uint64_t)order + 4 + 4ull * g.roomOrderCount + 40;
    // The 24 bytes are the speed (4), the ping switch (4) and the identifier (16). With version 14
    // and 3 rooms the tail starts at 128 + 4 + 12 + 40 = 184, so the chunk needs 208 bytes. The
    // sum is 64-bit so that it cannot wrap.
    if (tail + 24 > size) return damaged("ends before the game speed");
    // The frame rate is truncated to a whole number wherever it is used.
    const float speed = ReadF32(data + tail);
    if (!Crt_TruncatesToInt32(speed)) {
      if (error) *error = "The game package is damaged: its game speed is not a number of frames a second";
      return false;
    }
    g.tail = data + tail;
    g.gameSpeed = speed;
    g.usagePingEnabled = ReadU32(g.tail + 4);
    std::memcpy(g.pingTailIdentifier, g.tail + 8, 16);
  }
  *out = g;
  return true;
}

// Expects a chunk that Package_ParseGeneral accepted, and has no failure path of its own. The part
// before the pass test runs in both passes; the pre-pass then returns early, and the rest belongs
// to the main pass.
void Package_ApplyGeneral(const GeneralChunk& g, PackagePass pass) {
  g_Gen8Header = g.data;
  g_Gen8HeaderSize = g.size;
  g_BytecodeVersion = g.version;
  g_GameId = g.gameId;
  if (g.version >= 8) {
    g_DefaultWindowWidth = g.windowWidth;
    g_DefaultWindowHeight = g.windowHeight;
    g_GameInfoFlags = g.infoFlags;
    // Repeated in both passes, because each one reloads the flags from the chunk and would bring
    // full screen back.
    if (g_ForceWindowed) g_GameInfoFlags &= ~INFO_FULLSCREEN;
  }
  if (pass == PackagePass::Pre) {
    g_Gen8DebugFlags = g.debugFlags;
    SetOwnedText(&g_GameConfigName, g.configName);
    SetOwnedText(&g_GameProjectName, g.projectName);
    // A package without a display name leaves the current one in place, whereas the two names
    // above are cleared when absent.
    if (g.displayName) SetOwnedText(&g_GameDisplayName, g.displayName);
    g_GameValue68 = g.value68;
    g_GameOptionFlags = g.optionFlags;
    g_SteamAppId = g.steamAppId;
    g_DebuggerPort = g.debuggerPort;
    if (g.version >= 8) {
      g_AppSurfaceWidth = g_DefaultWindowWidth;
      g_AppSurfaceHeight = g_DefaultWindowHeight;
      g_GcEnabled = (g.infoFlags & INFO_SCRIPT_OBJECTS) != 0;
    }
    if ((g_GameInfoFlags & INFO_STEAM) || g_LaunchedWithExit) g_SteamEnabled = 1;
    // Package_PreReadVariables consults this switch to decide whether the current record layout
    // can be checked, so it has to be set before that chunk is reached.
    g_BytecodeV15 = g.version >= kPackageFormatCurrent ? 1 : 0;
    // Package_PreReadGeneral7 overwrites this with 700 afterwards. The main-pass branch does not
    // set it, so the older kind survives the second reading.
    g_GeneralChunkKind = 800;
    g_PackageV2 = g.versionParts[0] >= kPackageNewerMajor ? 1 : 0;
    return;
  }
  g_LastInstanceId = g.lastInstanceId;
  g_LastTileId = g.lastTileId;
  std::memcpy(g_GameIdentifier, g.identifier, 16);
  std::memcpy(g_PingIdentifier, g.pingIdentifier, 16);
  g_GameWord48 = g.word48;
  g_PingValue = g.pingValue;
  // The order was checked against the chunk when it was parsed.
  Room_SetOrder(g.data, g.size);
  g_Gen8Tail = g.tail;
  // Without a tail the game speed, the ping switch and the frame timer are left as they are.
  if (g.tail != nullptr) {
    g_GameSpeed = g.gameSpeed;
    g_UsagePingEnabled = g.usagePingEnabled;
    std::memcpy(g_PingTailIdentifier, g.pingTailIdentifier, 16);
    g_FrameTimer.SetFPS(g_GameSpeed);
  }
}

bool Package_PreReadGeneral(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  g_VerboseConsole->Output("Get Header Information\n");
  GeneralChunk general;
  if (!Package_ParseGeneral(data, size, image, &general, error)) return false;
  Package_ApplyGeneral(general, PackagePass::Pre);
  return true;
}

bool Package_PreReadGeneral7(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  // The shared reader sets the kind to 800, so 700 must be stored after it.
  if (!Package_PreReadGeneral(data, size, image, error)) return false;
  g_GeneralChunkKind = 700;
  return true;
}

bool Package_ReadGeneral(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  GeneralChunk general;
  if (!Package_ParseGeneral(data, size, image, &general, error)) return false;
  Package_ApplyGeneral(general, PackagePass::Main);
  return true;
}

bool Package_PreReadCodeTable(const uint8_t* data, uint32_t size, const PackageImage&, std::string* error) {
  g_VerboseConsole->Output("Code_Load()\n");
  if (!CopyOffsetTable(data, size, &s_CodeEntryCopy, &g_CodeEntryCount, "code entry", error)) return false;
  // Set straight after the copy, since the table this pointer named before has just been freed.
  g_CodeEntries = s_CodeEntryCopy;
  g_HasCodeChunk = 1;
  return true;
}

bool Package_PreReadStringTable(const uint8_t* data, uint32_t size, const PackageImage&, std::string* error) {
  g_VerboseConsole->Output("ID_STRG\n");
  if (!CopyOffsetTable(data, size, &s_StringTableCopy, &g_StringCount, "string", error)) return false;
  g_StringTable = s_StringTableCopy;
  return true;
}

bool Package_PreReadVariables(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  g_VerboseConsole->Output("VARI_Load()\n");
  // Only the current layout has the 12-byte head and 20-byte records that this check assumes;
  // older packages go directly to the loader.
  if (g_BytecodeV15 && !CheckVariableChunk(data, size, error)) return false;
  // Created before the load so that errors the loader reports through the interpreter are caught
  // as well as the reason it returns in why.
  PackageErrorCapture capture;
  std::string why;
  if (Variable_LoadChunk(data, size, image, &why)) return true;
  std::string text = capture.Report(why);
  if (error) *error = text;
  return false;
}

bool Package_PrePass(uint8_t* image, size_t size, std::string* error) {
  // The version is still unknown here, so the image is registered with 0 and registered again at
  // the end once the general chunk has supplied it.
  Package_SetImage(PackageImage{image, size, 0});
  bool generalSeen = false;
  bool walked = Package_WalkChunks(
      image, size,
      [&](const PackageChunk& c) {
        // Empty chunks are passed over before any other test, so an empty general chunk does not
        // count as seen.
        if (c.size == 0) return true;
        const ChunkReaderDef* def = Package_FindChunkReader(c.tag);
        // Chunks without a pre-pass reader may stand before the general chunk; the order rule
        // below binds only those that are read in this pass.
        if (def == nullptr || def->preReader == nullptr) return true;
        if (Package_IsGeneralTag(c.tag)) {
          if (generalSeen) {
            if (error) *error = "The game package is damaged: it holds a second general chunk";
            return false;
          }
          generalSeen = true;
        } else if (!generalSeen) {
          // Their layouts depend on the general chunk's format version.
          if (error) {
            *error = std::string("The game package is damaged: it has no general chunk before its ") + c.name + " chunk";
          }
          return false;
        }
        // Built afresh for each chunk so that readers after the general one receive the version it
        // has just stored in g_BytecodeVersion.
        const PackageImage packageImage{image, size, g_BytecodeVersion};
        return def->preReader(c.data, c.size, packageImage, error);
      },
      error);
  // Reached with walked true when no chunk needed the general one, for example in a correctly
  // framed package that has no chunks at all.
  if (walked && !generalSeen) {
    // Without the general chunk no built-in is registered and no layout is known.
    if (error) *error = "The game package is damaged: it has no general chunk";
    return false;
  }
  // The loaded package now carries the format version its general chunk gave.
  if (walked) Package_SetImage(PackageImage{image, size, g_BytecodeVersion});
  return walked;
}

// Releases both table copies and clears the globals that alias them together with their counts, so
// that no later look-up can index freed memory.
void Package_FreeFormatState() {
  MM_Free(s_CodeEntryCopy);
  s_CodeEntryCopy = nullptr;
  MM_Free(s_StringTableCopy);
  s_StringTableCopy = nullptr;
  g_CodeEntries = nullptr;
  g_CodeEntryCount = 0;
  g_StringTable = nullptr;
  g_StringCount = 0;
  g_HasCodeChunk = 0;
  SetOwnedText(&g_GameConfigName, nullptr);
  SetOwnedText(&g_GameProjectName, nullptr);
  SetOwnedText(&g_GameDisplayName, nullptr);
  g_PackageFormat = PackageFormatState{};
}

// Kept on the heap so that the installed handler can hold a plain pointer to it. The any flag
// tells an empty first message apart from no message.
struct PackageErrorCapture::State {
  VMFatalErrorHandler previous;
  std::string first;
  bool any = false;
};

PackageErrorCapture::PackageErrorCapture() : state_(new State) {
  State* st = state_;
  st->previous = VM_SetFatalErrorHandler([st](const std::string& message) {
    if (!st->any) {
      st->first = message;
      st->any = true;
    }
    // Passing the message on makes captures nest: an inner one records it and the outer one still
    // receives it.
    if (st->previous) st->previous(message);
  });
}

PackageErrorCapture::~PackageErrorCapture() {
  // The old handler goes back before the state is deleted, because the handler being removed
  // points into that state. Nested captures must therefore end in reverse order of their creation,
  // as scoped locals do.
  VM_SetFatalErrorHandler(state_->previous);
  delete state_;
}

std::string PackageErrorCapture::First() const { return state_->first; }

std::string PackageErrorCapture::Report(const std::string& why) const {
  if (!why.empty()) VM_ShowError(why, true);
  // A message captured earlier during the load wins over the reader's own reason, which serves
  // only when the handler received nothing.
  std::string text = state_->any ? state_->first : why;
  // Load messages end in a line break; the caller prints them as one line.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // With a previous handler the messages have already been passed to it, so showing the text here
  // would report the failure twice.
  if (!state_->previous && !text.empty()) Error_Show(text.c_str(), true);
  return text;
}
