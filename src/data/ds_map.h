// The script dictionary: keys of any kind filed by a CRC-32 of the key in a
// fixed number of buckets, iterated bucket by bucket, each chain in insertion
// order. The bucket count never changes, so chains grow with the map; lookups
// go instead through an index from the full hash to its entries, which grows
// with the map and leaves the iteration order alone. An entry is one record
// holding its key, value and links (no separate chain node), taken from
// blocks the map owns. While every key is a small whole number (see
// "direct index" below) keys are found by their value instead, and the
// filing of new entries in buckets and index waits until something reads
// them; while every value is a plain number too, there are no entries at
// all, only the values in an array by key ("dense use" below). Nothing here
// locks:
// callers that share a map with other threads hold "DsMutex" (ds_tables.h)
// around every use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "core/rvalue.h"
#include "data/data_run_state.h"
#include "data/ds_records.h"

struct DsMapEntry {
  RValue key;
  RValue value;
  // Kept by the map (entries are made and removed only through its
  // operations): the neighbours in the bucket's chain, the next entry whose
  // key has the same hash (in insertion order), and that hash.
  DsMapEntry* prev;
  DsMapEntry* next;
  DsMapEntry* sameHash;
  int32_t keyHash;

  void SetKey(const RValue* v) { DS_StoreCopy(&key, v); }
  void SetValue(const RValue* v) { DS_StoreCopy(&value, v); }
};
// Entries sit side by side in the map's blocks: 64 bytes each at most.
static_assert(sizeof(DsMapEntry) <= 64, "a map entry fits 64 bytes");

// The hash under which a map files a key.
int32_t DS_KeyHash(const RValue* key);

// Counts every entry any map frees or gives back (a removal, a clear, a
// map destroyed): an entry pointer kept aside stays the live entry it was
// while the count is the same.
extern uint64_t g_DsMapEntriesFreed;

// Bucket counts a map accepts.
constexpr int32_t DS_MAP_DEFAULT_BUCKETS = 256;
constexpr int32_t DS_MAP_MAX_BUCKETS = 1 << 20;

class CDS_Map {
 public:
  // bucketCount buckets selected by hash AND (bucketCount - 1); the caller
  // keeps it within 1 .. DS_MAP_MAX_BUCKETS (others are clamped).
  explicit CDS_Map(int32_t bucketCount = DS_MAP_DEFAULT_BUCKETS);
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;
  ~CDS_Map();

