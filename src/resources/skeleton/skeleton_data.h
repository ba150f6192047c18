// The skeleton runtime's data: texture atlases read from their text form and
// skeleton data read from its JSON form (the 3.x generation of both). Every
// count, index and length in either text is checked while it is read; damaged
// data is refused with the reason, never read past. What is read is what
// posing, drawing and the bounds use: bones with their transform modes, slots,
// skins (with the bones and constraints only they switch on), region, mesh,
// linked mesh, bounding-box, clipping, point and path attachments, IK,
// transform and path constraints, and keyed animations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace skeleton {

// ---- Atlas ----------------------------------------------------------------

struct AtlasPage {
  std::string name;
  int32_t width = 0, height = 0;  // pixels; from the page loader, else the "size" line
  int32_t texture = -1;           // texture id the page loader made, -1 for none
  bool pma = false;               // "pma: true": the image's colours are premultiplied by alpha
};

struct AtlasRegion {
  std::string name;
  int32_t page = 0;                      // index into the atlas's pages
  int32_t x = 0, y = 0;                  // top-left in the page, y downwards
  int32_t width = 0, height = 0;         // packed size, upright
  int32_t originalWidth = 0, originalHeight = 0;
  int32_t offsetX = 0, offsetY = 0;      // packed rectangle in the original, from its left and bottom
  bool rotate = false;                   // stored a quarter turn counter-clockwise
  int32_t index = -1;
  float u = 0, v = 0, u2 = 0, v2 = 0;
};

struct Atlas {
  std::vector<AtlasPage> pages;
  std::vector<AtlasRegion> regions;
  // The first region of that name, in file order; null when none.
  const AtlasRegion* FindRegion(const std::string& name) const;
};

// Called once per page as soon as its header has been read: may set the
// page's texture and its size (which then replaces the "size" line). The
// path is the page name joined to the atlas's folder.
using PageLoader = std::function<void(AtlasPage& page, const std::string& path)>;

// Reads an atlas text of `length` bytes. A page whose size is still 0 after
// its loader, or a region outside its page, refuses the atlas.
bool Atlas_Read(const char* text, size_t length, const std::string& folder, const PageLoader& loader, Atlas* out,
                std::string* error);

// The texture coordinates of a region from its place and its page's size.
void Region_SetUVs(AtlasRegion& region, int32_t pageWidth, int32_t pageHeight);

// ---- Skeleton data --------------------------------------------------------

enum class TransformMode : uint8_t { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };

struct BoneData {
  std::string name;
  int32_t parent = -1;
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  TransformMode mode = TransformMode::Normal;
  bool skinRequired = false;  // active only while the current skin lists it
};

struct Colour {
  float r = 1, g = 1, b = 1, a = 1;
};

enum class BlendMode : uint8_t { Normal, Additive, Multiply, Screen };

struct SlotData {
  std::string name;
  int32_t bone = 0;
  Colour colour;
  bool hasDark = false;
  Colour dark;
  bool hasAttachment = false;
  std::string attachment;  // the setup attachment's key in a skin
  BlendMode blend = BlendMode::Normal;
};

enum class AttachmentType : uint8_t { Region, Mesh, BoundingBox, Clipping, Point, Path };

struct Attachment {
  AttachmentType type = AttachmentType::Region;
  std::string name;  // its own name (the key by default)
  std::string path;  // the atlas region it shows (the name by default)
  Colour colour;
  // The page texture of its region, -1 for none (bounding boxes).
  int32_t texture = -1;
  bool pma = false;  // its page's colours are premultiplied by alpha

  // Region: placement on the bone and the original image's size.
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 32, height = 32;
  float offsets[8] = {};  // BL, UL, UR, BR in the bone's frame
  float uvs[8] = {};      // BL, UL, UR, BR
  // The region the attachment was made from, as read (for copies).
  AtlasRegion region;

  // Mesh and bounding box: the vertex array as read. Unweighted: x, y pairs;
  // weighted: per vertex a count n then n of (bone, x, y, weight), with the
  // bone indexes in `bones` and the rest in `vertices` (x, y, weight).
  int32_t vertexCount = 0;
  bool weighted = false;
  std::vector<int32_t> bones;    // weighted: n, then n bone indexes, per vertex
  std::vector<float> vertices;   // unweighted: 2 per vertex; weighted: 3 per entry
  int32_t deformLength = 0;      // numbers a deform key holds: 2 per vertex or per entry
  std::vector<float> meshUVs;    // page texture coordinates, 2 per vertex
  std::vector<float> regionUVs;  // mesh: the uvs as read, over the upright image
  std::vector<uint16_t> triangles;
  int32_t hull = 0;
  // Linked mesh: the mesh whose geometry it shares (set once the skins are
  // read) and whether deform keys of that mesh move it too.
  const Attachment* parentMesh = nullptr;
  bool inheritDeform = true;
  // The attachment whose deform keys apply to this one: itself, or the
  // parent mesh when it inherits deform.
  const Attachment* DeformSource() const { return parentMesh && inheritDeform ? parentMesh : this; }

