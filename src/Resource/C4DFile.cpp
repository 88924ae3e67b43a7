#include "Resource/C4DFile.h"

namespace Halvenmark::HalvenmarkC4D {

namespace {

// The maker SetFactory installs; none until then.
C4DFile::Factory& InstalledC4DFileFactory()
{
    static C4DFile::Factory factory = nullptr;
    return factory;
}

} // namespace

C4DFile::~C4DFile() = default;

std::unique_ptr<C4DFile> C4DFile::Create()
{
    return InstalledC4DFileFactory() ? InstalledC4DFileFactory()() : nullptr;
}

void C4DFile::SetFactory(Factory factory)
{
    InstalledC4DFileFactory() = factory;
}

} // namespace Halvenmark::HalvenmarkC4D