  int32_t BucketCount() const { return mask_ + 1; }
  int32_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  // The entry of an equal key (same hash, DS_CompareValues 0), or null.
  DsMapEntry* Find(const RValue* key) const {
    if (!directOn_) {
      DsMapEntry* entry;
      if (FindText(key, &entry)) return entry;
      return FindHashed(key);
    }
    DsMapEntry* entry;
    if (FindWhole(key, &entry)) return entry;
    return FindDirect(key);
  }
  // Find's few instructions for a real key holding a whole number the
  // direct index reaches (see below): true, with its entry or null; false
  // for any other key, which Find then looks up the long way.
  bool FindWhole(const RValue* key, DsMapEntry** out) const {
    uint64_t k;
    if (!DirectReach(key, &k)) return false;
    DsMapEntry* e = direct_[k];
    if ((e != nullptr && SameBytes(&e->key, key)) || WholeAt(key, k)) {
      *out = e;
      return true;
    }
    return false;
  }
  // Find's few instructions for a text key whose record keeps its hash, in
  // a map out of direct use (which any text key ends): true, with null when
  // no key has that hash, or with the first entry of the hash when its key
  // is the same 16 bytes (a copy of the same value: a text named in the
  // code, or kept in a variable, used again) or the same text in another
  // record (one named at another place, or made at run time); false for
  // anything else, which Find then looks up the long way (keeping the
  // text's hash).
  [[gnu::always_inline]] bool FindText(const RValue* key, DsMapEntry** out) const {
    if (key->kind != KIND_STRING || directOn_ || key->str == nullptr) return false;
    const uint32_t hash = RefString_KeptHash(key->str);
    if (hash == 0) return false;
    const IndexSlot* slot = IndexFind((int32_t)hash);
    if (slot == nullptr) {
      *out = nullptr;
      return true;
    }
    if (!SameBytes(&slot->first->key, key) && !SameText(&slot->first->key, key)) return false;
    *out = slot->first;
    return true;
  }
  // FindText for a text key, FindWhole for any other.
  [[gnu::always_inline]] bool FindShort(const RValue* key, DsMapEntry** out) const {
    return key->kind == KIND_STRING ? FindText(key, out) : FindWhole(key, out);
  }
  // FindShort's answer as the value found (null: absent), in dense use too.
  [[gnu::always_inline]] bool FindShortValue(const RValue* key, const RValue** out) const {
    DsMapEntry* e;
    if (key->kind != KIND_STRING) {
      uint64_t k;
      if (DenseReach(key, &k)) {
        const RValue* v = &dense_[k];
        *out = v->kind == KIND_NUMBER ? v : nullptr;
        return true;
      }
      if (!FindWhole(key, &e)) return false;
    } else if (!FindText(key, &e)) {
      return false;
    }
    *out = e != nullptr ? &e->value : nullptr;
    return true;
  }
  // Set, Add or Replace of a number value under a whole-number key in dense
  // use, in a few instructions: a present key's value is replaced (the key
  // itself, the same real, stays), unless onlyNew; an absent one is added
  // when the order list has room. True when done, with *added telling
  // which; false with nothing changed for the caller to call the routine.
  [[gnu::always_inline]] bool PutDense(const RValue* key, const RValue* value, bool onlyNew, bool* added) {
    uint64_t k;
    if (value->kind != KIND_NUMBER || key->flags != 0 || !DenseReach(key, &k)) return false;
    RValue* slot = &dense_[k];
    if (slot->kind == KIND_NUMBER) {
      *added = false;
      if (!onlyNew) *slot = *value;
      return true;
    }
    if (order_ == nullptr) {
      if (k < denseTop_) return false;
      denseTop_ = (uint32_t)k + 1;
    } else {
      if ((uint32_t)count_ == orderCapacity_) return false;
      order_[count_] = (uint32_t)k;
    }
    ++count_;
    *slot = *value;
    *added = true;
    return true;
  }
  // Set without a previous value of a number under a text key FindText
  // finds present, replacing what is no text, array or pointer. True when
  // done; false with nothing changed for the caller to call Set.
  [[gnu::always_inline]] bool SetText(const RValue* key, const RValue* value) {
    DsMapEntry* e;
    if (value->kind != KIND_NUMBER || !FindText(key, &e) || e == nullptr || !TakeNumber(e, value)) return false;
    TakeTextRecord(e, key);
    return true;
  }
  // Replace of a number value under a key FindShort finds present,
  // replacing what is no text, array or pointer (the key stays as it is),
  // or in dense use. True when done, with *present telling whether the key
  // was there (Replace's answer); false with nothing changed for the caller
  // to call Replace.
  [[gnu::always_inline]] bool ReplaceShort(const RValue* key, const RValue* value, bool* present) {
    bool added;
    if (key->kind != KIND_STRING && PutDense(key, value, false, &added)) {
      *present = !added;
      return true;
    }
    DsMapEntry* e;
    if (value->kind != KIND_NUMBER || !FindShort(key, &e) || e == nullptr || !TakeNumber(e, value)) return false;
    if (key->kind == KIND_STRING) TakeTextRecord(e, key);
    *present = true;
    return true;
  }
  // Set without a previous value, in the few instructions that the usual
  // change of a grid takes: a whole-number key FindWhole reaches and a plain
  // number value, replacing what is no text, array or pointer, or new with a
  // spare place in the newest block. True when done; false with nothing
  // changed for the caller to call Set.
  [[gnu::always_inline]] bool SetWhole(const RValue* key, const RValue* value) {
    bool added;
    if (PutDense(key, value, false, &added)) return true;
    uint64_t k;
    if (!DirectReach(key, &k) || value->kind != KIND_NUMBER) return false;
    DsMapEntry* e = direct_[k];
    if (e != nullptr) {
      // The old key is a whole number too, holding nothing: taken over
      // unless it is the same.
      const uint32_t old = e->value.Kind();
      if (old == KIND_STRING || old == KIND_ARRAY || old == KIND_PTR) return false;
      if (!SameBytes(&e->key, key)) {
        if (!WholeAt(key, k)) return false;
        e->key = *key;
      }
      e->value = *value;
      return true;
    }
    if (!WholeAt(key, k)) return false;
    DsMapEntry* entry = blockNext_;
    if (entry == blockEnd_ || spare_ != nullptr) return false;
    blockNext_ = entry + 1;
    // A waiting entry: its links and hash are set when it is filed.
    entry->key = *key;
    entry->value = *value;
    entry->next = nullptr;
    *pendingLink_ = entry;
    pendingLink_ = &entry->next;
    direct_[k] = entry;
    ++count_;
    return true;
  }
  // The value of an equal key, or null: FindShortValue, else Find.
  const RValue* FindValue(const RValue* key) const {
    const RValue* v;
    if (FindShortValue(key, &v)) return v;
    DsMapEntry* e = Find(key);
    return e != nullptr ? &e->value : nullptr;
  }
  bool Exists(const RValue* key) const { return FindValue(key) != nullptr; }
  // Whether two values are the same 16 bytes (a copy of the same value).
  static bool SameBytes(const RValue* a, const RValue* b) {
    uint64_t wa[2], wb[2];
    std::memcpy(wa, a, sizeof wa);
    std::memcpy(wb, b, sizeof wb);
    return ((wa[0] ^ wb[0]) | (wa[1] ^ wb[1])) == 0;
  }
  // The entry whose value FindShortValue answered for a text key (its value
  // lies in an entry, as a whole-number key's in dense use does not).
  static DsMapEntry* EntryOfValue(const RValue* value) {
    return reinterpret_cast<DsMapEntry*>(reinterpret_cast<uintptr_t>(value) - offsetof(DsMapEntry, value));
  }
  // Replace of a number value in a live entry known to be this map's,
  // under a text key the same text as the entry's, over a number (no
  // marks): true when done; false with nothing changed.
  static bool ReplaceInEntry(DsMapEntry* e, const RValue* key, const RValue* value) {
    if (value->kind != KIND_NUMBER || key->kind != KIND_STRING || key->str == nullptr ||
        e->value.kind != KIND_NUMBER || (!SameBytes(&e->key, key) && !SameText(&e->key, key))) {
      return false;
    }
    e->value = *value;
    return true;
  }
  // A new entry with counted copies; false and no change when the key is present.
  bool Add(const RValue* key, const RValue* value);
  // Add of a string key and a string value (text not null) or the number.
  bool AddPair(const char* key, double real, const char* text);
  // The entry of an equal key takes key and value (previousOut, when given,
  // gets a copy of its old value); else the pair is added (previousOut gets a
  // copy of the new value).
  void Set(const RValue* key, const RValue* value, RValue* previousOut) {
    if (!directOn_) {
      if (previousOut == nullptr && SetText(key, value)) return;
      return SetHashed(key, value, previousOut);
    }
    if (previousOut == nullptr && SetWhole(key, value)) return;
    SetDirect(key, value, previousOut);
  }
  // The value of a present key is replaced (true); else Add (false).
  bool Replace(const RValue* key, const RValue* value);
  // Removes the entry of an equal key; structures its value owns stay alive.
  bool Delete(const RValue* key);
  DsMapEntry* FindFirst() const;
  DsMapEntry* FindLast() const;
  // The entry after this one in iteration order, or null: with FindFirst, a
  // walk over every entry (nothing may be added or removed meanwhile).
  DsMapEntry* After(const DsMapEntry* entry) const;
  DsMapEntry* Before(const DsMapEntry* entry) const;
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
  struct Bucket {
    DsMapEntry* head;
    DsMapEntry* tail;
  };
  Bucket* buckets_ = nullptr;  // mask_ + 1 of them
  int32_t mask_ = 0;
  int32_t count_ = 0;

