// Base64 and MD5 / SHA-1 digests of texts and files for game scripts.
#pragma once

void Services_RegisterDigestFunctions();
