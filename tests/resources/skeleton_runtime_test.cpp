// The skeleton runtime on hand-made data written by Python's json module:
// world transforms of every inheritance mode, placements and keyed timelines
// with their curves against a numpy model; mixing, events, draw order, region
// and mesh vertices against closed values and the model; the bounding
// polygons' point and segment tests against a Python model; damaged atlases
// and skeletons refused with their reason.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "python_oracle.h"
#include "resources/skeleton/skeleton.h"

namespace {

using namespace skeleton;

// The fixture and the model's poses. The skeleton exercises each
// inheritance mode under a parent with shear, unequal and negative scale;
// one animation keys every bone timeline with linear, stepped and Bézier
// curves. The model composes transforms with numpy matrices.
const char kPoseModel[] = R"(
import json, math, sys
import numpy as np

def rot(d):
    r = math.radians(d)
    return math.cos(r), math.sin(r)

bones = [
    dict(name='root', x=5, y=-3, rotation=20, scaleX=1.5, scaleY=0.8, shearX=10, shearY=-5),
    dict(name='mid', parent='root', x=40, y=10, rotation=-35, scaleX=-1.25, scaleY=1.1, shearY=15),
    dict(name='n', parent='mid', x=12, y=4, rotation=50, scaleX=0.9, scaleY=1.3, shearX=7),
    dict(name='t', parent='mid', x=-8, y=6, rotation=15, scaleX=1.2, transform='onlyTranslation'),
    dict(name='r', parent='mid', x=3, y=-9, rotation=65, scaleY=0.7, shearX=-12, transform='noRotationOrReflection'),
    dict(name='s', parent='mid', x=7, y=2, rotation=-80, scaleX=1.4, shearY=9, transform='noScale'),
    dict(name='sr', parent='mid', x=-2, y=-5, rotation=120, scaleX=0.6, scaleY=1.7, transform='noScaleOrReflection'),
    dict(name='leaf', parent='s', x=9, y=1, rotation=30, scaleX=1.1),
]
curve38 = dict(curve=0.25, c2=0.1, c3=0.75, c4=0.9)
anim = {'bones': {
    'mid': {'rotate': [dict(time=0, angle=0, curve=[0.5, 0, 1, 0.5]), dict(time=1, angle=90), dict(time=2, angle=-170)],
            'scale': [dict(time=0.2, x=1, y=1, **curve38), dict(time=1.2, x=2, y=0.5)]},
    'n': {'translate': [dict(time=0, x=0, y=0, curve='stepped'), dict(time=1, x=10, y=-4), dict(time=1.5, x=-6, y=8)],
          'shear': [dict(time=0, x=0, y=0), dict(time=2, x=30, y=-20)]},
    's': {'rotate': [dict(time=0.5, angle=170), dict(time=1.5, angle=-170)]},
}}
skel = dict(skeleton=dict(spine='3.8.99'), bones=bones, animations=dict(go=anim))

def sample(cx1, cy1, cx2, cy2):
    pts = [(0.0, 0.0)]
    for i in range(1, 10):
        u = i / 10; m = 1 - u
        pts.append((3*m*m*u*cx1 + 3*m*u*u*cx2 + u**3, 3*m*m*u*cy1 + 3*m*u*u*cy2 + u**3))
    pts.append((1.0, 1.0))
    return pts

def shape(key, p):
    c = key.get('curve')
    if c is None: return p
    if c == 'stepped': return 0.0
    if isinstance(c, list): pts = sample(*c)
    else: pts = sample(c, key.get('c2', 0), key.get('c3', 1), key.get('c4', 1))
    for i in range(1, len(pts)):
        if pts[i][0] >= p:
            (x0, y0), (x1, y1) = pts[i-1], pts[i]
            return y1 if x1 == x0 else y0 + (y1 - y0) * (p - x0) / (x1 - x0)
    return 1.0

def wrap(d):
    d = math.fmod(d, 360)
    return d - 360 if d > 180 else d + 360 if d < -180 else d

def keyed(keys, fields, t, defaults, angle=False):
    if t < keys[0]['time']: return None
    if t >= keys[-1]['time']: return [keys[-1].get(f, d) for f, d in zip(fields, defaults)]
    i = max(k for k in range(len(keys)) if keys[k]['time'] <= t)
    a, b = keys[i], keys[i+1]
    p = shape(a, (t - a['time']) / (b['time'] - a['time']))
    out = []
    for f, d in zip(fields, defaults):
        v0, v1 = a.get(f, d), b.get(f, d)
        out.append(v0 + (wrap(v1 - v0) if angle else v1 - v0) * p)
    return out

def local(b, t):
    x, y, r = b.get('x', 0), b.get('y', 0), b.get('rotation', 0)
    sx, sy, hx, hy = b.get('scaleX', 1), b.get('scaleY', 1), b.get('shearX', 0), b.get('shearY', 0)
    tl = anim['bones'].get(b['name'], {}) if t is not None else {}
    if t is not None: t = math.fmod(t, 2.0)  # the animation loops
    if 'rotate' in tl:
        v = keyed(tl['rotate'], ['angle'], t, [0], True)
        if v: r = r + v[0]
    if 'translate' in tl:
        v = keyed(tl['translate'], ['x', 'y'], t, [0, 0])
        if v: x, y = x + v[0], y + v[1]
    if 'scale' in tl:
        v = keyed(tl['scale'], ['x', 'y'], t, [1, 1])
        if v: sx, sy = sx * v[0], sy * v[1]
    if 'shear' in tl:
        v = keyed(tl['shear'], ['x', 'y'], t, [0, 0])
        if v: hx, hy = hx + v[0], hy + v[1]
    return x, y, r, sx, sy, hx, hy

def pose(t, flipX, flipY, ydown, X, Y):
    world = {}
    out = []
    for b in bones:
        x, y, r, sx, sy, hx, hy = local(b, t)
        L = np.array([[rot(r+hx)[0]*sx, rot(r+90+hy)[0]*sy], [rot(r+hx)[1]*sx, rot(r+90+hy)[1]*sy]])
        if 'parent' not in b:
            M, pos = L, np.array([x, y], float)
        else:
            P, ppos = world[b['parent']]
            pos = P @ np.array([x, y], float) + ppos
            mode = b.get('transform', 'normal')
            pa, pb, pc, pd = P[0,0], P[0,1], P[1,0], P[1,1]
            if mode == 'normal':
                M = P @ L
            elif mode == 'onlyTranslation':
                M = L
            elif mode == 'noRotationOrReflection':
                q = pa*pa + pc*pc
                s = abs(np.linalg.det(P)) / q
                rho = math.degrees(math.atan2(pc, pa))
                Q = np.array([[pa, -pc*s], [pc, pa*s]])
                rx, ry = r + hx - rho, r + hy - rho + 90
                L2 = np.array([[rot(rx)[0]*sx, rot(ry)[0]*sy], [rot(rx)[1]*sx, rot(ry)[1]*sy]])
                M = Q @ L2
            else:
                z = P @ np.array(rot(r))
                z = z / np.linalg.norm(z)
                s = 1.0
                if mode == 'noScale' and np.linalg.det(P) < 0: s = -1.0
                th = 90 + math.degrees(math.atan2(z[1], z[0]))
                Z = np.array([[z[0], rot(th)[0]*s], [z[1], rot(th)[1]*s]])
                L2 = np.array([[rot(hx)[0]*sx, rot(90+hy)[0]*sy], [rot(hx)[1]*sx, rot(90+hy)[1]*sy]])
                M = Z @ L2
        world[b['name']] = (M, pos)
        out.append((M, pos))
    fx = -1 if flipX else 1
    fy = -1 if (flipY != ydown) else 1
    F = np.diag([fx, fy])
    res = []
    for M, pos in out:
        W = F @ M
        p = F @ pos + np.array([X, Y])
        res.append([W[0,0], W[0,1], W[1,0], W[1,1], p[0], p[1]])
    return res

cases = []
for t in [None, 0.0, 0.35, 0.5, 0.99, 1.1, 1.25, 1.75, 2.5]:
    cases.append(dict(time=t, flipX=False, flipY=False, ydown=False, x=0, y=0, bones=pose(t, False, False, False, 0, 0)))
for fx, fy, yd in [(True, False, False), (False, True, False), (False, False, True), (True, True, True)]:
    cases.append(dict(time=0.7, flipX=fx, flipY=fy, ydown=yd, x=100, y=-40, bones=pose(0.7, fx, fy, yd, 100, -40)))
print(json.dumps(dict(skeleton=json.dumps(skel), cases=cases)))
)";

