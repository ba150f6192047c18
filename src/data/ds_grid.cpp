// Grids: cells, rectangles, disks, statistics, sort and shuffle.
#include "data/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/random.h"
#include "script/gc.h"

namespace {

bool IsString(const RValue* v) { return v->kind == KIND_STRING; }

double ToReal(const RValue* v) { return KvGR(const_cast<RValue*>(v), 0); }

// The cells of a rectangle, corners in either order, clipped to the grid.
struct Span {
  // Both ends are inclusive, so a span is empty when x1 > x2 or y1 > y2.
  int32_t x1, x2, y1, y2;
};

// On a grid 10 wide, columns 12 and -3 become 0 to 9. A rectangle wholly outside, such as columns
// 12 to 15, becomes 12 to 9, an empty range that the loops skip.
Span ClipRect(const CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Span s;
  s.x1 = std::max(0, std::min(x1, x2));
  s.x2 = std::min(g->width - 1, std::max(x1, x2));
  s.y1 = std::max(0, std::min(y1, y2));
  s.y2 = std::min(g->height - 1, std::max(y1, y2));
  return s;
}

// The candidate cells of a disk; the caller tests each against r squared.
Span DiskBounds(const CDS_Grid* g, double xm, double ym, double r) {
  Span s{0, -1, 0, -1};  // empty
  // Floor and ceil widen the box to whole cells: centre 2.5 with radius 1 gives columns 1 to 4. A
  // NaN compares false inside max and min, which then keep the grid's own edge, so the box may
  // span the whole grid; the distance test in ForDisk then rejects its cells.
  double x1 = std::max(0.0, std::floor(xm - r)), x2 = std::min((double)g->width - 1, std::ceil(xm + r));
  double y1 = std::max(0.0, std::floor(ym - r)), y2 = std::min((double)g->height - 1, std::ceil(ym + r));
  // NaN fails every test below; the bounds are inside the grid once ordered.
  if (!(x1 <= x2) || !(y1 <= y2)) return s;
  // The casts wait until the bounds are ordered: by then they lie between 0 and the last cell,
  // whereas a centre such as 1e300 would not fit an int32_t.
  s.x1 = (int32_t)x1;
  s.x2 = (int32_t)x2;
  s.y1 = (int32_t)y1;
  s.y2 = (int32_t)y2;
  return s;
}

template <typename Visit>
void ForRect(const CDS_Grid* g, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Visit visit) {
  Span s = ClipRect(g, x1, y1, x2, y2);
  // A grid of 5 by 0 keeps its width while cells is null. Its last row is -1, so the walk ends
  // here without touching memory.
  if (s.y1 > s.y2) return;
  for (int32_t x = s.x1; x <= s.x2; ++x)
    for (int32_t y = s.y1; y <= s.y2; ++y) visit(x, y, g->Cell(x, y));
}

template <typename Visit>
void ForDisk(const CDS_Grid* g, double xm, double ym, double r, Visit visit) {
  Span s = DiskBounds(g, xm, ym, r);
  double r2 = r * r;
  for (int32_t x = s.x1; x <= s.x2; ++x) {
    double dx = x - xm;
    for (int32_t y = s.y1; y <= s.y2; ++y) {
      double dy = y - ym;
      // The rim counts as inside. Centre (2, 2) with radius 1 visits (2, 2) and its four direct
      // neighbours; corner (1, 1) has a squared distance of 2 and is skipped.
      if (dx * dx + dy * dy <= r2) visit(x, y, g->Cell(x, y));
    }
  }
}

// The greatest (sign 1) or least (sign -1) of the visited cells, with the
// mixed-kind warning.
class Extreme {
 public:
  explicit Extreme(int32_t sign) : sign_(sign) {}
  void operator()(int32_t, int32_t, const RValue* c) {
    if (best_ == nullptr) {
      best_ = c;
      return;
    }
    bool bestText = IsString(best_), cText = IsString(c);
    // With checks on, a difference in kind either way sets the flag; with checks off, only a
    // string met while the best is not one. The comparison is with the best so far, not with the
    // previous cell.
    if (g_ChecksEnabled ? bestText != cText : (!bestText && cText)) mixed_ = true;
    // The sign turns one test into both searches: for the least, best 5 against 3 compares
    // positive, times -1 is negative, so 3 takes over. Equal cells compare 0 and the earlier one
    // stays.
    if (DS_CompareValues(best_, c, g_DsPrecision) * sign_ < 0) best_ = c;
  }
  void Finish(RValue* result, const char* warning) const {
    if (best_ == nullptr) return;
    if (mixed_) g_ReleaseConsole->Output("%s", warning);
    RValue_Release(result);
    RValue_Copy(result, best_);
  }

