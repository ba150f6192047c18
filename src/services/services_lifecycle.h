// End-of-run services of the store, social and online services.
#pragma once

// Writes the achievement cache to "achievementcache.dat" in the save area.
void AchievementCache_Save();
// Shuts the Steam layer down when it was started.
void Steam_Shutdown();