// The caller owns the returned object and releases it with json_object_put. A parse failure gives
// null and is only recorded here, so callers still need their own ASSERT before using the result.
json_object* Parse(const std::string& text) {
  json_object* o = json_tokener_parse(text.c_str());
  EXPECT_NE(o, nullptr) << "the model printed no JSON";
  return o;
}

// Returns a borrowed pointer that lives as long as the object it came from, so it must not be
// released. json-c represents a JSON null as a null pointer, so a missing key and a null value
// look the same to the caller.
json_object* Get(json_object* o, const char* key) {
  json_object* v = nullptr;
  json_object_object_get_ex(o, key, &v);
  return v;
}

// For texts that must load: a refusal is reported with its reason but does not stop the test, so
// callers assert on the pointer. The empty default atlas is enough for skeletons without regions
// or meshes; tests of damaged input call SkeletonData_Read themselves.
std::unique_ptr<SkeletonData> Read(const std::string& text, const Atlas& atlas = Atlas{}) {
  std::string error;
  auto data = SkeletonData_Read(text.data(), text.size(), atlas, &error);
  EXPECT_NE(data, nullptr) << error;
  return data;
}

TEST(SkeletonPose, WorldTransformsOfEveryModeAndTimelineMatchTheModel) {
  json_object* root = Parse(oracle::RunPythonText(kPoseModel));
  ASSERT_NE(root, nullptr);
  auto data = Read(json_object_get_string(Get(root, "skeleton")));
  ASSERT_NE(data, nullptr);
  const Animation* go = data->FindAnimation("go");
  ASSERT_NE(go, nullptr);
  // The longest timelines, the rotation of mid and the shear of n, have their last key at 2; the
  // model's fmod(t, 2.0) relies on the same length.
  EXPECT_FLOAT_EQ(go->duration, 2.0f);
  json_object* cases = Get(root, "cases");
  for (size_t c = 0; c < json_object_array_length(cases); c++) {
    json_object* cs = json_object_array_get_idx(cases, c);
    // A new skeleton for each case starts from the setup pose, so nothing keyed by an earlier case
    // can leak into this one.
    Skeleton sk(data.get());
    json_object* t = Get(cs, "time");
    // The first case has a null time and keeps the setup pose. The others are applied with looping
    // on, so 2.5 is sampled at 0.5, as in the model.
    if (t && !json_object_is_type(t, json_type_null))
      Animation_Apply(*go, sk, -1, (float)json_object_get_double(t), true, nullptr, 1.0f);
    // The model mirrors y when flipY differs from yDown, so the case with both set has an
    // unmirrored y axis and checks that the two cancel.
    sk.flipX = json_object_get_boolean(Get(cs, "flipX"));
    sk.flipY = json_object_get_boolean(Get(cs, "flipY"));
    sk.yDown = json_object_get_boolean(Get(cs, "ydown"));
    sk.x = (float)json_object_get_double(Get(cs, "x"));
    sk.y = (float)json_object_get_double(Get(cs, "y"));
    // This has to come after the pose, the flips and the position are set, because the world
    // values compared below are computed from them here.
    sk.UpdateWorldTransform();
    json_object* want = Get(cs, "bones");
    // The sizes must agree before the loop, since the same index is used for the model's list and
    // for sk.bones; both follow the order of the bones in the JSON.
    ASSERT_EQ(json_object_array_length(want), sk.bones.size());
    for (size_t b = 0; b < sk.bones.size(); b++) {
      json_object* w = json_object_array_get_idx(want, b);
      const Bone& bone = sk.bones[b];
      // The order is that of the model's rows: a and b are the top row of the matrix, c and d the
      // bottom row, so (a, c) is where the bone's x axis goes and (b, d) where its y axis goes.
      const float got[6] = {bone.a, bone.b, bone.c, bone.d, bone.worldX, bone.worldY};
      for (size_t k = 0; k < 6; k++)
        EXPECT_NEAR(got[k], json_object_get_double(json_object_array_get_idx(w, k)), 2e-3)
            << "case " << c << " bone " << bone.data->name << " value " << k;
    }
  }
  // Releasing the root also frees the cases and numbers borrowed from it through Get, so it stands
  // after the last comparison.
  json_object_put(root);
}

