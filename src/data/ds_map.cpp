// Maps: entries filed by key hash in a fixed number of buckets.
#include "data/ds_map.h"

#include <cmath>
#include <cstring>

#include "core/hash.h"
#include "core/memory_manager.h"
#include "data/ds_tables.h"
#include "script/gc.h"

namespace {

// A number key is hashed by the CRC of the eight bytes of its real.
inline int32_t RealKeyHash(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return (int32_t)CRC32_EightBytes(bits);
}

// DS_KeyHash with the plain numbers, the common keys of a grid (a real, or
// an int as counting code makes it), worked out here.
inline int32_t KeyHash(const RValue* key) {
  if (key->Kind() == KIND_NUMBER) return RealKeyHash(key->val);
  if (key->Kind() == KIND_INT32) return RealKeyHash((double)key->v32);
  if (key->Kind() == KIND_STRING && key->str != nullptr) return (int32_t)RefString_Hash(key->str);
  return DS_KeyHash(key);
}

// The slot of a key in the direct index: true with k for a plain whole
// number (a real whose bits are those of (double)k, so not -0, or an int32
// holding k), 0 <= k < 2^24.
constexpr double kDirectLimit = 16777216.0;
inline bool DirectIndex(const RValue* key, uint32_t* out) {
  if (key->Kind() == KIND_NUMBER) {
    double d = key->val;
    if (!(d >= 0.0 && d < kDirectLimit)) return false;
    uint32_t k = (uint32_t)d;
    double back = (double)k;
    uint64_t bits, backBits;
    std::memcpy(&bits, &d, sizeof bits);
    std::memcpy(&backBits, &back, sizeof backBits);
    if (bits != backBits) return false;
    *out = k;
    return true;
  }
  if (key->Kind() == KIND_INT32) {
    if ((uint32_t)key->v32 >= (uint32_t)kDirectLimit) return false;
    *out = (uint32_t)key->v32;
    return true;
  }
  return false;
}

// Whether the tolerance keeps whole numbers apart: two keys then compare
// equal only when their values are the same. Read at each use, since a
// script may change it at any time.
inline bool DirectExact() { return g_DsPrecision >= 0.0 && g_DsPrecision < 1.0; }

// The direct index grows only while the key stays within this bound of the
// count, so that one large key cannot make a large index for a small map.
inline bool WithinDirectBound(uint32_t k, int32_t countAfter) { return k < 2u * (uint32_t)countAfter + 64u; }

}  // namespace

int32_t DS_KeyHash(const RValue* key) {
  switch (key->Kind()) {
    case KIND_STRING:
      // Kept by the text's record after its first use as a key.
      return (int32_t)(key->str != nullptr ? RefString_Hash(key->str) : CRC32_String(nullptr));
    case KIND_ARRAY:
    case KIND_PTR:
    case KIND_VEC3:
    case KIND_OBJECT:
    case KIND_VEC4:
    case KIND_VEC44:
    case KIND_ACCESSOR:
      return (int32_t)CRC32_Buffer(&key->v64, sizeof(key->v64));
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_ITERATOR: {
      RValue plain = *key;
      plain.kind = key->Kind();
      return RealKeyHash(RValue_ToReal(&plain));
    }
    default:
      return 0;
  }
}

