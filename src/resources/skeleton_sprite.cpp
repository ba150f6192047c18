// Skeleton sprites: loading, posing, drawing, events and the state's queries.
#include "resources/skeleton_sprite.h"

#include <cmath>
#include <cstring>

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "data/ds_map.h"
#include "data/ds_records.h"
#include "data/ds_services.h"
#include "data/ds_tables.h"
#include "graphics/device_textures.h"
#include "graphics/display_size.h"
#include "graphics/gpu_state.h"
#include "graphics/image_files.h"
#include "graphics/primitives_2d.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_batch.h"
#include "resources/sprite.h"

using namespace skeleton;

// Loads skeletal animation sprites and poses, draws and hit-tests them for game instances.
// CSkeletonSprite owns the atlas, its page textures and the shared SkeletonData, while a
// CSkeletonInstance keeps raw pointers into that data and adds its own bones, tracks, bounds and
// sprite-made attachments. Pose steps the animation to a frame and places the root, then the world
// transforms and bounds are recomputed, and drawing and collision tests read those results, so
// they have to follow in that order. The host's instances and script events are reached through
// g_Hooks. g_EventDataMap holds the id of an event's data map while its script runs, and -1
// otherwise.
int32_t g_EventDataMap = -1;

namespace {

// Each hook may be left unset: the code here tests it before calling, and without a frame rate
// hook 30 frames per second is used.
SkeletonHostHooks g_Hooks;

constexpr double kRad = 3.14159265358979323846 / 180.0;

double FramesPerSecond() { return g_Hooks.framesPerSecond ? g_Hooks.framesPerSecond() : 30.0; }

// The floored remainder; the value itself for a divisor of 0.
double FlooredMod(double v, double m) {
  // Animations of zero length reach this as a divisor of 0. Otherwise the result takes the
  // divisor's sign, so -1 with 30 gives 29 where fmod would give -1.
  if (m == 0) return v;
  return v - m * std::floor(v / m);
}

// Brings a frame number into 0..m-1 for a positive m: with m = 30, -1 becomes 29 and 30 becomes 0.
// The caller must rule out m = 0, which would divide by zero.
int32_t WrapInt(int32_t v, int32_t m) {
  const int32_t r = v % m;
  return r < 0 ? r + m : r;
}

// A whole file through the file layer: the save area's first, else the game's.
std::vector<uint8_t> ReadFile(const std::string& path, bool* ok) {
  size_t size = 0;
  // A save file that exists but cannot be read leaves bytes null, so the game's file is still
  // tried.
  uint8_t* bytes = LoadSave_SaveFileExists(path.c_str()) ? LoadSave_ReadSaveFile(path.c_str(), &size) : nullptr;
  if (bytes == nullptr) bytes = LoadSave_ReadGameFile(path.c_str(), &size);
  *ok = bytes != nullptr;
  // An empty file and an unreadable one both give an empty vector; *ok is what tells them apart.
  std::vector<uint8_t> out;
  if (bytes) {
    out.assign(bytes, bytes + size);
    MM_Free(bytes);
  }
  return out;
}

// A page texture from PNG bytes; -1 when they do not decode.
int32_t PageTexture(const uint8_t* png, size_t length, int32_t* width, int32_t* height) {
  // PNG_Decode takes a 32-bit length, so a longer input is turned away before the cast could
  // change its value.
  if (png == nullptr || length == 0 || length > (size_t)INT32_MAX) return -1;
  int32_t w = 0, h = 0;
  uint32_t* pixels = PNG_Decode(png, (int32_t)length, &w, &h, false);
  int32_t id = -1;
  if (pixels != nullptr && w > 0 && h > 0) {
    id = GR_Texture_CreateFromData(w, h, pixels, w * h * 4);
    *width = w, *height = h;
  }
  // Runs whether or not the decode worked, and after the texture is created, because the pixels
  // are read from the decoder's buffer until then.
  PNG_FreeDecoded();
  return id;
}

// The skeleton's colour x the caller's colour (0xBBGGRR) and alpha: what
// every attachment's colour is multiplied by.
Colour DrawTint(const Skeleton& sk, uint32_t colour, float alpha) {
  // The lowest byte of the colour is red: 0x0000FF keeps the skeleton's red and zeroes its green
  // and blue, and 0xFFFFFF leaves its colour as it is.
  return Colour{sk.colour.r * (float)(colour & 0xFF) / 255.0f, sk.colour.g * (float)((colour >> 8) & 0xFF) / 255.0f,
                sk.colour.b * (float)((colour >> 16) & 0xFF) / 255.0f, sk.colour.a * alpha};
}

// The vertex colour of an attachment: its own colour x the slot's x the
// skeleton's and caller's tint; on a premultiplied page the colour channels
// are multiplied by the alpha too.
uint32_t VertexColour(const Slot& slot, const Attachment& at, const Colour& tint) {
  // Scales 0..1 to a byte by truncation, so 0.5 gives 127; products outside the range are clamped
  // so they cannot spill into the neighbouring channel.
  auto channel = [](float v) { return (uint32_t)std::clamp((int32_t)(v * 255.0f), 0, 255); };
  const float a = at.colour.a * slot.colour.a * tint.a;
  // With white colours and a combined alpha of 0.5, a premultiplied page gives 0x7F7F7F7F and a
  // straight one 0x7FFFFFFF.
  const float m = at.pma ? a : 1.0f;
  const float r = at.colour.r * slot.colour.r * tint.r * m;
  const float g = at.colour.g * slot.colour.g * tint.g * m;
  const float b = at.colour.b * slot.colour.b * tint.b * m;
  return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// Device blend factors (the state cache's numbering).
constexpr uint32_t kFactorOne = 2, kFactorInvSrcColour = 4, kFactorSrcAlpha = 5, kFactorInvSrcAlpha = 6,
                   kFactorDestColour = 9;

// The blend factors of a slot's blend mode; false for a normal slot on a
// straight-alpha page, which draws with the script's own blend mode.
bool SlotBlendFactors(BlendMode mode, bool pma, uint32_t* src, uint32_t* dst) {
  // On a false return *src and *dst are not written, so the caller has to supply the factors
  // itself. Multiply and Screen use the same factors for both kinds of page.
  switch (mode) {
    case BlendMode::Additive:
      *src = pma ? kFactorOne : kFactorSrcAlpha, *dst = kFactorOne;
      return true;
    case BlendMode::Multiply:
      *src = kFactorDestColour, *dst = kFactorInvSrcAlpha;
      return true;
    case BlendMode::Screen:
      *src = kFactorOne, *dst = kFactorInvSrcColour;
      return true;
    case BlendMode::Normal:
    default:
      if (!pma) return false;
      *src = kFactorOne, *dst = kFactorInvSrcAlpha;
      return true;
  }
}

// Whether the segment (x1, y1)-(x2, y2) crosses any polygon of the bounds.
bool AnyPolygonCrosses(const SkeletonBounds& b, float x1, float y1, float x2, float y2) {
  return b.IntersectsSegment(x1, y1, x2, y2) >= 0;
}

}  // namespace

// The hooks are copied, so the caller's struct need not outlive the call.
void SkeletonSprite_SetHooks(const SkeletonHostHooks& hooks) { g_Hooks = hooks; }
const SkeletonHostHooks& SkeletonSprite_Hooks() { return g_Hooks; }

// XORs each byte with a value made from its position, 0x5B for the first and 0x7A for the second.
// Running it again restores the input, so one function serves both directions, but the buffer has
// to start at the text's first byte.
void SkeletonText_Scramble(uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; i++) bytes[i] ^= (uint8_t)((i * 31 + 0x5B) & 0xFF);
}