// The two-bone arm: at t = 0.5 the tip of the lower bone for a linear, a
// sampled Bézier and a stepped key, y-up and y-down (closed values).
TEST(SkeletonPose, ArmTipForEachCurveKind) {
  // The linear tip follows from 30 + 10 + 45 = 85 degrees: x is 86.6025 + 80 cos 85 = 93.5750. For
  // the Bézier, progress 0.5 falls between the samples (0.4365, 0.1215) and (0.568, 0.208), which
  // gives 0.16327 and a keyed angle of 14.694 degrees. The array and the c2, c3, c4 spelling
  // describe the same curve and share their values.
  struct Case {
    const char* curve;
    bool yDown;
    float tipX, tipY;
  } cases[] = {
      {"", false, 93.5750f, 129.6956f},
      {"", true, 93.5750f, -129.6956f},
      {R"(, "curve": [0.5, 0, 1, 0.5])", false, 132.8376f, 115.2864f},
      {R"(, "curve": 0.5, "c2": 0, "c3": 1, "c4": 0.5)", false, 132.8376f, 115.2864f},
      // Stepped: the lower bone keeps its setup rotation (world 40 degrees).
      {R"(, "curve": "stepped")", false, 86.6025f + 80 * 0.766044f, 50.0f + 80 * 0.642788f},
  };
  for (const Case& c : cases) {
    // The curve text is spliced into the first key because a key's curve shapes the span from it
    // to the next key; on the last key it would have no span to act on.
    const std::string text = std::string(R"({"bones": [{"name": "upper", "rotation": 30, "length": 100},
      {"name": "lower", "parent": "upper", "x": 100, "rotation": 10, "length": 80}],
      "animations": {"wave": {"bones": {"lower": {"rotate": [{"time": 0, "angle": 0)") + c.curve +
                             R"(}, {"time": 1, "angle": 90}]}}}}})";
    auto data = Read(text);
    ASSERT_NE(data, nullptr);
    Skeleton sk(data.get());
    sk.yDown = c.yDown;
    // The sample falls half-way between the keys at 0 and 1, where the three kinds of curve give
    // clearly different angles: 45, about 14.7 and 0 degrees.
    Animation_Apply(data->animations[0], sk, -1, 0.5f, true, nullptr, 1.0f);
    sk.UpdateWorldTransform();
    const Bone& lower = sk.bones[1];
    // The tip is the point (80, 0) in the bone's own frame. With a local y of 0 the terms with b
    // and d drop out, leaving a * 80 and c * 80 plus the bone's world position.
    EXPECT_NEAR(lower.a * 80 + lower.worldX, c.tipX, 1e-3) << c.curve;
    EXPECT_NEAR(lower.c * 80 + lower.worldY, c.tipY, 1e-3) << c.curve;
  }
}

TEST(SkeletonPose, SmallTimelineChecks) {
  // Colours are written as RRGGBBAA, so 80402010 gives s3 a red of 0x80 = 128 and an alpha of 0x10
  // = 16. That setup colour is close to the keyed one at 0.5 but not equal, which the tight
  // tolerance below can tell apart.
  const std::string text = R"({"bones": [{"name": "r"}, {"name": "b", "parent": "r", "rotation": 0, "scaleX": 1.5}],
    "slots": [{"name": "s0", "bone": "r"}, {"name": "s1", "bone": "r"}, {"name": "s2", "bone": "r"},
              {"name": "s3", "bone": "r", "color": "80402010"}],
    "animations": {"a": {"bones": {"b": {"rotate": [{"time": 0, "angle": 170}, {"time": 1, "angle": -170}],
                                         "scale": [{"time": 0, "x": 2, "y": 1}]}},
                         "slots": {"s3": {"color": [{"time": 0, "color": "ff000000"}, {"time": 1, "color": "00ff00ff"}]}},
                         "drawOrder": [{"time": 0.5, "offsets": [{"slot": "s3", "offset": -3}]}, {"time": 0.9}]}}})";
  auto data = Read(text);
  ASSERT_NE(data, nullptr);
  Skeleton sk(data.get());
  // Read before an animation is applied: the constructor alone has to put the slots into their
  // setup state.
  EXPECT_NEAR(sk.slots[3].colour.r, 128 / 255.0, 1e-6);
  EXPECT_NEAR(sk.slots[3].colour.a, 16 / 255.0, 1e-6);
  Animation_Apply(data->animations[0], sk, -1, 0.5f, false, nullptr, 1.0f);
  // The step from 170 to -170 is -340, which wraps to +20; half of it on top of 170 gives 180.
  // Without the wrap the result would be 0.
  EXPECT_NEAR(sk.bones[1].rotation, 180.0f, 1e-4);  // the short way round
  EXPECT_NEAR(sk.bones[1].scaleX, 3.0f, 1e-6);       // setup 1.5 times keyed 2
  // The offset of -3 moves s3 from place 3 to place 0, and the slots without an offset fill the
  // remaining places in their setup order.
  EXPECT_EQ(sk.drawOrder, (std::vector<int32_t>{3, 0, 1, 2}));
  // Colour keys replace the setup colour and do not multiply it: red runs from ff to 00 and is 0.5
  // half-way, where a product with the setup red would give about 0.25.
  EXPECT_NEAR(sk.slots[3].colour.r, 0.5f, 1e-6);
  EXPECT_NEAR(sk.slots[3].colour.g, 0.5f, 1e-6);
  EXPECT_NEAR(sk.slots[3].colour.a, 0.5f, 1e-6);
  // The span from 0.5 to 0.95 passes the key at 0.9. The skeleton is the one used above, so the
  // changed draw order is still in place when that key is applied.
  Animation_Apply(data->animations[0], sk, 0.5f, 0.95f, false, nullptr, 1.0f);
  EXPECT_EQ(sk.drawOrder, (std::vector<int32_t>{0, 1, 2, 3}));  // a key without offsets restores setup
}

// A bone at 55 under A, B keys 100 on setup 10: 0.1 s into a 0.4 s mix the
// rotation is 68.75; after the mix B alone; a mix of 0 drops A at once.
TEST(SkeletonState, CrossfadeBlendsFromTheOldPose) {
  // A single key at 0 holds its value for good, so the rotation changes through mixing alone and
  // the expected angles do not depend on how long an animation has played.
  const std::string text = R"({"bones": [{"name": "r", "rotation": 10}],
    "animations": {"A": {"bones": {"r": {"rotate": [{"time": 0, "angle": 45}]}}},
                   "B": {"bones": {"r": {"rotate": [{"time": 0, "angle": 100}]}}},
                   "C": {"bones": {"r": {"rotate": [{"time": 0, "angle": -20}]}}}}})";
  auto data = Read(text);
  ASSERT_NE(data, nullptr);
  // The mix times live outside the state, which is given a pointer to them, so this object has to
  // outlive state. Times set later in the test count for the SetAnimation calls that follow them.
  AnimationStateData mixes(data.get());
  const Animation *a = data->FindAnimation("A"), *b = data->FindAnimation("B"), *c = data->FindAnimation("C");
  // A mix time belongs to an ordered pair, from A to B. The pair from B to C has none, and the
  // test uses that further down for a change without a fade.
  mixes.SetMix(a, b, 0.4f);
  AnimationState state(&mixes);
  Skeleton sk(data.get());
  state.SetAnimation(0, a, true);
  state.Update(0.2f);
  state.Apply(sk);
  // Keyed angles are added to the setup rotation: 10 + 45.
  EXPECT_NEAR(sk.bones[0].rotation, 55.0f, 1e-5);
  state.SetAnimation(0, b, true);
  // The mix is a quarter done after 0.1 of 0.4 seconds, so the angle is 55 + 0.25 * (110 - 55) =
  // 68.75.
  state.Update(0.1f);
  state.Apply(sk);
  EXPECT_NEAR(sk.bones[0].rotation, 68.75f, 1e-4);
  // This brings the time since the change to 0.45, past the 0.4 of the mix, so B stands alone at
  // 10 + 100 and the entry it faded from is let go.
  state.Update(0.35f);
  state.Apply(sk);
  EXPECT_NEAR(sk.bones[0].rotation, 110.0f, 1e-4);
  EXPECT_EQ(state.Current(0)->mixingFrom, nullptr);
  state.SetAnimation(0, c, true);  // no mix set for (B, C)
  EXPECT_EQ(state.Current(0)->mixingFrom, nullptr);
  // There is no Update before this Apply, so C has to show at full strength at once: 10 - 20 =
  // -10.
  state.Apply(sk);
  EXPECT_NEAR(sk.bones[0].rotation, -10.0f, 1e-4);
  // A mix that starts while another is still running fades from the
  // running entry's own pose only: the older entry is dropped.
  mixes.SetMix(c, a, 1.0f);
  mixes.SetMix(a, b, 1.0f);
  state.SetAnimation(0, a, true);
  // At 0.1 s the one-second fade from C to A is still running, so A has an entry of its own behind
  // it at the moment B is set.
  state.Update(0.1f);
  state.SetAnimation(0, b, true);
  // An ASSERT, as the next line goes through this pointer.
  ASSERT_NE(state.Current(0)->mixingFrom, nullptr);
  EXPECT_EQ(state.Current(0)->mixingFrom->mixingFrom, nullptr);
  // A higher track keys over a lower one.
  state.SetAnimation(1, c, true);
  // Track 1 had no earlier entry to fade from, so C applies in full. The result is -10 whatever
  // the unfinished mix on track 0 left in the bone just before.
  state.Apply(sk);
  EXPECT_NEAR(sk.bones[0].rotation, -10.0f, 1e-4);
  state.ClearTrack(1);
  // An emptied track reports null and no longer has an entry, so callers of Current have to test
  // its result.
  EXPECT_EQ(state.Current(1), nullptr);
}

TEST(SkeletonState, EventsFireInOrderAcrossTheLoop) {
  // The values given under events are defaults that a key can override field by field: the second
  // step key changes the float to 2.5 and keeps int 3 and string s. An event without defaults,
  // such as hit, starts from 0, 0 and an empty string.
  const std::string text = R"({"bones": [{"name": "r"}],
    "events": {"step": {"int": 3, "float": 1.5, "string": "s"}, "hit": {}},
    "animations": {"walk": {"bones": {"r": {"rotate": [{"time": 0.75, "angle": 1}]}},
       "events": [{"time": 0, "name": "step"}, {"time": 0.5, "name": "hit", "int": 7, "string": "x"},
                  {"time": 0.5, "name": "step", "float": 2.5}, {"time": 1, "name": "hit"}]}}})";
  auto data = Read(text);
  ASSERT_NE(data, nullptr);
  // The rotation ends at 0.75, so the length of 1 comes from the last event key; event times count
  // towards the duration as bone keys do.
  EXPECT_FLOAT_EQ(data->animations[0].duration, 1.0f);
  AnimationStateData mixes(data.get());
  AnimationState state(&mixes);
  std::vector<std::string> fired;
  // An event holds an index into data->events and not its name. The float is cut to three
  // characters, so 1.500000 is logged as 1.5, and an empty string leaves a trailing space that the
  // expected lines have to contain.
  state.listener = [&](int32_t track, const Event& e) {
    fired.push_back(std::to_string(track) + " " + data->events[(size_t)e.data].name + " " + std::to_string(e.intValue) + " " +
                    std::to_string(e.floatValue).substr(0, 3) + " " + e.stringValue);
  };
  Skeleton sk(data.get());
  // Track 2 is used so that the number handed to the listener can be told from a default of 0.
  state.SetAnimation(2, &data->animations[0], true);
  std::vector<std::vector<std::string>> perApply;
  // Applying before the first Update checks that a key at exactly time 0 fires when the animation
  // starts.
  state.Apply(sk);
  // The log is cleared after each Apply, so the comparison shows which call fired an event as well
  // as the overall order.
  perApply.push_back(fired), fired.clear();
  for (int i = 0; i < 3; i++) {
    // The times reached are 0.4, 0.8 and 1.2. The first step passes no key, the second passes the
    // two at 0.5, which fire in file order, and the third crosses the end of the loop.
    state.Update(0.4f);
    state.Apply(sk);
    perApply.push_back(fired), fired.clear();
  }
  const std::vector<std::vector<std::string>> want = {
      {"2 step 3 1.5 s"},
      {},
      {"2 hit 7 0.0 x", "2 step 3 2.5 s"},
      // 0.8 -> 1.2, reduced to 0.2: the key at the end, then the one at 0.
      {"2 hit 0 0.0 ", "2 step 3 1.5 s"},
  };
  EXPECT_EQ(perApply, want);
}

