#pragma once

// The archive peer behind plain functions: its header is named like the
// container library's own, so it is compiled apart from the engine's headers.

#include <cstddef>

namespace HalvenmarkBench {

struct LibzipArchive;

// Opens and indexes an archive; entries are deciphered with the password.
LibzipArchive* LibzipOpen(const char* path, const char* password);
// Opens the named entry, reads up to capacity bytes of it and closes it;
// the bytes read, or -1 when the entry is missing or unreadable.
long LibzipReadEntry(LibzipArchive* archive, const char* name, void* buffer, size_t capacity);
void LibzipClose(LibzipArchive* archive);

} // namespace HalvenmarkBench