// ---- CSkeletonSprite ----

bool CSkeletonSprite::Build(const char* json, size_t jsonLength, const char* atlasText, size_t atlasLength,
                            const std::string& folder, const uint8_t* pageImage, size_t pageImageLength,
                            int32_t pageWidth, int32_t pageHeight, std::string* error) {
  // The old contents go first, so a failed build leaves the sprite empty and not with its former
  // skeleton. The new atlas and data stay in locals until both have been read, and are stored in
  // the members at the end.
  Free();
  auto newAtlas = std::make_unique<Atlas>();
  // Texture ids created so far. Both failure paths below free them by id, since the atlas has not
  // yet become the member that Free() walks.
  std::vector<int32_t> made;
  // Called by Atlas_Read for a page. With a package image the page is decoded from those bytes and
  // its path is ignored; otherwise the path is read as a PNG file.
  const PageLoader loader = [&](AtlasPage& page, const std::string& path) {
    int32_t w = 0, h = 0;
    if (pageImage != nullptr) {
      page.texture = PageTexture(pageImage, pageImageLength, &w, &h);
      // The page size comes from the package header, not from the decoded image, whose w and h are
      // left aside here.
      page.width = pageWidth, page.height = pageHeight;
    } else {
      bool ok = false;
      const std::vector<uint8_t> png = ReadFile(path, &ok);
      if (ok) page.texture = PageTexture(png.data(), png.size(), &w, &h);
      // A page whose image could not be loaded keeps the size it already had.
      if (page.texture >= 0) page.width = w, page.height = h;
    }
    if (page.texture >= 0) made.push_back(page.texture);
  };
  std::string why;
  // The atlas is read before the skeleton because SkeletonData_Read takes the finished atlas as an
  // input.
  if (!Atlas_Read(atlasText, atlasLength, folder, loader, newAtlas.get(), &why)) {
    for (int32_t id : made) GR_Texture_Free(id);
    *error = "the atlas is damaged: " + why;
    g_DebugConsole->Output("Error: %s\n", error->c_str());
    return false;
  }
  if (!newAtlas->regions.empty()) {
    const AtlasRegion& r = newAtlas->regions[0];
    g_DebugConsole->Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
  }
  if (!newAtlas->pages.empty()) {
    const AtlasPage& p = newAtlas->pages[0];
    g_DebugConsole->Output("First page name: %s, size: %d, %d\n", p.name.c_str(), p.width, p.height);
  }
  auto newData = SkeletonData_Read(json, jsonLength, *newAtlas, &why);
  if (!newData) {
    for (int32_t id : made) GR_Texture_Free(id);
    g_DebugConsole->Output("Error: %s\n", why.c_str());
    *error = why;
    return false;
  }
  newData->name = name;
  for (const std::string& w : newData->warnings) g_DebugConsole->Output("%s\n", w.c_str());
  if (newData->defaultSkin >= 0)
    g_DebugConsole->Output("Default skin name: %s\n", newData->skins[(size_t)newData->defaultSkin]->name.c_str());
  // Moving the unique_ptr leaves the Atlas object at its address, so pointers into it taken while
  // the skeleton was read stay valid.
  atlas = std::move(newAtlas);
  data = std::move(newData);
  return true;
}

// The body starts with five 32-bit values: the JSON, atlas and image lengths, then the page width
// and height. The JSON text, the atlas text and the PNG follow without gaps. With lengths 100, 50
// and 1000, the atlas starts at 120, the image at 170, and 1170 bytes are needed.
bool CSkeletonSprite::LoadFromPackage(const uint8_t* body, size_t size, std::string* error) {
  if (size < 20) {
    *error = "its skeleton body runs past the chunk";
    return false;
  }
  const uint32_t jsonLength = ReadU32(body), atlasLength = ReadU32(body + 4), imageLength = ReadU32(body + 8);
  const int32_t pageWidth = ReadI32(body + 12), pageHeight = ReadI32(body + 16);
  // Summed in 64 bits, so three large 32-bit lengths cannot wrap to a small total and pass the
  // size check.
  const uint64_t need = 20ull + jsonLength + atlasLength + imageLength;
  if (need > size) {
    *error = "its skeleton texts and image run past the chunk";
    return false;
  }
  if (pageWidth <= 0 || pageHeight <= 0 || pageWidth > 65536 || pageHeight > 65536) {
    *error = "its skeleton page size is out of range";
    return false;
  }
  // The package image is read-only: the texts are unscrambled in copies.
  std::string json(reinterpret_cast<const char*>(body + 20), jsonLength);
  std::string atlasText(reinterpret_cast<const char*>(body + 20 + jsonLength), atlasLength);
  // The two texts are unscrambled separately, because the key restarts at the beginning of each.
  SkeletonText_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
  SkeletonText_Scramble(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());
  const uint8_t* image = body + 20 + jsonLength + atlasLength;
  return Build(json.data(), json.size(), atlasText.data(), atlasText.size(), "", image, imageLength, pageWidth,
               pageHeight, error);
}

// Both file names are built from the path's folder and base name, so "a/hero.json" reads
// "a/hero.atlas" and then "a/hero.json". The path's own extension is dropped, whatever it is.
bool CSkeletonSprite::LoadFromFile(const char* path, std::string* error) {
  const std::string p = path ? path : "";
  const size_t slash = p.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  // The dot is looked for after the folder has been cut off, so a dot in a folder name does not
  // shorten the path.
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  bool ok = false;
  const std::vector<uint8_t> atlasBytes = ReadFile(folder + base + ".atlas", &ok);
  if (!ok) {
    *error = "the atlas " + folder + base + ".atlas could not be read";
    return false;
  }
  const std::vector<uint8_t> json = ReadFile(folder + base + ".json", &ok);
  if (!ok) {
    *error = "the skeleton " + folder + base + ".json could not be read";
    return false;
  }
  // The null page image makes Build load the page images from files, with the folder passed on for
  // their paths.
  return Build(reinterpret_cast<const char*>(json.data()), json.size(), reinterpret_cast<const char*>(atlasBytes.data()),
               atlasBytes.size(), folder, nullptr, 0, 0, 0, error);
}

// Drops the data before the atlas it was read against. Instances keep raw pointers into the data,
// so those made earlier must not be used after this. Calling it on an empty sprite does nothing.
void CSkeletonSprite::Free() {
  data.reset();
  if (atlas) {
    for (const AtlasPage& page : atlas->pages)
      if (page.texture >= 0) GR_Texture_Free(page.texture);
    atlas.reset();
  }
}

namespace {
void AppendString(int32_t list, const std::string& text) {
  // The list is looked up under the lock for every string, so an id that names no list just adds
  // nothing.
  CDsLock lock;
  CDS_List* l = g_DsLists.Get(list);
  if (!l) return;
  RValue v;
  RValue_InitString(&v, text.c_str());
  l->Add(&v);
  RValue_Free(&v);
}
}  // namespace

void CSkeletonSprite::AnimationList(int32_t list) const {
  if (!data) return;
  for (const Animation& a : data->animations) AppendString(list, a.name);
}