// The atlas and region of the worked example: vertices and texture
// coordinates for a plain and a rotated region.
TEST(SkeletonAttachments, RegionVerticesAndCoordinates) {
  // Turning a region on the page changes its texture coordinates and nothing else, so both rounds
  // expect the same vertices.
  for (const bool rotated : {false, true}) {
    const std::string atlasText = std::string("\nhero.png\nsize: 256,128\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\nhand\n  rotate: ") +
                                  (rotated ? "true" : "false") + "\n  xy: 10, 20\n  size: 40, 30\n  orig: 50, 40\n  offset: 4, 6\n  index: -1\n";
    Atlas atlas;
    std::string error;
    std::string seenPath;
    // The loader callback is given the page with the folder joined to its name, and sets the
    // texture. The 7 written here has to come out again on the attachment, which shows that the
    // page's texture is carried through the region.
    ASSERT_TRUE(Atlas_Read(atlasText.data(), atlasText.size(), "skel/",
                           [&](AtlasPage& page, const std::string& path) { seenPath = path, page.texture = 7; }, &atlas, &error))
        << error;
    EXPECT_EQ(seenPath, "skel/hero.png");
    ASSERT_EQ(atlas.regions.size(), 1u);
    // Width and height equal the atlas's original size of 50 x 40, so the image is not scaled. The
    // packed 40 x 30 part then covers x -21 to 19 and y -14 to 16 around the centre.
    const std::string text = R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r", "attachment": "hand"}],
      "skins": {"default": {"s": {"hand": {"x": 10, "y": 5, "rotation": 90, "width": 50, "height": 40}}}}})";
    auto data = Read(text, atlas);
    ASSERT_NE(data, nullptr);
    Skeleton sk(data.get());
    ASSERT_NE(sk.slots[0].attachment, nullptr);
    EXPECT_EQ(sk.slots[0].attachment->texture, 7);
    Bone bone;
    // The world matrix is set by hand, so no skeleton update takes part: x is doubled and moved by
    // 100, y is moved by 50.
    bone.a = 2, bone.b = 0, bone.c = 0, bone.d = 1, bone.worldX = 100, bone.worldY = 50;
    float v[8];
    Region_WorldVertices(*sk.slots[0].attachment, bone, v);
    // The corners run bottom left, top left, top right, bottom right. The first one, (-21, -14),
    // becomes (14, -21) after the quarter turn, (24, -16) after adding (10, 5), and (148, 34)
    // through the bone.
    const float want[8] = {148, 34, 88, 34, 88, 74, 148, 74};
    for (int i = 0; i < 8; i++) EXPECT_NEAR(v[i], want[i], 1e-4) << i;
    // Left and top are 10 / 256 and 20 / 128.
    const float u = 0.0390625f, vv = 0.15625f;
    // Unturned, the region ends at 50 / 256 and 50 / 128. Turned, its 40 x 30 takes up 30 x 40 on
    // the page, so it ends at 40 / 256 and 60 / 128.
    const float u2 = rotated ? 0.15625f : 0.1953125f, v2 = rotated ? 0.46875f : 0.390625f;
    // The pairs follow the same corner order as the vertices. For the turned region the
    // coordinates move on by one corner, so the image stands upright again when drawn.
    const float plain[8] = {u, v2, u, vv, u2, vv, u2, v2};
    const float turned[8] = {u2, v2, u, v2, u, vv, u2, vv};
    for (int i = 0; i < 8; i++) EXPECT_NEAR(sk.slots[0].attachment->uvs[i], rotated ? turned[i] : plain[i], 1e-7) << i;
  }
}

