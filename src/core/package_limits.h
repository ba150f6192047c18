// Fixed ceilings on what a game package may ask the loader to make. A count
// read from a package is checked against what its chunk can hold and against
// these ceilings before anything is sized by it; a package that asks for more
// is refused at load with a message.
#pragma once
#include <cstdint>

// Global or instance variable slots. Every instance and the global object
// hold one value per slot, so the ceiling keeps one record at 1 MiB.
constexpr int32_t kPackageMaxVariableSlots = 1 << 16;
// Slots a variable chunk may count beyond its own records (the compiler may
// reserve a few that no record names).
constexpr int32_t kPackageVariableSlotAllowance = 256;
// Instances placed in one room by the package, and in all its rooms
// together (rooms may share one list, so the file's size alone does not
// bound them).
constexpr uint32_t kPackageMaxRoomInstances = 1u << 20;
constexpr uint64_t kPackageMaxAllRoomInstances = 1u << 22;
// Legacy tiles of one room and of all rooms together, for the same reason.
constexpr uint32_t kPackageMaxRoomTiles = 1u << 20;
constexpr uint64_t kPackageMaxAllRoomTiles = 1u << 22;
// Physics points and event slots (an event list holds a slot for every
// number up to its largest) of all objects together.
constexpr uint32_t kPackageMaxObjectEntries = 1u << 24;
// Rooms of a package.
constexpr uint32_t kPackageMaxRooms = 1u << 16;
