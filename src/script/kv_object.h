// KvObjectBase: the record of every script object and game instance.
#pragma once
#include <cstdint>
#include "core/rvalue.h"

class CVariableList;
template <typename K, typename V> class CHashMap;

enum : int32_t {
  ObjKind_Plain = 0,
  ObjKind_Instance = 1,
  ObjKind_Accessor = 2,
};

// Where the objects that share it (the instances of one object) keep the
// slot-map cells of each variable slot in their cell index (slotCells): a
// slot gets the next position the first time one of them finds or makes its
// cell, so that the index holds only the slots those objects use. Any
// assignment of positions is correct; sharing keeps the indexes small.
constexpr uint16_t SLOT_POSITION_NONE = 0xFFFF;
struct SlotLayout {
  uint16_t* position = nullptr;  // by slot: the position, SLOT_POSITION_NONE when none yet
  int32_t size = 0;              // slots position covers
  int32_t used = 0;              // positions handed out
};
// The layout of the instances of object `key` (one more for every negative
// key, and for every key past the table's bound). Lives for the process.
SlotLayout* SlotLayout_For(int32_t key);

struct CInstanceBase {
  virtual ~CInstanceBase() = default;
  virtual RValue* GetSlot(int32_t index) = 0;
};

// What an object's property list waits for (KvObjectBase::lazyProperties).
enum : uint8_t {
  LazyFill_None = 0,
  LazyFill_Namespace = 1,
  LazyFill_ScriptFunction = 2,
  // A plain object's internal properties, as JS_NewObject writes them.
  LazyFill_PlainObject = 3,
};

struct KvObjectBase : CInstanceBase {
  // The first line (after the table pointer) holds what the object model and
  // the collector use; the second what a script's reads and writes of the
  // object's variables use, so that a loop over many instances finds them in
  // one line (with the instance's flags, which follow).
  KvObjectBase* nextFree = nullptr;     // free-list link while the object is pooled
  KvObjectBase* outerScope = nullptr;   // next object of a scope chain
  // Named properties, only with the object model on. Read them through
  // Properties(): an object may have its list filled on first touch.
  CVariableList* propertyList = nullptr;
  uint32_t textStamp = 0;               // pass stamp of the value-to-text conversion
  uint32_t markStamp = 0;               // last collector pass that reached the object
  int32_t tableIndex = -1;              // index in g_GlobalObjectTable, -1 when unregistered
  uint32_t newSlotKind = KIND_UNSET;    // kind written into new slots and map cells
  uint32_t mapWord = 0;                 // cleared when the slot map is made
  // What the property list waits for, filled by JS_FillLazyProperties on
  // first touch (LazyFill_None when nothing): the built-in namespace object,
  // which most runs never read, and a script function's internal properties,
  // which a call reads from lazyCode and lazyScope instead.
  uint8_t lazyProperties = 0;
  // A waiting script function's writes to its slots (its prototype object,
  // and "length" where that is a variable) wait too, for the first look at
  // its slot map: most method values are only called. Only an object
  // without a slot array waits so.
  uint8_t lazySlots = 0;
  void* lazyCode = nullptr;             // the script of a waiting script function
  KvObjectBase* lazyScope = nullptr;    // its scope (the collector marks it)
  CHashMap<int32_t, RValue*>* slotMap = nullptr;
  RValue* slots = nullptr;              // slot array, or null when the slots live in the slot map
  int32_t slotCount = 0;                // slot indexes the object answers for
  uint32_t slotCapacity = 0;            // cells of the slot array
  int32_t objectKind = ObjKind_Plain;
  int32_t slotCellCount = 0;  // entries of slotCells
  // The slot map's cells by their layout position, found without a probe of
  // the map once the object has looked a slot up there; null entries are
  // slots not looked up yet. Without a layout only the map is asked.
  SlotLayout* slotLayout = nullptr;
  RValue** slotCells = nullptr;

  // withList: make the named-property list now (with the object model on);
  // false for an object whose list waits for its first touch.
  KvObjectBase(int32_t slotCount, uint32_t newSlotKind, bool withList = true);
  ~KvObjectBase() override;
  KvObjectBase(const KvObjectBase&) = delete;
  KvObjectBase& operator=(const KvObjectBase&) = delete;

