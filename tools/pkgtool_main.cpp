/*
 * Passes the arguments and standard streams to pkgtool_main and returns its result.
 */
#include <iostream>

#include "pkgtool_cli.h"

int main(int argc, char** argv) { return tools::pkgtool_main(argc, argv, std::cout, std::cerr); }
