// Ini texts: parsing never reads outside the text, and what is read, once
// written back, reads back the same (every lookup, nothing added).
#include <cstdlib>
#include <cstring>

#include "core/ini_file.h"
#include "core/memory_manager.h"
#include "fuzz_support.h"

namespace {

std::string Render(IniFile& ini) {
  char* text = ini.WriteText();
  std::string out = text ? text : "";
  MM_Free(text);
  return out;
}

int Count(IniSection* s) {
  int n = 0;
  for (; s; s = s->next) ++n;
  return n;
}
int Count(IniKey* k) {
  int n = 0;
  for (; k; k = k->next) ++n;
  return n;
}

// Every section and key of a has the same value in b, and b holds no more.
void ExpectSame(IniFile& a, IniFile& b) {
  if (Count(a.m_sections) != Count(b.m_sections)) std::abort();
  for (IniSection* s = a.m_sections; s; s = s->next) {
    IniSection* other = b.FindSection(s->name);
    if (!other || Count(other->keys) != Count(s->keys)) std::abort();
    for (IniKey* k = s->keys; k; k = k->next) {
      const char* v = b.ReadString(s->name, k->name, nullptr);
      if (!v || std::strcmp(v, k->value) != 0) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InitRuntime();
  const std::string text = fuzz::Text(data, size);
  IniFile first;
  first.OpenFromString(text.c_str());
  // Written once, the file has the form the writer gives every file (names
  // whose line breaks became blanks, for one): from then on it must read
  // back exactly as it was written.
  IniFile second;
  second.OpenFromString(Render(first).c_str());
  IniFile third;
  third.OpenFromString(Render(second).c_str());
  ExpectSame(second, third);
  // Changes with names and values taken from the text itself.
  if (first.m_sections && first.m_sections->keys) {
    IniKey* k = first.m_sections->keys;
    second.WriteString(k->value, k->name, first.m_sections->name);
    second.DeleteKey(first.m_sections->name, k->name);
    second.DeleteSection(k->value);
    IniFile fourth;
    fourth.OpenFromString(Render(second).c_str());
    IniFile fifth;
    fifth.OpenFromString(Render(fourth).c_str());
    ExpectSame(fourth, fifth);
  }
  return 0;
}
