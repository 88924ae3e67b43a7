/*
 * Lets a block of memory be read and repositioned as an input stream without copying it, so the
 * block must outlive the buffer; both archive openers fail without touching their source.
 */
#include "Resource/ABC/AbcArchive.h"

#include <istream>

namespace Halvenmark::HalvenmarkABC {

MemoryStreamBuffer::MemoryStreamBuffer(const char* begin, const char* end)
{
    // The cast is there because setg takes non-const pointers; no put area is set, so stream
    // output cannot reach the bytes.
    char* first = const_cast<char*>(begin);
    setg(first, first, const_cast<char*>(end));
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                         std::ios_base::openmode which)
{
    if (!(which & std::ios_base::in))
        return pos_type(off_type(-1));
    char* target = nullptr;
    if (direction == std::ios_base::beg)
        target = eback() + offset;
    else if (direction == std::ios_base::cur)
        target = gptr() + offset;
    else
        target = egptr() + offset;
    // A position outside the block is refused rather than set.
    if (target < eback() || target > egptr())
        return pos_type(off_type(-1));
    // In a 100-byte block, -4 from the end lands at 96, and 100 is still valid as the end
    // position.
    setg(eback(), target, egptr());
    return pos_type(target - eback());
}

MemoryStreamBuffer::pos_type MemoryStreamBuffer::seekpos(pos_type position, std::ios_base::openmode which)
{
    return seekoff(off_type(position), std::ios_base::beg, which);
}

std::unique_ptr<AbcArchive> OpenAbcArchive(std::istream& /*stream*/, std::string& error)
{
    error = "no Alembic storage backend in this build";
    return nullptr;
}

std::unique_ptr<AbcArchive> OpenAbcArchive(const std::string& /*fileName*/, std::string& error)
{
    error = "no Alembic storage backend in this build";
    return nullptr;
}

} // namespace Halvenmark::HalvenmarkABC
