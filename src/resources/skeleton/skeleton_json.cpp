// Skeleton JSON (3.x): bones, slots, skins with their attachments, events and
// animations. Object members are walked in file order (the JSON library keeps
// it), which is the order of animations and skins.
#include <json-c/json.h>

#include <cmath>
#include <limits>
#include <unordered_map>

#include "resources/skeleton/skeleton_data.h"

namespace skeleton {
namespace {

// Vertex and index counts past this are refused (mesh indexes are 16-bit).
constexpr int64_t kMaxVertices = 65535;
// Bones and constraints past these are refused: building the update order
// costs up to constraints x bones steps.
constexpr size_t kMaxBones = 16384, kMaxConstraints = 4096;

// Walks the parsed JSON tree and fills one SkeletonData, stopping at the first thing it can't
// accept. The small readers fetch and check single members; the section readers build on them and
// turn names into indexes. The sections have to run in the order bones, slots, constraints, skins,
// events, animations, because later ones look up names that earlier ones stored. Linked meshes
// wait in 'linked' until the skins have been read and LinkMeshes fills them in. The data, the
// atlas and the error string belong to the caller and must outlive the reader.
struct Reader {
  std::string* error;
  SkeletonData* data;
  const Atlas* atlas;

  // Returning false lets a check end with 'return Fail(...)'. The callers pass that false up
  // without a message of their own, so the first reason is the one kept. A null 'error' drops the
  // text but still refuses the data.
  bool Fail(const std::string& why) {
    if (error) *error = why;
    return false;
  }

  // json-c represents a JSON null as a null pointer, so a member set to null, an absent member and
  // a parent that is not an object all come back as nullptr. The result is borrowed from the tree
  // and is good only until the root is released.
  static json_object* Member(json_object* o, const char* key) {
    json_object* v = nullptr;
    if (o && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v)) return v;
    return nullptr;
  }
  static bool IsNumber(json_object* v) {
    return v && (json_object_is_type(v, json_type_double) || json_object_is_type(v, json_type_int));
  }
  // A number member; absent or null gives the default; another kind fails.
  bool Num(json_object* o, const char* key, float def, float* out, const std::string& where) {
    json_object* v = Member(o, key);
    // The comma stores the default first and then returns true; Str does the same.
    if (!v) return *out = def, true;
    if (!IsNumber(v)) return Fail(where + ": '" + key + "' is not a number");
    const double d = json_object_get_double(v);
    // 3.0e38 lies below the largest float, about 3.4e38, so the narrowing cast that follows can't
    // overflow.
    if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return Fail(where + ": '" + key + "' is out of range");
    *out = (float)d;
    return true;
  }
  // Goes through Num, so a fraction is accepted and cut towards zero: 2.7 gives 2 and -2.7 gives
  // -2.
  bool Int(json_object* o, const char* key, int32_t def, int32_t* out, const std::string& where) {
    float f;
    if (!Num(o, key, (float)def, &f, where)) return false;
    // The upper bound is exclusive because 2147483647 has no exact float; the nearest is
    // 2147483648, which no longer fits. Converting a float outside the int32 range is undefined,
    // so this test has to come before the cast.
    if (f < -2147483648.0f || f >= 2147483648.0f) return Fail(where + ": '" + key + "' is out of range");
    *out = (int32_t)f;
    return true;
  }
  // Through 'present' a caller can tell a missing text from an empty one, which is how a bone
  // without a name is refused while one named '' is taken. A null counts as missing.
  bool Str(json_object* o, const char* key, const std::string& def, std::string* out, const std::string& where,
           bool* present = nullptr) {
    json_object* v = Member(o, key);
    if (present) *present = v != nullptr;
    if (!v) return *out = def, true;
    if (!json_object_is_type(v, json_type_string)) return Fail(where + ": '" + key + "' is not a text");
    // The length is passed along, so a text with a zero character inside is copied whole instead
    // of being cut there.
    out->assign(json_object_get_string(v), (size_t)json_object_get_string_len(v));
    return true;
  }
  // Has no failing path, which is why callers ignore the result. json-c converts other kinds
  // itself, so the number 0 reads as false and 1 as true; absent or null gives the default.
  bool Bool(json_object* o, const char* key, bool def, bool* out) {
    json_object* v = Member(o, key);
    *out = v ? json_object_get_boolean(v) != 0 : def;
    return true;
  }
  // Takes two digits per channel, red first. With 6 digits the loop fills three parts and alpha
  // keeps its 1, so 'ff8000' gives 1, about 0.502, 0 and 1. The colour is written only after the
  // last digit has passed, so a failure leaves it as it was.
  bool Hex(const std::string& text, size_t digits, Colour* c, const std::string& where) {
    if (text.size() != digits) return Fail(where + ": colour '" + text + "' needs " + std::to_string(digits) + " hex digits");
    float part[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < digits / 2; i++) {
      int byte = 0;
      for (size_t k = 0; k < 2; k++) {
        const char ch = text[i * 2 + k];
        int d = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
        if (d < 0) return Fail(where + ": colour '" + text + "' is not hexadecimal");
        // The high digit comes first: '8' then '0' gives 8, then 8 * 16 + 0 = 128.
        byte = byte * 16 + d;
      }
      part[i] = (float)byte / 255.0f;
    }
    *c = Colour{part[0], part[1], part[2], part[3]};
    return true;
  }
  // An absent colour leaves *c alone, so whatever the caller put there beforehand is the default:
  // opaque white for a slot or an attachment, black for the dark half of a two-colour key.
  bool ColourMember(json_object* o, const char* key, size_t digits, Colour* c, const std::string& where, bool* present = nullptr) {
    std::string text;
    bool has = false;
    if (!Str(o, key, "", &text, where, &has)) return false;
    if (present) *present = has;
    if (!has) return true;
    return Hex(text, digits, c, where);
  }
  // Success with a null *out means the member was absent or null, so the caller has to test the
  // pointer before using it. Object keeps the same rule.
  bool Array(json_object* o, const char* key, json_object** out, const std::string& where) {
    *out = Member(o, key);
    if (*out && !json_object_is_type(*out, json_type_array)) return Fail(where + ": '" + key + "' is not an array");
    return true;
  }
  bool Object(json_object* o, const char* key, json_object** out, const std::string& where) {
    *out = Member(o, key);
    if (*out && !json_object_is_type(*out, json_type_object)) return Fail(where + ": '" + key + "' is not an object");
    return true;
  }
  // The caller must already know that arr is an array, as json_object_array_length is not meant
  // for other kinds. The vector is resized and overwritten, not appended to, and is left part
  // filled after a failure.
  bool Numbers(json_object* arr, std::vector<float>* out, const std::string& where) {
    const size_t n = json_object_array_length(arr);
    out->resize(n);
    for (size_t i = 0; i < n; i++) {
      json_object* v = json_object_array_get_idx(arr, i);
      if (!IsNumber(v)) return Fail(where + ": entry " + std::to_string(i) + " is not a number");
      const double d = json_object_get_double(v);
      if (!std::isfinite(d) || std::fabs(d) > 3.0e38) return Fail(where + ": entry " + std::to_string(i) + " is out of range");
      (*out)[i] = (float)d;
    }
    return true;
  }

  // Bone and slot indexes by name while reading (the lists can be long).
  std::unordered_map<std::string, int32_t> boneIndex, slotIndex;
  // Gives -1 for an unknown name. While Bones is still running the map holds just the bones read
  // so far, which is what makes a parent that comes later fail.
  int32_t BoneIndex(const std::string& name) const {
    const auto it = boneIndex.find(name);
    return it == boneIndex.end() ? -1 : it->second;
  }
  int32_t SlotIndex(const std::string& name) const {
    const auto it = slotIndex.find(name);
    return it == slotIndex.end() ? -1 : it->second;
  }

  // Linked meshes waiting for their parents.
  struct LinkedMesh {
    // Borrowed: the attachment is owned by a unique_ptr, and moving that pointer into the skin's
    // map does not move the attachment itself, so this address stays good until LinkMeshes uses
    // it.
    Attachment* mesh = nullptr;
    int32_t slot = 0;
    // An empty skin name stands for the default skin. The place in the file is kept as text
    // because LinkMeshes, which may still have to report a failure, no longer sees the JSON of
    // this attachment.
    std::string parent, skin, where;
  };
  std::vector<LinkedMesh> linked;