  RValue* GetSlot(int32_t index) override;
  // The named-property list, filled first when it waits for that.
  CVariableList*& Properties() {
    if (__builtin_expect(lazyProperties != 0, 0)) FillLazyProperties();
    return propertyList;
  }
  // Whether a lookup of this name in the list can be answered "absent"
  // without filling a waiting list: a waiting plain object has only internal
  // ("[[...]]") names to come, a waiting script function those and "length".
  bool WaitingListLacks(const char* name) const {
    if (name == nullptr || name[0] == '[') return false;
    return lazyProperties == LazyFill_PlainObject ||
           (lazyProperties == LazyFill_ScriptFunction && __builtin_strcmp(name, "length") != 0);
  }
  // Makes the slot writes that wait (lazySlots), for a reader that walks the
  // slot map itself; the map's own lookups do it for themselves.
  void PrepareSlots() {
    if (__builtin_expect(lazySlots != 0, 0)) FillLazySlots();
  }
  // The cell of a slot index: the slot array's cell (no bound check), else a
  // slot-map cell made on demand.
  RValue* GetSlotRef(int32_t index);
  RValue* FindOrAddMapSlot(int32_t index);
  // The slot-map cell of a slot index, null when the map has none (nothing
  // is made).
  RValue* FindMapSlot(int32_t index) {
    if (RValue* cell = IndexedMapSlot(index)) return cell;
    return FindMapSlotInMap(index);
  }
  // The cell the cell index holds for a slot index, or null.
  RValue* IndexedMapSlot(int32_t index) const {
    const SlotLayout* layout = slotLayout;
    if (layout == nullptr || (uint32_t)index >= (uint32_t)layout->size) return nullptr;
    uint32_t at = layout->position[index];
    return at < (uint32_t)slotCellCount ? slotCells[at] : nullptr;
  }
  // Empties the cell index: the slot map's cells were given back.
  void ForgetSlotCells();
  // The cell of a named property, made when absent: a variable slot when the
  // name is a variable of the object's scope below the slot count, else a node
  // of the named-property list.
  RValue* GetPropertyRef(const char* name);
  bool IsExtensible();

  // Typed setters: write a property with the given flags unless the object is
  // not extensible.
  void AddObject(const char* name, KvObjectBase* object, uint32_t flags);
  void AddBool(const char* name, bool value, uint32_t flags);
  void AddInt(const char* name, int32_t value, uint32_t flags);
  void AddReal(const char* name, double value, uint32_t flags);
  void AddInt64(const char* name, int64_t value, uint32_t flags);
  void AddString(const char* name, const char* text, uint32_t flags);
  void AddPointer(const char* name, void* pointer, uint32_t flags);
  void AddNull(const char* name, uint32_t flags);
  void AddValue(const char* name, const RValue* value, uint32_t flags);

  // Collector: marks this object and everything it reaches through its
  // slots, properties, outer scope and the arrays it holds (gc.cpp).
  void Mark(uint8_t* marks, int32_t length);

 private:
  void FillLazyProperties();
  void FillLazySlots();
  RValue* FindMapSlotInMap(int32_t index);
  // Files the map's cell of a slot index in the cell index.
  void IndexMapSlot(int32_t index, RValue* cell);
};


// Pool of 16-byte value cells for slot maps. Cells are carved from blocks of
// MAP_CELL_BLOCK_BYTES; blocks are never released.
constexpr uint32_t MAP_CELL_BLOCK_BYTES = 1048596;
constexpr int32_t MAP_CELL_BLOCK_CELLS = 65535;

// Cells of the newest block that were never handed out are not linked: they
// go out from the top of the block down, after every returned cell, and each
// is filled with 0x78 when it goes out, so a block's memory is first touched
// as its cells are used.
struct MapCellPool {
  void* blocks = nullptr;     // newest block; its first word links to the previous one
  RValue* freeList = nullptr; // returned cells, linked through their payload word
  int32_t used = 0;
  int32_t freeCount = 0;      // returned cells and fresh ones
  RValue* fresh = nullptr;    // first cell of the newest block
  int32_t freshLeft = 0;      // its cells below this index were never handed out

  // A cell, growing the pool by one block when no cell is free. The flags word
  // is not written.
  RValue* Take();
  // Returns a cell; ignored when the cell lies in no block of the pool.
  void Give(RValue* cell);
  int32_t BlockCount() const;
};
// Lives for the process: its cells are reused by every run.
extern MapCellPool g_MapCellPool;

// Every registered object. Starts with 128 slots; grows by half when full.
// Lives for the process (objects leave it as they are freed).
constexpr int32_t GLOBAL_OBJECT_TABLE_INITIAL = 128;
extern KvObjectBase** g_GlobalObjectTable;
extern int32_t g_GlobalObjectCapacity;
extern int32_t g_GlobalObjectCount;     // live objects
extern int32_t g_GlobalObjectFreeHint;  // where the search for an empty slot starts

// Puts the object in the first empty slot from the hint on and records the
// index in it.
void GlobalObjectTable_Register(KvObjectBase* object);
// Clears the object's slot, lowers the live count, moves the hint there and
// sets the object's index to -1. Nothing for an unregistered object.
void GlobalObjectTable_Unregister(KvObjectBase* object);
// Frees the table at exit.
void GlobalObjectTable_Free();

// The object model of the running package: its switch and its global object.
struct ObjectModelRunState {
  bool gcEnabled = false;                // the package switches the object model on
  KvObjectBase* globalObject = nullptr;  // the global object of the running package
  KvObjectBase* globalScope = nullptr;   // head of the global scope chain
};
extern ObjectModelRunState g_ObjectModelRunState;

inline bool& g_GcEnabled = g_ObjectModelRunState.gcEnabled;
inline KvObjectBase*& g_GlobalObject = g_ObjectModelRunState.globalObject;
inline KvObjectBase*& g_GlobalScope = g_ObjectModelRunState.globalScope;

// Frees the global object and puts the state back as a fresh run has it: the
// next package sets its own switch (Runner_ResetRunState).
void KvObject_ResetRunState();
