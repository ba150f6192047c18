// Constraints of the skeleton runtime against a numpy model: two-bone IK
// reaching a reachable target with either bend, pointing straight at an
// unreachable one, stretching, softness and mixes of 0.5; one-bone IK aiming
// at its target; transform constraints in their four kinds (world or local,
// absolute or relative) at mixes 1 and 0.5; path constraints along straight
// and curved paths. The model composes world
// matrices with numpy and solves the IK triangle by the law of cosines. The
// update order, constraint timelines and skin-required bones and constraints
// are checked against closed values.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "resources/skeleton/skeleton.h"

namespace {

using namespace skeleton;

// The script prints one object: "skeleton" is itself a JSON text inside a string, so it can be
// handed to the reader unchanged, and "cases" holds the settings beside the expected bones. pose()
// works in the constraints' order: leg, then gun, then tw, trw, tl, trl. For target (150, 90) the
// offset from the upper bone is (146, 88), length 170.5, while the two bones reach 50.09 + 40 =
// 90.09, so the cosine is clamped to 1 and stretching scales the upper bone by 170.5 / 90.09 =
// 1.89.
const char kModel[] = R"(
import json, math
import numpy as np

def rot(d):
    r = math.radians(d)
    return np.array([[math.cos(r), -math.sin(r)], [math.sin(r), math.cos(r)]])

def local_matrix(r, sx, sy, hx, hy):
    c = lambda d: math.cos(math.radians(d)); s = lambda d: math.sin(math.radians(d))
    return np.array([[c(r + hx) * sx, c(r + 90 + hy) * sy], [s(r + hx) * sx, s(r + 90 + hy) * sy]])

def wrap(d):
    while d > 180: d -= 360
    while d < -180: d += 360
    return d

def wrap_rad(r):
    while r > math.pi: r -= 2 * math.pi
    while r < -math.pi: r += 2 * math.pi
    return r

ang = lambda v: math.atan2(v[1], v[0])

bones = [
    dict(name='root', x=10, y=5, rotation=15, scaleX=1.2, scaleY=1.2),
    dict(name='upper', parent='root', x=4, y=2, rotation=30, length=50),
    dict(name='lower', parent='upper', x=50, y=3, rotation=20, length=40, shearX=4),
    dict(name='tip', parent='lower', x=40),
    dict(name='target', parent='root', x=60, y=40),
    dict(name='gun', parent='root', x=-10, y=0, rotation=5, length=30, scaleY=0.8),
    dict(name='aim', parent='root', x=-40, y=25),
    dict(name='src', parent='root', x=12, y=-7, rotation=40, scaleX=1.5, scaleY=0.7, shearY=12),
    dict(name='w1', parent='root', x=-5, y=-30, rotation=-20, scaleX=0.9, scaleY=1.1, shearY=3),
    dict(name='w2', parent='root', x=5, y=-30, rotation=70, scaleX=1.1, scaleY=0.9),
    dict(name='w3', parent='root', x=15, y=-30, rotation=100, scaleX=0.8, scaleY=1.3, shearY=-6),
    dict(name='w4', parent='root', x=25, y=-30, rotation=-60, scaleX=1.25),
    dict(name='w1child', parent='w1', x=10, y=2, rotation=10),
]
B = {b['name']: b for b in bones}
off = dict(rotation=10, x=3, y=-2, scaleX=0.1, scaleY=-0.2, shearY=5)
ik = [dict(name='leg', bones=['upper', 'lower'], target='target'),
      dict(name='point', bones=['gun'], target='aim', order=1)]
tcs = [dict(name='tw', bones=['w1'], target='src', order=2, **off),
       dict(name='trw', bones=['w2'], target='src', order=3, relative=True, **off),
       dict(name='tl', bones=['w3'], target='src', order=4, local=True, **off),
       dict(name='trl', bones=['w4'], target='src', order=5, local=True, relative=True, **off)]
skel = dict(skeleton=dict(spine='3.8.99'), bones=bones, ik=ik, transform=tcs)

def lv(b):
    return dict(x=b.get('x', 0), y=b.get('y', 0), r=b.get('rotation', 0), sx=b.get('scaleX', 1), sy=b.get('scaleY', 1),
                hx=b.get('shearX', 0), hy=b.get('shearY', 0))

def world_of(loc, name, W, parent_name):
    v = loc[name]
    L = local_matrix(v['r'], v['sx'], v['sy'], v['hx'], v['hy'])
    if parent_name is None:
        W[name] = (L, np.array([v['x'], v['y']], float))
    else:
        P, pp = W[parent_name]
        W[name] = (P @ L, P @ np.array([v['x'], v['y']], float) + pp)

def pose(case):
    loc = {b['name']: lv(b) for b in bones}
    loc['target']['x'], loc['target']['y'] = case['target']
    loc['aim']['x'], loc['aim']['y'] = case['aim']
    W = {}
    for b in bones: world_of(loc, b['name'], W, b.get('parent'))
    R, rp = W['root']
    mix = case['mix']
    # Two-bone IK in the root's frame (the upper bone's parent).
    t = np.linalg.solve(R, W['target'][1] - rp) - np.array([loc['upper']['x'], loc['upper']['y']])
    c = np.array([loc['lower']['x'], loc['lower']['y']])
    os_ = ang(c)
    l1 = np.linalg.norm(local_matrix(loc['upper']['r'], 1, 1, 0, 0) @ c)
    l2 = B['lower']['length']
    dd = t @ t
    soft = case['softness']
    if soft:
        soft = soft * 1 * (1 + 1) / 2
        td = math.sqrt(dd); sd = td - l1 - l2 + soft
        if sd > 0:
            p = min(1, sd / (soft * 2)) - 1
            p = (sd - soft * (1 - p * p)) / td
            t = t - p * t; dd = t @ t
    cosv = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2)
    sx = 1.0
    if cosv > 1:
        if case['stretch']: sx = (math.sqrt(dd) / (l1 + l2) - 1) * mix + 1
        cosv = 1
    cosv = max(-1, cosv)
    a2 = math.acos(cosv) * case['bend']
    a1 = ang(t) - math.atan2(l2 * math.sin(a2), l1 + l2 * math.cos(a2))
    up = math.degrees(a1 - os_)
    lo = math.degrees(a2 + os_) - loc['lower']['hx']
    loc['upper']['r'] += wrap(up - loc['upper']['r']) * mix
    loc['upper']['sx'] *= sx
    loc['lower']['r'] += wrap(lo - loc['lower']['r']) * mix
    # One-bone IK: the gun's x axis turns towards the aim.
    t = np.linalg.solve(R, W['aim'][1] - rp) - np.array([loc['gun']['x'], loc['gun']['y']])
    loc['gun']['r'] += wrap(math.degrees(ang(t)) - loc['gun']['r']) * case['gunMix']
    for n in ['upper', 'lower', 'tip', 'gun']: world_of(loc, n, W, B[n].get('parent'))
    # Transform constraints.
    m = case['tmix']
    T, tp = W['src']
    refl = 1 if np.linalg.det(T) > 0 else -1
    orr, osh = math.radians(off['rotation']) * refl, math.radians(off['shearY']) * refl
    tpoint = T @ np.array([off['x'], off['y']], float) + tp
    for name, relative in [('w1', False), ('w2', True)]:
        M, p = W[name]
        M = M.copy(); p = p.copy()
        r = (ang(T[:, 0]) + orr) if relative else (ang(T[:, 0]) - ang(M[:, 0]) + orr)
        M = local_matrix(math.degrees(wrap_rad(r) * m), 1, 1, 0, 0) @ M
        p = p + tpoint * m if relative else p + (tpoint - p) * m
        for k, o in [(0, off['scaleX']), (1, off['scaleY'])]:
            s, ts = np.linalg.norm(M[:, k]), np.linalg.norm(T[:, k])
            M[:, k] *= ((ts - 1 + o) * m + 1) if relative else (s + (ts - s + o) * m) / s
        by = ang(M[:, 1])
        if relative:
            r = by + (wrap_rad(ang(T[:, 1]) - ang(T[:, 0])) - math.pi / 2 + osh) * m
        else:
            r = by + (wrap_rad(ang(T[:, 1]) - ang(T[:, 0]) - (by - ang(M[:, 0]))) + osh) * m
        M[:, 1] = np.linalg.norm(M[:, 1]) * np.array([math.cos(r), math.sin(r)])
        W[name] = (M, p)
    src = loc['src']
    v = loc['w3']
    v['r'] += wrap(src['r'] - v['r'] + off['rotation']) * m
    v['x'] += (src['x'] - v['x'] + off['x']) * m; v['y'] += (src['y'] - v['y'] + off['y']) * m
    v['sx'] += (src['sx'] - v['sx'] + off['scaleX']) * m; v['sy'] += (src['sy'] - v['sy'] + off['scaleY']) * m
    v['hy'] += wrap(src['hy'] - v['hy'] + off['shearY']) * m
    v = loc['w4']
    v['r'] += (src['r'] + off['rotation']) * m
    v['x'] += (src['x'] + off['x']) * m; v['y'] += (src['y'] + off['y']) * m
    v['sx'] *= (src['sx'] - 1 + off['scaleX']) * m + 1; v['sy'] *= (src['sy'] - 1 + off['scaleY']) * m + 1
    v['hy'] += (src['hy'] + off['shearY']) * m
    for n in ['w3', 'w4']: world_of(loc, n, W, 'root')
    # The child of a world-constrained bone follows its new transform.
    v = loc['w1child']
    M, p = W['w1']
    W['w1child'] = (M @ local_matrix(v['r'], v['sx'], v['sy'], v['hx'], v['hy']), M @ np.array([v['x'], v['y']]) + p)
    return {n: [W[n][0][0, 0], W[n][0][0, 1], W[n][0][1, 0], W[n][0][1, 1], W[n][1][0], W[n][1][1]] for n in W}

