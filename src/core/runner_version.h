// The runner's own version: the start-up banner, the debug overlay and
// --version show it.
#pragma once

constexpr int kRunnerVersionMajor = 1;
constexpr int kRunnerVersionMinor = 0;
constexpr int kRunnerVersionRelease = 999;
constexpr int kRunnerVersionBuild = 32908;
