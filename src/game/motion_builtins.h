// The motion and placement built-ins of the game group (move_, place_,
// motion_, distance_to_, path_start/path_end and the mp_ family), and the
// collision and instance built-ins that follow them (collision_, instance_,
// position_ and the activation commands).
#pragma once

void Motion_RegisterFunctions();
void InstanceQuery_RegisterFunctions();