// Weighted and unweighted meshes, with a deform key half-way, against the
// numpy model of the world vertices.
const char kMeshModel[] = R"(
import json, math
import numpy as np
bones = [dict(name='root', x=3, y=4, rotation=15), dict(name='arm', parent='root', x=20, rotation=40, scaleX=1.5),
         dict(name='hand', parent='arm', x=10, y=-2, rotation=-25, scaleY=0.5)]
def world():
    W = {}
    out = []
    for b in bones:
        r = math.radians(b.get('rotation', 0))
        L = np.array([[math.cos(r)*b.get('scaleX', 1), -math.sin(r)*b.get('scaleY', 1), b.get('x', 0)],
                      [math.sin(r)*b.get('scaleX', 1), math.cos(r)*b.get('scaleY', 1), b.get('y', 0)], [0, 0, 1]])
        M = L if 'parent' not in b else W[b['parent']] @ L
        W[b['name']] = M
        out.append(M)
    return out
plain = [0, 0, 10, 0, 10, 10, 0, 10]
weighted = [1, 1, 5, 5, 1.0,  2, 1, 0, 0, 0.25, 2, 3, -4, 0.75,  2, 0, 8, 8, 0.5, 2, 1, 1, 0.5]
delta = [1, -1, 2, 2]
skel = dict(bones=bones, slots=[dict(name='p', bone='arm', attachment='plain'), dict(name='w', bone='arm', attachment='w')],
            skins=[dict(name='default', attachments=dict(
                p=dict(plain=dict(type='mesh', uvs=[0, 0, 1, 0, 1, 1, 0, 1], triangles=[0, 1, 2, 2, 3, 0], vertices=plain, hull=4)),
                w=dict(w=dict(type='mesh', uvs=[0, 0, 1, 0, 1, 1], triangles=[0, 1, 2], vertices=weighted, hull=3))))],
            animations=dict(bend=dict(deform=dict(default=dict(
                p=dict(plain=[dict(time=0), dict(time=1, offset=2, vertices=delta)]),
                w=dict(w=[dict(time=0, offset=4, vertices=[2, -2, 0, 4, 6])]))))))
M = world()
def pt(Mx, x, y): return (Mx @ np.array([x, y, 1.0]))[:2]
pd = list(plain)
for i, d in enumerate(delta): pd[2 + i] += d * 0.5
outp = [float(c) for i in range(4) for c in pt(M[1], pd[2*i], pd[2*i+1])]
wd = [0.0] * 10
for i, d in enumerate([2, -2, 0, 4, 6]): wd[4 + i] += d
outw = []
k = 0; e = 0
for v in range(3):
    n = int(weighted[k]); k += 1
    acc = np.zeros(2)
    for j in range(n):
        b, x, y, w = weighted[k:k+4]; k += 4
        acc += w * pt(M[int(b)], x + wd[2*e], y + wd[2*e+1]); e += 1
    outw += [float(acc[0]), float(acc[1])]
print(json.dumps(dict(skeleton=json.dumps(skel), plain=outp, weighted=outw)))
)";

TEST(SkeletonAttachments, MeshWorldVerticesWithDeform) {
  json_object* root = Parse(oracle::RunPythonText(kMeshModel));
  ASSERT_NE(root, nullptr);
  // The spaces after colons and commas and the one-space indent are part of the test input, as is
  // the missing rotate line of the first region. Region w is turned, so its 16 x 32 covers 32 x 16
  // texels on the page.
  const std::string atlasText = "page.png\nsize: 64, 64\nplain\n xy: 0, 0\n size: 32, 32\nw\n rotate: true\n xy: 32, 0\n size: 16, 32\n";
  Atlas atlas;
  std::string error;
  // Without a loader callback the page keeps the dimensions from its size line, and the texture
  // coordinates checked at the end are based on those 64 x 64 texels.
  ASSERT_TRUE(Atlas_Read(atlasText.data(), atlasText.size(), "", nullptr, &atlas, &error)) << error;
  auto data = Read(json_object_get_string(Get(root, "skeleton")), atlas);
  ASSERT_NE(data, nullptr);
  Skeleton sk(data.get());
  // At 0.5 the plain mesh is half-way from a key without vertices, which means no offsets, to (1,
  // -1, 2, 2) starting at float 2. The weighted mesh has a single key at 0, so its offsets apply
  // in full.
  Animation_Apply(data->animations[0], sk, -1, 0.5f, false, nullptr, 1.0f);
  // World vertices are built from the bones' world matrices, so these have to be computed before
  // Vertices_World is called.
  sk.UpdateWorldTransform();
  for (const char* which : {"plain", "weighted"}) {
    const Slot& slot = sk.slots[std::string(which) == "plain" ? 0 : 1];
    std::vector<float> v;
    // The slot is passed beside the attachment because the deform belongs to the pose. In a
    // weighted mesh the offsets count x, y pairs per bone influence and not per vertex: offset 4
    // starts at the third influence, which is the second one of the middle vertex.
    Vertices_World(*slot.attachment, sk, slot, &v);
    json_object* want = Get(root, which);
    // The length is asserted first, so the loop cannot read past the model's list; it also checks
    // that a weighted mesh yields one x, y pair a vertex however many bones move it.
    ASSERT_EQ(v.size(), json_object_array_length(want)) << which;
    for (size_t i = 0; i < v.size(); i++)
      EXPECT_NEAR(v[i], json_object_get_double(json_object_array_get_idx(want, i)), 1e-3) << which << " " << i;
  }
  // Mesh texture coordinates over the page: plain spans (0,0)-(0.5,0.5); the
  // rotated region takes U from t and V from 1 - s.
  const Attachment& w = *sk.slots[1].attachment;
  // The region covers U 0.5 to 1 and V 0 to 0.25. For the corner (0, 0) that gives U = 0.5 + 0 *
  // 0.5 and V = (1 - 0) * 0.25, for the corner (1, 1) it gives 1 and 0.
  const float wantUV[6] = {0.5f, 0.25f, 0.5f, 0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 6; i++) EXPECT_NEAR(w.meshUVs[(size_t)i], wantUV[i], 1e-6) << i;
  json_object_put(root);
}

