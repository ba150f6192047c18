// The built-ins over grids. Every argument is read before the grid index is
// checked. ds_grid_set and ds_grid_get come in a checked form and a fast form
// for release mode; DsGrid_BindAccessors switches the two names between them.
#include "core/console.h"
#include "script/function_registry.h"
#include "data/ds_builtin_support.h"
#include "data/ds_builtins.h"

namespace {

// Callers stop on null, so the error appears once per call and, unless they set it beforehand,
// result stays as it came in.
CDS_Grid* GridAt(int32_t index) {
  CDS_Grid* grid = g_DsGrids.Get(index);
  if (grid == nullptr) DS_ReportBadIndex();
  return grid;
}

// Both grids of a two-grid built-in, or false after the error (reported once).
bool TwoGrids(int32_t first, int32_t second, CDS_Grid** outFirst, CDS_Grid** outSecond) {
  *outFirst = g_DsGrids.Get(first);
  *outSecond = g_DsGrids.Get(second);
  // Both lookups come before the test, so two bad indices still give one message. The same index
  // twice is allowed and yields the same pointer twice.
  if (*outFirst != nullptr && *outSecond != nullptr) return true;
  DS_ReportBadIndex();
  return false;
}

// Prints the same text as CDS_Grid::OpCell; the two should change together.
void ReportOutside(int32_t index, const CDS_Grid* grid, int32_t x, int32_t y) {
  g_ReleaseConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", index, x, y,
                           grid->width, grid->height);
}

// A grid's sides are read whole, so 2^32 + 5 is not taken for 5. A side
// below 0, or a side or cell count above DS_MAX_CELLS, is refused at once
// with a line, before anything is made or changed.
bool SizeAllowed(const char* name, int64_t w, int64_t h) {
  // The sides are tested before the product, and && stops at the first failure, so w * h is worked
  // out only for sides within the limit. For 2^40 by 2^40 it would overflow 64 bits.
  if (w >= 0 && h >= 0 && w <= DS_MAX_CELLS && h <= DS_MAX_CELLS && w * h <= DS_MAX_CELLS) return true;
  DS_ReportRefusal("%s: a grid of %lld by %lld cells is outside 0 to %lld cells a side or in all", name, (long long)w,
                   (long long)h, (long long)DS_MAX_CELLS);
  return false;
}

void ds_grid_create(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  const int64_t w = Arg_Int64(args, 0), h = Arg_Int64(args, 1);
  // -1 is the answer for a refused size; a grid that is made replaces it with its index.
  DS_ReturnReal(result, -1);
  if (!SizeAllowed("ds_grid_create", w, h)) return;
  // Narrowing comes only after SizeAllowed has bounded both sides.
  DS_ReturnReal(result, DsGrid_Create((int32_t)w, (int32_t)h));
}

void ds_grid_destroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (!g_DsGrids.Destroy(Arg_Int32(args, 0))) DS_ReportBadIndex();
}

void ds_grid_copy(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The destination comes first, the source second.
  int32_t to = Arg_Int32(args, 0), from = Arg_Int32(args, 1);
  CDS_Grid *destination, *source;
  if (TwoGrids(to, from, &destination, &source)) destination->Copy(source);
}

void ds_grid_resize(RValue&, CInstance*, CInstance*, int, RValue* args) {
  const int32_t index = Arg_Int32(args, 0);
  const int64_t w = Arg_Int64(args, 1), h = Arg_Int64(args, 2);
  // The index is checked before the sizes, so a bad index with a bad size reports only the index.
  CDS_Grid* grid = GridAt(index);
  if (grid == nullptr) return;
  // Stricter than ds_grid_create, which accepts a side of 0. This error passes true as its second
  // argument, where the non-fatal DS_ReportError passes false.
  if (w <= 0 || h <= 0) {
    Error_ShowRuntime("Error: Can not resize a grid with a dimension of <=0\n", true);
    return;
  }
  // Refusing here keeps the grid as it is. CDS_Grid::Resize itself answers an excessive size with
  // a 0 x 0 grid, which would drop all the contents.
  if (!SizeAllowed("ds_grid_resize", w, h)) return;
  grid->Resize((int32_t)w, (int32_t)h);
}

