// The particles of a physics world: counts, groups and their ids, the
// bounds on counts from scripts, and invariants of the motion (particles
// stay inside a static box, a rigid group keeps its shape, a wall particle
// never moves, water comes to a level surface, linked groups hold together).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/buffer.h"
#include "physics_test_world.h"
#include "python_oracle.h"

namespace {

constexpr uint32_t kWater = 0, kWall = 4, kSpring = 8, kElastic = 16, kViscous = 32, kPowder = 64,
                   kTensile = 128, kMixing = 256, kBarrier = 1024;
constexpr uint32_t kSolid = 1, kRigid = 2;

class PhysicsParticlesTest : public PhysicsWorldTest {
 protected:
  // A world of 10 pixels a metre, 60 steps a second, particles 5 pixels in
  // radius (a spacing of 7.5 pixels in groups).
  std::unique_ptr<CPhysicsWorld> world_ = std::make_unique<CPhysicsWorld>(0.1f, 60);

  void SetUp() override {
    PhysicsWorldTest::SetUp();
    world_->SetParticleRadius(5.0f);
  }
  void TearDown() override {
    world_.reset();
    PhysicsWorldTest::TearDown();
  }
  // A static box open inside from (0, 0) to (300, 200) pixels (templates
  // take their sizes in metres).
  void Container() {
    Body(*world_, 1, -10, 100, 0, Box(1, 12));
    Body(*world_, 1, 310, 100, 0, Box(1, 12));
    Body(*world_, 1, 150, 210, 0, Box(17, 1));
    Body(*world_, 1, 150, -10, 0, Box(17, 1));
  }
  int32_t BoxGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float hw, float hh, int32_t category = 0) {
    world_->BeginParticleGroup(flags, groupFlags, x, y, 0, 0, 0, 0, 0xFFFFFF, 1, 1, category);
    world_->SetParticleGroupBox(hw, hh);
    return world_->EndParticleGroup();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) world_->Update(60);
  }
  b2Vec2 Pixel(int32_t i) const { return 10.0f * world_->Particles().Positions()[(size_t)i]; }
  int32_t Count() const { return world_->Particles().Count(); }
};

TEST_F(PhysicsParticlesTest, CountsFollowCreationDeletionAndTheMaximum) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(world_->CreateParticle(kWater, 20.0f * (float)i, 0, 0, 0, 0, 1, 0), i);
  // A deletion takes effect at the next step; until then the indexes stay.
  world_->DeleteParticle(2);
  world_->DeleteParticle(99);
  world_->DeleteParticle(-1);
  EXPECT_EQ(Count(), 6);
  world_->SetGravity(0, 0);
  Steps(1);
  EXPECT_EQ(Count(), 5);
  EXPECT_NEAR(Pixel(2).x, 60.0f, 1e-3f);  // the particle after the deleted one moved down a slot
  // The maximum refuses new particles while the count is at or above it.
  world_->SetParticleMaxCount(6);
  EXPECT_EQ(world_->CreateParticle(kWater, 0, 50, 0, 0, 0, 1, 0), 5);
  EXPECT_EQ(world_->CreateParticle(kWater, 0, 50, 0, 0, 0, 1, 0), -1);
  EXPECT_EQ(Count(), 6);
  // A group fills only up to the maximum.
  EXPECT_EQ(BoxGroup(kWater, 0, 200, 200, 30, 30), 0);
  EXPECT_EQ(Count(), 6);
  EXPECT_EQ(world_->ParticleGroupValue(0, CPhysicsWorld::kGroupCount), 0.0);
  world_->SetParticleMaxCount(8);
  EXPECT_EQ(BoxGroup(kWater, 0, 200, 200, 30, 30), 1);
  EXPECT_EQ(Count(), 8);
  EXPECT_EQ(world_->ParticleGroupValue(1, CPhysicsWorld::kGroupCount), 2.0);
}

