// Instances and their skeleton states: the state an instance of a skeleton
// sprite shows (made on first use, remade when its sprite changes), freed
// and copied with the instance, and the hooks through which the skeleton
// code reaches the game (steps per second, the instance being drawn, its
// events).
#pragma once

class CInstance;
class CSkeletonInstance;

// The instance's state; null when its sprite is not a skeleton sprite with
// data.
CSkeletonInstance* Instance_GetSkeleton(CInstance* instance);
// Frees the instance's state.
void Instance_FreeSkeleton(CInstance* instance);
// The destination takes a copy of the source's state (or none).
void Instance_CopySkeleton(CInstance* destination, const CInstance* source);
// Steps per second as skeleton frames count them.
double Skeleton_FramesPerSecond();

void SkeletonInstances_InstallHooks();
bool SkeletonInstances_HooksFilled();
