// The video memory of the card behind the screens, for the system
// information a game can ask for.
#pragma once
#include <cstdint>

// The kernel's drivers of cards with memory of their own report its size in
// the card's device folder (mem_info_vram_total under drmRoot/cardN/device);
// the first card that reports one is taken, as every screen of a desktop is
// driven by one card. Without such a file the GL driver is asked where it
// tells (GL_NVX_gpu_memory_info). Returns 0 with *size in bytes, or 1 with
// *size 0 when no source says: cards sharing system memory and the software
// rasteriser have nothing to report. An adapter index outside the adapter
// list fails too.
int32_t Graphics_GetVideoMemory(int32_t adapter, uint64_t* size, const char* drmRoot = "/sys/class/drm");