void ds_grid_width(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Set first, so that a bad index gives 0 along with the error.
  DS_ReturnReal(result, 0);
  if (CDS_Grid* grid = GridAt(Arg_Int32(args, 0))) DS_ReturnReal(result, grid->width);
}

void ds_grid_height(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  DS_ReturnReal(result, 0);
  if (CDS_Grid* grid = GridAt(Arg_Int32(args, 0))) DS_ReturnReal(result, grid->height);
}

void ds_grid_clear(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The size stays; each cell is overwritten with args[1].
  if (CDS_Grid* grid = GridAt(Arg_Int32(args, 0))) grid->Clear(&args[1]);
}

// The checked cell store of the set forms: the cell, or null after the
// out-of-bounds line.
RValue* CheckedCell(RValue* args, int32_t* outIndex) {
  int32_t index = Arg_Int32(args, 0), x = Arg_Int32(args, 1), y = Arg_Int32(args, 2);
  *outIndex = index;
  CDS_Grid* grid = GridAt(index);
  if (grid == nullptr) return nullptr;
  if (!grid->Contains(x, y)) {
    ReportOutside(index, grid, x, y);
    return nullptr;
  }
  // This points straight into the grid's block, so it holds only until the grid is resized, read
  // anew or destroyed.
  return grid->Cell(x, y);
}

void ds_grid_set(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t index;
  if (RValue* cell = CheckedCell(args, &index)) DS_StoreCopy(cell, &args[3]);
}

void ds_grid_set_pre(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t index;
  if (RValue* cell = CheckedCell(args, &index)) {
    // Storing first makes the result the new value: a cell of 3 set to 7 returns 7, where
    // ds_grid_set_post returns 3.
    DS_StoreCopy(cell, &args[3]);
    DS_ReturnValue(result, cell);
  }
}

void ds_grid_set_post(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t index;
  if (RValue* cell = CheckedCell(args, &index)) {
    // The old value must be copied out before the store replaces it.
    DS_ReturnValue(result, cell);
    DS_StoreCopy(cell, &args[3]);
  }
}

void ds_grid_get(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  int32_t index = Arg_Int32(args, 0), x = Arg_Int32(args, 1), y = Arg_Int32(args, 2);
  CDS_Grid* grid = GridAt(index);
  // A missing grid leaves result untouched, while a cell outside an existing grid makes it
  // undefined.
  if (grid == nullptr) return;
  if (!grid->Contains(x, y)) {
    ReportOutside(index, grid, x, y);
    DS_ReturnUndefined(result);
    return;
  }
  DS_ReturnValue(result, grid->Cell(x, y));
}

// The release-mode forms report nothing for a cell outside the grid, but
// still refuse it (and a grid that does not exist) rather than touch memory
// outside the grid.
void ds_grid_set_fast(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // A missing grid still gives the common error here; only the out-of-bounds line is dropped.
  CDS_Grid* grid = GridAt(Arg_Int32(args, 0));
  int32_t x = Arg_Int32(args, 1), y = Arg_Int32(args, 2);
  if (grid != nullptr && grid->Contains(x, y)) DS_StoreCopy(grid->Cell(x, y), &args[3]);
}

void ds_grid_get_fast(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  CDS_Grid* grid = GridAt(Arg_Int32(args, 0));
  int32_t x = Arg_Int32(args, 1), y = Arg_Int32(args, 2);
  if (grid == nullptr) return;
  // Null makes DS_ReturnValue give undefined, the same result as the checked form for a cell
  // outside.
  DS_ReturnValue(result, grid->Contains(x, y) ? grid->Cell(x, y) : nullptr);
}

// The operation is a template argument, so each table entry gets a routine of its own with the
// ordinary built-in signature.
template <int32_t Op>
void OpCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t index = Arg_Int32(args, 0), x = Arg_Int32(args, 1), y = Arg_Int32(args, 2);
  if (CDS_Grid* grid = GridAt(index)) grid->OpCell(index, Op, x, y, &args[3]);
}

