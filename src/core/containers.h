// The runtime's own container templates. Everything here allocates through the
// memory manager.
//
// Template arguments:
//  - CHash<T>, CHashIterator<T>, SLinkedList<T> and List<T> hold pointers to T
//    (T is the pointee).
//  - CHashMap<K, V> maps keys of type K to values of type V (both plain,
//    trivially copyable types; V is usually a pointer).
//  - cARRAY_CLASS<T>, cARRAY_CLASS_NO_DELETE<T>, cARRAY_MEMORY<T> and
//    cARRAY_CLASS_SLOTS<T> hold elements of type T, which is a pointer type
//    (cARRAY_CLASS<CSprite*>); cARRAY_STRUCTURE<T> holds plain T in place.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/hash.h"
#include "core/memory_manager.h"

// What removal and clearing do with the values they drop.
enum : int32_t {
  CONTAINER_KEEP_VALUE = 0,        // unlink only; the value belongs to someone else
  CONTAINER_DELETE_VALUE = 1,      // delete the value as an object
  CONTAINER_FREE_VALUE = 2,        // free the value as a managed block
  CONTAINER_DESTROY_AND_FREE = 3,  // run the value's destructor, then free its block
};

namespace container_detail {

template <typename T>
inline void DisposeValue(T* value, int32_t mode) {
  if (!value) return;
  using Plain = std::remove_cv_t<T>;
  Plain* p = const_cast<Plain*>(value);
  switch (mode) {
    case CONTAINER_DELETE_VALUE:
      if constexpr (!std::is_void_v<Plain>) delete p;
      break;
    case CONTAINER_FREE_VALUE:
      MM_Free(static_cast<void*>(p));
      break;
    case CONTAINER_DESTROY_AND_FREE:
      if constexpr (!std::is_void_v<Plain>) p->~Plain();
      MM_Free(static_cast<void*>(p));
      break;
    default:
      break;
  }
}

// Byte size of n elements of size `each`, or fails as out of memory when it
// does not fit the manager's 32-bit size.
inline uint32_t ByteSize(uint64_t n, uint64_t each) {
  uint64_t bytes = n * each;
  if (each != 0 && (bytes / each != n || bytes > 0xFFFFFFFFull)) MemoryManager_OutOfMemory(static_cast<size_t>(bytes));
  return static_cast<uint32_t>(bytes);
}

inline int32_t RoundUpPow2(int32_t n) {
  if (n <= 1) return 1;
  uint32_t v = 1;
  while (v < static_cast<uint32_t>(n) && v < 0x40000000u) v <<= 1;
  return static_cast<int32_t>(v);
}

}  // namespace container_detail

// ---------------------------------------------------------------------------
// CHash: chained hash from int32 key to T*. A fixed, power-of-two number of
// buckets, each a doubly linked chain {head, tail}; new nodes go to the tail of
// bucket (key AND mask). Duplicate keys are allowed; lookups and removals take
// the first node of the key from the head of its bucket.
// ---------------------------------------------------------------------------
template <typename T>
struct CHashNode {
  CHashNode* prev;
  CHashNode* next;
  int32_t key;
  T* value;
};

template <typename T>
struct CHashBucket {
  CHashNode<T>* head;
  CHashNode<T>* tail;
};

template <typename T>
class CHash {
 public:
  using Node = CHashNode<T>;

  CHashBucket<T>* buckets = nullptr;
  int32_t mask = 0;
  int32_t count = 0;

  // n buckets; a count that is not a power of two is rounded up to one.
  explicit CHash(int32_t n = 64) {
    int32_t size = container_detail::RoundUpPow2(n);
    buckets = static_cast<CHashBucket<T>*>(
        MM_AllocClear(container_detail::ByteSize(static_cast<uint64_t>(size), sizeof(CHashBucket<T>))));
    mask = size - 1;
  }
  // Frees the nodes; the values stay with their owners.
  ~CHash() {
    DeleteAll(CONTAINER_KEEP_VALUE);
    MM_Free(buckets);
    buckets = nullptr;
  }
  CHash(const CHash&) = delete;
  CHash& operator=(const CHash&) = delete;

