#include "game/collision_pass.h"

#include <cstdint>
#include <vector>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "resources/sprite_table.h"
#include "game/collision_index.h"
#include "game/event.h"
#include "game/event_pass_walk.h"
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

// Pair mode. Every instance of the first object of a pair meets every
// instance of the second, in the order of their object lists; a pair whose
// boxes overlap is handled (the precise test, the solid response, the
// events). The boxes are taken once per object pair, into a flat array in
// list order, so that the pairs that cannot collide (nearly all of them) are
// each rejected by four comparisons made at once, without reading the
// instances or setting anything up. Events may change boxes: the taken ones serve while
// the count of box changes stays the same; after a change the rest of the
// walk of that instance takes each box as it reaches it, and the next
// instance's walk starts from boxes all taken again.
// Events only mark instances for removal (their records and list nodes stay
// until the end of the step), and an instance made during the walk is not
// eligible in it: the array lists the instances the lists would give.
struct PairSlot {
  CInstance* instance;
  // The box as the scan compares it: left, top, ~right, ~bottom (the bitwise
  // not turns "at least" into "at most" for every value). An instance marked
  // for removal, which no pair takes, has a box no other box meets.
  int32_t edges[4];
};
std::vector<PairSlot> g_PairSlotsA;
std::vector<PairSlot> g_PairSlotsB;

void TakeBox(PairSlot* slot) {
  CInstance* instance = slot->instance;
  if (instance == nullptr || instance->i_marked) {
    slot->edges[0] = slot->edges[1] = INT32_MAX;
    slot->edges[2] = slot->edges[3] = INT32_MAX;  // ~INT32_MIN
    return;
  }
  const int32_t* box = instance->Box();
  slot->edges[0] = box[0];
  slot->edges[1] = box[1];
  slot->edges[2] = ~box[2];
  slot->edges[3] = ~box[3];
}

void TakeSlots(const CObject* object, std::vector<PairSlot>* slots) {
  slots->clear();
  for (auto* node = object->instances.head; node != nullptr; node = node->next) {
    slots->push_back({node->value, {}});
    TakeBox(&slots->back());
  }
}

void RetakeBoxes(std::vector<PairSlot>* slots) {
  for (PairSlot& slot : *slots) TakeBox(&slot);
}

// The box test of Collision_Instance (edges that touch do not meet) of one
// box against many: the query of a box is right, bottom, ~left, ~top, and
// another box meets it when each of its edges is at most the query's.
void QueryOf(const PairSlot& slot, int32_t* query) {
  query[0] = ~slot.edges[2];
  query[1] = ~slot.edges[3];
  query[2] = ~slot.edges[0];
  query[3] = ~slot.edges[1];
}

inline bool Meets(const int32_t* query, const PairSlot& slot) {
  return slot.edges[0] <= query[0] && slot.edges[1] <= query[1] && slot.edges[2] <= query[2] &&
         slot.edges[3] <= query[3];
}

// The first slot from `from` on whose box meets the query, or `end`: the
// four comparisons of a slot in one step where the processor has them.
size_t NextMeeting(const PairSlot* slots, size_t from, size_t end, const int32_t* query) {
#if defined(__x86_64__)
  const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(query));
  for (size_t i = from; i < end; ++i) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots[i].edges));
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(e, q)) == 0) return i;
  }
#else
  for (size_t i = from; i < end; ++i)
    if (Meets(query, slots[i])) return i;
#endif
  return end;
}

void HandlePairMode() {
  for (int32_t p = 0; p < g_CollisionPairCount; ++p) {
    const CollisionPair& pair = g_CollisionPairs[p];
    if (!pair.active) continue;
    CObject* a = Object_Get(pair.a);
    CObject* b = Object_Get(pair.b);
    if (a == nullptr || b == nullptr || a->instances.head == nullptr) continue;
    const uint64_t stamp = TakeStamp();
    std::vector<PairSlot>& slotsA = g_PairSlotsA;
    std::vector<PairSlot>& slotsB = a == b ? g_PairSlotsA : g_PairSlotsB;
    TakeSlots(a, &slotsA);
    if (a != b) TakeSlots(b, &slotsB);
    // Boxes change only in the handling of a pair, where this is compared.
    uint32_t seen = g_CollisionIndex.boxChanges;
    bool retake = false;  // a box changed since the arrays were taken
    for (size_t ia = 0; ia < slotsA.size(); ++ia) {
      CInstance* A = slotsA[ia].instance;
      if (A == nullptr || !Eligible(A, stamp)) continue;
      if (retake) {
        RetakeBoxes(&slotsA);
        if (a != b) RetakeBoxes(&slotsB);
        retake = false;
      }
      PairSlot self = slotsA[ia];
      int32_t query[4];
      QueryOf(self, query);
      bool takeEach = false;  // a box changed during this walk
      const size_t countB = slotsB.size();
      for (size_t ib = 0; ib < countB; ++ib) {
        if (takeEach) {
          TakeBox(&slotsB[ib]);
          if (!Meets(query, slotsB[ib])) continue;
        } else {
          ib = NextMeeting(slotsB.data(), ib, countB, query);
          if (ib == countB) break;
        }
        CInstance* B = slotsB[ib].instance;
        if (B == nullptr || B == A || !Eligible(B, stamp) || !Eligible(A, stamp)) continue;
        Collision_HandlePair(A, B, false);
        if (g_CollisionIndex.boxChanges != seen) {
          seen = g_CollisionIndex.boxChanges;
          takeEach = retake = true;
          TakeBox(&self);
          QueryOf(self, query);
        }
      }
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
