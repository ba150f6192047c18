// The GUI-layer, device-pointer-to-GUI and application-surface built-ins of
// the service family: groups that the service registrar places in its order.
#pragma once

// display_get_dpi_x .. display_get_gui_height.
void GUI_RegisterDisplayFunctions();
// device_mouse_x_to_gui, device_mouse_y_to_gui.
void GUI_RegisterDeviceToGuiFunctions();
// application_surface_draw_enable .. application_get_position.
void GUI_RegisterAppSurfaceFunctions();
// A window position mapped to GUI coordinates through the window-to-GUI
// matrix, unrounded.
void Window_ToGui(float x, float y, float* outX, float* outY);
// The read-only variables browser_width and browser_height: the back
// buffer's size.
void GUI_RegisterVariables();
