// A value stack with an exec context for running operator handlers on
// hand-built operands, with the errors they report collected.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "assembler.h"
#include "interpreter_fakes.h"
#include "run_harness.h"
#include "core/package_image.h"
#include "script/interpreter/vm_buffer.h"
#include "core/rvalue.h"
#include "script/interpreter/vm_error.h"
#include "script/interpreter/vm_exec.h"
#include "script/interpreter/vm_format.h"
#include "script/interpreter/vm_handlers.h"

namespace vmtest {

// One operand as it is pushed: a raw item of a data type, or a variable.
struct Item {
  int32_t type = VM_TYPE_DOUBLE;
  double d = 0.0;
  int64_t n = 0;                // i, l, b
  std::string text;             // s, and v holding a string
  bool nullText = false;        // s: a null record
  RValue var = RValue_MakeUndefined();  // v (strings made at push time)
  std::string name;             // for messages

  static Item Double(double v) { Item it; it.type = VM_TYPE_DOUBLE; it.d = v; it.name = "d"; return it; }
  static Item Float(float v) { Item it; it.type = VM_TYPE_FLOAT; it.d = v; it.name = "f"; return it; }
  static Item Int(int32_t v) { Item it; it.type = VM_TYPE_INT; it.n = v; it.name = "i"; return it; }
  static Item Long(int64_t v) { Item it; it.type = VM_TYPE_LONG; it.n = v; it.name = "l"; return it; }
  static Item Bool(int32_t v) { Item it; it.type = VM_TYPE_BOOL; it.n = v; it.name = "b"; return it; }
  static Item Str(const std::string& t) { Item it; it.type = VM_TYPE_STRING; it.text = t; it.name = "s"; return it; }
  static Item NullStr() { Item it = Str(""); it.nullText = true; it.name = "s(null)"; return it; }
  static Item Raw(int32_t type, int32_t v) { Item it; it.type = type; it.n = v; it.name = "t" + std::to_string(type); return it; }
  static Item Var(RValue v, const char* name) { Item it; it.type = VM_TYPE_VAR; it.var = v; it.name = name; return it; }
  static Item VNum(double v) { return Var(RValue_MakeReal(v), "vN"); }
  static Item VInt(int32_t v) { return Var(RValue_MakeInt32(v), "vI"); }
  static Item VLong(int64_t v) { return Var(RValue_MakeInt64(v), "vL"); }
  static Item VBool(bool v) { return Var(RValue_MakeBool(v), "vB"); }
  static Item VUndef() { return Var(RValue_MakeUndefined(), "vU"); }
  static Item VUnset() { return Var(RValue_MakeUnset(), "vUnset"); }
  static Item VNull() { RValue v = RValue_MakeUndefined(); v.kind = KIND_NULL; return Var(v, "vNull"); }
  static Item VStr(const std::string& t) { Item it = Var(RValue_MakeUndefined(), "vS"); it.text = t; it.var.kind = KIND_STRING; return it; }
  // A fresh array (one reference, made at push time).
  static Item VArr() { Item it = Var(RValue_MakeUndefined(), "vA"); it.var.kind = KIND_ARRAY; return it; }
  static Item VPtr() { RValue v = RValue_MakeUndefined(); v.ptr = (void*)0x1234; v.kind = KIND_PTR; return Var(v, "vP"); }
  static Item VObj(uintptr_t address) {
    RValue v = RValue_MakeObject(reinterpret_cast<KvObjectBase*>(address));
    return Var(v, "vO");
  }
  // A kind word carrying an ownership mark is no kind the operators know.
  static Item VMarked() { RValue v = RValue_MakeReal(1.0); v.kind |= DS_MARK_LIST; return Var(v, "vMarked"); }
};

// The first instruction word of an assembled line ("add.i.d", "set.i.i lt").
inline uint32_t Word(const std::string& text) {
  tools::AssembledCode code = tools::assemble(text);
  uint32_t w = 0;
  std::memcpy(&w, code.bytes.data(), 4);
  return w;
}

inline std::string Text(const RefString* s) { return (s && s->text) ? s->text : "<null>"; }

class OperatorStack : public ::testing::Test {
 protected:
  static constexpr int32_t kSize = 8192;

  void SetUp() override {
    block_.assign(kSize + 64, 0);
    exec_ = CVMExec{};
    exec_.stackBase = block_.data();
    exec_.stackSize = kSize;
    exec_.frame = block_.data() + kSize;
    exec_.size = 64;
    exec_.name = "test";
    sp_ = exec_.frame;
    handlesBefore_ = VM_StringHandleLiveCount();
  }
  void TearDown() override {
    Clear();
    EXPECT_EQ(VM_StringHandleLiveCount(), handlesBefore_) << "string handles leaked";
  }

  // Drops every item still on the stack (types as pushed, or as the test
  // names them with Expect*), then starts afresh.
  void Clear() {
    while (!types_.empty()) Drop();
    sp_ = exec_.frame;
    exec_.aborted = 0;
    exec_.pc = 0;
    errors_.clear();
  }

  void Push(const Item& it) {
    switch (it.type) {
      case VM_TYPE_DOUBLE: sp_ = VM_PushF64(sp_, it.d); break;
      case VM_TYPE_FLOAT: sp_ = VM_PushF32(sp_, (float)it.d); break;
      case VM_TYPE_INT:
      case VM_TYPE_BOOL: sp_ = VM_PushI32(sp_, (int32_t)it.n); break;
      case VM_TYPE_LONG: sp_ = VM_PushI64(sp_, it.n); break;
      case VM_TYPE_STRING: sp_ = VM_PushString(sp_, it.nullText ? nullptr : RefString_Create(it.text.c_str())); break;
      case VM_TYPE_VAR: {
        RValue v = it.var;
        if (v.kind == KIND_STRING) v.str = RefString_Create(it.text.c_str());
        if (v.kind == KIND_ARRAY && !v.arr) v.arr = RefArray_Create(nullptr);
        sp_ = VM_PushValue(sp_, v);
        break;
      }
      case VM_TYPE_DEBUGSTRING: sp_ = VM_PushString(sp_, RefString_Create(it.text.c_str())); break;
      case VM_TYPE_IMMEDIATE: sp_ = VM_PushI32(sp_, (int32_t)it.n); break;
      default: break;
    }
    types_.push_back(it.type);
  }