  // Page texture coordinates of a mesh from its uvs and region.
  static void MeshUVs(Attachment& a) {
    const AtlasRegion& r = a.region;
    const std::vector<float>& uv = a.regionUVs;
    // The uvs run from 0 to 1 over the upright image, so these two spans stretch them over the
    // region's rectangle on the page.
    const float du = r.u2 - r.u, dv = r.v2 - r.v;
    a.meshUVs.resize(uv.size());
    for (size_t i = 0; i + 1 < uv.size(); i += 2) {
      // For a rotated region the axes swap: the image's y picks the page u, and its x runs from
      // r.v2 back to r.v. The image corner (0, 0) lands on (r.u, r.v2) and (1, 1) on (r.u2, r.v),
      // the same corners UpdateOffsets gives a rotated region. Changing one of the two without the
      // other would turn meshes and regions differently.
      if (r.rotate) {
        a.meshUVs[i] = r.u + uv[i + 1] * du;
        a.meshUVs[i + 1] = r.v + dv - uv[i] * dv;
      } else {
        a.meshUVs[i] = r.u + uv[i] * du;
        a.meshUVs[i + 1] = r.v + uv[i + 1] * dv;
      }
    }
  }
  bool LinkMeshes();
  bool BoneList(json_object* o, const char* key, std::vector<int32_t>* out, const std::string& where);
  bool Constraints(json_object* root);
  bool SkinExtras(Skin& skin, json_object* s);
  bool Bones(json_object* root);
  bool Slots(json_object* root);
  bool Skins(json_object* root);
  bool SkinAttachments(Skin& skin, json_object* slots);
  bool ReadAttachment(json_object* o, const std::string& key, int32_t slot, const std::string& skinName,
                      std::unique_ptr<Attachment>* out);
  bool VertexArray(json_object* o, int32_t vertexCount, Attachment& a, const std::string& where);
  bool Events(json_object* root);
  bool Animations(json_object* root);
  bool ReadAnimation(json_object* o, Animation& anim);
  bool ReadCurve(json_object* key, Curve* c, const std::string& where);
  bool KeyTimes(json_object* keys, Timeline& t, const std::string& where, float* duration);
};

// Reads the bones in file order and gives each one its position as index, which slots,
// constraints, skins and weighted vertices then refer to. A parent has to come before its
// children, so a walk by rising index meets the parent first and no cycle can form. The first bone
// is the only root.
bool Reader::Bones(json_object* root) {
  json_object* bones = nullptr;
  if (!Array(root, "bones", &bones, "skeleton")) return false;
  if (!bones || json_object_array_length(bones) == 0) return Fail("skeleton: no bones");
  if (json_object_array_length(bones) > kMaxBones)
    return Fail("skeleton: more than " + std::to_string(kMaxBones) + " bones");
  for (size_t i = 0; i < json_object_array_length(bones); i++) {
    json_object* b = json_object_array_get_idx(bones, i);
    const std::string where = "bone " + std::to_string(i);
    if (!json_object_is_type(b, json_type_object)) return Fail(where + " is not an object");
    BoneData bd;
    bool hasName = false;
    if (!Str(b, "name", "", &bd.name, where, &hasName)) return false;
    if (!hasName) return Fail(where + " has no name");
    if (BoneIndex(bd.name) >= 0) return Fail("bone '" + bd.name + "' is named twice");
    const std::string w = "bone '" + bd.name + "'";
    std::string parent;
    bool hasParent = false;
    if (!Str(b, "parent", "", &parent, w, &hasParent)) return false;
    if (hasParent) {
      bd.parent = BoneIndex(parent);
      // Only earlier bones are in the map, so a bone that names itself fails here too, and so does
      // a first bone that names any parent.
      if (bd.parent < 0) return Fail(w + ": parent bone '" + parent + "' is unknown or comes later");
    } else if (i > 0) {
      return Fail(w + ": only the first bone may have no parent");
    }
    if (!Num(b, "length", 0, &bd.length, w) || !Num(b, "x", 0, &bd.x, w) || !Num(b, "y", 0, &bd.y, w) ||
        !Num(b, "rotation", 0, &bd.rotation, w) || !Num(b, "scaleX", 1, &bd.scaleX, w) ||
        !Num(b, "scaleY", 1, &bd.scaleY, w) || !Num(b, "shearX", 0, &bd.shearX, w) || !Num(b, "shearY", 0, &bd.shearY, w))
      return false;
    Bool(b, "skin", false, &bd.skinRequired);
    // This catches 4.x data even in a file that carries no version text, which SkeletonData_Read
    // lets through.
    if (Member(b, "inherit")) return Fail(w + ": 'inherit' is 4.x data, which is not supported (3.x JSON only)");
    std::string mode;
    bool hasMode = false;
    if (!Str(b, "transform", "normal", &mode, w, &hasMode)) return false;
    if (hasMode) {
      if (mode == "normal") bd.mode = TransformMode::Normal;
      else if (mode == "onlyTranslation") bd.mode = TransformMode::OnlyTranslation;
      else if (mode == "noRotationOrReflection") bd.mode = TransformMode::NoRotationOrReflection;
      else if (mode == "noScale") bd.mode = TransformMode::NoScale;
      else if (mode == "noScaleOrReflection") bd.mode = TransformMode::NoScaleOrReflection;
      else return Fail(w + ": unknown transform mode '" + mode + "'");
    } else {
      // The two flags count only when 'transform' is absent. Rotation without scale gives NoScale,
      // scale without rotation gives NoRotationOrReflection, and neither gives OnlyTranslation.
      bool inheritRotation = true, inheritScale = true;
      Bool(b, "inheritRotation", true, &inheritRotation);
      Bool(b, "inheritScale", true, &inheritScale);
      bd.mode = inheritRotation ? (inheritScale ? TransformMode::Normal : TransformMode::NoScale)
                                : (inheritScale ? TransformMode::NoRotationOrReflection : TransformMode::OnlyTranslation);
    }
    // The size before the push is the index the bone is about to get. The name also has to be
    // copied into the map before bd is moved from.
    boneIndex.emplace(bd.name, (int32_t)data->bones.size());
    data->bones.push_back(std::move(bd));
  }
  return true;
}

// Needs Bones to have run, since a slot stores its bone as an index. A skeleton without slots is
// accepted. File order becomes slot index order, which is also the order that draw order keys
// shift slots against.
bool Reader::Slots(json_object* root) {
  json_object* slots = nullptr;
  if (!Array(root, "slots", &slots, "skeleton")) return false;
  if (!slots) return true;
  for (size_t i = 0; i < json_object_array_length(slots); i++) {
    json_object* s = json_object_array_get_idx(slots, i);
    const std::string where = "slot " + std::to_string(i);
    if (!json_object_is_type(s, json_type_object)) return Fail(where + " is not an object");
    SlotData sd;
    bool has = false;
    if (!Str(s, "name", "", &sd.name, where, &has)) return false;
    if (!has) return Fail(where + " has no name");
    if (SlotIndex(sd.name) >= 0) return Fail("slot '" + sd.name + "' is named twice");
    const std::string w = "slot '" + sd.name + "'";
    std::string bone;
    if (!Str(s, "bone", "", &bone, w, &has)) return false;
    sd.bone = BoneIndex(bone);
    // A missing member reads as '', and a bone may really be named '', so 'has' is tested as well
    // as the index.
    if (!has || sd.bone < 0) return Fail(w + ": bone '" + bone + "' is unknown");
    if (!ColourMember(s, "color", 8, &sd.colour, w)) return false;
    // Only the presence of 'dark' sets hasDark; without it the dark colour keeps its initial value
    // and carries no meaning.
    if (!ColourMember(s, "dark", 6, &sd.dark, w, &sd.hasDark)) return false;
    json_object* att = Member(s, "attachment");
    // A null attachment means none, the same as leaving the member out. The key is not looked up
    // here because the skins are read later.
    if (att && !json_object_is_type(att, json_type_null)) {
      if (!Str(s, "attachment", "", &sd.attachment, w)) return false;
      sd.hasAttachment = true;
    }
    std::string blend;
    if (!Str(s, "blend", "normal", &blend, w)) return false;
    if (blend == "normal") sd.blend = BlendMode::Normal;
    else if (blend == "additive") sd.blend = BlendMode::Additive;
    else if (blend == "multiply") sd.blend = BlendMode::Multiply;
    else if (blend == "screen") sd.blend = BlendMode::Screen;
    else return Fail(w + ": unknown blend mode '" + blend + "'");
    slotIndex.emplace(sd.name, (int32_t)data->slots.size());
    data->slots.push_back(std::move(sd));
  }
  return true;
}

// Tells the two layouts apart by length alone. Two numbers per vertex mean plain x, y pairs; a
// weighted vertex takes at least five, a count and one group of four, so the two can't be
// confused. Four vertices need 8 numbers when unweighted and at least 20 when weighted. A count of
// 0 with an empty array is taken as unweighted.
bool Reader::VertexArray(json_object* o, int32_t vertexCount, Attachment& a, const std::string& where) {
  json_object* arr = nullptr;
  if (!Array(o, "vertices", &arr, where)) return false;
  if (!arr) return Fail(where + ": no vertices");
  std::vector<float> v;
  if (!Numbers(arr, &v, where + " vertices")) return false;
  a.vertexCount = vertexCount;
  if ((int64_t)v.size() == 2 * (int64_t)vertexCount) {
    a.weighted = false;
    a.vertices = std::move(v);
    a.deformLength = 2 * vertexCount;
    return true;
  }
  a.weighted = true;
  size_t i = 0;
  int32_t entries = 0;
  for (int32_t k = 0; k < vertexCount; k++) {
    if (i >= v.size()) return Fail(where + ": the weighted vertices end early (vertex " + std::to_string(k) + ")");
    const float nf = v[i++];
    // The count has to be whole and no larger than the number of bones before it is cast, so an
    // absurd value never reaches the size arithmetic below.
    if (nf < 1 || nf > (float)data->bones.size() || nf != std::floor(nf))
      return Fail(where + ": vertex " + std::to_string(k) + " has a bad bone count");
    const int32_t n = (int32_t)nf;
    // At this point i is at most v.size(), so the subtraction can't wrap. The test covers the
    // whole vertex, which is why the inner loop reads v[i] to v[i + 3] without checks of its own.
    if (v.size() - i < (size_t)n * 4) return Fail(where + ": the weighted vertices end early (vertex " + std::to_string(k) + ")");
    a.bones.push_back(n);
    for (int32_t j = 0; j < n; j++) {
      const float bf = v[i];
      if (bf < 0 || bf >= (float)data->bones.size() || bf != std::floor(bf))
        return Fail(where + ": vertex " + std::to_string(k) + " names bone index " + std::to_string(bf) + ", out of range");
      // 'bones' and 'vertices' grow in step: a vertex bound to bones 2 and 5 adds 2, 2, 5 to the
      // first and two groups of x, y, weight to the second. Anyone walking them has to advance
      // both together.
      a.bones.push_back((int32_t)bf);
      a.vertices.push_back(v[i + 1]);
      a.vertices.push_back(v[i + 2]);
      a.vertices.push_back(v[i + 3]);
      i += 4;
      entries++;
    }
  }
  // Numbers left over mean that vertexCount and the array disagree, so the array is refused
  // instead of being cut short.
  if (i != v.size()) return Fail(where + ": the vertex array holds " + std::to_string(v.size() - i) + " numbers too many");
  // Each bone entry has an x and y of its own, so deform numbers are counted per entry, not per
  // vertex: three vertices with two bones each give 12.
  a.deformLength = 2 * entries;
  return true;
}

// Builds one attachment and picks the members to read by its type. The name defaults to the key in
// the skin and the path to the name, so an attachment 'head' with neither looks for the atlas
// region 'head'. *out is set only at the end, so a failure hands nothing out. The slot must be a
// valid index, as it is used for the messages straight away.
bool Reader::ReadAttachment(json_object* o, const std::string& key, int32_t slot, const std::string& skinName,
                            std::unique_ptr<Attachment>* out) {
  const std::string where = "attachment '" + key + "' of slot '" + data->slots[(size_t)slot].name + "' in skin '" + skinName + "'";
  if (!json_object_is_type(o, json_type_object)) return Fail(where + " is not an object");
  if (Member(o, "sequence")) return Fail(where + ": 'sequence' is 4.x data, which is not supported (3.x JSON only)");
  std::string type;
  if (!Str(o, "type", "region", &type, where)) return false;
  auto a = std::make_unique<Attachment>();
  if (!Str(o, "name", key, &a->name, where)) return false;
  if (!Str(o, "path", a->name, &a->path, where)) return false;
  if (!ColourMember(o, "color", 8, &a->colour, where)) return false;
  // Has to run after the path is read, since the path is what it looks up. Region, texture and
  // alpha flag are copied, so the finished attachment holds no pointer into the atlas.
  auto region = [&]() -> bool {
    const AtlasRegion* r = atlas->FindRegion(a->path);
    if (!r) return Fail("Region not found: " + a->path);
    a->region = *r;
    a->texture = atlas->pages[(size_t)r->page].texture;
    a->pma = atlas->pages[(size_t)r->page].pma;
    return true;
  };
  if (type == "region") {
    a->type = AttachmentType::Region;
    if (!Num(o, "x", 0, &a->x, where) || !Num(o, "y", 0, &a->y, where) || !Num(o, "rotation", 0, &a->rotation, where) ||
        !Num(o, "scaleX", 1, &a->scaleX, where) || !Num(o, "scaleY", 1, &a->scaleY, where) ||
        !Num(o, "width", 32, &a->width, where) || !Num(o, "height", 32, &a->height, where))
      return false;
    if (!region()) return false;
    // Reads both the placement and the region, so it can only come after both have been filled in.
    a->UpdateOffsets();
  } else if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
    a->type = AttachmentType::Mesh;
    json_object *uvs = nullptr, *tris = nullptr;
    if (!Array(o, "uvs", &uvs, where) || !Array(o, "triangles", &tris, where)) return false;
    if (!uvs || !tris) return Fail(where + ": a mesh needs uvs and triangles");
    std::vector<float> uv, tri;
    if (!Numbers(uvs, &uv, where + " uvs") || !Numbers(tris, &tri, where + " triangles")) return false;
    if (uv.size() % 2 != 0) return Fail(where + ": the uvs hold an odd count of numbers");
    // Together with the index test below, this limit makes the uint16_t cast exact: with at most
    // 65535 vertices the highest index that passes is 65534.
    if ((int64_t)uv.size() / 2 > kMaxVertices) return Fail(where + ": too many vertices");
    const int32_t vc = (int32_t)(uv.size() / 2);
    if (tri.size() % 3 != 0) return Fail(where + ": the triangles are not whole (count not a multiple of 3)");
    for (float t : tri) {
      if (t < 0 || t >= (float)vc || t != std::floor(t)) return Fail(where + ": triangle index " + std::to_string(t) + " is out of range");
      a->triangles.push_back((uint16_t)t);
    }
    // Uses the count taken from the uvs, so a mesh has one uv pair for each vertex or its vertex
    // array is refused.
    if (!VertexArray(o, vc, *a, where)) return false;
    if (!Int(o, "hull", 0, &a->hull, where)) return false;
    if (a->hull < 0 || a->hull > vc) return Fail(where + ": hull count out of range");
    if (!region()) return false;
    // The uvs over the upright image are kept beside the page coordinates because a linked mesh
    // copies them and maps them onto a region of its own.
    a->regionUVs = std::move(uv);
    MeshUVs(*a);
  } else if (type == "linkedmesh" || type == "weightedlinkedmesh") {
    // The geometry comes from the parent once every skin is read.
    a->type = AttachmentType::Mesh;
    LinkedMesh link;
    link.slot = slot;
    if (!Str(o, "parent", "", &link.parent, where) || !Str(o, "skin", "", &link.skin, where)) return false;
    bool inherit = true;
    // 'deform' wins when it is present and 'ffd' is asked for only without it. With neither, the
    // mesh inherits.
    if (Member(o, "deform")) Bool(o, "deform", true, &inherit);
    else Bool(o, "ffd", true, &inherit);
    a->inheritDeform = inherit;
    // The region is the mesh's own, so it is found now; only the geometry has to wait for the
    // parent.
    if (!region()) return false;
    link.mesh = a.get();
    link.where = where;
    linked.push_back(std::move(link));
  } else if (type == "boundingbox" || type == "clipping" || type == "path") {
    a->type = type == "boundingbox" ? AttachmentType::BoundingBox
              : type == "clipping"  ? AttachmentType::Clipping
                                    : AttachmentType::Path;
    int32_t vc = 0;
    if (!Int(o, "vertexCount", 0, &vc, where)) return false;
    if (vc < 0 || vc > kMaxVertices) return Fail(where + ": vertexCount out of range");
    // An empty path or clipping polygon may leave its vertices out.
    const bool empty = vc == 0 && a->type != AttachmentType::BoundingBox && !Member(o, "vertices");
    // VertexArray refuses a missing array, so a bounding box without vertices fails even with a
    // count of 0. An empty path or clipping polygon skips the call and keeps zero vertices and a
    // deform length of 0.
    if (!empty && !VertexArray(o, vc, *a, where)) return false;
    if (a->type == AttachmentType::Clipping) {
      std::string end;
      bool hasEnd = false;
      if (!Str(o, "end", "", &end, where, &hasEnd)) return false;
      if (hasEnd) {
        // The slot list is complete by now, so the end slot may come before or after the clipping
        // slot in the file.
        a->endSlot = SlotIndex(end);
        if (a->endSlot < 0) return Fail(where + ": end slot '" + end + "' is unknown");
      }
    } else if (a->type == AttachmentType::Path) {
      Bool(o, "closed", false, &a->closed);
      Bool(o, "constantSpeed", true, &a->constantSpeed);
      json_object* lengths = nullptr;
      if (!Array(o, "lengths", &lengths, where)) return false;
      if (lengths && !Numbers(lengths, &a->lengths, where + " lengths")) return false;
    }
  } else if (type == "point") {
    a->type = AttachmentType::Point;
    // A point has a placement but looks up no region, so its texture stays -1 and its offsets are
    // not worked out.
    if (!Num(o, "x", 0, &a->x, where) || !Num(o, "y", 0, &a->y, where) || !Num(o, "rotation", 0, &a->rotation, where))
      return false;
  } else {
    return Fail(where + ": unknown attachment type '" + type + "'");
  }
  *out = std::move(a);
  return true;
}

