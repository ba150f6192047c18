/*
 * Defines the shared package settings, which start at their declared defaults.
 */
#include "game/general_settings.h"

PackageFormatState g_PackageFormat;