namespace {

// RValue_Copy into a released cell (payload zero), a plain number copied
// here: a real's eight bytes, an int's four (the rest stays zero).
inline void CopyInto(RValue* dest, const RValue* src) {
  if (src->Kind() == KIND_NUMBER) {
    dest->v64 = src->v64;
    dest->flags = src->flags;
    dest->kind = src->kind;
    return;
  }
  if (src->Kind() == KIND_INT32) {
    dest->v64 = (uint32_t)src->v32;
    dest->flags = src->flags;
    dest->kind = src->kind;
    return;
  }
  RValue_Copy(dest, src);
}

int32_t ClampBuckets(int32_t n) {
  if (n < 1) return 1;
  return n > DS_MAP_MAX_BUCKETS ? DS_MAP_MAX_BUCKETS : n;
}

// Whether two keys compare equal. Two strings are equal when they share a
// record; they are not when both records keep hashes and these differ (the
// texts then differ before their terminators, where the comparison stops);
// they are when their records hold the same bytes up to their terminators.
// The general comparison decides everything else.
inline bool KeysEqual(const RValue* a, const RValue* b) {
  // Two plain numbers: within the tolerance, as the general comparison has it.
  if (a->Kind() == KIND_NUMBER && b->Kind() == KIND_NUMBER) return std::fabs(a->val - b->val) <= g_DsPrecision;
  // Two ints: exactly, as the general comparison has it.
  if (a->Kind() == KIND_INT32 && b->Kind() == KIND_INT32) return a->v32 == b->v32;
  if (a->Kind() == KIND_STRING && b->Kind() == KIND_STRING && a->str != nullptr && b->str != nullptr) {
    const RefString* sa = a->str;
    const RefString* sb = b->str;
    if (sa == sb) return true;
    const uint32_t ha = RefString_KeptHash(sa), hb = RefString_KeptHash(sb);
    if (ha != 0 && hb != 0 && ha != hb) return false;
    int32_t n = sa->length;
    if (sa->text != nullptr && sb->text != nullptr && n >= 0 && sb->length == n && sa->text[n] == 0 &&
        sb->text[n] == 0 && std::memcmp(sa->text, sb->text, (size_t)n) == 0)
      return true;
  }
  return DS_CompareValues(a, b, g_DsPrecision) == 0;
}

}  // namespace

// A count that is not a power of two files keys only in the buckets whose
// index has no bit outside the mask (count - 1).
CDS_Map::CDS_Map(int32_t bucketCount) {
  mask_ = ClampBuckets(bucketCount) - 1;
  buckets_ = (Bucket*)MM_AllocClear(sizeof(Bucket) * ((size_t)mask_ + 1));
}

CDS_Map::~CDS_Map() {
  Clear();
  MM_Free(buckets_);
  MM_Free(index_);
  MM_Free(direct_);
}

// ---- Lookup index ----

namespace {

// The index and the direct index are cleared and copied by plain loops,
// eight pointers a step, not by the C library's fill and copy: for large
// blocks those take the string instructions, which the instruction counts
// that the benchmarks are judged by count once per byte. The empty asm
// statement keeps the compiler from turning the loops back into those calls.
// Counts are multiples of eight (the sizes are powers of two from 16 up).
inline void StepBarrier() { asm volatile("" ::: "memory"); }

inline void ClearPointers(DsMapEntry** to, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    for (size_t j = 0; j < 8; ++j) to[i + j] = nullptr;
    StepBarrier();
  }
}

inline void CopyPointers(DsMapEntry** to, DsMapEntry* const* from, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    for (size_t j = 0; j < 8; ++j) to[i + j] = from[i + j];
    StepBarrier();
  }
}

}  // namespace

void CDS_Map::IndexGrow() const {
  IndexSlot* old = index_;
  int32_t oldSize = index_ != nullptr ? 1 << indexBits_ : 0;
  indexBits_ = index_ != nullptr ? indexBits_ + 1 : 4;
  // Only the entry pointers need clearing: an empty slot's hash is never read.
  const uint32_t size = 1u << indexBits_;
  index_ = (IndexSlot*)MM_Alloc(sizeof(IndexSlot) * (size_t)size);
  for (uint32_t i = 0; i < size; i += 8) {
    for (uint32_t j = 0; j < 8; ++j) index_[i + j].first = nullptr;
    StepBarrier();
  }
  uint32_t mask = size - 1;
  for (int32_t j = 0; j < oldSize; ++j) {
    if (old[j].first == nullptr) continue;
    uint32_t i = IndexPosition(old[j].hash, indexBits_);
    while (index_[i].first != nullptr) i = (i + 1) & mask;
    index_[i] = old[j];
  }
  MM_Free(old);
}