TEST_F(PhysicsParticlesTest, CountsFromScriptsAreBoundedBeforeAnythingIsMade) {
  world_->SetParticleMaxCount(-5);
  EXPECT_EQ(world_->Particles().MaxCount(), 0);
  EXPECT_NE(errors_.Reports().find("maximum particle count"), std::string::npos);
  world_->SetParticleMaxCount(INT32_MAX);
  EXPECT_EQ(world_->Particles().MaxCount(), kParticleHardLimit);
  // A group whose shape would hold billions of particles is refused whole.
  world_->BeginParticleGroup(kWater, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0);
  world_->SetParticleGroupCircle(1.0e7f);
  EXPECT_EQ(world_->EndParticleGroup(), -1);
  EXPECT_EQ(Count(), 0);
  EXPECT_NE(errors_.Reports().find("more particles than allowed"), std::string::npos);
  // So is a radius that would make every group huge.
  world_->SetParticleRadius(0.0f);
  world_->SetParticleRadius(-1.0f);
  world_->SetParticleRadius(std::nanf(""));
  EXPECT_FLOAT_EQ(world_->ParticleRadius(), 5.0f);
  // Positions and velocities that are not finite are refused.
  EXPECT_EQ(world_->CreateParticle(kWater, std::nanf(""), 0, 0, 0, 0, 1, 0), -1);
  EXPECT_EQ(world_->CreateParticle(kWater, 0, 0, INFINITY, 0, 0, 1, 0), -1);
  world_->BeginParticleGroup(kWater, 0, 0, 0, 0, 0, std::nanf(""), 0, 0, 1, 1, 0);
  world_->SetParticleGroupCircle(10);
  EXPECT_EQ(world_->EndParticleGroup(), -1);
  EXPECT_EQ(Count(), 0);
  // Groups without a shape or with a degenerate polygon make nothing.
  CPhysicsWorld fresh(0.1f, 60);
  EXPECT_EQ(fresh.EndParticleGroup(), -1);
  fresh.SetParticleGroupPolygon();
  fresh.AddParticleGroupPoint(0, 0);
  fresh.AddParticleGroupPoint(10, 10);
  fresh.AddParticleGroupPoint(20, 20);
  EXPECT_EQ(fresh.EndParticleGroup(), -1);
  EXPECT_EQ(fresh.Particles().Count(), 0);
}

TEST_F(PhysicsParticlesTest, GroupIdsAreTheLowestFreeSlots) {
  world_->SetGravity(0, 0);
  world_->BeginParticleGroup(kWater, 0, 100, 100, 0, 0, 0, 0, 0, 1, 1, 0);
  world_->SetParticleGroupCircle(20);
  // Two ends without a new shape: two groups of the same shape.
  EXPECT_EQ(world_->EndParticleGroup(), 0);
  EXPECT_EQ(world_->EndParticleGroup(), 1);
  const double each = world_->ParticleGroupValue(0, CPhysicsWorld::kGroupCount);
  EXPECT_GT(each, 0.0);
  EXPECT_EQ(world_->ParticleGroupValue(1, CPhysicsWorld::kGroupCount), each);
  world_->DeleteParticleGroup(0);
  EXPECT_EQ(world_->ParticleGroupValue(0, CPhysicsWorld::kGroupCount), 0.0);
  EXPECT_EQ(world_->EndParticleGroup(), 0);
  // A join moves b into a and frees b's slot; the runs stay whole.
  world_->JoinParticleGroups(1, 0);
  EXPECT_EQ(world_->ParticleGroupValue(1, CPhysicsWorld::kGroupCount), 2 * each);
  EXPECT_EQ(world_->ParticleGroupValue(0, CPhysicsWorld::kGroupCount), 0.0);
  int32_t first = 0, end = 0;
  ASSERT_TRUE(world_->ParticleGroupRange(1, &first, &end));
  for (int32_t i = first; i < end; ++i) EXPECT_EQ(world_->Particles().GroupOf()[(size_t)i], 1);
  EXPECT_FALSE(world_->ParticleGroupRange(0, &first, &end));
  EXPECT_EQ(world_->EndParticleGroup(), 0);
  // A point on a circle shape, or a ninth point, is not taken.
  world_->AddParticleGroupPoint(5, 5);
  world_->SetParticleGroupPolygon();
  const float square[9][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}, {0, -20}, {20, 0}, {0, 20}, {-20, 0}, {90, 90}};
  for (auto& p : square) world_->AddParticleGroupPoint(p[0], p[1]);
  const int32_t polygon = world_->EndParticleGroup();
  ASSERT_EQ(polygon, 2);
  int32_t pf = 0, pe = 0;
  ASSERT_TRUE(world_->ParticleGroupRange(polygon, &pf, &pe));
  for (int32_t i = pf; i < pe; ++i) {
    EXPECT_LE(std::fabs(Pixel(i).x - 100.0f), 20.0f);
    EXPECT_LE(std::fabs(Pixel(i).y - 100.0f), 20.0f);
  }
  // The group flags read back; a free slot reads 0 and ignores a write.
  world_->SetParticleGroupFlags(polygon, kSolid);
  EXPECT_EQ(world_->ParticleGroupValue(polygon, CPhysicsWorld::kGroupFlags), 1.0);
  world_->SetParticleGroupFlags(7, kSolid);
  EXPECT_EQ(world_->ParticleGroupValue(7, CPhysicsWorld::kGroupFlags), 0.0);
}

