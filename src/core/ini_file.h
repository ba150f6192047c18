// Ini files: one ini text parsed into sections and keys, looked up by exact
// names (byte for byte, case-sensitive, untrimmed), changed, and written back
// whole into the save area.
//
// New sections and keys go to the front of their lists, so a parsed file is
// held, and written back, in reverse order. A section named twice in a text
// is read as one section, and a key named twice in a section keeps its later
// value, so a file reads the same before and after it is written back. A key
// line without '=' is skipped.
//
// Writing never lets a name or value change the shape of the file: line
// breaks become blanks, a ']' in a section name and a '=' in a key become
// '_', a key cannot start with a blank, '#', ';' or '[' nor end with a blank,
// '#' or ';' (such characters are dropped or become '_'), a value holding a
// double quote but no apostrophe is written between apostrophes, and one
// holding both is written bare when it reads back the same that way (else
// its double quotes become apostrophes). So what
// is written reads back the same wherever the format can hold it, and never
// adds a line, a key or a section. The record in memory keeps the texts as
// they were given.
#pragma once
#include <cstdint>

struct IniKey {
  IniKey* next;
  char* name;
  char* value;
};

struct IniSection {
  IniSection* next;
  IniKey* keys;
  char* name;
};

class IniFile {
 public:
  char* m_fileName = nullptr;  // null for a file opened from a string
  int32_t m_length = 0;
  IniSection* m_sections = nullptr;
  int32_t m_position = 0;
  char* m_text = nullptr;  // the raw text while it is parsed
  int32_t m_line = 0;
  uint8_t m_dirty = 0;

  IniFile();
  ~IniFile();  // frees everything; does not write
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Reads the file from the save area when it exists there, else from the
  // game folder; a missing file leaves the record empty.
  void Open(const char* fileName, bool read);
  void OpenFromString(const char* text);

  IniSection* FindSection(const char* name);
  IniKey* FindKey(const char* section, const char* key);
  const char* ReadString(const char* section, const char* key, const char* defaultValue);
  int32_t ReadInt(const char* section, const char* key, int32_t defaultValue);
  // Section "SYSTEM_COMMAND", key "INI_FILE_FLUSH", value "NOW" writes the
  // file at once (false when that write fails).
  bool WriteString(const char* section, const char* key, const char* value);
  bool DeleteKey(const char* section, const char* key);
  bool DeleteSection(const char* section);
  // Renders the whole file into a new managed text; when the file is dirty
  // and has a name, also writes it into the save area (the dirty flag is
  // cleared only when that write succeeded; `written` tells whether it did).
  char* WriteText(bool* written = nullptr);

 private:
  void Clear();
  void Parse();
  void SkipBlanks();
  IniSection* ReadSection();
  IniKey* ReadKey();
};

// Writes every changed ini file that has a name. True when all writes succeeded.
bool IniFile_FlushAll();