 private:
  int32_t sign_;
  // Points into the grid's own cells, so Finish must run before the grid is changed or freed.
  const RValue* best_ = nullptr;
  bool mixed_ = false;
};

const char kMaxWarning[] = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
const char kMinWarning[] = "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
const char kDiskMinWarning[] =
    "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

// Sum and count of the number cells.
struct NumberTally {
  double sum = 0;
  int64_t n = 0;
  void operator()(int32_t, int32_t, const RValue* c) {
    // Other kinds enter neither the sum nor the count, so the mean of 4, "a" and 8 is 12 / 2 = 6.
    if (c->kind == KIND_NUMBER) {
      sum += c->val;
      ++n;
    }
  }
  double Mean() const { return n > 0 ? sum / (double)n : 0.0; }
};

struct FirstEqual {
  const RValue* value;
  int32_t x = -1, y = -1;
  void operator()(int32_t cx, int32_t cy, const RValue* c) {
    // x doubles as the "not found yet" flag. The walk still runs to its end, but later cells are
    // no longer compared. With matches at (3, 0) and (1, 4) the answer is (1, 4), because columns
    // are the outer loop.
    if (x < 0 && DS_CompareValues(c, value, g_DsPrecision) == 0) {
      x = cx;
      y = cy;
    }
  }
};

}  // namespace

void DsGrid_CellOp(int32_t op, RValue* cell, const RValue* value) {
  switch (op) {
    case DS_GRID_SET:
      DS_StoreCopy(cell, value);
      break;
    // Two strings are joined and two non-strings are summed as reals. In a mixed pair the new
    // value replaces the cell: 5 plus "a" leaves "a", and "a" plus 5 leaves 5.
    case DS_GRID_ADD: {
      bool cellText = IsString(cell), valueText = IsString(value);
      if (cellText && valueText) {
        std::string joined;
        if (const char* a = RValue_GetStringPointer(cell)) joined += a;
        if (const char* b = RValue_GetStringPointer(value)) joined += b;
        RValue_SetString(cell, joined.c_str());
      } else if (cellText || valueText) {
        DS_StoreCopy(cell, value);
      } else {
        // The sum is taken before the release because cell and value can be the same cell, when
        // OpGridRegion lays a region of a grid onto itself.
        double sum = ToReal(cell) + ToReal(value);
        RValue_Release(cell);
        *cell = RValue_MakeReal(sum);
      }
      break;
    }
    case DS_GRID_MULTIPLY: {
      // A string on either side leaves the cell as it was.
      if (IsString(cell) || IsString(value)) break;
      double product = ToReal(cell) * ToReal(value);
      RValue_Release(cell);
      *cell = RValue_MakeReal(product);
      break;
    }
    default:
      break;
  }
}

CDS_Grid::CDS_Grid(int32_t w, int32_t h) { SetSize(w, h); }

// Size 0 x 0 releases the cells and allocates nothing new.
CDS_Grid::~CDS_Grid() { SetSize(0, 0); }

