/*
 * Finds the game package, reads it whole into memory and picks up the two optional files beside
 * it. RunnerLoadGame settles the path first, because the names of options.ini and of the debug
 * file are cut from it, and reads the package last; only a missing or unreadable package makes it
 * fail. Debug tables are copied out of their file and handed to the code module once the whole
 * file has been walked. The buffers live in g_PackageReaderState, which PackageReader_Free
 * releases and resets.
 */
#include "runner/package_reader.h"
#include "core/byte_reader.h"

#include <cstring>

#include "core/console.h"
#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/file_system.h"
#include "core/ini_file.h"
#include "core/memory_log.h"
#include "core/memory_manager.h"
#include "core/show_message.h"
#include "runner/command_line.h"
#include "runner/entry.h"
#include "runner/package_format.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "core/save_area.h"
#include "input/virtual_keys.h"
#include "script/code.h"

PackageReaderState g_PackageReaderState;
char* g_RunningGamePath = nullptr;

namespace {

// References into the shared state, so resetting g_PackageReaderState clears these names too.
uint8_t*& s_DebugInfoOwned = g_PackageReaderState.debugInfoOwned;
uint32_t*& s_DebugDBGI = g_PackageReaderState.debugDBGI;
uint32_t*& s_DebugSCPT = g_PackageReaderState.debugSCPT;
uint32_t*& s_DebugINST = g_PackageReaderState.debugINST;

// Takes ownership of owned, which must come from the memory manager and must not be the text the
// slot already holds, since that is freed first.
void SetText(char** slot, char* owned) {
  MM_Free(*slot);
  *slot = owned;
}

// An options.ini switch: "True" on, "False" off (exactly so), any other text
// on when its integer value is not 0.
bool Switch(const char* text) {
  if (std::strcmp(text, "True") == 0) return true;
  if (std::strcmp(text, "False") == 0) return false;
  return Crt_StrToLong(text, nullptr, 10) != 0;
}

// Null when the key is missing or has no value, which callers take as "leave the setting alone".
// The text still belongs to ini, so a setting that must outlive it is copied.
const char* Key(IniFile* ini, const char* section, const char* key) {
  IniKey* k = ini->FindKey(section, key);
  return (k && k->value) ? k->value : nullptr;
}

// The folder of the orientation switches: this platform locks no orientation.
void LockOrientation(bool, bool, bool, bool) {}

// Copies a {count, count words} debug table out of a chunk; false when the
// words run past the chunk.
bool CopyDebugTable(const uint8_t* data, uint32_t size, uint32_t** copy, int32_t* count) {
  if (size < 4) return false;
  uint32_t n = ReadU32(data);
  // Dividing the size instead of multiplying n keeps a huge count from wrapping past the check.
  // With size 12 there is room for (12 - 4) / 4 = 2 words, so a count of 3 is refused.
  if (n > (size - 4) / 4 || n > 0x7FFFFFFFu) return false;
  // A second chunk with the same tag replaces the first table instead of leaking it.
  MM_Free(*copy);
  *copy = n ? (uint32_t*)MM_Alloc(sizeof(uint32_t) * n) : nullptr;
  if (n) std::memcpy(*copy, data + 4, sizeof(uint32_t) * n);
  *count = (int32_t)n;
  return true;
}

// Drops the owned tables and the code module's pointers to them together, so that no g_DebugInfo
// pointer is left on freed memory.
void ClearDebugInfo() {
  MM_Free(s_DebugDBGI);
  MM_Free(s_DebugSCPT);
  MM_Free(s_DebugINST);
  s_DebugDBGI = s_DebugSCPT = s_DebugINST = nullptr;
  g_DebugInfoDBGI = nullptr;
  g_DebugInfoDBGICount = 0;
  g_DebugInfoSCPT = nullptr;
  g_DebugInfoSCPTCount = 0;
  g_DebugInfoINST = nullptr;
  g_DebugInfoINSTCount = 0;
}

// Either headless switch silences the dialog; the caller still gets the text through error.
void ShowLoadFailure(const std::string& text) {
  if (!g_Headless && !g_HeadlessNoDialogs) Common_ShowMessage(text.c_str());
}

}  // namespace