// Walks two levels, slot name and then key. The key, not the attachment's own name, is what goes
// into the map, and it is also what linked meshes and deform timelines use in Skin::Find.
bool Reader::SkinAttachments(Skin& skin, json_object* slots) {
  if (!json_object_is_type(slots, json_type_object)) return Fail("skin '" + skin.name + "' is not an object");
  json_object_object_foreach(slots, slotName, entries) {
    const int32_t slot = SlotIndex(slotName);
    if (slot < 0) return Fail("skin '" + skin.name + "': slot '" + std::string(slotName) + "' is unknown");
    if (!json_object_is_type(entries, json_type_object))
      return Fail("skin '" + skin.name + "': slot '" + std::string(slotName) + "' is not an object");
    json_object_object_foreach(entries, key, value) {
      std::unique_ptr<Attachment> a;
      if (!ReadAttachment(value, key, slot, skin.name, &a)) return false;
      if (a) skin.attachments[{slot, std::string(key)}] = std::move(a);
    }
  }
  return true;
}

// Runs once, after the last skin, because a parent may sit in any skin, including one that comes
// later in the file. The geometry is copied into each linked mesh, while parentMesh points at an
// attachment owned by a skin of the same data.
bool Reader::LinkMeshes() {
  // A parent may itself be a linked mesh: passes until none is left waiting.
  std::vector<LinkedMesh> waiting = std::move(linked);
  while (!waiting.empty()) {
    std::vector<LinkedMesh> later;
    for (LinkedMesh& link : waiting) {
      // Without a skin name the parent is looked for in the default skin. That index is -1 when no
      // skin is named 'default', which then fails just as an unknown name does.
      const int32_t skinIndex = link.skin.empty() ? data->defaultSkin : data->FindSkin(link.skin);
      if (skinIndex < 0)
        return Fail(link.where + ": skin '" + (link.skin.empty() ? "default" : link.skin) + "' is unknown");
      const Attachment* parent = data->skins[(size_t)skinIndex]->Find(link.slot, link.parent);
      if (!parent || parent->type != AttachmentType::Mesh)
        return Fail(link.where + ": parent mesh '" + link.parent + "' is not found");
      // A linked mesh that has not been filled yet has neither vertices nor triangles. Copying
      // from it would copy nothing, so its child is put off to the next pass.
      if (parent->vertexCount == 0 && parent->triangles.empty()) {
        later.push_back(std::move(link));
        continue;
      }
      Attachment& a = *link.mesh;
      // Chains are flattened: when C links to B and B links to A, the parentMesh of C is A. One
      // step therefore reaches the mesh that was read with its own geometry, which DeformSource
      // relies on.
      a.parentMesh = parent->parentMesh ? parent->parentMesh : parent;
      a.vertexCount = parent->vertexCount, a.weighted = parent->weighted, a.bones = parent->bones;
      a.vertices = parent->vertices, a.deformLength = parent->deformLength, a.triangles = parent->triangles;
      a.hull = parent->hull, a.regionUVs = parent->regionUVs;
      // The uvs are the parent's but the region is the mesh's own, so the page coordinates are
      // worked out afresh instead of being copied.
      MeshUVs(a);
    }
    // A pass that fills nothing would repeat for ever. When A names B and B names A, two are
    // waiting before the pass and two after it, and the reading ends here.
    if (later.size() == waiting.size()) return Fail(later.front().where + ": linked meshes name each other in a ring");
    waiting = std::move(later);
  }
  return true;
}