void CDS_Grid::SetSize(int32_t w, int32_t h) {
  // The old cells are released while width and height still describe them; setting the new size
  // first would give the wrong count.
  if (cells != nullptr) {
    DS_ReleaseValues(cells, (int64_t)width * height);
    MM_Free(cells);
    cells = nullptr;
  }
  // The product is taken in 64 bits: 100000 by 100000 is 10,000,000,000, which an int32_t cannot
  // hold.
  if (w < 0 || h < 0 || w > DS_MAX_CELLS || h > DS_MAX_CELLS || (int64_t)w * h > DS_MAX_CELLS) w = h = 0;
  width = w;
  height = h;
  if (w != 0 && h != 0) cells = (RValue*)MM_AllocClear(sizeof(RValue) * (size_t)w * (size_t)h);
}

void CDS_Grid::Resize(int32_t w, int32_t h) {
  RValue* oldCells = cells;
  int32_t oldWidth = width, oldHeight = height;
  // Detaching the old block keeps SetSize from releasing the cells that are about to be copied.
  cells = nullptr;
  width = height = 0;
  SetSize(w, h);
  // Going from 3 x 2 to 2 x 4 keeps columns 0 and 1 of both old rows and leaves rows 2 and 3 at 0.
  // The old block is indexed with oldWidth, since the row length may have changed. After a refused
  // size both sides are 0 and nothing is copied.
  for (int32_t y = 0; y < height && y < oldHeight; ++y)
    for (int32_t x = 0; x < width && x < oldWidth; ++x) DS_StoreCopy(Cell(x, y), &oldCells[x + y * oldWidth]);
  if (oldCells != nullptr) {
    DS_ReleaseValues(oldCells, (int64_t)oldWidth * oldHeight);
    MM_Free(oldCells);
  }
}

void CDS_Grid::Copy(const CDS_Grid* source) {
  // Without this test SetSize would release the very cells that are to be copied.
  if (source == this) return;
  SetSize(source->width, source->height);
  int64_t n = (int64_t)width * height;
  for (int64_t i = 0; i < n; ++i) DS_StoreCopy(&cells[i], &source->cells[i]);
}

void CDS_Grid::Clear(const RValue* value) {
  int64_t n = cells != nullptr ? (int64_t)width * height : 0;
  for (int64_t i = 0; i < n; ++i) DS_StoreCopy(&cells[i], value);
}

// Rows are ordered by a stable merge of row numbers (the comparison is not a
// strict weak order, so no library sort), then moved as wholes.
void CDS_Grid::Sort(int32_t column, int32_t direction) {
  if (column < 0 || column >= width || height <= 1) return;
  // order[i] is the number of the row that ends up at position i; scratch receives each merge
  // pass.
  std::vector<int32_t> order((size_t)height), scratch((size_t)height);
  for (int32_t i = 0; i < height; ++i) order[(size_t)i] = i;
  // True only when row r must come strictly after row s. Equal rows are therefore taken from the
  // left run first and keep their order in both directions.
  auto after = [&](int32_t r, int32_t s) {
    return DS_CompareValues(Cell(column, r), Cell(column, s), g_DsPrecision) * direction > 0;
  };
  // Runs double in length with each pass. Five rows merge as pairs with row 4 left alone, then as
  // rows 0 to 3, then as all five.
  for (int64_t run = 1; run < height; run *= 2) {
    for (int64_t lo = 0; lo < height; lo += 2 * run) {
      // Clipping to height lets a last run be short or have no partner.
      int64_t mid = std::min<int64_t>(lo + run, height), hi = std::min<int64_t>(lo + 2 * run, height);
      int64_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) scratch[(size_t)k++] = after(order[(size_t)i], order[(size_t)j]) ? order[(size_t)j++] : order[(size_t)i++];
      while (i < mid) scratch[(size_t)k++] = order[(size_t)i++];
      while (j < hi) scratch[(size_t)k++] = order[(size_t)j++];
    }
    order.swap(scratch);
  }
  size_t rowBytes = sizeof(RValue) * (size_t)width;
  RValue* copy = (RValue*)MM_Alloc(rowBytes * (size_t)height);
  // Rows move as raw bytes with no copying or releasing of values. That is right because order
  // names each row exactly once, so no value is duplicated or lost, and the temporary block is
  // freed without releasing its contents.
  std::memcpy((void*)copy, cells, rowBytes * (size_t)height);
  for (int32_t i = 0; i < height; ++i)
    if (order[(size_t)i] != i) std::memcpy((void*)Cell(0, i), copy + (size_t)order[(size_t)i] * width, rowBytes);
  MM_Free(copy);
}

