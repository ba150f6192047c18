/*
 * Keeps the process-wide list of backgrounds, in which a position doubles as the id, and fills it
 * from the package's background chunk, from files, downloads, screen or surface pixels, or from
 * copies of its own records. New slots go through Append, so indices already handed out stay valid
 * until Background_Clear. Loading a chunk first clears the table, then checks and appends record
 * by record, and clears it again on the first damage. A download remembers only its slot number
 * and looks the record up again when the bytes arrive, so the slot may be deleted meanwhile. The
 * table is unlocked shared state.
 */
#include "resources/background_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "data/ds_services.h"
#include "graphics/screen_read.h"
#include "graphics/surfaces.h"
#include "graphics/texture_table.h"
#include "io/async_requests.h"
#include "io/http_requests.h"
#include "resources/background.h"
#include "resources/memory_bitmap.h"

namespace {

// Two arrays kept in step: records[i] and names[i] belong to slot i, and both are owned here. A
// null record marks an empty slot. An occupied slot can still have a null name, so readers of
// names test both.
struct BackgroundTable {
  CBackground** records = nullptr;
  char** names = nullptr;
  int32_t count = 0;
};
BackgroundTable s_Table;

// Appends a slot holding the record (null: empty) and the name (copied).
int32_t Append(CBackground* record, const char* name) {
  // Both arrays grow by one before anything is stored, and the count rises last, so the returned
  // value is the new slot's index. The arrays may move here, but the records they point to do not.
  const size_t slots = (size_t)s_Table.count + 1;
  s_Table.records = static_cast<CBackground**>(MM_Realloc(s_Table.records, sizeof(CBackground*) * slots));
  s_Table.names = static_cast<char**>(MM_Realloc(s_Table.names, sizeof(char*) * slots));
  s_Table.records[s_Table.count] = record;
  s_Table.names[s_Table.count] = name ? MM_CopyText(name) : nullptr;
  return s_Table.count++;
}

// Appends a record under the run-time name of its index.
int32_t AppendNew(CBackground* record) {
  // The count read here is the index Append is about to give: with 7 slots the name is
  // "__newbackground7" and the slot is 7. The prefix has 15 characters and an index at most 10
  // digits, so 32 bytes are enough.
  char name[32];
  std::snprintf(name, sizeof(name), "__newbackground%d", s_Table.count);
  return Append(record, name);
}

// Says nothing about occupancy: an empty or deleted slot still passes, which lets the replace and
// assign calls fill it again.
bool InTable(int32_t index) { return index >= 0 && index < s_Table.count; }

// The record of a slot inside the table, made empty when the slot had none.
CBackground* RecordAt(int32_t index) {
  // A slot refilled after a delete keeps its null name, so Background_Find passes over it and
  // Background_GetName answers "<undefined>".
  if (s_Table.records[index] == nullptr) s_Table.records[index] = new CBackground();
  return s_Table.records[index];
}

bool IsUrl(const char* name) {
  return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

bool FileExists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_GameFileExists(name); }

// The request owns the record from here: its clean-up frees it.
void StartDownload(const char* url, int32_t slot, bool removeBack, bool smooth, bool preload) {
  // The request holds the slot number and not the record's address, as the record can be deleted
  // before the transfer ends. The options are packed into bits: removeBack with preload gives 1 +
  // 4 = 5.
  auto* request = new BackgroundHttpRequest{slot, (removeBack ? 1u : 0u) | (smooth ? 2u : 0u) | (preload ? 4u : 0u)};
  HTTP_ReportErrors();
  HTTP_Get(url, Background_OnHttpImage, Background_FreeHttpUserData, request);
}

// A new slot from a file, or -1 (and no slot) when it cannot be loaded.
int32_t AddFromFile(const char* name, bool removeBack, bool smooth, bool preload, bool keep32) {
  if (name == nullptr || !FileExists(name)) return -1;
  // The record is loaded before it enters the table, because an appended slot could not be taken
  // back without shifting the count.
  auto* record = new CBackground();
  if (!record->LoadFromFile(name, removeBack, smooth, preload, keep32)) {
    delete record;
    return -1;
  }
  return AppendNew(record);
}

bool ReplaceFromFile(int32_t index, const char* name, bool removeBack, bool smooth, bool preload, bool keep32) {
  if (!InTable(index) || name == nullptr) return false;
  // This comes before the file check, so even a missing file leaves a formerly empty slot occupied
  // by an empty record.
  CBackground* record = RecordAt(index);
  if (!FileExists(name)) return false;
  return record->LoadFromFile(name, removeBack, smooth, preload, keep32);
}

// Fills the record from BGRA rows (or leaves it empty for none).
void FillFromPixels(CBackground* record, uint8_t* pixels, int32_t w, int32_t h, bool removeBack, bool smooth,
                    bool preload, bool keep32) {
  // Takes over the pixel rows and frees them whether or not a bitmap could be made. The temporary
  // bitmap stays owned here and is deleted after the record has been filled from it.
  if (pixels == nullptr) return;
  TBitmap* bitmap = TBitmap_FromPixels32(reinterpret_cast<const uint32_t*>(pixels), w, h);
  MM_Free(pixels);
  if (bitmap == nullptr) return;
  record->CreateFromBitmap(bitmap, removeBack, smooth, preload, keep32);
  delete bitmap;
}

// ---- The background chunk ----

constexpr uint32_t kRecordBaseSize = 20;      // name, three flags, item
constexpr uint32_t kRecordVersionSize = 24;   // and the tile-set version
constexpr uint32_t kRecordTileSetSize = 64;   // and the tile-set fields

// Reads one record at file offset `offset` into a new record, or answers why
// the record is damaged.
const char* ReadRecord(const PackageImage& image, uint64_t chunkStart, uint32_t chunkSize, uint32_t offset,
                       CBackground** out, const char** name) {
  // Records and their tile ids lie inside the chunk.
  auto inChunk = [&](uint64_t at, uint64_t length) {
    // The first test must come first: an offset below the chunk start would wrap to a huge value
    // in the unsigned subtraction.
    return at >= chunkStart && Inside(chunkSize, at - chunkStart, length);
  };
  if (!inChunk(offset, kRecordBaseSize)) return "a record lies outside the chunk";
  const uint8_t* r = image.base + offset;
  const uint32_t nameOffset = ReadU32(r);
  *name = nameOffset == 0 ? "" : ImageText(image.base, image.size, nameOffset);
  if (*name == nullptr) return "a name lies outside the package";
  const uint32_t itemOffset = ReadU32(r + 16);
  // The item is used in place inside the package image, so the image must outlive the record. Its
  // bounding size becomes the background's width and height, hence the refusal of negative values.
  TPageEntry* item = nullptr;
  if (itemOffset != 0) {
    if (!Inside(image.size, itemOffset, sizeof(TPageEntry))) return "a texture-page item lies outside the package";
    item = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(image.base) + itemOffset);
    if (item->boundingWidth < 0 || item->boundingHeight < 0) return "a texture-page item has a negative size";
  }
  int32_t tileSetVersion = 0;
  // The version word exists only in this package format. Otherwise the version stays 0, and the
  // reader stops before the tile-set fields.
  if (g_PackageV2) {
    if (!inChunk(offset, kRecordVersionSize)) return "a record lies outside the chunk";
    tileSetVersion = ReadI32(r + 20);
  }
  auto* record = new CBackground();
  record->transparent = ReadU32(r + 4) != 0;
  record->smooth = ReadU32(r + 8) != 0;
  record->preload = ReadU32(r + 12) != 0;
  record->pageEntry = item;
  // The item lies in the package image, so the record must not free it.
  record->ownsPageEntry = 0;
  record->width = item ? item->boundingWidth : 0;
  record->height = item ? item->boundingHeight : 0;
  *out = record;
  // The record was handed out just above, before the remaining checks, so the caller can delete it
  // when one of them fails.
  if (tileSetVersion < 2) return nullptr;
  if (!inChunk(offset, kRecordTileSetSize)) return "a tile set lies outside the chunk";
  uint32_t words[7];
  // The seven words fill bytes 24 to 51. Bytes 52 to 55 are not read, the frame time takes 56 to
  // 63, and the tile ids start at 64.
  for (int32_t i = 0; i < 7; i++) words[i] = ReadU32(r + 24 + 4 * i);
  for (uint32_t w : words) {
    if (w > INT32_MAX) return "a tile-set field is out of range";
  }
  const uint32_t columns = words[4], framesPerTile = words[5], tileCount = words[6];
  if (tileCount > 0 && columns == 0) return "a tile set has tiles but no columns";
  // With both factors at most INT32_MAX, the product times 4 still fits in 64 bits, so the range
  // check above must stay ahead of this line. For example, 100 tiles of 2 frames need 800 bytes.
  const uint64_t idBytes = (uint64_t)tileCount * framesPerTile * 4;
  if (!inChunk((uint64_t)offset + kRecordTileSetSize, idBytes)) return "a tile set's ids run past the chunk";
  record->tileWidth = (int32_t)words[0];
  record->tileHeight = (int32_t)words[1];
  record->borderX = (int32_t)words[2];
  record->borderY = (int32_t)words[3];
  record->columns = (int32_t)columns;
  record->framesPerTile = (int32_t)framesPerTile;
  record->tileCount = (int32_t)tileCount;
  record->frameTime = (int64_t)ReadU64(r + 56);
  // Points into the package image and is not copied; null when there are no ids.
  record->tileIds = idBytes ? r + kRecordTileSetSize : nullptr;
  return nullptr;
}

}  // namespace