void CSkeletonSprite::SkinList(int32_t list) const {
  if (!data) return;
  for (const auto& s : data->skins) AppendString(list, s->name);
}

// Appends one map per slot, holding the slot's name, its bone's name and its setup attachment, or
// "(none)" where it has none.
void CSkeletonSprite::SlotData(int32_t list) const {
  if (!data) return;
  for (const skeleton::SlotData& s : data->slots) {
    // The count must match the number of key, number, text triples that follow; a text entry
    // carries 0.0 as its number.
    const int32_t map = DsMap_CreateFromPairs(3, "name", 0.0, s.name.c_str(), "bone", 0.0,
                                              data->bones[(size_t)s.bone].name.c_str(), "attachment", 0.0,
                                              s.hasAttachment ? s.attachment.c_str() : "(none)");
    CDsLock lock;
    if (CDS_List* l = g_DsLists.Get(list)) {
      // The list entry is a plain number, the id of the map.
      RValue v = RValue_MakeReal(map);
      l->Add(&v);
    }
  }
}

// Draws with the instance's own state when that state belongs to this sprite, and with a temporary
// one otherwise. In the first case the animation, skin and pose set here stay on the instance
// after the draw.
void CSkeletonSprite::Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha, void* instance) {
  CSkeletonInstance* state = nullptr;
  if (instance && g_Hooks.instanceSkeleton) state = g_Hooks.instanceSkeleton(instance);
  std::unique_ptr<CSkeletonInstance> temporary;
  if (!state || state->sprite != this) {
    temporary = std::make_unique<CSkeletonInstance>(this);
    state = temporary.get();
  }
  if (!state->HasSkeleton()) return;
  if (animation) {
    // Naming the animation already on track 0 changes nothing, so its time and the stored frame
    // carry on.
    if (state->GetAnimationName(0) != animation) state->SetMainAnimation(animation);
  } else {
    state->SetMainAnimation(nullptr);
  }
  if (skin) {
    // SetSkin puts the slots back to their setup pose, so calling it for the skin already worn
    // would drop attachments chosen by the script.
    if (state->GetSkinName() != skin) state->SetSkin(skin);
  } else {
    state->SetSkin(nullptr);
  }
  state->Pose(frame, x, y, xscale, yscale, angle, nullptr);
  // Pose returns early when the placement and frame are unchanged, so the world transforms are
  // brought up to date here for that case too.
  state->skeleton->UpdateWorldTransform();
  state->DrawAttachments(colour, alpha);
}

// Draws from a fresh state on each call, so nothing carries over between calls. The time in
// seconds becomes the nearest frame, and Pose wraps it: with a 2 second animation at 30 frames per
// second, 0.5 gives frame 15, and 2.5 gives 75, which also lands on 15.
void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha) {
  CSkeletonInstance state(this);
  if (!state.HasSkeleton()) return;
  state.SetMainAnimation(animation);
  state.SetSkin(skin);
  int32_t frame = 0;
  // A zero duration would divide by zero, so such an animation is drawn at frame 0.
  if (state.currentAnimation && state.currentAnimation->duration > 0)
    frame = (int32_t)(time / state.currentAnimation->duration * (float)state.GetFrameCount(0) + 0.5f);
  state.Pose(frame, x, y, xscale, yscale, angle, nullptr);
  state.skeleton->UpdateWorldTransform();
  state.DrawAttachments(colour, alpha);
}

// Works on a copy of the source, so the source's tracks, skin and pose are left as they were.
void CSkeletonSprite::DrawInstance(const CSkeletonInstance& source, const char* animation, const char* skin,
                                   double frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha) {
  CSkeletonInstance copy(this);
  copy.CopyFrom(source);
  if (!copy.HasSkeleton()) return;
  copy.SetMainAnimation(animation);
  copy.SetSkin(skin);
  // Converting a NaN or an out-of-range double to int32_t is undefined, so those values become
  // INT32_MIN instead.
  const int32_t f = (std::isfinite(frame) && frame >= -2147483648.0 && frame < 2147483648.0) ? (int32_t)frame : INT32_MIN;
  copy.Pose(f, x, y, xscale, yscale, angle, nullptr);
  // Setting the skin reset the copy's slots, so the source's sprite-made attachments are put back
  // by name. Attachments found only in skins are not carried over; those follow the requested
  // animation and skin. Doing this after Pose keeps the animation from replacing them.
  if (source.skeleton) {
    for (const Slot& slot : source.skeleton->slots)
      if (slot.attachment) copy.SetAttachment(slot.data->name.c_str(), slot.attachment->name.c_str(), true);
  }
  copy.skeleton->UpdateWorldTransform();
  copy.DrawAttachments(colour, alpha);
}

// Takes no skin, so the boxes are those of the skin a new state starts with.
void CSkeletonSprite::DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale,
                                    float yscale, float angle) {
  CSkeletonInstance state(this);
  if (!state.HasSkeleton()) return;
  state.SetMainAnimation(animation);
  state.Pose(frame, x, y, xscale, yscale, angle, nullptr);
  state.skeleton->UpdateWorldTransform();
  state.bounds->Update(*state.skeleton, true);
  state.DrawCollisionBoxes();
}

