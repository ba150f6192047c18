// The script's two-dimensional array of values: width x height cells, cell
// (x, y) at cells[x + y * width]. Besides single cells it offers operations
// over rectangles (corners in either order, clipped to the grid) and disks
// (cells whose centre lies within r of a point), visited x outer, y inner.
#pragma once
#include <cstdint>

#include "core/rvalue.h"
#include "data/ds_records.h"

// g_ChecksEnabled (data/data_run_state.h): the minimum and maximum warn
// about mixed kinds by it.

enum DsGridOp : int32_t {
  DS_GRID_SET = 1,
  DS_GRID_ADD = 2,
  DS_GRID_MULTIPLY = 3,
};

// Applies one operation to one cell (any other code does nothing).
void DsGrid_CellOp(int32_t op, RValue* cell, const RValue* value);

class CDS_Grid {
 public:
  RValue* cells = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  CDS_Grid(int32_t width, int32_t height);
  CDS_Grid(const CDS_Grid&) = delete;
  CDS_Grid& operator=(const CDS_Grid&) = delete;
  ~CDS_Grid();

  // Releases every cell and takes the size with all cells the number 0; a
  // negative side, a side or a cell count above DS_MAX_CELLS, gives an empty 0 x 0 grid.
  void SetSize(int32_t width, int32_t height);
  // The caller keeps x and y inside the grid.
  void SetCell(int32_t x, int32_t y, const RValue* value) { DS_StoreCopy(&cells[x + y * width], value); }
  RValue* Cell(int32_t x, int32_t y) const { return &cells[x + y * width]; }
  bool Contains(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  // New size keeping the cells inside both sizes (same guard as SetSize).
  void Resize(int32_t width, int32_t height);
  // Becomes a copy of the source, size included; copying itself changes nothing.
  void Copy(const CDS_Grid* source);
  void Clear(const RValue* value);
  // Rows sorted by the column (direction 1 ascending, -1 descending); a
  // column outside the grid changes nothing.
  void Sort(int32_t column, int32_t direction);
  void Shuffle();
  void MarkObjects(uint8_t* marks, int32_t length);

  // Out-of-bounds cells print a line on the release console naming the grid.
  void OpCell(int32_t gridIndex, int32_t op, int32_t x, int32_t y, const RValue* value);
  void OpRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  void OpDisk(int32_t op, double xm, double ym, double r, const RValue* value);
  // Combines the source's rectangle into this grid with its first corner at
  // (x, y); the source may be this grid.
  void OpGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t x, int32_t y);

  double GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  double GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  double GetDiskSum(double xm, double ym, double r) const;
  double GetDiskMean(double xm, double ym, double r) const;
  // result is left alone when no cell is visited.
  void GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  void GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  void GetDiskMax(RValue* result, double xm, double ym, double r) const;
  void GetDiskMin(RValue* result, double xm, double ym, double r) const;
  // Whether (and where first) a cell compares equal to the value; x and y
  // are -1 when none does.
  bool FindValue(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int32_t* outX,
                 int32_t* outY) const;
  bool FindValueDisk(double xm, double ym, double r, const RValue* value, int32_t* outX, int32_t* outY) const;

  char* Write() const;
  DsReadResult Read(const char* text, bool legacy);
};
