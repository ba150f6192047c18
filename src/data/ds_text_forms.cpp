// Writing and reading the text forms of every data structure.
#include "data/ds_text_forms.h"

#include <cstring>
#include <string>

#include "core/array_reading.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/memory_stream.h"
#include "data/ds_grid.h"
#include "data/ds_map.h"
#include "data/ds_records.h"

namespace {

// Limits the recursion of both WriteValue and ReadArray, whose depth the data would otherwise
// decide.
constexpr int32_t kMaxArrayDepth = 64;

// The result is 64 bits wide so that counts multiplied by a size can be compared with it without
// overflow.
int64_t Remaining(const CStream* s) { return (int64_t)s->GetSize() - s->GetPosition(); }

// Fewest bytes one value takes in a form; counts are checked against it.
int64_t MinValueBytes(DsValueForm form) { return form == DsValueForm::Legacy ? 16 : 4; }

// The range is tested before the multiplication. A value takes at least its 4-byte kind word, and
// a legacy one 4 + 8 + 4 = 16 bytes for kind, real and text length. So 3 legacy values need 48
// bytes left, while 3 current ones need 12.
bool CountFits(const CStream* s, int64_t count, DsValueForm form) {
  return count >= 0 && count <= DS_MAX_CELLS && count * MinValueBytes(form) <= Remaining(s);
}

// A length-prefixed text as a string value (length 0: the empty text).
bool ReadText(RValue* v, CStream* s) {
  int32_t length = s->ReadInteger();
  // The length comes from the text, so it is held against the bytes left before memory is read or
  // a string made from it.
  if (length < 0 || length > Remaining(s)) return false;
  RefString* record = RefString_CreateLength((const char*)s->GetMemory() + s->GetPosition(), (size_t)length);
  // The characters were taken straight from the stream's memory, which does not move the position,
  // so it is advanced by hand.
  s->SetPosition(s->GetPosition() + length);
  v->str = record;
  v->flags = 0;
  v->kind = KIND_STRING;
  return true;
}

// A chain, kept in the stack frames of WriteValue, of the arrays now being written, innermost
// first. It holds only enclosing arrays, so one array stored twice side by side is written in full
// both times, and only a true cycle is cut.
struct OpenArray {
  const RefArray* array;
  const OpenArray* up;
};

void WriteValue(CStream* s, const RValue* v, const OpenArray* path, int32_t depth) {
  uint32_t kind = v->kind;
  s->WriteInteger((int32_t)kind);
  // The switch tests the whole word, marks included. A number with an ownership mark therefore
  // matches no case and ends in the default branch without a payload.
  switch (kind) {
    case KIND_NUMBER:
    case KIND_BOOL:
      s->WriteReal(v->val);
      break;
    case KIND_STRING:
      s->WriteString(RValue_GetStringPointer(v));
      break;
    case KIND_ARRAY: {
      const RefArray* array = v->arr;
      // An array met again inside itself (or nested absurdly deep) is written empty.
      for (const OpenArray* p = path; p != nullptr && array != nullptr; p = p->up)
        if (p->array == array) array = nullptr;
      if (array == nullptr || depth >= kMaxArrayDepth) {
        s->WriteInteger(0);
        break;
      }
      // This link lives in the current frame, which outlasts the recursive calls that are given
      // its address.
      OpenArray open{array, path};
      s->WriteInteger(array->rowCount);
      for (int32_t r = 0; r < array->rowCount; ++r) {
        const ArrayRow& row = array->rows[r];
        s->WriteInteger(row.length);
        for (int32_t c = 0; c < row.length; ++c) WriteValue(s, &row.elements[c], &open, depth + 1);
      }
      break;
    }
    case KIND_PTR:
      // Widened to 64 bits so that the payload has the same size whatever the pointer size of the
      // process.
      s->WriteInt64((int64_t)(intptr_t)v->ptr);
      break;
    case KIND_UNDEFINED:
      break;
    case KIND_INT32:
      s->WriteInteger(v->v32);
      break;
    case KIND_INT64:
      s->WriteInt64(v->v64);
      break;
    default:
      g_DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", (int32_t)kind);
      break;
  }
}

// Declared ahead because ReadValueAt and ReadArray call each other for nested arrays.
bool ReadArray(RValue* v, CStream* s, DsValueForm form, int32_t depth);

bool ReadValueAt(RValue* v, CStream* s, DsValueForm form, int32_t depth) {
  // Undefined and unsupported kinds return with v just as this line leaves it. Old content is not
  // released here: DS_ReadValue does that before the call.
  RValue_SetReleased(v);
  uint32_t kind = (uint32_t)s->ReadInteger();
  // A legacy value carries both a real and a text whatever its kind. Both must be read to reach
  // the next value, then one is kept: the text for a string, the real for any other kind.
  if (form == DsValueForm::Legacy) {
    double d = s->ReadReal();
    RValue text = RValue_MakeUndefined();
    if (!ReadText(&text, s)) return false;
    if (kind == KIND_STRING) {
      *v = text;
    } else {
      RValue_Release(&text);
      *v = RValue_MakeReal(d);
    }
    return true;
  }
  // Numbers, strings and arrays are laid out alike in the older and the current form, so one
  // switch serves both.
  switch (kind) {
    case KIND_NUMBER:
      *v = RValue_MakeReal(s->ReadReal());
      return true;
    case KIND_STRING:
      return ReadText(v, s);
    case KIND_ARRAY:
      return ReadArray(v, s, form, depth);
    default:
      break;
  }
  if (form == DsValueForm::Older) {
    // Any other word reads nothing more. Only kinds whose zero payload is a
    // plain value are kept, and never an ownership mark: a text must not
    // make a structure own another.
    switch (kind & KIND_MASK) {
      // A plain number was already read above, so this case is met only by one with further bits
      // set; it becomes an unmarked 0.
      case KIND_NUMBER:
      case KIND_PTR:
      case KIND_INT32:
      case KIND_INT64:
      case KIND_BOOL:
        // Clearing the full 64-bit payload gives 0 for either integer, 0.0 for a real or bool and
        // null for a pointer.
        v->v64 = 0;
        v->kind = kind & KIND_MASK;
        break;
      default:
        break;
    }
    return true;
  }
  switch (kind) {
    case KIND_BOOL:
      // WriteValue stores a bool as a real, so it is read back as one.
      v->val = s->ReadReal();
      v->kind = KIND_BOOL;
      return true;
    case KIND_PTR:
      // An address from a text means nothing in this process: a null pointer.
      s->ReadInt64();
      v->ptr = nullptr;
      v->kind = KIND_PTR;
      return true;
    case KIND_UNDEFINED:
      return true;
    case KIND_INT32:
      *v = RValue_MakeInt32(s->ReadInteger());
      return true;
    case KIND_INT64:
      *v = RValue_MakeInt64(s->ReadInt64());
      return true;
    default:
      // Reading goes on straight after the kind word, which fits WriteValue writing no payload for
      // such kinds. The value stays undefined and the record does not count as damaged, so a
      // marked number also loses its mark here.
      g_DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", (int32_t)kind);
      return true;
  }
}

bool ReadArray(RValue* v, CStream* s, DsValueForm form, int32_t depth) {
  if (depth >= kMaxArrayDepth) return false;
  int32_t rowCount = s->ReadInteger();
  // Each row needs at least its 4-byte length. A count of 1000 with 100 bytes left would need 4000
  // and is refused before the array is made.
  if (rowCount < 0 || (int64_t)rowCount * 4 > Remaining(s)) return false;
  v->flags = 0;
  v->kind = KIND_ARRAY;
  RefArray* array = RefArray_Create(v);
  // From here v holds the array, so one release of v on failure also drops the rows read so far.
  v->arr = array;
  // No rows is a valid empty array, which is also how WriteValue cuts a cycle.
  if (rowCount == 0) return true;
  // The callbacks supply row lengths, the bytes left and the elements. Elements are read one level
  // deeper, which is what brings nested arrays to the depth limit.
  bool read = RefArray_ReadRows(
      array, rowCount, MinValueBytes(form),
      [&](int32_t* out) {
        *out = s->ReadInteger();
        return true;
      },
      [&] { return Remaining(s); }, [&](RValue* element) { return ReadValueAt(element, s, form, depth + 1); });
  if (!read) RValue_Release(v);
  return read;
}

// A stream holding the bytes of a hex text, positioned at its start.
struct TextStream {
  CStream stream{0};
  explicit TextStream(const char* text) {
    // A null text leaves the stream empty.
    if (text != nullptr) stream.FromHexString(text);
    stream.SetPosition(0);
  }
};

char* Finish(CStream& s) {
  char* text = nullptr;
  s.ToHexString(&text);
  return text;
}

DsValueForm FormOf(int32_t id, int32_t currentId, bool legacy) {
  // The script's request wins over the id. For a stack, id 101 gives Older and 102 gives Current,
  // but with legacy set both give Legacy.
  if (legacy) return DsValueForm::Legacy;
  return id == currentId ? DsValueForm::Current : DsValueForm::Older;
}

// Reads n values into a new array (null for 0); false (nothing kept) when
// the text is damaged.
bool ReadValues(CStream* s, int32_t n, DsValueForm form, RValue** out) {
  *out = nullptr;
  if (n == 0) return true;
  // The memory must be cleared because DS_ReadValue releases the old content of each element
  // before it fills it.
  RValue* values = (RValue*)MM_AllocClear(sizeof(RValue) * (size_t)n);
  for (int32_t i = 0; i < n; ++i) {
    if (!DS_ReadValue(&values[i], s, form)) {
      // Only the i values before the failed one need releasing; DS_ReadValue has already released
      // the failed one.
      DS_ReleaseValues(values, i);
      MM_Free(values);
      return false;
    }
  }
  *out = values;
  return true;
}

// The id of a record of one kind: Ok, or WrongId for any other id.
DsReadResult ReadId(CStream* s, int32_t oldId, int32_t currentId, int32_t* outId) {
  *outId = s->ReadInteger();
  // The id is stored even when it is refused; callers go on to FormOf only after Ok.
  return (*outId == oldId || *outId == currentId) ? DsReadResult::Ok : DsReadResult::WrongId;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;  // not a digit: read as 0
}

bool EndsField(char c) { return c == '\0' || c == ',' || c == ':'; }

}  // namespace