  // The lookup index: open addressing by full hash, each slot the first
  // entry of that hash (null: empty).
  struct IndexSlot {
    int32_t hash;
    DsMapEntry* first;
  };
  // Mutable: filing waiting entries (below) happens inside const reads.
  mutable IndexSlot* index_ = nullptr;
  mutable int32_t indexBits_ = 0;
  mutable int32_t indexUsed_ = 0;

  // Where the probe for a hash starts in an index of 2^bits slots.
  static uint32_t IndexPosition(int32_t keyHash, int32_t bits) {
    return ((uint32_t)keyHash * 2654435769u) >> (32 - bits);
  }
  // The slot of the hash, or null; *freeOut (when given) then gets the
  // empty slot that ended the probe (null when there is no index yet).
  IndexSlot* IndexFind(int32_t keyHash, IndexSlot** freeOut = nullptr) const {
    if (freeOut != nullptr) *freeOut = nullptr;
    if (index_ == nullptr) return nullptr;
    // (The wrap's mask is made only past the first slot, which usually ends
    // the probe.)
    for (uint32_t i = IndexPosition(keyHash, indexBits_);; i = (i + 1) & ((1u << indexBits_) - 1)) {
      IndexSlot* slot = &index_[i];
      if (slot->first == nullptr) {
        if (freeOut != nullptr) *freeOut = slot;
        return nullptr;
      }
      if (slot->hash == keyHash) [[likely]]
        return slot;
    }
  }
  // Files the entry under its hash: behind the slot's entries when the hash
  // has one, else in the free slot IndexFind gave (or a new one if the index
  // must grow first).
  void IndexAdd(DsMapEntry* entry, IndexSlot* slot, IndexSlot* free) const;
  void IndexRemove(DsMapEntry* entry);
  void IndexGrow() const;

