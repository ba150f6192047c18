/*
 * Turns INI text into linked lists of sections and keys, answers look-ups from them and renders
 * them back to text. Opening clears the old content, loads the text and parses it, after which the
 * text is freed and only the lists remain. Writing and deleting change the lists and mark the file
 * dirty; nothing reaches the disk until WriteText runs with that mark set and a file name known.
 * Objects register in a shared set under one lock, where IniFile_FlushAll finds them.
 */
#include "core/ini_file.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/crt_compat.h"
#include "core/file_layer.h"
#include "core/memory_manager.h"

namespace {

std::mutex g_IniLock;
std::set<IniFile*>& LiveFiles() {
  // Built on first use, so an IniFile constructed by another file's static initialiser already
  // finds it.
  static std::set<IniFile*> files;
  return files;
}


bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Frees the whole chain from k on, so a single key must be unlinked and have a null next before it
// is passed in.
void FreeKeys(IniKey* k) {
  while (k) {
    IniKey* next = k->next;
    MM_Free(k->name);
    MM_Free(k->value);
    MM_Free(k);
    k = next;
  }
}

// --- What the file can hold --------------------------------------------------------

std::string SectionText(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c == ']') c = '_';
  }
  return s;
}

// Changes a name only where the reader would misread it: " #a=b; " comes out as "_a_b_", with the
// '=' replaced, the outer blanks cut and both comment characters replaced.
std::string KeyText(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c == '=') c = '_';
  }
  // Leading blanks are skipped by the reader and trailing ones cut: drop them.
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  s = s.substr(b, e - b);
  // A leading '#' or ';' would start a comment, a leading '[' a section; a
  // trailing '#' or ';' would be cut.
  if (!s.empty() && (s[0] == '#' || s[0] == ';' || s[0] == '[')) s[0] = '_';
  if (!s.empty() && (s.back() == '#' || s.back() == ';')) s.back() = '_';
  return s;
}

// Whether a value reads back unchanged when written without quotes: it does
// not start with a quote or a blank, holds no comment character, and does
// not end in a blank.
bool SafeUnquoted(const std::string& s) {
  if (s.empty() || s[0] == '"' || s[0] == '\'' || s[0] == ' ' || s[0] == '\t') return false;
  if (s.back() == ' ' || s.back() == '\t') return false;
  return s.find_first_of("#;") == std::string::npos;
}

// The value as written, and its quote character (0: written bare). A value
// is quoted with a character it does not hold; one that holds both kinds is
// written bare when that reads back the same, else its double quotes become
// apostrophes.
std::string ValueText(const char* value, char* quote) {
  // Examples: it's is written in double quotes and say "hi" in apostrophes; a'b"c stays bare; 'b"c
  // starts with a quote, so it becomes "'b'c". Line breaks turn to blanks first because a value
  // ends with its line.
  std::string s = value ? value : "";
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  const bool doubles = s.find('"') != std::string::npos;
  const bool singles = s.find('\'') != std::string::npos;
  if (!doubles) {
    *quote = '"';
  } else if (!singles) {
    *quote = '\'';
  } else if (SafeUnquoted(s)) {
    *quote = 0;
  } else {
    for (char& c : s)
      if (c == '"') c = '\'';
    *quote = '"';
  }
  return s;
}

}  // namespace

IniFile::IniFile() {
  std::lock_guard<std::mutex> lock(g_IniLock);
  LiveFiles().insert(this);
}

IniFile::~IniFile() {
  {
    // Leaves the set before Clear runs, so IniFile_FlushAll cannot meet a half-freed object.
    // Unsaved changes are dropped, not written.
    std::lock_guard<std::mutex> lock(g_IniLock);
    LiveFiles().erase(this);
  }
  Clear();
}

void IniFile::Clear() {
  while (m_sections) {
    IniSection* next = m_sections->next;
    FreeKeys(m_sections->keys);
    MM_Free(m_sections->name);
    MM_Free(m_sections);
    m_sections = next;
  }
  if (m_fileName) MM_Free(m_fileName);
  if (m_text) MM_Free(m_text);
  m_fileName = nullptr;
  m_text = nullptr;
  m_length = m_position = m_line = 0;
  m_dirty = 0;
}

void IniFile::Open(const char* fileName, bool read) {
  (void)read;  // the file is read whatever the flag says
  Clear();
  if (!fileName) return;
  // The name is kept even when no file is found, so a later write still knows its target.
  m_fileName = MM_CopyText(fileName);
  size_t length = 0;
  uint8_t* bytes = nullptr;
  if (LoadSave_SaveFileExists(fileName)) bytes = LoadSave_ReadSaveFile(fileName, &length);
  if (!bytes) bytes = LoadSave_ReadGameFile(fileName, &length);
  if (!bytes) return;
  if (length > 0x7FFFFFF0u) length = 0x7FFFFFF0u;
  m_text = (char*)bytes;
  m_length = (int32_t)length;
  Parse();
}

void IniFile::OpenFromString(const char* text) {
  Clear();
  if (!text) return;
  m_length = (int32_t)std::strlen(text);
  m_text = MM_CopyTextLength(text, (size_t)m_length);
  Parse();
}