void DS_WriteValue(CStream* stream, const RValue* value) { WriteValue(stream, value, nullptr, 0); }

bool DS_ReadValue(RValue* v, CStream* stream, DsValueForm form) {
  // ReadValueAt overwrites v without releasing it, so the old content has to go first.
  RValue_Release(v);
  if (ReadValueAt(v, stream, form, 0)) return true;
  RValue_Release(v);
  return false;
}

char* DS_ReadHexText(const char** cursor) {
  std::string bytes;
  const char* p = *cursor;
  // The second character is looked at only if the first does not end the field, so the scan cannot
  // pass the terminator. "4142," gives "AB" with the cursor on the comma, and "414," gives "A"
  // with the last 4 skipped.
  while (!EndsField(p[0]) && !EndsField(p[1])) {
    bytes += (char)(HexDigit(p[0]) * 16 + HexDigit(p[1]));
    p += 2;
  }
  while (!EndsField(*p)) ++p;  // an odd digit left over
  *cursor = p;
  // The caller owns the copy and frees it with MM_Free, as CDS_Map::Read does.
  return MM_CopyTextLength(bytes.data(), bytes.size());
}

double DS_ReadHexReal(const char** cursor) {
  uint8_t bytes[8] = {0};  // most significant first; digits not given are 0
  const char* p = *cursor;
  for (int32_t i = 0; !EndsField(*p); ++i, ++p) {
    // An even position fills the high half of a byte and an odd one the low half. "3FF" gives the
    // bytes 3F F0 and then zeros, which is 1.0. Digits after the sixteenth are passed over, but
    // the cursor still moves to the end of the field.
    if (i < 16) bytes[i / 2] = (uint8_t)(bytes[i / 2] | (HexDigit(*p) << (i % 2 == 0 ? 4 : 0)));
  }
  *cursor = p;
  uint64_t word = 0;
  // Shifting builds the same number on a processor of either byte order; copying the bytes
  // directly would not.
  for (int i = 0; i < 8; ++i) word = (word << 8) | bytes[i];
  double d;
  std::memcpy(&d, &word, sizeof(d));
  return d;
}

