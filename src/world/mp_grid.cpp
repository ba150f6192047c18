#include "world/mp_grid.h"

#include <algorithm>
#include <cstdio>

#include "data/ds_grid.h"
#include "data/ds_tables.h"
#include "graphics/primitives_2d.h"
#include "script/error_report.h"
#include "world/paths.h"

namespace {

// The grid table: a grid id is its slot index; destroyed slots are reused.
std::vector<CGrid*> s_Grids;

// The first-in first-out queue of cell indexes that every search shares: it
// keeps its size between searches, so a search allocates only when the queue
// must grow (to 4096 entries at first, then doubling; one entry stays unused
// so that full and empty differ).
struct CellQueue {
  std::vector<int32_t> ring;
  size_t head = 0, tail = 0;

  void Clear() { head = tail = 0; }
  bool Empty() const { return head == tail; }
  void Push(int32_t cell) {
    if (ring.empty()) ring.resize(4096);
    if ((tail + 1) % ring.size() == head) Grow();
    ring[tail] = cell;
    tail = (tail + 1) % ring.size();
  }
  int32_t Pop() {
    const int32_t cell = ring[head];
    head = (head + 1) % ring.size();
    return cell;
  }
  void Grow() {
    std::vector<int32_t> bigger(ring.size() * 2);
    size_t n = 0;
    while (!Empty()) bigger[n++] = Pop();
    ring.swap(bigger);
    head = 0;
    tail = n;
  }
};
CellQueue s_Queue;

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x008000;

}  // namespace

bool CGrid::CellRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t range[4]) const {
  // Integer division truncating toward zero: a rectangle reaching less than a
  // cell left of or above the grid still covers its first column or row.
  const int64_t h1 = std::max<int64_t>(0, ((int64_t)std::min(x1, x2) - left) / cellWidth);
  const int64_t h2 = std::min<int64_t>(hcells - 1, ((int64_t)std::max(x1, x2) - left) / cellWidth);
  const int64_t v1 = std::max<int64_t>(0, ((int64_t)std::min(y1, y2) - top) / cellHeight);
  const int64_t v2 = std::min<int64_t>(vcells - 1, ((int64_t)std::max(y1, y2) - top) / cellHeight);
  range[0] = (int32_t)h1, range[1] = (int32_t)v1, range[2] = (int32_t)h2, range[3] = (int32_t)v2;
  return h1 <= h2 && v1 <= v2;
}

int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                      int32_t cellHeight) {
  const char* refusal = nullptr;
  if (hcells < 1 || vcells < 1 || cellWidth < 1 || cellHeight < 1)
    refusal = "the cell counts and cell sizes must be at least 1";
  else if ((int64_t)hcells * vcells > MP_GRID_MAX_CELLS)
    refusal = "the grid has more cells than a grid may hold";
  else if ((int64_t)left + (int64_t)hcells * cellWidth > INT32_MAX ||
           (int64_t)top + (int64_t)vcells * cellHeight > INT32_MAX)
    refusal = "the grid reaches past the room coordinates";
  if (refusal != nullptr) {
    char message[160];
    std::snprintf(message, sizeof message, "mp_grid_create: %s (%d x %d cells of %d x %d)", refusal, hcells, vcells,
                  cellWidth, cellHeight);
    Error_ShowRuntime(message, false);
    return -1;
  }
  CGrid* grid = new CGrid();
  grid->left = left, grid->top = top;
  grid->cellWidth = cellWidth, grid->cellHeight = cellHeight;
  grid->hcells = hcells, grid->vcells = vcells;
  grid->cells.assign((size_t)hcells * (size_t)vcells, MP_CELL_FREE);
  for (size_t i = 0; i < s_Grids.size(); ++i) {
    if (s_Grids[i] == nullptr) {
      s_Grids[i] = grid;
      return (int32_t)i;
    }
  }
  s_Grids.push_back(grid);
  return (int32_t)s_Grids.size() - 1;
}

CGrid* MPGrid_Get(int32_t id) { return id >= 0 && (size_t)id < s_Grids.size() ? s_Grids[(size_t)id] : nullptr; }

void MPGrid_Destroy(int32_t id) {
  if (MPGrid_Get(id) == nullptr) return;
  delete s_Grids[(size_t)id];
  s_Grids[(size_t)id] = nullptr;
}

void MPGrid_FreeAll() {
  for (CGrid* grid : s_Grids) delete grid;
  s_Grids = {};
  s_Queue = CellQueue{};
}