// Used while an instance is being drawn. If that instance's state is for this sprite, it is posed
// with the instance passed along, which raises the update event; otherwise the sprite is drawn
// from a temporary state.
void CSkeletonSprite::DrawForInstance(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                      uint32_t colour, float alpha) {
  void* instance = g_Hooks.currentDrawInstance ? g_Hooks.currentDrawInstance() : nullptr;
  CSkeletonInstance* state = instance && g_Hooks.instanceSkeleton ? g_Hooks.instanceSkeleton(instance) : nullptr;
  if (state && state->sprite == this && state->HasSkeleton()) {
    // No separate world transform update is needed before drawing: with an instance given, Pose
    // does not return early and ends in UpdateBounds.
    state->Pose(frame, x, y, xscale, yscale, angle, instance);
    state->DrawAttachments(colour, alpha);
    if (state->drawCollisionBoxes) state->DrawCollisionBoxes();
    return;
  }
  // The null instance makes Draw use a temporary state, with the first animation and the default
  // skin.
  Draw(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

// ---- CSkeletonInstance ----

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* s) : sprite(s) {
  // A sprite with no data leaves the skeleton, state and bounds null; callers test HasSkeleton()
  // and the methods check their pointers.
  if (s && s->data) Init(s->data.get());
}

// Builds the working objects over shared data, which is borrowed and must outlive this instance.
// The first animation, if there is one, is started on track 0, so a new instance can be posed at
// once.
void CSkeletonInstance::Init(const SkeletonData* d) {
  data = d;
  skeleton = std::make_unique<Skeleton>(d);
  skeleton->yDown = true;
  // The root's setup scale is remembered because Pose overwrites the live root scale with the
  // caller's scale times this one.
  if (!skeleton->bones.empty()) baseScaleX = skeleton->bones[0].data->scaleX, baseScaleY = skeleton->bones[0].data->scaleY;
  stateData = std::make_unique<AnimationStateData>(d);
  state = std::make_unique<AnimationState>(stateData.get());
  // The listener captures this, so the instance must stay at the same address while its state
  // exists.
  state->listener = [this](int32_t track, const Event& e) { OnAnimationEvent(track, e); };
  if (!d->animations.empty()) {
    currentAnimation = &d->animations[0];
    state->SetAnimation(0, currentAnimation, true);
    frame = 0;
  }
  if (d->defaultSkin >= 0) skeleton->SetSkin(d->skins[(size_t)d->defaultSkin].get());
  // Runs after the skin is chosen so the setup attachments can come from that skin.
  skeleton->SetSlotsToSetupPose();
  bounds = std::make_unique<SkeletonBounds>();
}

// Called by the animation state through the listener set in Init. It puts the event's values in a
// temporary map, publishes the id in g_EventDataMap and runs the instance's event code. With no
// instance being drawn, the event is dropped.
void CSkeletonInstance::OnAnimationEvent(int32_t track, const Event& e) {
  void* instance = g_Hooks.currentDrawInstance ? g_Hooks.currentDrawInstance() : nullptr;
  if (!instance || !g_Hooks.performOtherEvent || !data) return;
  const EventData& ed = data->events[(size_t)e.data];
  const int32_t map = DsMap_CreateFromPairs(5, "name", 0.0, ed.name.c_str(), "track", (double)track, nullptr,
                                            "integer", (double)e.intValue, nullptr, "float", (double)e.floatValue,
                                            nullptr, "string", 0.0, e.stringValue.c_str());
  g_EventDataMap = map;
  g_Hooks.performOtherEvent(instance, kSkeletonAnimationEvent);
  {
    // The event's code may have destroyed the map itself.
    CDsLock lock;
    g_DsMaps.Destroy(map);
  }
  g_EventDataMap = -1;
}

// Rebuilds this instance from the source's shared data and then replays its tracks, skin,
// attachments and placement. Animations are restarted by name, not copied with their times; the
// Pose near the end advances them from the start to the source's frame.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance& source) {
  attachments.clear();
  skeleton.reset();
  state.reset();
  stateData.reset();
  bounds.reset();
  currentAnimation = nullptr;
  sprite = source.sprite;
  if (!source.data) return;
  Init(source.data);
  for (size_t k = 0; k < source.state->tracks.size(); k++) {
    const TrackEntry* e = source.state->tracks[k].get();
    if (e && e->animation) SetAnimation(e->animation->name.c_str(), (int32_t)k);
  }
  // The skin belongs to the shared data, so the pointer itself can be shared. A source without a
  // skin has to clear the default one that Init may have set.
  if (source.skeleton->skin) skeleton->SetSkin(source.skeleton->skin);
  else skeleton->skin = nullptr;
  skeleton->SetSlotsToSetupPose();
  // Copied in full so that this instance does not depend on the source's lifetime, and done before
  // the slots are filled because SetAttachment searches this list by name.
  for (const auto& a : source.attachments) attachments.push_back(std::make_unique<Attachment>(*a));
  for (size_t i = 0; i < source.skeleton->slots.size(); i++) {
    const Slot& s = source.skeleton->slots[i];
    // A slot the source shows empty is empty in the copy too.
    SetAttachment(s.data->name.c_str(), s.attachment ? s.attachment->name.c_str() : nullptr, false);
  }
  stateData->mixes = source.stateData->mixes;
  drawCollisionBoxes = source.drawCollisionBoxes;
  // Makes a nonzero x differ from the one passed to Pose below, so Pose does its full work and
  // does not take the placement as unchanged.
  skeleton->x = -source.skeleton->x;
  const Bone& root = source.skeleton->bones[0];
  // Pose multiplies the scale by the base scale, so the base is divided out first: a root scale of
  // 1 over a base of 0.5 passes 2, which Pose turns back into 1.
  Pose(source.frame, source.skeleton->x, source.skeleton->y, root.scaleX / baseScaleX, root.scaleY / baseScaleY,
       root.rotation, nullptr);
  dirty = false;
}

// Moves the animation by the difference between the stored frame and f instead of jumping to a
// time, then places the root. Nothing is stepped if the frame and placement match the last call
// and dirty is not set.
void CSkeletonInstance::Pose(int32_t f, float x, float y, float xscale, float yscale, float angle, void* instance) {
  if (!skeleton) return;
  // The root keeps positive scales and the sign goes to the flip flags below: xscale -2 with a
  // base of 0.5 gives a scale of 1 and flipX.
  const float sx = std::fabs(xscale * baseScaleX), sy = std::fabs(yscale * baseScaleY);
  Bone& root = skeleton->bones[0];
  const bool repose = dirty || f != frame || skeleton->x != x || skeleton->y != y || root.scaleX != sx ||
                      root.scaleY != sy || root.rotation != angle;
  if (repose) {
    // Is 0 for an empty track or one too short to round up to a frame. The animation is then not
    // advanced, but the placement still is.
    const int32_t m = GetFrameCount(0);
    if (m > 0 && currentAnimation) {
      const int32_t fm = WrapInt(f, m), sm = WrapInt(frame, m);
      int32_t d = fm - sm;
      // A step from the last frame to the first counts as one forward. With m = 30, going from 29
      // to 30 wraps to 0 and d = -29 becomes 1. Going from 29 to 28 stays -1 and plays backwards.
      if (sm - fm >= m - 1) d += m;
      // Frames to seconds: one frame of a 30-frame, 1 second animation advances the state by 1/30
      // s.
      state->Update((float)((double)d / m * currentAnimation->duration));
      state->Apply(*skeleton);
    }
    frame = f;
    skeleton->x = x, skeleton->y = y;
    skeleton->flipX = xscale * baseScaleX < 0;
    skeleton->flipY = yscale * baseScaleY < 0;
    // Written after Apply, so values the animation sets on the root do not replace the caller's
    // placement.
    root.scaleX = sx, root.scaleY = sy;
    root.rotation = angle;
    dirty = false;
  }
  // With nothing changed and no instance to notify, the transforms and bounds of the last call
  // still hold.
  if (!repose && !instance) return;
  // Raised after the pose is applied and before the bounds are computed, so bones the script
  // changes in this event are reflected in both the drawing and the bounds.
  if (instance && g_Hooks.performOtherEvent) g_Hooks.performOtherEvent(instance, kSkeletonAnimationUpdateEvent);
  UpdateBounds();
}

void CSkeletonInstance::UpdateBounds() {
  // The bounds are computed from the skeleton's world transforms, so these must be refreshed
  // first.
  skeleton->UpdateWorldTransform();
  bounds->Update(*skeleton, true);
}