template <int32_t Op>
void OpRegion(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t index = Arg_Int32(args, 0);
  int32_t x1 = Arg_Int32(args, 1), y1 = Arg_Int32(args, 2), x2 = Arg_Int32(args, 3), y2 = Arg_Int32(args, 4);
  // Arguments 1 to 4 are the corners in either order and 5 is the value applied to each cell. A
  // region that misses the grid changes nothing and prints nothing.
  if (CDS_Grid* grid = GridAt(index)) grid->OpRegion(Op, x1, y1, x2, y2, &args[5]);
}

template <int32_t Op>
void OpDisk(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t index = Arg_Int32(args, 0);
  // Centre and radius are read as reals, so a disk may be centred between cells, for example at
  // 2.5.
  double xm = Arg_Real(args, 1), ym = Arg_Real(args, 2), r = Arg_Real(args, 3);
  if (CDS_Grid* grid = GridAt(index)) grid->OpDisk(Op, xm, ym, r, &args[4]);
}

template <int32_t Op>
void OpGridRegion(RValue&, CInstance*, CInstance*, int, RValue* args) {
  // The grid being changed comes first, then the source, the source's two corners and last the
  // target corner. Both indices may name one grid, as CDS_Grid::OpGridRegion picks a walking order
  // that allows overlap.
  int32_t index = Arg_Int32(args, 0), sourceIndex = Arg_Int32(args, 1);
  int32_t x1 = Arg_Int32(args, 2), y1 = Arg_Int32(args, 3), x2 = Arg_Int32(args, 4), y2 = Arg_Int32(args, 5);
  int32_t x = Arg_Int32(args, 6), y = Arg_Int32(args, 7);
  CDS_Grid *grid, *source;
  if (TwoGrids(index, sourceIndex, &grid, &source)) grid->OpGridRegion(Op, source, x1, y1, x2, y2, x, y);
}

// The statistics over a rectangle and over a disk, by the operation they run.
struct RectArgs {
  // Members are initialised in the order declared here, which reads the arguments from left to
  // right. Building this before GridAt keeps the rule that arguments are read before the index is
  // checked.
  int32_t index, x1, y1, x2, y2;
  explicit RectArgs(RValue* args)
      : index(Arg_Int32(args, 0)),
        x1(Arg_Int32(args, 1)),
        y1(Arg_Int32(args, 2)),
        x2(Arg_Int32(args, 3)),
        y2(Arg_Int32(args, 4)) {}
};

// Takes up arguments 0 to 3, so a value to search for follows at args[4]; after RectArgs it is at
// args[5].
struct DiskArgs {
  int32_t index;
  double xm, ym, r;
  explicit DiskArgs(RValue* args)
      : index(Arg_Int32(args, 0)), xm(Arg_Real(args, 1)), ym(Arg_Real(args, 2)), r(Arg_Real(args, 3)) {}
};

void ds_grid_get_sum(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RectArgs a(args);
  // A rectangle that misses the grid sums to 0; a bad index leaves result unset by this routine.
  if (CDS_Grid* g = GridAt(a.index)) DS_ReturnReal(result, g->GetSum(a.x1, a.y1, a.x2, a.y2));
}

void ds_grid_get_mean(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RectArgs a(args);
  // Only number cells count, and with none of them the mean is 0.
  if (CDS_Grid* g = GridAt(a.index)) DS_ReturnReal(result, g->GetMean(a.x1, a.y1, a.x2, a.y2));
}

void ds_grid_get_max(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RectArgs a(args);
  // GetMax fills result itself, because the greatest cell may be a string. When the rectangle
  // misses the grid, result keeps what it held on entry.
  if (CDS_Grid* g = GridAt(a.index)) g->GetMax(&result, a.x1, a.y1, a.x2, a.y2);
}

void ds_grid_get_min(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RectArgs a(args);
  if (CDS_Grid* g = GridAt(a.index)) g->GetMin(&result, a.x1, a.y1, a.x2, a.y2);
}

void ds_grid_get_disk_sum(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  DiskArgs a(args);
  if (CDS_Grid* g = GridAt(a.index)) DS_ReturnReal(result, g->GetDiskSum(a.xm, a.ym, a.r));
}

void ds_grid_get_disk_mean(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  DiskArgs a(args);
  // As with the rectangle, the mean is 0 when the disk holds no number cells.
  if (CDS_Grid* g = GridAt(a.index)) DS_ReturnReal(result, g->GetDiskMean(a.xm, a.ym, a.r));
}

