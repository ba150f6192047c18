// The settings builder over the drawing state: a whole struct kept and one of
// its fields set share an address when the field is the struct's first, and
// both must still go back, in either order, with what the code under test
// changed in between.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/device.h"
#include "graphics/view_area.h"
#include "run_settings_builder.h"

namespace {

TEST(DrawingStateSettings, AStructAndItsFirstFieldBothGoBackWhicheverWasSetFirst) {
  struct Case {
    const char* what;
    // Sets the struct's first field (to something else than it holds).
    std::function<void(harness::RunSettings&)> setFirstField;
    std::function<void(harness::RunSettings&)> keepStruct;
    // The code under test changing a later field.
    std::function<void()> change;
  };
  const Case cases[] = {
      {"device settings", [](harness::RunSettings& s) { s.VSync(g_DeviceSettings.vsync == 0); },
       [](harness::RunSettings& s) { s.KeepDeviceSettings(); },
       [] { Graphics_SetAntialias(g_DeviceSettings.multiSampleType == 4 ? 8 : 4); }},
      {"view area", [](harness::RunSettings& s) { s.ViewArea(g_ViewArea[0] + 7, 1, 2, 3); },
       [](harness::RunSettings& s) { s.KeepViewAreaState(); },
       [] {
         // A view set-up and a matrix change work a new cull rectangle out.
         GR_ViewArea_Set(-50, -60, 10, 10, 0);
         GR_ViewArea_Invalidate();
         GR_ViewArea_Update();
       }},
  };
  for (const Case& c : cases) {
    for (const bool fieldFirst : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.what << (fieldFirst ? ", field first" : ", struct first"));
      const DeviceSettings settingsBefore = g_DeviceSettings;
      const ViewAreaState areaBefore = g_ViewAreaState;
      {
        harness::RunSettings settings;
        if (fieldFirst) c.setFirstField(settings);
        c.keepStruct(settings);
        if (!fieldFirst) c.setFirstField(settings);
        c.change();
      }
      EXPECT_EQ(g_DeviceSettings.vsync, settingsBefore.vsync);
      EXPECT_EQ(g_DeviceSettings.multiSampleType, settingsBefore.multiSampleType);
      for (int i = 0; i < 4; i++) {
        EXPECT_EQ(g_ViewArea[i], areaBefore.area[i]) << i;
        EXPECT_EQ(g_CullRect[i], areaBefore.cullRect[i]) << i;
      }
      EXPECT_EQ(g_MatrixDirty, areaBefore.matrixDirty);
    }
  }
}

}  // namespace