// Walks the slots in draw order and writes their regions and meshes as triangle lists, using the
// world transforms as they stand; the caller has to update them first. Blend and dark tint states
// are changed as slots need them and put back at the end.
void CSkeletonInstance::DrawAttachments(uint32_t colour, float alpha) const {
  if (!skeleton) return;
  std::vector<float> world, clipped;
  float corners[8];
  SkeletonClipper clipper;
  const float z = g_DrawDepth;
  const Colour tint = DrawTint(*skeleton, colour, alpha);
  bool darkOn = false;
  // The script's blend factors: normal slots of straight-alpha pages draw
  // with them, and they come back when the skeleton is drawn.
  const uint32_t saved[4] = {g_RenderStates.GetRenderState(kRenderSrcBlend), g_RenderStates.GetRenderState(kRenderDestBlend),
                             g_RenderStates.GetRenderState(kRenderSrcBlendAlpha),
                             g_RenderStates.GetRenderState(kRenderDestBlendAlpha)};
  bool changed = false;
  // Sets the factors for one slot. When the slot uses the script's own blend mode, the saved
  // factors are restored, but only if an earlier slot had changed them.
  auto setBlend = [&](BlendMode mode, bool pma) {
    uint32_t src, dst;
    if (!SlotBlendFactors(mode, pma, &src, &dst)) {
      if (!changed) return;
      src = saved[0], dst = saved[1];
      g_RenderStates.SetRenderState(kRenderSrcBlendAlpha, saved[2]);
      g_RenderStates.SetRenderState(kRenderDestBlendAlpha, saved[3]);
    } else {
      g_RenderStates.SetRenderState(kRenderSrcBlendAlpha, src);
      g_RenderStates.SetRenderState(kRenderDestBlendAlpha, dst);
      changed = true;
    }
    g_RenderStates.SetRenderState(kRenderSrcBlend, src);
    g_RenderStates.SetRenderState(kRenderDestBlend, dst);
  };
  // Writes a triangle list of (x, y, u, v) vertices, as many at a time as
  // the batch takes.
  auto emit = [&](CTexture* texture, uint32_t argb, const float* v, size_t count) {
    // Rounded down to a multiple of three so no triangle is split between two batches: a limit of
    // 1000 gives 999.
    const size_t most = (size_t)Graphics_GetMaxVerts() / 3 * 3;
    for (size_t done = 0; done < count;) {
      const size_t n = std::min(most, count - done);
      auto* out = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, texture, 24, (int32_t)n));
      // If the batch gives no room, the remaining triangles of this attachment are dropped.
      if (!out) return;
      for (size_t i = 0; i < n; i++) {
        const float* p = v + (done + i) * 4;
        out[i] = TexturedVertex{p[0], p[1], z, argb, p[2], p[3]};
      }
      done += n;
    }
  };
  for (int32_t index : skeleton->drawOrder) {
    const Slot& slot = skeleton->slots[(size_t)index];
    const Attachment* a = slot.attachment;
    // An attachment on an inactive bone is not drawn, though its slot can still end a clip at the
    // bottom of the loop.
    const bool shown = a && skeleton->bones[(size_t)slot.bone].active;
    if (shown && a->type == AttachmentType::Clipping) {
      // One clip runs at a time; a clipping attachment met while another is active is ignored.
      if (!clipper.Active()) {
        Vertices_World(*a, *skeleton, slot, &world);
        clipper.Start(world, a->endSlot);
      }
      continue;
    }
    // Other attachment types, such as bounding boxes, put nothing on the screen.
    if (shown && (a->type == AttachmentType::Region || a->type == AttachmentType::Mesh)) {
      CTexture* texture = a->texture >= 0 ? GR_Texture_GetNative(a->texture) : nullptr;
      const uint32_t argb = VertexColour(slot, *a, tint);
      // A slot with a dark colour draws with the two-colour tint.
      if (slot.data->hasDark) {
        const float dark[3] = {slot.dark.r, slot.dark.g, slot.dark.b};
        Graphics_SetDarkTint(dark, a->pma);
        // Remembers that the tint is on, so it is switched off once, at the next drawn slot
        // without a dark colour or after the loop.
        darkOn = true;
      } else if (darkOn) {
        Graphics_SetDarkTint(nullptr, false);
        darkOn = false;
      }
      // While no slot has touched the blend state, normal slots on straight-alpha pages need no
      // state calls.
      if (changed || a->pma || slot.data->blend != BlendMode::Normal) setBlend(slot.data->blend, a->pma);
      // Two triangles, 1-2-3 and 3-0-1, that share the edge between corners 1 and 3.
      static const uint16_t kQuad[6] = {1, 2, 3, 3, 0, 1};  // corners BL 0, UL 1, UR 2, BR 3
      const float* xy;
      const float* uvs;
      const uint16_t* tris;
      size_t count;
      if (a->type == AttachmentType::Region) {
        Region_WorldVertices(*a, skeleton->bones[(size_t)slot.bone], corners);
        xy = corners, uvs = a->uvs, tris = kQuad, count = 6;
      } else {
        Vertices_World(*a, *skeleton, slot, &world);
        xy = world.data(), uvs = a->meshUVs.data(), tris = a->triangles.data(), count = a->triangles.size();
      }
      if (clipper.Active()) {
        // The clipper takes its vertices as a vector, so the region's four corners are copied into
        // the one meshes use.
        if (a->type == AttachmentType::Region) world.assign(corners, corners + 8);
        clipper.ClipTriangles(world, uvs, tris, count, &clipped);
        // The clipped output has four floats per vertex, x, y, u and v, hence the division.
        // Clipping can change the number of triangles, so emit splits the result into batches.
        emit(texture, argb, clipped.data(), clipped.size() / 4);
      } else if (a->type == AttachmentType::Region) {
        // Unclipped: straight into the batch (a region's six corners unrolled).
        auto* out = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, texture, 24, 6));
        if (out) {
          for (int i = 0; i < 6; i++) {
            const int c = kQuad[i];
            out[i] = TexturedVertex{corners[c * 2], corners[c * 2 + 1], z, argb, a->uvs[c * 2], a->uvs[c * 2 + 1]};
          }
        }
      } else if (count > 0 && count <= (size_t)Graphics_GetMaxVerts()) {
        auto* out = static_cast<TexturedVertex*>(Graphics_AllocVerts(kPrimitiveTriangleList, texture, 24, (int32_t)count));
        if (out) {
          for (size_t i = 0; i < count; i++) {
            // Indices are expanded into separate vertices: index 5 reads its position from xy[10]
            // and xy[11], and its texture coordinates from the same places in uvs.
            const size_t t = tris[i];
            out[i] = TexturedVertex{xy[t * 2], xy[t * 2 + 1], z, argb, uvs[t * 2], uvs[t * 2 + 1]};
          }
        }
      }
    }
    // Tested after the slot is drawn, so the end slot itself is still clipped. It also applies
    // when that slot is empty.
    if (clipper.Active() && clipper.EndSlot() == index) clipper.End();
  }
  if (darkOn) Graphics_SetDarkTint(nullptr, false);
  if (changed) {
    for (int i = 0; i < 4; i++) {
      // The order must match that of the saved array above.
      static const int kStates[4] = {kRenderSrcBlend, kRenderDestBlend, kRenderSrcBlendAlpha, kRenderDestBlendAlpha};
      g_RenderStates.SetRenderState(kStates[i], saved[i]);
    }
  }
}

// Outlines the overall box and then the polygons, using the bounds from the last update without
// refreshing them.
void CSkeletonInstance::DrawCollisionBoxes() const {
  if (!bounds) return;
  const SkeletonBounds& b = *bounds;
  GR_Draw_Line(b.minX, b.minY, b.minX, b.maxY);
  GR_Draw_Line(b.minX, b.maxY, b.maxX, b.maxY);
  GR_Draw_Line(b.maxX, b.maxY, b.maxX, b.minY);
  GR_Draw_Line(b.maxX, b.minY, b.minX, b.minY);
  for (const auto& poly : b.polygons) {
    const size_t n = poly.size() / 2;
    for (size_t i = 0; i < n; i++) {
      // The remainder joins the last point to the first: with four points, i = 3 gives j = 0.
      const size_t j = (i + 1) % n;
      GR_Draw_Line(poly[i * 2], poly[i * 2 + 1], poly[j * 2], poly[j * 2 + 1]);
    }
  }
}

