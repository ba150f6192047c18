// The floor of decoding an Ogg Vorbis file whole: the integer decoder
// library alone, without the runner, decoding the file's bytes from memory
// into one block sized from the header (as the runner's whole decode does,
// without its audio buffer). Prints the CPU seconds of the decoding (open to
// close) on standard output; bench_audio_mix_bench runs it beside the
// runner's decode. Under callgrind, --toggle-collect=Decode counts the same
// part.
//   bench_ogg_decoder_alone FILE.ogg
#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Memory {
  const unsigned char* data;
  long size, position;
};

size_t Read(void* out, size_t size, size_t count, void* source) {
  auto* m = static_cast<Memory*>(source);
  const size_t n = std::min<size_t>(size * count, (size_t)(m->size - m->position));
  std::memcpy(out, m->data + m->position, n);
  m->position += (long)n;
  return size > 0 ? n / size : 0;
}
int Seek(void* source, ogg_int64_t offset, int origin) {
  auto* m = static_cast<Memory*>(source);
  const ogg_int64_t to = offset + (origin == SEEK_SET ? 0 : origin == SEEK_CUR ? m->position : m->size);
  if (to < 0 || to > m->size) return -1;
  m->position = (long)to;
  return 0;
}
long Tell(void* source) { return static_cast<Memory*>(source)->position; }

double Cpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Decodes the bytes whole; the bytes decoded, -1 when the file is refused.
__attribute__((noinline)) long Decode(const std::vector<unsigned char>& bytes) {
  Memory memory{bytes.data(), (long)bytes.size(), 0};
  OggVorbis_File decoder;
  const ov_callbacks callbacks = {Read, Seek, nullptr, Tell};
  if (ov_open_callbacks(&memory, &decoder, nullptr, 0, callbacks) != 0) return -1;
  const long size = (long)ov_pcm_total(&decoder, -1) * ov_info(&decoder, -1)->channels * 2;
  char* pcm = (char*)std::malloc((size_t)size);
  long used = 0;
  int bitstream = 0;
  while (pcm != nullptr && used < size) {
    const long got = ov_read(&decoder, pcm + used, (int)std::min<long>(size - used, 1 << 20), &bitstream);
    if (got <= 0) break;
    used += got;
  }
  ov_clear(&decoder);
  std::free(pcm);
  return used;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_ogg_decoder_alone FILE.ogg\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const double cpu0 = Cpu();
  const long decoded = Decode(bytes);
  const double cpu = Cpu() - cpu0;
  if (decoded <= 0) {
    std::fprintf(stderr, "the decoder refused %s\n", argv[1]);
    return 1;
  }
  std::printf("%.4f\n", cpu);
  return 0;
}
