// Debug drawing of the physics state with the 2-D primitives, in room pixels.
#include <algorithm>
#include <cmath>

#include "graphics/draw_colour.h"
#include "graphics/primitives_2d.h"
#include "physics/physics_world.h"

namespace {

void UseColour(const b2Color& c) {
  // Channels are scaled by 256 and clamped, so 0.5 gives 128, while 1.0 gives 256 and is held at
  // 255; negative values become 0.
  auto byte = [](float v) { return (uint32_t)std::clamp((int32_t)(v * 256.0f), 0, 255); };
  GR_Draw_SetColour(GR_Colour_MakeRGB(byte(c.r), byte(c.g), byte(c.b)));
}

// The library's drawing calls, scaled by 1 ÷ the world's scale.
class Drawer : public b2Draw {
 public:
  explicit Drawer(CPhysicsWorld* world) : world_(world) {}
  // Pixels per metre, worked out afresh at each call from the world's current scale: 0.1 metres
  // per pixel gives 10.
  float S() const { return 1.0f / world_->pixelToMetre; }
  void DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour) override {
    UseColour(colour);
    const float s = S();
    for (int32 i = 0; i < count; ++i) {
      const b2Vec2& a = v[i];
      // The remainder closes the outline: with four vertices the last line runs from vertex 3 back
      // to vertex 0.
      const b2Vec2& b = v[(i + 1) % count];
      GR_Draw_Line(a.x * s, a.y * s, b.x * s, b.y * s);
    }
  }
  void DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour) override {
    if (count < 3) return;
    UseColour(colour);
    const float s = S();
    // A fan of triangles around vertex 0, which fills the outline because the library's polygons
    // are convex: four vertices give 0-1-2 and 0-2-3.
    for (int32 i = 1; i + 1 < count; ++i)
      GR_Draw_Triangle(v[0].x * s, v[0].y * s, v[i].x * s, v[i].y * s, v[i + 1].x * s, v[i + 1].y * s, false);
  }
  void DrawCircle(const b2Vec2& c, float r, const b2Color& colour) override {
    UseColour(colour);
    const float s = S();
    GR_Draw_Ellipse((c.x - r) * s, (c.y - r) * s, (c.x + r) * s, (c.y + r) * s, true);
  }
  void DrawSolidCircle(const b2Vec2& c, float r, const b2Vec2&, const b2Color& colour) override {
    UseColour(colour);
    const float s = S();
    GR_Draw_Ellipse((c.x - r) * s, (c.y - r) * s, (c.x + r) * s, (c.y + r) * s, false);
  }
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override {
    UseColour(colour);
    const float s = S();
    GR_Draw_Line(p1.x * s, p1.y * s, p2.x * s, p2.y * s);
  }
  void DrawTransform(const b2Transform& xf) override {
    const float s = S();
    const b2Vec2 o = xf.p;
    // The axes are 0.4 metres long before scaling, so at 10 pixels to the metre each is a 4-pixel
    // line.
    const b2Vec2 x = o + 0.4f * xf.q.GetXAxis();
    const b2Vec2 y = o + 0.4f * xf.q.GetYAxis();
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Line(o.x * s, o.y * s, x.x * s, x.y * s);
    GR_Draw_SetColour(0xFF0000);
    GR_Draw_Line(o.x * s, o.y * s, y.x * s, y.y * s);
  }
  void DrawPoint(const b2Vec2& p, float, const b2Color& colour) override {
    UseColour(colour);
    GR_Draw_Point(p.x * S(), p.y * S());
  }

 private:
  CPhysicsWorld* world_;
};

}  // namespace

void CPhysicsWorld::InitDrawer() {
  // The library keeps only the raw pointer, so drawer_ must own the object for as long as the
  // world may draw with it. The drawer in turn points back at this world to read its scale.
  drawer_ = std::make_unique<Drawer>(this);
  world_->SetDebugDraw(drawer_.get());
}