// Appends bone indexes in file order, which IK depends on to tell parent from child. An absent
// list is no error and adds nothing, so callers that need a bone check the list afterwards.
bool Reader::BoneList(json_object* o, const char* key, std::vector<int32_t>* out, const std::string& where) {
  json_object* arr = nullptr;
  if (!Array(o, key, &arr, where)) return false;
  if (!arr) return true;
  for (size_t i = 0; i < json_object_array_length(arr); i++) {
    json_object* v = json_object_array_get_idx(arr, i);
    if (!json_object_is_type(v, json_type_string)) return Fail(where + ": '" + key + "' holds a non-text");
    const int32_t b = BoneIndex(json_object_get_string(v));
    if (b < 0) return Fail(where + ": bone '" + std::string(json_object_get_string(v)) + "' is unknown");
    out->push_back(b);
  }
  return true;
}

// Reads the IK, transform and path constraints in turn, with the members they share handled by
// 'common'. A name has to be unique within its kind only, because each kind has its own list and
// its own lookup. Bones and slots must have been read, since both serve as targets.
bool Reader::Constraints(json_object* root) {
  // Fills the shared part of a constraint. *where begins as kind and number and changes to the
  // name once that is known, so the messages the caller builds from it afterwards carry the name.
  // With slotTarget the target is looked up among the slots instead of the bones.
  auto common = [&](json_object* c, const char* kind, size_t i, ConstraintData& d, std::string* where,
                    bool slotTarget = false) -> bool {
    *where = std::string(kind) + " constraint " + std::to_string(i);
    if (!json_object_is_type(c, json_type_object)) return Fail(*where + " is not an object");
    bool has = false;
    if (!Str(c, "name", "", &d.name, *where, &has)) return false;
    if (!has) return Fail(*where + " has no name");
    *where = std::string(kind) + " constraint '" + d.name + "'";
    if (!Int(c, "order", 0, &d.order, *where)) return false;
    Bool(c, "skin", false, &d.skinRequired);
    if (!BoneList(c, "bones", &d.bones, *where)) return false;
    std::string target;
    if (!Str(c, "target", "", &target, *where, &has)) return false;
    d.target = slotTarget ? SlotIndex(target) : BoneIndex(target);
    if (!has || d.target < 0)
      return Fail(*where + ": target " + (slotTarget ? "slot '" : "bone '") + target + "' is unknown");
    return true;
  };
  size_t total = 0;
  for (const char* kind : {"ik", "transform", "path"}) {
    json_object* l = nullptr;
    if (!Array(root, kind, &l, "skeleton")) return false;
    // The three lists are counted before a constraint is read, so the limit holds for their sum:
    // 2000 of each kind make 6000 and are refused, though no single list passes 4096.
    total += l ? json_object_array_length(l) : 0;
  }
  if (total > kMaxConstraints) return Fail("skeleton: more than " + std::to_string(kMaxConstraints) + " constraints");
  json_object* list = nullptr;
  if (!Array(root, "ik", &list, "skeleton")) return false;
  for (size_t i = 0; list && i < json_object_array_length(list); i++) {
    json_object* c = json_object_array_get_idx(list, i);
    IkConstraintData d;
    std::string w;
    if (!common(c, "ik", i, d, &w)) return false;
    if (data->FindIk(d.name) >= 0) return Fail(w + " is named twice");
    if (d.bones.size() != 1 && d.bones.size() != 2) return Fail(w + ": an IK constraint needs one or two bones");
    // The order of the two bones matters: the first is the parent and the second its direct child.
    // A pair such as upper arm and hand, with a forearm between them, is refused.
    if (d.bones.size() == 2 && data->bones[(size_t)d.bones[1]].parent != d.bones[0])
      return Fail(w + ": the second bone is not the child of the first");
    bool bend = true;
    Bool(c, "bendPositive", true, &bend);
    d.bendDirection = bend ? 1 : -1;
    Bool(c, "compress", false, &d.compress);
    Bool(c, "stretch", false, &d.stretch);
    Bool(c, "uniform", false, &d.uniform);
    // Num is used here for the first failing member only; the || ends the chain there, so a later
    // member can't replace the message.
    if (!Num(c, "mix", 1, &d.mix, w) || !Num(c, "softness", 0, &d.softness, w)) return false;
    data->ik.push_back(std::move(d));
  }
  if (!Array(root, "transform", &list, "skeleton")) return false;
  for (size_t i = 0; list && i < json_object_array_length(list); i++) {
    json_object* c = json_object_array_get_idx(list, i);
    TransformConstraintData d;
    std::string w;
    if (!common(c, "transform", i, d, &w)) return false;
    if (data->FindTransform(d.name) >= 0) return Fail(w + " is named twice");
    // An absent 'bones' list passes BoneList, so it is caught here together with an empty one.
    if (d.bones.empty()) return Fail(w + ": no bones");
    Bool(c, "local", false, &d.local);
    Bool(c, "relative", false, &d.relative);
    // The offsets default to 0, those for scale included, and the mixes to 1.
    if (!Num(c, "rotation", 0, &d.offsetRotation, w) || !Num(c, "x", 0, &d.offsetX, w) ||
        !Num(c, "y", 0, &d.offsetY, w) || !Num(c, "scaleX", 0, &d.offsetScaleX, w) ||
        !Num(c, "scaleY", 0, &d.offsetScaleY, w) || !Num(c, "shearY", 0, &d.offsetShearY, w) ||
        !Num(c, "rotateMix", 1, &d.rotateMix, w) || !Num(c, "translateMix", 1, &d.translateMix, w) ||
        !Num(c, "scaleMix", 1, &d.scaleMix, w) || !Num(c, "shearMix", 1, &d.shearMix, w))
      return false;
    data->transforms.push_back(std::move(d));
  }
  if (!Array(root, "path", &list, "skeleton")) return false;
  for (size_t i = 0; list && i < json_object_array_length(list); i++) {
    json_object* c = json_object_array_get_idx(list, i);
    PathConstraintData d;
    std::string w;
    if (!common(c, "path", i, d, &w, true)) return false;
    if (data->FindPath(d.name) >= 0) return Fail(w + " is named twice");
    if (d.bones.empty()) return Fail(w + ": no bones");
    std::string mode;
    if (!Str(c, "positionMode", "percent", &mode, w)) return false;
    // 'percent' needs no branch because it is the value the field starts with; the else only has
    // to refuse texts that are not known. The spacing and rotate modes below follow the same
    // pattern.
    if (mode == "fixed") d.positionMode = PathConstraintData::Position::Fixed;
    else if (mode != "percent") return Fail(w + ": unknown position mode '" + mode + "'");
    if (!Str(c, "spacingMode", "length", &mode, w)) return false;
    if (mode == "fixed") d.spacingMode = PathConstraintData::Spacing::Fixed;
    else if (mode == "percent") d.spacingMode = PathConstraintData::Spacing::Percent;
    else if (mode != "length") return Fail(w + ": unknown spacing mode '" + mode + "'");
    if (!Str(c, "rotateMode", "tangent", &mode, w)) return false;
    if (mode == "chain") d.rotateMode = PathConstraintData::Rotate::Chain;
    else if (mode == "chainScale") d.rotateMode = PathConstraintData::Rotate::ChainScale;
    else if (mode != "tangent") return Fail(w + ": unknown rotate mode '" + mode + "'");
    if (!Num(c, "rotation", 0, &d.offsetRotation, w) || !Num(c, "position", 0, &d.position, w) ||
        !Num(c, "spacing", 0, &d.spacing, w) || !Num(c, "rotateMix", 1, &d.rotateMix, w) ||
        !Num(c, "translateMix", 1, &d.translateMix, w))
      return false;
    data->paths.push_back(std::move(d));
  }
  return true;
}

