/*
 * Checks how a lookup by name picks a row of a uniform table. The name with an underscore in front
 * is sought through the whole table before the bare name, and -1 stands for no matching row or no
 * table.
 */
#include "graphics/shader_uniforms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShaderUniformsTest, TheUnderscoredRowWinsThenTheNameItself) {
  const ShaderUniformRow rows[] = {{"colour", 0, 3}, {"_colour", 1, 5}, {"scale", 2, 7}, {"_", 3, 9}};
  const ShaderUniformTable table{rows, 4};
  EXPECT_EQ(Graphics_GetShaderUniform(&table, "colour"), 1);
  EXPECT_EQ(Graphics_GetShaderSampler(&table, "colour"), 5);
  EXPECT_EQ(Graphics_GetShaderUniform(&table, "scale"), 2);
  EXPECT_EQ(Graphics_GetShaderUniform(&table, "Scale"), -1);
  // An empty name with the underscore in front becomes "_", so the last row answers.
  EXPECT_EQ(Graphics_GetShaderUniform(&table, ""), 3);
  EXPECT_EQ(Graphics_GetShaderSampler(&table, "missing"), -1);
  EXPECT_EQ(Graphics_GetShaderUniform(nullptr, "colour"), -1);
}

TEST(ShaderUniformsTest, NamesLongerThanAnyUniformAreLookedUpSafely) {
  // The name is matched in full: one more letter at the end must find nothing.
  const std::string longName(100000, 'u');
  const std::string underscored = "_" + longName;
  const ShaderUniformRow rows[] = {{"colour", 0, 0}, {underscored.c_str(), 1, 4}};
  const ShaderUniformTable table{rows, 2};
  EXPECT_EQ(Graphics_GetShaderUniform(&table, longName.c_str()), 1);
  EXPECT_EQ(Graphics_GetShaderUniform(&table, (longName + "x").c_str()), -1);
}

}  // namespace