// Point-in-polygon and segment tests against a Python model over a concave
// polygon, on a grid of points and a fan of segments.
TEST(SkeletonBoundsTest, PointAndSegmentTestsMatchTheModel) {
  // These are the model's corners as a flat list of x, y pairs; both copies have to be changed
  // together. The corner (20, 10) cuts a notch into the top side, which makes the polygon concave.
  const std::vector<float> poly = {0, 0, 40, 0, 40, 30, 20, 10, 0, 30};
  const char model[] = R"(
import sys
poly = [(0, 0), (40, 0), (40, 30), (20, 10), (0, 30)]
def inside(x, y):
    c = False
    n = len(poly)
    for i in range(n):
        (x1, y1), (x2, y2) = poly[i], poly[i - 1]
        if (y1 < y) != (y2 < y) and x1 + (y - y1) / (y2 - y1) * (x2 - x1) < x:
            c = not c
    return c
def orient(a, b, c): return (b[0]-a[0])*(c[1]-a[1]) - (b[1]-a[1])*(c[0]-a[0])
def on(a, b, c): return min(a[0], b[0]) <= c[0] <= max(a[0], b[0]) and min(a[1], b[1]) <= c[1] <= max(a[1], b[1])
def cross(p1, p2, p3, p4):
    d1, d2, d3, d4 = orient(p3, p4, p1), orient(p3, p4, p2), orient(p1, p2, p3), orient(p1, p2, p4)
    if ((d1 > 0) != (d2 > 0)) and ((d3 > 0) != (d4 > 0)) and d1 and d2 and d3 and d4: return True
    return (d1 == 0 and on(p3, p4, p1)) or (d2 == 0 and on(p3, p4, p2)) or (d3 == 0 and on(p1, p2, p3)) or (d4 == 0 and on(p1, p2, p4))
pts = [(x + 0.5, y + 0.25) for x in range(-5, 46, 3) for y in range(-5, 36, 3)]
print(''.join('1' if inside(x, y) else '0' for x, y in pts))
segs = [(20.5, 20.25, 20.5 + dx, 20.25 + dy) for dx in range(-30, 31, 7) for dy in range(-30, 31, 9)]
print(''.join('1' if any(cross((a, b), (c, d), poly[i - 1], poly[i]) for i in range(len(poly))) else '0' for a, b, c, d in segs))
)";
  const std::vector<std::string> want = oracle::Lines(oracle::RunPythonText(model));
  ASSERT_EQ(want.size(), 2u);
  std::string inside, crosses;
  // The loops must visit the points in the model's order, x outside and y inside, since the
  // answers are compared by position. The shifts of 0.5 and 0.25 keep the points off the edges: y
  // is never whole, and neither are x + y and x - y, which are constant along the two slanted
  // sides.
  for (int x = -5; x <= 45; x += 3)
    for (int y = -5; y <= 35; y += 3) inside += SkeletonBounds::PolygonContains(poly, x + 0.5f, y + 0.25f) ? '1' : '0';
  // The segments fan out from (20.5, 20.25), which lies in the notch and so outside the polygon; a
  // segment reports a hit when it reaches a side from there and not when it stays in the gap.
  for (int dx = -30; dx <= 30; dx += 7)
    for (int dy = -30; dy <= 30; dy += 9)
      crosses += SkeletonBounds::PolygonIntersectsSegment(poly, 20.5f, 20.25f, 20.5f + dx, 20.25f + dy) ? '1' : '0';
  EXPECT_EQ(inside, want[0]);
  EXPECT_EQ(crosses, want[1]);
}

TEST(SkeletonBoundsTest, PolygonsInSlotOrderWithTheirBox) {
  const std::string text = R"({"bones": [{"name": "r", "x": 10, "y": 20}],
    "slots": [{"name": "a", "bone": "r", "attachment": "ba"}, {"name": "b", "bone": "r"}, {"name": "c", "bone": "r", "attachment": "bc"}],
    "skins": {"default": {"a": {"ba": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 4, 0, 0, 5]}},
                          "c": {"bc": {"type": "boundingbox", "name": "feet", "vertexCount": 3, "vertices": [-3, 1, 2, 2, 1, 9]}}}}})";
  auto data = Read(text);
  ASSERT_NE(data, nullptr);
  Skeleton sk(data.get());
  // The polygons are made from world positions, so the bone at (10, 20) has to be updated before
  // the bounds are.
  sk.UpdateWorldTransform();
  SkeletonBounds bounds;
  bounds.Update(sk, true);
  // Slot b has no attachment and is skipped, so an index into polygons is not a slot index; boxes
  // runs in step with polygons and tells whose polygon it is.
  ASSERT_EQ(bounds.polygons.size(), 2u);
  // Without a name field an attachment is called by its key in the skin, here ba; the second one
  // has a name of its own, which wins over its key bc.
  EXPECT_EQ(bounds.boxes[0]->name, "ba");
  EXPECT_EQ(bounds.boxes[1]->name, "feet");
  // The bone neither turns nor scales, so each corner is just moved by (10, 20): (-3, 1) becomes
  // (7, 21).
  EXPECT_EQ(bounds.polygons[1], (std::vector<float>{7, 21, 12, 22, 11, 29}));
  // The box spans both polygons: the left and the upper limit, 7 and 29, come from feet, while 20
  // and 14 come from the corner (4, 0) of ba.
  EXPECT_FLOAT_EQ(bounds.minX, 7);
  EXPECT_FLOAT_EQ(bounds.minY, 20);
  EXPECT_FLOAT_EQ(bounds.maxX, 14);
  EXPECT_FLOAT_EQ(bounds.maxY, 29);
}

