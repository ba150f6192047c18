// Fillers of the hooks whose routines read the runner's own state (the
// command line, the options, the frame tick) or join two subsystems that do
// not see each other (graphics and io, graphics and input).
#pragma once

// The file group reads the command line's parameters.
void Runner_InstallFileParameters();
// The constants registry finds resources by name, one kind after another,
// and registers the subsystems' constant tables with the built-in set.
void Runner_RegisterNameFinders();
// The buffer built-ins read and write surfaces and copy vertex buffers.
void Runner_InstallBufferGraphicsHooks();
// The devices' window positions come from the input state.
void Runner_InstallWindowDevicePositions();
// Window cursors show only while the game's show-cursor option is on.
void Runner_InstallCursorShownQuery();
// The debug overlay: its switches are the command line's, its font the
// built-in one, its panel names the game and its clicks are the first mouse
// button of the first device.
void Runner_InstallDebugOverlayHooks();
// The device's frame pacing follows the frame tick's rate and holds off
// while a display change is about to reset the device.
void Runner_InstallFramePacingSource();
// Sound fades count their steps in the game's frames.
void Runner_InstallSoundFrameRate();
