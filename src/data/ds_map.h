// The script dictionary: keys of any kind filed by a CRC-32 of the key in a
// fixed number of buckets, iterated bucket by bucket, each chain in insertion
// order. The bucket count never changes, so chains grow with the map; lookups
// go instead through an index from the full hash to its entries, which grows
// with the map and leaves the iteration order alone. Nothing here locks:
// callers that share a map with other threads hold "DsMutex" (ds_tables.h)
// around every use.
#pragma once
#include <cstdint>

#include "core/containers.h"
#include "core/rvalue.h"
#include "data/ds_records.h"

struct DsMapEntry {
  RValue key;
  RValue value;
  // Kept by the map (entries are made and removed only through its
  // operations): the entry's node, and the next entry whose key has the same
  // hash, in insertion order.
  CHashNode<DsMapEntry>* node;
  DsMapEntry* sameHash;

  void SetKey(const RValue* v) { DS_StoreCopy(&key, v); }
  void SetValue(const RValue* v) { DS_StoreCopy(&value, v); }
};

// The hash under which a map files a key.
int32_t DS_KeyHash(const RValue* key);

// Bucket counts a map accepts.
constexpr int32_t DS_MAP_DEFAULT_BUCKETS = 256;
constexpr int32_t DS_MAP_MAX_BUCKETS = 1 << 20;

class CDS_Map {
 public:
  using Node = CHashNode<DsMapEntry>;

  CHash<DsMapEntry> hash;  // node key: the key's hash; node value: the entry

  // bucketCount buckets selected by hash AND (bucketCount - 1); the caller
  // keeps it within 1 .. DS_MAP_MAX_BUCKETS (others are clamped).
  explicit CDS_Map(int32_t bucketCount = DS_MAP_DEFAULT_BUCKETS);
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;
  ~CDS_Map();

  int32_t Size() const { return hash.count; }
  bool Empty() const { return hash.count == 0; }
  // The entry of an equal key (same hash, DS_CompareValues 0), or null.
  DsMapEntry* Find(const RValue* key) const;
  bool Exists(const RValue* key) const { return Find(key) != nullptr; }
  // A new entry with counted copies; false and no change when the key is present.
  bool Add(const RValue* key, const RValue* value);
  // Add of a string key and a string value (text not null) or the number.
  bool AddPair(const char* key, double real, const char* text);
  // The entry of an equal key takes key and value (previousOut, when given,
  // gets a copy of its old value); else the pair is added (previousOut gets a
  // copy of the new value).
  void Set(const RValue* key, const RValue* value, RValue* previousOut);
  // The value of a present key is replaced (true); else Add (false).
  bool Replace(const RValue* key, const RValue* value);
  // Removes the entry of an equal key; structures its value owns stay alive.
  bool Delete(const RValue* key);
  DsMapEntry* FindFirst() const;
  DsMapEntry* FindLast() const;
  // The entry after (before) the first one, in iteration order, whose key
  // compares equal to the key; null when that is the last (first) or absent.
  DsMapEntry* FindNext(const RValue* key) const;
  DsMapEntry* FindPrevious(const RValue* key) const;
  // Destroys the structures that marked values own, then removes every entry.
  void Clear();
  // Removes every entry without destroying owned structures.
  void RemoveAll();
  // Becomes a copy of the source's entries (in its iteration order); the
  // copies carry no ownership marks: the source keeps owning its structures.
  void Copy(const CDS_Map* source);
  void MarkObjects(uint8_t* marks, int32_t length);

  char* Write() const;
  DsReadResult Read(const char* text);

  // Appends an entry without looking for an equal key (the older text form).
  void AppendUnchecked(const RValue* key, const RValue* value);

  bool clearing = false;  // a clear is under way (guards ownership cycles)

 private:
  // The lookup index: open addressing by full hash, each slot the first
  // entry of that hash (null: empty).
  struct IndexSlot {
    int32_t hash;
    DsMapEntry* first;
  };
  IndexSlot* index_ = nullptr;
  int32_t indexBits_ = 0;
  int32_t indexUsed_ = 0;

  IndexSlot* IndexFind(int32_t keyHash) const;
  void IndexAdd(int32_t keyHash, DsMapEntry* entry);
  void IndexRemove(int32_t keyHash, DsMapEntry* entry);
  void IndexGrow();
  // Files a new entry in its bucket and in the index.
  void Insert(int32_t keyHash, DsMapEntry* entry);
  // Unlinks an entry from the index and its bucket and frees it.
  void Remove(DsMapEntry* entry);

  Node* FindNode(const RValue* key, int32_t keyHash) const;
  // The node of the first key, in iteration order, that compares equal.
  Node* FindEqualInOrder(const RValue* key) const;
  Node* NextInOrder(Node* node) const;
  Node* PreviousInOrder(Node* node) const;
};