cases = []
for target, aim, bend, mix, stretch, softness, gunMix, tmix in [
        ((60, 40), (-40, 25), 1, 1.0, False, 0, 1.0, 1.0),
        ((60, 40), (-40, 25), -1, 1.0, False, 0, 1.0, 0.5),
        ((150, 90), (30, -50), 1, 1.0, False, 0, 0.5, 1.0),
        ((150, 90), (30, -50), 1, 1.0, True, 0, 1.0, 0.5),
        ((20, 55), (-40, -25), -1, 0.5, False, 0, 1.0, 1.0),
        ((70, 50), (-5, 60), 1, 1.0, False, 12, 1.0, 1.0),
        ((-30, 10), (-40, 25), 1, 0.0, False, 0, 0.0, 0.0)]:
    case = dict(target=target, aim=aim, bend=bend, mix=mix, stretch=stretch, softness=softness, gunMix=gunMix, tmix=tmix)
    case['bones'] = pose(case)
    cases.append(case)
print(json.dumps(dict(skeleton=json.dumps(skel), cases=cases)))
)";

// Returns a borrowed reference: the value belongs to o and dies with it, so callers must not put
// it and must finish with it before they release the tree. A missing key gives null.
json_object* Get(json_object* o, const char* key) {
  json_object* v = nullptr;
  json_object_object_get_ex(o, key, &v);
  return v;
}

// Integers and decimals both come back as double, which lets the model print plain numbers such as
// 60. An index past the end reads as 0 rather than failing, because json-c answers null for the
// element and 0 for the value of null.
double Num(json_object* o, size_t i) { return json_object_get_double(json_object_array_get_idx(o, i)); }

