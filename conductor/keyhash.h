// SHA-256 of a request body, for the keys of a window's documents.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the 64 lower-case hex digits of the SHA-256 of the bytes and a
// terminator into `hex` (65 bytes).
void CD_Sha256Hex(const void *data, size_t length, char hex[65]);
