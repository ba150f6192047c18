// Back ends chosen at start-up. A subsystem that can run on a device or
// library (audio, physics, HTTP, networking, services, extensions) offers the
// forms it knows as rows of a table, tried in order: a real form first, the
// null form (a stand-in that does nothing on a device) last. The null form is
// always linked and answers every probe, so a table never comes up empty.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

template <typename Ops>
struct BackEndRow {
  const char* name;  // as the start-up log shows it
  // Whether this form can run here (its device or library answers); null for
  // the null form, which always can.
  bool (*probe)();
  const Ops* ops;
};

// The first row whose probe succeeds. With `nullOnly` (-noaudio, a headless
// run without a device) no probe is tried and the null form, the first row
// without a probe, is chosen. Answers null only for a table without a null
// form.
template <typename Ops>
const BackEndRow<Ops>* BackEnd_Choose(std::span<const BackEndRow<Ops>> rows, bool nullOnly) {
  for (const BackEndRow<Ops>& row : rows) {
    if (row.probe == nullptr) return &row;
    if (!nullOnly && row.probe()) return &row;
  }
  return nullptr;
}

// A subsystem's table and the form chosen from it. Until start-up chooses,
// the last row (the null form) is in use: that is what the tests run on.
template <typename Ops>
class BackEndTable {
 public:
  template <size_t N>
  constexpr explicit BackEndTable(const BackEndRow<Ops> (&rows)[N]) : rows_(rows), chosen_(&rows[N - 1]) {}

  std::span<const BackEndRow<Ops>> Rows() const { return rows_; }
  // Chooses as BackEnd_Choose does and answers the name of the form in use.
  const char* Choose(bool nullOnly) {
    if (const BackEndRow<Ops>* row = BackEnd_Choose(rows_, nullOnly)) chosen_ = row;
    return chosen_->name;
  }
  const Ops& Chosen() const { return *chosen_->ops; }
  // Chooses the row of that name without asking its probe (tests that run a
  // form on a device of their own); false when there is no such row.
  bool ChooseNamed(const char* name) {
    for (const BackEndRow<Ops>& row : rows_) {
      if (std::string_view(row.name) == name) {
        chosen_ = &row;
        return true;
      }
    }
    return false;
  }

 private:
  std::span<const BackEndRow<Ops>> rows_;
  const BackEndRow<Ops>* chosen_;
};
