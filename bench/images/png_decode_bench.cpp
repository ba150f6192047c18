// PNG decoding speed: a PNG file (run.sh makes a 2048 x 2048 RGBA one)
// decoded through the decode slot, then freed, a number of times; prints the
// best and the mean time of one decode. run.sh times the Python image
// library's decode of the same file beside it.
//
//   bench_png_decode_bench FILE [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "graphics/image_files.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [repeats]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  double best = 1e30, total = 0;
  int32_t width = 0, height = 0;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const uint32_t* pixels = PNG_Decode(file.data(), (int32_t)file.size(), &width, &height, false);
    PNG_FreeDecoded();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!pixels) {
      std::fprintf(stderr, "%s does not decode\n", argv[1]);
      return 1;
    }
    best = std::min(best, ms);
    total += ms;
  }
  std::printf("runner PNG_Decode %dx%d: best %.1f ms, mean %.1f ms (%d decodes)\n", width, height, best,
              total / repeats, repeats);
  return 0;
}