// ---- Writers ----

char* CDS_Stack::Write() const {
  // An empty stack becomes "6600000000000000": id 102 is 66 hexadecimal, low byte first, followed
  // by a count of 0.
  CStream s(0);
  s.WriteInteger(DS_TEXT_STACK);
  s.WriteInteger(count);
  for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &values[i]);
  return Finish(s);
}

char* CDS_Queue::Write() const {
  CStream s(0);
  s.WriteInteger(DS_TEXT_QUEUE);
  // CDS_Queue::Read takes these three numbers in the same order: tail, head, capacity.
  s.WriteInteger(tail);
  s.WriteInteger(head);
  s.WriteInteger(capacity);
  // All slots are written, used or not, so that head and tail still point at the same values after
  // reading.
  for (int32_t i = 0; i < capacity; ++i) DS_WriteValue(&s, &values[i]);
  return Finish(s);
}

char* CDS_List::Write() const {
  CStream s(0);
  s.WriteInteger(DS_TEXT_LIST);
  s.WriteInteger(count);
  for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &values[i]);
  return Finish(s);
}

char* CDS_Map::Write() const {
  CStream s(0);
  s.WriteInteger(DS_TEXT_MAP);
  // The reader takes exactly this many key and value pairs, so it must equal the number of entries
  // the loop visits.
  s.WriteInteger(Size());
  for (const DsMapEntry* e = FindFirst(); e != nullptr; e = After(e)) {
    DS_WriteValue(&s, &e->key);
    DS_WriteValue(&s, &e->value);
  }
  return Finish(s);
}