void CDS_Grid::Shuffle() {
  if (cells == nullptr || width <= 0 || height <= 0) return;
  // Eight exchanges per cell, so a 10 x 10 grid makes 800. A draw of the same cell twice still
  // uses up one of them.
  int64_t exchanges = (int64_t)width * height * 8;
  for (int64_t i = 0; i < exchanges; ++i) {
    int32_t x1 = (int32_t)Random_Int(width);
    int32_t x2 = (int32_t)Random_Int(width);
    int32_t y1 = (int32_t)Random_Int(height);
    int32_t y2 = (int32_t)Random_Int(height);
    if (x1 == x2 && y1 == y2) continue;
    // The two values trade places whole, so none is added or dropped.
    RValue t = *Cell(x1, y1);
    *Cell(x1, y1) = *Cell(x2, y2);
    *Cell(x2, y2) = t;
  }
}

void CDS_Grid::MarkObjects(uint8_t* marks, int32_t length) {
  // A grid with a zero side has no cell block, hence the test.
  if (cells != nullptr) DS_MarkValues(cells, (int64_t)width * height, marks, length);
}

void CDS_Grid::OpCell(int32_t gridIndex, int32_t op, int32_t x, int32_t y, const RValue* value) {
  // gridIndex serves only the message; the grid does not know its own index.
  if (!Contains(x, y)) {
    g_ReleaseConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                             width, height);
    return;
  }
  DsGrid_CellOp(op, Cell(x, y), value);
}

void CDS_Grid::OpRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  ForRect(this, x1, y1, x2, y2, [&](int32_t, int32_t, RValue* c) { DsGrid_CellOp(op, c, value); });
}

void CDS_Grid::OpDisk(int32_t op, double xm, double ym, double r, const RValue* value) {
  ForDisk(this, xm, ym, r, [&](int32_t, int32_t, RValue* c) { DsGrid_CellOp(op, c, value); });
}

void CDS_Grid::OpGridRegion(int32_t op, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t x, int32_t y) {
  // 64-bit throughout: the offsets come straight from scripts.
  int64_t sx1 = std::max(0, std::min(x1, x2));
  int64_t sx2 = std::min(source->width - 1, std::max(x1, x2));
  int64_t sy1 = std::max(0, std::min(y1, y2));
  int64_t sy2 = std::min(source->height - 1, std::max(y1, y2));
  int64_t dx = x, dy = y;
  // A negative target moves the source's first corner instead: with x = -2 and source columns 0 to
  // 4, copying starts at column 2, which lands on column 0.
  if (dx < 0) {
    sx1 -= dx;
    dx = 0;
  }
  if (dy < 0) {
    sy1 -= dy;
    dy = 0;
  }
  // Trims what would pass the far edge. On a grid 10 wide, columns 0 to 4 placed at 8 would reach
  // 12, so sx2 becomes 9 - 8 + 0 = 1 and only columns 8 and 9 are written.
  if (sx2 - sx1 + dx > width - 1) sx2 = width - 1 - dx + sx1;
  if (sy2 - sy1 + dy > height - 1) sy2 = height - 1 - dy + sy1;
  if (sx1 > sx2 || sy1 > sy2) return;
  // Walk away from the destination so that a move within one grid never
  // reads a cell it has already overwritten.
  bool leftward = sx1 < dx, upward = sy1 < dy;
  for (int64_t i = 0; i <= sx2 - sx1; ++i) {
    // Moving columns 0 to 2 onto 1 to 3 of the same grid runs 2 to 3, 1 to 2, then 0 to 1; the
    // opposite order would spread column 0 over all of them.
    int64_t sx = leftward ? sx2 - i : sx1 + i;
    for (int64_t j = 0; j <= sy2 - sy1; ++j) {
      int64_t sy = upward ? sy2 - j : sy1 + j;
      int64_t tx = dx + sx - sx1, ty = dy + sy - sy1;
      if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
      if (sx < 0 || sy < 0 || sx >= source->width || sy >= source->height) continue;
      DsGrid_CellOp(op, Cell((int32_t)tx, (int32_t)ty), source->Cell((int32_t)sx, (int32_t)sy));
    }
  }
}