void ds_grid_get_disk_max(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  DiskArgs a(args);
  // A disk that covers no cell leaves result as it was, just as an empty rectangle does.
  if (CDS_Grid* g = GridAt(a.index)) g->GetDiskMax(&result, a.xm, a.ym, a.r);
}

void ds_grid_get_disk_min(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  DiskArgs a(args);
  if (CDS_Grid* g = GridAt(a.index)) g->GetDiskMin(&result, a.xm, a.ym, a.r);
}

// Searches: 0 exists (1/0), 1 the column, 2 the row of the first match.
template <int32_t What>
void ReturnFound(RValue& result, bool found, int32_t x, int32_t y) {
  // A match at (3, 5) gives 1, 3 or 5 depending on What; no match gives 0, -1 or -1.
  DS_ReturnReal(result, What == 0 ? (found ? 1 : 0) : (What == 1 ? x : y));
}

template <int32_t What>
void ValueRect(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  RectArgs a(args);
  // Left unset because FindValue writes both whether or not it finds a match.
  int32_t x, y;
  if (CDS_Grid* g = GridAt(a.index)) {
    // The search runs afresh for each built-in, so a script asking for both column and row walks
    // the rectangle twice.
    bool found = g->FindValue(a.x1, a.y1, a.x2, a.y2, &args[5], &x, &y);
    ReturnFound<What>(result, found, x, y);
  }
}

template <int32_t What>
void ValueDisk(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  DiskArgs a(args);
  int32_t x, y;
  if (CDS_Grid* g = GridAt(a.index)) {
    // The disk is searched column by column, so the match returned is the one with the lowest x,
    // then the lowest y, not the one nearest the centre.
    bool found = g->FindValueDisk(a.xm, a.ym, a.r, &args[4], &x, &y);
    ReturnFound<What>(result, found, x, y);
  }
}

void ds_grid_shuffle(RValue&, CInstance*, CInstance*, int, RValue* args) {
  if (CDS_Grid* g = GridAt(Arg_Int32(args, 0))) g->Shuffle();
}

void ds_grid_sort(RValue&, CInstance*, CInstance*, int, RValue* args) {
  int32_t index = Arg_Int32(args, 0), column = Arg_Int32(args, 1);
  bool ascending = Arg_Bool(args, 2);
  CDS_Grid* g = GridAt(index);
  if (g == nullptr) return;
  // Only a negative column is reported. One at or past the width goes on to CDS_Grid::Sort, which
  // returns without changing anything.
  if (column < 0) {
    DS_ReportError("ds_grid_sort: column %d is not a column of the grid", column);
    return;
  }
  // The direction multiplies each comparison, so -1 reverses the order while equal rows still keep
  // theirs.
  g->Sort(column, ascending ? 1 : -1);
}

void ds_grid_write(RValue& result, CInstance*, CInstance*, int, RValue* args) {
  // Write hands over its text, which DS_ReturnText copies into result and frees.
  if (CDS_Grid* g = GridAt(Arg_Int32(args, 0))) DS_ReturnText(result, g->Write());
}

void ds_grid_read(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
  int32_t index = Arg_Int32(args, 0);
  const char* text = Arg_Text(args, 1);
  // The third argument is optional, so argc is tested before args[2] is touched. A value of 0 or
  // less means the same as leaving it out.
  bool legacy = argc == 3 && Arg_Int32(args, 2) > 0;
  CDS_Grid* g = GridAt(index);
  // Without a text the grid is left as it is and nothing is reported here.
  if (g != nullptr && text != nullptr) DS_ReportDamagedText(g->Read(text, legacy));
}