TEST_F(PhysicsParticlesTest, GroupsFillTheirShapesOnTheParticleGrid) {
  // The particles a shape holds: grid points of the spacing (7.5 pixels)
  // strictly inside it, counted by an independent model.
  world_->SetGravity(0, 0);
  struct Case {
    const char* shape;
    float a, b;
  } cases[] = {{"box", 37, 20}, {"box", 0, 12}, {"circle", 31, 0}, {"box", 50, 3}};
  std::string input;
  std::vector<int32_t> ids;
  for (const Case& c : cases) {
    world_->BeginParticleGroup(kWater, 0, 400, 300, 0, 0, 0, 0, 0, 1, 1, 0);
    if (std::string(c.shape) == "box")
      world_->SetParticleGroupBox(c.a, c.b);
    else
      world_->SetParticleGroupCircle(c.a);
    ids.push_back(world_->EndParticleGroup());
    input += std::string(c.shape) + " " + std::to_string(c.a) + " " + std::to_string(c.b) + "\n";
  }
  const std::vector<std::string> want = oracle::RunPython(R"(
import sys, math
s = 7.5
for line in sys.stdin:
    kind, a, b = line.split(); a = float(a); b = float(b)
    if kind == 'box':
        a = a or 1.0; b = b or 1.0
        inside = lambda x, y: abs(x) <= a and abs(y) <= b
        lo_x, hi_x, lo_y, hi_y = -a, a, -b, b
    else:
        inside = lambda x, y: x * x + y * y <= a * a
        lo_x, hi_x, lo_y, hi_y = -a, a, -a, a
    n = 0
    y = math.floor(lo_y / s) * s
    while y < hi_y:
        x = math.floor(lo_x / s) * s
        while x < hi_x:
            n += inside(x, y)
            x += s
        y += s
    print(n)
)", input);
  ASSERT_EQ(want.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(world_->ParticleGroupValue(ids[i], CPhysicsWorld::kGroupCount), std::stod(want[i])) << i;
  // A box of half width 0 is one pixel either side of its centre: one column.
  int32_t first = 0, end = 0;
  ASSERT_TRUE(world_->ParticleGroupRange(ids[1], &first, &end));
  for (int32_t i = first; i < end; ++i) EXPECT_NEAR(Pixel(i).x, 400.0f, 1e-3f);
}

TEST_F(PhysicsParticlesTest, DeletionByRegionTakesWhatTheRegionHolds) {
  world_->SetGravity(0, 0);
  // A lattice of particles every 10 pixels over 0..190.
  std::string lattice;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) world_->CreateParticle(kWater, 10.0f * x, 10.0f * y, 0, 0, 0, 1, 0);
  world_->DeleteParticlesInCircle(55, 45, 32);
  world_->DeleteParticlesInBox(150, 150, 21, 14);
  std::vector<b2Vec2> triangle = {{-1, 95}, {61, 195}, {-1, 195}};
  world_->DeleteParticlesInPolygon(triangle);
  Steps(1);
  const std::string left = oracle::RunPythonText(R"(
n = 0
for y in range(0, 200, 10):
    for x in range(0, 200, 10):
        circle = (x - 55) ** 2 + (y - 45) ** 2 <= 32 ** 2
        box = abs(x - 150) <= 21 and abs(y - 150) <= 14
        # the triangle (-1,95) (61,195) (-1,195)
        tri = x >= -1 and y <= 195 and 100 * (x + 1) <= 62 * (y - 95)
        n += not (circle or box or tri)
print(n)
)");
  EXPECT_EQ(Count(), std::stoi(left));
}