// Reads a rig that must be accepted. The function returns a value, so it can only record the
// failure with EXPECT, and callers still have to ASSERT on null before using the result. The empty
// atlas is enough because the rigs here carry only bounding box and path attachments.
std::unique_ptr<SkeletonData> Read(const std::string& text) {
  std::string error;
  auto data = SkeletonData_Read(text.data(), text.size(), Atlas{}, &error);
  EXPECT_NE(data, nullptr) << error;
  return data;
}

// A bone's world matrix and position against the model's six numbers.
void ExpectWorld(const Bone& b, json_object* values, const std::string& where) {
  // Row by row: (a, b) is the first row of the matrix and (c, d) the second, then the position.
  // The models print their six numbers in this same order. The bone's x axis is therefore the
  // column (a, c) and its y axis the column (b, d), which the angle checks further down rely on.
  const float got[6] = {b.a, b.b, b.c, b.d, b.worldX, b.worldY};
  for (size_t k = 0; k < 6; k++) {
    const double w = Num(values, k);
    // The tolerance is relative above 1 and absolute below it: an expected 50 may be off by 0.05,
    // an expected 0.2 by 0.001. Float rounding grows with the value, while a purely relative bound
    // would demand exact equality at 0.
    EXPECT_NEAR(got[k], w, 1e-3 * std::max(1.0, std::fabs(w))) << where << " value " << k;
  }
}

// Runs a model that prints a list of `count` cases, each holding its
// skeleton's JSON text under "skeleton": every case's skeleton is read,
// posed and handed to `check` with the case.
void ForEachPosedCase(const char* model, size_t count,
                      const std::function<void(size_t, json_object*, const Skeleton&)>& check) {
  // The parsed tree is owned here until the put at the end. Output that is not valid JSON parses
  // to null and stops at the next check.
  json_object* cases = json_tokener_parse(oracle::RunPythonText(model).c_str());
  ASSERT_NE(cases, nullptr);
  // Fixes the number of cases, so a model that prints an empty or shortened list fails instead of
  // passing with nothing compared.
  ASSERT_EQ(json_object_array_length(cases), count);
  for (size_t c = 0; c < count; c++) {
    json_object* cs = json_object_array_get_idx(cases, c);
    // Copied into a string of its own, since the pointer json-c returns belongs to the case
    // object.
    const std::string text = json_object_get_string(Get(cs, "skeleton"));
    // Adds the rig's JSON to each failure reported in this round, including those raised inside
    // check, so a failing case can be rebuilt by hand.
    SCOPED_TRACE(text);
    auto data = Read(text);
    ASSERT_NE(data, nullptr);
    // The skeleton is built on a raw pointer to data, so data is declared first and is destroyed
    // after it.
    Skeleton sk(data.get());
    sk.UpdateWorldTransform();
    // The pose is finished by now, so check only compares. cs is borrowed from the list and must
    // not be kept after the call.
    check(c, cs, sk);
  }
  // Drops the one reference held on the list, which frees the cases inside it too. It has to come
  // after the last call of check.
  json_object_put(cases);
}

// Moves a bone by its local position, in its parent's frame, so the change shows in world values
// only after UpdateWorldTransform. The name has to exist in the rig, as the found index is used
// directly.
void SetBone(Skeleton& sk, const char* name, json_object* xy) {
  Bone& b = sk.bones[(size_t)sk.FindBone(name)];
  b.x = (float)Num(xy, 0), b.y = (float)Num(xy, 1);
}

// Compares each bone of the pose with the model under seven settings. The rig is read once; only
// the positions of the two goals and the constraints' settings differ between cases, and these are
// written into the skeleton rather than into the shared data.
TEST(SkeletonConstraints, IkAndTransformConstraintsMatchTheModel) {
  json_object* root = json_tokener_parse(oracle::RunPythonText(kModel).c_str());
  ASSERT_NE(root, nullptr);
  auto data = Read(json_object_get_string(Get(root, "skeleton")));
  ASSERT_NE(data, nullptr);
  json_object* cases = Get(root, "cases");
  // Stops here if the list is short, since the loop below runs over whatever length it finds.
  ASSERT_EQ(json_object_array_length(cases), 7u);
  for (size_t c = 0; c < json_object_array_length(cases); c++) {
    json_object* cs = json_object_array_get_idx(cases, c);
    // A new skeleton for each case starts from the setup values again, so a bend, mix or moved
    // target of one case cannot leak into the next.
    Skeleton sk(data.get());
    SetBone(sk, "target", Get(cs, "target"));
    SetBone(sk, "aim", Get(cs, "aim"));
    // Constraints are reached by their place in the JSON lists: "leg" comes first in "ik" and
    // "point" second.
    IkConstraint& leg = sk.ik[0];
    leg.bendDirection = json_object_get_int(Get(cs, "bend"));
    leg.mix = (float)json_object_get_double(Get(cs, "mix"));
    leg.stretch = json_object_get_boolean(Get(cs, "stretch"));
    leg.softness = (float)json_object_get_double(Get(cs, "softness"));
    sk.ik[1].mix = (float)json_object_get_double(Get(cs, "gunMix"));
    const float tmix = (float)json_object_get_double(Get(cs, "tmix"));
    // The model has a single tmix for rotation, translation, scale and shear, so the four mixes
    // are set alike on each of the four transform constraints.
    for (TransformConstraint& t : sk.transforms) t.rotateMix = t.translateMix = t.scaleMix = t.shearMix = tmix;
    sk.UpdateWorldTransform();
    json_object* want = Get(cs, "bones");
    // The macro declares name and values itself. The model lists all 13 bones, so the ones no
    // constraint names are checked as well: "tip" and "w1child" have to follow their constrained
    // parents, and "root" and "src" have to stay where they were.
    json_object_object_foreach(want, name, values) {
      ExpectWorld(sk.bones[(size_t)sk.FindBone(name)], values, "case " + std::to_string(c) + " bone " + name);
    }
  }
  // Released only after the loop, because cs, want and values all point into this tree.
  json_object_put(root);
}