// --- Parsing ---------------------------------------------------------------------------

void IniFile::SkipBlanks() {
  // Also keeps m_line, which ReadKey compares to notice that a line has ended. A "\r\n" counts
  // once, at the '\n'; a comment counts even when the text ends with it.
  while (m_position < m_length) {
    char c = m_text[m_position];
    if (c == '#' || c == ';') {
      while (m_position < m_length && m_text[m_position] != '\r' && m_text[m_position] != '\n') ++m_position;
      if (m_position < m_length && m_text[m_position] == '\r') ++m_position;
      if (m_position < m_length && m_text[m_position] == '\n') ++m_position;
      ++m_line;
    } else if (c == '\n') {
      ++m_position;
      ++m_line;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++m_position;
    } else {
      break;
    }
  }
}

IniSection* IniFile::ReadSection() {
  SkipBlanks();
  // Whatever stands before the next '[' is passed over, so keys ahead of the first header are not
  // stored. The search is bounded by m_length, not by a terminator.
  const char* open = (const char*)std::memchr(m_text + m_position, '[', (size_t)(m_length - m_position));
  if (!open) {
    m_position = m_length;
    return nullptr;
  }
  int32_t start = (int32_t)(open - m_text) + 1;
  const char* close = (const char*)std::memchr(m_text + start, ']', (size_t)(m_length - start));
  if (!close) {
    m_position = m_length;
    return nullptr;
  }
  int32_t end = (int32_t)(close - m_text);
  m_position = end + 1;
  // A section named twice is one section: the later header adds to it, so
  // that a file reads the same before and after it is written back.
  char* name = MM_CopyTextLength(m_text + start, (size_t)(end - start));
  if (IniSection* existing = FindSection(name)) {
    MM_Free(name);
    return existing;
  }
  auto* s = (IniSection*)MM_AllocClear(sizeof(IniSection));
  s->name = name;
  // New sections go in front, as keys do, so the lists run opposite to the text: [A] then [B] is
  // held, and written, as B then A.
  s->next = m_sections;
  m_sections = s;
  return s;
}