TEST(SkeletonSkins, SkinSwitchAndDefaultFallback) {
  // The 3.8 array form; a skin switch replaces attachments of the old skin
  // by key, and lookups fall back to the default skin.
  const std::string text = R"({"bones": [{"name": "r"}],
    "slots": [{"name": "head", "bone": "r", "attachment": "face"}, {"name": "body", "bone": "r", "attachment": "shirt"}],
    "skins": [{"name": "default", "attachments": {"body": {"shirt": {"type": "boundingbox", "vertexCount": 1, "vertices": [0, 0]}}}},
              {"name": "red", "attachments": {"head": {"face": {"type": "boundingbox", "name": "redface", "vertexCount": 1, "vertices": [1, 1]}}}},
              {"name": "blue", "attachments": {"head": {"face": {"type": "boundingbox", "name": "blueface", "vertexCount": 1, "vertices": [2, 2]}}}}]})";
  auto data = Read(text);
  ASSERT_NE(data, nullptr);
  Skeleton sk(data.get());
  // No skin is set yet and the default skin has no entry for face, so the head stays empty even
  // though its slot names that attachment; shirt is found in the default skin.
  EXPECT_EQ(sk.slots[0].attachment, nullptr);
  ASSERT_NE(sk.slots[1].attachment, nullptr);
  // Setting the first skin also fills a slot that was empty, using the attachment name from the
  // slot's setup.
  EXPECT_TRUE(sk.SetSkin("red"));
  ASSERT_NE(sk.slots[0].attachment, nullptr);
  EXPECT_EQ(sk.slots[0].attachment->name, "redface");
  EXPECT_TRUE(sk.SetSkin("blue"));
  // The match goes by the key face, which both skins share, and not by the attachment's name:
  // redface and blueface are different names under one key.
  EXPECT_EQ(sk.slots[0].attachment->name, "blueface");
  // An unknown skin is refused and leaves the current one in place, so callers can try a name
  // without losing the skin they had.
  EXPECT_FALSE(sk.SetSkin("green"));
  EXPECT_EQ(sk.skin->name, "blue");
  // Resetting the slots looks in the current skin first and then in the default one, so the head
  // gets blueface again and the body still finds shirt.
  sk.SetSlotsToSetupPose();
  EXPECT_EQ(sk.slots[0].attachment->name, "blueface");
  EXPECT_EQ(sk.slots[1].attachment->name, "shirt");
}

// Damaged atlases: each refused with its reason.
TEST(SkeletonDamage, AtlasesAreRefusedWithTheirReason) {
  // The reason is a part of the message. In the first case 60 + 8 = 68 exceeds the width of 64. In
  // the second the region is turned, so its width of 8 runs down the page and 60 + 8 is again too
  // much, while unturned it would end at 62 and fit.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"p.png\nsize: 64,64\nr\n xy: 60, 0\n size: 8, 8\n", "outside its page"},
      {"p.png\nsize: 64,64\nr\n rotate: true\n xy: 0, 60\n size: 8, 2\n", "outside its page"},
      {"p.png\nsize: 64,64\nr\n xy: -1, 0\n size: 8, 8\n", "outside its page"},
      {"p.png\nr\n xy: 0, 0\n size: 8, 8\n", "has no size"},
      {"p.png\nsize: 64\n", "needs 2 values"},
      {"p.png\nsize: 64,x\n", "not a whole number"},
      {"p.png\nsize: 64,99999999999\n", "not a whole number"},
      {"p.png\nsize: 64,64\nr\n rotate: 45\n", "not supported"},
      {"size: 64,64\n", "must start with its image name"},
      {"p.png\nsize: 64,64\nr\n xy: 0, 0\n size: 8, 8\n orig: 0, 8\n", "empty original size"},
  };
  for (const auto& c : cases) {
    Atlas atlas;
    std::string error;
    EXPECT_FALSE(Atlas_Read(c.text, std::strlen(c.text), "", nullptr, &atlas, &error)) << c.text;
    // Searching for a fragment leaves the rest of the wording free to change, but a refusal for a
    // different reason still fails the case.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
  }
  // The page loader's size replaces the size line; the region's coordinates
  // follow it.
  const char ok[] = "p.png\nsize: 16,16\nr\n xy: 16, 8\n size: 16, 8\n";
  // With the 16 x 16 of the size line this region would reach x 32 and be refused, so its success
  // shows that the range check, like the coordinates, uses the size the loader reported.
  Atlas atlas;
  std::string error;
  // The length leaves out the terminating zero of the array, which is not part of the atlas text.
  ASSERT_TRUE(Atlas_Read(ok, sizeof ok - 1, "", [](AtlasPage& p, const std::string&) { p.width = 64, p.height = 32; }, &atlas, &error))
      << error;
  // The expected values are 16 / 64 for the left edge and (8 + 8) / 32 for the lower one.
  EXPECT_FLOAT_EQ(atlas.regions[0].u, 0.25f);
  EXPECT_FLOAT_EQ(atlas.regions[0].v2, 0.5f);
}