// Plain geometry, apart from the model: at mix 1 a reachable target is
// touched by the chain's tip with the elbow on the side the bend names, an
// unreachable one has both bones pointing straight at it, and the aimed
// bone's x axis points at its target.
TEST(SkeletonConstraints, IkReachesPointsAndBends) {
  // Only the rig is taken from the model here. Its computed poses go unused, so the expectations
  // below do not depend on the model's own IK solution.
  json_object* root = json_tokener_parse(oracle::RunPythonText(kModel).c_str());
  ASSERT_NE(root, nullptr);
  auto data = Read(json_object_get_string(Get(root, "skeleton")));
  // The skeleton text has been read by now and nothing else in the tree is needed, so it goes
  // before the first check that could leave the test.
  json_object_put(root);
  ASSERT_NE(data, nullptr);
  // Target position in the root's frame, the bend to set, and whether the chain can touch the
  // target.
  struct Case {
    float tx, ty;
    int bend;
    bool reachable;
  };
  // The upper bone sits at (4, 2) with segments of 50.09 and 40, so a target is reachable between
  // 10.09 and 90.09 away. (60, 40) is 67.7 away and (-20, 70) is 72.1, both within reach; (150,
  // 90) is 170.5 away and is not. The root scales both axes by 1.2, which changes neither the
  // angles nor this comparison.
  for (const Case& c : {Case{60, 40, 1, true}, Case{60, 40, -1, true}, Case{150, 90, 1, false}, Case{-20, 70, -1, true}}) {
    Skeleton sk(data.get());
    sk.bones[(size_t)sk.FindBone("target")].x = c.tx, sk.bones[(size_t)sk.FindBone("target")].y = c.ty;
    sk.ik[0].bendDirection = c.bend;
    sk.UpdateWorldTransform();
    const Bone& t = sk.bones[(size_t)sk.FindBone("target")];
    const Bone& up = sk.bones[(size_t)sk.FindBone("upper")];
    const Bone& lo = sk.bones[(size_t)sk.FindBone("lower")];
    const Bone& tip = sk.bones[(size_t)sk.FindBone("tip")];
    // The elbow is the origin of the lower bone. Its offset of (50, 3) is not along the upper
    // bone's x axis, so the segment is measured between the two origins and not taken from the
    // upper bone's matrix.
    const double ux = lo.worldX - up.worldX, uy = lo.worldY - up.worldY;  // upper bone to elbow
    const double lx = tip.worldX - lo.worldX, ly = tip.worldY - lo.worldY;
    const double toX = t.worldX - up.worldX, toY = t.worldY - up.worldY;
    if (c.reachable) {
      EXPECT_NEAR(tip.worldX, t.worldX, 1e-2) << c.tx << "," << c.ty;
      EXPECT_NEAR(tip.worldY, t.worldY, 1e-2) << c.tx << "," << c.ty;
      // The cross product of the two segments is positive when the lower one turns
      // counterclockwise from the upper one. Multiplying by the bend makes both directions pass
      // the same test: with bend -1 the product is negative and the result positive again. The
      // root does not mirror, so the side is the same in world space.
      EXPECT_GT((ux * ly - uy * lx) * c.bend, 0) << "the elbow bends the named way";
    } else {
      // A cross product is the two lengths times the sine of the angle between them. Scaling the
      // tolerance by the lengths therefore bounds the sine at 0.01, about 0.6 degrees, whatever
      // the size of the rig.
      EXPECT_NEAR(ux * toY - uy * toX, 0, 1e-2 * std::hypot(ux, uy) * std::hypot(toX, toY));
      EXPECT_NEAR(lx * toY - ly * toX, 0, 1e-2 * std::hypot(lx, ly) * std::hypot(toX, toY));
      // A zero cross product also fits a bone pointing directly away from the target. The positive
      // dot product rules that out for the upper bone.
      EXPECT_GT(ux * toX + uy * toY, 0);
    }
    const Bone& gun = sk.bones[(size_t)sk.FindBone("gun")];
    const Bone& aim = sk.bones[(size_t)sk.FindBone("aim")];
    // The angles can be compared without wrapping because they are far from the jump at 180
    // degrees: the aim lies at (-30, 25) from the gun in the root's frame, which is 140.2 degrees,
    // plus the root's 15 gives 155.2.
    EXPECT_NEAR(std::atan2(gun.c, gun.a), std::atan2(aim.worldY - gun.worldY, aim.worldX - gun.worldX), 1e-4);
  }
}

