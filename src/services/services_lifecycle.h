// End-of-run services of the store, social and online services.
#pragma once

// Writes the achievement cache to its file in the save area
// (services/achievement_cache.h).
void AchievementCache_Save();
// Shuts the Steam layer down when it was started.
void Steam_Shutdown();
