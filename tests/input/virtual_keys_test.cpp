// Virtual keys against synthesized pointer records: the steps of a press,
// every record of the table reacting, the handles, the options file
// declarations and the game-save section.
#include <gtest/gtest.h>

#include "gui_state.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/ini_file.h"
#include "input/input_frame.h"
#include "input/input_services.h"
#include "input/input_state.h"
#include "input/virtual_keys.h"
#include "python_oracle.h"
#include "run_harness.h"
#include "script/builtin_table.h"
#include "script/constants.h"
#include "script/function_registry.h"
#include "world/gui_view.h"

namespace {

class VirtualKeys : public ::testing::Test {
 protected:
  harness::ErrorCapture capture_;

  void SetUp() override {
    harness::ResetRun();
    Input_ResetRunState();
    VirtualKey_RegisterFunctions();
    Matrix::BuildIdentity(g_GuiView.windowToGui);
    std::memset(g_TouchInputFrame, 0, sizeof(uint32_t) * TOUCH_INPUT_WORDS);
  }
  void TearDown() override {
    harness::ResetGuiView();
    std::memset(g_TouchInputFrame, 0, sizeof(uint32_t) * TOUCH_INPUT_WORDS);
    Input_ResetRunState();
    harness::ResetRun();
  }

  static double Call(const char* name, std::vector<double> args) {
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> values;
    for (double a : args) values.push_back(RValue_MakeReal(a));
    RValue result = RValue_MakeReal(0);
    if (id >= 0) Builtin_Invoke(&g_BuiltinFunctions[id], result, nullptr, nullptr, (int)values.size(), values.data());
    return result.val;
  }

  // One step: pointer records (window positions) down, then the update.
  static void Step(const std::vector<std::pair<int32_t, int32_t>>& down) {
    for (size_t i = 0; i < down.size(); i++) {
      uint32_t* r = &g_TouchInputFrame[i * IO_POINTER_RECORD_WORDS];
      r[0] = 0x80000003u;
      r[1] = (uint32_t)down[i].first;
      r[2] = (uint32_t)down[i].second;
    }
    Input_Update();
  }

  // pressed, held, released of a key.
  static std::string KeyFlags(int32_t key) {
    const InputFrame& f = g_InputState.frame;
    return std::to_string(f.keyPressed[key]) + std::to_string(f.keyHeld[key]) + std::to_string(f.keyReleased[key]);
  }
};

// A finger on a key for A over three steps: pressed, held, held, then
// released in the step after it is lifted; and the pointer record is used up.
TEST_F(VirtualKeys, APressRunsPressedHeldReleased) {
  EXPECT_EQ(Call("virtual_key_add", {10, 10, 20, 20, 'A'}), 1);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; i++) {
    Step({{15, 15}});
    seen.push_back(KeyFlags('A'));
    EXPECT_EQ(g_TouchInputFrame[0], 0u);
  }
  Step({});
  seen.push_back(KeyFlags('A'));
  Step({});
  seen.push_back(KeyFlags('A'));
  EXPECT_EQ(seen, (std::vector<std::string>{"100", "010", "010", "001", "000"}));
  // The right and bottom edges are outside.
  Step({{30, 15}});
  EXPECT_EQ(KeyFlags('A'), "000");
}

// Every record of the table reacts, the last one too; the 129th key is
// refused. A mouse-button key drives device 0's button.
TEST_F(VirtualKeys, EveryRecordOfTheTableReacts) {
  for (int i = 0; i < VIRTUAL_KEY_COUNT; i++) {
    EXPECT_EQ(Call("virtual_key_add", {(double)(i * 10), 0, 10, 10, (double)(i % 200 + 1)}), i + 1);
  }
  EXPECT_EQ(Call("virtual_key_add", {0, 0, 1, 1, 65}), -1);
  for (int32_t position : {31, 32, 40, 127}) {
    SCOPED_TRACE(position);
    const int32_t key = position % 200 + 1;
    Step({{position * 10 + 5, 5}});
    EXPECT_EQ(KeyFlags(key), "100");
    Step({});
    EXPECT_EQ(KeyFlags(key), "001");
  }
  VirtualKey_DeleteAll();
  harness::PlaceVirtualKey(0, VirtualKey{VIRTUAL_KEY_IN_USE, 0, 0, 0, 50, 50, 50, 50, 0, 0, 0, 1});
  Step({{5, 5}});
  EXPECT_EQ(g_InputState.frame.buttonPressed[0], 1);
}

// The window position goes through the window-to-GUI matrix: with the GUI
// at half the window's size, the window point (40, 40) is GUI (20, 20).
TEST_F(VirtualKeys, PointersAreMappedToGuiCoordinates) {
  g_GuiView.windowToGui.At(0, 0) = 0.5f;
  g_GuiView.windowToGui.At(1, 1) = 0.5f;
  Call("virtual_key_add", {15, 15, 10, 10, 'Z'});
  Step({{40, 40}});
  EXPECT_EQ(KeyFlags('Z'), "100");
  Step({{20, 20}});
  EXPECT_EQ(KeyFlags('Z'), "001");
}

