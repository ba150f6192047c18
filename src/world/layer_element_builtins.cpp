// The background and sprite element built-ins.
#include "world/layer_element_builtins.h"

#include <type_traits>

#include "world/layer_builtin_args.h"
#include "world/room_services.h"

namespace {

using namespace layer_args;

// The readers of a setter's value, by the field's type.
uint8_t ReadFlag(RValue* args, int i) { return KvGB(args, i) ? 1 : 0; }
// Serves spriteIndex and blend. A reader paired in the table with a field of another type would
// still compile through an implicit conversion, so the pairing has to be kept right by hand.
int32_t ReadInt(RValue* args, int i) { return KvGI32(args, i); }
float ReadFloat(RValue* args, int i) { return KvGF(args, i); }

// A field as a script number: flags as 0 or 1, colours signed or unsigned as
// the built-in gives them.
template <typename V>
double AsNumber(V value, bool asUnsigned) {
  // A flag byte holding something other than 0 or 1, say 2, still reads as 1.
  if constexpr (std::is_same_v<V, uint8_t>) return value != 0 ? 1 : 0;
  // The cast to uint32_t before the widening decides how a colour with its top bit set comes out:
  // a stored -1 gives 4294967295 with asUnsigned and -1 without.
  if constexpr (std::is_same_v<V, int32_t>) return asUnsigned ? (double)(uint32_t)value : (double)value;
  return (double)value;
}

// The element and its separate data block can each be missing; both cases give null, so callers
// need a single test.
LayerBackgroundData* BackgroundData(RValue* args) {
  auto* element = ElementArg<LayerBackgroundElement>(args, 0, LayerElementType_Background);
  return element != nullptr ? element->data : nullptr;
}

LayerSpriteElement* SpriteElement(RValue* args) {
  return ElementArg<LayerSpriteElement>(args, 0, LayerElementType_Sprite);
}

// Setters: element id, value; nothing, silently, when the element is missing
// or of the other kind.
template <auto Field, auto Read>
LAYER_BUILTIN(F_BackgroundSet) {
  // The answer is set before any check and is not touched again: a setter gives -1 whether it
  // stored the value or not.
  SetReal(result, -1);
  if (!Count(argc, 2)) return;
  LayerBackgroundData* data = BackgroundData(args);
  // The value is converted before the null test, so whatever the conversion does with an odd
  // argument happens even when there is no element to change.
  const auto value = Read(args, 1);
  if (data != nullptr) data->*Field = value;
}

// Field and Read are template arguments, so the field is fixed at compile time and a further
// setter takes one table line and no new function.
template <auto Field, auto Read>
LAYER_BUILTIN(F_SpriteSet) {
  SetReal(result, -1);
  if (!Count(argc, 2)) return;
  LayerSpriteElement* sprite = SpriteElement(args);
  const auto value = Read(args, 1);
  if (sprite != nullptr) sprite->*Field = value;
}

// Getters: a wrong count leaves -1; a missing element or one of the other
// kind gives the field's default.
template <auto Field, int32_t Default, bool Unsigned = false>
LAYER_BUILTIN(F_BackgroundGet) {
  SetReal(result, -1);
  if (!Count(argc, 1)) return;
  LayerBackgroundData* data = BackgroundData(args);
  // A stored value that happens to equal Default gives the same answer as a missing element, so a
  // script cannot tell the two apart from this.
  SetReal(result, data != nullptr ? AsNumber(data->*Field, Unsigned) : Default);
}

template <auto Field, int32_t Default, bool Unsigned = false>
LAYER_BUILTIN(F_SpriteGet) {
  SetReal(result, -1);
  if (!Count(argc, 1)) return;
  LayerSpriteElement* sprite = SpriteElement(args);
  SetReal(result, sprite != nullptr ? AsNumber(sprite->*Field, Unsigned) : Default);
}

// A new element goes to the front of the layer; it is initialised when the
// target room is the room in play.
int32_t AddToTarget(CRoom* room, CLayer* layer, LayerElement* element) {
  return Layer_AddElement(room, layer, element, room == g_CurrentRoom);
}

// Arguments and layer are settled before anything is taken from the pool, so a failed lookup
// leaves no element or data block behind.
LAYER_BUILTIN(F_LayerBackgroundCreate) {
  SetReal(result, -1);
  if (!Count(argc, 2)) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg(room, args, 0);
  const int32_t sprite = KvGI32(args, 1);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_background_create() - could not find specified layer in current room");
    return;
  }
  LayerBackgroundElement* element = g_BackgroundElementPool.Take();
  // The data block is a separate cleared allocation that the element will point to, so a field not
  // named below starts as zero bytes.
  auto* data = static_cast<LayerBackgroundData*>(MM_AllocClear(sizeof(LayerBackgroundData)));
  data->visible = 1;
  data->foreground = 0;
  data->spriteIndex = sprite;
  data->htiled = data->vtiled = 0;
  data->xscale = data->yscale = 1.0f;
  // All bits set, which includes white in the low 24 bits; layer_background_get_blend reads it
  // back as -1 because that entry leaves Unsigned false.
  data->blend = -1;
  data->alpha = 1.0f;
  data->imageIndex = 0.0f;
  data->imageSpeed = 1.0f;
  data->speedType = 0;
  // Attached before AddToTarget, which may initialise the element at once and would otherwise do
  // so without its data.
  element->data = data;
  SetReal(result, AddToTarget(room, layer, element));
}