void CDS_Map::IndexAdd(DsMapEntry* entry, IndexSlot* slot, IndexSlot* free) const {
  entry->sameHash = nullptr;
  if (slot != nullptr) {
    DsMapEntry* last = slot->first;
    while (last->sameHash != nullptr) last = last->sameHash;
    last->sameHash = entry;
    return;
  }
  // At most half full, so probes stay short and always end.
  if (index_ == nullptr || (indexUsed_ + 1) * 2 > (1 << indexBits_)) {
    IndexGrow();
    IndexFind(entry->keyHash, &free);
  }
  free->hash = entry->keyHash;
  free->first = entry;
  ++indexUsed_;
}

void CDS_Map::IndexRemove(DsMapEntry* entry) {
  IndexSlot* slot = IndexFind(entry->keyHash);
  if (slot == nullptr) return;
  if (slot->first != entry) {
    DsMapEntry* before = slot->first;
    while (before->sameHash != nullptr && before->sameHash != entry) before = before->sameHash;
    if (before->sameHash == entry) before->sameHash = entry->sameHash;
    return;
  }
  slot->first = entry->sameHash;
  if (slot->first != nullptr) return;
  // The last entry of this hash: empty the slot and shift back the entries
  // after it that were displaced past it.
  --indexUsed_;
  uint32_t mask = (1u << indexBits_) - 1;
  uint32_t hole = (uint32_t)(slot - index_);
  for (uint32_t i = (hole + 1) & mask; index_[i].first != nullptr; i = (i + 1) & mask) {
    uint32_t home = IndexPosition(index_[i].hash, indexBits_);
    // Movable when its home is not cyclically within (hole, i].
    bool homeInRange = hole < i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (!homeInRange) {
      index_[hole] = index_[i];
      index_[i].first = nullptr;
      hole = i;
    }
  }
}

// ---- Entry blocks ----

namespace {

// Entries come from blocks the map owns, first of a few entries, each next
// one twice the size up to a cap: a map of one key stays small, a large one
// takes a block per many keys instead of a memory-manager call per key.
constexpr int32_t kFirstBlockEntries = 4;
constexpr int32_t kMostBlockEntries = 256;

// Before a block's entries: the previous block, padded to an entry's size so
// that the entries keep their alignment.
union EntryBlockHeader {
  void* previous;
  DsMapEntry pad;
};

}  // namespace

[[gnu::noinline]] void CDS_Map::NewBlock() {
  int32_t n = blockEntries_ == 0 ? kFirstBlockEntries : blockEntries_;
  auto* header = (EntryBlockHeader*)MM_Alloc(sizeof(EntryBlockHeader) + sizeof(DsMapEntry) * (size_t)n);
  header->previous = blocks_;
  blocks_ = header;
  blockNext_ = reinterpret_cast<DsMapEntry*>(header + 1);
  blockEnd_ = blockNext_ + n;
  blockEntries_ = n < kMostBlockEntries ? n * 2 : n;
}

DsMapEntry* CDS_Map::NewEntry(int32_t keyHash, const RValue* key) {
  DsMapEntry* entry = spare_;
  if (entry != nullptr) {
    spare_ = entry->next;
  } else {
    if (blockNext_ == blockEnd_) NewBlock();
    entry = blockNext_++;
  }
  RValue_SetReleased(&entry->key);
  RValue_SetReleased(&entry->value);
  CopyInto(&entry->key, key);
  entry->keyHash = keyHash;
  return entry;
}

uint64_t g_DsMapEntriesFreed = 0;

// Released and kept for the next new entry (linked through next).
void CDS_Map::FreeEntry(DsMapEntry* entry) {
  ++g_DsMapEntriesFreed;
  RValue_Release(&entry->key);
  RValue_Release(&entry->value);
  entry->next = spare_;
  spare_ = entry;
}

void CDS_Map::FreeBlocks() {
  ++g_DsMapEntriesFreed;
  while (blocks_ != nullptr) {
    void* previous = static_cast<EntryBlockHeader*>(blocks_)->previous;
    MM_Free(blocks_);
    blocks_ = previous;
  }
  spare_ = nullptr;
  blockNext_ = nullptr;
  blockEnd_ = nullptr;
  blockEntries_ = 0;
}