  int32_t BucketCount() const { return mask + 1; }
  int32_t Count() const { return count; }

  // Appends a node at the tail of the key's bucket and returns it.
  Node* Insert(int32_t key, T* value) {
    Node* node = static_cast<Node*>(MM_AllocClear(sizeof(Node)));
    node->key = key;
    node->value = value;
    CHashBucket<T>& b = buckets[key & mask];
    node->prev = b.tail;
    if (b.tail)
      b.tail->next = node;
    else
      b.head = node;
    b.tail = node;
    ++count;
    return node;
  }

  Node* FindNode(int32_t key) const {
    for (Node* n = buckets[key & mask].head; n; n = n->next)
      if (n->key == key) return n;
    return nullptr;
  }

  // The value of the first node with the key, or null.
  T* Find(int32_t key) const {
    Node* n = FindNode(key);
    return n ? n->value : nullptr;
  }

  // Unlinks and frees the first node with the key, disposing of its value by
  // the mode. False when no node has the key.
  bool Delete(int32_t key, int32_t mode = CONTAINER_KEEP_VALUE) {
    Node* n = FindNode(key);
    if (!n) return false;
    Unlink(n);
    container_detail::DisposeValue(n->value, mode);
    MM_Free(n);
    return true;
  }
  bool Remove(int32_t key, int32_t mode = CONTAINER_KEEP_VALUE) { return Delete(key, mode); }

  // Unlinks and frees one node (which must be in this table), disposing of its
  // value by the mode.
  void DeleteNode(Node* n, int32_t mode = CONTAINER_KEEP_VALUE) {
    Unlink(n);
    container_detail::DisposeValue(n->value, mode);
    MM_Free(n);
  }

  // Frees every node, from the last bucket to the first, disposing of each
  // value by the mode. The bucket array stays.
  void DeleteAll(int32_t mode = CONTAINER_KEEP_VALUE) {
    if (!buckets) return;
    for (int32_t i = mask; i >= 0; --i) {
      Node* n = buckets[i].head;
      buckets[i].head = buckets[i].tail = nullptr;
      while (n) {
        Node* next = n->next;
        container_detail::DisposeValue(n->value, mode);
        MM_Free(n);
        n = next;
      }
    }
    count = 0;
  }
  void Clear(int32_t mode = CONTAINER_KEEP_VALUE) { DeleteAll(mode); }

 private:
  void Unlink(Node* n) {
    CHashBucket<T>& b = buckets[n->key & mask];
    if (n->prev)
      n->prev->next = n->next;
    else
      b.head = n->next;
    if (n->next)
      n->next->prev = n->prev;
    else
      b.tail = n->prev;
    --count;
  }
};

// Walks a CHash in bucket order, each chain from head to tail:
//   for (CHashIterator<T> it(&table); !it.Done(); it.Next()) use(it.Value());
// Removing the current node invalidates the iterator.
template <typename T>
class CHashIterator {
 public:
  int32_t bucket = 0;  // -1 at the end
  CHashNode<T>* node = nullptr;
  const CHash<T>* table = nullptr;

  explicit CHashIterator(const CHash<T>* t) : table(t) { SeekBucket(); }

  bool Done() const { return node == nullptr; }
  T* Value() const { return node ? node->value : nullptr; }
  int32_t Key() const { return node ? node->key : 0; }

  // Moves to the first node of the first non-empty bucket from the current
  // bucket index on; returns its value, or null (and ends) when none is left.
  T* SeekBucket() {
    node = nullptr;
    if (!table || bucket < 0) {
      bucket = -1;
      return nullptr;
    }
    for (; bucket <= table->mask; ++bucket) {
      if (table->buckets[bucket].head) {
        node = table->buckets[bucket].head;
        return node->value;
      }
    }
    bucket = -1;
    return nullptr;
  }

  // The next node's value in the chain, else the first of the next non-empty
  // bucket; null at the end.
  T* Next() {
    if (!node) {
      bucket = -1;
      return nullptr;
    }
    if (node->next) {
      node = node->next;
      return node->value;
    }
    ++bucket;
    return SeekBucket();
  }
};

// ---------------------------------------------------------------------------
// CHashMap: open-addressing map with Robin Hood probing.
// ---------------------------------------------------------------------------

