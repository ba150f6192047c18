// A brute-force Python model of the collision and instance queries, and the
// helpers that ask the same queries of the built-ins and compare. The model
// reads the instances of the room in play, one "i" line each (the first is
// the caller), then the queries, and prints one answer a query: "S ids..."
// for the ids any of which may answer, "E value" for the one exact answer.
// Objects 0 (base), 1 (child of 0) and 2 are the objects it knows.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "game_builtin_call.h"
#include "python_oracle.h"
#include "game/instance.h"
#include "sprite_fixture.h"

namespace querymodel {

inline const char kProgram[] = R"(
import sys
parent = {0: -1, 1: 0, 2: -1}
inst, queries = [], []
for line in sys.stdin:
    f = line.split()
    if f[0] == 'i':
        inst.append(dict(id=int(f[1]), obj=int(f[2]), box=list(map(int, f[3:7])), alive=f[7] == '1',
                         solid=f[8] == '1', x=float(f[9]), y=float(f[10]), w=int(f[11]), h=int(f[12])))
    else:
        queries.append(f)
caller = inst[0]
def match(i, t):
    if t == -3: return True
    if t >= 100000: return i['id'] == t
    o = i['obj']
    while o != -1:
        if o == t: return True
        o = parent[o]
    return False
def live(t): return [i for i in inst if i['alive'] and match(i, t)]
def rect(b, x1, y1, x2, y2):
    a, c, d, e = min(x1, x2), max(x1, x2), min(y1, y2), max(y1, y2)
    return not (b[2] + 1 <= a or b[0] > c or b[3] + 1 <= d or b[1] > e)
def line(b, x1, y1, x2, y2):
    if not rect(b, x1, y1, x2, y2): return False
    if x1 > x2: x1, y1, x2, y2 = x2, y2, x1, y1
    if b[0] > x1:
        y1 = (b[0] - x1) * (y2 - y1) / (x2 - x1) + y1; x1 = b[0]
    if b[2] + 1 < x2:
        y2 = (b[2] + 1 - x2) * (y2 - y1) / (x2 - x1) + y2; x2 = b[2] + 1
    return not ((b[1] > y1 and b[1] > y2) or (y1 >= b[3] + 1 and y2 >= b[3] + 1))
def point(b, x, y): return b[0] <= x < b[2] + 1 and b[1] <= y < b[3] + 1
def overlaps(b, x, y):
    c = [x, y, x + caller['w'] - 1, y + caller['h'] - 1]
    return b[0] < c[2] + 1 and c[0] < b[2] + 1 and b[1] < c[3] + 1 and c[1] < b[3] + 1
def ids(lst): print('S ' + ' '.join(str(i['id']) for i in lst))
for q in queries:
    k, v = q[0], [float(s) for s in q[1:]]
    if k in 'rR':
        ids([i for i in live(int(v[4])) if rect(i['box'], *v[:4]) and not (k == 'R' and i is caller)])
    elif k == 'l': ids([i for i in live(int(v[4])) if line(i['box'], *v[:4])])
    elif k == 'c': ids([i for i in live(int(v[2])) if point(i['box'], v[0], v[1])])
    elif k == 'p': ids([i for i in live(int(v[2])) if i is not caller and overlaps(i['box'], v[0], v[1])])
    elif k in 'fe':
        hit = any(i is not caller and i['alive'] and (k == 'e' or i['solid']) and overlaps(i['box'], v[0], v[1]) for i in inst)
        print('E', 0 if hit else 1)
    elif k == 'm': print('E', 1 if any(point(i['box'], v[0], v[1]) for i in live(int(v[2]))) else 0)
    elif k == 'n': print('E', len(live(int(v[0]))) if int(v[0]) == -3 or int(v[0]) >= 0 else 0)
    elif k in 'NF':
        best, found = (3.4e38, -4) if k == 'N' else (-1.0, -4)
        t = int(v[2])
        for i in (live(t) if t < 100000 else []):
            d = (i['x'] - v[0]) ** 2 + (i['y'] - v[1]) ** 2
            if (k == 'N' and d < best) or (k == 'F' and d > best): best, found = d, i['id']
        print('E', found)
)";

// One query: r and R collision_rectangle (R with notme and precise), l
// collision_line, c collision_point, p instance_place, f place_free, e
// place_empty, m position_meeting, n instance_number, N instance_nearest,
// F instance_furthest.
struct Query {
  char kind;
  std::vector<double> args;
};

