#pragma once

#include "Core/Zip/Unzipper.h"

namespace Halvenmark::Core {

class ZipEntryInput;
class ZipEntryOutput;

// The decompression step of reading an entry: the entry's deciphered raw
// data in, its bytes out, counted against its declared size. Data that ends
// early, runs long or is not valid deflate is Damaged; a refusing sink is
// WriteFailed. The size and CRC of what came out are checked by the caller.

// Raw deflate (no zlib header), the entry's whole stream.
UnzipError InflateEntry(ZipEntryInput& input, ZipEntryOutput& output);

// A stored entry: its data as it is.
UnzipError CopyStoredEntry(ZipEntryInput& input, ZipEntryOutput& output);

} // namespace Halvenmark::Core