// The update order: a transform constraint copying the rotation of a bone an
// IK constraint turns sees the turned bone when it comes later in the order,
// the animated one when it comes first; constraint timelines blend mixes and
// step bends; a skin-required bone and constraint act only under the skin
// that lists them.
TEST(SkeletonConstraints, OrderTimelinesAndSkins) {
  // Both rounds use the same rig and swap only the order numbers, so the difference in the result
  // comes from the order alone. The IK constraint and the transform constraint keep their places
  // in the JSON.
  for (int ikFirst = 0; ikFirst < 2; ikFirst++) {
    const std::string text = std::string(R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 10},
        {"name": "goal", "parent": "root", "x": 0, "y": 10}, {"name": "copy", "parent": "root", "x": 5, "rotation": 7}],
      "ik": [{"name": "aim", "order": )") + (ikFirst ? "0" : "1") + R"(, "bones": ["arm"], "target": "goal"}],
      "transform": [{"name": "follow", "order": )" + (ikFirst ? "1" : "0") +
                             R"(, "bones": ["copy"], "target": "arm", "translateMix": 0, "scaleMix": 0, "shearMix": 0}]})";
    auto data = Read(text);
    ASSERT_NE(data, nullptr);
    Skeleton sk(data.get());
    sk.UpdateWorldTransform();
    // Bones keep the order of the JSON list: root, arm, goal, copy.
    const Bone& copy = sk.bones[3];
    // The goal is straight above the arm, so the IK turns the arm from 0 to 90 degrees. Copying
    // before that gives 0 and copying after it gives 90. The copy's own rotation of 7 is there so
    // that a constraint that did nothing would show up as 7 in either round.
    EXPECT_NEAR(std::atan2(copy.c, copy.a) * 180 / M_PI, ikFirst ? 90.0 : 0.0, 1e-3) << "ik first: " << ikFirst;
  }
  // The setup mix of 0.25 differs from both keys (0.2 and 1), so a value left over from the
  // animation cannot be taken for the setup value later on. The box belongs to the default skin,
  // while the skin "with" lists only the extra bone and its constraint.
  const std::string text = R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 10},
      {"name": "b", "parent": "a", "x": 10, "length": 10}, {"name": "goal", "parent": "root", "x": 12, "y": 5},
      {"name": "extra", "parent": "root", "skin": true, "x": 3}],
    "slots": [{"name": "s", "bone": "extra", "attachment": "box"}],
    "ik": [{"name": "leg", "bones": ["a", "b"], "target": "goal", "mix": 0.25},
           {"name": "only", "bones": ["extra"], "target": "goal", "skin": true, "order": 1}],
    "skins": [{"name": "default", "attachments": {"s": {"box": {"type": "boundingbox", "vertexCount": 3,
                                                                "vertices": [0, 0, 1, 0, 0, 1]}}}},
              {"name": "with", "bones": ["extra"], "ik": ["only"]}],
    "animations": {"go": {"ik": {"leg": [{"time": 0, "mix": 0.2, "bendPositive": true},
                                          {"time": 1, "mix": 1, "softness": 4, "bendPositive": false, "stretch": true}]}}}})";
  auto data = Read(text);
  ASSERT_NE(data, nullptr);
  Skeleton sk(data.get());
  EXPECT_FLOAT_EQ(sk.ik[0].mix, 0.25f);
  const Animation* go = data->FindAnimation("go");
  ASSERT_NE(go, nullptr);
  Animation_Apply(*go, sk, -1, 0.5f, false, nullptr, 1.0f);
  // Halfway between the keys: 0.2 + (1 - 0.2) * 0.5 = 0.6.
  EXPECT_FLOAT_EQ(sk.ik[0].mix, 0.6f);
  // The first key names no softness and counts as 0, so halfway to 4 is 2.
  EXPECT_FLOAT_EQ(sk.ik[0].softness, 2.0f);
  // The bend cannot be blended: it keeps the first key's direction until time 1 is reached, even
  // though the mix has already moved.
  EXPECT_EQ(sk.ik[0].bendDirection, 1);
  Animation_Apply(*go, sk, -1, 1.0f, false, nullptr, 1.0f);
  EXPECT_EQ(sk.ik[0].bendDirection, -1);
  EXPECT_TRUE(sk.ik[0].stretch);
  // Despite the name it covers the constraints too. Mix and bend must return to the rig's values,
  // or the last animation would linger in them.
  sk.SetBonesToSetupPose();
  EXPECT_FLOAT_EQ(sk.ik[0].mix, 0.25f);
  EXPECT_EQ(sk.ik[0].bendDirection, 1);
  // Without the skin the extra bone and its constraint are off.
  sk.UpdateWorldTransform();
  // The reference is kept across SetSkin and the second update below, so the same bone is seen to
  // switch from off to on.
  const Bone& extra = sk.bones[4];
  EXPECT_FALSE(extra.active);
  EXPECT_FALSE(sk.ik[1].active);
  SkeletonBounds bounds;
  bounds.Update(sk, true);
  EXPECT_TRUE(bounds.polygons.empty()) << "a box on an inactive bone is no bound";
  // Choosing the skin is followed by a new UpdateWorldTransform before anything is checked, as the
  // bone's world values have to be computed now that it takes part.
  ASSERT_TRUE(sk.SetSkin("with"));
  sk.UpdateWorldTransform();
  EXPECT_TRUE(extra.active);
  EXPECT_TRUE(sk.ik[1].active);
  // The extra bone stands at (3, 0) and the goal at (12, 5), so it has to point along (9, 5),
  // about 29 degrees. The bone has no length, and aiming does not need one.
  EXPECT_NEAR(std::atan2(extra.c, extra.a), std::atan2(5.0, 9.0), 1e-4);
  // The constraint turns the bone about its own origin, so the position remains the local x of 3.
  EXPECT_NEAR(extra.worldX, 3.0, 1e-4);
  bounds.Update(sk, true);
  // Slot and box are unchanged since the empty result above; only the bone's activity differs.
  EXPECT_EQ(bounds.polygons.size(), 1u);
}

// Path constraints: three bones along an open path of two cubic curves, a
// straight one and a curved one, in tangent and chain modes, at mixes 1 and
// 0.5, positions in percent and in the exporter's fixed units, at constant
// speed and by the exporter's curve lengths. The model
// walks each curve by its length as the polyline through points at equal
// parameter steps (five points for the whole curve, eleven within it) and
// takes the exact tangent there.
const char kPathModel[] = R"(
import json, math
import numpy as np

def bez(c, t):
    p0, p1, p2, p3 = c
    u = 1 - t
    return u**3 * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t**3 * p3

def dbez(c, t):
    p0, p1, p2, p3 = c
    u = 1 - t
    return 3 * u * u * (p1 - p0) + 6 * u * t * (p2 - p1) + 3 * t * t * (p3 - p2)

def chords(c, n):
    pts = [bez(c, k / n) for k in range(n + 1)]
    return np.cumsum([np.linalg.norm(pts[k + 1] - pts[k]) for k in range(n)])

def wrap(r):
    while r > math.pi: r -= 2 * math.pi
    while r < -math.pi: r += 2 * math.pi
    return r

