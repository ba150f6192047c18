// The camera and view built-ins: scripts create, configure, apply and query
// cameras, and read or write the camera, visibility, port and surface of the
// current room's view slots.
#pragma once

// Registers the 47 camera_* and view_* built-ins. The start-up registers them
// before the package is read, ahead of every group of InitTSLFunctions, so
// their ids come first.
void Camera_RegisterFunctions();
