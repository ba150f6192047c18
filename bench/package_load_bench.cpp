// Loading a 50 MB game package (read, pre-pass and the main chunk pass)
// against a plain read of the same file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "package_writer.h"
#include "core/package_image.h"
#include "core/run_settings.h"
#include "runner/builtin_groups.h"
#include "runner/chunk_pass.h"
#include "script/function_registry.h"
#include "runner/entry.h"
#include "runner/package_format.h"
#include "runner/package_reader.h"
#include "core/save_area.h"
#include "runner/wiring.h"

namespace {

constexpr size_t kTextureBytes = 46u * 1024 * 1024;  // what most of a package is
// Must stay at least as large as kObjects, because object i names code entry i as its event code.
constexpr int kCodeEntries = 4000;
constexpr int kObjects = 500;

// A package of about 50 MB: thousands of code entries and strings, objects
// with events, a room, and a large texture chunk that the loader walks over.
std::string WritePackage() {
  tools::GamePackageBuilder b(15);
  for (int i = 0; i < kCodeEntries; ++i) {
    std::string body;
    // Each triple pushes a number, converts it and pops it, so an entry's 40 triples, like its
    // closing string push, leave the stack as they found it. The text carries i, which gives 4000
    // different strings.
    for (int k = 0; k < 40; ++k) body += "push.i.e " + std::to_string(k) + "\nconv.i.v\npopz.v\n";
    body += "push.s \"text " + std::to_string(i) + "\"\nconv.s.v\npopz.v\nexit.i\n";
    b.add_code("code_" + std::to_string(i), body);
  }
  for (int i = 0; i < kObjects; ++i) {
    tools::ObjectDef object;
    object.name = "obj_" + std::to_string(i);
    tools::ObjectEventDef ev;
    ev.type = 3;
    ev.number = 0;
    // Objects 0 to 499 use code_0 to code_499; the other 3500 entries belong to no object and add
    // only loading work.
    ev.code = "code_" + std::to_string(i);
    object.events.push_back(ev);
    b.add_object(object);
  }
  tools::RoomDef room;
  room.name = "rm";
  b.add_room(room);
  b.general().room_order = {0};
  tools::Chunk& textures = b.add_chunk("TXTR");
  textures.data().assign(kTextureBytes, 0x5A);
  std::vector<uint8_t> image = b.build();

  char path[] = "/tmp/package_load_bench_XXXXXX";
  // mkstemp writes the chosen name over the X's, so path has to be a writable array and holds the
  // real file name afterwards. On failure the empty string is returned, which main checks before
  // unlinking.
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  FILE* f = fdopen(fd, "wb");
  std::fwrite(image.data(), 1, image.size(), f);
  // Closes fd as well, since fdopen handed it to the stream.
  std::fclose(f);
  return path;
}

const std::string& PackagePath() {
  // Built on the first call and kept, so both benchmarks load the same file, and the library's
  // repeated calls to a benchmark function do not write it again. Both call this before their
  // loop, which keeps the building out of the timing.
  static const std::string path = WritePackage();
  return path;
}

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = PackagePath();
  size_t bytes = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // The zero-filled buffer is allocated inside the timed loop, so the baseline includes that
    // cost.
    std::vector<uint8_t> data((size_t)size);
    bytes = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_LoadPackage(benchmark::State& state) {
  const std::string& path = PackagePath();
  // The package is read from its game folder, as at start-up.
  SaveArea_SetGameDirectory(path.substr(0, path.rfind('/') + 1).c_str());
  for (auto _ : state) {
    // Frees the copy left by the previous iteration before a new one replaces it; the extra byte
    // holds the terminator.
    if (g_GameFilePath) MM_Free(g_GameFilePath);
    g_GameFilePath = (char*)MM_Alloc(path.size() + 1);
    std::memcpy(g_GameFilePath, path.c_str(), path.size() + 1);
    std::string error;
    // The || evaluates left to right, so the pre-pass reads the image globals only after
    // RunnerLoadGame has succeeded.
    if (!RunnerLoadGame(&error) || !Package_PrePass(g_PackageImage, g_PackageImageSize, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    InitTSLFunctions({g_BytecodeVersion, g_PackageV2 != 0, g_GeneralChunkKind});
    if (!LoadGameData(&error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    // Teardown is untimed and lets the next iteration load from the start.
    state.PauseTiming();
    Function_FreeAll();
    Package_Free();
    PackageReader_Free();
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)g_PackageImageSize);
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Runner_WireServices();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!PackagePath().empty()) unlink(PackagePath().c_str());
  return 0;
}
