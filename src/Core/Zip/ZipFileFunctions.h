#pragma once

#include <ioapi.h>

namespace Halvenmark::Core {

// The zip library's table of file functions, filled from a class of static
// callbacks named after the slots (Open, Read, Write, Tell, Seek, Close,
// Error) that act on `opaque`: the archive reader and the archive writer
// each route the library's file access through their own object this way.
template <class Functions>
zlib_filefunc64_def MakeFileFunctions(void* opaque)
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &Functions::Open;
    functions.zread_file = &Functions::Read;
    functions.zwrite_file = &Functions::Write;
    functions.ztell64_file = &Functions::Tell;
    functions.zseek64_file = &Functions::Seek;
    functions.zclose_file = &Functions::Close;
    functions.zerror_file = &Functions::Error;
    functions.opaque = opaque;
    return functions;
}

} // namespace Halvenmark::Core
