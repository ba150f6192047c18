#include "input/input_lifecycle.h"

#include "input/input_services.h"

void Input_Init() { Input_Clear(); }

void Input_End() {}

void MainWindow_Create(int32_t width, int32_t height) {}

void MainWindow_Destroy(void* window) {
  if (window && window == g_hWnd) g_hWnd = nullptr;
}

void InputQuery_FreeTable() {}
