/*
 * Wraps a libzip handle in an opaque struct, so that callers open an archive once, read entries by
 * name and close it without seeing a libzip type.
 */
#include "LibzipPeer.h"

#include <zip.h>

namespace HalvenmarkBench {

struct LibzipArchive
{
    zip_t* archive;
};

LibzipArchive* LibzipOpen(const char* path, const char* password)
{
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_RDONLY, &error);
    if (!archive)
        return nullptr;
    zip_set_default_password(archive, password);
    return new LibzipArchive{archive};
}

long LibzipReadEntry(LibzipArchive* archive, const char* name, void* buffer, size_t capacity)
{
    zip_file_t* file = zip_fopen(archive->archive, name, 0);
    if (!file)
        return -1;
    // A failed zip_fread yields -1, which passes through as the same result as a missing entry.
    const zip_int64_t n = zip_fread(file, buffer, capacity);
    zip_fclose(file);
    return static_cast<long>(n);
}

void LibzipClose(LibzipArchive* archive)
{
    if (!archive)
        return;
    zip_close(archive->archive);
    delete archive;
}

} // namespace HalvenmarkBench
