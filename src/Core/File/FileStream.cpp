/*
 * Closes on destruction whatever the stream still holds open.
 */
#include "Core/File/FileStream.h"

namespace Halvenmark::Core {

FileStream::~FileStream()
{
    Close();
}

} // namespace Halvenmark::Core