void MPGrid_ClearAll(int32_t id) {
  if (CGrid* grid = MPGrid_Get(id)) std::fill(grid->cells.begin(), grid->cells.end(), MP_CELL_FREE);
}

namespace {

void SetCell(int32_t id, int32_t h, int32_t v, int32_t value) {
  CGrid* grid = MPGrid_Get(id);
  if (grid != nullptr && grid->Contains(h, v)) grid->Cell(h, v) = value;
}

void SetRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  CGrid* grid = MPGrid_Get(id);
  int32_t range[4];
  if (grid == nullptr || !grid->CellRange(x1, y1, x2, y2, range)) return;
  for (int32_t h = range[0]; h <= range[2]; ++h)
    for (int32_t v = range[1]; v <= range[3]; ++v) grid->Cell(h, v) = value;
}

}  // namespace

void MPGrid_ClearCell(int32_t id, int32_t h, int32_t v) { SetCell(id, h, v, MP_CELL_FREE); }
void MPGrid_AddCell(int32_t id, int32_t h, int32_t v) { SetCell(id, h, v, MP_CELL_FORBIDDEN); }

int32_t MPGrid_GetCell(int32_t id, int32_t h, int32_t v) {
  CGrid* grid = MPGrid_Get(id);
  return grid != nullptr && grid->Contains(h, v) ? grid->Cell(h, v) : -1;
}

void MPGrid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SetRectangle(id, x1, y1, x2, y2, MP_CELL_FREE);
}
void MPGrid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SetRectangle(id, x1, y1, x2, y2, MP_CELL_FORBIDDEN);
}

namespace {

// The cell of a room point, false outside the grid's area.
bool CellOf(const CGrid& grid, int32_t x, int32_t y, int32_t* h, int32_t* v) {
  const int64_t dx = (int64_t)x - grid.left, dy = (int64_t)y - grid.top;
  if (dx < 0 || dy < 0 || dx >= (int64_t)grid.cellWidth * grid.hcells || dy >= (int64_t)grid.cellHeight * grid.vcells)
    return false;
  *h = (int32_t)(dx / grid.cellWidth);
  *v = (int32_t)(dy / grid.cellHeight);
  return true;
}

// The neighbour offsets (dh, dv): four orthogonal, then four diagonal, each
// diagonal with the indexes of its two orthogonal neighbours in this table.
struct Step {
  int32_t dh, dv;
  int32_t side1 = 0, side2 = 0;
};
constexpr Step kExpand[8] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1, 0, 3}, {-1, -1, 0, 2}, {1, 1, 1, 3}, {1, -1, 1, 2}};
constexpr Step kBacktrack[8] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// Runs the breadth-first search from the start cell; true when it reaches
// the goal cell. Reached cells keep their step count plus 1.
bool Search(CGrid& grid, int32_t start, int32_t goal, bool diagonal) {
  const int32_t vcells = grid.vcells;
  const int32_t hcells = grid.hcells;
  int32_t* cells = grid.cells.data();
  cells[start] = 1;
  s_Queue.Push(start);
  const int32_t directions = diagonal ? 8 : 4;
  while (!s_Queue.Empty()) {
    const int32_t cell = s_Queue.Pop();
    if (cell == goal) return true;
    const int32_t h = cell / vcells, v = cell % vcells;
    const int32_t next = cells[cell] + 1;
    // Every neighbour is judged by what it held before this expansion.
    bool open[8];
    for (int32_t d = 0; d < directions; ++d) {
      const int32_t nh = h + kExpand[d].dh, nv = v + kExpand[d].dv;
      open[d] = nh >= 0 && nv >= 0 && nh < hcells && nv < vcells && cells[nv + nh * vcells] == MP_CELL_FREE;
      if (d >= 4) open[d] = open[d] && open[kExpand[d].side1] && open[kExpand[d].side2];
    }
    for (int32_t d = 0; d < directions; ++d) {
      if (!open[d]) continue;
      const int32_t n = (v + kExpand[d].dv) + (h + kExpand[d].dh) * vcells;
      cells[n] = next;
      s_Queue.Push(n);
    }
  }
  return false;
}