TEST_F(PhysicsParticlesTest, CategoryFlagsReachTheirCategoryOrEveryParticle) {
  for (int i = 0; i < 6; ++i) world_->CreateParticle(kWater, (float)i, 0, 0, 0, 0, 1, i % 3);
  world_->SetParticleCategoryFlags(2, kWall);
  world_->SetParticleFlags(0, kPowder);
  world_->SetParticleFlags(6, kPowder);
  const std::vector<uint32_t> want = {kPowder, 0, kWall, 0, 0, kWall};
  EXPECT_EQ(world_->Particles().Flags(), want);
  world_->SetParticleCategoryFlags(0, kViscous);
  EXPECT_EQ(world_->Particles().Flags(), std::vector<uint32_t>(6, kViscous));
}

TEST_F(PhysicsParticlesTest, EveryKindOfParticleStaysInsideAStaticBox) {
  struct Case {
    uint32_t flags, groupFlags;
  } cases[] = {{kWater, 0},    {kViscous, 0}, {kPowder, 0},  {kTensile, 0},      {kSpring, 0},
               {kElastic, 0},  {kMixing, 0},  {kWater, kSolid}, {kWater, kRigid}, {kSpring | kTensile, kSolid}};
  for (const Case& c : cases) {
    world_ = std::make_unique<CPhysicsWorld>(0.1f, 60);
    world_->SetParticleRadius(5.0f);
    Container();
    // Thrown sideways and up as well as falling.
    world_->BeginParticleGroup(c.flags, c.groupFlags, 80, 80, 0, 300, -200, 0, 0xFFFFFF, 1, 1, 0);
    world_->SetParticleGroupBox(45, 45);
    ASSERT_EQ(world_->EndParticleGroup(), 0);
    const int32_t made = Count();
    ASSERT_GT(made, 100);
    Steps(300);
    EXPECT_EQ(Count(), made) << c.flags;
    int outside = 0;
    for (int32_t i = 0; i < Count(); ++i) {
      const b2Vec2 p = Pixel(i);
      // The centres stay off the walls' faces (a tenth of a pixel for rounding).
      outside += !(p.x >= -0.1f && p.x <= 300.1f && p.y >= -0.1f && p.y <= 200.1f);
    }
    EXPECT_EQ(outside, 0) << "flags " << c.flags << " group flags " << c.groupFlags;
    // It came down: the lowest particle lies near the floor.
    float lowest = 0.0f;
    for (int32_t i = 0; i < Count(); ++i) lowest = std::max(lowest, Pixel(i).y);
    EXPECT_GT(lowest, 185.0f) << c.flags;
  }
}