// Damaged skeletons: every count, index and length is checked.
TEST(SkeletonDamage, SkeletonsAreRefusedWithTheirReason) {
  // The mesh cases below point at img, so their region is found and the loader gets as far as the
  // fault under test; the case with the path nothing checks the failed lookup.
  const std::string atlasText = "p.png\nsize: 64,64\nimg\n xy: 0, 0\n size: 8, 8\n";
  Atlas atlas;
  std::string error;
  ASSERT_TRUE(Atlas_Read(atlasText.data(), atlasText.size(), "", nullptr, &atlas, &error));
  const std::string slot = R"("slots": [{"name": "s", "bone": "r"}])";
  // Wraps one attachment in an otherwise valid skeleton. It has two bones, so bone indices 0 and 1
  // are valid and 2 is the first one out of range.
  auto skin = [&](const std::string& att) {
    return R"({"bones": [{"name": "r"}, {"name": "c", "parent": "r"}], )" + slot + R"(, "skins": {"default": {"s": {"a": )" + att + "}}}}";
  };
  // Wraps one animation in an otherwise valid skeleton. The attachment m has two vertices, or four
  // floats, so a deform of two values at offset 3 ends at 5 and runs past it. With a single slot,
  // a draw order offset of 1 already leaves the list.
  auto anim = [&](const std::string& body) {
    return R"({"bones": [{"name": "r"}], )" + slot +
           R"(, "skins": {"default": {"s": {"m": {"type": "boundingbox", "vertexCount": 2, "vertices": [0, 0, 1, 1]}}}}, "events": {"e": {}}, "animations": {"a": )" +
           body + "}}";
  };
  // A vertices list that is not twice vertexCount long is read as weighted, with a bone count
  // before each vertex. That is why three vertices with just [0, 0] are refused for a bone count
  // of 0, and why [2, 0, 0, 0, 1] ends early: it announces two influences and holds one.
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"", "empty"},
      {"{\"bones\": [", "not valid JSON"},
      {"{\"bones\": []} x", "not valid JSON"},
      {"[1]", "not a JSON object"},
      {R"({"skeleton": {"spine": "4.1.23"}, "bones": [{"name": "r"}]})", "4.1.23 is not supported"},
      {R"({"bones": [{"name": "r"}], "physics": []})", "4.x"},
      {R"({"bones": []})", "no bones"},
      {R"({"bones": [{"name": "r"}, {"name": "c", "parent": "d"}, {"name": "d", "parent": "r"}]})", "unknown or comes later"},
      {R"({"bones": [{"name": "r"}, {"name": "c"}]})", "only the first bone"},
      {R"({"bones": [{"name": "r"}, {"name": "r", "parent": "r"}]})", "named twice"},
      {R"({"bones": [{"name": "r", "x": "3"}]})", "not a number"},
      {R"({"bones": [{"name": "r", "x": 1e300}]})", "out of range"},
      {R"({"bones": [{"name": "r", "transform": "sideways"}]})", "unknown transform mode"},
      {R"({"bones": [{"name": "r", "inherit": "normal"}]})", "4.x"},
      {R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "q"}]})", "bone 'q' is unknown"},
      {R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r", "color": "ff00"}]})", "hex digits"},
      {R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r", "color": "ff00zz00"}]})", "not hexadecimal"},
      {skin(R"({"path": "nothing"})"), "Region not found: nothing"},
      {skin(R"({"type": "mesh", "path": "img", "uvs": [0, 0, 1], "triangles": [], "vertices": [0, 0]})"), "odd count"},
      {skin(R"({"type": "mesh", "path": "img", "uvs": [0, 0, 1, 1], "triangles": [0, 1, 2], "vertices": [0, 0, 1, 1]})"), "out of range"},
      {skin(R"({"type": "mesh", "path": "img", "uvs": [0, 0, 1, 1], "triangles": [0, 1], "vertices": [0, 0, 1, 1]})"), "not whole"},
      {skin(R"({"type": "mesh", "path": "img", "uvs": [0, 0, 1, 1], "triangles": [], "vertices": [0, 0, 1, 1], "hull": 3})"), "hull"},
      {skin(R"({"type": "boundingbox", "vertexCount": 2, "vertices": [9, 0, 0, 0, 1]})"), "bad bone count"},
      {skin(R"({"type": "boundingbox", "vertexCount": 1, "vertices": [1, 2, 0, 0, 1]})"), "out of range"},
      {skin(R"({"type": "boundingbox", "vertexCount": 1, "vertices": [2, 0, 0, 0, 1]})"), "end early"},
      {skin(R"({"type": "boundingbox", "vertexCount": 1, "vertices": [1, 0, 0, 0, 1, 7]})"), "too many"},
      {skin(R"({"type": "boundingbox", "vertexCount": -4, "vertices": []})"), "vertexCount out of range"},
      {skin(R"({"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0]})"), "bad bone count"},
      {skin(R"({"type": "blob"})"), "unknown attachment type"},
      {skin(R"({"sequence": {}})"), "4.x"},
      {anim(R"({"bones": {"q": {"rotate": []}}})"), "bone 'q' is unknown"},
      {anim(R"({"bones": {"r": {"translatex": []}}})"), "4.x"},
      {anim(R"({"bones": {"r": {"rotate": [{"time": 0, "value": 3}]}}})"), "4.x"},
      {anim(R"({"bones": {"r": {"rotate": [{"time": 1}, {"time": 0.5}]}}})"), "not in time order"},
      {anim(R"({"bones": {"r": {"rotate": [{"time": -1}]}}})"), "negative time"},
      {anim(R"({"bones": {"r": {"rotate": [{"time": 0, "curve": [1, 2]}]}}})"), "needs 4 numbers"},
      {anim(R"({"bones": {"r": {"rotate": [{"time": 0, "curve": "wavy"}]}}})"), "unknown curve"},
      {anim(R"({"slots": {"s": {"rgba": []}}})"), "4.x"},
      {anim(R"({"slots": {"q": {"color": []}}})"), "slot 'q' is unknown"},
      {anim(R"({"deform": {"default": {"s": {"m": [{"time": 0, "offset": 3, "vertices": [1, 2]}]}}}})"), "run past"},
      {anim(R"({"deform": {"default": {"s": {"m": [{"time": 0, "offset": -1, "vertices": [1]}]}}}})"), "run past"},
      {anim(R"({"deform": {"default": {"s": {"zz": []}}}})"), "no such attachment"},
      {anim(R"({"deform": {"other": {}}})"), "skin 'other' is unknown"},
      {anim(R"({"drawOrder": [{"time": 0, "offsets": [{"slot": "s", "offset": 1}]}]})"), "out of range or taken"},
      {anim(R"({"drawOrder": [{"time": 0, "offsets": [{"slot": "q", "offset": 0}]}]})"), "slot 'q' is unknown"},
      {anim(R"({"events": [{"time": 0, "name": "nope"}]})"), "event 'nope' is unknown"},
      {anim(R"({"attachments": {}})"), "4.x"},
  };
  for (const auto& c : cases) {
    std::string why;
    // Calls the reader directly and not through Read, which would record each refusal as a
    // failure. The length is passed along, so the first case really hands over zero bytes.
    auto data = SkeletonData_Read(c.text.data(), c.text.size(), atlas, &why);
    EXPECT_EQ(data, nullptr) << c.text;
    // Both the null result and the message are checked: a text refused for some other fault than
    // the intended one would otherwise pass unnoticed. The text is printed on failure because the
    // cases have no names.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << "\ngave: " << why;
  }
}

// Older spellings: inherit booleans, the object skin form, "ffd" deform keys;
// constraint timelines count towards the duration.
TEST(SkeletonDamage, OlderSpellingsAndConstraintTimelines) {
  // The three child bones cover the two inherit flags singly and together. The constraint keys at
  // 2 and 3 lie beyond the draw order key at 0.5, so the duration shows whether they were counted.
  const std::string text = R"({"skeleton": {"spine": "3.4.02"},
    "bones": [{"name": "r"}, {"name": "a", "parent": "r", "inheritScale": false},
              {"name": "b", "parent": "r", "inheritRotation": false}, {"name": "c", "parent": "r", "inheritRotation": false, "inheritScale": false}],
    "slots": [{"name": "s", "bone": "r", "attachment": "p"}],
    "ik": [{"name": "leg", "bones": ["a"], "target": "b"}],
    "path": [{"name": "rail", "bones": ["c"], "target": "s"}],
    "skins": {"default": {"s": {"p": {"type": "path", "vertexCount": 0}}}},
    "animations": {"x": {"ik": {"leg": [{"time": 2}]}, "paths": {"rail": {"position": [{"time": 3}]}},
                         "draworder": [{"time": 0.5}]}}})";
  auto data = Read(text);
  ASSERT_NE(data, nullptr);
  // The flags are turned into the newer modes: no scale gives NoScale, no rotation gives
  // NoRotationOrReflection, and both together leave OnlyTranslation.
  EXPECT_EQ(data->bones[1].mode, TransformMode::NoScale);
  EXPECT_EQ(data->bones[2].mode, TransformMode::NoRotationOrReflection);
  EXPECT_EQ(data->bones[3].mode, TransformMode::OnlyTranslation);
  // The last key is the position key of the path constraint at 3, after the IK key at 2.
  EXPECT_FLOAT_EQ(data->animations[0].duration, 3.0f);
  // Old spellings and constraints are accepted silently, so a warning here would mean that part of
  // the text was not taken as expected.
  EXPECT_TRUE(data->warnings.empty());
  ASSERT_EQ(data->ik.size(), 1u);
  ASSERT_EQ(data->paths.size(), 1u);
  // Attachments are looked up by slot index and key. A path with no vertices is valid and keeps
  // its type, so the constraint's target slot has something to refer to.
  EXPECT_EQ(data->skins[0]->Find(0, "p")->type, AttachmentType::Path);
}

}  // namespace