// The cells of the way from the goal back to the start (the start
// excluded): each step goes to a neighbour one step nearer the start; a
// diagonal one only when neither cell beside it is forbidden, so that the
// way never cuts a corner, as the search did not.
void Backtrack(CGrid& grid, int32_t goal, bool diagonal, std::vector<int32_t>* way) {
  const int32_t vcells = grid.vcells, hcells = grid.hcells;
  const int32_t* cells = grid.cells.data();
  int32_t cell = goal;
  const int32_t directions = diagonal ? 8 : 4;
  while (cells[cell] > 1) {
    const int32_t h = cell / vcells, v = cell % vcells;
    const int32_t want = cells[cell] - 1;
    int32_t found = -1;
    for (int32_t d = 0; d < directions && found < 0; ++d) {
      const int32_t nh = h + kBacktrack[d].dh, nv = v + kBacktrack[d].dv;
      if (nh < 0 || nv < 0 || nh >= hcells || nv >= vcells || cells[nv + nh * vcells] != want) continue;
      if (d >= 4 && (cells[v + nh * vcells] == MP_CELL_FORBIDDEN || cells[nv + h * vcells] == MP_CELL_FORBIDDEN))
        continue;
      found = nv + nh * vcells;
    }
    if (found < 0) break;  // cannot happen: the cell's own predecessor qualifies
    cell = found;
    if (cells[cell] > 1) way->push_back(cell);
  }
}

}  // namespace

bool MPGrid_Path(int32_t id, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                 bool diagonal) {
  CGrid* grid = MPGrid_Get(id);
  if (grid == nullptr || path == nullptr) return false;
  s_Queue.Clear();
  int32_t hs, vs, hg, vg;
  if (!CellOf(*grid, xstart, ystart, &hs, &vs) || grid->Cell(hs, vs) == MP_CELL_FORBIDDEN) return false;
  if (!CellOf(*grid, xgoal, ygoal, &hg, &vg) || grid->Cell(hg, vg) == MP_CELL_FORBIDDEN) return false;
  const int32_t start = vs + hs * grid->vcells, goal = vg + hg * grid->vcells;
  const bool found = Search(*grid, start, goal, diagonal);
  if (found) {
    std::vector<int32_t> way;
    Backtrack(*grid, goal, diagonal, &way);
    std::vector<PathControlPoint> points;
    points.reserve(way.size() + 2);
    points.push_back({(float)xstart, (float)ystart, 100.0f});
    for (size_t i = way.size(); i-- > 0;) {
      const int32_t h = way[i] / grid->vcells, v = way[i] % grid->vcells;
      points.push_back({(float)(grid->left + h * grid->cellWidth + grid->cellWidth / 2),
                        (float)(grid->top + v * grid->cellHeight + grid->cellHeight / 2), 100.0f});
    }
    points.push_back({(float)xgoal, (float)ygoal, 100.0f});
    path->SetPoints(std::move(points), CPath::kStraight, false);
  }
  for (int32_t& cell : grid->cells)
    if (cell > 0) cell = MP_CELL_FREE;
  s_Queue.Clear();
  return found;
}

void MPGrid_Draw(int32_t id) {
  CGrid* grid = MPGrid_Get(id);
  if (grid == nullptr) return;
  for (int32_t h = 0; h < grid->hcells; ++h) {
    for (int32_t v = 0; v < grid->vcells; ++v) {
      const uint32_t colour = grid->Cell(h, v) < 0 ? kRed : kGreen;
      GR_Draw_RectangleColour((float)(grid->left + h * grid->cellWidth), (float)(grid->top + v * grid->cellHeight),
                              (float)(grid->left + (h + 1) * grid->cellWidth),
                              (float)(grid->top + (v + 1) * grid->cellHeight), colour, colour, colour, colour, false);
    }
  }
}

void MPGrid_ToDSGrid(int32_t id, int32_t dsGrid) {
  CGrid* grid = MPGrid_Get(id);
  int32_t count = 0;
  CDS_Grid** table = DsGrid_GetTable(&count);
  CDS_Grid* target = dsGrid >= 0 && dsGrid < count && table != nullptr ? table[dsGrid] : nullptr;
  if (grid == nullptr || target == nullptr) {
    Error_ShowRuntime("Invalid source or destination grid", false);
    return;
  }
  if (target->width != grid->hcells || target->height != grid->vcells) {
    Error_ShowRuntime("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
    return;
  }
  for (int32_t v = 0; v < grid->vcells; ++v) {
    for (int32_t h = 0; h < grid->hcells; ++h) {
      const RValue value = RValue_MakeReal(grid->Cell(h, v));
      target->SetCell(h, v, &value);
    }
  }
}