char* CDS_Priority::Write() const {
  CStream s(0);
  s.WriteInteger(DS_TEXT_PRIORITY);
  s.WriteInteger(count);
  // All priorities come first and then all values, not in pairs; the reader fills its two arrays
  // in that order.
  for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &priorities[i]);
  for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &values[i]);
  return Finish(s);
}

char* CDS_Grid::Write() const {
  CStream s(0);
  s.WriteInteger(DS_TEXT_GRID);
  // The cells follow column by column, with y running fastest. A 2 x 3 grid gives (0,0), (0,1),
  // (0,2), (1,0) and so on, and the reader walks the same way.
  s.WriteInteger(width);
  s.WriteInteger(height);
  if (cells != nullptr)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t y = 0; y < height; ++y) DS_WriteValue(&s, Cell(x, y));
  return Finish(s);
}

// ---- Readers ----
// Each reads the whole record into new storage first and only then replaces
// the structure's content, so a damaged text changes nothing.

DsReadResult CDS_Stack::Read(const char* text, bool legacy) {
  TextStream t(text);
  int32_t id;
  if (ReadId(&t.stream, DS_TEXT_STACK_OLD, DS_TEXT_STACK, &id) != DsReadResult::Ok) return DsReadResult::WrongId;
  DsValueForm form = FormOf(id, DS_TEXT_STACK, legacy);
  int32_t n = t.stream.ReadInteger();
  RValue* read;
  // The count is checked before ReadValues allocates by it, and ReadValues keeps nothing when it
  // fails, so this return has nothing to free.
  if (!CountFits(&t.stream, n, form) || !ReadValues(&t.stream, n, form, &read)) return DsReadResult::Damaged;
  Clear();
  values = read;
  // The new array has exactly n slots, so it is full at once; for n = 0 it is null with capacity
  // 0.
  count = capacity = n;
  return DsReadResult::Ok;
}

