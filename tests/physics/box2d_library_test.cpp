// Box2D is opened by the first call of one of its routines. Each case runs in
// a process of its own (a death test of the "threadsafe" style starts the
// program again for it alone), so that its call is the process's first: the
// library is absent before it, present after it, and the call gets its
// arguments (pointers and integers in the integer registers, numbers in the
// vector registers) as a linked call would. Expected values are closed forms
// of the geometry.
#include <gtest/gtest.h>

#include <link.h>

#include <box2d/box2d.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "physics/box2d/box2d_library.h"
#include "run_settings_builder.h"

namespace {

// Whether a library whose file name has `part` is mapped into the process.
bool Loaded(const char* part) {
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void* data) {
               return info->dlpi_name != nullptr &&
                              std::strstr(info->dlpi_name, static_cast<const char*>(data)) != nullptr
                          ? 1
                          : 0;
             },
             const_cast<char*>(part)) != 0;
}

bool Near(float got, double want) { return std::fabs(got - want) <= 1e-5 * (1.0 + std::fabs(want)); }

// The shape behind a pointer the compiler cannot see through: its virtual
// routines and type record are reached through its table, as the library
// reaches them, never bound to the class's own.
const b2Shape& Opaque(const b2Shape& shape) {
  const b2Shape* volatile opaque = &shape;
  return *opaque;
}

b2MassData MassOf(const b2Shape& shape, float density) {
  b2MassData mass;
  Opaque(shape).ComputeMass(&mass, density);
  return mass;
}

// Each case exits 0 when every check holds, otherwise with the number of the
// first that failed.

// Numbers in three vector registers, the shape and the centre by address.
[[noreturn]] void FirstCallIsSetAsBoxAboutACentre() {
  if (Loaded("libbox2d") || Box2DLibrary_IsOpen()) std::_Exit(1);
  b2PolygonShape shape;
  const b2Vec2 centre(1.0f, -2.0f);
  const float angle = 0.5f;
  shape.SetAsBox(2.5f, 0.75f, centre, angle);
  if (!Loaded("libbox2d") || !Box2DLibrary_IsOpen()) std::_Exit(2);
  // The corners (+-2.5, +-0.75), counter-clockwise from the lower left,
  // turned by the angle about the origin and moved to the centre.
  const double corners[4][2] = {{-2.5, -0.75}, {2.5, -0.75}, {2.5, 0.75}, {-2.5, 0.75}};
  if (shape.m_count != 4) std::_Exit(3);
  for (int i = 0; i < 4; ++i) {
    const double x = 1.0 + corners[i][0] * std::cos(0.5) - corners[i][1] * std::sin(0.5);
    const double y = -2.0 + corners[i][0] * std::sin(0.5) + corners[i][1] * std::cos(0.5);
    if (!Near(shape.m_vertices[i].x, x) || !Near(shape.m_vertices[i].y, y)) std::_Exit(4);
  }
  if (shape.m_centroid.x != 1.0f || shape.m_centroid.y != -2.0f) std::_Exit(5);
  std::_Exit(0);
}

// A count in an integer register: of the five points given, the first four
// (a 2 x 1 rectangle) make the polygon; the fifth, far away, is left out.
[[noreturn]] void FirstCallIsSetWithACount() {
  if (Loaded("libbox2d")) std::_Exit(1);
  const b2Vec2 points[5] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {40, 40}};
  b2PolygonShape shape;
  shape.Set(points, 4);
  if (!Loaded("libbox2d")) std::_Exit(2);
  if (shape.m_count != 4) std::_Exit(3);
  // Area 2 at density 1.5; the centroid is the rectangle's middle.
  const b2MassData mass = MassOf(shape, 1.5f);
  if (!Near(mass.mass, 3.0) || !Near(mass.center.x, 1.0) || !Near(mass.center.y, 0.5)) std::_Exit(4);
  std::_Exit(0);
}