// Resolves the names of the bones and constraints the skin switches on, so Constraints has to run
// before Skins. An unknown name refuses the data instead of being skipped.
bool Reader::SkinExtras(Skin& skin, json_object* s) {
  const std::string w = "skin '" + skin.name + "'";
  if (!BoneList(s, "bones", &skin.bones, w)) return false;
  // Reads one list of constraint names into indexes. 'kind' picks the list to search, 0 for IK, 1
  // for transform and 2 for path, and has to agree with the key it is passed with.
  auto names = [&](const char* key, std::vector<int32_t>* out, int kind) -> bool {
    json_object* arr = nullptr;
    if (!Array(s, key, &arr, w)) return false;
    for (size_t i = 0; arr && i < json_object_array_length(arr); i++) {
      json_object* v = json_object_array_get_idx(arr, i);
      if (!json_object_is_type(v, json_type_string)) return Fail(w + ": '" + key + "' holds a non-text");
      const std::string name = json_object_get_string(v);
      const int32_t c = kind == 0 ? data->FindIk(name) : kind == 1 ? data->FindTransform(name) : data->FindPath(name);
      if (c < 0) return Fail(w + ": " + key + " constraint '" + name + "' is unknown");
      out->push_back(c);
    }
    return true;
  };
  return names("ik", &skin.ik, 0) && names("transform", &skin.transform, 1) && names("path", &skin.path, 2);
}

// Accepts two shapes. In an array each skin is an object with its name, its attachments and the
// extras; in an object the member name is the skin's name and the value holds the attachments
// directly, so there is no room for extras. Whichever way a successful read goes, it ends in
// LinkMeshes, and a new return path has to do the same or linked meshes stay empty.
bool Reader::Skins(json_object* root) {
  json_object* skins = Member(root, "skins");
  // Nothing is queued in this case, so the call returns true at once.
  if (!skins) return LinkMeshes();
  auto add = [&](const std::string& name, json_object* slots) -> bool {
    // The test is needed for the array shape, where two entries can carry the same name.
    if (data->FindSkin(name) >= 0) return Fail("skin '" + name + "' is named twice");
    auto skin = std::make_unique<Skin>();
    skin->name = name;
    // A skin without attachments is still added, so that it can exist just for the bones and
    // constraints it switches on.
    if (slots && !SkinAttachments(*skin, slots)) return false;
    // The size before the push is the index this skin is about to get.
    if (name == "default") data->defaultSkin = (int32_t)data->skins.size();
    data->skins.push_back(std::move(skin));
    return true;
  };
  if (json_object_is_type(skins, json_type_array)) {
    for (size_t i = 0; i < json_object_array_length(skins); i++) {
      json_object* s = json_object_array_get_idx(skins, i);
      const std::string where = "skin " + std::to_string(i);
      if (!json_object_is_type(s, json_type_object)) return Fail(where + " is not an object");
      std::string name;
      bool has = false;
      if (!Str(s, "name", "", &name, where, &has)) return false;
      if (!has) return Fail(where + " has no name");
      json_object* atts = nullptr;
      if (!Object(s, "attachments", &atts, "skin '" + name + "'")) return false;
      if (!add(name, atts)) return false;
      // 'add' has just pushed this skin, so back() is the one that belongs to s.
      if (!SkinExtras(*data->skins.back(), s)) return false;
    }
    return LinkMeshes();
  }
  if (!json_object_is_type(skins, json_type_object)) return Fail("skeleton: 'skins' is neither an array nor an object");
  json_object_object_foreach(skins, name, slots) {
    if (!add(name, slots)) return false;
  }
  return LinkMeshes();
}

// Stores each event with its default values, which ReadAnimation falls back on when an event key
// leaves a value out. It therefore has to run before Animations.
bool Reader::Events(json_object* root) {
  json_object* events = nullptr;
  if (!Object(root, "events", &events, "skeleton")) return false;
  if (!events) return true;
  json_object_object_foreach(events, name, e) {
    EventData ed;
    ed.name = name;
    const std::string w = "event '" + ed.name + "'";
    if (!json_object_is_type(e, json_type_object)) return Fail(w + " is not an object");
    if (!Int(e, "int", 0, &ed.intValue, w) || !Num(e, "float", 0, &ed.floatValue, w) || !Str(e, "string", "", &ed.stringValue, w))
      return false;
    data->events.push_back(std::move(ed));
  }
  return true;
}

// Understands a curve written as a name, as an array of four numbers, or as single numbers spread
// over 'curve', 'c2', 'c3' and 'c4'. The target is reset first, so an absent or null curve comes
// out linear.
bool Reader::ReadCurve(json_object* key, Curve* c, const std::string& where) {
  json_object* v = Member(key, "curve");
  *c = Curve{};
  if (!v || json_object_is_type(v, json_type_null)) return true;
  if (json_object_is_type(v, json_type_string)) {
    const std::string s = json_object_get_string(v);
    if (s == "stepped") c->kind = Curve::Stepped;
    else if (s != "linear") return Fail(where + ": unknown curve '" + s + "'");
    return true;
  }
  float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
  if (json_object_is_type(v, json_type_array)) {
    std::vector<float> n;
    if (!Numbers(v, &n, where + " curve")) return false;
    // Exactly four numbers are taken, as x and y of the two control points; a longer array is
    // refused, not cut.
    if (n.size() != 4) return Fail(where + ": a curve array needs 4 numbers");
    cx1 = n[0], cy1 = n[1], cx2 = n[2], cy2 = n[3];
  } else if (IsNumber(v)) {
    // Here 'curve' itself is the x of the first control point, and what is left out falls back to
    // 0, 1 and 1. A curve of 0.25 with c3 at 0.75 gives the control points (0.25, 0) and (0.75,
    // 1).
    if (!Num(key, "curve", 0, &cx1, where) || !Num(key, "c2", 0, &cy1, where) || !Num(key, "c3", 1, &cx2, where) ||
        !Num(key, "c4", 1, &cy2, where))
      return false;
  } else {
    return Fail(where + ": the curve is neither a name, a number nor an array");
  }
  *c = Curve::MakeBezier(cx1, cy1, cx2, cy2);
  return true;
}

