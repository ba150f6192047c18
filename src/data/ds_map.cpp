// Maps: entries filed by key hash in a fixed number of buckets.
#include "data/ds_map.h"

#include "core/hash.h"
#include "core/memory_manager.h"
#include "data/ds_tables.h"
#include "script/gc.h"

int32_t DS_KeyHash(const RValue* key) {
  switch (key->Kind()) {
    case KIND_STRING:
      return (int32_t)CRC32_String(key->str != nullptr ? key->str->text : nullptr);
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
      double d = RValue_ToReal(&plain);
      return (int32_t)CRC32_Buffer(&d, sizeof(d));
    }
    default:
      return 0;
  }
}

namespace {

DsMapEntry* NewEntry(const RValue* key, const RValue* value) {
  DsMapEntry* entry = (DsMapEntry*)MM_AllocClear(sizeof(DsMapEntry));
  RValue_Copy(&entry->key, key);
  RValue_Copy(&entry->value, value);
  return entry;
}

void FreeEntry(DsMapEntry* entry) {
  RValue_Release(&entry->key);
  RValue_Release(&entry->value);
  MM_Free(entry);
}

int32_t ClampBuckets(int32_t n) {
  if (n < 1) return 1;
  return n > DS_MAP_MAX_BUCKETS ? DS_MAP_MAX_BUCKETS : n;
}

}  // namespace

// The bucket array is allocated for the count rounded up to a power of two;
// the mask is count - 1 as given, so a count that is not a power of two
// files keys only in the buckets whose index has no bit outside the mask.
CDS_Map::CDS_Map(int32_t bucketCount) : hash(ClampBuckets(bucketCount)) { hash.mask = ClampBuckets(bucketCount) - 1; }

CDS_Map::~CDS_Map() {
  Clear();
  MM_Free(index_);
}

// ---- Lookup index ----

namespace {

uint32_t IndexPosition(int32_t keyHash, int32_t bits) { return ((uint32_t)keyHash * 2654435769u) >> (32 - bits); }

}  // namespace

CDS_Map::IndexSlot* CDS_Map::IndexFind(int32_t keyHash) const {
  if (index_ == nullptr) return nullptr;
  uint32_t mask = (1u << indexBits_) - 1;
  for (uint32_t i = IndexPosition(keyHash, indexBits_);; i = (i + 1) & mask) {
    IndexSlot* slot = &index_[i];
    if (slot->first == nullptr) return nullptr;
    if (slot->hash == keyHash) return slot;
  }
}

void CDS_Map::IndexGrow() {
  IndexSlot* old = index_;
  int32_t oldSize = index_ != nullptr ? 1 << indexBits_ : 0;
  indexBits_ = index_ != nullptr ? indexBits_ + 1 : 4;
  index_ = (IndexSlot*)MM_AllocClear(sizeof(IndexSlot) * ((size_t)1 << indexBits_));
  uint32_t mask = (1u << indexBits_) - 1;
  for (int32_t j = 0; j < oldSize; ++j) {
    if (old[j].first == nullptr) continue;
    uint32_t i = IndexPosition(old[j].hash, indexBits_);
    while (index_[i].first != nullptr) i = (i + 1) & mask;
    index_[i] = old[j];
  }
  MM_Free(old);
}

void CDS_Map::IndexAdd(int32_t keyHash, DsMapEntry* entry) {
  entry->sameHash = nullptr;
  if (IndexSlot* slot = IndexFind(keyHash)) {
    DsMapEntry* last = slot->first;
    while (last->sameHash != nullptr) last = last->sameHash;
    last->sameHash = entry;
    return;
  }
  // At most half full, so probes stay short and always end.
  if (index_ == nullptr || (indexUsed_ + 1) * 2 > (1 << indexBits_)) IndexGrow();
  uint32_t mask = (1u << indexBits_) - 1;
  uint32_t i = IndexPosition(keyHash, indexBits_);
  while (index_[i].first != nullptr) i = (i + 1) & mask;
  index_[i].hash = keyHash;
  index_[i].first = entry;
  ++indexUsed_;
}

void CDS_Map::IndexRemove(int32_t keyHash, DsMapEntry* entry) {
  IndexSlot* slot = IndexFind(keyHash);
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

void CDS_Map::Insert(int32_t keyHash, DsMapEntry* entry) {
  entry->node = hash.Insert(keyHash, entry);
  IndexAdd(keyHash, entry);
}

void CDS_Map::Remove(DsMapEntry* entry) {
  Node* node = entry->node;
  IndexRemove(node->key, entry);
  hash.DeleteNode(node, CONTAINER_KEEP_VALUE);
  FreeEntry(entry);
}

CDS_Map::Node* CDS_Map::FindNode(const RValue* key, int32_t keyHash) const {
  IndexSlot* slot = IndexFind(keyHash);
  if (slot == nullptr) return nullptr;
  for (DsMapEntry* e = slot->first; e != nullptr; e = e->sameHash)
    if (DS_CompareValues(&e->key, key, g_DsPrecision) == 0) return e->node;
  return nullptr;
}

DsMapEntry* CDS_Map::Find(const RValue* key) const {
  Node* n = FindNode(key, DS_KeyHash(key));
  return n != nullptr ? n->value : nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
  int32_t h = DS_KeyHash(key);
  if (FindNode(key, h) != nullptr) return false;
  Insert(h, NewEntry(key, value));
  return true;
}

void CDS_Map::AppendUnchecked(const RValue* key, const RValue* value) { Insert(DS_KeyHash(key), NewEntry(key, value)); }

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
void CDS_Map::Set(const RValue* key, const RValue* value, RValue* previousOut) {
  int32_t h = DS_KeyHash(key);
  Node* n = FindNode(key, h);
  if (n == nullptr) {
    if (previousOut != nullptr) RValue_Copy(previousOut, value);
    Insert(h, NewEntry(key, value));
    return;
  }
  if (previousOut != nullptr) RValue_Copy(previousOut, &n->value->value);
  n->value->SetKey(key);
  n->value->SetValue(value);
}

bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  int32_t h = DS_KeyHash(key);
  Node* n = FindNode(key, h);
  if (n == nullptr) {
    Insert(h, NewEntry(key, value));
    return false;
  }
  n->value->SetValue(value);
  return true;
}

