// The containers of the layer system: intrusive doubly linked lists over
// records that carry their own next and prev links, and pools of
// preconstructed records that grow in blocks. Layers and elements come and go
// on every step (instances move between layers, scripts add sprites and
// tiles), so no record is allocated or freed singly while a game runs: it is
// taken from its pool and returned to it. The rooms' id maps are the core's
// CHashMap.
#pragma once
#include <cstdint>
#include <vector>
#include <new>

#include "core/memory_manager.h"

// What IntrusiveList::Clear does with each record it drops.
enum : int32_t {
  INTRUSIVE_KEEP = 0,    // unlink only
  INTRUSIVE_DELETE = 1,  // the record was made with new
  INTRUSIVE_FREE = 2,    // a managed block: freed as it is
  INTRUSIVE_DESTROY_AND_FREE = 3,
};

// T has `next` and `prev` members pointing at T or at a base of T; every
// record of one list is a T.
template <typename T>
struct IntrusiveList {
  T* first = nullptr;
  T* last = nullptr;
  int32_t count = 0;
  int32_t freeMode = INTRUSIVE_DELETE;

  static T* Next(const T* record) { return static_cast<T*>(record->next); }
  static T* Prev(const T* record) { return static_cast<T*>(record->prev); }

  void PushFront(T* record) {
    record->prev = nullptr;
    record->next = first;
    if (first != nullptr)
      first->prev = record;
    else
      last = record;
    first = record;
    ++count;
  }

  void PushBack(T* record) {
    record->next = nullptr;
    record->prev = last;
    if (last != nullptr)
      last->next = record;
    else
      first = record;
    last = record;
    ++count;
  }

  // Links the record after `after`; a null `after` puts it at the front.
  void InsertAfter(T* after, T* record) {
    if (after == nullptr) {
      PushFront(record);
      return;
    }
    record->prev = after;
    record->next = after->next;
    if (after->next != nullptr)
      after->next->prev = record;
    else
      last = record;
    after->next = record;
    ++count;
  }

  // Links the record before `before`; a null `before` puts it at the tail.
  void InsertBefore(T* before, T* record) {
    if (before == nullptr) {
      PushBack(record);
      return;
    }
    InsertAfter(Prev(before), record);
  }

  // Takes a record of this list out of it. Its own links are left as they
  // were.
  void Unlink(T* record) {
    if (record->prev != nullptr)
      record->prev->next = record->next;
    else
      first = Next(record);
    if (record->next != nullptr)
      record->next->prev = record->prev;
    else
      last = Prev(record);
    --count;
  }

  // Moves every record of `other` after this list's last one; `other` ends
  // empty.
  void Append(IntrusiveList& other) {
    if (other.first == nullptr) return;
    if (last != nullptr) {
      last->next = other.first;
      other.first->prev = last;
    } else {
      first = other.first;
    }
    last = other.last;
    count += other.count;
    other.first = other.last = nullptr;
    other.count = 0;
  }

  // Disposes of every record by the free mode and leaves the list empty.
  void Clear() {
    T* record = first;
    while (record != nullptr) {
      T* next = Next(record);
      switch (freeMode) {
        case INTRUSIVE_DELETE:
          delete record;
          break;
        case INTRUSIVE_FREE:
          MM_Free(record);
          break;
        case INTRUSIVE_DESTROY_AND_FREE:
          record->~T();
          MM_Free(record);
          break;
        default:
          break;
      }
      record = next;
    }
    first = last = nullptr;
    count = 0;
  }
};

// A pool of T records. A fresh T (T()) holds the kind's fresh values; Return
// brings a record back to them. Records are allocated in blocks that live as
// long as the pool (the rooms' pools: the whole process): the free list only
// ever holds records of those blocks.
template <typename T>
class ObjectPool {
 public:
  ObjectPool() { freeList.freeMode = INTRUSIVE_KEEP; }
  // The blocks go with the pool; records still taken from it must not
  // outlive it.
  ~ObjectPool() {
    for (void* block : blocks) MM_Free(block);
  }
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  // Makes n fresh records; later refills make as many as the grow count says,
  // which doubles with each refill.
  void Init(int32_t n) {
    growCount = n;
    Refill(n);
  }

  // A fresh record: the one returned last, or one of a new block when the
  // free list is empty.
  T* Take() {
    if (freeList.first == nullptr) {
      Refill(growCount > 0 ? growCount : 1);
      growCount = growCount > 0 ? growCount * 2 : 2;
    }
    T* record = freeList.first;
    freeList.Unlink(record);
    record->next = record->prev = nullptr;
    return record;
  }

  // Back to the pool, reset to the fresh values; what the record owns must
  // have been released by the caller.
  void Return(T* record) {
    if (record == nullptr) return;
    record->~T();
    new (record) T();
    freeList.PushFront(record);
  }

  int32_t FreeCount() const { return freeList.count; }
  int32_t GrowCount() const { return growCount; }

 private:
  void Refill(int32_t n) {
    if (n <= 0) return;
    auto* block = static_cast<T*>(MM_AllocClear(sizeof(T) * static_cast<size_t>(n)));
    blocks.push_back(block);
    for (int32_t i = 0; i < n; ++i) freeList.PushFront(new (block + i) T());
  }

  IntrusiveList<T> freeList;
  int32_t growCount = 0;
  std::vector<void*> blocks;
};