// Rounds the track's length to whole frames at the host's rate: 1.01 s at 30 gives 30. An
// animation shorter than half a frame gives 0, so callers must check before dividing by the
// result.
int32_t CSkeletonInstance::GetFrameCount(int32_t track) const {
  if (!state) return 0;
  const TrackEntry* e = state->Current(track);
  if (!e || !e->animation) return 0;
  return (int32_t)(e->animation->duration * FramesPerSecond() + 0.5);
}

// Gives the fractional frame within the loop, although the track's time keeps growing: 2.5 s into
// a 1 second animation at 30 frames per second is 75, which wraps to 15.
double CSkeletonInstance::GetFrame(int32_t track) const {
  const double fps = FramesPerSecond();
  if (!state || fps <= 0) return 0;
  const TrackEntry* e = state->Current(track);
  if (!e || !e->animation) return 0;
  return FlooredMod(e->time * fps, e->animation->duration * fps);
}

void CSkeletonInstance::SetFrame(int32_t track, double f) {
  const double fps = FramesPerSecond();
  if (!state || fps <= 0) return;
  TrackEntry* e = state->Current(track);
  if (!e || !e->animation) return;
  // The reverse of GetFrame: frame 45 of a 1 second animation at 30 frames per second wraps to 15
  // and sets the time to 0.5 s.
  e->time = (float)(FlooredMod(f, e->animation->duration * fps) / fps);
  // Makes the next Pose apply the new time even if the placement is the same. The stored frame is
  // not changed here, so that Pose still adds its own frame difference to this time.
  dirty = true;
}

// Starts a looping animation on a track. A null name means the first animation and is accepted for
// track 0 alone; an unknown name leaves the track as it was.
void CSkeletonInstance::SetAnimation(const char* name, int32_t track) {
  if (!data || !state) return;
  const Animation* a = nullptr;
  if (!name) {
    if (track != 0 || data->animations.empty()) return;
    a = &data->animations[0];
  } else {
    a = data->FindAnimation(name);
  }
  if (!a) return;
  if (!state->SetAnimation(track, a, true)) return;
  // Track 0 is the one Pose measures frames by, so starting it resets the stored frame. Other
  // tracks are advanced by the same time step.
  if (track == 0) currentAnimation = a, frame = 0;
}

// A track number outside the existing tracks is ignored. Once track 0 is cleared its frame count
// is 0, so Pose stops advancing the animation.
void CSkeletonInstance::ClearTrack(int32_t track) {
  if (state && track >= 0 && (size_t)track < state->tracks.size()) state->ClearTrack(track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
  if (!data || !from || !to) return;
  const Animation *a = data->FindAnimation(from), *b = data->FindAnimation(to);
  // Both names must exist; otherwise the mix is left as it was.
  if (a && b) stateData->SetMix(a, b, duration);
}

// A null name selects the default skin and an unknown one changes nothing. Otherwise the slots
// return to their setup pose, which also drops attachments set by hand.
void CSkeletonInstance::SetSkin(const char* name) {
  if (!skeleton) return;
  if (!name) {
    if (data->defaultSkin >= 0) skeleton->SetSkin(data->skins[(size_t)data->defaultSkin].get());
  } else if (!skeleton->SetSkin(name)) {
    return;
  }
  skeleton->SetSlotsToSetupPose();
}

// The attachments are held through unique_ptr, so the pointer returned stays valid when the list
// grows, and slots can keep it.
const Attachment* CSkeletonInstance::SpriteAttachment(const std::string& name) const {
  for (const auto& a : attachments)
    if (a->name == name) return a.get();
  return nullptr;
}

// A null name empties the slot. Otherwise the skins of the sprite are searched in order, not just
// the one worn, and then the sprite-made attachments. With spriteMadeOnly the skins are passed
// over. A name found nowhere leaves the slot unchanged.
void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool spriteMadeOnly) {
  if (!skeleton || !slotName) return;
  const int32_t slot = skeleton->FindSlot(slotName);
  if (slot < 0) return;
  if (!name) {
    skeleton->SetAttachment(slot, nullptr);
    return;
  }
  if (!spriteMadeOnly) {
    for (const auto& skin : data->skins) {
      if (const Attachment* a = skin->Find(slot, name)) {
        skeleton->SetAttachment(slot, a);
        return;
      }
    }
  }
  if (const Attachment* a = SpriteAttachment(name)) skeleton->SetAttachment(slot, a);
}

std::string CSkeletonInstance::GetAnimationName(int32_t track) const {
  const TrackEntry* e = state ? state->Current(track) : nullptr;
  return e && e->animation ? e->animation->name : "";
}

std::string CSkeletonInstance::GetSkinName() const { return skeleton && skeleton->skin ? skeleton->skin->name : ""; }

// An unknown slot and an empty one both give an empty string.
std::string CSkeletonInstance::GetAttachmentName(const char* slotName) const {
  if (!skeleton || !slotName) return "";
  const int32_t slot = skeleton->FindSlot(slotName);
  if (slot < 0 || !skeleton->slots[(size_t)slot].attachment) return "";
  return skeleton->slots[(size_t)slot].attachment->name;
}

// Looks the animation up by name in the shared data, so it need not be playing on a track.
double CSkeletonInstance::GetAnimationDuration(const char* name) const {
  const Animation* a = data && name ? data->FindAnimation(name) : nullptr;
  if (!a) {
    g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
    return 0;
  }
  return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const {
  const Animation* a = data && name ? data->FindAnimation(name) : nullptr;
  if (!a) {
    g_DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
    return 0;
  }
  // Rounded in the same way as GetFrameCount, so both give the same number for one animation.
  return (int32_t)(a->duration * FramesPerSecond() + 0.5);
}

// ---- attachments, bones and bounds ----

const char* CSkeletonInstance::FindAttachment(const char* slotName, const char* name) const {
  // Returns the caller's own name pointer when the attachment exists, so the result lives as long
  // as that string. Sprite-made attachments are not tied to a slot and are found even when the
  // slot is unknown.
  if (!data || !name) return nullptr;
  const int32_t slot = slotName ? data->FindSlot(slotName) : -1;
  if (slot >= 0)
    for (const auto& skin : data->skins)
      if (skin->Find(slot, name)) return name;
  return SpriteAttachment(name) ? name : nullptr;
}

bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, CSprite* sprite_, int32_t f, float x, float y,
                                                   float xscale, float yscale, float rotation) {
  // Makes a region attachment out of one frame of an ordinary sprite. It is added to this
  // instance's list but not shown; SetAttachment puts it on a slot by name.
  if (!sprite_ || !name) return false;
  if (!sprite_->HasItems() || sprite_->frameCount < 1) {
    g_DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", sprite_->name ? sprite_->name : "");
    return false;
  }
  const TPageEntry* item = sprite_->FrameItem(Sprite_WrapFrame(f, sprite_->frameCount));
  if (!item) {
    g_DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", sprite_->name ? sprite_->name : "");
    return false;
  }
  const int32_t texture = item->texturePage;
  const TextureEntry* entry = GR_Texture_GetEntry(texture);
  // Without a texture entry the factors are 0, so the texture coordinates all become 0.
  const float tu = entry ? entry->inverseWidth : 0.0f, tv = entry ? entry->inverseHeight : 0.0f;
  auto a = std::make_unique<Attachment>();
  a->type = AttachmentType::Region;
  a->name = a->path = name;
  a->texture = texture;
  AtlasRegion& r = a->region;
  r.name = name;
  r.width = r.originalWidth = sprite_->width;
  r.height = r.originalHeight = sprite_->height;
  // Page pixels to texture coordinates: a source x of 64 on a page 256 wide gives 0.25.
  r.u = (float)item->sourceX * tu;
  r.v = (float)item->sourceY * tv;
  r.u2 = (float)(item->sourceX + item->sourceWidth) * tu;
  r.v2 = (float)(item->sourceY + item->sourceHeight) * tv;
  a->width = (float)sprite_->width, a->height = (float)sprite_->height;
  a->x = x, a->y = y, a->scaleX = xscale, a->scaleY = yscale, a->rotation = rotation;
  // Must follow the size, position, scale and rotation above, since it derives the corner offsets
  // from them.
  a->UpdateOffsets();
  // A later attachment of the same name replaces the earlier for lookups by
  // name; slots showing the earlier keep it until changed.
  attachments.push_back(std::move(a));
  return true;
}

