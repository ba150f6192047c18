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

  // One walk over the list: Visit each record in turn. The order it found
  // becomes the hints of the next walk. A walk started while another walk
  // of the same list runs (code run by the outer walk) leaves the hints
  // alone.
  class Walk {
   public:
    explicit Walk(WalkHints& hints) {
      if (hints.walking_) return;
      hints.walking_ = true;
      hints_ = &hints;
      order_ = hints.order_.data();
      known_ = hints.order_.size();
    }
    ~Walk() {
      if (hints_ == nullptr) return;
      if (count_ < hints_->order_.size()) hints_->order_.resize(count_);
      hints_->walking_ = false;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    // The walk reached its next record, of which it reads the bytes range.
    void Visit(const void* record, Range range) {
      if (count_ < known_) {
        if (count_ + kAhead < known_) Prefetch(order_[count_ + kAhead], range);
        order_[count_] = record;
      } else if (hints_ != nullptr) {
        // Past the order known (the list grew): only appended to, so the
        // known part is never read again.
        hints_->order_.push_back(record);
      }
      ++count_;
    }

   private:
    WalkHints* hints_ = nullptr;
    const void** order_ = nullptr;
    size_t known_ = 0;
    size_t count_ = 0;
  };

  // How many records the hints know the order of.
  size_t Known() const { return order_.size(); }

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
  bool walking_ = false;
};
