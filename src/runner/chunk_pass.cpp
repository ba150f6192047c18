#include "runner/chunk_pass.h"
#include "core/byte_reader.h"

#include <cstring>

#include "audio/sound_tables.h"
#include "core/console.h"
#include "script/constants.h"
#include "core/memory_log.h"
#include "core/memory_manager.h"
#include "core/show_message.h"
#include "io/extension_services.h"
#include "runner/language_chunk.h"
#include "runner/object.h"
#include "runner/options_chunk.h"
#include "runner/package_format.h"
#include "core/package_image.h"
#include "runner/package_reader.h"
#include "core/run_settings.h"
#include "runner/resource_object.h"
#include "runner/timeline.h"
#include "resources/resource_tables.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/js_object_model.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "world/room_loader.h"
#include "world/room_services.h"

const uint8_t* g_TPageChunk = nullptr;
uint32_t g_TPageChunkSize = 0;

namespace {

uint32_t* s_GlobalInitCopy = nullptr;

// Keeps the global-initialiser list: a count and that many code entry indices.
bool ReadGlobalInits(const uint8_t* data, uint32_t size) {
  if (size < 4) return false;
  uint32_t n = ReadU32(data);
  if (n > (size - 4) / 4 || n > 0x7FFFFFFFu) return false;
  MM_Free(s_GlobalInitCopy);
  s_GlobalInitCopy = n ? (uint32_t*)MM_Alloc(sizeof(uint32_t) * n) : nullptr;
  if (n) std::memcpy(s_GlobalInitCopy, data + 4, sizeof(uint32_t) * n);
  g_GlobalInitCodes = s_GlobalInitCopy;
  g_GlobalInitCodeCount = (int32_t)n;
  return true;
}

void FreeGlobalInits() {
  MM_Free(s_GlobalInitCopy);
  s_GlobalInitCopy = nullptr;
  g_GlobalInitCodes = nullptr;
  g_GlobalInitCodeCount = 0;
}

// Empties every resource table that a package fills.
void ResetTables() {
  SoundTables_Clear();
  ResourceTables_Clear();  // sprites, backgrounds, fonts
  Script_FreeAll();
  TimeLine_Reset();
  Object_InitTable();
  Room_ResetState();
  FreeGlobalInits();
  Options_SetDefaults();
  Language_Free();
  g_TPageChunk = nullptr;
  g_TPageChunkSize = 0;
}

// Chunks whose readers belong to resource kinds that have none yet, and the
// chunks the pre-pass read or that carry nothing for the runner: passed over.
bool IsPassedOver(uint32_t tag) {
  switch (tag) {
    case Package_Tag("EXTN"):
    case Package_Tag("SOND"):
    case Package_Tag("AGRP"):
    case Package_Tag("SPRT"):
    case Package_Tag("BGND"):
    case Package_Tag("PATH"):
    case Package_Tag("SHDR"):
    case Package_Tag("FONT"):
    case Package_Tag("TXTR"):
    case Package_Tag("EMBI"):
    case Package_Tag("AUDO"):
    case Package_Tag("STRG"):
    case Package_Tag("VARI"):
    case Package_Tag("DAFL"):
    case Package_Tag("HELP"):
    case Package_Tag("RASP"):
    case Package_Tag("PSPS"):
    case Package_Tag("STAT"):
      return true;
    default:
      return false;
  }
}

}  // namespace

bool LoadGameData(std::string* error) {
  g_VerboseConsole->Output("LoadGameData()\n");
  return Package_ProcessChunks(g_PackageImage, g_PackageImageSize, error);
}