DsReadResult CDS_Queue::Read(const char* text, bool legacy) {
  TextStream t(text);
  int32_t id;
  if (ReadId(&t.stream, DS_TEXT_QUEUE_OLD, DS_TEXT_QUEUE, &id) != DsReadResult::Ok) return DsReadResult::WrongId;
  DsValueForm form = FormOf(id, DS_TEXT_QUEUE, legacy);
  int32_t newTail = t.stream.ReadInteger();
  int32_t newHead = t.stream.ReadInteger();
  int32_t newCapacity = t.stream.ReadInteger();
  // Head and tail must lie inside the array the text gives.
  if (newHead < 0 || newHead > newTail || newTail > newCapacity) return DsReadResult::Damaged;
  RValue* read;
  if (!CountFits(&t.stream, newCapacity, form) || !ReadValues(&t.stream, newCapacity, form, &read))
    return DsReadResult::Damaged;
  Clear();
  MM_Free(values);
  values = read;
  tail = newTail;
  head = newHead;
  capacity = newCapacity;
  return DsReadResult::Ok;
}

DsReadResult CDS_List::Read(const char* text, bool legacy) {
  TextStream t(text);
  int32_t id;
  if (ReadId(&t.stream, DS_TEXT_LIST_OLD, DS_TEXT_LIST, &id) != DsReadResult::Ok) return DsReadResult::WrongId;
  DsValueForm form = FormOf(id, DS_TEXT_LIST, legacy);
  int32_t n = t.stream.ReadInteger();
  RValue* read;
  if (!CountFits(&t.stream, n, form) || !ReadValues(&t.stream, n, form, &read)) return DsReadResult::Damaged;
  Clear();
  // Runs over capacity and not count, so slots past the last element are covered before the array
  // is freed.
  DS_ReleaseValues(values, capacity);
  MM_Free(values);
  values = read;
  count = capacity = n;
  return DsReadResult::Ok;
}

DsReadResult CDS_Priority::Read(const char* text, bool legacy) {
  TextStream t(text);
  int32_t id;
  if (ReadId(&t.stream, DS_TEXT_PRIORITY_OLD, DS_TEXT_PRIORITY, &id) != DsReadResult::Ok)
    return DsReadResult::WrongId;
  DsValueForm form = FormOf(id, DS_TEXT_PRIORITY, legacy);
  int32_t n = t.stream.ReadInteger();
  // The doubling is done in 64 bits: a count of 1500000000 becomes 3000000000, which would not fit
  // in 32. This one check covers both arrays before either is allocated.
  if (!CountFits(&t.stream, (int64_t)n * 2, form)) return DsReadResult::Damaged;
  RValue* readPriorities;
  if (!ReadValues(&t.stream, n, form, &readPriorities)) return DsReadResult::Damaged;
  RValue* readValues;
  if (!ReadValues(&t.stream, n, form, &readValues)) {
    // ReadValues cleaned up after itself, but the priorities read before it are still held here.
    DS_ReleaseValues(readPriorities, n);
    MM_Free(readPriorities);
    return DsReadResult::Damaged;
  }
  Clear();
  values = readValues;
  priorities = readPriorities;
  count = valueCapacity = priorityCapacity = n;
  return DsReadResult::Ok;
}

