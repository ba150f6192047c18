/*
 * Builds the global shader table from the package's shader chunk and tears it down again.
 * Shader_LoadChunk empties the table, then for each record has ReadRecord check it and append a
 * shader, which is compiled before the next record is read. A damaged record empties the whole
 * table, while a shader that fails to compile stays in it with an error text. Blob pointers lead
 * into the package image, so the image must outlive their use.
 */
#include "graphics/shader_table.h"

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/package_image.h"
#include "graphics/graphics_services.h"
#include "graphics/shader_program.h"

namespace {

constexpr const char* kDamaged = "The game package's shader chunk is damaged";

// Record fields (words) before the attribute names.
constexpr uint32_t kSourcesAt = 8;
constexpr uint32_t kAttributeCountAt = 40;

// The text of a record field: null for offset 0; false when the offset or
// the text's end lies outside the package.
bool TextField(const PackageImage& image, uint32_t offset, const char** text) {
  *text = TextAt(image.base, image.size, offset);
  return offset == 0 || *text != nullptr;
}

// Reads one record into a new shader; false when it does not lie in the
// package.
bool ReadRecord(const PackageImage& image, uint32_t at) {
  const uint8_t* base = image.base;
  // The 44 fixed bytes must lie in the package before the attribute count at offset 40 can be
  // read.
  if (!Inside(image.size, at, kAttributeCountAt + 4)) return false;
  const uint8_t* record = base + at;
  const uint32_t attributeCount = ReadU32(record + kAttributeCountAt);
  // Computed in 64 bits so that a huge count cannot wrap and pass the check. Two attributes end at
  // 40 + 4 + 8 = 52.
  const uint64_t attributesEnd = (uint64_t)kAttributeCountAt + 4 + 4ull * attributeCount;
  if (attributeCount > 0x7FFFFFFFu || !Inside(image.size, at, attributesEnd)) return false;
  const uint32_t typeWord = ReadU32(record + 4);
  // The extended part: a version, then from version 1 four blobs (offset and
  // size), from version 2 two more blob offsets.
  const bool extended = (typeWord & 0x80000000u) != 0;
  uint32_t version = 0;
  if (extended) {
    if (!Inside(image.size, at, attributesEnd + 4)) return false;
    version = ReadU32(base + at + attributesEnd);
  }
  // With two attributes and version 2 the record ends at 52 + 4 + 48 = 104. Without the extended
  // part this value is unused.
  const uint64_t blobsEnd = attributesEnd + 4 + (version >= 2 ? 48 : version >= 1 ? 32 : 0);
  if (extended && !Inside(image.size, at, blobsEnd)) return false;

  const char* name = nullptr;
  const char* sources[8] = {};
  if (!TextField(image, ReadU32(record), &name)) return false;
  for (int i = 0; i < 8; i++) {
    if (!TextField(image, ReadU32(record + kSourcesAt + 4 * i), &sources[i])) return false;
  }
  const char** attributes = attributeCount ? (const char**)MM_Alloc(sizeof(const char*) * attributeCount) : nullptr;
  for (uint32_t j = 0; j < attributeCount; j++) {
    if (!TextField(image, ReadU32(record + kAttributeCountAt + 4 + 4 * j), &attributes[j])) {
      MM_Free(attributes);
      return false;
    }
  }

  // The shader is created after the last check that can fail, so a refused record adds nothing to
  // the table.
  CShader* shader = Shader_Create();
  shader->name = name;
  shader->type = typeWord & 0x7FFFFFFFu;
  for (int i = 0; i < 8; i++) shader->sources[i] = sources[i];
  shader->attributeCount = (int32_t)attributeCount;
  shader->attributes = attributes;
  if (version >= 1) {
    // Blobs are kept as pointers only; one outside the package is no blob.
    const uint8_t* blobs = base + at + attributesEnd + 4;
    for (int i = 0; i < 4; i++) {
      const uint32_t offset = ReadU32(blobs + 8 * i);
      const uint32_t bytes = ReadU32(blobs + 8 * i + 4);
      if (offset == 0 || !Inside(image.size, offset, bytes)) continue;
      shader->blobs[i] = base + offset;
      shader->blobSizes[i] = bytes;
    }
    if (version >= 2) {
      for (int i = 0; i < 2; i++) {
        const uint32_t offset = ReadU32(blobs + 32 + 8 * i);
        // No size is read for these two, so just the start of the blob is checked.
        if (offset != 0 && offset < image.size) shader->blobs[4 + i] = base + offset;
      }
    }
  }
  return true;
}

// The shader owns its attribute array and error text; the name, sources and blobs are not freed
// here.
void FreeShader(CShader* shader) {
  if (shader == nullptr) return;
  ShaderProgram_Free(shader);
  MM_Free(shader->attributes);
  MM_Free(shader->error);
  delete shader;
}

}  // namespace

CShader* Shader_Create() {
  CShader* shader = new CShader();
  // The index is the shader's position in the table, so it must be taken before the count goes up.
  shader->index = g_ShaderCount;
  CShader** grown = (CShader**)MM_Alloc(sizeof(CShader*) * (size_t)(g_ShaderCount + 1));
  for (int32_t i = 0; i < g_ShaderCount; i++) grown[i] = g_Shaders[i];
  grown[g_ShaderCount] = shader;
  // The array moves with every added shader, so a saved copy of g_Shaders goes stale, while the
  // CShader pointers stay good.
  MM_Free(g_Shaders);
  g_Shaders = grown;
  g_ShaderCount++;
  return shader;
}

void Shader_FreeAll() {
  // Comes first so that the selection never points at a freed shader.
  Shader_ForgetSelection();
  for (int32_t i = 0; i < g_ShaderCount; i++) FreeShader(g_Shaders[i]);
  MM_Free(g_Shaders);
  g_ShaderTableState = ShaderTableState{};
}

bool Shader_LoadChunk(const uint8_t* data, uint32_t size, const PackageImage& image, std::string* error) {
  Shader_FreeAll();
  // Dividing the size avoids overflow in count * 4: a chunk of 12 bytes admits at most 2 offsets.
  if (size < 4 || ReadU32(data) > (size - 4) / 4) {
    *error = kDamaged;
    return false;
  }
  const uint32_t count = ReadU32(data);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t at = ReadU32(data + 4 + 4 * i);
    // An empty slot takes no index: offsets 100, 0, 200 give shaders 0 and 1.
    if (at == 0) continue;
    if (!ReadRecord(image, at)) {
      Shader_FreeAll();
      *error = kDamaged;
      return false;
    }
    // ReadRecord has just appended this shader, so it is the last one.
    CShader* shader = g_Shaders[g_ShaderCount - 1];
    if (!Graphics_CompileShader(shader) && shader->error == nullptr) {
      g_DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                             shader->name != nullptr ? shader->name : "");
      // A copy from the memory manager, because FreeShader releases the text with MM_Free.
      shader->error = MM_CopyText("Invalid shader");
    }
  }
  return true;
}
