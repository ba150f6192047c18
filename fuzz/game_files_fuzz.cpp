// Files a game keeps in its save area and reads back. The first byte
// chooses:
//   0  model text (d3d_model_load): read, and its file form, once written,
//      reads back to the same file form;
//   1  the high-score table's file: read over the table, and the table,
//      once written, reads back the same;
//   2  the achievement cache's file: read as a start reads it, and what it
//      kept (and wrote back, when that differs) reads back the same.
// Every reader stops at damaged bytes and never reads outside them.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "fuzz_support.h"
#include "game/high_score.h"
#include "graphics/models_3d.h"
#include "services/achievement_cache.h"

namespace {

void Init() {
  static bool done = false;
  if (done) return;
  done = true;
  fuzz::InitRuntime();
  fuzz::UseScratchFolders();
  AchievementCache_Init();
}

std::string ModelText(int32_t model, const std::string& text) {
  if (!Model_LoadText(model, text.data(), text.size())) fuzz::NoteRefusal("not model text");
  return Model_FileText(model);
}

void ReadModel(const uint8_t* data, size_t size) {
  static const int32_t model = Model_Create();
  const std::string first = ModelText(model, std::string((const char*)data, size));
  // Written once, the numbers have the file's form: from then on the text
  // must read back as it was written.
  const std::string second = ModelText(model, first);
  if (ModelText(model, second) != second) std::abort();
  Model_Clear(model);
}

std::vector<uint8_t> HighScoreFile() { return HighScore_Serialise(); }

void ReadHighScores(const uint8_t* data, size_t size) {
  HighScore_Reset();
  HighScore_Deserialise(data, size);
  const std::vector<uint8_t> file = HighScoreFile();
  HighScore_Reset();
  HighScore_Deserialise(file.data(), file.size());
  if (HighScoreFile() != file) std::abort();
  HighScore_Reset();
}

bool SamePosts(const std::vector<AchievementPost>& a, const std::vector<AchievementPost>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].name != b[i].name || a[i].bits != b[i].bits) return false;
  }
  return true;
}

void ReadAchievementCache(const uint8_t* data, size_t size) {
  const char* name = AchievementCache_FileName();
  if (!LoadSave_WriteSaveFile(name, data, size)) return;
  AchievementCache_Reset();
  AchievementCache_Load();
  const std::vector<AchievementPost> kept = AchievementCache_Pending();
  AchievementCache_Reset();
  AchievementCache_Load();
  if (!SamePosts(AchievementCache_Pending(), kept)) std::abort();
  AchievementCache_Reset();
  LoadSave_DeleteSaveFile(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 1 || size > (1u << 22)) return 0;
  switch (data[0] % 3) {
    case 0:
      ReadModel(data + 1, size - 1);
      break;
    case 1:
      ReadHighScores(data + 1, size - 1);
      break;
    default:
      ReadAchievementCache(data + 1, size - 1);
      break;
  }
  fuzz::TakeErrors();
  return 0;
}