// Only the sprite index and position are set here; scale, angle, blend, alpha and animation speed
// stay as the pool's Take hands them over.
LAYER_BUILTIN(F_LayerSpriteCreate) {
  SetReal(result, -1);
  if (!Count(argc, 4)) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArg(room, args, 0);
  const float x = KvGF(args, 1);
  const float y = KvGF(args, 2);
  const int32_t sprite = KvGI32(args, 3);
  if (layer == nullptr) {
    g_DebugConsole->Output("layer_sprite_create() - could not find specified layer in current room\n");
    return;
  }
  LayerSpriteElement* element = g_SpriteElementPool.Take();
  element->spriteIndex = sprite;
  element->x = x;
  element->y = y;
  SetReal(result, AddToTarget(room, layer, element));
}

// Stored background elements carry their layer's name: the background of a
// stored background layer is the element named as its layer.
LAYER_BUILTIN(F_LayerBackgroundGetId) {
  SetReal(result, -1);
  if (!Count(argc, 1)) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  // Tested before the lookup because the layer is dereferenced for its name; an unnamed layer
  // answers -1.
  if (layer == nullptr || layer->name == nullptr) return;
  LayerElement* element = Layer_FindElementByName(layer, layer->name);
  if (element != nullptr && element->type == LayerElementType_Background) SetReal(result, element->id);
}

LAYER_BUILTIN(F_LayerSpriteGetId) {
  SetReal(result, -1);
  if (!Count(argc, 2)) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  const char* name = KvGS(args, 1);
  LayerElement* element = Layer_FindElementByName(layer, name);
  // Only the element the lookup returns is tested. If it is of another kind the answer stays -1,
  // with no further search for a sprite of the same name.
  if (element != nullptr && element->type == LayerElementType_Sprite) SetReal(result, element->id);
}

// 1 when the first element of the layer with that id is of the type.
void ElementExists(RValue& result, int argc, RValue* args, int32_t type) {
  // A wrong argument count therefore answers 0, the same as an element that is not there, where
  // the other built-ins of this group answer -1.
  SetReal(result, 0);
  if (!Count(argc, 2)) return;
  CLayer* layer = LayerArg(Layer_GetTargetRoom(), args, 0);
  const int32_t id = KvGI32(args, 1);
  LayerElement* element = Layer_FindElementInLayer(layer, id);
  if (element != nullptr && element->type == type) SetReal(result, 1);
}

LAYER_BUILTIN(F_LayerBackgroundExists) { ElementExists(result, argc, args, LayerElementType_Background); }
LAYER_BUILTIN(F_LayerSpriteExists) { ElementExists(result, argc, args, LayerElementType_Sprite); }

// Whatever element has the id goes, instances staying; an emptied dynamic
// layer goes with it.
LAYER_BUILTIN(F_LayerElementDestroy) {
  // Stays -1 whether or not something was destroyed; a script has to ask the exists built-ins to
  // find out.
  SetReal(result, -1);
  if (!Count(argc, 1)) return;
  Layer_DestroyElement(Layer_GetTargetRoom(), KvGI32(args, 0), true, false);
}

using B = LayerBackgroundData;
using S = LayerSpriteElement;

// Registered as self-checked because the routines test argc through Count themselves, after
// setting the answer a wrong count is to leave.
constexpr BuiltinDef Entry(const char* name, BuiltinRoutine routine, int16_t count) {
  return SelfChecked(name, routine, count, BUILTIN_FLAG_1);
}

