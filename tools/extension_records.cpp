// The extension chunk of GamePackageBuilder.
#include "package_writer.h"

namespace tools {

int GamePackageBuilder::add_extension(ExtensionDef extension) {
  extensions_.push_back(std::move(extension));
  return static_cast<int>(extensions_.size() - 1);
}

int GamePackageBuilder::add_empty_extension() {
  extensions_.push_back(std::nullopt);
  return static_cast<int>(extensions_.size() - 1);
}

namespace {

void text_or_zero(Chunk& c, const std::string& text) {
  if (text.empty())
    c.u32(0);
  else
    c.string_ref(text);
}

}  // namespace

// The package count and offsets; a package record {name, two further texts,
// file count, file offsets}; a file record {file name, finalisation,
// initialisation, kind, function count, function offsets}; a function record
// {name, id, kind, result type, external name, argument count, the types}.
// Records follow their table, each parent before its children.
std::unique_ptr<Chunk> GamePackageBuilder::build_extension_chunk() {
  auto c = std::make_unique<Chunk>("EXTN");
  c->u32(static_cast<uint32_t>(extensions_.size()));
  std::vector<size_t> table(extensions_.size());
  for (auto& t : table) t = c->u32(0);
  for (size_t i = 0; i < extensions_.size(); ++i) {
    if (!extensions_[i]) continue;
    const ExtensionDef& e = *extensions_[i];
    if (e.name.empty()) throw PackageError("extension " + std::to_string(i) + " has no name");
    c->add_fixup(Chunk::FixupKind::SelfOffset, table[i], {}, static_cast<int64_t>(c->size()));
    c->string_ref(e.name);
    text_or_zero(*c, e.further1);
    text_or_zero(*c, e.further2);
    c->u32(static_cast<uint32_t>(e.files.size()));
    std::vector<size_t> files(e.files.size());
    for (auto& f : files) f = c->u32(0);
    for (size_t f = 0; f < e.files.size(); ++f) {
      const ExtensionFileDef& file = e.files[f];
      c->add_fixup(Chunk::FixupKind::SelfOffset, files[f], {}, static_cast<int64_t>(c->size()));
      text_or_zero(*c, file.file_name);
      text_or_zero(*c, file.final_function);
      text_or_zero(*c, file.init_function);
      c->u32(static_cast<uint32_t>(file.kind));
      c->u32(static_cast<uint32_t>(file.functions.size()));
      std::vector<size_t> functions(file.functions.size());
      for (auto& fn : functions) fn = c->u32(0);
      for (size_t k = 0; k < file.functions.size(); ++k) {
        const ExtensionFunctionDef& fn = file.functions[k];
        if (fn.name.empty()) throw PackageError("a function of extension " + e.name + " has no name");
        c->add_fixup(Chunk::FixupKind::SelfOffset, functions[k], {}, static_cast<int64_t>(c->size()));
        c->string_ref(fn.name);
        c->u32(static_cast<uint32_t>(fn.id));
        c->u32(static_cast<uint32_t>(fn.kind));
        c->u32(static_cast<uint32_t>(fn.result_type));
        text_or_zero(*c, fn.external_name);
        c->u32(static_cast<uint32_t>(fn.arg_types.size()));
        for (int32_t t : fn.arg_types) c->u32(static_cast<uint32_t>(t));
      }
    }
  }
  return c;
}

}  // namespace tools
