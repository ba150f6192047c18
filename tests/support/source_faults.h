// Package sources the tools must refuse: each one fails with a SourceError
// that names its line and holds the expected words.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "package_source.h"
#include "text_source.h"

namespace testtools {

struct SourceFault {
  const char* source;
  const char* message;
};

template <size_t N>
void ExpectSourceFaults(const SourceFault (&cases)[N]) {
  for (const SourceFault& c : cases) {
    SCOPED_TRACE(c.source);
    try {
      tools::build_package_from_source(c.source, "bad.txt");
      ADD_FAILURE() << "the source was accepted";
    } catch (const tools::SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_GT(e.line(), 0);
    }
  }
}

}  // namespace testtools