TEST_F(PhysicsParticlesTest, WaterComesToALevelSurface) {
  Container();
  // A column at the left a third of the box wide.
  ASSERT_EQ(BoxGroup(kWater, 0, 50, 100, 48, 98), 0);
  // Fifty seconds: long enough for the sloshing to die down.
  Steps(3000);
  // The top of the water in ten strips across the box.
  float top[10];
  std::fill(std::begin(top), std::end(top), 1000.0f);
  for (int32_t i = 0; i < Count(); ++i) {
    const b2Vec2 p = Pixel(i);
    const int strip = std::clamp((int)(p.x / 30.0f), 0, 9);
    top[strip] = std::min(top[strip], p.y);
  }
  const auto [lo, hi] = std::minmax_element(std::begin(top), std::end(top));
  // Every strip holds water and the surface is level within a particle.
  EXPECT_LT(*hi, 200.0f);
  EXPECT_LE(*hi - *lo, 10.0f) << "surface from " << *lo << " to " << *hi;
}

TEST_F(PhysicsParticlesTest, ARigidGroupKeepsItsShape) {
  Container();
  // Turned 30 degrees, so that it lands on a corner and tips over.
  world_->BeginParticleGroup(kWater, kRigid, 150, 60, 30, 0, 0, 0, 0xFFFFFF, 1, 1, 0);
  world_->SetParticleGroupBox(30, 15);
  ASSERT_EQ(world_->EndParticleGroup(), 0);
  const int32_t n = Count();
  std::vector<b2Vec2> before;
  for (int32_t i = 0; i < n; ++i) before.push_back(Pixel(i));
  const double y0 = world_->ParticleGroupValue(0, CPhysicsWorld::kGroupCentreY);
  Steps(240);
  ASSERT_EQ(Count(), n);
  EXPECT_GT(world_->ParticleGroupValue(0, CPhysicsWorld::kGroupCentreY), y0 + 80.0);
  float worst = 0.0f;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j)
      worst = std::max(worst, std::fabs((before[(size_t)i] - before[(size_t)j]).Length() -
                                        (Pixel(i) - Pixel(j)).Length()));
  EXPECT_LT(worst, 0.5f);
  // Its angle follows the particles: a rigid turn of the first two.
  const b2Vec2 d0 = before[1] - before[0], d1 = Pixel(1) - Pixel(0);
  const double turned = std::atan2(d1.y, d1.x) - std::atan2(d0.y, d0.x);
  const double reported = (world_->ParticleGroupValue(0, CPhysicsWorld::kGroupAngle) + 30.0) * kPhysicsPi / 180.0;
  EXPECT_NEAR(std::remainder(turned - reported, 2 * kPhysicsPi), 0.0, 0.01);
}

TEST_F(PhysicsParticlesTest, WallParticlesNeverMove) {
  Container();
  // A shelf of wall particles with water poured on it.
  for (int x = 40; x <= 260; x += 7) world_->CreateParticle(kWall, (float)x, 120, 0, 0, 0, 1, 0);
  const int32_t walls = Count();
  std::vector<b2Vec2> before;
  for (int32_t i = 0; i < walls; ++i) before.push_back(world_->Particles().Positions()[(size_t)i]);
  ASSERT_EQ(BoxGroup(kWater, 0, 150, 50, 60, 30), 0);
  const float waterY = Pixel(walls).y;
  Steps(240);
  for (int32_t i = 0; i < walls; ++i) EXPECT_EQ(world_->Particles().Positions()[(size_t)i], before[(size_t)i]) << i;
  EXPECT_GT(Pixel(walls).y, waterY + 20.0f);
}

TEST_F(PhysicsParticlesTest, LinkedGroupsHoldTogetherWhereWaterSpreads) {
  // The same square dropped as water and as linked particles: the linked
  // ones keep about their width on the floor, the water runs out.
  auto widthAfterLanding = [&](uint32_t flags) {
    world_ = std::make_unique<CPhysicsWorld>(0.1f, 60);
    world_->SetParticleRadius(5.0f);
    Container();
    EXPECT_EQ(BoxGroup(flags, 0, 150, 120, 30, 30), 0);
    Steps(300);
    float lo = 1e9f, hi = -1e9f;
    for (int32_t i = 0; i < Count(); ++i) lo = std::min(lo, Pixel(i).x), hi = std::max(hi, Pixel(i).x);
    return hi - lo;
  };
  const float water = widthAfterLanding(kWater);
  const float elastic = widthAfterLanding(kElastic);
  EXPECT_GT(world_->Particles().TriadCount(), 0u);
  const float spring = widthAfterLanding(kSpring);
  EXPECT_GT(world_->Particles().PairCount(), 0u);
  EXPECT_LT(elastic, 80.0f);
  EXPECT_LT(spring, 100.0f);
  EXPECT_GT(water, 150.0f);
}

