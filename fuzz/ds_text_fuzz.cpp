// The text forms of the data structures (the hexadecimal texts that the
// *_write built-ins give and the *_read built-ins take). The first byte
// chooses the kind of structure; the rest is the text. The target calls the
// read built-ins by their names; while the data-structure family has none, it
// reads the text the way they will: hexadecimal into a stream, then the
// values the stream holds.
#include <cstring>

#include "core/memory_manager.h"
#include "core/memory_stream.h"
#include "core/rvalue.h"
#include "fuzz_support.h"

namespace {

struct Kind {
  const char* create;
  const char* read;
  const char* destroy;
  int createArgs;
};
const Kind kKinds[] = {
    {"ds_list_create", "ds_list_read", "ds_list_destroy", 0},
    {"ds_map_create", "ds_map_read", "ds_map_destroy", 0},
    {"ds_grid_create", "ds_grid_read", "ds_grid_destroy", 2},
    {"ds_queue_create", "ds_queue_read", "ds_queue_destroy", 0},
    {"ds_stack_create", "ds_stack_read", "ds_stack_destroy", 0},
    {"ds_priority_create", "ds_priority_read", "ds_priority_destroy", 0},
};

// Reads a structure's values from a stream: a count, then per value its kind
// and a number or a text (a grid first gives its width and height).
void ReadValues(CStream& s, bool grid) {
  if (grid) {
    s.ReadInteger();
    s.ReadInteger();
  }
  int32_t count = s.ReadInteger();
  for (int32_t i = 0; i < count && s.GetPosition() < s.GetSize(); ++i) {
    const int32_t before = s.GetPosition();
    if (s.ReadInteger() == KIND_STRING)
      MM_Free(s.ReadNewString());
    else
      s.ReadReal();
    if (s.GetPosition() == before) break;  // a value cut short at the end
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RegisterBuiltins();
  if (size < 1) return 0;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  const std::string text = fuzz::Text(data + 1, size - 1);

  RValue id = RValue_MakeReal(-1);
  RValue sizes[2] = {RValue_MakeReal(4), RValue_MakeReal(4)};
  if (fuzz::CallBuiltin(kind.create, &id, kind.createArgs, sizes)) {
    RValue args[2];
    args[0] = id;
    args[1] = RValue_MakeUndefined();
    RValue_SetString(&args[1], text.c_str());
    RValue result = RValue_MakeUndefined();
    fuzz::CallBuiltin(kind.read, &result, 2, args);
    RValue_Free(&result);
    RValue_Free(&args[1]);
    fuzz::CallBuiltin(kind.destroy, &result, 1, &id);
    RValue_Free(&result);
  }
  RValue_Free(&id);

  CStream stream(0);
  stream.FromHexString(text.c_str());
  ReadValues(stream, kind.createArgs == 2);
  fuzz::TakeErrors();
  return 0;
}