// Reads every key's time (sorted, not negative) and widens the duration.
bool Reader::KeyTimes(json_object* keys, Timeline& t, const std::string& where, float* duration) {
  // The callers lean on these checks: once KeyTimes succeeds, 'keys' is an array of objects and
  // t.times has one entry for each, so their loops fetch keys by index without testing them again.
  if (!json_object_is_type(keys, json_type_array)) return Fail(where + " is not an array");
  const size_t n = json_object_array_length(keys);
  t.times.resize(n);
  for (size_t i = 0; i < n; i++) {
    json_object* k = json_object_array_get_idx(keys, i);
    const std::string w = where + " key " + std::to_string(i);
    if (!json_object_is_type(k, json_type_object)) return Fail(w + " is not an object");
    if (!Num(k, "time", 0, &t.times[i], w)) return false;
    if (t.times[i] < 0) return Fail(w + ": negative time");
    // Equal times pass and only a step back is refused: 0, 0.5, 0.5, 1 is accepted, 0, 0.5, 0.4 is
    // not.
    if (i > 0 && t.times[i] < t.times[i - 1]) return Fail(w + ": keys are not in time order");
  }
  // The times are sorted, so the last is the largest. An empty list leaves the duration alone.
  if (n > 0) *duration = std::max(*duration, t.times[n - 1]);
  return true;
}

