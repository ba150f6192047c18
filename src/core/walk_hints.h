// Prefetch hints for walks over a linked list whose records lie far apart
// in memory (the instances of a room or an object). A walk that only follows
// the links waits for each record in turn once the records no longer fit in
// the cache; with the order the last walk found, each walk asks for the
// record a few places ahead before it gets there. The hints never decide
// what is visited: a stale one (the list changed, the record is gone) costs
// one useless prefetch, which never faults.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class WalkHints {
 public:
  // How many records ahead a walk asks for.
  static constexpr size_t kAhead = 8;
  // The bytes of a record the walk reads.
  struct Range {
    size_t from;
    size_t to;
  };

  // The walk is at its index-th record, reading the bytes range of each.
  void Visit(size_t index, const void* record, Range range) {
    if (index + kAhead < order_.size()) Prefetch(order_[index + kAhead], range);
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
  static void Prefetch(const void* record, Range range) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(record);
    const uintptr_t last = (at + range.to - 1) & ~uintptr_t{63};
    for (uintptr_t line = (at + range.from) & ~uintptr_t{63}; line <= last; line += 64) {
      __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
  }
  std::vector<const void*> order_;
};