int32_t Background_Count() { return s_Table.count; }

bool Background_Exists(int32_t index) { return InTable(index) && s_Table.records[index] != nullptr; }

const char* Background_GetName(int32_t index) {
  return Background_Exists(index) && s_Table.names[index] ? s_Table.names[index] : "<undefined>";
}

int32_t Background_Find(const char* name) {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < s_Table.count; i++) {
    if (s_Table.records[i] && s_Table.names[i] && std::strcmp(s_Table.names[i], name) == 0) return i;
  }
  return -1;
}

CBackground* Background_Get(int32_t index) { return InTable(index) ? s_Table.records[index] : nullptr; }

void Background_Clear() {
  for (int32_t i = 0; i < s_Table.count; i++) {
    delete s_Table.records[i];
    MM_Free(s_Table.names[i]);
  }
  MM_Free(s_Table.records);
  MM_Free(s_Table.names);
  // Back to null arrays and a zero count, so the next Append starts afresh instead of growing
  // freed memory.
  s_Table = BackgroundTable{};
}

bool Background_Load(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  Background_Clear();
  // Record offsets count from the start of the package, not of the chunk, so data must point into
  // image.
  const uint64_t chunkStart = (uint64_t)(data - image.base);
  const char* why = nullptr;
  const uint32_t count = size >= 4 ? ReadU32(data) : 0;
  // Dividing the size avoids overflow in 4 * count: a chunk of 24 bytes has room for (24 - 4) / 4
  // = 5 offsets. The size test comes first because size - 4 would wrap for a shorter chunk.
  if (size < 4 || count > (size - 4) / 4) why = "its slot count runs past the chunk";
  for (uint32_t i = 0; why == nullptr && i < count; i++) {
    const uint32_t offset = ReadU32(data + 4 + 4 * i);
    if (offset == 0) {
      // The gap must take a slot, or each later background would get an index one too low.
      Append(nullptr, nullptr);
      continue;
    }
    CBackground* record = nullptr;
    const char* name = nullptr;
    why = ReadRecord(image, chunkStart, size, offset, &record, &name);
    if (why != nullptr) {
      // Null when the damage was found before the record was made, otherwise a partly filled
      // record not yet in the table.
      delete record;
      break;
    }
    Append(record, name);
  }
  if (why == nullptr) return true;
  Background_Clear();
  *error = std::string("The game package's background chunk is damaged: ") + why;
  return false;
}