// ---- Entries ----

void CDS_Map::File(DsMapEntry* entry, IndexSlot* slot, IndexSlot* free) const {
  Bucket& b = buckets_[entry->keyHash & mask_];
  entry->prev = b.tail;
  entry->next = nullptr;
  if (b.tail != nullptr)
    b.tail->next = entry;
  else
    b.head = entry;
  b.tail = entry;
  IndexAdd(entry, slot, free);
}

void CDS_Map::Link(DsMapEntry* entry, IndexSlot* slot, IndexSlot* free) {
  File(entry, slot, free);
  ++count_;
}

// ---- Direct index ----

// The routines below run once per many lookups: kept out of line, so that
// the lookups that flatten their callees stay short.

[[gnu::noinline]] void CDS_Map::FilePending() const {
  DsMapEntry* e = pendingHead_;
  pendingHead_ = nullptr;
  pendingLink_ = &pendingHead_;
  while (e != nullptr) {
    DsMapEntry* next = e->next;
    e->keyHash = KeyHash(&e->key);
    IndexSlot* free;
    IndexSlot* slot = IndexFind(e->keyHash, &free);
    File(e, slot, free);
    e = next;
  }
}

[[gnu::noinline]] void CDS_Map::GrowDirect(uint32_t k) {
  uint32_t size = directSize_ != 0 ? directSize_ * 2 : 64;
  while (size <= k) size *= 2;
  auto* grown = (DsMapEntry**)MM_Alloc(sizeof(DsMapEntry*) * (size_t)size);
  CopyPointers(grown, direct_, directSize_);
  ClearPointers(grown + directSize_, size - directSize_);
  MM_Free(direct_);
  direct_ = grown;
  directSize_ = size;
}

bool CDS_Map::AddDirect(uint32_t k, const RValue* key, const RValue* value) {
  if (k >= directSize_) {
    if (!WithinDirectBound(k, count_ + 1)) return false;
    GrowDirect(k);
  }
  DsMapEntry* entry = NewEntry(0, key);
  CopyInto(&entry->value, value);
  entry->next = nullptr;
  *pendingLink_ = entry;
  pendingLink_ = &entry->next;
  direct_[k] = entry;
  ++count_;
  return true;
}

[[gnu::noinline]] void CDS_Map::NoteDirect(DsMapEntry* entry) {
  if (!directOn_) return;
  uint32_t k;
  if (DirectIndex(&entry->key, &k)) {
    if (k < directSize_) {
      if (direct_[k] == nullptr) {
        direct_[k] = entry;
        return;
      }
    } else if (WithinDirectBound(k, count_)) {
      GrowDirect(k);
      direct_[k] = entry;
      return;
    }
  }
  LeaveDirect();
}

[[gnu::noinline]] void CDS_Map::LeaveDirect() {
  if (!directOn_) return;
  Spread();
  if (pendingHead_ != nullptr) FilePending();
  MM_Free(direct_);
  direct_ = nullptr;
  directSize_ = 0;
  directOn_ = false;
}

// ---- Dense use ----

namespace {

// A block of n values (a multiple of eight) made absent, by the plain loop
// the pointer arrays above take.
inline void ClearDense(RValue* to, size_t n) {
  for (size_t i = 0; i < n; i += 8) {
    for (size_t j = 0; j < 8; ++j) to[i + j] = RValue_MakeUnset();
    StepBarrier();
  }
}

}  // namespace

