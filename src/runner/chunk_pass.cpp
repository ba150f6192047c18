#include "runner/chunk_pass.h"
#include "core/byte_reader.h"

#include <cstring>
#include <iterator>

#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "audio/audio_tick.h"
#include "audio/legacy_sound.h"
#include "audio/sound_tables.h"
#include "core/console.h"
#include "script/constants.h"
#include "core/memory_log.h"
#include "core/memory_manager.h"
#include "core/show_message.h"
#include "graphics/shader_table.h"
#include "graphics/texture_pages.h"
#include "graphics/texture_table.h"
#include "io/extension_services.h"
#include "runner/language_chunk.h"
#include "game/object.h"
#include "runner/options_chunk.h"
#include "runner/package_format.h"
#include "core/package_image.h"
#include "runner/package_reader.h"
#include "core/run_settings.h"
#include "game/resource_object.h"
#include "game/timeline.h"
#include "resources/font_table.h"
#include "resources/resource_tables.h"
#include "script/code.h"
#include "script/gc.h"
#include "script/object_model/js_object_model.h"
#include "script/kv_object.h"
#include "script/scripts.h"
#include "runner/room_loader.h"
#include "world/particle_systems.h"
#include "world/paths.h"
#include "world/room_services.h"

ChunkPassState g_ChunkPassState;

namespace {

uint32_t*& s_GlobalInitCopy = g_ChunkPassState.globalInitCopy;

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
  Path_FreeAll();
  Script_FreeAll();
  TimeLine_Reset();
  Object_InitTable();
  Room_ResetState();
  FreeGlobalInits();
  Options_SetDefaults();
  Language_Free();
  g_ChunkPassState.tpageChunk = nullptr;
  g_ChunkPassState.tpageChunkSize = 0;
  TexturePages_Free();
  Shader_FreeAll();
}

// ---- The main pass's chunk readers ----
// Each reads its chunk's bytes against the package image and answers false
// with the message for its failure; the pass reports it (a message a
// subsystem reported while reading comes first).

bool ReadGeneralChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Package_ReadGeneral(data, size, image, error);
}

// The older general chunk: the same reader, remembered as the older kind.
bool ReadGeneral7Chunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  g_GeneralChunkKind = 700;
  return ReadGeneralChunk(data, size, image, error);
}

bool ReadScriptChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Script_LoadChunk(data, size, image, error);
}

bool ReadGlobalInitChunk(const uint8_t* data, uint32_t size, const PackageImage&, std::string* error) {
  if (ReadGlobalInits(data, size)) return true;
  *error = "The game package is damaged: its global-initialiser list runs past its chunk";
  return false;
}

bool ReadTimelineChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  if (TimeLine_LoadChunk(data, size, image)) return true;
  *error = "The game package's timeline chunk is damaged";
  return false;
}

bool ReadObjectChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Object_LoadChunk(data, size, image, error);
}

bool ReadRoomChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Room_Load(data, size, image, error);
}

bool ReadOptionsChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  bool damaged = false;
  // Another layout version keeps the defaults.
  Options_Load(data, size, image.base, image.size, &damaged);
  if (!damaged) return true;
  *error = "The game package's options chunk is damaged";
  return false;
}

bool ReadLanguageChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  if (Language_Load(data, size, image.base, image.size)) return true;
  *error = "The game package's language chunk is damaged";
  return false;
}

// Kept for the texture reader, which gives every item the texture id of its
// page. A package that places this chunk after the texture chunk has its
// items rewritten here instead.
bool KeepTexturePageChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  g_TPageChunk = data;
  g_TPageChunkSize = size;
  if (TexturePages_Count() < 0) return true;
  return Package_RewriteTexturePageItems(data, size, image, error);
}

// The texture pages; without a texture-page chunk so far there are no items
// to rewrite yet.
bool ReadTextureChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Package_ReadTextures(data, size, g_TPageChunk, g_TPageChunkSize, image, error);
}

bool ReadEmbeddedImageChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return GR_EmbeddedImage_Load(data, size, image, error);
}

bool ReadBackgroundChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Background_Load(data, size, image, error);
}

bool ReadFontChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Font_Load(data, size, image, error);
}

bool ReadSpriteChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Sprite_Load(data, size, image, error);
}

bool ReadCodeChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Code_LoadChunk(data, size, image, error);
}

bool ReadFunctionChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Function_LoadChunk(data, size, image, error);
}

bool ReadPathChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Path_Load(data, size, image, error);
}

// The sounds go to the audio engine or to the older sound system, as the
// options' new-audio switch says (the options chunk comes first).
bool ReadSoundChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return g_UseNewAudio ? Audio_Load(data, size, image, error) : Sound_Init(data, size, image, error);
}

bool ReadSoundDataChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return g_UseNewAudio ? Audio_WAVs(data, size, image.base, image.size, 0, error) : Wave_Init(data, size, image, error);
}

// The audio groups are the audio engine's only.
bool ReadAudioGroupChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return !g_UseNewAudio || AudioGroup_Load(data, size, image, error);
}

bool ReadShaderChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Shader_LoadChunk(data, size, image, error);
}

bool ReadExtensionChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  return Extension_LoadChunk(data, size, image, error);
}

