// Prefetch hints for walks over a linked list whose records lie far apart
// in memory (the instances of a room or an object). A walk that only follows
// the links waits for each record in turn once the records no longer fit in
// the cache; with the order the last walk found, each walk asks for the
// record a few places ahead before it gets there. The hints never decide
// what is visited: a stale one (the list changed, the record is gone) costs
// one useless prefetch, which never faults.
#pragma once
#include <cstddef>
#include <vector>

class WalkHints {
 public:
  // How many records ahead a walk asks for, and how many bytes of each.
  static constexpr size_t kAhead = 8;
  static constexpr size_t kBytes = 256;

  // The walk is at its index-th record.
  void Visit(size_t index, const void* record) {
    if (index + kAhead < order_.size()) Prefetch(order_[index + kAhead]);
    if (index < order_.size()) {
      order_[index] = record;
    } else {
      order_.push_back(record);
    }
  }
  // The walk ended after count records.
  void End(size_t count) {
    if (count < order_.size()) order_.resize(count);
  }

 private:
  static void Prefetch(const void* record) {
    const char* at = static_cast<const char*>(record);
    for (size_t offset = 0; offset < kBytes; offset += 64) __builtin_prefetch(at + offset);
  }
  std::vector<const void*> order_;
};
