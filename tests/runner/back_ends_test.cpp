// Back ends chosen at start-up: the first form whose probe succeeds is
// chosen, a null-only choice skips every probe, and every subsystem's table
// ends with its null form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_back_end.h"
#include "core/back_end_table.h"
#include "io/extension_back_end.h"
#include "io/http_back_end.h"
#include "io/network_back_end.h"
#include "physics/physics_back_end.h"
#include "services/services_back_end.h"

namespace {

// The table templates take the ops type as a parameter, so one int is enough: each constant below
// has its own id, and a check on id tells which form is in use.
struct FakeOps {
  int id;
};
const FakeOps kDevice{1}, kOther{2}, kNull{3};

// Shared by both probes and never reset by them, so a test that compares it has to clear it first.
std::vector<std::string> s_probed;
bool Fails() {
  s_probed.push_back("fails");
  return false;
}
bool Succeeds() {
  s_probed.push_back("succeeds");
  return true;
}

TEST(BackEnds, TheFirstRowWhoseProbeSucceedsIsChosen) {
  struct Case {
    const char* what;
    std::vector<BackEndRow<FakeOps>> rows;
    bool nullOnly;
    const char* chosen;
    std::vector<std::string> probed;
  };
  const Case cases[] = {
      {"the first probe succeeds",
       {{"device", Succeeds, &kDevice}, {"other", Succeeds, &kOther}, {"null", nullptr, &kNull}},
       false,
       "device",
       {"succeeds"}},
      {"a failing probe passes on",
       {{"device", Fails, &kDevice}, {"other", Succeeds, &kOther}, {"null", nullptr, &kNull}},
       false,
       "other",
       {"fails", "succeeds"}},
      {"every probe fails",
       {{"device", Fails, &kDevice}, {"other", Fails, &kOther}, {"null", nullptr, &kNull}},
       false,
       "null",
       {"fails", "fails"}},
      {"null only tries no probe",
       {{"device", Succeeds, &kDevice}, {"null", nullptr, &kNull}},
       true,
       "null",
       {}},
      {"the null form alone", {{"null", nullptr, &kNull}}, false, "null", {}},
  };
  for (const Case& c : cases) {
    s_probed.clear();
    // The type is spelled out because c.rows is a vector, while ExpectNullFormLast passes a span
    // and lets the type be deduced.
    const BackEndRow<FakeOps>* row = BackEnd_Choose<FakeOps>(c.rows, c.nullOnly);
    ASSERT_NE(row, nullptr) << c.what;
    EXPECT_STREQ(row->name, c.chosen) << c.what;
    // Checks the calls as well as the result: in the first case "other" would succeed too, yet one
    // entry is expected, so probing has to stop at the first success.
    EXPECT_EQ(s_probed, c.probed) << c.what;
  }
}

TEST(BackEnds, ATableStartsOnItsNullFormAndKeepsTheChoice) {
  static const BackEndRow<FakeOps> rows[] = {{"device", Succeeds, &kDevice}, {"null", nullptr, &kNull}};
  BackEndTable<FakeOps> table(rows);
  // Read before any Choose, so this is the form the constructor leaves in place.
  EXPECT_EQ(table.Chosen().id, kNull.id);
  EXPECT_STREQ(table.Choose(false), "device");
  EXPECT_EQ(table.Chosen().id, kDevice.id);
  // A second Choose replaces the first, even though the device probe would succeed again.
  EXPECT_STREQ(table.Choose(true), "null");
  EXPECT_EQ(table.Chosen().id, kNull.id);
}

// Each subsystem's table ends with a null form that needs no probe, so a run
// without devices and every test have one to use.
template <typename Ops>
void ExpectNullFormLast(const char* subsystem, const BackEndTable<Ops>& table, const Ops& null) {
  const std::span<const BackEndRow<Ops>> rows = table.Rows();
  // back() on an empty span is undefined. The ASSERT leaves this helper alone, so the caller goes
  // on to the next subsystem.
  ASSERT_FALSE(rows.empty()) << subsystem;
  const BackEndRow<Ops>& last = rows.back();
  EXPECT_STREQ(last.name, "null") << subsystem;
  EXPECT_EQ(last.probe, nullptr) << subsystem;
  // Compares addresses: an equal copy of the null form would fail.
  EXPECT_EQ(last.ops, &null) << subsystem;
  EXPECT_EQ(BackEnd_Choose(rows, true), &last) << subsystem;
}

TEST(BackEnds, EverySubsystemHasItsNullFormLast) {
  ExpectNullFormLast("audio", Audio_BackEnds(), kNullAudioBackEnd);
  ExpectNullFormLast("physics", Physics_BackEnds(), kNullPhysicsBackEnd);
  ExpectNullFormLast("HTTP", Http_BackEnds(), kNullHttpBackEnd);
  ExpectNullFormLast("network", Network_BackEnds(), kNullNetworkBackEnd);
  ExpectNullFormLast("services", Services_BackEnds(), kNullServicesBackEnd);
  ExpectNullFormLast("extensions", Extension_BackEnds(), kNullExtensionBackEnd);
}

}  // namespace
