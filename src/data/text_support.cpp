/*
 * Rewrites "#" line-break marks in a text in place, counts line breaks, and loads comma-separated
 * files into grids. A load reads the whole file, cuts it into rows that point into that buffer,
 * sizes the grid from the first row, then parses each row cell by cell. The column count and the
 * parser follow the same quoting rules, so a change to one must be made to the other.
 */
#include "data/text_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/memory_manager.h"
#include "core/rvalue.h"
#include "core/utf8.h"
#include "data/ds_services.h"
#include "core/run_settings.h"

// Returns the number of characters left in the text. With g_PackageV2 set, the text is only
// measured. Otherwise "a#b" becomes "a", a carriage return and "b", giving 3, while "a\#b" becomes
// "a#b", also 3.
int32_t Support_HashToNewline(char* text) {
  if (!text) return 0;
  if (g_PackageV2) return UTF8_Length(text);
  const char* in = text;
  char* out = text;
  char* lastWritten = nullptr;  // start of the character written last
  int32_t count = 0;
  while (*in) {
    const char* start = in;
    uint32_t c = UTF8_DecodeChar(&in);
    size_t size = (size_t)(in - start);
    if (c == '#') {
      // The backslash was already written and counted, so overwriting it leaves both out and count
      // as they are.
      if (lastWritten && *lastWritten == '\\' && lastWritten + 1 == out) {
        *lastWritten = '#';  // "\#" is a literal "#"
        continue;
      }
      lastWritten = out;
      *out++ = '\r';
    } else {
      // Characters are copied as their own bytes, so the text never grows.
      lastWritten = out;
      // Source and destination can overlap once a "\#" has shortened the text, hence memmove.
      std::memmove(out, start, size);
      out += size;
    }
    ++count;
  }
  *out = 0;
  return count;
}

int32_t Support_CountLineBreaks(const char* text) {
  if (!text) return 0;
  int32_t n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') {
      ++n;
      // A CR LF pair counts once: "a\r\n\nb" gives 2.
      if (p[1] == '\n') ++p;
    } else if (*p == '\n') {
      ++n;
    }
  }
  return n;
}

namespace {

// Cells a CSV file may ask for; beyond this the file is taken as damaged.
constexpr int64_t kMaxCsvCells = (int64_t)1 << 26;

struct Row {
  const char* text;
  size_t length;
};

// A quote closes quoting when a comma or the end of the row follows it.
bool ClosesQuote(const Row& row, size_t i) { return i + 1 == row.length || row.text[i + 1] == ','; }

int32_t CountColumns(const Row& row) {
  int32_t columns = 1;
  bool quoted = row.length > 0 && row.text[0] == '"';
  for (size_t i = quoted ? 1 : 0; i < row.length; ++i) {
    char c = row.text[i];
    if (quoted) {
      if (c == '"' && ClosesQuote(row, i)) quoted = false;
    } else if (c == ',') {
      ++columns;
      if (i + 1 < row.length && row.text[i + 1] == '"') {
        quoted = true;
        ++i;
      }
    }
  }
  return columns;
}

void StoreField(CDS_Grid* grid, int32_t column, int32_t row, const std::string& field) {
  // The first row fixes the width, so surplus fields of longer rows are dropped.
  if (column >= grid->width) return;
  RValue v = RValue_MakeUndefined();
  RValue_SetString(&v, field.c_str());
  grid->SetCell(column, row, &v);
  RValue_Free(&v);
}

void ParseRow(CDS_Grid* grid, const Row& row, int32_t r) {
  int32_t column = 0;
  std::string field;
  bool heldQuote = false;
  bool quoted = row.length > 0 && row.text[0] == '"';
  for (size_t i = quoted ? 1 : 0; i < row.length; ++i) {
    char c = row.text[i];
    if (quoted && c == '"' && ClosesQuote(row, i)) {
      quoted = false;
      continue;
    }
    if (!quoted && c == ',') {
      StoreField(grid, column++, r, field);
      field.clear();
      if (i + 1 < row.length && row.text[i + 1] == '"') {
        quoted = true;
        ++i;
      }
      continue;
    }
    if (c == '"') {
      // A quote that neither opens nor closes: the next one stores a quote.
      if (heldQuote) field.push_back('"');
      heldQuote = !heldQuote;
      continue;
    }
    field.push_back(c);
  }
  StoreField(grid, column, r, field);
}

}  // namespace

int32_t Support_LoadCSV(const char* name) {
  size_t length = 0;
  uint8_t* bytes = nullptr;
  // A save file takes precedence; the game file is read when there is none or its read yields
  // null.
  if (LoadSave_SaveFileExists(name)) bytes = LoadSave_ReadSaveFile(name, &length);
  if (!bytes) bytes = LoadSave_ReadGameFile(name, &length);
  if (!bytes) return -1;
  const char* text = (const char*)bytes;
  std::vector<Row> rows;
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      rows.push_back(Row{text + start, i - start});
      if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // A last line without a break still counts; a trailing break adds no empty row.
  if (start < length) rows.push_back(Row{text + start, length - start});
  if (rows.empty()) {
    MM_Free(bytes);
    return -1;
  }
  int32_t columns = CountColumns(rows[0]);
  // Multiplied in 64 bits. As columns is at least 1, passing this also keeps the row count within
  // int32_t for the casts below.
  if ((int64_t)columns * (int64_t)rows.size() > kMaxCsvCells) {
    MM_Free(bytes);
    return -1;
  }
  int32_t index = DsGrid_Create(columns, (int32_t)rows.size());
  CDS_Grid* grid = g_DsGrids.Get(index);
  if (grid)
    for (size_t r = 0; r < rows.size(); ++r) ParseRow(grid, rows[r], (int32_t)r);
  // Freed only now, because the rows point into this buffer.
  MM_Free(bytes);
  return index;
}

bool Support_IsBigEndian() { return false; }