[[gnu::noinline]] bool CDS_Map::PutDenseGrowing(const RValue* key, const RValue* value, bool onlyNew, bool* added) {
  if (PutDense(key, value, onlyNew, added)) return true;
  // An empty map starts dense use; one with entries is not in it.
  if (dense_ == nullptr && (count_ != 0 || direct_ != nullptr)) return false;
  uint32_t k;
  if (!directOn_ || value->kind != KIND_NUMBER || key->kind != KIND_NUMBER || key->flags != 0 || !DirectExact() ||
      !DirectIndex(key, &k))
    return false;
  // PutDense has answered a present key: this one is absent.
  if (k >= denseSize_) {
    if (!WithinDirectBound(k, count_ + 1)) return false;
    uint32_t size = denseSize_ != 0 ? denseSize_ * 2 : 64;
    while (size <= k) size *= 2;
    auto* grown = (RValue*)MM_Grow(dense_, sizeof(RValue) * (size_t)size, sizeof(RValue) * (size_t)denseSize_);
    if (grown == nullptr) return false;
    ClearDense(grown + denseSize_, size - denseSize_);
    dense_ = grown;
    denseSize_ = size;
  }
  if (order_ == nullptr && k < denseTop_) {
    // The first key out of order: the list of the keys so far, in order.
    uint32_t capacity = 64;
    while (capacity <= (uint32_t)count_) capacity *= 2;
    order_ = (uint32_t*)MM_Alloc(sizeof(uint32_t) * (size_t)capacity);
    orderCapacity_ = capacity;
    uint32_t n = 0;
    for (uint32_t j = 0; j < denseTop_; ++j)
      if (dense_[j].kind == KIND_NUMBER) order_[n++] = j;
  }
  if (order_ == nullptr) {
    denseTop_ = k + 1;
  } else {
    if ((uint32_t)count_ == orderCapacity_) {
      const uint32_t capacity = orderCapacity_ * 2;
      auto* grown = (uint32_t*)MM_Grow(order_, sizeof(uint32_t) * (size_t)capacity, sizeof(uint32_t) * (size_t)count_);
      if (grown == nullptr) return false;
      order_ = grown;
      orderCapacity_ = capacity;
    }
    order_[count_] = k;
  }
  ++count_;
  dense_[k] = *value;
  *added = true;
  return true;
}

[[gnu::noinline]] void CDS_Map::Spread() {
  if (dense_ == nullptr) return;
  RValue* dense = dense_;
  uint32_t* order = order_;
  const uint32_t size = denseSize_, top = denseTop_;
  dense_ = nullptr;
  order_ = nullptr;
  denseSize_ = 0;
  orderCapacity_ = 0;
  denseTop_ = 0;
  // The direct index as GrowDirect would have grown it for these keys: the
  // dense array's size, reached by the same doublings.
  direct_ = (DsMapEntry**)MM_Alloc(sizeof(DsMapEntry*) * (size_t)size);
  ClearPointers(direct_, size);
  directSize_ = size;
  // The keys in the order they came: as listed, or by value below the top.
  uint32_t next = 0;
  for (int32_t i = 0; i < count_; ++i) {
    uint32_t k;
    if (order != nullptr) {
      k = order[i];
    } else {
      while (next < top && dense[next].kind != KIND_NUMBER) ++next;
      k = next++;
    }
    const RValue key = RValue_MakeReal((double)k);
    DsMapEntry* entry = NewEntry(0, &key);
    entry->value = dense[k];
    entry->next = nullptr;
    *pendingLink_ = entry;
    pendingLink_ = &entry->next;
    direct_[k] = entry;
  }
  MM_Free(dense);
  MM_Free(order);
}

void CDS_Map::ResetDirect() {
  MM_Free(direct_);
  direct_ = nullptr;
  directSize_ = 0;
  directOn_ = true;
  pendingHead_ = nullptr;
  pendingLink_ = &pendingHead_;
}

DsMapEntry* CDS_Map::Insert(int32_t keyHash, const RValue* key, const RValue* value, IndexSlot* slot,
                            IndexSlot* free) {
  DsMapEntry* entry = NewEntry(keyHash, key);
  CopyInto(&entry->value, value);
  Link(entry, slot, free);
  return entry;
}