namespace {
bool FillBoneMap(int32_t map, const std::vector<std::pair<const char*, double>>& values, const char* parent) {
  CDsLock lock;
  CDS_Map* m = g_DsMaps.Get(map);
  if (!m) return false;
  for (const auto& [key, value] : values) m->AddPair(key, value, nullptr);
  // A bone without a parent gets no "parent" key, so scripts can recognise the root by its
  // absence.
  if (parent) m->AddPair("parent", 0.0, parent);
  return true;
}

// Passes to apply the values whose keys are in the map and skips the others, so a map with just
// "angle" changes the angle alone. Returns false when the id names no map.
template <typename Fn>
bool ReadBoneMap(int32_t map, Fn&& apply) {
  CDsLock lock;
  CDS_Map* m = g_DsMaps.Get(map);
  if (!m) return false;
  for (const char* key : {"length", "x", "y", "angle", "xscale", "yscale"}) {
    RValue k;
    RValue_InitString(&k, key);
    DsMapEntry* e = m->Find(&k);
    RValue_Free(&k);
    // The entry points into the map, so it is read while the lock is still held.
    if (e) apply(std::string(key), (float)RValue_ToReal(&e->value));
  }
  return true;
}
}  // namespace

// Reports the setup values from the shared data, whereas GetBoneState reports this instance's
// current pose. One index serves both bone arrays.
bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t map) const {
  if (!skeleton || !boneName) return false;
  const int32_t i = skeleton->FindBone(boneName);
  if (i < 0) return false;
  const BoneData& d = data->bones[(size_t)i];
  return FillBoneMap(map, {{"length", d.length}, {"x", d.x}, {"y", d.y}, {"angle", d.rotation}, {"xscale", d.scaleX}, {"yscale", d.scaleY}},
                     d.parent >= 0 ? data->bones[(size_t)d.parent].name.c_str() : nullptr);
}

bool CSkeletonInstance::GetBoneState(const char* boneName, int32_t map) const {
  if (!skeleton || !boneName) return false;
  const int32_t i = skeleton->FindBone(boneName);
  if (i < 0) return false;
  // The world values are those of the last transform update; nothing is recomputed here.
  const Bone& b = skeleton->bones[(size_t)i];
  return FillBoneMap(map,
                     {{"x", b.x}, {"y", b.y}, {"angle", b.rotation}, {"xscale", b.scaleX}, {"yscale", b.scaleY},
                      {"worldX", b.worldX}, {"worldY", b.worldY}, {"appliedAngle", b.appliedRotation},
                      {"worldSignX", b.worldSignX}, {"worldSignY", b.worldSignY}},
                     b.parent >= 0 ? data->bones[(size_t)b.parent].name.c_str() : nullptr);
}

bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t map) {
  if (!skeleton || !boneName) return false;
  const int32_t i = skeleton->FindBone(boneName);
  if (i < 0) return false;
  // The setup values are shared by every instance of the sprite, as the data
  // is: a change shows in all of them.
  BoneData& d = const_cast<BoneData&>(data->bones[(size_t)i]);
  // The base scale was taken from the root in Init, so a new root scale set here does not alter
  // the one Pose uses in existing instances.
  return ReadBoneMap(map, [&](const std::string& key, float v) {
    if (key == "length") d.length = v;
    else if (key == "x") d.x = v;
    else if (key == "y") d.y = v;
    else if (key == "angle") d.rotation = v;
    else if (key == "xscale") d.scaleX = v;
    else if (key == "yscale") d.scaleY = v;
  });
}

// Changes the bone's local values for this instance; the world values follow at the next transform
// update. On the root, a later Pose that does its full work writes the placement over them.
bool CSkeletonInstance::SetBoneState(const char* boneName, int32_t map) {
  if (!skeleton || !boneName) return false;
  const int32_t i = skeleton->FindBone(boneName);
  if (i < 0) return false;
  Bone& b = skeleton->bones[(size_t)i];
  return ReadBoneMap(map, [&](const std::string& key, float v) {
    if (key == "x") b.x = v;
    else if (key == "y") b.y = v;
    else if (key == "angle") b.rotation = v;
    else if (key == "xscale") b.scaleX = v;
    else if (key == "yscale") b.scaleY = v;
  });
}

bool CSkeletonInstance::GetMinMax(float out[4]) {
  if (!skeleton || !bounds) return false;
  // Recomputed first, so bones changed since the last Pose are counted.
  UpdateBounds();
  if (bounds->polygons.empty()) return false;
  out[0] = bounds->minX, out[1] = bounds->minY, out[2] = bounds->maxX, out[3] = bounds->maxY;
  return true;
}

int32_t CSkeletonInstance::GetBoundsCount() {
  if (!skeleton || !bounds) return 0;
  UpdateBounds();
  return (int32_t)bounds->polygons.size();
}

bool CSkeletonInstance::GetBounds(int32_t index, std::string* name, std::vector<float>* points) {
  if (!skeleton || !bounds) return false;
  UpdateBounds();
  // The index is checked after the update, because the number of polygons can change with the
  // pose. Boxes and polygons share one index.
  if (index < 0 || (size_t)index >= bounds->polygons.size()) return false;
  *name = bounds->boxes[(size_t)index]->name;
  *points = bounds->polygons[(size_t)index];
  return true;
}

bool CSkeletonInstance::GetBoundingBox(int32_t rect[4], int32_t f, float x, float y, float xscale, float yscale,
                                       float angle) {
  if (!skeleton || !bounds) return false;
  // This moves the instance to the given frame and placement and leaves it there, as the collision
  // tests below do too. The null instance means no update event is raised.
  Pose(f, x, y, xscale, yscale, angle, nullptr);
  UpdateBounds();
  if (bounds->polygons.empty()) return false;
  // Adds a half before truncating, so 10.6 becomes 11.
  rect[0] = (int32_t)(bounds->minX + 0.5f);
  rect[1] = (int32_t)(bounds->minY + 0.5f);
  rect[2] = (int32_t)(bounds->maxX + 0.5f);
  rect[3] = (int32_t)(bounds->maxY + 0.5f);
  return true;
}

// ---- collisions ----

