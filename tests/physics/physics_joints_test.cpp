// Joints hold their constraints within tolerance while the world steps, and
// the adapters over the library (rope, springs as frequencies, gear guards)
// behave as scripts expect.
#include <gtest/gtest.h>

#include <cmath>

#include "physics_test_world.h"

namespace {

class PhysicsJointsTest : public PhysicsWorldTest {
 protected:
  CPhysicsWorld world_{1.0f, 60};
  Owner* ground_ = nullptr;

  void SetUp() override {
    PhysicsWorldTest::SetUp();
    ground_ = Body(world_, 0, 0, 0, 0, Box(0.1f, 0.1f));
  }
  Owner* Ball(float x, float y) { return Body(world_, 0, x, y, 1.0f, Circle(0.25f)); }
  static float Distance(const b2Vec2& a, const b2Vec2& b) { return (a - b).Length(); }
  // Steps the world, checking the condition after every step.
  void Run(int steps, const std::function<void(int)>& check) {
    for (int i = 0; i < steps; ++i) {
      world_.Update(60);
      check(i);
    }
  }
};

TEST_F(PhysicsJointsTest, ADistanceJointKeepsItsLengthAndTakesANewOne) {
  Owner* ball = Ball(3, 0);
  const int32_t id = world_.CreateDistanceJoint(ground_->body, ball->body, b2Vec2(0, 0), b2Vec2(3, 0), false);
  ASSERT_GT(id, 0);
  CPhysicsJoint* j = PhysicsJoint_Find(id);
  Run(300, [&](int i) { ASSERT_NEAR(Distance(ball->body->body->GetPosition(), b2Vec2(0, 0)), 3.0f, 0.03f) << i; });
  EXPECT_FLOAT_EQ((float)j->GetValue(15), 3.0f);
  // The length is written in metres and read in pixels (scale 1 here).
  j->SetValue(15, 5.0);
  Run(300, [](int) {});
  EXPECT_NEAR(Distance(ball->body->body->GetPosition(), b2Vec2(0, 0)), 5.0f, 0.05f);
  EXPECT_FLOAT_EQ((float)j->GetValue(15), 5.0f);
  // Codes that do not apply read 0 and write nothing.
  EXPECT_EQ(j->GetValue(7), 0.0);
  j->SetValue(7, 3.0);
  EXPECT_EQ(j->GetValue(7), 0.0);
  EXPECT_EQ(j->GetValue(99), 0.0);
}

TEST_F(PhysicsJointsTest, ASpringIsGivenAsAFrequencyAndADampingRatio) {
  Owner* ball = Ball(0, 3);
  const int32_t id = world_.CreateDistanceJoint(ground_->body, ball->body, b2Vec2(0, 0), b2Vec2(0, 3), false);
  CPhysicsJoint* j = PhysicsJoint_Find(id);
  auto* d = static_cast<b2DistanceJoint*>(j->joint);
  // Rigid: no stiffness, the range pinned to the length.
  EXPECT_EQ(d->GetStiffness(), 0.0f);
  EXPECT_EQ(d->GetMinLength(), d->GetMaxLength());
  j->SetValue(18, 1.0);
  j->SetValue(17, 0.0);
  EXPECT_FLOAT_EQ((float)j->GetValue(18), 1.0f);
  EXPECT_FLOAT_EQ((float)j->GetValue(17), 0.0f);
  // The library's stiffness for f hertz on the ball's mass m: m·(2πf)².
  const float m = ball->body->body->GetMass();
  EXPECT_NEAR(d->GetStiffness(), m * std::pow(2.0f * (float)M_PI * 1.0f, 2.0f), 1e-3f);
  // Undamped under gravity, the ball stretches the spring by up to 2·m·g ÷ k
  // (about 0.5 m at 1 Hz): more than a rigid joint allows.
  float longest = 0.0f;
  Run(120, [&](int) { longest = std::max(longest, Distance(ball->body->body->GetPosition(), b2Vec2(0, 0))); });
  const double k = m * std::pow(2.0 * M_PI, 2.0);
  EXPECT_NEAR(longest - 3.0, 2.0 * m * 10.0 / k, 0.05);
  // Frequency 0 makes it rigid again.
  j->SetValue(18, 0.0);
  EXPECT_EQ(d->GetStiffness(), 0.0f);
  EXPECT_EQ(d->GetMinLength(), d->GetMaxLength());
}

TEST_F(PhysicsJointsTest, ARopeLimitsTheDistanceOnly) {
  Owner* ball = Ball(1, 0);
  const int32_t id = world_.CreateRopeJoint(ground_->body, ball->body, b2Vec2(0, 0), b2Vec2(1, 0), 4.0f, false);
  CPhysicsJoint* j = PhysicsJoint_Find(id);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->kind, kJointRope);
  bool slack = false;
  Run(300, [&](int i) {
    const float d = Distance(ball->body->body->GetPosition(), b2Vec2(0, 0));
    ASSERT_LE(d, 4.0f + 0.04f) << i;
    if (d < 3.0f) slack = true;
  });
  EXPECT_TRUE(slack);  // it fell freely before the rope went taut
  EXPECT_NEAR(Distance(ball->body->body->GetPosition(), b2Vec2(0, 0)), 4.0f, 0.05f);
  EXPECT_FLOAT_EQ((float)j->GetValue(22), 4.0f);
  EXPECT_EQ(j->GetValue(15), 0.0);  // not a distance joint's length
  j->SetValue(22, 2.0);
  Run(300, [](int) {});
  EXPECT_NEAR(Distance(ball->body->body->GetPosition(), b2Vec2(0, 0)), 2.0f, 0.05f);
}

