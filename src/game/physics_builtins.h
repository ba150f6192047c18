// The physics built-ins (world, fixture templates, bodies, joints,
// particles), one family registered in that order.
#pragma once

void Physics_RegisterFunctions();