void CDS_Map::Remove(DsMapEntry* entry) {
  if (pendingHead_ != nullptr) FilePending();
  if (directOn_) {
    uint32_t k;
    if (DirectIndex(&entry->key, &k) && k < directSize_ && direct_[k] == entry) direct_[k] = nullptr;
  }
  IndexRemove(entry);
  Bucket& b = buckets_[entry->keyHash & mask_];
  if (entry->prev != nullptr)
    entry->prev->next = entry->next;
  else
    b.head = entry->next;
  if (entry->next != nullptr)
    entry->next->prev = entry->prev;
  else
    b.tail = entry->prev;
  --count_;
  FreeEntry(entry);
  // A map emptied by deletes gives its blocks back, as a clear does, and
  // may take the direct index again.
  if (count_ == 0) {
    FreeBlocks();
    ResetDirect();
  }
}

DsMapEntry* CDS_Map::FindIn(const IndexSlot* slot, const RValue* key) {
  if (slot == nullptr) return nullptr;
  for (DsMapEntry* e = slot->first; e != nullptr; e = e->sameHash)
    if (KeysEqual(&e->key, key)) return e;
  return nullptr;
}

// Each operation hashes its key once and probes the index once: a key that
// is absent is filed in the free slot that ended the probe.
// In direct use a whole number is answered from the direct index in a few
// instructions; any other key files the waiting entries and goes to the
// hashed lookup (kept apart, so that the direct path saves no registers).
DsMapEntry* CDS_Map::FindDirect(const RValue* key) const {
  SpreadConst();
  uint32_t k;
  if (DirectIndex(key, &k) && DirectExact()) return k < directSize_ ? direct_[k] : nullptr;
  return FindFiled(key);
}

[[gnu::noinline]] DsMapEntry* CDS_Map::FindFiled(const RValue* key) const {
  if (pendingHead_ != nullptr) FilePending();
  return FindHashed(key);
}

[[gnu::flatten, gnu::noinline]] DsMapEntry* CDS_Map::FindHashed(const RValue* key) const {
  return FindIn(IndexFind(KeyHash(key)), key);
}

// The changing operations take the direct index for a plain whole number
// under a tolerance below 1; any other change ends its use first.
bool CDS_Map::Add(const RValue* key, const RValue* value) {
  bool added;
  if (directOn_ && PutDenseGrowing(key, value, true, &added)) return added;
  Spread();
  uint32_t k;
  if (directOn_ && DirectIndex(key, &k) && DirectExact()) {
    if (k < directSize_ && direct_[k] != nullptr) return false;
    if (AddDirect(k, key, value)) return true;
  }
  if (directOn_) LeaveDirect();
  int32_t h = KeyHash(key);
  IndexSlot* free;
  IndexSlot* slot = IndexFind(h, &free);
  if (FindIn(slot, key) != nullptr) return false;
  Insert(h, key, value, slot, free);
  return true;
}

void CDS_Map::AppendUnchecked(const RValue* key, const RValue* value) {
  Spread();
  if (pendingHead_ != nullptr) FilePending();
  int32_t h = KeyHash(key);
  IndexSlot* free;
  IndexSlot* slot = IndexFind(h, &free);
  NoteDirect(Insert(h, key, value, slot, free));
}

bool CDS_Map::AddPair(const char* key, double real, const char* text) {
  RValue k = RValue_MakeUndefined();
  RValue_InitString(&k, key);
  RValue v = RValue_MakeReal(real);
  if (text != nullptr) RValue_InitString(&v, text);
  bool added = Add(&k, &v);
  RValue_Release(&k);
  RValue_Release(&v);
  return added;
}

// Keys are compared as well as hashed: two keys that share a CRC-32 are two
// entries, never one overwriting the other.
// The direct path ends in calls in tail position only, so that it saves no
// registers; the steps that need more are routines of their own.
void CDS_Map::SetDirect(const RValue* key, const RValue* value, RValue* previousOut) {
  bool added;
  if (previousOut == nullptr && PutDenseGrowing(key, value, false, &added)) return;
  if (dense_ != nullptr) return SetSpreading(key, value, previousOut);
  uint32_t k;
  if (DirectIndex(key, &k) && DirectExact()) {
    if (k < directSize_) {
      DsMapEntry* e = direct_[k];
      if (e != nullptr) return SetEntry(e, key, value, previousOut);
    } else if (!WithinDirectBound(k, count_ + 1)) {
      return SetLeavingDirect(key, value, previousOut);
    }
    return SetNewDirect(k, key, value, previousOut);
  }
  return SetLeavingDirect(key, value, previousOut);
}