bool RunnerLoadGame(std::string* error) {
  g_VerboseConsole->Output("RunnerLoadGame: %s\n", g_GameFilePath ? g_GameFilePath : "");
  // Copied before Runner_SetGamePath is called, so that the failure text can quote the name as it
  // was given.
  const std::string given = g_GameFilePath ? g_GameFilePath : "";
  bool fromSaveArea = false;
  char mapped[LOADSAVE_PATH_MAX];
  mapped[0] = 0;

  if (g_GameFilePath && g_GameFilePath[0]) {
    // The working folder is the package's folder, once per run; a package
    // at the root or named without a folder leaves it empty.
    if (g_WorkingDirectory == nullptr) {
      // The separator is kept: with it at index 5, "games/demo.win" gives the folder "games/".
      const size_t folder = Path_LastSeparator(g_GameFilePath);
      if (folder != std::string::npos && folder > 0)
        SaveArea_SetWorkingDirectory(std::string(g_GameFilePath, folder + 1).c_str());
    }
    // The game's own files come first, the save area only when the name is not among them.
    // fromSaveArea later picks the matching read function.
    if (LoadSave_GameFileExists(g_GameFilePath)) {
      LoadSave_ResolveGamePath(mapped, g_GameFilePath);
    } else {
      LoadSave_ResolveSavePath(mapped, g_GameFilePath);
      fromSaveArea = true;
    }
  } else {
    // No package named: there is no open-file dialog on this platform, and
    // none under -headless.
    char* chosen = g_Headless ? nullptr : Runner_ChooseGameFile();
    // Runner_ChooseGameFile answers null here, so a run without a package name ends at this point,
    // with the reason only in error.
    if (chosen == nullptr) {
      if (error) *error = "No game package was given and none was found beside the runner";
      return false;
    }
    // strncpy writes no terminator when the source fills the space, hence the explicit one on the
    // next line.
    std::strncpy(mapped, chosen, sizeof mapped - 1);
    mapped[sizeof mapped - 1] = 0;
    MM_Free(chosen);
  }
  // A name the file layer refuses maps to nothing: keep the given one so that
  // the failure below names it.
  const std::string path = mapped[0] ? std::string(mapped) : std::string(g_GameFilePath ? g_GameFilePath : "");
  g_VerboseConsole->Output("RunnerLoadGame() - %s\n", path.c_str());
  Runner_SetGamePath(path.c_str());

  // options.ini beside the package.
  {
    // A backslash counts only when the path has no forward slash. "games/demo.win" leads to
    // "games/options.ini"; a path without a separator skips the options file.
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) cut = path.find_last_of('\\');
    if (cut != std::string::npos) {
      std::string ini = path.substr(0, cut) + "/options.ini";
      SetText(&g_OptionsIniPath, MM_CopyText(ini.c_str()));
      g_VerboseConsole->Output("Checking if INIFile %s Exists\n", ini.c_str());
      if (Support_FileExists(ini.c_str())) {
        size_t length = 0;
        uint8_t* bytes = LoadSave_ReadWholeFile(ini.c_str(), &length);
        delete g_OptionsIni;
        // Replaced even when the read fails: the readers below then find no keys and change no
        // settings.
        g_OptionsIni = new IniFile();
        if (bytes) {
          // The string adds the terminator that the raw bytes need not have.
          std::string text((const char*)bytes, length);
          g_OptionsIni->OpenFromString(text.c_str());
          MM_Free(bytes);
        }
        Runner_ReadOptionsIni(g_OptionsIni);
        IO_LoadVirtualButtons(g_OptionsIni);
      } else if (g_DebugOutputToFile || g_TraceScriptCalls) {
        // A game without an options file is the usual case: said only where
        // the debug lines are asked for.
        g_DebugConsole->Output("!!!!No INI File %s\n", ini.c_str());
      }
    }
  }

  // The debug-information file beside the package.
  {
    // Only the extension is swapped: "games/demo.win" looks for "games/demo.kvdebug".
    size_t dot = path.find_last_of('.');
    if (dot != std::string::npos) {
      std::string debug = path.substr(0, dot) + ".kvdebug";
      SetText(&g_DebugInfoPath, MM_CopyText(debug.c_str()));
      if (LoadSave_GameFileExists(debug.c_str())) {
        size_t length = 0;
        uint8_t* bytes = LoadSave_ReadGameFile(debug.c_str(), &length);
        if (bytes) {
          MM_Free(s_DebugInfoOwned);
          s_DebugInfoOwned = bytes;
          g_DebugInfoImage = bytes;
          g_DebugInfoSize = length;
          // Damage costs only the tables; the load of the package goes on.
          if (!DebugInfo_Read(bytes, length)) {
            g_DebugConsole->Output("The debug information %s is damaged and is not used\n", debug.c_str());
          }
        }
      }
    }
  }

  // The package itself.
  g_PackageImageSize = 0;
  g_VerboseConsole->Output("Reading File %s\n", path.c_str());
  MemoryManager_PushTag("WAD file");
  size_t length = 0;
  uint8_t* image = nullptr;
  // An empty mapped means the name was refused, so nothing is read and the null image leads to the
  // failure below.
  if (mapped[0]) image = fromSaveArea ? LoadSave_ReadSaveFile(path.c_str(), &length) : LoadSave_ReadGameFile(path.c_str(), &length);
  MemoryManager_PopTag();
  if (image) {
    g_VerboseConsole->Output("Loaded File %s(%d)\n", path.c_str(), (int)length);
  } else {
    g_ReleaseConsole->Output("FAILED to load File %s\n", given.empty() ? path.c_str() : given.c_str());
  }
  if (image == nullptr) {
    const std::string& named = given.empty() ? path : given;
    std::string text = "Unable to find game!!: " + named;
    // A folder given in the package's place is named as such.
    if (!named.empty() && Support_DirectoryExists(named.c_str())) text += " (a folder, not a game package)";
    if (text.size() > 1023) text.resize(1023);
    ShowLoadFailure(text);
    if (error) *error = text;
    return false;
  }
  // The previous image is released only once the new one is in memory.
  MM_Free(g_PackageImage);
  g_PackageImage = image;
  g_PackageImageSize = length;
  // The length is tested first so that the tag is not read past the end of a very short file.
  if (length >= 4 && Package_HasPackageTag(image)) g_VerboseConsole->Output("IFF wad found\n");
  if (g_RunningGamePath == nullptr) g_RunningGamePath = MM_CopyText(path.c_str());
  return true;
}

