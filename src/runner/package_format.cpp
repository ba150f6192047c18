#include "runner/package_format.h"
#include "core/byte_reader.h"

#include <cstring>

#include "core/clock.h"
#include "core/console.h"
#include "core/crt_compat.h"
#include "core/memory_manager.h"
#include "core/package_limits.h"
#include "script/variables.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "runner/startup.h"
#include "script/code.h"
#include "script/kv_object.h"
#include "script/error_report.h"
#include "script/vm_error.h"
#include "world/room_services.h"

const uint8_t* g_PackageEnd = nullptr;
const uint8_t* g_Gen8Header = nullptr;
uint32_t g_Gen8HeaderSize = 0;
uint8_t g_Gen8DebugFlags = 0;
int32_t g_BytecodeVersion = 0;
int32_t g_GeneralChunkKind = 0;
char* g_GameConfigName = nullptr;
char* g_GameProjectName = nullptr;
char* g_GameDisplayName = nullptr;
int32_t g_LastTileId = 10000000;
uint8_t g_GameIdentifier[16] = {};
uint32_t g_GameWord48 = 0;
uint8_t g_PingIdentifier[16] = {};
uint64_t g_PingValue = 0;
uint64_t g_GameValue68 = 0;
int32_t g_DefaultWindowWidth = 640;
int32_t g_DefaultWindowHeight = 480;
uint32_t g_GameInfoFlags = 0;
uint64_t g_GameOptionFlags = ~0ull;
uint32_t g_SteamAppId = 0;
uint32_t g_DebuggerPort = 6502;
const uint8_t* g_Gen8Tail = nullptr;
double g_GameSpeed = 0.0;
uint32_t g_UsagePingEnabled = 0;
uint8_t g_PingTailIdentifier[16] = {};

namespace {

// Owned copies of the package's code-entry and string offset tables: the
// chunks need not be 4-byte aligned in the image.
uint32_t* s_CodeEntryCopy = nullptr;
uint32_t* s_StringTableCopy = nullptr;

void SetOwnedText(char** slot, const char* text) {
  MM_Free(*slot);
  *slot = nullptr;
  if (text == nullptr) return;
  size_t n = std::strlen(text);
  *slot = (char*)MM_Alloc(n + 1);
  std::memcpy(*slot, text, n + 1);
}

// The NUL-terminated text at a file offset of the package. *ok turns false
// when the offset is not 0 and the text does not end inside the image.
const char* PackageText(uint32_t offset, bool* ok) {
  if (offset == 0) return nullptr;
  if (g_PackageBase == nullptr || offset >= g_PackageSize) {
    *ok = false;
    return nullptr;
  }
  const void* end = std::memchr(g_PackageBase + offset, 0, g_PackageSize - offset);
  if (end == nullptr) {
    *ok = false;
    return nullptr;
  }
  return reinterpret_cast<const char*>(g_PackageBase + offset);
}

// The size the general chunk must have for its version: every field the
// readers take and the room order's count.
uint32_t GeneralMinimumSize(int32_t version) {
  uint32_t need = Package_RoomOrderOffset(version) + 4;
  return need < 0x64 ? 0x64 : need;
}

bool CheckGeneralSize(const uint8_t* data, size_t size, std::string* error) {
  if (size < 2 || size < GeneralMinimumSize(data[1])) {
    if (error) {
      *error = "The game package is damaged: its general chunk holds " + std::to_string(size) +
               " bytes, too few for format version " + std::to_string(size >= 2 ? data[1] : 0);
    }
    return false;
  }
  return true;
}

// Reads the window size and info flags (version 8 and later).
void ReadWindowFields(const uint8_t* data) {
  if (g_BytecodeVersion < 8) return;
  g_DefaultWindowWidth = (int32_t)ReadU32(data + 0x3C);
  g_DefaultWindowHeight = (int32_t)ReadU32(data + 0x40);
  g_GameInfoFlags = ReadU32(data + 0x44);
}

bool PrePassGeneral(const uint8_t* data, size_t size, std::string* error) {
  g_VerboseConsole->Output("Get Header Information\n");
  if (!CheckGeneralSize(data, size, error)) return false;
  g_Gen8Header = data;
  g_Gen8HeaderSize = (uint32_t)size;
  g_Gen8DebugFlags = data[0];
  g_BytecodeVersion = data[1];

  bool ok = true;
  const char* config = PackageText(ReadU32(data + 0x08), &ok);
  const char* project = PackageText(ReadU32(data + 0x28), &ok);
  const char* display = nullptr;
  if (g_BytecodeVersion >= 10) display = PackageText(ReadU32(data + 0x64), &ok);
  if (!ok) {
    if (error) *error = "The game package is damaged: its general chunk names a text outside the file";
    return false;
  }
  SetOwnedText(&g_GameConfigName, config);
  SetOwnedText(&g_GameProjectName, project);
  g_GameId = (int32_t)ReadU32(data + 0x14);
  if (display) SetOwnedText(&g_GameDisplayName, display);
  if (g_BytecodeVersion >= 11) g_GameValue68 = ReadU64(data + 0x68);
  g_GameOptionFlags = g_BytecodeVersion >= 12 ? ReadU64(data + 0x70) : ~0ull;
  if (g_BytecodeVersion >= 13) g_SteamAppId = ReadU32(data + 0x78);
  if (g_BytecodeVersion >= 14) g_DebuggerPort = ReadU32(data + 0x7C);
  if (g_BytecodeVersion >= 8) {
    ReadWindowFields(data);
    g_AppSurfaceWidth = g_DefaultWindowWidth;
    g_AppSurfaceHeight = g_DefaultWindowHeight;
    g_GcEnabled = (g_GameInfoFlags & INFO_SCRIPT_OBJECTS) != 0;
    if (g_ForceWindowed) g_GameInfoFlags &= ~INFO_FULLSCREEN;
  }
  if ((g_GameInfoFlags & INFO_STEAM) || g_LaunchedWithExit) g_SteamEnabled = 1;
  g_BytecodeV15 = g_BytecodeVersion >= 15 ? 1 : 0;
  g_GeneralChunkKind = 800;
  g_PackageV2 = ReadU32(data + 0x2C) >= 2 ? 1 : 0;
  return true;
}

// Copies a {count, count offsets} table out of a chunk.
bool CopyOffsetTable(const uint8_t* data, size_t size, uint32_t** copy, int32_t* count, const char* what,
                     std::string* error) {
  if (size < 4 || ReadU32(data) > (size - 4) / 4 || ReadU32(data) > 0x7FFFFFFFu) {
    if (error) *error = std::string("The game package is damaged: its ") + what + " table runs past its chunk";
    return false;
  }
  uint32_t n = ReadU32(data);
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
    if (slot == VARSCOPE_BUILTIN) continue;
    if (slot < 0 || (uint64_t)slot >= allowed) {
      return damaged("gives variable " + std::to_string(r) + " (kind " + std::to_string(kind) + ") the slot " +
                     std::to_string(slot) + "; it can hold slots 0 to " + std::to_string(allowed - 1));
    }
  }
  return true;
}

}  // namespace

