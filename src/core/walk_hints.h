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
  // Every cache line of the range holds one of the bytes asked for: one
  // every 64 from the start, and the last (with a range known when compiled
  // the loop unrolls to a few prefetches).
  static void Prefetch(const void* record, Range range) {
    const char* at = static_cast<const char*>(record);
    for (size_t offset = range.from; offset < range.to; offset += 64) __builtin_prefetch(at + offset);
    __builtin_prefetch(at + range.to - 1);
  }
  std::vector<const void*> order_;
};