// Missing keys leave their settings unchanged. The two Set flags and an already active
// g_ManualVSync make an earlier choice win over the file.
void Runner_ReadWindowsOptions(IniFile* ini) {
  if (ini == nullptr) return;
  if (const char* v = Key(ini, "Windows", "CreateTexturesOnDemand")) g_CreateTexturesOnDemand = Switch(v);
  if (!g_VertexBufferMethodSet) {
    if (const char* v = Key(ini, "Windows", "VertexBufferMethod")) {
      // 0 selects the single buffer, 1 clears both flags and 2 selects no vertex buffer; other
      // numbers leave both flags as they were.
      switch (Crt_StrToLong(v, nullptr, 10)) {
        case 0:
          g_SingleVertexBuffer = 1;
          g_NoVertexBuffer = 0;
          break;
        case 1:
          g_SingleVertexBuffer = 0;
          g_NoVertexBuffer = 0;
          break;
        case 2:
          g_SingleVertexBuffer = 0;
          g_NoVertexBuffer = 1;
          break;
        default:
          break;
      }
    }
  }
  if (!g_ManualVSync) {
    if (const char* v = Key(ini, "Windows", "AlternateSyncMethod")) g_ManualVSync = Switch(v);
  }
  if (!g_SleepMarginSet) {
    if (const char* v = Key(ini, "Windows", "SleepMargin")) {
      int32_t margin = Crt_StrToLong(v, nullptr, 10);
      // A negative margin is raised to 0: -3 becomes 0, while 12 stays 12.
      g_SleepMargin = margin < 0 ? 0 : margin;
    }
  }
}