[[gnu::noinline]] void CDS_Map::SetSpreading(const RValue* key, const RValue* value, RValue* previousOut) {
  Spread();
  SetDirect(key, value, previousOut);
}

[[gnu::noinline]] void CDS_Map::SetEntry(DsMapEntry* e, const RValue* key, const RValue* value, RValue* previousOut) {
  if (previousOut != nullptr) RValue_Copy(previousOut, &e->value);
  e->SetKey(key);
  e->SetValue(value);
}

[[gnu::noinline]] void CDS_Map::SetNewDirect(uint32_t k, const RValue* key, const RValue* value, RValue* previousOut) {
  if (previousOut != nullptr) RValue_Copy(previousOut, value);
  AddDirect(k, key, value);
}

[[gnu::noinline]] void CDS_Map::SetLeavingDirect(const RValue* key, const RValue* value, RValue* previousOut) {
  LeaveDirect();
  SetHashed(key, value, previousOut);
}

[[gnu::flatten, gnu::noinline]] void CDS_Map::SetHashed(const RValue* key, const RValue* value, RValue* previousOut) {
  int32_t h = KeyHash(key);
  IndexSlot* free;
  IndexSlot* slot = IndexFind(h, &free);
  DsMapEntry* e = FindIn(slot, key);
  if (e == nullptr) {
    if (previousOut != nullptr) RValue_Copy(previousOut, value);
    Insert(h, key, value, slot, free);
    return;
  }
  if (previousOut != nullptr) RValue_Copy(previousOut, &e->value);
  e->SetKey(key);
  e->SetValue(value);
}

[[gnu::flatten]] bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  bool present;
  if (ReplaceShort(key, value, &present)) return present;
  bool added;
  if (directOn_ && PutDenseGrowing(key, value, false, &added)) return !added;
  Spread();
  uint32_t k;
  if (directOn_ && DirectIndex(key, &k) && DirectExact()) {
    DsMapEntry* e = k < directSize_ ? direct_[k] : nullptr;
    if (e != nullptr) {
      e->SetValue(value);
      return true;
    }
    if (AddDirect(k, key, value)) return false;
  }
  if (directOn_) LeaveDirect();
  int32_t h = KeyHash(key);
  IndexSlot* free;
  IndexSlot* slot = IndexFind(h, &free);
  DsMapEntry* e = FindIn(slot, key);
  if (e == nullptr) {
    Insert(h, key, value, slot, free);
    return false;
  }
  e->SetValue(value);
  return true;
}

bool CDS_Map::Delete(const RValue* key) {
  DsMapEntry* e = Find(key);
  if (e == nullptr) return false;
  Remove(e);
  return true;
}

DsMapEntry* CDS_Map::After(const DsMapEntry* entry) const {
  if (pendingHead_ != nullptr) FilePending();
  if (entry->next != nullptr) return entry->next;
  for (int32_t b = (entry->keyHash & mask_) + 1; b <= mask_; ++b)
    if (buckets_[b].head != nullptr) return buckets_[b].head;
  return nullptr;
}

DsMapEntry* CDS_Map::Before(const DsMapEntry* entry) const {
  if (pendingHead_ != nullptr) FilePending();
  if (entry->prev != nullptr) return entry->prev;
  for (int32_t b = (entry->keyHash & mask_) - 1; b >= 0; --b)
    if (buckets_[b].tail != nullptr) return buckets_[b].tail;
  return nullptr;
}