paths = {
    'straight': [(-5, 0), (0, 0), (10, 0), (20, 0), (30, 0), (40, 0), (50, 0), (60, 0), (65, 0)],
    'curved': [(-5, -5), (0, 0), (10, 30), (30, 40), (40, 20), (50, 0), (60, -10), (70, 10), (80, 20)],
}
lens = [10, 12, 8]
bones = [dict(name='root'), dict(name='b1', parent='root', length=lens[0], rotation=5),
         dict(name='b2', parent='b1', x=lens[0], length=lens[1], rotation=-10),
         dict(name='b3', parent='b2', x=lens[1], length=lens[2], rotation=20)]

def fk():
    out, M, pos = [], np.eye(2), np.zeros(2)
    for b in bones[1:]:
        pos = M @ np.array([b.get('x', 0), 0.0]) + pos
        r = math.radians(b['rotation'])
        M = M @ np.array([[math.cos(r), -math.sin(r)], [math.sin(r), math.cos(r)]])
        out.append((M.copy(), pos.copy()))
    return out

def pose(points, rotate_mode, position, position_mode, spacing, rmix, tmix, constant):
    pts = [np.array(p, float) for p in points]
    world = pts[1:-1]  # open: the first in-handle and the last out-handle are not used
    curves = [world[k:k + 4] for k in range(0, len(world) - 1, 3)]
    # Without constant speed the exporter's lengths place the curves and
    # the parameter goes evenly along each.
    totals = np.cumsum([chords(c, 4)[-1] for c in curves]) if constant else np.array([20.0, 40.0])
    path_length = totals[-1]
    stated = 40.0  # the exporter's length of the path
    if position_mode == 'percent': position = position * path_length
    elif constant: position = position * path_length / stated
    tangents = rotate_mode == 'tangent'
    n = len(lens) if tangents else len(lens) + 1
    spaces = [0] + [(lens[i] + spacing) for i in range(n - 1)]
    out = []
    for i in range(n):
        position += spaces[i]
        p = position
        k = next(k for k in range(len(curves)) if p <= totals[k] or k == len(curves) - 1)
        prev = totals[k - 1] if k else 0
        f = (p - prev) / (totals[k] - prev)
        seg = chords(curves[k], 10)
        d = f * seg[-1]
        s = next(s for s in range(10) if d <= seg[s] or s == 9)
        sprev = seg[s - 1] if s else 0
        t = (s + (d - sprev) / (seg[s] - sprev)) / 10 if constant else f
        q = bez(curves[k], t)
        out.append((q, math.atan2(*dbez(curves[k], t)[::-1])))
    result = []
    start = out[0][0]
    for i, (M, pos) in enumerate(fk()):
        pos = pos + (start - pos) * tmix
        if tangents:
            r = out[i][1]
            start = out[i + 1][0] if i + 1 < len(out) else None
        else:
            d = out[i + 1][0] - start
            r = math.atan2(d[1], d[0])
            start = start + lens[i] * d / np.linalg.norm(d)
        turn = wrap(r - math.atan2(M[1, 0], M[0, 0])) * rmix
        R = np.array([[math.cos(turn), -math.sin(turn)], [math.sin(turn), math.cos(turn)]])
        M = R @ M
        result.append([M[0, 0], M[0, 1], M[1, 0], M[1, 1], pos[0], pos[1]])
    return result

cases = []
for name, mode, position, pmode, spacing, rmix, tmix, constant in [
        ('straight', 'tangent', 0.1, 'percent', 2, 1, 1, True), ('curved', 'tangent', 0.05, 'percent', 3, 1, 1, True),
        ('curved', 'tangent', 0.05, 'percent', 3, 0.5, 0.5, True), ('curved', 'chain', 6, 'fixed', 0, 1, 1, True),
        ('straight', 'chain', 3, 'fixed', 0, 1, 1, True), ('curved', 'tangent', 9, 'fixed', 4, 1, 1, False)]:
    skel = dict(skeleton=dict(spine='3.8.99'), bones=bones, slots=[dict(name='rail', bone='root', attachment='p')],
                path=[dict(name='follow', bones=['b1', 'b2', 'b3'], target='rail', rotateMode=mode, position=position,
                           positionMode=pmode, spacing=spacing, rotateMix=rmix, translateMix=tmix)],
                skins=[dict(name='default', attachments=dict(rail=dict(p=dict(
                    type='path', vertexCount=9, lengths=[20.0, 40.0], constantSpeed=constant,
                    vertices=[v for p in paths[name] for v in p]))))])
    cases.append(dict(skeleton=json.dumps(skel), bones=pose(paths[name], mode, position, pmode, spacing, rmix, tmix, constant)))
print(json.dumps(cases))
)";

// Compares bones on a path with the model. In the first case the straight path is 60 long, so
// position 0.1 starts at 6; with spacing 2 the next bones follow after 10 + 2 and 12 + 2, at 18
// and 32, which puts the third on the second curve. In the last case, without constant speed,
// position 9 on a first curve stated as 20 long gives the parameter 9 / 20 = 0.45 directly.
TEST(SkeletonConstraints, PathConstraintsMatchTheModel) {
  ForEachPosedCase(kPathModel, 6, [](size_t c, json_object* cs, const Skeleton& sk) {
    json_object* want = Get(cs, "bones");
    for (size_t b = 0; b < 3; b++) {
      // The model lists only b1 to b3, while the skeleton has the root at index 0, hence the shift
      // by one.
      ExpectWorld(sk.bones[b + 1], json_object_array_get_idx(want, b),
                  "case " + std::to_string(c) + " bone " + std::to_string(b));
    }
  });
}

