// The built-in families of services this platform does not offer; each
// answers a fixed value (and logs that it is not supported where it says so).
#pragma once

// Advertising, clickable banners and rating.
void Services_RegisterAdvertising();
// The social-network names.
void Services_RegisterSocialNetwork();
// The phone live-tile names.
void Services_RegisterPhoneTiles();
// The console and store services: 155 names that answer -1.
void Services_RegisterPlatformStubs();
// The desktop live-tile, app-bar, sharing, charm and search names: a group of
// their own, registered right after the service family.
void Win8_InitFunctions();