// Each entry gives the script name, the routine and the least and greatest argument count. Ids
// follow registration order, so an entry inserted in the middle shifts those after it. ds_grid_set
// and ds_grid_get start in their checked forms.
const BuiltinDef kGridFunctions[] = {
    {"ds_grid_create", ds_grid_create, 2, 2, BUILTIN_FLAG_1},
    {"ds_grid_destroy", ds_grid_destroy, 1, 1, BUILTIN_FLAG_1},
    {"ds_grid_copy", ds_grid_copy, 2, 2, BUILTIN_FLAG_1},
    {"ds_grid_resize", ds_grid_resize, 3, 3, BUILTIN_FLAG_1},
    {"ds_grid_width", ds_grid_width, 1, 1, BUILTIN_FLAG_1},
    {"ds_grid_height", ds_grid_height, 1, 1, BUILTIN_FLAG_1},
    {"ds_grid_clear", ds_grid_clear, 2, 2, BUILTIN_FLAG_1},
    {"ds_grid_set", ds_grid_set, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_set_pre", ds_grid_set_pre, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_set_post", ds_grid_set_post, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_get", ds_grid_get, 3, 3, BUILTIN_FLAG_1},
    {"ds_grid_add", OpCell<DS_GRID_ADD>, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_multiply", OpCell<DS_GRID_MULTIPLY>, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_set_region", OpRegion<DS_GRID_SET>, 6, 6, BUILTIN_FLAG_1},
    {"ds_grid_add_region", OpRegion<DS_GRID_ADD>, 6, 6, BUILTIN_FLAG_1},
    {"ds_grid_multiply_region", OpRegion<DS_GRID_MULTIPLY>, 6, 6, BUILTIN_FLAG_1},
    {"ds_grid_set_disk", OpDisk<DS_GRID_SET>, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_add_disk", OpDisk<DS_GRID_ADD>, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_multiply_disk", OpDisk<DS_GRID_MULTIPLY>, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_set_grid_region", OpGridRegion<DS_GRID_SET>, 8, 8, BUILTIN_FLAG_1},
    {"ds_grid_add_grid_region", OpGridRegion<DS_GRID_ADD>, 8, 8, BUILTIN_FLAG_1},
    {"ds_grid_multiply_grid_region", OpGridRegion<DS_GRID_MULTIPLY>, 8, 8, BUILTIN_FLAG_1},
    {"ds_grid_get_sum", ds_grid_get_sum, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_get_max", ds_grid_get_max, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_get_min", ds_grid_get_min, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_get_mean", ds_grid_get_mean, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_get_disk_sum", ds_grid_get_disk_sum, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_get_disk_max", ds_grid_get_disk_max, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_get_disk_min", ds_grid_get_disk_min, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_get_disk_mean", ds_grid_get_disk_mean, 4, 4, BUILTIN_FLAG_1},
    {"ds_grid_value_exists", ValueRect<0>, 6, 6, BUILTIN_FLAG_1},
    {"ds_grid_value_x", ValueRect<1>, 6, 6, BUILTIN_FLAG_1},
    {"ds_grid_value_y", ValueRect<2>, 6, 6, BUILTIN_FLAG_1},
    {"ds_grid_value_disk_exists", ValueDisk<0>, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_value_disk_x", ValueDisk<1>, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_value_disk_y", ValueDisk<2>, 5, 5, BUILTIN_FLAG_1},
    {"ds_grid_shuffle", ds_grid_shuffle, 1, 1, BUILTIN_FLAG_1},
    {"ds_grid_sort", ds_grid_sort, 3, 3, BUILTIN_FLAG_1},
    {"ds_grid_write", ds_grid_write, 1, 1, BUILTIN_FLAG_1},
    {"ds_grid_read", ds_grid_read, 2, 3, BUILTIN_FLAG_1},
};

}  // namespace

// DS_RegisterFunctions calls this before DsGrid_BindAccessors, which replaces two of these entries
// by name.
void DsGrid_RegisterFunctions() { Builtins_Register(kGridFunctions); }

void DsGrid_BindAccessors(bool checked) {
  // The flag also steers the mixed-kind warning of the grid minimum and maximum, so it has to
  // change together with the two bindings.
  g_ChecksEnabled = checked ? 1 : 0;
  // Only these two names have a fast form; ds_grid_set_pre, ds_grid_set_post, ds_grid_add and
  // ds_grid_multiply report cells outside the grid in either mode.
  Function_Replace("ds_grid_set", checked ? ds_grid_set : ds_grid_set_fast);
  Function_Replace("ds_grid_get", checked ? ds_grid_get : ds_grid_get_fast);
}