// Hostile or degenerate rigs: a grandparent flattened to no area leaves a
// two-bone IK nothing to solve in, and the child still gets its world
// transform from its local values; a chain as deep as allowed poses with an
// IK constraint at its end; more bones or constraints than allowed are
// refused with the reason.
TEST(SkeletonConstraints, DegenerateAndOversizedRigs) {
  // The zero scaleX gives "g" the matrix rows (0, 0) and (0, 1). Its determinant is 0, so a world
  // position cannot be brought back into its frame, which the IK would need to do for the target.
  auto flat = Read(R"({"bones": [{"name": "g", "scaleX": 0}, {"name": "p", "parent": "g", "y": 5, "length": 10},
      {"name": "c", "parent": "p", "x": 10, "y": 2, "length": 10}, {"name": "t", "parent": "g", "x": 3, "y": 3}],
    "ik": [{"name": "leg", "bones": ["p", "c"], "target": "t"}]})");
  ASSERT_NE(flat, nullptr);
  Skeleton sk(flat.get());
  sk.UpdateWorldTransform();
  const Bone& c = sk.bones[2];
  // The flattened axis wipes out the child's local x of 10. Its y adds up as 5 + 2 = 7, and d
  // stays 1 because its rotation is still the local 0. A solver that divided by the zero area
  // would leave values here that are not finite.
  EXPECT_NEAR(c.worldX, 0.0f, 1e-5);
  EXPECT_NEAR(c.worldY, 7.0f, 1e-5);
  EXPECT_FLOAT_EQ(c.d, 1.0f);

  // Builds a rig of count bones in a row, each 1 further along x than its parent, plus a goal
  // above the first one, so the total is count + 1. All the constraints aim the last bone of the
  // row at that goal.
  auto chain = [](size_t count, size_t constraints) {
    std::string text = R"({"bones": [{"name": "b0", "length": 1})";
    for (size_t i = 1; i < count; i++)
      text += R"(, {"name": "b)" + std::to_string(i) + R"(", "parent": "b)" + std::to_string(i - 1) + R"(", "x": 1, "length": 1})";
    text += R"(, {"name": "goal", "parent": "b0", "x": 0, "y": 5}], "ik": [)";
    for (size_t i = 0; i < constraints; i++)
      text += std::string(i ? ", " : "") + R"({"name": "k)" + std::to_string(i) + R"(", "bones": ["b)" +
              std::to_string(count - 1) + R"("], "target": "goal"})";
    return text + "]}";
  };
  // 16383 bones in the row and the goal make 16384, exactly the limit, so this rig must still be
  // accepted.
  auto deep = Read(chain(16383, 1));
  ASSERT_NE(deep, nullptr);
  Skeleton big(deep.get());
  big.UpdateWorldTransform();
  // Index 16382 is the last bone of the row; the goal comes after it in the list.
  const Bone& last = big.bones[16382];
  // The sum of 16382 steps of 1 is exact in float, which holds whole numbers up to 2^24, so no
  // rounding builds up along the chain.
  EXPECT_FLOAT_EQ(last.worldX, 16382.0f);
  // Seen from the last bone the goal at (0, 5) lies at (-16382, 5): almost straight back, about
  // 0.0003 radians short of a half turn. The tolerance of 1e-5 is fine enough to tell this from
  // exactly 180 degrees.
  EXPECT_NEAR(std::atan2(last.c, last.a), std::atan2(5.0, -16382.0), 1e-5);
  std::string why;
  // Each text is one past its limit: 16384 bones in the row plus the goal make 16385, and 4097
  // constraints stand on a rig of only three bones, so the second refusal cannot come from the
  // bone count.
  const std::string tooDeep = chain(16384, 1), tooMany = chain(2, 4097);
  // Calls the reader directly, as the Read helper would record a failure when it gets null.
  EXPECT_EQ(SkeletonData_Read(tooDeep.data(), tooDeep.size(), Atlas{}, &why), nullptr);
  EXPECT_NE(why.find("more than 16384 bones"), std::string::npos) << why;
  EXPECT_EQ(SkeletonData_Read(tooMany.data(), tooMany.size(), Atlas{}, &why), nullptr);
  EXPECT_NE(why.find("more than 4096 constraints"), std::string::npos) << why;
}

// One-bone IK that may change the bone's length: stretch reaches a far
// target, compress a near one, uniform scales y alike, a mix of 0.5 goes
// halfway in scale as in angle; without either the length stays.
TEST(SkeletonConstraints, OneBoneStretchAndCompress) {
  // ty is the goal's height above the arm, whose length is 10. The last three fields are the scale
  // along and across the arm and its angle in degrees, as expected after the solve.
  struct Case {
    float ty;
    bool compress, stretch, uniform;
    float mix, scaleX, scaleY, angle;
  };
  // A goal at 20 needs the scale 20 / 10 = 2, one at 5 needs 0.5. At mix 0.5 the scale is 1 + (2 -
  // 1) * 0.5 = 1.5 and the angle 45. The fourth and the last row pair each option with the wrong
  // distance, stretch with a near goal and compress with a far one, and expect the length to stay
  // while the arm still turns by 90.
  const Case cases[] = {
      {20, false, true, false, 1, 2, 1, 90},    {20, false, false, false, 1, 1, 1, 90},
      {5, true, false, true, 1, 0.5f, 0.5f, 90}, {5, false, true, false, 1, 1, 1, 90},
      {20, false, true, true, 0.5f, 1.5f, 1.5f, 45}, {20, true, false, false, 1, 1, 1, 90},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 10},
        {"name": "goal", "parent": "root", "y": )") + std::to_string(c.ty) + R"(}],
      "ik": [{"name": "aim", "bones": ["arm"], "target": "goal", "mix": )" + std::to_string(c.mix) +
                             R"(, "compress": )" + (c.compress ? "true" : "false") + R"(, "stretch": )" +
                             (c.stretch ? "true" : "false") + R"(, "uniform": )" + (c.uniform ? "true" : "false") + "}]}";
    auto data = Read(text);
    ASSERT_NE(data, nullptr);
    Skeleton sk(data.get());
    sk.UpdateWorldTransform();
    const Bone& arm = sk.bones[1];
    // The root has no scale and the arm no shear, so the length of each matrix column is the arm's
    // own scale on that axis, whatever its angle.
    EXPECT_NEAR(std::hypot(arm.a, arm.c), c.scaleX, 1e-4) << text;
    EXPECT_NEAR(std::hypot(arm.b, arm.d), c.scaleY, 1e-4) << text;
    EXPECT_NEAR(std::atan2(arm.c, arm.a) * 180 / M_PI, c.angle, 1e-3) << text;
    // The local scale the constraint applied has to agree with the world matrix, which it can do
    // directly because the parent's scale is 1.
    EXPECT_NEAR(arm.ascaleX, c.scaleX, 1e-4);
  }
}