double CDS_Grid::GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  double sum = 0;
  // ToReal converts each visited cell, whereas GetDiskSum leaves out cells that are not numbers.
  ForRect(this, x1, y1, x2, y2, [&](int32_t, int32_t, const RValue* c) { sum += ToReal(c); });
  return sum;
}

double CDS_Grid::GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  NumberTally t;
  // ForRect takes its visitor by value. The lambda refers to t, while passing t itself would fill
  // a copy and leave this one at 0.
  ForRect(this, x1, y1, x2, y2, [&](int32_t x, int32_t y, const RValue* c) { t(x, y, c); });
  return t.Mean();
}

double CDS_Grid::GetDiskSum(double xm, double ym, double r) const {
  NumberTally t;
  ForDisk(this, xm, ym, r, [&](int32_t x, int32_t y, const RValue* c) { t(x, y, c); });
  return t.sum;
}

double CDS_Grid::GetDiskMean(double xm, double ym, double r) const {
  NumberTally t;
  ForDisk(this, xm, ym, r, [&](int32_t x, int32_t y, const RValue* c) { t(x, y, c); });
  return t.Mean();
}

void CDS_Grid::GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  Extreme e(1);
  ForRect(this, x1, y1, x2, y2, [&](int32_t x, int32_t y, const RValue* c) { e(x, y, c); });
  e.Finish(result, kMaxWarning);
}

void CDS_Grid::GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  Extreme e(-1);
  ForRect(this, x1, y1, x2, y2, [&](int32_t x, int32_t y, const RValue* c) { e(x, y, c); });
  e.Finish(result, kMinWarning);
}

void CDS_Grid::GetDiskMax(RValue* result, double xm, double ym, double r) const {
  Extreme e(1);
  ForDisk(this, xm, ym, r, [&](int32_t x, int32_t y, const RValue* c) { e(x, y, c); });
  e.Finish(result, kMaxWarning);
}

void CDS_Grid::GetDiskMin(RValue* result, double xm, double ym, double r) const {
  Extreme e(-1);
  ForDisk(this, xm, ym, r, [&](int32_t x, int32_t y, const RValue* c) { e(x, y, c); });
  e.Finish(result, kDiskMinWarning);
}

bool CDS_Grid::FindValue(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value, int32_t* outX,
                         int32_t* outY) const {
  FirstEqual f{value};
  ForRect(this, x1, y1, x2, y2, [&](int32_t x, int32_t y, const RValue* c) { f(x, y, c); });
  *outX = f.x;
  *outY = f.y;
  // x stays -1 unless a cell matched, so it also answers whether one did.
  return f.x >= 0;
}

bool CDS_Grid::FindValueDisk(double xm, double ym, double r, const RValue* value, int32_t* outX,
                             int32_t* outY) const {
  FirstEqual f{value};
  ForDisk(this, xm, ym, r, [&](int32_t x, int32_t y, const RValue* c) { f(x, y, c); });
  *outX = f.x;
  *outY = f.y;
  return f.x >= 0;
}