// `rounds` queries of each kind at random spots around instances placed at
// 4 * (-10 .. 65) on both axes: pick(lo, hi) draws a whole number, target()
// the target of a query.
template <typename Pick, typename Target>
std::vector<Query> RandomQueries(int rounds, Pick& pick, Target& target) {
  auto coord = [&]() { return pick(-100, 560) / 2.0; };
  std::vector<Query> queries;
  for (int k = 0; k < rounds; ++k) {
    queries.push_back({'r', {coord(), coord(), coord(), coord(), target()}});
    queries.push_back({'R', {coord(), coord(), coord(), coord(), target()}});
    queries.push_back({'l', {(double)pick(-50, 280), (double)pick(-50, 280), (double)pick(-50, 280),
                             (double)pick(-50, 280), target()}});
    queries.push_back({'c', {coord(), coord(), target()}});
    queries.push_back({'p', {(double)pick(-20, 260), (double)pick(-20, 260), target()}});
    queries.push_back({'f', {(double)pick(-20, 260), (double)pick(-20, 260)}});
    queries.push_back({'e', {(double)pick(-20, 260), (double)pick(-20, 260)}});
    queries.push_back({'m', {(double)pick(-50, 280), (double)pick(-50, 280), target()}});
    queries.push_back({'n', {target()}});
    queries.push_back({'N', {(double)(4 * pick(-10, 65)), (double)(4 * pick(-10, 65)), target()}});
    queries.push_back({'F', {(double)(4 * pick(-10, 65)), (double)(4 * pick(-10, 65)), target()}});
  }
  return queries;
}

// The model's line for an instance; alive says whether it is in play.
inline std::string InstanceLine(CInstance* p, bool alive) {
  const int32_t* b = p->Box();
  const CSprite* s = Sprite_Get(p->CollisionSprite());
  std::ostringstream line;
  line << "i " << p->i_id << " " << p->i_objindex << " " << b[0] << " " << b[1] << " " << b[2] << " " << b[3] << " "
       << (alive ? 1 : 0) << " " << (int)p->i_solid << " " << p->i_x << " " << p->i_y << " "
       << (s != nullptr ? s->width : 0) << " " << (s != nullptr ? s->height : 0) << "\n";
  return line.str();
}

inline std::string QueryLine(const Query& q) {
  std::ostringstream line;
  line << q.kind;
  for (double v : q.args) line << " " << v;
  line << "\n";
  return line.str();
}

// The built-in's answer to the query, asked by the caller.
inline double Ask(const Query& q, CInstance* caller) {
  using gamecall::Number;
  const std::vector<double>& a = q.args;
  switch (q.kind) {
    case 'r': return Number("collision_rectangle", caller, {a[0], a[1], a[2], a[3], a[4], 0, 0});
    case 'R': return Number("collision_rectangle", caller, {a[0], a[1], a[2], a[3], a[4], 1, 1});
    case 'l': return Number("collision_line", caller, {a[0], a[1], a[2], a[3], a[4], 0, 0});
    case 'c': return Number("collision_point", caller, {a[0], a[1], a[2], 0, 0});
    case 'p': return Number("instance_place", caller, {a[0], a[1], a[2]});
    case 'f': return Number("place_free", caller, {a[0], a[1]});
    case 'e': return Number("place_empty", caller, {a[0], a[1]});
    case 'm': return Number("position_meeting", caller, {a[0], a[1], a[2]});
    case 'n': return Number("instance_number", caller, {a[0]});
    case 'N': return Number("instance_nearest", caller, {a[0], a[1], a[2]});
    case 'F': return Number("instance_furthest", caller, {a[0], a[1], a[2]});
  }
  return 0;
}

// Checks the answers to the queries against the model's lines; the number
// of queries that had some instance to find.
inline int ExpectModelAnswers(const std::vector<Query>& queries, const std::vector<double>& answers,
                              const std::vector<std::string>& expected, const std::string& label) {
  EXPECT_EQ(expected.size(), queries.size()) << label;
  int hits = 0;
  for (size_t k = 0; k < queries.size() && k < expected.size(); ++k) {
    std::istringstream line(expected[k]);
    std::string form;
    line >> form;
    std::vector<double> values;
    for (double v; line >> v;) values.push_back(v);
    SCOPED_TRACE(label + " " + queries[k].kind + " #" + std::to_string(k) + ": " + expected[k]);
    const double got = answers[k];
    if (form == "E") {
      EXPECT_EQ(got, values.at(0));
    } else if (values.empty()) {
      EXPECT_EQ(got, -4);
    } else {
      ++hits;
      EXPECT_NE(std::find(values.begin(), values.end(), got), values.end()) << got;
    }
  }
  return hits;
}

}  // namespace querymodel