// How a key type hashes and compares. Integer keys hash as (key + 1) with bit
// 31 cleared; texts hash with MurmurHash3 (top bit cleared) and compare by
// content. Specialise for other key types.
template <typename K, typename Enable = void>
struct CHashMapKey {
  static uint32_t Hash(K key) { return (static_cast<uint32_t>(key) + 1u) & 0x7FFFFFFFu; }
  static bool Equal(K a, K b) { return a == b; }
};

template <>
struct CHashMapKey<const char*> {
  static uint32_t Hash(const char* key) { return MurmurHash3_String(key) & 0x7FFFFFFFu; }
  static bool Equal(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
  }
};

template <>
struct CHashMapKey<char*> : CHashMapKey<const char*> {};

// Every key is storable: an entry is occupied by its `used` mark, not by a
// reserved hash value, so keys whose hash is 0 (-1 and 0x7FFFFFFF among the
// integers) are stored and found like any other. Entries with equal hashes
// are told apart by their keys.
template <typename K, typename V>
class CHashMap {
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                "CHashMap stores plain keys and values");

 public:
  struct Entry {
    K key;
    V value;
    uint32_t hash;  // the key's hash (bit 31 clear)
    uint8_t used;   // 1 when the entry holds an item
  };

  int32_t capacity = 0;  // a power of two
  int32_t count = 0;
  int32_t mask = 0;
  int32_t growThreshold = 0;
  Entry* entries = nullptr;

  explicit CHashMap(int32_t initialCapacity = 8) { Init(initialCapacity); }
  ~CHashMap() { MM_Free(entries); }
  CHashMap(const CHashMap&) = delete;
  CHashMap& operator=(const CHashMap&) = delete;

  static uint32_t HashKey(K key) { return CHashMapKey<K>::Hash(key) & 0x7FFFFFFFu; }

  // Empties the map and makes it `newCapacity` entries (rounded up to a power
  // of two), all clear.
  void Init(int32_t newCapacity) {
    MM_Free(entries);
    capacity = container_detail::RoundUpPow2(newCapacity);
    mask = capacity - 1;
    count = 0;
    growThreshold = Threshold(capacity);
    entries = static_cast<Entry*>(
        MM_AllocClear(container_detail::ByteSize(static_cast<uint64_t>(capacity), sizeof(Entry))));
  }

  // Empties the map; the capacity stays.
  void Clear() {
    std::memset(static_cast<void*>(entries), 0, sizeof(Entry) * static_cast<size_t>(capacity));
    count = 0;
  }

  int32_t Count() const { return count; }
  int32_t Capacity() const { return capacity; }

  // Adds the key with the value, or replaces the value of a key already held.
  void Insert(K key, V value) {
    int32_t found = FindIndex(key);
    if (found >= 0) {
      entries[found].value = value;
      return;
    }
    if (growThreshold < count) Grow();
    Place(key, value, HashKey(key));
    ++count;
  }

  // Adds a key the map is known not to hold (no lookup first).
  void InsertAbsent(K key, V value) {
    if (growThreshold < count) Grow();
    Place(key, value, HashKey(key));
    ++count;
  }

  // Index of the key's entry, or -1.
  int32_t FindIndex(K key) const {
    const uint32_t hash = HashKey(key);
    int32_t index = static_cast<int32_t>(hash & static_cast<uint32_t>(mask));
    for (int32_t dist = 0; dist < capacity; ++dist) {
      const Entry& e = entries[index];
      if (!e.used) return -1;
      if (dist > ProbeDistance(index, e.hash)) return -1;
      if (e.hash == hash && CHashMapKey<K>::Equal(e.key, key)) return index;
      index = (index + 1) & mask;
    }
    return -1;
  }

  // Address of the key's value, or null.
  V* Find(K key) {
    int32_t i = FindIndex(key);
    return i >= 0 ? &entries[i].value : nullptr;
  }
  const V* Find(K key) const {
    int32_t i = FindIndex(key);
    return i >= 0 ? &entries[i].value : nullptr;
  }
  bool Contains(K key) const { return FindIndex(key) >= 0; }

  // Removes the key, shifting the displaced entries that follow back by one.
  bool Delete(K key) {
    int32_t index = FindIndex(key);
    if (index < 0) return false;
    for (;;) {
      int32_t next = (index + 1) & mask;
      Entry& n = entries[next];
      if (!n.used || ProbeDistance(next, n.hash) == 0) {
        std::memset(static_cast<void*>(&entries[index]), 0, sizeof(Entry));
        break;
      }
      entries[index] = n;
      index = next;
    }
    --count;
    return true;
  }

  // The n-th occupied entry in entry order (0 <= n < count); null otherwise.
  V* GetByIndex(int32_t n, K* outKey = nullptr) {
    if (n < 0 || n >= count) return nullptr;
    for (int32_t i = 0; i < capacity; ++i) {
      if (!entries[i].used) continue;
      if (n-- == 0) {
        if (outKey) *outKey = entries[i].key;
        return &entries[i].value;
      }
    }
    return nullptr;
  }

  // Walks the occupied entries in entry order. Start with position -1; each
  // call moves the position to the next occupied entry and returns its value's
  // address, or null once the position passes the capacity.
  V* Next(int32_t& position, K* outKey = nullptr) {
    if (position < -1) position = -1;
    while (++position < capacity) {
      if (entries[position].used) {
        if (outKey) *outKey = entries[position].key;
        return &entries[position].value;
      }
    }
    position = capacity;
    return nullptr;
  }

 private:
  static int32_t Threshold(int32_t cap) { return static_cast<int32_t>(static_cast<float>(cap) * 0.8f); }

  int32_t ProbeDistance(int32_t index, uint32_t hash) const {
    return (capacity + index - static_cast<int32_t>(hash & static_cast<uint32_t>(mask))) & mask;
  }

  // Robin Hood placement of an item known to be absent; a free entry exists.
  void Place(K key, V value, uint32_t hash) {
    Entry carried{};
    carried.key = key;
    carried.value = value;
    carried.hash = hash;
    carried.used = 1;
    int32_t index = static_cast<int32_t>(hash & static_cast<uint32_t>(mask));
    int32_t dist = 0;
    for (int32_t steps = 0; steps <= capacity; ++steps) {
      Entry& e = entries[index];
      if (!e.used) {
        e = carried;
        return;
      }
      int32_t theirs = ProbeDistance(index, e.hash);
      if (theirs < dist) {
        Entry displaced = e;
        e = carried;
        carried = displaced;
        dist = theirs;
      }
      index = (index + 1) & mask;
      ++dist;
    }
  }

  void Grow() {
    Entry* old = entries;
    int32_t oldCapacity = capacity;
    if (oldCapacity >= 0x40000000) MemoryManager_OutOfMemory(static_cast<size_t>(oldCapacity) * 2 * sizeof(Entry));
    entries = nullptr;
    Init(oldCapacity * 2);
    for (int32_t i = 0; i < oldCapacity; ++i) {
      if (!old[i].used) continue;
      Place(old[i].key, old[i].value, old[i].hash);
      ++count;
    }
    MM_Free(old);
  }
};