  // Runs a handler on the stack; `produced` is the type of the item it
  // leaves in place of the `consumed` items on top.
  void Run(VMHandler handler, uint32_t word, int consumed, int32_t produced) {
    sp_ = handler(word, sp_, nullptr, &exec_);
    for (int k = 0; k < consumed && !types_.empty(); ++k) types_.pop_back();
    if (produced >= 0) types_.push_back(produced);
  }

  // Removes the top item (of its recorded type) and releases what it holds.
  void Drop() {
    int32_t type = types_.back();
    types_.pop_back();
    switch (type) {
      case VM_TYPE_STRING:
      case VM_TYPE_DEBUGSTRING: sp_ = VM_PopString(sp_, nullptr); break;
      case VM_TYPE_VAR: VM_ReleaseValueAt(sp_); sp_ += 16; break;
      default: sp_ += VM_StackItemSize(type); break;
    }
  }

  // Depth of the stack in bytes.
  int32_t Depth() const { return (int32_t)(exec_.frame - sp_); }

  double TopF64() const { return VM_PeekF64(sp_); }
  float TopF32() const { return VM_PeekF32(sp_); }
  int32_t TopI32() const { return VM_PeekI32(sp_); }
  int64_t TopI64() const { return VM_PeekI64(sp_); }
  RValue TopValue() const { return VM_PeekValue(sp_); }
  std::string TopString() const { return Text(VM_PeekString(sp_)); }

  // The top item as text: "d:3.5", "i:3", "l:3", "b:1", "f:2.5", "s:abc",
  // "v.number:3.5", "v.int32:3", "v.int64:3", "v.bool:1", "v.string:abc",
  // "v.undefined".
  std::string Render(int32_t type) const {
    char buf[128];
    switch (type) {
      case VM_TYPE_DOUBLE: std::snprintf(buf, sizeof buf, "d:%.17g", TopF64()); return buf;
      case VM_TYPE_FLOAT: std::snprintf(buf, sizeof buf, "f:%.9g", (double)TopF32()); return buf;
      case VM_TYPE_INT: return "i:" + std::to_string(TopI32());
      case VM_TYPE_BOOL: return "b:" + std::to_string(TopI32());
      case VM_TYPE_LONG: return "l:" + std::to_string(TopI64());
      case VM_TYPE_STRING: return "s:" + TopString();
      case VM_TYPE_VAR: {
        RValue v = TopValue();
        switch (v.kind) {
          case KIND_NUMBER: std::snprintf(buf, sizeof buf, "v.number:%.17g", v.val); return buf;
          case KIND_BOOL: std::snprintf(buf, sizeof buf, "v.bool:%.17g", v.val); return buf;
          case KIND_INT32: return "v.int32:" + std::to_string(v.v32);
          case KIND_INT64: return "v.int64:" + std::to_string(v.v64);
          case KIND_STRING: return "v.string:" + Text(v.str);
          case KIND_UNDEFINED: return "v.undefined";
          default: return "v.kind" + std::to_string(v.kind);
        }
      }
      default: return "?";
    }
  }

  std::vector<uint8_t> block_;
  CVMExec exec_{};
  uint8_t* sp_ = nullptr;
  std::vector<int32_t> types_;  // types of the items on the stack, bottom first
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors_ = capture_.Fatal();
  harness::RunSettings settings_;
  harness::FakeObjectModel model_;
  int32_t handlesBefore_ = 0;
};

// The package's string table holding `strings` (push.s N names the Nth)
// while it lives.
class PackageTexts {
 public:
  explicit PackageTexts(const std::vector<std::string>& strings) {
    for (const std::string& t : strings) {
      table_.push_back((uint32_t)image_.size());
      uint32_t n = (uint32_t)t.size();
      for (int i = 0; i < 4; ++i) image_.push_back((uint8_t)(n >> (8 * i)));
      image_.insert(image_.end(), t.begin(), t.end());
      image_.push_back(0);
    }
    Package_SetImage(PackageImage{image_.data(), image_.size()});
    strings_.emplace(table_.data(), (int32_t)table_.size());
  }
  ~PackageTexts() { Package_SetImage(PackageImage{nullptr, 0}); }
  PackageTexts(const PackageTexts&) = delete;
  PackageTexts& operator=(const PackageTexts&) = delete;

 private:
  std::vector<uint8_t> image_;
  std::vector<uint32_t> table_;
  std::optional<harness::PackageStrings> strings_;
};

// Runs assembled code through the interpreter with the real handlers; the
// package string table holds `strings` (push.s N names the Nth). Returns the
// value left on top (undefined when none); errors go to `errors`.
class ProgramRunner {
 public:
  explicit ProgramRunner(const std::vector<std::string>& strings) : texts_(strings) {}
  RValue Run(const std::string& text) {
    tools::AssembledCode code = tools::assemble(text);
    VMBuffer buffer;
    buffer.code = code.bytes.data();
    buffer.size = (int32_t)code.bytes.size();
    RValue result = RValue_MakeUndefined();
    VM_ExecuteBuffer(&buffer, "test", 0, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    return result;
  }
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors = capture_.Fatal();

 private:
  PackageTexts texts_;
};

}  // namespace vmtest