bool CSkeletonInstance::CollidePoint(const Placement& at, float px, float py) {
  // The polygons are tested directly in room coordinates, since Pose has already placed the
  // skeleton at the given position.
  if (!skeleton) return false;
  Pose(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle, nullptr);
  UpdateBounds();
  return bounds->ContainsPoint(px, py) >= 0;
}

bool CSkeletonInstance::CollideLine(const Placement& at, float x1, float y1, float x2, float y2) {
  if (!skeleton) return false;
  Pose(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle, nullptr);
  UpdateBounds();
  // A segment wholly inside a polygon crosses no edge but still touches it.
  return AnyPolygonCrosses(*bounds, x1, y1, x2, y2) || bounds->ContainsPoint(x1, y1) >= 0;
}

bool CSkeletonInstance::CollideRectangle(const Placement& at, float left, float top, float right, float bottom) {
  if (!skeleton) return false;
  Pose(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle, nullptr);
  UpdateBounds();
  const SkeletonBounds& b = *bounds;
  // The first test is the rectangle's diagonal and the other four are its sides.
  if (AnyPolygonCrosses(b, left, top, right, bottom) || AnyPolygonCrosses(b, left, top, right, top) ||
      AnyPolygonCrosses(b, right, top, right, bottom) || AnyPolygonCrosses(b, right, bottom, left, bottom) ||
      AnyPolygonCrosses(b, left, bottom, left, top))
    return true;
  // No edge crosses: either one holds the other or they are apart. A
  // polygon inside the rectangle has its points in it; a rectangle inside a
  // polygon has its corner in it.
  const float l = std::min(left, right), r = std::max(left, right), t = std::min(top, bottom), bt = std::max(top, bottom);
  // One point per polygon is enough, since with no edge crossing the rectangle's sides a polygon
  // is wholly inside or wholly outside.
  for (const auto& poly : b.polygons)
    if (poly.size() >= 2 && poly[0] >= l && poly[0] <= r && poly[1] >= t && poly[1] <= bt) return true;
  return b.ContainsPoint(left, top) >= 0;
}

// Tests whole pixels where the ellipse's box and the skeleton's bounds overlap, and reports a hit
// at the first one that lies in both the ellipse and a polygon.
bool CSkeletonInstance::CollideEllipse(const Placement& at, float left, float top, float right, float bottom) {
  if (!skeleton) return false;
  Pose(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle, nullptr);
  UpdateBounds();
  const SkeletonBounds& b = *bounds;
  if (b.polygons.empty()) return false;
  const int32_t il = (int32_t)left, it = (int32_t)top, ir = (int32_t)right, ib = (int32_t)bottom;
  // Integer halves: left 10 and right 21 give a centre of 15 and a radius of 5.
  const int32_t cx = (il + ir) / 2, cy = (it + ib) / 2, rx = (ir - il) / 2, ry = (ib - it) / 2;
  // A zero radius would divide by zero below, so an ellipse less than two pixels wide or high does
  // not hit.
  if (rx == 0 || ry == 0) return false;
  const int32_t x0 = std::max((int32_t)b.minX, il), x1 = std::min((int32_t)b.maxX, ir);
  const int32_t y0 = std::max((int32_t)b.minY, it), y1 = std::min((int32_t)b.maxY, ib);
  for (int32_t py = y0; py <= y1; py++) {
    for (int32_t px = x0; px <= x1; px++) {
      // Converted to double before dividing; an integer division would cut the fractions off.
      const double ex = (double)(px - cx) / rx, ey = (double)(py - cy) / ry;
      if (ex * ex + ey * ey > 1.0) continue;
      if (b.ContainsPoint((float)px, (float)py) >= 0) return true;
    }
  }
  return false;
}

bool CSkeletonInstance::CollideSprite(const Placement& at, CSprite* other, const int32_t box[4], int32_t f,
                                      float ox, float oy, float oxs, float oys, float angle) {
  // Tests the whole pixels shared by the two boxes: each is mapped back into the other sprite's
  // frame, checked against its mask if there is one, and then against the polygons.
  if (!skeleton || !other || other->frameCount < 1) return false;
  Pose(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle, nullptr);
  UpdateBounds();
  const SkeletonBounds& b = *bounds;
  // Zero scales are refused here because the mapping below divides by them.
  if (b.polygons.empty() || oxs == 0 || oys == 0) return false;
  // Masks are asked for by frame only when there are masks: a sprite without
  // any counts as solid over its frame.
  other->UnpackMasks();
  const bool masked = other->precise && !other->masks.empty();
  const int32_t maskFrame = masked ? WrapInt(f, (int32_t)other->masks.size()) : 0;
  const int32_t x0 = std::max((int32_t)b.minX, box[0]), x1 = std::min((int32_t)b.maxX, box[2]);
  const int32_t y0 = std::max((int32_t)b.minY, box[1]), y1 = std::min((int32_t)b.maxY, box[3]);
  const double a = angle * kRad, cs = std::cos(a), sn = std::sin(a);
  for (int32_t py = y0; py <= y1; py++) {
    for (int32_t px = x0; px <= x1; px++) {
      const double dx = px - ox, dy = py - oy;
      // Undoes the other sprite's placement: rotate back, divide by the scale, then add the
      // origin. At 90 degrees and scale 1, a pixel 10 above the position lands 10 to the right of
      // the origin in the frame.
      const double fx = (dx * cs - dy * sn) / oxs + other->xOrigin, fy = (dy * cs + dx * sn) / oys + other->yOrigin;
      // Written as a negated test so that a NaN coordinate is skipped as well.
      if (!(fx >= 0 && fy >= 0 && fx < other->width && fy < other->height)) continue;
      if (masked && !other->MaskSolid(maskFrame, (int32_t)fx, (int32_t)fy)) continue;
      if (b.ContainsPoint((float)px, (float)py) >= 0) return true;
    }
  }
  return false;
}

// Places both skeletons and compares their polygons pairwise by edges, then by containment. Both
// instances keep the placements given here.
bool CSkeletonInstance::CollideSkeleton(const Placement& at, CSkeletonInstance& other, const Placement& otherAt) {
  if (!skeleton || !other.skeleton) return false;
  Pose(at.frame, at.x, at.y, at.xscale, at.yscale, at.angle, nullptr);
  UpdateBounds();
  other.Pose(otherAt.frame, otherAt.x, otherAt.y, otherAt.xscale, otherAt.yscale, otherAt.angle, nullptr);
  other.UpdateBounds();
  for (const auto& poly : other.bounds->polygons) {
    const size_t n = poly.size() / 2;
    for (size_t i = 0; i < n; i++) {
      const size_t j = (i + 1) % n;
      if (AnyPolygonCrosses(*bounds, poly[i * 2], poly[i * 2 + 1], poly[j * 2], poly[j * 2 + 1])) return true;
    }
  }
  // No edges cross: one polygon may still lie wholly inside the other.
  for (const auto& poly : other.bounds->polygons)
    if (poly.size() >= 2 && bounds->ContainsPoint(poly[0], poly[1]) >= 0) return true;
  // Containment is tried in both directions, as either skeleton's polygon may be the inner one;
  // with no edges crossing, one point per polygon decides it.
  for (const auto& poly : bounds->polygons)
    if (poly.size() >= 2 && other.bounds->ContainsPoint(poly[0], poly[1]) >= 0) return true;
  return false;
}