  // The direct index. While directOn_, every key of the map is a plain whole
  // number: a real holding exactly (double)k, or an int holding k, with k in
  // 0 .. 2^24 - 1; direct_[k] is then the entry of k (null: absent). Below
  // 2^24 two such keys of different values never compare equal under a
  // tolerance below 1, so with such a tolerance direct_[k] is the entry the
  // hashed lookup would find. Entries added through it wait, in insertion
  // order, in the pending list (linked through next; their other links and
  // hash not yet set) until FilePending files them in their buckets and the
  // index, before anything reads those; filed in the same order, they end
  // where filing at once would have put them. Any other key, a whole number far past the
  // count, or a tolerance of 1 or more on a change ends direct use
  // (LeaveDirect) until the map is empty again.
  // directSize_ is 0 whenever direct use is off.
  DsMapEntry** direct_ = nullptr;
  uint32_t directSize_ = 0;
  bool directOn_ = true;
  mutable DsMapEntry* pendingHead_ = nullptr;
  // Where the next waiting entry is linked: &pendingHead_ when none waits,
  // else the next field of the last.
  mutable DsMapEntry** pendingLink_ = &pendingHead_;

  // The short form of DirectIndex and DirectExact together with the size,
  // which Find and Set take first, in two steps. DirectReach: k, the key's
  // payload read as a real and truncated, lies below directSize_ (none is
  // when direct use is off), and the tolerance keeps whole numbers apart.
  // The key is then one of the slot's when it is the same 16 bytes as the
  // slot's key (a copy of the same value, the usual case), or when WholeAt:
  // a real (no marks) whose bits are those of (double)k. The truncation is
  // the processor's, defined for every real: a payload too large, or not a
  // number, gives a k past the index or whose real differs. A tolerance is
  // tested by its bits (below those of 1.0: not negative, not a NaN); -0
  // fails and takes the long way, which gives the same answer.
  bool DirectReach(const RValue* key, uint64_t* out) const { return Reach(key, directSize_, out); }
  static bool Reach(const RValue* key, uint32_t size, uint64_t* out) {
    const double d = key->val;
#if defined(__x86_64__)
    const int64_t k = _mm_cvttsd_si64(_mm_set_sd(d));
#else
    if (!(d >= 0.0 && d < 4294967296.0)) return false;
    const int64_t k = (int64_t)d;
#endif
    uint64_t tolerance;
    std::memcpy(&tolerance, &g_DsPrecision, sizeof tolerance);
    if ((uint64_t)k >= size || tolerance >= 0x3FF0000000000000ull) return false;
    *out = (uint64_t)k;
    return true;
  }
  static bool WholeAt(const RValue* key, uint64_t k) {
    const double back = (double)(int64_t)k;
    uint64_t backBits;
    std::memcpy(&backBits, &back, sizeof backBits);
    return key->kind == KIND_NUMBER && (uint64_t)key->v64 == backBits;
  }
  // The entry's value becomes the number unless it holds a text, an array
  // or a pointer, whose release is a call (false, nothing changed).
  static bool TakeNumber(DsMapEntry* e, const RValue* value) {
    const uint32_t old = e->value.Kind();
    if (old == KIND_STRING || old == KIND_ARRAY || old == KIND_PTR) return false;
    e->value = *value;
    return true;
  }
  // A change found by FindText through another record of the same text
  // leaves that record as the entry's key, as a set through the long way
  // does, when the record the entry held is held elsewhere too (so nothing
  // is freed here): lookups by the record that changes the entry, the
  // usual next ones, then take the fewest instructions.
  static void TakeTextRecord(DsMapEntry* e, const RValue* key) {
    RefString* held = e->key.str;
    if (held == key->str || held->count < 2) return;
    --held->count;
    ++key->str->count;
    e->key.str = key->str;
  }
  // Whether a stored key and a text key (its record not null) of the same
  // hash are the same text in two records: the same kind and flags, and
  // the same length and bytes up to both terminators, so that the general
  // comparison finds them equal and nothing tells one record from the
  // other. The hash, already equal, leaves few other texts to compare
  // with; the bytes are compared here without a call, a short text in two
  // overlapping words (its first and last four or eight bytes).
  static bool SameText(const RValue* stored, const RValue* key) {
    if (stored->kind != key->kind || stored->flags != key->flags || stored->str == nullptr) return false;
    const RefString* a = stored->str;
    const RefString* b = key->str;
    const int32_t n = a->length;
    if (n < 0 || b->length != n || a->text == nullptr || b->text == nullptr) return false;
    const char* p = a->text;
    const char* q = b->text;
    if (n >= 8) {
      for (int32_t i = 0; i + 8 < n; i += 8)
        if (Word64(p + i) != Word64(q + i)) return false;
      if (Word64(p + n - 8) != Word64(q + n - 8)) return false;
    } else if (n >= 4) {
      if ((Word32(p) ^ Word32(q)) | (Word32(p + n - 4) ^ Word32(q + n - 4))) return false;
    } else {
      for (int32_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    }
    return p[n] == 0 && q[n] == 0;
  }
  static uint64_t Word64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static uint32_t Word32(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  // Dense use: while the map holds only keys that are reals holding whole
  // numbers k (their flags 0) and values that are plain numbers (kind
  // KIND_NUMBER, no marks), it holds no entries, no direct index and no
  // waiting list: dense_[k] is the value of key k, a slot whose kind is not
  // KIND_NUMBER is absent, and the keys' order of adding is their order
  // while each came after the one before (denseTop_ is one past the last,
  // order_ null); once one has not, order_ lists them in that order (count_
  // of them). A grid of a million cells filled in order then takes 16 bytes
  // a cell instead of 72. Any operation it cannot answer so first spreads it
  // (Spread) into the entries and direct index that adding the keys one by
  // one would have made, entries waiting in the same order; an empty map
  // starts in dense use again. denseSize_ is 0 whenever dense use is off.
  RValue* dense_ = nullptr;
  uint32_t denseSize_ = 0;
  uint32_t* order_ = nullptr;
  uint32_t orderCapacity_ = 0;
  uint32_t denseTop_ = 0;

  // DirectReach for dense use, with the key a real holding exactly k.
  bool DenseReach(const RValue* key, uint64_t* out) const { return Reach(key, denseSize_, out) && WholeAt(key, *out); }
  // PutDense for any key and value, starting dense use in an empty map and
  // growing the arrays as a new key needs; false (nothing changed) for what
  // dense use cannot hold, which the caller then takes the long way, after
  // Spread.
  bool PutDenseGrowing(const RValue* key, const RValue* value, bool onlyNew, bool* added);
  // Ends dense use: the entries, direct index and waiting list that adding
  // the keys one by one would have made (nothing when not in dense use).
  void Spread();
  void SpreadConst() const {
    if (dense_ != nullptr) const_cast<CDS_Map*>(this)->Spread();
  }

  // Adds a new entry of whole number k through the direct index; false (and
  // nothing done) when the index would have to grow past the density bound.
  bool AddDirect(uint32_t k, const RValue* key, const RValue* value);
  // The direct index grown to hold k, new slots null.
  void GrowDirect(uint32_t k);
  // Notes an entry just filed through the hashed path in the direct index,
  // or leaves direct use when its key does not fit it.
  void NoteDirect(DsMapEntry* entry);
  // Files the pending entries, drops the direct index and stops using it.
  void LeaveDirect();
  // Back to direct use with an empty index (the map holds no entry).
  void ResetDirect();
  // Files the pending entries in their order (callers test pendingHead_).
  void FilePending() const;
  // Files an entry in its bucket (at the tail) and in the index.
  void File(DsMapEntry* entry, IndexSlot* slot, IndexSlot* free) const;
  // Entry blocks: the newest block (its first bytes link the one before), the
  // next unused entry in it and its end, the size of the next block, and the
  // entries removed since (linked through next).
  void* blocks_ = nullptr;
  DsMapEntry* blockNext_ = nullptr;
  DsMapEntry* blockEnd_ = nullptr;
  int32_t blockEntries_ = 0;
  DsMapEntry* spare_ = nullptr;

  // An entry holding a counted copy of the key, its value undefined and its
  // links not set: a removed one again, else the next of the newest block.
  DsMapEntry* NewEntry(int32_t keyHash, const RValue* key);
  // Starts a new block of entries, twice the size of the last up to a cap.
  void NewBlock();
  // Releases the entry's key and value and keeps it for NewEntry.
  void FreeEntry(DsMapEntry* entry);
  // Frees every block (no entry may be in use).
  void FreeBlocks();
  // A new entry with counted copies, filed in its bucket and in the index.
  DsMapEntry* Insert(int32_t keyHash, const RValue* key, const RValue* value, IndexSlot* slot, IndexSlot* free);
  // Files an entry made elsewhere (its key, value and hash set).
  void Link(DsMapEntry* entry, IndexSlot* slot, IndexSlot* free);
  // Unlinks an entry from the index and its bucket and frees it.
  void Remove(DsMapEntry* entry);

  // Find and Set in direct use (any key), and through the hash once direct
  // use has ended (SetHashed only then).
  DsMapEntry* FindDirect(const RValue* key) const;
  DsMapEntry* FindHashed(const RValue* key) const;
  // FindHashed after filing the waiting entries.
  DsMapEntry* FindFiled(const RValue* key) const;
  void SetDirect(const RValue* key, const RValue* value, RValue* previousOut);
  void SetHashed(const RValue* key, const RValue* value, RValue* previousOut);
  // SetDirect's steps: an entry found, a new whole number, any other key.
  void SetEntry(DsMapEntry* e, const RValue* key, const RValue* value, RValue* previousOut);
  void SetNewDirect(uint32_t k, const RValue* key, const RValue* value, RValue* previousOut);
  void SetLeavingDirect(const RValue* key, const RValue* value, RValue* previousOut);
  // SetDirect after Spread.
  void SetSpreading(const RValue* key, const RValue* value, RValue* previousOut);

  // The entry of an equal key among the slot's entries (the slot may be null).
  static DsMapEntry* FindIn(const IndexSlot* slot, const RValue* key);
  // The first entry, in iteration order, whose key compares equal.
  DsMapEntry* FindEqualInOrder(const RValue* key) const;
};