bool CDS_Map::Delete(const RValue* key) {
  Node* n = FindNode(key, DS_KeyHash(key));
  if (n == nullptr) return false;
  Remove(n->value);
  return true;
}

CDS_Map::Node* CDS_Map::NextInOrder(Node* node) const {
  if (node->next != nullptr) return node->next;
  for (int32_t b = (node->key & hash.mask) + 1; b <= hash.mask; ++b)
    if (hash.buckets[b].head != nullptr) return hash.buckets[b].head;
  return nullptr;
}

CDS_Map::Node* CDS_Map::PreviousInOrder(Node* node) const {
  if (node->prev != nullptr) return node->prev;
  for (int32_t b = (node->key & hash.mask) - 1; b >= 0; --b)
    if (hash.buckets[b].tail != nullptr) return hash.buckets[b].tail;
  return nullptr;
}

CDS_Map::Node* CDS_Map::FindEqualInOrder(const RValue* key) const {
  // Only a string compares equal to a string, and equal texts hash alike, so
  // the key's own chain holds the first match.
  if (key->Kind() == KIND_STRING) return FindNode(key, DS_KeyHash(key));
  // Numbers within the tolerance, or of different kinds, can compare equal
  // under different hashes: walk the whole order.
  for (int32_t b = 0; b <= hash.mask; ++b)
    for (Node* n = hash.buckets[b].head; n != nullptr; n = n->next)
      if (DS_CompareValues(&n->value->key, key, g_DsPrecision) == 0) return n;
  return nullptr;
}

DsMapEntry* CDS_Map::FindFirst() const {
  for (int32_t b = 0; b <= hash.mask; ++b)
    if (hash.buckets[b].head != nullptr) return hash.buckets[b].head->value;
  return nullptr;
}

DsMapEntry* CDS_Map::FindLast() const {
  for (int32_t b = hash.mask; b >= 0; --b)
    if (hash.buckets[b].tail != nullptr) return hash.buckets[b].tail->value;
  return nullptr;
}

DsMapEntry* CDS_Map::FindNext(const RValue* key) const {
  Node* n = FindEqualInOrder(key);
  if (n == nullptr) return nullptr;
  n = NextInOrder(n);
  return n != nullptr ? n->value : nullptr;
}

DsMapEntry* CDS_Map::FindPrevious(const RValue* key) const {
  Node* n = FindEqualInOrder(key);
  if (n == nullptr) return nullptr;
  n = PreviousInOrder(n);
  return n != nullptr ? n->value : nullptr;
}

void CDS_Map::RemoveAll() {
  // Last bucket first, each chain from its head.
  for (int32_t b = hash.mask; b >= 0; --b) {
    Node* n = hash.buckets[b].head;
    while (n != nullptr) {
      Node* next = n->next;
      FreeEntry(n->value);
      MM_Free(n);
      n = next;
    }
    hash.buckets[b].head = hash.buckets[b].tail = nullptr;
  }
  hash.count = 0;
  MM_Free(index_);
  index_ = nullptr;
  indexBits_ = indexUsed_ = 0;
}

void CDS_Map::Clear() {
  CDsLock lock;
  clearing = true;
  for (CHashIterator<DsMapEntry> it(&hash); !it.Done(); it.Next()) DS_DestroyOwned(&it.Value()->value);
  RemoveAll();
  clearing = false;
}

void CDS_Map::Copy(const CDS_Map* source) {
  if (source == this) return;
  RemoveAll();
  for (CHashIterator<DsMapEntry> it(&source->hash); !it.Done(); it.Next()) {
    DsMapEntry* from = it.Value();
    DsMapEntry* entry = (DsMapEntry*)MM_AllocClear(sizeof(DsMapEntry));
    RValue_Copy(&entry->key, &from->key);
    DS_CopyUnmarked(&entry->value, &from->value);
    Insert(it.Key(), entry);
  }
}

void CDS_Map::MarkObjects(uint8_t* marks, int32_t length) {
  for (CHashIterator<DsMapEntry> it(&hash); !it.Done(); it.Next()) {
    DsMapEntry* entry = it.Value();
    RValue_MarkObject(&entry->key, marks, length);
    RValue_MarkObject(&entry->value, marks, length);
  }
}