DsReadResult CDS_Grid::Read(const char* text, bool legacy) {
  TextStream t(text);
  int32_t id;
  if (ReadId(&t.stream, DS_TEXT_GRID_OLD, DS_TEXT_GRID, &id) != DsReadResult::Ok) return DsReadResult::WrongId;
  DsValueForm form = FormOf(id, DS_TEXT_GRID, legacy);
  int32_t w = t.stream.ReadInteger();
  int32_t h = t.stream.ReadInteger();
  // Each side is limited on its own because the product can hide a huge one: 0 x 2000000000 is 0
  // cells and would pass CountFits.
  if (w < 0 || h < 0 || w > DS_MAX_CELLS || h > DS_MAX_CELLS || !CountFits(&t.stream, (int64_t)w * h, form))
    return DsReadResult::Damaged;
  // The cells are read into a local grid, whose destructor cleans up if a damaged value makes the
  // loop return early.
  CDS_Grid read(w, h);
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y)
      if (!DS_ReadValue(read.Cell(x, y), &t.stream, form)) return DsReadResult::Damaged;
  SetSize(0, 0);
  cells = read.cells;
  width = read.width;
  height = read.height;
  // The cells now belong to this grid. The local one must let go of them, or its destructor would
  // free them on return.
  read.cells = nullptr;
  read.width = read.height = 0;
  return DsReadResult::Ok;
}

DsReadResult CDS_Map::Read(const char* text) {
  // The map is emptied before the text is looked at, so after WrongId or Damaged the old entries
  // are gone as well.
  RemoveAll();
  if (text == nullptr || text[0] == '\0' || text[1] == '\0') return DsReadResult::WrongId;
  // A colon is not a hexadecimal digit, so in second place it tells the older text from a binary
  // record.
  if (text[1] == ':') {
    // The older text: flag digit, separator, key, separator, value; entries
    // one separator apart. Flag bit 0: the key is a text; bit 1: the value.
    const char* p = text;
    // "1:6B:3FF" has flag 1, so the key is the text "k" and the value, with bit 1 clear, is the
    // real 1.0. Any other character in the flag's place ends the loop, and the entries read so far
    // are kept.
    while (*p >= '0' && *p <= '3') {
      int32_t flag = *p - '0';
      ++p;
      if (*p == '\0') break;
      ++p;
      RValue key = RValue_MakeUndefined(), value = RValue_MakeUndefined();
      for (int32_t field = 0; field < 2; ++field) {
        RValue* v = field == 0 ? &key : &value;
        if (flag & (1 << field)) {
          char* fieldText = DS_ReadHexText(&p);
          RValue_InitString(v, fieldText);
          // The decoded buffer is only an intermediate, freed once the string value has been made
          // from it.
          MM_Free(fieldText);
        } else {
          *v = RValue_MakeReal(DS_ReadHexReal(&p));
        }
        if (field == 0 && *p != '\0') ++p;
      }
      AppendUnchecked(&key, &value);
      RValue_Release(&key);
      RValue_Release(&value);
      if (*p == '\0') break;
      ++p;
    }
    return DsReadResult::Ok;
  }
  TextStream t(text);
  int32_t id;
  if (ReadId(&t.stream, DS_TEXT_MAP_OLD, DS_TEXT_MAP, &id) != DsReadResult::Ok) return DsReadResult::WrongId;
  Clear();
  int32_t n = t.stream.ReadInteger();
  // An entry is two values, so the count is doubled, in 64 bits, before it is checked.
  if (!CountFits(&t.stream, (int64_t)n * 2, DsValueForm::Current)) return DsReadResult::Damaged;
  RValue key = RValue_MakeUndefined(), value = RValue_MakeUndefined();
  for (int32_t i = 0; i < n; ++i) {
    // The same two variables serve every entry; DS_ReadValue releases what the previous pass left
    // in them.
    if (!DS_ReadValue(&key, &t.stream, DsValueForm::Current) || !DS_ReadValue(&value, &t.stream, DsValueForm::Current)) {
      RValue_Release(&key);
      // Entries added before the damage are dropped, so the map ends up empty and not half filled.
      RemoveAll();
      return DsReadResult::Damaged;
    }
    Add(&key, &value);
  }
  RValue_Release(&key);
  RValue_Release(&value);
  return DsReadResult::Ok;
}
