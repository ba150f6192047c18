// Motion-planning grids: a room area divided into cells that are free or
// forbidden, and the breadth-first search that finds a shortest way of cells
// between two points and writes it into a path resource. Marking the cells an
// instance covers is the game model's (game/motion_planning.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class CPath;

// The most cells a grid may have (64 MB of cells).
constexpr int64_t MP_GRID_MAX_CELLS = int64_t(1) << 24;

// Cell values: free, forbidden; during a search a reached cell holds its step
// count from the start plus 1, reset to free when the search ends.
constexpr int32_t MP_CELL_FREE = 0;
constexpr int32_t MP_CELL_FORBIDDEN = -1;

class CGrid {
 public:
  virtual ~CGrid() = default;

  int32_t left = 0, top = 0;
  int32_t cellWidth = 1, cellHeight = 1;
  int32_t hcells = 0, vcells = 0;
  std::vector<int32_t> cells;  // cell (h, v) at v + h * vcells

  bool Contains(int32_t h, int32_t v) const { return h >= 0 && v >= 0 && h < hcells && v < vcells; }
  int32_t& Cell(int32_t h, int32_t v) { return cells[(size_t)v + (size_t)h * (size_t)vcells]; }
  // The cells a rectangle of room pixels covers (corners in any order),
  // clipped to the grid; false when none.
  bool CellRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t range[4]) const;
};

// A new grid with every cell free, in the first empty slot (else a new one);
// its id. Sizes below 1, or more than MP_GRID_MAX_CELLS cells, or an area
// beyond the 32-bit room coordinates, report a run-time error and give -1.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
// The grid of an id, null for an empty slot or an id outside the table.
CGrid* MPGrid_Get(int32_t id);
void MPGrid_Destroy(int32_t id);
// Every grid and the table (the run's reset).
void MPGrid_FreeAll();
void MPGrid_ClearAll(int32_t id);
void MPGrid_ClearCell(int32_t id, int32_t h, int32_t v);
void MPGrid_AddCell(int32_t id, int32_t h, int32_t v);
// The cell's value, -1 outside the grid or for no grid.
int32_t MPGrid_GetCell(int32_t id, int32_t h, int32_t v);
void MPGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MPGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Writes a shortest way of cells from the start point to the goal into the
// path (straight, open; the start point, the centres of the cells between
// and the goal point). Diagonal steps only where both cells beside them are
// free. False, the path untouched, when the start or goal is outside the
// grid or forbidden or no way exists.
bool MPGrid_Path(int32_t id, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                 bool diagonal);
// Draws every cell as a filled rectangle, red when forbidden, else green.
void MPGrid_Draw(int32_t id);
// Copies the cells into a ds_grid of the same size as numbers.
void MPGrid_ToDSGrid(int32_t id, int32_t dsGrid);