void Runner_ReadOptionsIni(IniFile* ini) {
  if (ini == nullptr) return;
  Runner_ReadWindowsOptions(ini);
  bool orient[4] = {true, true, true, true};
  const char* names[4] = {"OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait", "OrientPortraitFlipped"};
  for (int i = 0; i < 4; ++i)
    if (const char* v = Key(ini, "DEFAULT", names[i])) orient[i] = Switch(v);
  LockOrientation(orient[0], orient[1], orient[2], orient[3]);
  if (const char* v = Key(ini, "DEFAULT", "Debug")) {
    g_DebugMode = Switch(v);
    // As -debug: the debug overlay.
    if (g_DebugMode) g_DebugOverlayFlags |= 2;
  }
  if (const char* v = Key(ini, "DEFAULT", "Trace")) g_TraceScriptCalls = Switch(v);
  if (const char* v = Key(ini, "DEFAULT", "NewDebugger")) g_RemoteDebuggerEnabled = Switch(v);
  if (const char* v = Key(ini, "DEFAULT", "debugIP")) {
    // The last colon splits the text: "host:6502" gives the address "host" and port 6502. A port
    // also enables the remote debugger, and since this runs after NewDebugger it overrides a
    // "False" there. Without a colon, the port and the switch keep their values.
    const char* colon = std::strrchr(v, ':');
    if (colon) {
      SetText(&g_DebuggerAddress, MM_CopyTextLength(v, (size_t)(colon - v)));
      g_DebuggerAddressPort = Crt_StrToLong(colon + 1, nullptr, 10);
      g_RemoteDebuggerEnabled = 1;
    } else {
      SetText(&g_DebuggerAddress, MM_CopyText(v));
    }
    g_DebugConsole->Output("debugIP=%s Port=%d\n", g_DebuggerAddress, g_DebuggerAddressPort);
  }
}

char* Runner_ChooseGameFile() { return nullptr; }

// Works on copies, so the tables do not depend on how long image lives. The counts are filled
// during the walk, but the pointers are published only after it succeeds.
bool DebugInfo_Read(const uint8_t* image, size_t size) {
  ClearDebugInfo();
  std::string ignored;
  bool ok = Package_WalkChunks(
      image, size,
      [&](const PackageChunk& c) {
        g_VerboseConsole->Output("Process Chunk: %s   %d\n", c.name, (int)c.size);
        switch (c.tag) {
          case Package_Tag("DBGI"):
            return CopyDebugTable(c.data, c.size, &s_DebugDBGI, &g_DebugInfoDBGICount);
          case Package_Tag("SCPT"):
            return CopyDebugTable(c.data, c.size, &s_DebugSCPT, &g_DebugInfoSCPTCount);
          case Package_Tag("INST"):
            return CopyDebugTable(c.data, c.size, &s_DebugINST, &g_DebugInfoINSTCount);
          default:
            // Other chunks are passed over and do not count as damage.
            return true;
        }
      },
      &ignored);
  if (!ok) {
    // Tables copied before the damaged chunk go as well, so the result is complete or empty.
    ClearDebugInfo();
    return false;
  }
  g_DebugInfoDBGI = s_DebugDBGI;
  g_DebugInfoSCPT = s_DebugSCPT;
  g_DebugInfoINST = s_DebugINST;
  return true;
}

bool Runner_ShowVideo(const char*, bool, bool) { return true; }
bool Runner_ShowImage(const char*, bool, int32_t) { return true; }
bool Runner_ShowText(const char*, bool, int32_t, int32_t) { return true; }

// g_RunningGamePath is left alone, because it must last across runs.
void PackageReader_Free() {
  ClearDebugInfo();
  MM_Free(s_DebugInfoOwned);
  s_DebugInfoOwned = nullptr;
  g_DebugInfoImage = nullptr;
  g_DebugInfoSize = 0;
  MM_Free(g_PackageImage);
  delete g_OptionsIni;
  MM_Free(g_OptionsIniPath);
  MM_Free(g_DebugInfoPath);
  MM_Free(g_DebuggerAddress);
  // Must follow the frees, since it overwrites the pointers they need. Through the references it
  // also nulls names such as g_PackageImage.
  g_PackageReaderState = PackageReaderState{};
  // Lives outside the state struct, so the reset above does not reach it.
  g_CreateTexturesOnDemand = 0;
}