// Reads one animation group by group: bones, slots, deform, draw order, events, then IK, transform
// and path constraints. The timelines are stored in that order whatever the order of the groups in
// the file. Names are resolved against data already read, and a timeline is pushed only once its
// last key has been read.
bool Reader::ReadAnimation(json_object* o, Animation& anim) {
  const std::string aw = "animation '" + anim.name + "'";
  if (!json_object_is_type(o, json_type_object)) return Fail(aw + " is not an object");
  if (Member(o, "attachments")) return Fail(aw + ": 'attachments' is 4.x data, which is not supported (3.x JSON only)");
  // The KeyTimes calls below all widen this one value, so it ends as the latest key time of the
  // whole animation. Without keys it stays 0.
  float duration = 0;
  json_object* bones = nullptr;
  if (!Object(o, "bones", &bones, aw)) return false;
  if (bones) {
    json_object_object_foreach(bones, boneName, timelines) {
      const int32_t bone = BoneIndex(boneName);
      if (bone < 0) return Fail(aw + ": bone '" + std::string(boneName) + "' is unknown");
      if (!json_object_is_type(timelines, json_type_object)) return Fail(aw + ": bone '" + std::string(boneName) + "' is not an object");
      json_object_object_foreach(timelines, kind, keys) {
        const std::string w = aw + " bone '" + std::string(boneName) + "' " + kind;
        Timeline t;
        t.target = bone;
        const std::string k = kind;
        // The stride is how many numbers a key takes in t.values, so it has to match what the key
        // loop below writes for that type.
        if (k == "rotate") t.type = TimelineType::Rotate, t.stride = 1;
        else if (k == "translate") t.type = TimelineType::Translate, t.stride = 2;
        else if (k == "scale") t.type = TimelineType::Scale, t.stride = 2;
        else if (k == "shear") t.type = TimelineType::Shear, t.stride = 2;
        else if (k == "translatex" || k == "translatey" || k == "scalex" || k == "scaley" || k == "shearx" || k == "sheary")
          return Fail(w + ": 4.x data, which is not supported (3.x JSON only)");
        else return Fail(w + ": unknown bone timeline");
        if (!KeyTimes(keys, t, w, &duration)) return false;
        const size_t n = t.times.size();
        // The values lie flat, one key after the other: with a stride of 2, key 3 sits at
        // values[6] and values[7]. Sizing the arrays first lets the loop write by index.
        t.values.resize(n * (size_t)t.stride);
        t.curves.resize(n);
        for (size_t i = 0; i < n; i++) {
          json_object* key = json_object_array_get_idx(keys, i);
          const std::string kw = w + " key " + std::to_string(i);
          if (t.type == TimelineType::Rotate) {
            if (Member(key, "value")) return Fail(kw + ": 'value' is 4.x data, which is not supported (3.x JSON only)");
            if (!Num(key, "angle", 0, &t.values[i], kw)) return false;
          } else {
            // A scale key that leaves out x or y means 1, where translate and shear take 0; a
            // default of 0 would flatten the bone.
            const float def = t.type == TimelineType::Scale ? 1.0f : 0.0f;
            if (!Num(key, "x", def, &t.values[i * 2], kw) || !Num(key, "y", def, &t.values[i * 2 + 1], kw)) return false;
          }
          if (!ReadCurve(key, &t.curves[i], kw)) return false;
        }
        anim.timelines.push_back(std::move(t));
      }
    }
  }
  json_object* slots = nullptr;
  if (!Object(o, "slots", &slots, aw)) return false;
  if (slots) {
    json_object_object_foreach(slots, slotName, timelines) {
      const int32_t slot = SlotIndex(slotName);
      if (slot < 0) return Fail(aw + ": slot '" + std::string(slotName) + "' is unknown");
      if (!json_object_is_type(timelines, json_type_object)) return Fail(aw + ": slot '" + std::string(slotName) + "' is not an object");
      json_object_object_foreach(timelines, kind, keys) {
        const std::string w = aw + " slot '" + std::string(slotName) + "' " + kind;
        const std::string k = kind;
        Timeline t;
        t.target = slot;
        // An attachment timeline keeps a stride of 0 and gets no values or curves, since its keys
        // switch from one name to another and there is nothing to blend.
        if (k == "attachment") t.type = TimelineType::Attachment;
        else if (k == "color") t.type = TimelineType::Colour, t.stride = 4;
        else if (k == "twoColor") t.type = TimelineType::TwoColour, t.stride = 7;
        else if (k == "rgba" || k == "rgb" || k == "alpha" || k == "rgba2" || k == "rgb2")
          return Fail(w + ": 4.x data, which is not supported (3.x JSON only)");
        else return Fail(w + ": unknown slot timeline");
        if (!KeyTimes(keys, t, w, &duration)) return false;
        const size_t n = t.times.size();
        for (size_t i = 0; i < n; i++) {
          json_object* key = json_object_array_get_idx(keys, i);
          const std::string kw = w + " key " + std::to_string(i);
          if (t.type == TimelineType::Attachment) {
            std::string name;
            json_object* nv = Member(key, "name");
            // A key with a null or absent name clears the slot. It still pushes an empty name, so
            // that names, hasName and times stay the same length.
            const bool has = nv && !json_object_is_type(nv, json_type_null);
            if (has && !Str(key, "name", "", &name, kw)) return false;
            t.names.push_back(name);
            t.hasName.push_back(has ? 1 : 0);
            continue;
          }
          // These are the values of a key that leaves its colours out, because ColourMember does
          // not touch them then: white for the light colour, black for the dark.
          Colour light, dark{0, 0, 0, 1};
          if (t.type == TimelineType::Colour) {
            if (!ColourMember(key, "color", 8, &light, kw)) return false;
          } else {
            if (!ColourMember(key, "light", 8, &light, kw) || !ColourMember(key, "dark", 6, &dark, kw)) return false;
          }
          const float vals[7] = {light.r, light.g, light.b, light.a, dark.r, dark.g, dark.b};
          // The stride cuts the row to size: a colour key takes the first four numbers, a
          // two-colour key all seven. The order in 'vals' is thus the layout of t.values, light
          // with alpha first, then dark without it.
          t.values.insert(t.values.end(), vals, vals + t.stride);
          t.curves.emplace_back();
          if (!ReadCurve(key, &t.curves.back(), kw)) return false;
        }
        anim.timelines.push_back(std::move(t));
      }
    }
  }
  json_object* deform = Member(o, "deform");
  // 'ffd' is looked at only when 'deform' is missing or null, so the two are not merged.
  if (!deform) deform = Member(o, "ffd");
  if (deform) {
    if (!json_object_is_type(deform, json_type_object)) return Fail(aw + ": 'deform' is not an object");
    // The nesting is skin, slot, attachment key, then the list of keys. This has to come after
    // LinkMeshes, as a linked mesh has no deformLength before it is filled.
    json_object_object_foreach(deform, skinName, slotsOf) {
      const int32_t skin = data->FindSkin(skinName);
      if (skin < 0) return Fail(aw + ": deform skin '" + std::string(skinName) + "' is unknown");
      if (!json_object_is_type(slotsOf, json_type_object)) return Fail(aw + ": deform skin is not an object");
      json_object_object_foreach(slotsOf, slotName, atts) {
        const int32_t slot = SlotIndex(slotName);
        if (slot < 0) return Fail(aw + ": deform slot '" + std::string(slotName) + "' is unknown");
        if (!json_object_is_type(atts, json_type_object)) return Fail(aw + ": deform slot is not an object");
        json_object_object_foreach(atts, attKey, keys) {
          const std::string w = aw + " deform '" + std::string(attKey) + "'";
          const Attachment* a = data->skins[(size_t)skin]->Find(slot, attKey);
          if (!a) return Fail(w + ": no such attachment in the skin");
          // The other kinds pass this test. One without vertices, such as a point, has a
          // deformLength of 0, so a key that brings any numbers is refused by the range check
          // below.
          if (a->type == AttachmentType::Region) return Fail(w + ": a region attachment has no vertices to deform");
          Timeline t;
          t.type = TimelineType::Deform;
          t.target = slot;
          // Points at an attachment owned by the skin through a unique_ptr, so it remains good as
          // long as the skeleton data keeps that skin.
          t.attachment = a;
          if (!KeyTimes(keys, t, w, &duration)) return false;
          for (size_t i = 0; i < t.times.size(); i++) {
            json_object* key = json_object_array_get_idx(keys, i);
            const std::string kw = w + " key " + std::to_string(i);
            // Unweighted: the absolute vertices (setup plus deltas); weighted:
            // the deltas of each (vertex, bone) entry.
            std::vector<float> full((size_t)a->deformLength, 0.0f);
            // Either start has exactly deformLength numbers, because an unweighted attachment
            // stores two per vertex and no more. The range check below depends on that.
            if (!a->weighted) full = a->vertices;
            json_object* vv = nullptr;
            if (!Array(key, "vertices", &vv, kw)) return false;
            if (vv) {
              int32_t offset = 0;
              if (!Int(key, "offset", 0, &offset, kw)) return false;
              std::vector<float> d;
              if (!Numbers(vv, &d, kw + " vertices")) return false;
              // The sum is taken in 64 bits, so a large offset can't wrap round to a small one and
              // pass.
              if (offset < 0 || (int64_t)offset + (int64_t)d.size() > (int64_t)a->deformLength)
                return Fail(kw + ": offset and vertices run past the attachment's " + std::to_string(a->deformLength) + " numbers");
              // A key lists only the run of numbers that changes. With offset 2 and the numbers 5,
              // -1, full[2] grows by 5, full[3] drops by 1, and the rest keep their starting
              // value.
              for (size_t j = 0; j < d.size(); j++) full[(size_t)offset + j] += d[j];
            }
            // A key without 'vertices' stores the starting array as it is, which is the undeformed
            // shape.
            t.deforms.push_back(std::move(full));
            t.curves.emplace_back();
            if (!ReadCurve(key, &t.curves.back(), kw)) return false;
          }
          anim.timelines.push_back(std::move(t));
        }
      }
    }
  }
  json_object* order = Member(o, "drawOrder");
  if (!order) order = Member(o, "draworder");
  if (order) {
    Timeline t;
    t.type = TimelineType::DrawOrder;
    const std::string w = aw + " draw order";
    if (!KeyTimes(order, t, w, &duration)) return false;
    const int32_t count = (int32_t)data->slots.size();
    for (size_t i = 0; i < t.times.size(); i++) {
      json_object* key = json_object_array_get_idx(order, i);
      const std::string kw = w + " key " + std::to_string(i);
      json_object* offsets = nullptr;
      if (!Array(key, "offsets", &offsets, kw)) return false;
      std::vector<int32_t> drawOrder;
      // Without 'offsets' the order is stored empty, which stands for the setup order. An empty
      // array is different in form only: it yields the full list 0, 1, 2 and so on.
      if (offsets) {
        // drawOrder[place] is the slot drawn at that place, and -1 marks a place that is still
        // free. The range check below uses it to see that two slots are not sent to the same
        // place.
        drawOrder.assign((size_t)count, -1);
        std::vector<int32_t> unchanged;
        // 'walk' is the first slot not yet dealt with. Slots it passes over on the way to a moved
        // slot are collected as unchanged, so each slot ends up either moved or unchanged.
        int32_t walk = 0;
        for (size_t j = 0; j < json_object_array_length(offsets); j++) {
          json_object* off = json_object_array_get_idx(offsets, j);
          std::string slotName;
          int32_t shift = 0;
          if (!Str(off, "slot", "", &slotName, kw) || !Int(off, "offset", 0, &shift, kw)) return false;
          const int32_t s = SlotIndex(slotName);
          if (s < 0) return Fail(kw + ": slot '" + slotName + "' is unknown");
          // Going back would put a slot into the order twice, so the moved slots have to be listed
          // by rising index, each at most once.
          if (s < walk) return Fail(kw + ": offsets are not in slot order");
          while (walk < s) unchanged.push_back(walk++);
          // Added in 64 bits, as a shift near the int32 limit would otherwise overflow before the
          // range test.
          const int64_t place = (int64_t)s + shift;
          if (place < 0 || place >= count || drawOrder[(size_t)place] != -1)
            return Fail(kw + ": slot '" + slotName + "' moves to a place out of range or taken");
          drawOrder[(size_t)place] = s;
          walk = s + 1;
        }
        while (walk < count) unchanged.push_back(walk++);
        // The unchanged slots fill the free places from the back and so keep their order among
        // themselves. With four slots and slot 0 shifted by 2, place 2 holds slot 0; slot 3 goes
        // to place 3, slot 2 to place 1 and slot 1 to place 0, which makes the order 1, 2, 0, 3.
        for (int32_t p = count - 1; p >= 0; p--) {
          if (drawOrder[(size_t)p] != -1) continue;
          if (unchanged.empty()) return Fail(kw + ": the offsets do not make an order");
          drawOrder[(size_t)p] = unchanged.back();
          unchanged.pop_back();
        }
      }
      t.orders.push_back(std::move(drawOrder));
    }
    anim.timelines.push_back(std::move(t));
  }
  json_object* events = Member(o, "events");
  // An 'events' that is not an array gets past this test and is refused by KeyTimes.
  if (events) {
    Timeline t;
    t.type = TimelineType::Event;
    const std::string w = aw + " events";
    if (!KeyTimes(events, t, w, &duration)) return false;
    for (size_t i = 0; i < t.times.size(); i++) {
      json_object* key = json_object_array_get_idx(events, i);
      const std::string kw = w + " key " + std::to_string(i);
      std::string name;
      if (!Str(key, "name", "", &name, kw)) return false;
      int32_t index = -1;
      for (size_t e = 0; e < data->events.size(); e++)
        if (data->events[e].name == name) index = (int32_t)e;
      if (index < 0) return Fail(kw + ": event '" + name + "' is unknown");
      // A reference into data->events, which does not grow any more while animations are read.
      const EventData& ed = data->events[(size_t)index];
      Event ev;
      ev.data = index;
      ev.time = t.times[i];
      // What the key leaves out comes from the event's own definition, so each stored event is
      // complete and needs no second lookup for its values.
      if (!Int(key, "int", ed.intValue, &ev.intValue, kw) || !Num(key, "float", ed.floatValue, &ev.floatValue, kw) ||
          !Str(key, "string", ed.stringValue, &ev.stringValue, kw))
        return false;
      t.events.push_back(std::move(ev));
    }
    anim.timelines.push_back(std::move(t));
  }
  // Constraint timelines: per constraint name, keys whose numbers blend
  // (`stride` of them, read by `key`) under the usual curves.
  auto constraintTimelines = [&](const char* member, TimelineType type, int32_t stride, const char* kind,
                                 auto find, auto readKey) -> bool {
    // 'find' turns a constraint name into its index, or -1. 'readKey' must append exactly 'stride'
    // numbers to t.values for each key, because the curve is added here and times, curves and
    // values have to stay in step.
    json_object* group = nullptr;
    if (!Object(o, member, &group, aw)) return false;
    if (!group) return true;
    json_object_object_foreach(group, name, keys) {
      const std::string w = aw + " " + member + " '" + std::string(name) + "'";
      Timeline t;
      t.type = type, t.stride = stride;
      t.target = find(name);
      if (t.target < 0) return Fail(w + ": no such " + kind + " constraint");
      if (!KeyTimes(keys, t, w, &duration)) return false;
      for (size_t i = 0; i < t.times.size(); i++) {
        json_object* key = json_object_array_get_idx(keys, i);
        const std::string kw = w + " key " + std::to_string(i);
        if (!readKey(key, t, kw)) return false;
        t.curves.emplace_back();
        if (!ReadCurve(key, &t.curves.back(), kw)) return false;
      }
      anim.timelines.push_back(std::move(t));
    }
    return true;
  };
  // The && runs the IK group first and skips the transform group after a failure, so the first
  // message is kept.
  const bool constraintsRead =
      constraintTimelines(
          "ik", TimelineType::Ik, 2, "IK", [&](const char* n) { return data->FindIk(n); },
          [&](json_object* key, Timeline& t, const std::string& kw) {
            float mix = 1, softness = 0;
            bool bend = true, compress = false, stretch = false;
            if (!Num(key, "mix", 1, &mix, kw) || !Num(key, "softness", 0, &softness, kw)) return false;
            Bool(key, "bendPositive", true, &bend);
            Bool(key, "compress", false, &compress);
            Bool(key, "stretch", false, &stretch);
            t.values.push_back(mix), t.values.push_back(softness);
            // One entry per key goes into each of these three, beside the two numbers in t.values.
            // 'uniform' is not read from keys, so it stays as the constraint defines it.
            t.bends.push_back(bend ? 1 : -1), t.compress.push_back(compress), t.stretch.push_back(stretch);
            return true;
          }) &&
      constraintTimelines(
          "transform", TimelineType::TransformConstraint, 4, "transform",
          [&](const char* n) { return data->FindTransform(n); },
          [&](json_object* key, Timeline& t, const std::string& kw) {
            float m[4];
            if (!Num(key, "rotateMix", 1, &m[0], kw) || !Num(key, "translateMix", 1, &m[1], kw) ||
                !Num(key, "scaleMix", 1, &m[2], kw) || !Num(key, "shearMix", 1, &m[3], kw))
              return false;
            // The order rotate, translate, scale, shear is the layout of each key's four numbers
            // in t.values.
            t.values.insert(t.values.end(), m, m + 4);
            return true;
          });
  if (!constraintsRead) return false;
  json_object* paths = nullptr;
  if (!Object(o, "paths", &paths, aw)) return false;
  if (paths) {
    // Path constraints have one level more than the other two, since position, spacing and mix are
    // separate timelines under the constraint's name. That is why constraintTimelines is not used
    // for them.
    json_object_object_foreach(paths, pathName, timelines) {
      const std::string pw = aw + " path '" + std::string(pathName) + "'";
      const int32_t target = data->FindPath(pathName);
      if (target < 0) return Fail(pw + ": no such path constraint");
      if (!json_object_is_type(timelines, json_type_object)) return Fail(pw + " is not an object");
      json_object_object_foreach(timelines, kind, keys) {
        const std::string w = pw + " " + kind;
        const std::string k = kind;
        Timeline t;
        t.target = target;
        if (k == "position") t.type = TimelineType::PathPosition, t.stride = 1;
        else if (k == "spacing") t.type = TimelineType::PathSpacing, t.stride = 1;
        else if (k == "mix") t.type = TimelineType::PathMix, t.stride = 2;
        else return Fail(w + ": unknown path timeline");
        if (!KeyTimes(keys, t, w, &duration)) return false;
        for (size_t i = 0; i < t.times.size(); i++) {
          json_object* key = json_object_array_get_idx(keys, i);
          const std::string kw = w + " key " + std::to_string(i);
          float v[2] = {0, 0};
          if (t.type == TimelineType::PathMix) {
            // A mix key holds two named numbers. A position or spacing key holds one, stored under
            // the timeline's own name, so k serves as the member to read in the branch below.
            if (!Num(key, "rotateMix", 1, &v[0], kw) || !Num(key, "translateMix", 1, &v[1], kw)) return false;
          } else if (!Num(key, k.c_str(), 0, &v[0], kw)) {
            return false;
          }
          // Copies only as many numbers as the stride says, so the unused second one of a position
          // or spacing key stays out of t.values.
          t.values.insert(t.values.end(), v, v + t.stride);
          t.curves.emplace_back();
          if (!ReadCurve(key, &t.curves.back(), kw)) return false;
        }
        anim.timelines.push_back(std::move(t));
      }
    }
  }
  // Set at the end, once the last group has had its chance to widen it.
  anim.duration = duration;
  return true;
}