// One-bone IK that changes the length of a bone that does not inherit scale
// (noScale, noScaleOrReflection) under a parent scaled unequally: such a
// bone's length is in world units, so the distance to the target is taken
// in world space and a stretched or compressed bone ends on its target. A
// bone of the normal mode, whose length the parent scales, measures in the
// parent's frame. The numpy model poses the bone with the world transforms
// of each mode; at mix 1 the tip is also checked to lie on the target.
const char kOneBoneScaleModel[] = R"(
import json, math
import numpy as np

def rot(d):
    r = math.radians(d)
    return np.array([math.cos(r), math.sin(r)])

def local_matrix(r, sx, sy):
    return np.array([[rot(r)[0] * sx, rot(r + 90)[0] * sy], [rot(r)[1] * sx, rot(r + 90)[1] * sy]])

def wrap(d):
    while d > 180: d -= 360
    while d < -180: d += 360
    return d

root = dict(name='root', x=3, y=-2, rotation=20, scaleX=1.6, scaleY=0.6)
P = local_matrix(20, 1.6, 0.6); pp = np.array([3.0, -2.0])
arm = dict(x=10, y=4, rotation=15, length=20, scaleX=1.1, scaleY=0.9)

def world(mode, r, sx, sy):
    if mode == 'normal':
        return P @ local_matrix(r, sx, sy)
    z = P @ rot(r)
    z = z / np.linalg.norm(z)
    s = -1.0 if mode == 'noScale' and np.linalg.det(P) < 0 else 1.0
    th = 90 + math.degrees(math.atan2(z[1], z[0]))
    return np.array([[z[0], rot(th)[0] * s], [z[1], rot(th)[1] * s]]) @ np.diag([sx, sy])

cases = []
for mode, goal, compress, stretch, uniform, mix in [
        ('noScale', (40, 30), False, True, False, 1.0),
        ('noScaleOrReflection', (16, 8), True, False, False, 1.0),
        ('noScaleOrReflection', (45, -20), False, True, True, 0.5),
        ('noScale', (12, 10), True, False, True, 1.0),
        ('noScaleOrReflection', (60, 35), True, True, False, 1.0),
        ('normal', (40, 30), False, True, False, 1.0),
        ('normal', (16, 8), True, False, True, 1.0)]:
    pos = P @ np.array([arm['x'], arm['y']], float) + pp
    target = P @ np.array(goal, float) + pp
    t = np.linalg.solve(P, target - pp) - np.array([arm['x'], arm['y']], float)
    r = arm['rotation'] + wrap(math.degrees(math.atan2(t[1], t[0])) - arm['rotation']) * mix
    d = np.linalg.norm(target - pos) if mode != 'normal' else np.linalg.norm(t)
    sx, sy = arm['scaleX'], arm['scaleY']
    L = arm['length'] * sx
    changed = (compress and d < L) or (stretch and d > L)
    if changed:
        k = (d / L - 1) * mix + 1
        sx *= k
        if uniform: sy *= k
    M = world(mode, r, sx, sy)
    bones = [root, dict(name='arm', parent='root', x=arm['x'], y=arm['y'], rotation=arm['rotation'],
                        length=arm['length'], scaleX=arm['scaleX'], scaleY=arm['scaleY'], transform=mode),
             dict(name='goal', parent='root', x=goal[0], y=goal[1])]
    ik = [dict(name='aim', bones=['arm'], target='goal', mix=mix, compress=compress, stretch=stretch, uniform=uniform)]
    cases.append(dict(skeleton=json.dumps(dict(bones=bones, ik=ik)), target=list(target), onTarget=bool(changed and mix == 1),
                      world=[M[0, 0], M[0, 1], M[1, 0], M[1, 1], pos[0], pos[1]]))
print(json.dumps(cases))
)";

// In the first case the goal is (30, 26) from the arm in the root's frame, 39.7 long, but (48,
// 15.6) after the root's scales of 1.6 and 0.6, 50.5 long. The arm measures 20 * 1.1 = 22, so it
// is stretched by 50.5 / 22 = 2.29; the frame's own distance would give 1.80 and stop short of the
// goal. For the normal mode 1.80 is the right factor, as the parent's scale is applied on top.
TEST(SkeletonConstraints, OneBoneLengthOfABoneKeepingItsScaleIsMeasuredInTheWorld) {
  ForEachPosedCase(kOneBoneScaleModel, 7, [](size_t, json_object* cs, const Skeleton& sk) {
    const Bone& arm = sk.bones[1];
    ExpectWorld(arm, Get(cs, "world"), "arm");
    // Set when the length changed and the mix is 1. The one case left out is the third, whose mix
    // of 0.5 leaves the arm turned and stretched only halfway.
    if (json_object_get_boolean(Get(cs, "onTarget"))) {
      json_object* target = Get(cs, "target");
      // The tip is the arm's position plus its x axis (a, c) times the setup length of 20. The
      // axis already carries the changed scale, so the length must not be scaled again.
      EXPECT_NEAR(arm.worldX + arm.a * 20, Num(target, 0), 1e-3);
      EXPECT_NEAR(arm.worldY + arm.c * 20, Num(target, 1), 1e-3);
    }
  });
}

}  // namespace
