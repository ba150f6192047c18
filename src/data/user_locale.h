// The user's default locale as a locale object, for the case mapping of texts
// and the date texts. The process-wide locale stays "C": callers pass this
// object to the *_l functions instead of switching the locale of the process.
#pragma once
#include <locale.h>

// Made on first use from the environment (LC_ALL, LC_*, LANG); when the
// environment names a locale the system does not have, "C.UTF-8", and failing
// that "C". Never null.
locale_t UserLocale_Get();
