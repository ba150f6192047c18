// Helpers of the interpreter tests: assembled code blocks as code buffers, a
// console that keeps its output, and a fixture that captures reported errors.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembler.h"
#include "core/console.h"
#include "script/interpreter/vm_buffer.h"
#include "script/interpreter/vm_error.h"
#include "interpreter_fakes.h"
#include "run_harness.h"
#include "string_console.h"

namespace vmtest {

// An assembled block and a code buffer over it (the buffer does not own the
// bytes).
struct Program {
  std::vector<uint8_t> bytes;
  std::unique_ptr<VMBuffer> buffer;
  std::map<std::string, uint32_t> labels;

  explicit Program(const std::string& text, tools::Encoding encoding = tools::Encoding::Current) {
    tools::AssemblerOptions options;
    options.encoding = encoding;
    auto code = tools::assemble(text, options);
    bytes = std::move(code.bytes);
    labels = std::move(code.labels);
    Wrap();
  }
  explicit Program(std::vector<uint8_t> raw) : bytes(std::move(raw)) { Wrap(); }

  void Wrap() {
    buffer = std::make_unique<VMBuffer>();
    buffer->code = bytes.empty() ? nullptr : bytes.data();
    buffer->size = (int32_t)bytes.size();
  }
};

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(w >> (8 * i)));
  }
  return out;
}

using testsupport::StringConsole;

// Captures every reported error instead of showing it.
class ErrorCapture : public testing::Test {
 protected:
  void SetUp() override { settings_.DebuggerEvaluating(false); }
  void TearDown() override {}
  harness::ErrorCapture capture_;
  std::vector<std::string>& errors = capture_.Fatal();
  harness::RunSettings settings_;
  harness::FakeState state_;
};

}  // namespace vmtest