// Every chunk the runner knows. A tag missing here is an unknown chunk.
// The pre-pass reads the general chunk, the code and string tables and the
// variable references; the main pass reads the general chunk again and the
// resource chunks. Passed over by both: the chunks whose resource kinds have
// no reader yet, and those that carry nothing for the runner.
constexpr ChunkReaderDef kChunkReaders[] = {
    {Package_Tag("GEN8"), ChunkPass::Both, ReadGeneralChunk, Package_PreReadGeneral},
    {Package_Tag("GEN7"), ChunkPass::Both, ReadGeneral7Chunk, Package_PreReadGeneral7},
    {Package_Tag("GENL"), ChunkPass::Both, ReadGeneral7Chunk, Package_PreReadGeneral7},
    {Package_Tag("SCPT"), ChunkPass::Main, ReadScriptChunk},
    {Package_Tag("GLOB"), ChunkPass::Main, ReadGlobalInitChunk},
    {Package_Tag("TMLN"), ChunkPass::Main, ReadTimelineChunk},
    {Package_Tag("OBJT"), ChunkPass::Main, ReadObjectChunk},
    {Package_Tag("ROOM"), ChunkPass::Main, ReadRoomChunk},
    {Package_Tag("OPTN"), ChunkPass::Main, ReadOptionsChunk},
    {Package_Tag("LANG"), ChunkPass::Main, ReadLanguageChunk},
    {Package_Tag("TPAG"), ChunkPass::Main, KeepTexturePageChunk},
    {Package_Tag("CODE"), ChunkPass::Both, ReadCodeChunk, Package_PreReadCodeTable},
    {Package_Tag("FUNC"), ChunkPass::Main, ReadFunctionChunk},
    {Package_Tag("STRG"), ChunkPass::Pre, nullptr, Package_PreReadStringTable},
    {Package_Tag("VARI"), ChunkPass::Pre, nullptr, Package_PreReadVariables},
    {Package_Tag("EXTN"), ChunkPass::Main, ReadExtensionChunk},
    {Package_Tag("SOND"), ChunkPass::Main, ReadSoundChunk},
    {Package_Tag("AGRP"), ChunkPass::Main, ReadAudioGroupChunk},
    {Package_Tag("SPRT"), ChunkPass::Main, ReadSpriteChunk},
    {Package_Tag("BGND"), ChunkPass::Main, ReadBackgroundChunk},
    {Package_Tag("PATH"), ChunkPass::Main, ReadPathChunk},
    {Package_Tag("SHDR"), ChunkPass::Main, ReadShaderChunk},
    {Package_Tag("FONT"), ChunkPass::Main, ReadFontChunk},
    {Package_Tag("TXTR"), ChunkPass::Main, ReadTextureChunk},
    {Package_Tag("EMBI"), ChunkPass::Main, ReadEmbeddedImageChunk},
    {Package_Tag("AUDO"), ChunkPass::Main, ReadSoundDataChunk},
    {Package_Tag("DAFL"), ChunkPass::None, nullptr},
    {Package_Tag("HELP"), ChunkPass::None, nullptr},
    {Package_Tag("RASP"), ChunkPass::None, nullptr},
    {Package_Tag("PSPS"), ChunkPass::None, nullptr},
    {Package_Tag("STAT"), ChunkPass::None, nullptr},
};

// A tag listed twice would never reach its second reader.
constexpr bool TagsUnique() {
  for (size_t i = 0; i < std::size(kChunkReaders); ++i) {
    for (size_t j = i + 1; j < std::size(kChunkReaders); ++j) {
      if (kChunkReaders[i].tag == kChunkReaders[j].tag) return false;
    }
  }
  return true;
}
static_assert(TagsUnique(), "a chunk tag is listed twice in the reader table");

}  // namespace

const ChunkReaderDef* Package_FindChunkReader(uint32_t tag) {
  for (const ChunkReaderDef& def : kChunkReaders) {
    if (def.tag == tag) return &def;
  }
  return nullptr;
}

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
        bool ok = true;
        const ChunkReaderDef* def = Package_FindChunkReader(c.tag);
        if (def == nullptr) {
          g_DebugConsole->Output("unknown Chunk %s:%u\n", c.name, c.tag);
          if (result && firstFault.empty()) {
            firstFault = std::string("The game package holds an unknown chunk ") + c.name;
          }
          result = false;
        } else if (ChunkPass_Reads(def->pass, ChunkPass::Main)) {
          // The version as read so far: the general chunk comes first.
          const PackageImage packageImage{image, size, g_BytecodeVersion};
          std::string why;
          if (!def->reader(c.data, c.size, packageImage, &why)) {
            // A message a subsystem reported while reading comes first.
            std::string text = capture.Report(why);
            if (error) *error = text;
            ok = false;
          }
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
      {"Sound_Prepare() \n", [] { return Sound_PrepareAll(); }, "Failed to prepare the sounds."},
      {"InitGraphics() \n",
       [] {
         g_VerboseConsole->Output("Sprite_InitTextures()\n");
         Sprite_InitTextures();
         g_VerboseConsole->Output("Background_InitTextures()\n");
         Background_InitTextures();
         Particle_InitShapes();
         return true;
       },
       ""},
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
  // The package's backgrounds draw through items in the package image.
  Background_Clear();
  TimeLine_Free();
  Options_Free();
  Language_Free();
  FreeGlobalInits();
  TexturePages_Free();
  g_ChunkPassState = ChunkPassState{};
  Package_FreeFormatState();
  PackageReader_Free();
  Package_SetImage(PackageImage{});
}