bool Package_ProcessChunks(uint8_t* image, size_t size, std::string* error) {
  g_VerboseConsole->Output("initialise everything!\n");
  ResetTables();

  // The global object that holds the global variables.
  int32_t slots = g_InstanceVarCount > g_GlobalVarCount ? g_InstanceVarCount : g_GlobalVarCount;
  if (g_GlobalObject) KvObjectBase_Free(g_GlobalObject);
  g_GlobalObject = KvObjectBase_Alloc(slots, KIND_UNSET, true);
  g_GlobalObject->outerScope = nullptr;
  g_GlobalScope = g_GlobalObject;
  // The object model's base prototypes and error kinds of this package.
  if (g_GcEnabled) JS_InitStandardLibrary();

  bool result = true;
  std::string firstFault;
  std::string walkError;
  bool walked = Package_WalkChunks(
      image, size,
      [&](const PackageChunk& c) {
        g_VerboseConsole->Output("Process Chunk: %s   %d\n", c.name, (int)c.size);
        if (c.size == 0) return true;
        MemoryManager_PushTag(c.name);
        PackageErrorCapture capture;
        // A reader's failure: its reported text, else the fallback.
        auto fail = [&](const std::string& fallback) {
          std::string text = capture.Report(fallback);
          if (error) *error = text;
          return false;
        };
        bool ok = true;
        switch (c.tag) {
          case Package_Tag("GEN7"):
          case Package_Tag("GENL"):
            g_GeneralChunkKind = 700;
            [[fallthrough]];
          case Package_Tag("GEN8"): {
            std::string why;
            if (!Package_ReadGeneral(c.data, c.size, &why)) ok = fail(why);
            break;
          }
          case Package_Tag("SCPT"):
            if (!Script_LoadChunk(c.data, c.size, image)) ok = fail("The game package's script chunk is damaged");
            break;
          case Package_Tag("GLOB"):
            if (!ReadGlobalInits(c.data, c.size)) {
              ok = fail("The game package is damaged: its global-initialiser list runs past its chunk");
            }
            break;
          case Package_Tag("TMLN"):
            if (!TimeLine_LoadChunk(c.data, c.size, image)) ok = fail("The game package's timeline chunk is damaged");
            break;
          case Package_Tag("OBJT"):
            if (!Object_LoadChunkVersion(c.data, c.size, image, g_BytecodeVersion)) {
              ok = fail("The game package's object chunk is damaged");
            }
            break;
          case Package_Tag("ROOM"):
            if (!Room_LoadVersion(c.data, c.size, image, g_BytecodeVersion)) ok = fail(Room_LoadErrorText());
            break;
          case Package_Tag("OPTN"): {
            bool damaged = false;
            // Another layout version keeps the defaults.
            Options_Load(c.data, c.size, image, size, &damaged);
            if (damaged) ok = fail("The game package's options chunk is damaged");
            break;
          }
          case Package_Tag("LANG"):
            if (!Language_Load(c.data, c.size, image, size)) ok = fail("The game package's language chunk is damaged");
            break;
          case Package_Tag("TPAG"):
            g_TPageChunk = c.data;
            g_TPageChunkSize = c.size;
            break;
          case Package_Tag("CODE"):
            if (!Code_LoadChunk(c.data, c.size, image)) ok = fail(Code_LoadErrorText());
            break;
          case Package_Tag("FUNC"):
            if (!Function_LoadChunk(c.data, c.size, image)) ok = fail(Code_LoadErrorText());
            break;
          default:
            if (!IsPassedOver(c.tag)) {
              g_DebugConsole->Output("unknown Chunk %s:%u\n", c.name, c.tag);
              if (result && firstFault.empty()) {
                firstFault = std::string("The game package holds an unknown chunk ") + c.name;
              }
              result = false;
            }
            break;
        }
        MemoryManager_PopTag();
        return ok;
      },
      &walkError);
  if (!walked) {
    // A reader's failure already set the message; a framing fault did not.
    if (error && !walkError.empty()) *error = walkError;
    return false;
  }
  if (!result && error) *error = firstFault;
  // With the script-object model on, the "resource" member of the global
  // object maps every resource name to its index.
  if (g_GcEnabled) JS_BuildResourceObject();
  return result;
}

bool PrepareGame(std::string* error) {
  struct Step {
    const char* log;
    bool (*run)();
    const char* failure;
  };
  static const Step steps[] = {
      {"Extension_Prepare() \n", [] { return Extension_Prepare(); }, "Failed to prepare extension packages."},
      {"Code_Constant_Prepare() \n",
       [] {
         Options_DefineConstants();
         return Code_Constant_Prepare();
       },
       "Failed to define the constants."},
      {"Script_Prepare() \n", [] { return Script_Prepare(); }, "Failed to compile the scripts."},
      {"TimeLine_Prepare() \n", [] { return TimeLine_Prepare(); }, "Failed to compile the actions in the time lines."},
      {"Object_Prepare() \n", [] { return Object_Prepare(); }, "Failed to compile the actions in the objects."},
      {"Room_Prepare() \n", [] { return true; }, ""},
      // The sound systems have no reader yet: nothing to prepare.
      {"Sound_Prepare() \n", [] { return true; }, "Failed to prepare the sounds."},
      {"InitGraphics() \n", [] { return true; }, ""},
  };
  for (const Step& s : steps) {
    g_VerboseConsole->Output("%s", s.log);
    if (!s.run()) {
      if (!g_Headless && !g_HeadlessNoDialogs) Common_ShowMessage(s.failure);
      if (error) *error = s.failure;
      return false;
    }
  }
  g_VerboseConsole->Output("Finished PrepareGame() \n");
  return true;
}

void Package_Free() {
  TimeLine_Free();
  Options_Free();
  Language_Free();
  FreeGlobalInits();
  g_TPageChunk = nullptr;
  g_TPageChunkSize = 0;
  Package_FreeFormatState();
  PackageReader_Free();
  g_PackageBase = nullptr;
  g_PackageSize = 0;
}
