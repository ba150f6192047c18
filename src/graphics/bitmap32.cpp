#include "graphics/bitmap32.h"

CBitmap32::~CBitmap32() = default;