TEST_F(PhysicsJointsTest, ARevoluteJointKeepsItsAnchorsTogetherAndItsLimits) {
  Owner* ball = Ball(2, 0);
  const int32_t id = world_.CreateRevoluteJoint(ground_->body, ball->body, b2Vec2(0, 0), 0.0f, 0.0f, false, 0.0f,
                                                0.0f, false, false);
  CPhysicsJoint* j = PhysicsJoint_Find(id);
  Run(200, [&](int i) { ASSERT_LT(Distance(j->joint->GetAnchorA(), j->joint->GetAnchorB()), 0.02f) << i; });
  // Code 19 sets the lower limit in degrees and keeps the upper one.
  j->SetValue(20, 90.0);
  j->SetValue(19, 45.0);
  auto* r = static_cast<b2RevoluteJoint*>(j->joint);
  EXPECT_NEAR(r->GetLowerLimit(), M_PI / 4, 1e-6);
  EXPECT_NEAR(r->GetUpperLimit(), M_PI / 2, 1e-6);
  EXPECT_NEAR(j->GetValue(19), 45.0, 1e-4);
  // A lower limit above the upper one moves both (the library needs them ordered).
  j->SetValue(19, 120.0);
  EXPECT_LE(r->GetLowerLimit(), r->GetUpperLimit());
  j->SetValue(21, 1.0);
  EXPECT_EQ(j->GetValue(21), 1.0);
}

TEST_F(PhysicsJointsTest, APrismaticJointKeepsTheBodyOnItsAxis) {
  Owner* ball = Ball(2, 0);
  const int32_t id = world_.CreatePrismaticJoint(ground_->body, ball->body, b2Vec2(2, 0), b2Vec2(1, 1), -5, 5,
                                                 true, 0, 0, false, false);
  ASSERT_GT(id, 0);
  // Gravity pulls it along the diagonal: x − 2 = y at every step, within the limit.
  Run(300, [&](int i) {
    const b2Vec2 p = ball->body->body->GetPosition();
    ASSERT_NEAR(p.x - 2.0f, p.y, 0.02f) << i;
    ASSERT_LE(p.y, 5.0f / std::sqrt(2.0f) + 0.02f) << i;
  });
  // A zero axis is refused rather than handed to the library.
  Owner* other = Ball(5, 5);
  EXPECT_EQ(world_.CreatePrismaticJoint(ground_->body, other->body, b2Vec2(0, 0), b2Vec2(0, 0), 0, 1, false, 0, 0,
                                        false, false),
            -1);
}

TEST_F(PhysicsJointsTest, AWeldJointKeepsTheRelativeAngle) {
  Owner* a = Ball(0, 0);
  Owner* b = Ball(1, 0);
  world_.CreateWeldJoint(a->body, b->body, b2Vec2(0.5f, 0), 0.0f, 0.0f, 0.0f, false);
  a->body->ApplyAngularImpulse(0.5f);
  Run(200, [&](int i) {
    ASSERT_NEAR(b->body->body->GetAngle() - a->body->body->GetAngle(), 0.0f, 0.02f) << i;
    ASSERT_NEAR(Distance(a->body->body->GetPosition(), b->body->body->GetPosition()), 1.0f, 0.02f) << i;
  });
}

TEST_F(PhysicsJointsTest, APulleyKeepsItsRopeLength) {
  Owner* a = Ball(-2, 3);
  Owner* b = Ball(2, 3);
  b->body->SetMassData(3.0f, 0, 0, 0);  // heavier: it goes down, a goes up
  const int32_t id = world_.CreatePulleyJoint(a->body, b->body, b2Vec2(-2, 0), b2Vec2(2, 0), b2Vec2(0, 0),
                                              b2Vec2(0, 0), 2.0f, false);
  CPhysicsJoint* j = PhysicsJoint_Find(id);
  const double total = j->GetValue(15) + 2.0 * j->GetValue(16);
  EXPECT_NEAR(total, 3.0 + 2.0 * 3.0, 1e-4);
  Run(120, [&](int i) { ASSERT_NEAR(j->GetValue(15) + 2.0 * j->GetValue(16), total, 0.03) << i; });
  EXPECT_LT(j->GetValue(15), 3.0);  // a rose
  // A ratio of 0 is refused.
  EXPECT_EQ(world_.CreatePulleyJoint(a->body, b->body, b2Vec2(-2, 0), b2Vec2(2, 0), b2Vec2(0, 0), b2Vec2(0, 0),
                                     0.0f, false),
            -1);
}