// ---------------------------------------------------------------------------
// List: growable array of T* (32 entries at first, doubling when full).
// ---------------------------------------------------------------------------
template <typename T>
class List {
 public:
  T** items = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;

  List() {
    capacity = 32;
    items = static_cast<T**>(MM_AllocClear(sizeof(T*) * 32));
  }
  ~List() { MM_Free(items); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  int32_t Count() const { return count; }

  // Index of the pointer when the list holds it; otherwise appends it and
  // returns its new index.
  int32_t AddUnique(T* p) {
    for (int32_t i = 0; i < count; ++i)
      if (items[i] == p) return i;
    return Append(p);
  }

  // Appends the pointer (the caller knows it is not there); its index.
  int32_t Append(T* p) {
    if (count == capacity) {
      int32_t newCapacity = capacity * 2;
      items = static_cast<T**>(
          MM_Realloc(items, container_detail::ByteSize(static_cast<uint64_t>(newCapacity), sizeof(T*))));
      std::memset(static_cast<void*>(items + capacity), 0, sizeof(T*) * static_cast<size_t>(newCapacity - capacity));
      capacity = newCapacity;
    }
    items[count] = p;
    return count++;
  }

  // Item n, or null when n is negative or not below the count.
  T* Get(int32_t n) const { return (n >= 0 && n < count) ? items[n] : nullptr; }

  // Takes the pointer out, keeping the order of the rest; false when the list
  // does not hold it.
  bool Remove(const T* p) {
    for (int32_t i = 0; i < count; ++i) {
      if (items[i] != p) continue;
      std::memmove(static_cast<void*>(items + i), items + i + 1, sizeof(T*) * static_cast<size_t>(count - i - 1));
      --count;
      return true;
    }
    return false;
  }

  // Forgets every item; the capacity stays.
  void Clear() { count = 0; }
};

// ---------------------------------------------------------------------------
// SLinkedList: doubly linked list of T*, appended at the tail.
// ---------------------------------------------------------------------------
template <typename T>
struct SLinkedListNode {
  SLinkedListNode* next;
  SLinkedListNode* prev;
  T* value;
};

template <typename T>
class SLinkedList {
 public:
  using Node = SLinkedListNode<T>;
  Node* head = nullptr;
  Node* tail = nullptr;
  int32_t count = 0;