TEST_F(VirtualKeys, HandlesOutsideTheTableAreReported) {
  for (const char* name : {"virtual_key_delete", "virtual_key_show", "Kavo_HideVirtualKey"}) {
    for (double handle : {0.0, 129.0}) {
      harness::ClearErrors();
      Call(name, {handle});
      EXPECT_NE(harness::TakeLastError().find("Illegal virtual key handle"), std::string::npos) << name;
    }
  }
  // Show and hide do not look at whether the key is in use.
  Call("virtual_key_show", {5});
  EXPECT_EQ(g_VirtualKeyState.keys[4].flags, VIRTUAL_KEY_SHOWN);
  EXPECT_EQ(VirtualKey_ShownCount(), 1);
}

TEST_F(VirtualKeys, OptionsFileDeclaresKeys) {
  Constants_RegisterBuiltins();
  IniFile ini;
  ini.OpenFromString(
      "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=4\n"
      "[IO_BUTTON_0]\nX=1\nY=2\nW=3\nH=4\nU=5\nV=6\nKEY=A\n"
      "[IO_BUTTON_1]\nKEY=VK_LEFT\n"
      "[IO_BUTTON_2]\nKEY=a\n"
      "[IO_BUTTON_3]\nKEY=MB_LEFT\nBUTTON=MB_RIGHT\n");
  IO_LoadVirtualButtons(&ini);
  const VirtualKey* k = g_VirtualKeyState.keys;
  EXPECT_EQ(k[0].key, 65);
  EXPECT_EQ(k[1].key, 37);
  EXPECT_EQ(k[2].key, 97);
  EXPECT_EQ(k[3].key, 0);
  EXPECT_EQ(k[3].button, 2);
  EXPECT_EQ(std::vector<int32_t>({k[0].left, k[0].top, k[0].right, k[0].bottom, k[0].u, k[0].v}),
            std::vector<int32_t>({1, 2, 4, 6, 5, 6}));
  for (int i = 0; i < 4; i++) EXPECT_EQ(k[i].flags, VIRTUAL_KEY_IN_USE);
  VirtualKey_DeleteAll();
  EXPECT_EQ(k[0].flags, 0);
}

// The save section as Python's struct lays it out (the records up to the
// last one that exists); a section counting more records than the table
// holds is refused and changes nothing.
TEST_F(VirtualKeys, SaveSectionMatchesStructAndRefusesTooManyRecords) {
  Call("virtual_key_add", {7, 8, 9, 10, 'Q'});
  Call("virtual_key_add", {1, 1, 1, 1, 'R'});
  Call("virtual_key_add", {2, 2, 2, 2, 'S'});
  Call("virtual_key_show", {1});
  Call("virtual_key_delete", {3});
  IBuffer out(16, 1, 1);
  VirtualKey_SaveState(&out);
  const std::string expected = oracle::RunPythonText(R"(
import struct, sys
data = struct.pack('<ii', 851, 2)
data += struct.pack('<hh10i', 3, 0, 7, 8, 16, 18, 9, 10, 0, 0, 81, 0)
data += struct.pack('<hh10i', 1, 1, 1, 1, 2, 2, 1, 1, 0, 0, 82, 0)
sys.stdout.write(data.hex())
)");
  EXPECT_EQ(oracle::Hex(out.data, (size_t)out.position), expected);

  out.position = 0;
  VirtualKey_ResetTable();
  Call("virtual_key_add", {0, 0, 1, 1, 'A'});
  Call("virtual_key_add", {0, 0, 1, 1, 'B'});
  Call("virtual_key_add", {0, 0, 1, 1, 'C'});
  EXPECT_TRUE(VirtualKey_LoadState(&out));
  EXPECT_EQ(g_VirtualKeyState.keys[0].key, 'Q');
  EXPECT_EQ(g_VirtualKeyState.keys[0].right, 16);
  EXPECT_EQ(g_VirtualKeyState.keys[1].key, 'R');
  EXPECT_EQ(g_VirtualKeyState.keys[2].flags, 0);

  const std::string tooMany = oracle::RunPythonText(R"(
import struct, sys
sys.stdout.write((struct.pack('<ii', 851, 200) + b'\0' * 200 * 44).hex())
)");
  std::string bytes;
  for (size_t i = 0; i + 1 < tooMany.size(); i += 2) bytes += (char)std::stoi(tooMany.substr(i, 2), nullptr, 16);
  IBuffer in((int32_t)bytes.size(), 1, 1);
  std::memcpy(in.data, bytes.data(), bytes.size());
  EXPECT_FALSE(VirtualKey_LoadState(&in));
  EXPECT_EQ(g_VirtualKeyState.keys[0].key, 'Q');
}

}  // namespace