void CPhysicsWorld::DrawDebug(uint32_t flags) {
  // The caller's bits are mapped one by one to the library's, so 5 asks for shapes and centres of
  // mass, and bits with no line here are ignored. InitDrawer must have run first, since drawer_ is
  // used unchecked.
  uint32_t library = 0;
  if (flags & 1) library |= b2Draw::e_shapeBit;
  if (flags & 2) library |= b2Draw::e_jointBit;
  if (flags & 4) library |= b2Draw::e_centerOfMassBit;
  if (flags & 8) library |= b2Draw::e_aabbBit;
  if (flags & 64) library |= b2Draw::e_pairBit;
  drawer_->SetFlags(library);
  if (library != 0) world_->DebugDraw();
  drawer_->SetFlags(0);
}

// Here s multiplies metres into pixels, and the caller sets the colour, as nothing below changes
// it. An object without a body draws nothing, and fixtures that are neither circles nor polygons
// are passed over.
void CPhysicsObject::DebugDraw(float s) const {
  if (body == nullptr) return;
  const b2Vec2 p = body->GetPosition();
  const float a = body->GetAngle();
  const float c = std::cos(a), n = std::sin(a);
  for (const b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
    const b2Shape* shape = f->GetShape();
    if (shape->GetType() == b2Shape::e_circle) {
      const float r = shape->m_radius;
      GR_Draw_Ellipse((p.x - r) * s, (p.y - r) * s, (p.x + r) * s, (p.y + r) * s, true);
    } else if (shape->GetType() == b2Shape::e_polygon) {
      const auto* poly = static_cast<const b2PolygonShape*>(shape);
      const int32 count = poly->m_count;
      for (int32 i = 0; i < count; ++i) {
        const b2Vec2& u = poly->m_vertices[i];
        const b2Vec2& v = poly->m_vertices[(i + 1) % count];
        // Each corner is turned by the body's angle, moved by its position and only then scaled.
        // With a quarter turn, a body at (2, 3) and s of 10, corner (1, 0) becomes (2, 4) and
        // lands on pixel (20, 40).
        GR_Draw_Line((u.x * c - u.y * n + p.x) * s, (u.y * c + u.x * n + p.y) * s, (v.x * c - v.y * n + p.x) * s,
                     (v.y * c + v.x * n + p.y) * s);
      }
    }
  }
  for (const b2JointEdge* e = body->GetJointList(); e != nullptr; e = e->next) {
    b2Joint* j = e->joint;
    const b2Vec2 a1 = j->GetAnchorA(), a2 = j->GetAnchorB();
    switch (j->GetType()) {
      case e_revoluteJoint:
        // The cross is sized in pixels after scaling, so it spans 4 pixels each way at any world
        // scale.
        GR_Draw_Line(a1.x * s - 2, a1.y * s - 2, a1.x * s + 2, a1.y * s + 2);
        GR_Draw_Line(a1.x * s - 2, a1.y * s + 2, a1.x * s + 2, a1.y * s - 2);
        break;
      case e_prismaticJoint:
        GR_Draw_Line(a1.x * s, a1.y * s, p.x * s, p.y * s);
        break;
      case e_distanceJoint:
        GR_Draw_Line(a1.x * s, a1.y * s, a2.x * s, a2.y * s);
        break;
      case e_pulleyJoint: {
        const auto* pj = static_cast<const b2PulleyJoint*>(j);
        // The joint has a ground anchor for each body, so the side this body is on decides which
        // pair is joined; the second line links the two ground anchors.
        const bool isA = j->GetBodyA() == body;
        const b2Vec2 anchor = isA ? a1 : a2;
        const b2Vec2 ground = isA ? pj->GetGroundAnchorA() : pj->GetGroundAnchorB();
        GR_Draw_Line(anchor.x * s, anchor.y * s, ground.x * s, ground.y * s);
        GR_Draw_Line(pj->GetGroundAnchorA().x * s, pj->GetGroundAnchorA().y * s, pj->GetGroundAnchorB().x * s,
                     pj->GetGroundAnchorB().y * s);
        break;
      }
      default:
        break;
    }
  }
}