TEST_F(PhysicsJointsTest, AWheelJointTakesItsSpringAsAFrequency) {
  Owner* wheel = Ball(0, 1);
  const int32_t id = world_.CreateWheelJoint(ground_->body, wheel->body, b2Vec2(0, 1), b2Vec2(0, 1), true, 10.0f,
                                             2.0f, 4.0f, 0.7f, false);
  CPhysicsJoint* j = PhysicsJoint_Find(id);
  auto* w = static_cast<b2WheelJoint*>(j->joint);
  EXPECT_FLOAT_EQ((float)j->GetValue(18), 4.0f);
  EXPECT_FLOAT_EQ((float)j->GetValue(17), 0.7f);
  const float m = wheel->body->body->GetMass();
  const float omega = 2.0f * (float)M_PI * 4.0f;
  EXPECT_NEAR(w->GetStiffness(), m * omega * omega, 1e-3f);
  EXPECT_NEAR(w->GetDamping(), 2.0f * m * 0.7f * omega, 1e-3f);
  EXPECT_FLOAT_EQ((float)j->GetValue(7), 2.0f);
  EXPECT_FLOAT_EQ((float)j->GetValue(10), 10.0f);
  EXPECT_TRUE(j->EnableMotor(false));
  EXPECT_FALSE(w->IsMotorEnabled());
}

TEST_F(PhysicsJointsTest, AGearLinksTwoRevoluteJointsAndGoesBeforeThem) {
  Owner* a = Ball(-1, 0);
  Owner* b = Ball(1, 0);
  a->body->body->SetGravityScale(0);
  b->body->body->SetGravityScale(0);
  const int32_t r1 = world_.CreateRevoluteJoint(ground_->body, a->body, b2Vec2(-1, 0), 0, 0, false, 0, 0, false, false);
  const int32_t r2 = world_.CreateRevoluteJoint(ground_->body, b->body, b2Vec2(1, 0), 0, 0, false, 0, 0, false, false);
  const int32_t d = world_.CreateDistanceJoint(a->body, b->body, b2Vec2(-1, 0), b2Vec2(1, 0), false);
  EXPECT_EQ(world_.CreateGearJoint(a->body, b->body, PhysicsJoint_Find(r1), PhysicsJoint_Find(d), 1.0f), -1);
  world_.DestroyJoint(d);
  const int32_t gear = world_.CreateGearJoint(a->body, b->body, PhysicsJoint_Find(r1), PhysicsJoint_Find(r2), 2.0f);
  ASSERT_GT(gear, 0);
  a->body->SetAngularVelocity(90);
  // angle1 + ratio · angle2 stays where it began (0).
  Run(60, [&](int i) {
    ASSERT_NEAR(a->body->body->GetAngle() + 2.0f * b->body->body->GetAngle(), 0.0f, 0.02f) << i;
  });
  EXPECT_NE(a->body->body->GetAngle(), 0.0f);
  // Deleting a joint the gear uses deletes the gear first.
  EXPECT_TRUE(world_.DestroyJoint(r1));
  EXPECT_EQ(PhysicsJoint_Find(gear), nullptr);
  Run(10, [](int) {});
}

TEST_F(PhysicsJointsTest, ReleasingABodyEndsItsJoints) {
  Owner* a = Ball(1, 0);
  Owner* b = Ball(2, 0);
  const int32_t j1 = world_.CreateDistanceJoint(ground_->body, a->body, b2Vec2(0, 0), b2Vec2(1, 0), false);
  const int32_t j2 = world_.CreateFrictionJoint(a->body, b->body, b2Vec2(1, 0), 1.0f, 1.0f, false);
  EXPECT_FLOAT_EQ((float)PhysicsJoint_Find(j2)->GetValue(24), 1.0f);
  PhysicsJoint_Find(j2)->SetValue(24, -5.0);  // a negative maximum is held at 0
  EXPECT_EQ(PhysicsJoint_Find(j2)->GetValue(24), 0.0);
  delete a->body;
  a->body = nullptr;
  EXPECT_EQ(PhysicsJoint_Find(j1), nullptr);
  EXPECT_EQ(PhysicsJoint_Find(j2), nullptr);
  EXPECT_EQ(world_.Library()->GetJointCount(), 0);
  Run(5, [](int) {});
  // Joint ids keep counting.
  const int32_t j3 = world_.CreateDistanceJoint(ground_->body, b->body, b2Vec2(0, 0), b2Vec2(2, 0), false);
  EXPECT_GT(j3, j2);
}

}  // namespace