  SLinkedList() = default;
  ~SLinkedList() { Clear(CONTAINER_KEEP_VALUE); }
  SLinkedList(const SLinkedList&) = delete;
  SLinkedList& operator=(const SLinkedList&) = delete;

  int32_t Count() const { return count; }

  Node* Add(T* value) {
    Node* n = static_cast<Node*>(MM_AllocClear(sizeof(Node)));
    n->value = value;
    n->prev = tail;
    if (tail)
      tail->next = n;
    else
      head = n;
    tail = n;
    ++count;
    return n;
  }

  Node* FindNode(const T* value) const {
    for (Node* n = head; n; n = n->next)
      if (n->value == value) return n;
    return nullptr;
  }

  // Unlinks the first node holding the value (searching from the head) and
  // disposes of the value by the mode.
  bool Remove(T* value, int32_t mode = CONTAINER_KEEP_VALUE) {
    Node* n = FindNode(value);
    if (!n) return false;
    RemoveNode(n, mode);
    return true;
  }

  void RemoveNode(Node* n, int32_t mode = CONTAINER_KEEP_VALUE) {
    if (n->prev)
      n->prev->next = n->next;
    else
      head = n->next;
    if (n->next)
      n->next->prev = n->prev;
    else
      tail = n->prev;
    --count;
    container_detail::DisposeValue(n->value, mode);
    MM_Free(n);
  }

  void Clear(int32_t mode = CONTAINER_KEEP_VALUE) {
    Node* n = head;
    head = tail = nullptr;
    count = 0;
    while (n) {
      Node* next = n->next;
      container_detail::DisposeValue(n->value, mode);
      MM_Free(n);
      n = next;
    }
  }
};

// ---------------------------------------------------------------------------
// TStringList: the lines of a text. The list owns one managed text buffer in
// which every line is terminated in place; each node points at the start of
// its line inside it.
// ---------------------------------------------------------------------------
struct TStringListNode {
  TStringListNode* next;
  char* text;
};

class TStringList {
 public:
  TStringListNode* head = nullptr;
  TStringListNode* tail = nullptr;
  int32_t count = 0;
  char* text = nullptr;  // owned managed buffer; may be null

