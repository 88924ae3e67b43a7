#pragma once

#include "Core/File/AtomicFile.h"

namespace Halvenmark::TestSupport {

// Atomic files use named temporary files for the scope, as on a file system
// without unnamed ones: what a killed writer leaves there can be tested.
class NamedTemporaries
{
public:
    NamedTemporaries() { Core::AtomicFile::UseNamedTemporaries(true); }
    ~NamedTemporaries() { Core::AtomicFile::UseNamedTemporaries(false); }
    NamedTemporaries(const NamedTemporaries&) = delete;
    NamedTemporaries& operator=(const NamedTemporaries&) = delete;
};

} // namespace Halvenmark::TestSupport