bool Package_FramingValid(const uint8_t* image, size_t size) {
  return image != nullptr && size >= 8 && size - 8 <= 0xFFFFFFFFu && ReadU32(image + 4) == size - 8;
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

bool Package_PrePass(uint8_t* image, size_t size, std::string* error) {
  g_PackageEnd = image ? image + size : nullptr;
  g_PackageBase = image;
  g_PackageSize = size;
  bool generalSeen = false;
  bool walked = Package_WalkChunks(
      image, size,
      [&](const PackageChunk& c) {
        if (c.size == 0) return true;
        const bool table =
            c.tag == Package_Tag("CODE") || c.tag == Package_Tag("STRG") || c.tag == Package_Tag("VARI");
        if (table && !generalSeen) {
          // Their layouts depend on the general chunk's format version.
          if (error) {
            *error = std::string("The game package is damaged: it has no general chunk before its ") + c.name + " chunk";
          }
          return false;
        }
        switch (c.tag) {
          case Package_Tag("GEN7"):
          case Package_Tag("GEN8"):
          case Package_Tag("GENL"):
            if (generalSeen) {
              if (error) *error = "The game package is damaged: it holds a second general chunk";
              return false;
            }
            generalSeen = true;
            return PrePassGeneral(c.data, c.size, error);
          case Package_Tag("CODE"):
            g_VerboseConsole->Output("Code_Load()\n");
            if (!CopyOffsetTable(c.data, c.size, &s_CodeEntryCopy, &g_CodeEntryCount, "code entry", error)) {
              return false;
            }
            g_CodeEntries = s_CodeEntryCopy;
            g_HasCodeChunk = 1;
            return true;
          case Package_Tag("STRG"):
            g_VerboseConsole->Output("ID_STRG\n");
            if (!CopyOffsetTable(c.data, c.size, &s_StringTableCopy, &g_StringCount, "string", error)) return false;
            g_StringTable = s_StringTableCopy;
            return true;
          case Package_Tag("VARI"):
            g_VerboseConsole->Output("VARI_Load()\n");
            if (g_BytecodeV15 && !CheckVariableChunk(c.data, c.size, error)) return false;
            {
              PackageErrorCapture capture;
              if (!Variable_LoadChunk(c.data, c.size, image)) {
                std::string text = capture.Report(Code_LoadErrorText());
                if (error) *error = text;
                return false;
              }
            }
            return true;
          default:
            return true;
        }
      },
      error);
  if (walked && !generalSeen) {
    // Without the general chunk no built-in is registered and no layout is known.
    if (error) *error = "The game package is damaged: it has no general chunk";
    return false;
  }
  return walked;
}

bool Package_ReadGeneral(const uint8_t* data, size_t size, std::string* error) {
  if (!CheckGeneralSize(data, size, error)) return false;
  g_Gen8Header = data;
  g_Gen8HeaderSize = (uint32_t)size;
  g_BytecodeVersion = data[1];
  g_GameId = (int32_t)ReadU32(data + 0x14);
  g_LastInstanceId = (int32_t)ReadU32(data + 0x0C);
  g_LastTileId = (int32_t)ReadU32(data + 0x10);
  std::memcpy(g_GameIdentifier, data + 0x18, 16);
  if (g_BytecodeVersion >= 8) {
    ReadWindowFields(data);
    if (g_ForceWindowed) g_GameInfoFlags &= ~INFO_FULLSCREEN;
  }
  std::memcpy(g_PingIdentifier, data + 0x4C, 16);
  g_GameWord48 = ReadU32(data + 0x48);
  g_PingValue = ReadU64(data + 0x5C);
  if (!Room_SetOrder(data, size)) {
    if (error) *error = "The game package is damaged: the room order runs past its general chunk";
    return false;
  }
  // The script-object model's standard library has no implementation yet;
  // nothing to start until it lands.
  g_Gen8Tail = nullptr;
  if (g_BytecodeVersion >= 14 && g_PackageV2) {
    uint64_t tail = (uint64_t)Package_RoomOrderOffset(g_BytecodeVersion) + 4 + 4ull * (uint64_t)g_RoomOrderCount + 40;
    if (tail + 24 > size) {
      if (error) *error = "The game package is damaged: its general chunk ends before the game speed";
      return false;
    }
    // The frame rate is truncated to a whole number wherever it is used.
    const float speed = ReadF32(data + tail);
    if (!Crt_TruncatesToInt32(speed)) {
      if (error) *error = "The game package is damaged: its game speed is not a number of frames a second";
      return false;
    }
    g_Gen8Tail = data + tail;
    g_GameSpeed = speed;
    g_UsagePingEnabled = ReadU32(g_Gen8Tail + 4);
    std::memcpy(g_PingTailIdentifier, g_Gen8Tail + 8, 16);
    g_FrameTimer.SetFPS(g_GameSpeed);
  }
  return true;
}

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
  g_PackageEnd = nullptr;
  g_Gen8Header = nullptr;
  g_Gen8HeaderSize = 0;
  g_Gen8Tail = nullptr;
  g_Gen8DebugFlags = 0;
  g_BytecodeVersion = 0;
  g_GeneralChunkKind = 0;
  g_GameInfoFlags = 0;
  g_GameOptionFlags = ~0ull;
  g_DefaultWindowWidth = 640;
  g_DefaultWindowHeight = 480;
  g_SteamAppId = 0;
  g_DebuggerPort = 6502;
  g_GameSpeed = 0.0;
  g_UsagePingEnabled = 0;
  g_GameWord48 = 0;
  g_PingValue = 0;
  g_GameValue68 = 0;
  g_LastTileId = 10000000;
  std::memset(g_GameIdentifier, 0, sizeof g_GameIdentifier);
  std::memset(g_PingIdentifier, 0, sizeof g_PingIdentifier);
  std::memset(g_PingTailIdentifier, 0, sizeof g_PingTailIdentifier);
}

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
    if (st->previous) st->previous(message);
  });
}

PackageErrorCapture::~PackageErrorCapture() {
  VM_SetFatalErrorHandler(state_->previous);
  delete state_;
}

std::string PackageErrorCapture::First() const { return state_->first; }

std::string PackageErrorCapture::Report(const std::string& fallback) const {
  std::string text = state_->any ? state_->first : fallback;
  // Load messages end in a line break; the caller prints them as one line.
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (!state_->previous && !text.empty()) Error_Show(text.c_str(), true);
  return text;
}
