/*
 * Holds the one shader failure record that the header's references alias.
 */
#include "graphics/shader_error.h"

ShaderErrorState g_ShaderErrorState;
