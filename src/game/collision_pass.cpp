#include "game/collision_pass.h"

#include <vector>

#include "resources/sprite_table.h"
#include "game/collision_index.h"
#include "game/event.h"
#include "game/instance.h"
#include "game/object.h"
#include "script/profiler.h"

namespace {

struct Candidate {
  CInstance* searcher;
  CInstance* hit;
};

// The candidates of the current tree-mode pass (kept to reuse their memory).
std::vector<Candidate> g_CollisionCandidates;

// Whether either object reacts to the other (parents and the collision
// fallback included).
bool WantsEvent(const CInstance* a, const CInstance* b) {
  const CObject* oa = a->object != nullptr ? a->object : Object_Get(a->i_objindex);
  const CObject* ob = b->object != nullptr ? b->object : Object_Get(b->i_objindex);
  return (oa != nullptr && oa->FindEvent(EV_COLLISION, b->i_objindex) != nullptr) ||
         (ob != nullptr && ob->FindEvent(EV_COLLISION, a->i_objindex) != nullptr);
}

struct SearchContext {
  CInstance* searcher;
};

bool CollectCandidate(CInstance* hit, void* context) {
  CInstance* searcher = static_cast<SearchContext*>(context)->searcher;
  if (hit != searcher && hit->collisionPass != g_CollisionPassNumber && WantsEvent(searcher, hit))
    g_CollisionCandidates.push_back({searcher, hit});
  return true;
}

void StepBack(CInstance* instance) {
  instance->SetPosition(instance->i_xprevious, instance->i_yprevious);
  instance->SetPathPosition(instance->i_pathpositionprevious);
}

void HandleTreeMode() {
  g_CollisionCandidates.clear();
  if (g_InstanceTree != nullptr) {
    Collision_FlushChangedBoxes();
    std::vector<CInstance*> keep;
    while (CInstance* searcher = Collision_PopMoved()) {
      if (searcher->i_marked || searcher->i_deactivated) continue;
      SearchContext context{searcher};
      g_InstanceTree->Search(Collision_BoxOf(searcher), &CollectCandidate, &context);
      // An animated precise mask can change without moving.
      if (searcher->i_precise && Sprite_GetFrameCount(searcher->CollisionSprite()) > 1) keep.push_back(searcher);
      searcher->collisionPass = g_CollisionPassNumber;
    }
    for (CInstance* instance : keep) Collision_MarkMoved(instance);
  }
  ++g_CollisionPassNumber;
  // Events may add candidates' instances to the moved list, not to this list.
  for (size_t i = 0; i < g_CollisionCandidates.size(); ++i) {
    Candidate c = g_CollisionCandidates[i];
    Collision_HandlePair(c.searcher, c.hit, true);
  }
}

bool Eligible(const CInstance* instance, uint64_t stamp) {
  return !instance->i_marked && !instance->i_deactivated && instance->creationStamp <= stamp;
}

void HandlePairMode() {
  for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
    const CollisionPair& pair = g_CollisionPairs[p];
    if (!pair.active) continue;
    CObject* a = Object_Get(pair.a);
    CObject* b = Object_Get(pair.b);
    if (a == nullptr || b == nullptr || a->instances.head == nullptr) continue;
    const uint64_t stamp = g_EventPassStamp++;
    for (auto* na = a->instances.head; na != nullptr;) {
      auto* nextA = na->next;
      CInstance* A = na->value;
      if (A != nullptr && Eligible(A, stamp)) {
        for (auto* nb = b->instances.head; nb != nullptr;) {
          auto* nextB = nb->next;
          CInstance* B = nb->value;
          if (B != nullptr && Eligible(B, stamp) && Eligible(A, stamp)) Collision_HandlePair(A, B, false);
          nb = nextB;
        }
      }
      na = nextA;
    }
  }
}

}  // namespace

void Collision_HandlePair(CInstance* searcher, CInstance* hit, bool markHit) {
  if (searcher->i_deactivated || hit->i_deactivated || !Collision_Instance(searcher, hit, true)) return;
  if (markHit) Collision_MarkMoved(hit);
  if (searcher->i_solid || hit->i_solid) {
    StepBack(searcher);
    StepBack(hit);
  }
  PerformInstanceEvent(searcher, hit, EV_COLLISION, hit->i_objindex);
  PerformInstanceEvent(hit, searcher, EV_COLLISION, searcher->i_objindex);
  if (searcher->i_solid || hit->i_solid) {
    searcher->AdvancePath();
    hit->AdvancePath();
    searcher->SetPosition(searcher->i_x + searcher->i_hspeed, searcher->i_y + searcher->i_vspeed);
    hit->SetPosition(hit->i_x + hit->i_hspeed, hit->i_y + hit->i_vspeed);
    if (Collision_Instance(searcher, hit, true)) {
      StepBack(searcher);
      StepBack(hit);
    }
  }
}

void Run_HandleCollisions() {
  ProfileSection section(kSection_HandleCollision);
  if (g_UseCollisionTree) {
    HandleTreeMode();
  } else {
    HandlePairMode();
  }
}