TEST_F(PhysicsParticlesTest, ABarrierLineHoldsWaterBackWhereWallsAloneLetItThrough) {
  // A row of walls across the box with water thrown down at it hard: as
  // barriers, linked into pairs, they stop it; as walls alone they do not.
  auto throughAfter = [&](uint32_t rowFlags) {
    world_ = std::make_unique<CPhysicsWorld>(0.1f, 60);
    world_->SetParticleRadius(5.0f);
    Container();
    EXPECT_EQ(BoxGroup(rowFlags, 0, 150, 120, 150, 2), 0);
    const int32_t row = Count();
    world_->BeginParticleGroup(kWater, 0, 150, 50, 0, 0, 900, 0, 0, 1, 1, 0);
    world_->SetParticleGroupBox(100, 20);
    EXPECT_EQ(world_->EndParticleGroup(), 1);
    Steps(120);
    int below = 0;
    for (int32_t i = row; i < Count(); ++i) below += Pixel(i).y > 120.0f;
    return below;
  };
  EXPECT_EQ(throughAfter(kBarrier | kWall), 0);
  EXPECT_GT(world_->Particles().PairCount(), 0u);
  EXPECT_GT(throughAfter(kWall), 50);
}

TEST_F(PhysicsParticlesTest, ParticlesPushTheBodiesTheyMeet) {
  Container();
  // A light box dropped on water floats: on the bare floor its centre would
  // rest at 190.
  ASSERT_EQ(BoxGroup(kWater, 0, 150, 150, 148, 48), 0);
  Owner* box = Body(*world_, 2, 150, 60, 0.2f, Box(2, 1));
  Steps(300);
  EXPECT_LT(box->y, 190.0f - 10.0f - 15.0f);
  EXPECT_TRUE(std::isfinite(box->y));
}

TEST_F(PhysicsParticlesTest, SolidGroupsPushEachOtherOutWhereWaterGroupsMingle) {
  // Two overlapping squares left to themselves: the nearest pair across the
  // groups ends more than a particle apart when the groups are solid.
  auto nearestAcross = [&](uint32_t groupFlags) {
    world_ = std::make_unique<CPhysicsWorld>(0.1f, 60);
    world_->SetParticleRadius(5.0f);
    world_->SetGravity(0, 0);
    EXPECT_EQ(BoxGroup(kWater, groupFlags, 100, 100, 30, 30), 0);
    const int32_t split = Count();
    EXPECT_EQ(BoxGroup(kWater, groupFlags, 130, 100, 30, 30), 1);
    Steps(120);
    float nearest = 1e9f;
    for (int32_t i = 0; i < split; ++i)
      for (int32_t j = split; j < Count(); ++j) nearest = std::min(nearest, (Pixel(i) - Pixel(j)).Length());
    return nearest;
  };
  EXPECT_GT(nearestAcross(kSolid), 9.0f);
  EXPECT_LT(nearestAcross(0), 7.5f);
}

TEST_F(PhysicsParticlesTest, ColourMixingParticlesShareTheirColoursAndKeepTheTotal) {
  world_->SetGravity(0, 0);
  world_->CreateParticle(kMixing, 0, 0, 0, 0, 0x0000FF, 1, 0);  // red
  world_->CreateParticle(kMixing, 5, 0, 0, 0, 0xFF0000, 1, 0);  // blue, touching
  world_->CreateParticle(kWater, 50, 0, 0, 0, 0x00FF00, 1, 0);  // apart, unmixed
  Steps(1);
  const auto& c = world_->Particles().Colours();
  EXPECT_EQ(c[0].r + c[1].r, 255);
  EXPECT_EQ(c[0].b + c[1].b, 255);
  EXPECT_NEAR(c[0].r, 128, 1);
  EXPECT_NEAR(c[1].b, 128, 1);
  EXPECT_EQ(c[2].g, 255);
  EXPECT_EQ(c[2].r, 0);
}

