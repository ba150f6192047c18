// The inverse of a 4x4 matrix (core/matrix.h: row vectors, translation in the
// last row), used to take the view area into the world transform's
// coordinates and by the cameras for their inverse matrices.
#pragma once

#include "core/matrix.h"

// Replaces m by its inverse and returns true; returns false and leaves m as
// it was when the determinant, in single precision, is exactly 0.
bool Matrix_Invert(Matrix& m);