// A shape made before the library is open is of its type already, and its
// first call, a virtual routine, opens the library through the table.
[[noreturn]] void FirstCallIsAVirtualRoutine() {
  if (Loaded("libbox2d")) std::_Exit(1);
  b2CircleShape circle;
  circle.m_radius = 0.5f;
  circle.m_p.Set(1.0f, 2.0f);
  const b2Shape& shape = Opaque(circle);
  if (std::strcmp(typeid(shape).name(), "13b2CircleShape") != 0) std::_Exit(2);
  const b2MassData mass = MassOf(shape, 3.0f);
  if (!Loaded("libbox2d")) std::_Exit(3);
  // m = density * pi r^2; the inertia about the origin is the disc's own,
  // m r^2 / 2, plus m |p|^2.
  const double m = 3.0 * M_PI * 0.25;
  if (!Near(mass.mass, m)) std::_Exit(4);
  if (mass.center.x != 1.0f || mass.center.y != 2.0f) std::_Exit(5);
  if (!Near(mass.I, m * (0.5 * 0.25 + 5.0))) std::_Exit(6);
  // The type record is the library's now, of the same class.
  if (std::strcmp(typeid(shape).name(), "13b2CircleShape") != 0) std::_Exit(7);
  std::_Exit(0);
}

// Threads that make their first calls at the same moment: one opens the
// library, the others wait for it, and every call gets its own arguments.
[[noreturn]] void FirstCallsFromManyThreads() {
  if (Loaded("libbox2d")) std::_Exit(1);
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<b2PolygonShape> shapes(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      shapes[(size_t)i].SetAsBox((float)(i + 1), (float)(2 * i + 1));
    });
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    const b2PolygonShape& s = shapes[(size_t)i];
    if (s.m_count != 4) std::_Exit(2);
    // The upper right corner is (half width, half height).
    if (s.m_vertices[2].x != (float)(i + 1) || s.m_vertices[2].y != (float)(2 * i + 1)) std::_Exit(3);
  }
  std::_Exit(0);
}

// A world: a vector by address, then a body, a fixture and a step.
[[noreturn]] void FirstCallMakesAWorld() {
  if (Loaded("libbox2d")) std::_Exit(1);
  {
    b2World world(b2Vec2(0.0f, -10.0f));
    if (!Loaded("libbox2d")) std::_Exit(2);
    if (world.GetGravity().y != -10.0f) std::_Exit(3);
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(1.0f, 4.0f);
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    body->CreateFixture(&circle, 1.0f);
    // One step of 1/10 s from rest under g = -10: the speed is g dt = -1
    // (the velocity is integrated first), the fall v dt = 0.1.
    world.Step(0.1f, 8, 3);
    if (!Near(body->GetLinearVelocity().y, -1.0) || body->GetLinearVelocity().x != 0.0f) std::_Exit(4);
    if (!Near(body->GetPosition().y, 3.9) || body->GetPosition().x != 1.0f) std::_Exit(5);
  }
  std::_Exit(0);
}

TEST(Box2DLibrary, TheFirstCallOpensTheLibraryAndGetsItsArguments) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstCallIsSetAsBoxAboutACentre(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstCallIsSetWithACount(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstCallIsAVirtualRoutine(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstCallsFromManyThreads(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstCallMakesAWorld(), testing::ExitedWithCode(0), "");
}

// A library that cannot be opened, or that lacks the routines, ends the run
// at the first call with one message naming what is missing.
[[noreturn]] void FirstCallWith(const char* library) {
  harness::RunSettings settings;
  settings.HeadlessNoDialogs();
  Box2DLibrary_OpenInsteadForTest(library);
  b2PolygonShape shape;
  shape.SetAsBox(1.0f, 1.0f);
  std::_Exit(0);
}

TEST(Box2DLibrary, ALibraryThatCannotServeEndsTheRunNamingWhatIsMissing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* library;
    const char* message;
  };
  const Case cases[] = {
      {"libbox2d-absent.so.9", "^Physics cannot run: cannot open libbox2d-absent\\.so\\.9: [^\n]+\n$"},
      // The C maths library has none of the routines: the first three by
      // name in the order of the list, the rest counted.
      {"libm.so.6",
       "^Physics cannot run: libm\\.so\\.6 lacks b2TestOverlap\\(b2Shape const\\*, int, b2Shape const\\*, int, "
       "b2Transform const&, b2Transform const&\\), b2LinearStiffness\\([^)]*\\), "
       "b2AngularStiffness\\([^)]*\\) and [0-9]+ more\n$"},
  };
  for (const Case& c : cases) EXPECT_EXIT(FirstCallWith(c.library), testing::ExitedWithCode(1), c.message) << c.library;
}

}  // namespace
