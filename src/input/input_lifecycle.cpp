#include "input/input_lifecycle.h"

#include "input/input_services.h"

void IO_Init() { IO_Clear(); }

void IO_End() {}

void MainWindow_Create(int32_t width, int32_t height) {}

void MainWindow_Destroy(void* window) {
  if (window && window == g_hWnd) g_hWnd = nullptr;
}

void InputQuery_FreeTable() {}