// Null means no key was taken here, not the end of the text; m_position tells Parse how to go on.
IniKey* IniFile::ReadKey() {
  SkipBlanks();
  if (m_position >= m_length || m_text[m_position] == '[') return nullptr;
  // The name ends at the "=" of its own line; a line without one is skipped
  // (its text never becomes part of the next key's name).
  int32_t at = m_position;
  while (at < m_length && m_text[at] != '=' && m_text[at] != '\r' && m_text[at] != '\n') ++at;
  if (at >= m_length || m_text[at] != '=') {
    m_position = at;
    return nullptr;
  }
  const char* eq = m_text + at;
  int32_t nameStart = m_position;
  int32_t nameEnd = (int32_t)(eq - m_text);
  while (nameEnd > nameStart) {
    char c = m_text[nameEnd - 1];
    if (!IsBlank(c) && c != '#' && c != ';') break;
    --nameEnd;
  }
  m_position = (int32_t)(eq - m_text) + 1;
  int32_t line = m_line;
  // For "a=" followed by a line "b=2", this runs on to the 'b' and m_line rises, so a is not
  // stored and the next call reads b.
  SkipBlanks();
  if (m_line != line) return nullptr;  // nothing but a comment after the "="

  int32_t valueStart, valueEnd;
  char quote = 0;
  if (m_position < m_length && (m_text[m_position] == '"' || m_text[m_position] == '\'')) {
    quote = m_text[m_position++];
    valueStart = m_position;
    // There are no escapes: the value ends at the first matching quote or at the line end.
    while (m_position < m_length) {
      char c = m_text[m_position];
      if (c == quote || c == '\r' || c == '\n') break;
      ++m_position;
    }
  } else {
    valueStart = m_position;
    while (m_position < m_length) {
      char c = m_text[m_position];
      if (c == '#' || c == ';' || c == '\r' || c == '\n') break;
      ++m_position;
    }
  }
  valueEnd = m_position;
  while (valueEnd > valueStart && (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t')) --valueEnd;
  if (quote && m_position < m_length && m_text[m_position] == quote) {
    ++m_position;
    while (m_position < m_length && m_text[m_position] != '\r' && m_text[m_position] != '\n') ++m_position;
  }

  auto* k = (IniKey*)MM_AllocClear(sizeof(IniKey));
  k->name = MM_CopyTextLength(m_text + nameStart, (size_t)(nameEnd - nameStart));
  k->value = MM_CopyTextLength(m_text + valueStart, (size_t)(valueEnd - valueStart));
  return k;
}

void IniFile::Parse() {
  m_position = 0;
  m_line = 0;
  if (m_length > 2 && (uint8_t)m_text[0] == 0xEF && (uint8_t)m_text[1] == 0xBB && (uint8_t)m_text[2] == 0xBF)
    m_position = 3;
  if (IniSection* current = ReadSection()) {
    while (m_position < m_length) {
      int32_t before = m_position;
      if (IniKey* k = ReadKey()) {
        // A key named twice in a section keeps the later value.
        IniKey* same = current->keys;
        while (same && std::strcmp(same->name, k->name) != 0) same = same->next;
        if (same) {
          // The first node keeps its place and takes the later value; k is left with the old one
          // and freed with it.
          std::swap(same->value, k->value);
          FreeKeys(k);
        } else {
          k->next = current->keys;
          current->keys = k;
        }
        continue;
      }
      if (m_position < m_length && m_text[m_position] == '[') {
        current = ReadSection();
        if (!current) break;
        continue;
      }
      if (m_position == before) ++m_position;  // never stand still
    }
  }
  MM_Free(m_text);
  m_text = nullptr;
}

// --- Look-ups and changes ------------------------------------------------------------------

IniSection* IniFile::FindSection(const char* name) {
  if (!name) return nullptr;
  for (IniSection* s = m_sections; s; s = s->next)
    if (std::strcmp(s->name, name) == 0) return s;
  return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) {
  IniSection* s = FindSection(section);
  if (!s || !key) return nullptr;
  for (IniKey* k = s->keys; k; k = k->next)
    if (std::strcmp(k->name, key) == 0) return k;
  return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* defaultValue) {
  IniKey* k = FindKey(section, key);
  // The text belongs to the key and lasts only until that key is written or deleted or the file is
  // cleared. The default comes back as the caller's own pointer.
  return k ? k->value : defaultValue;
}

int32_t IniFile::ReadInt(const char* section, const char* key, int32_t defaultValue) {
  IniKey* k = FindKey(section, key);
  // The default covers a missing key only, not a value that holds no number.
  return k ? Crt_StrToLong(k->value, nullptr, 10) : defaultValue;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
  // Set before the command test, so a flush request writes a named file even if nothing has
  // changed.
  m_dirty = 1;
  // A write to this section is a command and is not stored. Key INI_FILE_FLUSH with value NOW
  // saves the file and returns whether that worked; other pairs just return true.
  if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
    if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0) {
      bool written = true;
      MM_Free(WriteText(&written));
      return written;
    }
    return true;
  }
  if (!section || !key) return false;
  IniKey* k = FindKey(section, key);
  if (!k) {
    IniSection* s = FindSection(section);
    if (!s) {
      s = (IniSection*)MM_AllocClear(sizeof(IniSection));
      s->name = MM_CopyText(section);
      s->next = m_sections;
      m_sections = s;
    }
    k = (IniKey*)MM_AllocClear(sizeof(IniKey));
    k->name = MM_CopyText(key);
    k->next = s->keys;
    s->keys = k;
  }
  // The old value is freed only after the copy, since value may be the pointer ReadString gave for
  // this very key.
  char* old = k->value;
  k->value = MM_CopyText(value);
  if (old) MM_Free(old);
  return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
  IniSection* s = FindSection(section);
  if (!s || !key) return false;
  for (IniKey** link = &s->keys; *link; link = &(*link)->next) {
    if (std::strcmp((*link)->name, key) == 0) {
      IniKey* k = *link;
      *link = k->next;
      // Cut off the chain first, or FreeKeys would free every key after it.
      k->next = nullptr;
      FreeKeys(k);
      m_dirty = 1;
      return true;
    }
  }
  return false;
}

bool IniFile::DeleteSection(const char* section) {
  if (!section) return false;
  for (IniSection** link = &m_sections; *link; link = &(*link)->next) {
    if (std::strcmp((*link)->name, section) == 0) {
      IniSection* s = *link;
      *link = s->next;
      FreeKeys(s->keys);
      MM_Free(s->name);
      MM_Free(s);
      m_dirty = 1;
      return true;
    }
  }
  return false;
}

// --- Rendering -----------------------------------------------------------------------------

char* IniFile::WriteText(bool* written) {
  std::string out;
  for (IniSection* s = m_sections; s; s = s->next) {
    out += '[';
    out += SectionText(s->name);
    out += "]\r\n";
    for (IniKey* k = s->keys; k; k = k->next) {
      char quote;
      std::string value = ValueText(k->value, &quote);
      out += KeyText(k->name) + "=";
      if (quote) out += quote;
      out += value;
      if (quote) out += quote;
      out += "\r\n";
    }
  }
  char* text = MM_CopyTextLength(out.data(), out.size());
  bool ok = true;
  // The text is returned either way, for the caller to free; only a dirty file with a name is
  // saved. The written flag is true when no write was needed.
  if (m_dirty && m_fileName) {
    ok = LoadSave_WriteSaveFile(m_fileName, out.data(), out.size());
    // After a failed write the mark stays, so the next flush tries again.
    if (ok) m_dirty = 0;
  }
  if (written) *written = ok;
  return text;
}

bool IniFile_FlushAll() {
  // Held through the writes, so no file can be destroyed meanwhile. WriteText must not take this
  // lock itself, as std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(g_IniLock);
  bool ok = true;
  for (IniFile* f : LiveFiles()) {
    if (!f->m_dirty || !f->m_fileName) continue;
    bool written = true;
    MM_Free(f->WriteText(&written));
    // A failure is remembered, but the remaining files are still written.
    ok = ok && written;
  }
  return ok;
}