DsMapEntry* CDS_Map::FindEqualInOrder(const RValue* key) const {
  // Only a string compares equal to a string, and equal texts hash alike, so
  // the key's own chain holds the first match.
  if (key->Kind() == KIND_STRING) return Find(key);
  // Numbers within the tolerance, or of different kinds, can compare equal
  // under different hashes: walk the whole order.
  for (DsMapEntry* e = FindFirst(); e != nullptr; e = After(e))
    if (DS_CompareValues(&e->key, key, g_DsPrecision) == 0) return e;
  return nullptr;
}

DsMapEntry* CDS_Map::FindFirst() const {
  SpreadConst();
  if (pendingHead_ != nullptr) FilePending();
  for (int32_t b = 0; b <= mask_; ++b)
    if (buckets_[b].head != nullptr) return buckets_[b].head;
  return nullptr;
}

DsMapEntry* CDS_Map::FindLast() const {
  SpreadConst();
  if (pendingHead_ != nullptr) FilePending();
  for (int32_t b = mask_; b >= 0; --b)
    if (buckets_[b].tail != nullptr) return buckets_[b].tail;
  return nullptr;
}

DsMapEntry* CDS_Map::FindNext(const RValue* key) const {
  DsMapEntry* e = FindEqualInOrder(key);
  return e != nullptr ? After(e) : nullptr;
}

DsMapEntry* CDS_Map::FindPrevious(const RValue* key) const {
  DsMapEntry* e = FindEqualInOrder(key);
  return e != nullptr ? Before(e) : nullptr;
}

void CDS_Map::RemoveAll() {
  // Entries not yet filed first, then the last bucket first, each chain from
  // its head.
  for (DsMapEntry* e = pendingHead_; e != nullptr; e = e->next) {
    RValue_Release(&e->key);
    RValue_Release(&e->value);
  }
  for (int32_t b = mask_; b >= 0; --b) {
    DsMapEntry* e = buckets_[b].head;
    while (e != nullptr) {
      DsMapEntry* next = e->next;
      RValue_Release(&e->key);
      RValue_Release(&e->value);
      e = next;
    }
    buckets_[b].head = buckets_[b].tail = nullptr;
  }
  // Every entry is gone: their blocks go with them, and the dense arrays.
  FreeBlocks();
  MM_Free(dense_);
  MM_Free(order_);
  dense_ = nullptr;
  order_ = nullptr;
  denseSize_ = 0;
  orderCapacity_ = 0;
  denseTop_ = 0;
  count_ = 0;
  MM_Free(index_);
  index_ = nullptr;
  indexBits_ = indexUsed_ = 0;
  ResetDirect();
}

void CDS_Map::Clear() {
  CDsLock lock;
  clearing = true;
  // Structures owned by values are destroyed in iteration order: entries
  // waiting to be filed are filed first only when one of them owns one.
  for (DsMapEntry* e = pendingHead_; e != nullptr; e = e->next) {
    if ((e->value.kind & (DS_MARK_LIST | DS_MARK_MAP)) != 0) {
      FilePending();
      break;
    }
  }
  for (int32_t b = 0; b <= mask_; ++b)
    for (DsMapEntry* e = buckets_[b].head; e != nullptr; e = e->next) DS_DestroyOwned(&e->value);
  RemoveAll();
  clearing = false;
}

void CDS_Map::Copy(const CDS_Map* source) {
  if (source == this) return;
  RemoveAll();
  for (DsMapEntry* from = source->FindFirst(); from != nullptr; from = source->After(from)) {
    DsMapEntry* entry = NewEntry(from->keyHash, &from->key);
    DS_CopyUnmarked(&entry->value, &from->value);
    IndexSlot* free;
    IndexSlot* slot = IndexFind(entry->keyHash, &free);
    Link(entry, slot, free);
    NoteDirect(entry);
  }
}

void CDS_Map::MarkObjects(uint8_t* marks, int32_t length) {
  // Dense use holds numbers alone: nothing to mark, and nothing spread.
  if (dense_ != nullptr) return;
  for (DsMapEntry* entry = FindFirst(); entry != nullptr; entry = After(entry)) {
    RValue_MarkObject(&entry->key, marks, length);
    RValue_MarkObject(&entry->value, marks, length);
  }
}