// Both destroy names share one routine that does not look at the kind, so either removes an
// element of the other kind too. The getters' defaults describe a missing element, not a new one:
// a background created here has alpha 1, blend -1 and speed 1, while a missing one reads 0 for
// these three. Only layer_sprite_get_blend passes Unsigned.
const BuiltinDef kElementFunctions[] = {
    Entry("layer_background_create", F_LayerBackgroundCreate, 2),
    Entry("layer_sprite_create", F_LayerSpriteCreate, 4),
    Entry("layer_background_get_id", F_LayerBackgroundGetId, 1),
    Entry("layer_background_exists", F_LayerBackgroundExists, 2),
    Entry("layer_sprite_get_id", F_LayerSpriteGetId, 2),
    Entry("layer_sprite_exists", F_LayerSpriteExists, 2),
    Entry("layer_background_destroy", F_LayerElementDestroy, 1),
    Entry("layer_sprite_destroy", F_LayerElementDestroy, 1),
    Entry("layer_background_visible", F_BackgroundSet<&B::visible, ReadFlag>, 2),
    Entry("layer_background_change", F_BackgroundSet<&B::spriteIndex, ReadInt>, 2),
    Entry("layer_background_htiled", F_BackgroundSet<&B::htiled, ReadFlag>, 2),
    Entry("layer_background_vtiled", F_BackgroundSet<&B::vtiled, ReadFlag>, 2),
    Entry("layer_background_xscale", F_BackgroundSet<&B::xscale, ReadFloat>, 2),
    Entry("layer_background_yscale", F_BackgroundSet<&B::yscale, ReadFloat>, 2),
    Entry("layer_background_blend", F_BackgroundSet<&B::blend, ReadInt>, 2),
    Entry("layer_background_alpha", F_BackgroundSet<&B::alpha, ReadFloat>, 2),
    Entry("layer_background_index", F_BackgroundSet<&B::imageIndex, ReadFloat>, 2),
    Entry("layer_background_speed", F_BackgroundSet<&B::imageSpeed, ReadFloat>, 2),
    Entry("layer_sprite_change", F_SpriteSet<&S::spriteIndex, ReadInt>, 2),
    Entry("layer_sprite_index", F_SpriteSet<&S::imageIndex, ReadFloat>, 2),
    Entry("layer_sprite_speed", F_SpriteSet<&S::imageSpeed, ReadFloat>, 2),
    Entry("layer_sprite_xscale", F_SpriteSet<&S::xscale, ReadFloat>, 2),
    Entry("layer_sprite_yscale", F_SpriteSet<&S::yscale, ReadFloat>, 2),
    Entry("layer_sprite_angle", F_SpriteSet<&S::angle, ReadFloat>, 2),
    Entry("layer_sprite_blend", F_SpriteSet<&S::blend, ReadInt>, 2),
    Entry("layer_sprite_alpha", F_SpriteSet<&S::alpha, ReadFloat>, 2),
    Entry("layer_sprite_x", F_SpriteSet<&S::x, ReadFloat>, 2),
    Entry("layer_sprite_y", F_SpriteSet<&S::y, ReadFloat>, 2),
    Entry("layer_background_get_visible", F_BackgroundGet<&B::visible, 1>, 1),
    Entry("layer_background_get_sprite", F_BackgroundGet<&B::spriteIndex, -1>, 1),
    Entry("layer_background_get_htiled", F_BackgroundGet<&B::htiled, 0>, 1),
    Entry("layer_background_get_vtiled", F_BackgroundGet<&B::vtiled, 0>, 1),
    Entry("layer_background_get_xscale", F_BackgroundGet<&B::xscale, 1>, 1),
    Entry("layer_background_get_yscale", F_BackgroundGet<&B::yscale, 1>, 1),
    Entry("layer_background_get_blend", F_BackgroundGet<&B::blend, 0>, 1),
    Entry("layer_background_get_alpha", F_BackgroundGet<&B::alpha, 0>, 1),
    Entry("layer_background_get_index", F_BackgroundGet<&B::imageIndex, -1>, 1),
    Entry("layer_background_get_speed", F_BackgroundGet<&B::imageSpeed, 0>, 1),
    Entry("layer_sprite_get_sprite", F_SpriteGet<&S::spriteIndex, -1>, 1),
    Entry("layer_sprite_get_index", F_SpriteGet<&S::imageIndex, -1>, 1),
    Entry("layer_sprite_get_speed", F_SpriteGet<&S::imageSpeed, 0>, 1),
    Entry("layer_sprite_get_xscale", F_SpriteGet<&S::xscale, 1>, 1),
    Entry("layer_sprite_get_yscale", F_SpriteGet<&S::yscale, 1>, 1),
    Entry("layer_sprite_get_angle", F_SpriteGet<&S::angle, 0>, 1),
    Entry("layer_sprite_get_blend", F_SpriteGet<&S::blend, 0, true>, 1),
    Entry("layer_sprite_get_alpha", F_SpriteGet<&S::alpha, 0>, 1),
    Entry("layer_sprite_get_x", F_SpriteGet<&S::x, 0>, 1),
    Entry("layer_sprite_get_y", F_SpriteGet<&S::y, 0>, 1),
};

}  // namespace

void LayerElement_RegisterFunctions() { Builtins_Register(kElementFunctions); }
