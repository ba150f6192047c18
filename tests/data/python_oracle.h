// Runs a Python program as the oracle of a test and hands back what it prints.
#pragma once
#include <cstdio>
#include <string>

namespace dstest {

// Writes the program to a temporary file, runs it with python3 and returns
// its standard output; "" (and a test failure) when it could not run.
std::string RunPython(const std::string& program);

}  // namespace dstest