  TStringList() = default;
  ~TStringList() { Clear(); }
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  // Takes ownership of a managed buffer (freeing the one held before).
  void SetBuffer(char* buffer) {
    if (text != buffer) MM_Free(text);
    text = buffer;
  }
  TStringListNode* Add(char* line) {
    TStringListNode* n = static_cast<TStringListNode*>(MM_AllocClear(sizeof(TStringListNode)));
    n->text = line;
    if (tail)
      tail->next = n;
    else
      head = n;
    tail = n;
    ++count;
    return n;
  }
  // Frees every node and the buffer.
  void Clear() {
    TStringListNode* n = head;
    while (n) {
      TStringListNode* next = n->next;
      MM_Free(n);
      n = next;
    }
    head = tail = nullptr;
    count = 0;
    MM_Free(text);
    text = nullptr;
  }
};

// ---------------------------------------------------------------------------
// Arrays of exactly the requested length.
// ---------------------------------------------------------------------------
namespace container_detail {
// Reallocates an element block to n entries; the entries past the old length
// are cleared.
template <typename T>
inline T* ResizeBlock(T* items, int32_t oldLength, int32_t n) {
  uint32_t bytes = ByteSize(static_cast<uint64_t>(n), sizeof(T));
  T* p = items ? static_cast<T*>(MM_Realloc(items, bytes)) : static_cast<T*>(MM_AllocClear(bytes));
  if (items && n > oldLength)
    std::memset(static_cast<void*>(p + oldLength), 0, sizeof(T) * static_cast<size_t>(n - oldLength));
  return p;
}
}  // namespace container_detail

// Owning array of object pointers: length 0 deletes every element.
template <typename T>
class cARRAY_CLASS {
  static_assert(std::is_pointer_v<T>, "cARRAY_CLASS holds object pointers");

 public:
  int32_t length = 0;
  T* items = nullptr;

  cARRAY_CLASS() = default;
  ~cARRAY_CLASS() { SetLength(0); }
  cARRAY_CLASS(const cARRAY_CLASS&) = delete;
  cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;

  void SetLength(int32_t n) {
    if (n < 0) n = 0;
    if (n == length) return;
    if (n == 0) {
      for (int32_t i = 0; i < length; ++i) {
        delete items[i];
        items[i] = nullptr;
      }
      MM_Free(items);
      items = nullptr;
      length = 0;
      return;
    }
    items = container_detail::ResizeBlock(items, length, n);
    length = n;
  }
  int32_t GetLength() const { return length; }
  T Get(int32_t index) const { return (index >= 0 && index < length) ? items[index] : nullptr; }
  T& operator[](int32_t index) { return items[index]; }
  const T& operator[](int32_t index) const { return items[index]; }
};

// Array of pointers it does not own: clearing or shrinking never deletes. It
// also keeps a capacity apart from its length for callers that fill it
// gradually (set the capacity, then append).
template <typename T>
class cARRAY_CLASS_NO_DELETE {
  static_assert(std::is_pointer_v<T>, "cARRAY_CLASS_NO_DELETE holds pointers");

 public:
  int32_t length = 0;
  int32_t capacity = 0;
  T* items = nullptr;

  cARRAY_CLASS_NO_DELETE() = default;
  ~cARRAY_CLASS_NO_DELETE() { SetLength(0); }
  cARRAY_CLASS_NO_DELETE(const cARRAY_CLASS_NO_DELETE&) = delete;
  cARRAY_CLASS_NO_DELETE& operator=(const cARRAY_CLASS_NO_DELETE&) = delete;

  // Length and capacity both become n.
  void SetLength(int32_t n) {
    if (n < 0) n = 0;
    if (n == 0) {
      if (items) std::memset(static_cast<void*>(items), 0, sizeof(T) * static_cast<size_t>(capacity));
      MM_Free(items);
      items = nullptr;
      length = capacity = 0;
      return;
    }
    if (n > length && items) {
      int32_t end = n < capacity ? n : capacity;
      std::memset(static_cast<void*>(items + length), 0, sizeof(T) * static_cast<size_t>(end - length));
    }
    items = container_detail::ResizeBlock(items, capacity, n);
    length = capacity = n;
  }
  // Reallocates to n entries; the length is cut to n when it was larger.
  void SetCapacity(int32_t n) {
    if (n <= 0) {
      SetLength(0);
      return;
    }
    if (n == capacity) return;
    items = container_detail::ResizeBlock(items, capacity, n);
    capacity = n;
    if (length > n) length = n;
  }
  int32_t GetLength() const { return length; }
  T Get(int32_t index) const { return (index >= 0 && index < length) ? items[index] : nullptr; }
  T& operator[](int32_t index) { return items[index]; }
  const T& operator[](int32_t index) const { return items[index]; }
};

// Array of managed blocks: length 0 frees every element the memory manager
// reports as one of its live blocks.
template <typename T>
class cARRAY_MEMORY {
  static_assert(std::is_pointer_v<T>, "cARRAY_MEMORY holds pointers to managed blocks");