// Needs the other sections to be complete, as its timelines store indexes and pointers into them.
// An animation is added only when it was read whole.
bool Reader::Animations(json_object* root) {
  json_object* anims = nullptr;
  if (!Object(root, "animations", &anims, "skeleton")) return false;
  if (!anims) return true;
  json_object_object_foreach(anims, name, body) {
    Animation a;
    a.name = name;
    if (!ReadAnimation(body, a)) return false;
    data->animations.push_back(std::move(a));
  }
  return true;
}

}  // namespace

// Parses the text, checks the version and runs the Reader's sections over the tree. The caller
// gets either complete data or null with a reason in 'error'; a part-filled result is freed by its
// unique_ptr. The atlas is read only during the call.
std::unique_ptr<SkeletonData> SkeletonData_Read(const char* text, size_t length, const Atlas& atlas, std::string* error) {
  if (text == nullptr || length == 0) {
    if (error) *error = "the skeleton text is empty";
    return nullptr;
  }
  // json_tokener_parse_ex takes the length as an int, so a longer text would be cut or turn
  // negative in the cast below.
  if (length > (size_t)std::numeric_limits<int>::max()) {
    if (error) *error = "the skeleton text is too long";
    return nullptr;
  }
  json_tokener* tok = json_tokener_new();
  if (!tok) {
    if (error) *error = "out of memory";
    return nullptr;
  }
  // When the text ends in the middle of a value, the tokener returns null and reports that it
  // wants more, so a truncated file ends up in the error branch below.
  json_object* root = json_tokener_parse_ex(tok, text, (int)length);
  const json_tokener_error jerr = json_tokener_get_error(tok);
  // Text after the value must be white space.
  size_t used = (size_t)json_tokener_get_parse_end(tok);
  // The error code and the end position were copied out first because they live in the tokener.
  // The tree is counted separately and survives this call.
  json_tokener_free(tok);
  bool trailing = false;
  // Zero characters pass as well, so a length that includes a terminating zero is accepted.
  for (size_t i = used; i < length; i++)
    if (text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t' && text[i] != '\0') trailing = true;
  // A text that is just 'null' parses without error but gives a null root, which is reported as no
  // value.
  if (!root || jerr != json_tokener_success || trailing) {
    if (root) json_object_put(root);
    // The tree has been released by now; root is only compared with null here and must not be
    // read.
    if (error) *error = std::string("the skeleton is not valid JSON: ") +
                        (jerr != json_tokener_success ? json_tokener_error_desc(jerr) : (root ? "text after the value" : "no value"));
    return nullptr;
  }
  auto data = std::make_unique<SkeletonData>();
  // The empty braces fill boneIndex, slotIndex and linked by position, so a member added to Reader
  // among these or before them shifts the list.
  Reader rd{error, data.get(), &atlas, {}, {}, {}};
  bool ok = json_object_is_type(root, json_type_object) || rd.Fail("the skeleton is not a JSON object");
  if (ok) {
    json_object* sk = Reader::Member(root, "skeleton");
    if (sk) ok = rd.Str(sk, "spine", "", &data->version, "skeleton");
    // A missing or empty version is let through. Otherwise the text has to begin with '3.': '3.8'
    // passes, while '4.1', '3' and '30.1' are refused.
    if (ok && !data->version.empty() && !(data->version[0] == '3' && data->version.size() > 1 && data->version[1] == '.'))
      ok = rd.Fail("skeleton data version " + data->version + " is not supported (3.x JSON only)");
    if (ok && Reader::Member(root, "physics")) ok = rd.Fail("'physics' is 4.x data, which is not supported (3.x JSON only)");
  }
  // The order is fixed by the lookups: slots name bones, constraints name bones and slots, skins
  // name all three, and animations name skins and events too. After the first failure the && skips
  // what is left.
  ok = ok && rd.Bones(root) && rd.Slots(root) && rd.Constraints(root);
  ok = ok && rd.Skins(root) && rd.Events(root) && rd.Animations(root);
  // Released on success and failure alike. The names and texts were copied into std::string while
  // reading, so the data keeps nothing that belongs to the tree.
  json_object_put(root);
  if (!ok) return nullptr;
  return data;
}

}  // namespace skeleton