  // Clipping: the slot after which clipping ends (-1: to the last slot).
  int32_t endSlot = -1;
  // Path: closed, lengths of each curve, constant speed.
  bool closed = false, constantSpeed = true;
  std::vector<float> lengths;

  // Region offsets from placement and region (called after either changes).
  void UpdateOffsets();
};

struct Skin {
  std::string name;
  // (slot index, key) -> attachment, in key order.
  std::map<std::pair<int32_t, std::string>, std::unique_ptr<Attachment>> attachments;
  // Skin-required bones and constraints this skin switches on (indexes).
  std::vector<int32_t> bones, ik, transform, path;
  Attachment* Find(int32_t slot, const std::string& key) const;
};

// Constraints share their place in the update order (`order`) and the skin
// switch; `bones` are the constrained bones, `target` the bone they follow.
struct ConstraintData {
  std::string name;
  int32_t order = 0;
  bool skinRequired = false;
  std::vector<int32_t> bones;
  int32_t target = 0;
};

struct IkConstraintData : ConstraintData {
  float mix = 1, softness = 0;
  int32_t bendDirection = 1;  // +1: bendPositive, -1 otherwise
  bool compress = false, stretch = false, uniform = false;
};

struct TransformConstraintData : ConstraintData {
  float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  bool local = false, relative = false;
};

// A path constraint's target is a slot (`target` holds its index) whose
// attachment is a path.
struct PathConstraintData : ConstraintData {
  enum class Position : uint8_t { Fixed, Percent } positionMode = Position::Percent;
  enum class Spacing : uint8_t { Length, Fixed, Percent } spacingMode = Spacing::Length;
  enum class Rotate : uint8_t { Tangent, Chain, ChainScale } rotateMode = Rotate::Tangent;
  float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct EventData {
  std::string name;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

struct Event {
  int32_t data = 0;  // index into the skeleton data's events
  float time = 0;
  int32_t intValue = 0;
  float floatValue = 0;
  std::string stringValue;
};

enum class TimelineType : uint8_t {
  Rotate, Translate, Scale, Shear, Colour, TwoColour, Attachment, Deform, DrawOrder, Event, Ik, TransformConstraint,
  PathPosition, PathSpacing, PathMix
};

// The shape of the interval from one key to the next.
struct Curve {
  enum Kind : uint8_t { Linear, Stepped, Bezier } kind = Linear;
  float samples[18] = {};  // the curve's points at u = 0.1 .. 0.9, x then y
  // Progress p (0..1) through the interval shaped by the curve.
  float Apply(float p) const;
  static Curve MakeBezier(float cx1, float cy1, float cx2, float cy2);
};

struct Timeline {
  TimelineType type = TimelineType::Rotate;
  int32_t target = 0;            // bone, slot or constraint index
  // IK keys: mix and softness in values (stride 2); per key the bend
  // direction, compress and stretch, which step rather than blend.
  std::vector<int8_t> bends;
  std::vector<uint8_t> compress, stretch;
  const Attachment* attachment = nullptr;  // deform: the attachment it changes
  std::vector<float> times;
  std::vector<float> values;     // numeric keys: stride values per key
  int32_t stride = 0;
  std::vector<Curve> curves;     // numeric keys: one per key
  std::vector<std::string> names;        // attachment keys: the key's name
  std::vector<uint8_t> hasName;          // attachment keys: 0 for no attachment
  std::vector<std::vector<int32_t>> orders;  // draw order keys: empty = setup order
  std::vector<std::vector<float>> deforms;   // deform keys: full arrays (see the reader)
  std::vector<Event> events;             // event keys
};

struct Animation {
  std::string name;
  float duration = 0;
  std::vector<Timeline> timelines;
};

struct SkeletonData {
  std::string name;  // for messages
  std::string version;
  std::vector<BoneData> bones;
  std::vector<SlotData> slots;
  std::vector<std::unique_ptr<Skin>> skins;
  int32_t defaultSkin = -1;
  std::vector<EventData> events;
  std::vector<Animation> animations;
  std::vector<IkConstraintData> ik;
  std::vector<TransformConstraintData> transforms;
  std::vector<PathConstraintData> paths;
  std::vector<std::string> warnings;  // one per skipped part

  int32_t FindBone(const std::string& name) const;
  int32_t FindSlot(const std::string& name) const;
  int32_t FindSkin(const std::string& name) const;
  int32_t FindIk(const std::string& name) const;
  int32_t FindTransform(const std::string& name) const;
  int32_t FindPath(const std::string& name) const;
  const Animation* FindAnimation(const std::string& name) const;
};

// Reads skeleton JSON of `length` bytes, finding attachments' regions in the
// atlas. A missing region, an unknown bone, slot or event, an index or length
// out of range or 4.x data refuse the whole text.
std::unique_ptr<SkeletonData> SkeletonData_Read(const char* text, size_t length, const Atlas& atlas,
                                                std::string* error);

}  // namespace skeleton