void Background_InitTextures() {
  for (int32_t i = 0; i < s_Table.count; i++) {
    if (CBackground* record = s_Table.records[i]) {
      record->RefreshTexture();
      record->MakeOwnPageEntry();
    }
  }
}

int32_t Background_AddEmpty() { return AppendNew(new CBackground()); }

int32_t Background_AddNamed(const char* name) { return Append(new CBackground(), name); }

int32_t Background_Add(const char* name, bool removeBack, bool smooth, bool preload) {
  if (name != nullptr && IsUrl(name)) {
    const int32_t slot = Background_AddEmpty();
    StartDownload(name, slot, removeBack, smooth, preload);
    return slot;
  }
  return AddFromFile(name, removeBack, smooth, preload, !removeBack);
}

bool Background_Replace(int32_t index, const char* name, bool removeBack, bool smooth, bool preload) {
  if (InTable(index) && name != nullptr && IsUrl(name)) {
    // Background_FinishDownload drops the image when the slot is empty, so the record has to exist
    // before the transfer starts.
    RecordAt(index);
    StartDownload(name, index, removeBack, smooth, preload);
    return false;
  }
  return ReplaceFromFile(index, name, removeBack, smooth, preload, !removeBack);
}

// There is no URL test here: an address is looked up as a file name and gives -1 if no such file
// exists.
int32_t Background_AddAlpha(const char* name, bool preload) { return AddFromFile(name, true, false, preload, true); }

bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload) {
  return ReplaceFromFile(index, name, true, false, preload, true);
}

bool Background_Delete(int32_t index) {
  if (!Background_Exists(index)) return false;
  delete s_Table.records[index];
  // The slot is emptied but the count stays, so the ids of later backgrounds do not change.
  s_Table.records[index] = nullptr;
  MM_Free(s_Table.names[index]);
  s_Table.names[index] = nullptr;
  return true;
}

int32_t Background_Duplicate(int32_t index) {
  if (!Background_Exists(index)) return -1;
  auto* copy = new CBackground();
  copy->Assign(s_Table.records[index]);
  copy->BitmapFromTexturePage();
  // The copy gets a run-time name of its own, not the source's.
  return AppendNew(copy);
}

bool Background_Assign(int32_t destination, int32_t source) {
  // The source is checked before RecordAt can fill the destination, so a refused call changes
  // nothing. The destination keeps its own name.
  if (!Background_Exists(source) || !InTable(destination)) return false;
  RecordAt(destination)->Assign(s_Table.records[source]);
  return true;
}

int32_t Background_CreateFromScreen(int32_t x, int32_t y, int32_t w, int32_t h, bool removeBack, bool smooth,
                                    bool preload, bool keep32) {
  const int32_t slot = Background_AddEmpty();
  int32_t readW = 0, readH = 0;
  uint8_t* pixels = GR_Screen_ToBitmap(x, y, w, h, &readW, &readH);
  FillFromPixels(s_Table.records[slot], pixels, readW, readH, removeBack, smooth, preload, keep32);
  return slot;
}

int32_t Background_CreateFromSurface(int32_t surface, int32_t x, int32_t y, int32_t w, int32_t h, bool removeBack,
                                     bool smooth, bool preload, bool keep32) {
  const int32_t slot = Background_AddEmpty();
  int32_t readW = 0, readH = 0;
  // Unlike the screen read, this one reports no size back, so the requested width and height are
  // used once pixels were returned.
  uint8_t* pixels = w > 0 && h > 0 ? GR_Surface_ToBitmap(surface, x, y, w, h) : nullptr;
  if (pixels != nullptr) {
    readW = w;
    readH = h;
  }
  FillFromPixels(s_Table.records[slot], pixels, readW, readH, removeBack, smooth, preload, keep32);
  return slot;
}

int32_t Background_FinishDownload(const BackgroundHttpRequest& request, const char* url, int32_t httpStatus,
                                  const uint8_t* data, int32_t size) {
  bool loaded = false;
  if (httpStatus == 200 && data != nullptr && size > 0 && Background_Exists(request.slot)) {
    const bool removeBack = (request.flags & 1) != 0;
    loaded = s_Table.records[request.slot]->LoadFromData(url, data, size, removeBack, (request.flags & 2) != 0,
                                                          (request.flags & 4) != 0, !removeBack);
  }
  // Four entries, each a key, a number and a text: "filename" carries its text, the others their
  // number with a null text.
  return DsMap_CreateFromPairs(4, "filename", 0.0, url ? url : "", "id", (double)request.slot, (const char*)nullptr,
                               "http_status", (double)httpStatus, (const char*)nullptr, "status",
                               loaded ? 0.0 : -1.0, (const char*)nullptr);
}

int32_t Background_OnHttpImage(HTTP_REQ_CONTEXT* record, void* userData, int32_t* outMap) {
  const auto* request = static_cast<const BackgroundHttpRequest*>(userData);
  // Limited to the buffer's capacity so that decoding stays inside it: 5000 bytes counted against
  // a capacity of 4096 pass on 4096.
  const int32_t received = std::min(record->received.load(), record->dataCapacity);
  *outMap = Background_FinishDownload(*request, record->url, record->httpStatus, record->data,
                                      record->data != nullptr ? received : 0);
  return ASYNC_EVENT_IMAGE_LOADED;
}

void Background_FreeHttpUserData(HTTP_REQ_CONTEXT* record) {
  delete static_cast<BackgroundHttpRequest*>(record->userData);
  // Cleared so that a repeated clean-up deletes null, which does nothing, instead of the same
  // request twice.
  record->userData = nullptr;
}