 public:
  int32_t length = 0;
  T* items = nullptr;

  cARRAY_MEMORY() = default;
  ~cARRAY_MEMORY() { SetLength(0); }
  cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
  cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;

  void SetLength(int32_t n) {
    if (n < 0) n = 0;
    if (n == 0) {
      for (int32_t i = 0; i < length; ++i) {
        if (items[i] && MemoryManager_IsAllocated(static_cast<const void*>(items[i])))
          MM_Free(const_cast<void*>(static_cast<const void*>(items[i])));
        items[i] = nullptr;
      }
      MM_Free(items);
      items = nullptr;
      length = 0;
      return;
    }
    items = container_detail::ResizeBlock(items, length, n);
    length = n;
  }
  int32_t GetLength() const { return length; }
  T Get(int32_t index) const { return (index >= 0 && index < length) ? items[index] : nullptr; }
  T& operator[](int32_t index) { return items[index]; }
  const T& operator[](int32_t index) const { return items[index]; }
};

// Array of plain elements stored in place.
template <typename T>
class cARRAY_STRUCTURE {
  static_assert(std::is_trivially_copyable_v<T>, "cARRAY_STRUCTURE holds plain elements");

 public:
  int32_t length = 0;
  T* data = nullptr;

  cARRAY_STRUCTURE() = default;
  ~cARRAY_STRUCTURE() {
    MM_Free(data);
    data = nullptr;
    length = 0;
  }
  cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
  cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;

  void SetLength(int32_t n) {
    if (n < 0) n = 0;
    if (n == 0) {
      MM_Free(data);
      data = nullptr;
      length = 0;
      return;
    }
    data = container_detail::ResizeBlock(data, length, n);
    length = n;
  }
  int32_t GetLength() const { return length; }
  T& operator[](int32_t index) { return data[index]; }
  const T& operator[](int32_t index) const { return data[index]; }
};

// Slot array of pointers: a null entry below the used count is a free slot
// that the next Add reuses. The array does not delete its items.
template <typename T>
class cARRAY_CLASS_SLOTS {
  static_assert(std::is_pointer_v<T>, "cARRAY_CLASS_SLOTS holds pointers");

 public:
  int32_t capacity = 0;
  int32_t used = 0;  // highest used slot + 1
  int32_t growStep = 8;
  T* items = nullptr;

  explicit cARRAY_CLASS_SLOTS(int32_t initialCapacity = 0, int32_t step = 8) : growStep(step > 0 ? step : 1) {
    SetCapacity(initialCapacity);
  }
  ~cARRAY_CLASS_SLOTS() { SetCapacity(0); }
  cARRAY_CLASS_SLOTS(const cARRAY_CLASS_SLOTS&) = delete;
  cARRAY_CLASS_SLOTS& operator=(const cARRAY_CLASS_SLOTS&) = delete;

  void SetCapacity(int32_t n) {
    if (n < 0) n = 0;
    if (n == capacity) return;
    if (n == 0) {
      MM_Free(items);
      items = nullptr;
      capacity = used = 0;
      return;
    }
    items = container_detail::ResizeBlock(items, capacity, n);
    capacity = n;
    if (used > n) used = n;
  }

  // Stores the item in the first free slot below the used count, else at slot
  // "used" (growing by the grow step when full); returns the slot.
  int32_t Add(T item) {
    for (int32_t i = 0; i < used; ++i) {
      if (items[i] == nullptr) {
        items[i] = item;
        return i;
      }
    }
    int32_t slot = used;
    if (slot >= capacity) SetCapacity(capacity + growStep);
    items[slot] = item;
    used = slot + 1;
    return slot;
  }

  // Stores the item in a slot, growing the array when the slot lies beyond it.
  void Set(int32_t slot, T item) {
    if (slot < 0) return;
    if (slot >= capacity) SetCapacity(slot + 1);
    items[slot] = item;
    if (used < slot + 1) used = slot + 1;
  }

  T Get(int32_t slot) const { return (slot >= 0 && slot < used) ? items[slot] : nullptr; }
};