TEST_F(PhysicsParticlesTest, ThePausedOrNullWorldLeavesParticlesWhereTheyAre) {
  world_->CreateParticle(kWater, 10, 10, 0, 0, 0, 1, 0);
  world_->paused = 1;
  Steps(10);
  EXPECT_EQ(Pixel(0), b2Vec2(10, 10));
  world_->paused = 0;
  Steps(10);
  EXPECT_GT(Pixel(0).y, 10.5f);
}

}  // namespace

namespace {

// ---- the read-out into buffers, decoded by Python's struct ----

class PhysicsParticleDataTest : public PhysicsParticlesTest {
 protected:
  void SetUp() override {
    PhysicsParticlesTest::SetUp();
    world_->SetGravity(0, 0);
    // Three particles; the inputs go to the model as text.
    const struct {
      uint32_t flags;
      float x, y, vx, vy;
      uint32_t colour;
      float alpha;
      int32_t category;
    } made[] = {{kWater, 12.5f, -3.25f, 30, -60, 0x0080FF, 0.5f, -7},
                {kWall, 100, 200, 0, 0, 0xFFFFFF, 1.0f, 0},
                {kPowder | kViscous, 7.3f, 8.1f, -1.7f, 2.9f, 0x123456, 0.3f, 123456}};
    for (const auto& p : made) {
      world_->CreateParticle(p.flags, p.x, p.y, p.vx, p.vy, p.colour, p.alpha, p.category);
      std::ostringstream line;
      line.precision(9);
      line << p.flags << ' ' << p.x << ' ' << p.y << ' ' << p.vx << ' ' << p.vy << ' ' << p.colour << ' ' << p.alpha
           << ' ' << p.category;
      inputs_.push_back(line.str());
    }
  }
  // What the model makes of the buffer's bytes: its decoding and its own
  // expectation from the inputs, for particles first .. end - 1.
  void Check(const std::vector<uint8_t>& bytes, uint32_t flags, int first, int end) {
    std::string input = std::to_string(flags) + " " + std::to_string(first) + " " + std::to_string(end) + " " +
                        oracle::Hex(bytes.data(), bytes.size()) + "\n";
    for (const std::string& line : inputs_) input += line + "\n";
    const std::vector<std::string> lines = oracle::RunPython(R"(
import sys, struct
import numpy as np
head, *rows = sys.stdin.read().split('\n')
flags, first, end, data = head.split(' ')
flags, first, end = int(flags), int(first), int(end)
data = bytes.fromhex(data)
f32 = np.float32
scale = f32(0.1)
inverse = f32(1.0 / float(scale))
want = b''
for row in rows[first:end]:
    fl, x, y, vx, vy, colour, alpha, cat = row.split()
    fl, colour, cat = int(fl), int(colour), int(cat)
    back = lambda v: float(f32(f32(f32(v) * scale) * inverse))
    a = int(f32(alpha) * f32(255))
    r, g, b = colour & 255, (colour >> 8) & 255, (colour >> 16) & 255
    if flags & 1: want += struct.pack('<I', fl)
    if flags & 2: want += struct.pack('<ff', back(x), back(y))
    if flags & 4: want += struct.pack('<ff', back(vx), back(vy))
    if flags & 8: want += struct.pack('<I', (a << 24) | (r << 16) | (g << 8) | b)
    if flags & 16: want += struct.pack('<i', cat)
# Decode both by the same layout and print them field by field.
def fields(blob):
    out, at = [], 0
    for _ in range(first, end):
        for bit, fmt in ((1, '<I'), (2, '<ff'), (4, '<ff'), (8, '<I'), (16, '<i')):
            if flags & bit:
                out += [repr(v) for v in struct.unpack_from(fmt, blob, at)]
                at += struct.calcsize(fmt)
    return out, at
got, used = fields(data)
exp, size = fields(want)
print(len(data), size)
for g, e in zip(got, exp): print(g, e)
)", input);
    ASSERT_FALSE(lines.empty());
    std::istringstream sizes(lines[0]);
    size_t have = 0, want = 0;
    sizes >> have >> want;
    EXPECT_EQ(have, want) << "bytes written";
    for (size_t i = 1; i < lines.size(); ++i) {
      std::istringstream pair(lines[i]);
      std::string got, expected;
      pair >> got >> expected;
      EXPECT_EQ(got, expected) << "field " << i - 1 << " of flags " << flags;
    }
  }
  std::vector<std::string> inputs_;
};

TEST_F(PhysicsParticleDataTest, TheReadOutHoldsThePartsItsFlagsChoose) {
  struct Case {
    uint32_t flags;
    int first, end;
  } cases[] = {{31, 0, 3}, {2 | 16, 0, 3}, {8, 0, 3}, {1 | 4, 1, 2}, {31, 2, 3}, {0x7FFFFFE1u, 0, 2}};
  for (const Case& c : cases) {
    Buffer_Standard buffer(1, BUFFER_GROW, 1);
    // It starts writing where the buffer stands and leaves it standing there.
    buffer.Seek(0, 0);
    world_->WriteParticleData(&buffer, c.flags, c.first, c.end);
    EXPECT_EQ(buffer.position, 0);
    std::vector<uint8_t> bytes(buffer.data, buffer.data + buffer.usedSize);
    Check(bytes, c.flags, c.first, c.end);
  }
}

TEST_F(PhysicsParticleDataTest, ReadOutsOutsideTheRangeOrPastTheBufferWriteNothing) {
  // Ranges outside 0 .. count write nothing.
  for (auto [first, end] : {std::pair{-1, 2}, {3, 3}, {2, 1}, {0, 4}}) {
    Buffer_Standard buffer(1, BUFFER_GROW, 1);
    world_->WriteParticleData(&buffer, 31, first, end);
    EXPECT_EQ(buffer.size, 1) << first << ".." << end;
    EXPECT_EQ(buffer.position, 0);
  }
  // A fixed buffer of 10 bytes inside a larger block: the first particle's
  // 8 bytes fit, the next value does not, and nothing lands past the 10.
  std::vector<uint8_t> block(64, 0xAB);
  {
    Buffer_Standard buffer(block.data(), 10, BUFFER_FIXED, 1, false);
    buffer.Seek(0, 0);
    world_->WriteParticleData(&buffer, 1 | 16, 0, 3);
    EXPECT_EQ(buffer.position, 0);
  }
  for (size_t i = 10; i < block.size(); ++i) ASSERT_EQ(block[i], 0xAB) << i;
  Check(std::vector<uint8_t>(block.begin(), block.begin() + 8), 1 | 16, 0, 1);
  // Written from a position within the buffer, which stays put.
  Buffer_Standard buffer(1, BUFFER_GROW, 1);
  buffer.Seek(0, 0);
  RValue v = RValue_MakeReal(9);
  buffer.Write(BUFFER_U8, &v);
  buffer.Write(BUFFER_U8, &v);
  buffer.Write(BUFFER_U8, &v);
  world_->WriteParticleData(&buffer, 16, 0, 3);
  EXPECT_EQ(buffer.position, 3);
  Check(std::vector<uint8_t>(buffer.data + 3, buffer.data + buffer.usedSize), 16, 0, 3);
  // An empty system writes nothing.
  CPhysicsWorld empty(0.1f, 60);
  Buffer_Standard untouched(4, BUFFER_GROW, 1);
  empty.WriteParticleData(&untouched, 31, 0, 0);
  EXPECT_EQ(untouched.size, 4);
  EXPECT_EQ(untouched.position, 0);
}

}  // namespace
