#include "Resource/FBXFile.h"

namespace Halvenmark::HalvenmarkFBX {

namespace {

// The maker SetFactory installs; none until then.
FBXFile::Factory& InstalledFBXFileFactory()
{
    static FBXFile::Factory factory = nullptr;
    return factory;
}

} // namespace

FBXFile::~FBXFile() = default;

std::unique_ptr<FBXFile> FBXFile::Create()
{
    return InstalledFBXFileFactory() ? InstalledFBXFileFactory()() : nullptr;
}

void FBXFile::SetFactory(Factory factory)
{
    InstalledFBXFileFactory() = factory;
}

} // namespace Halvenmark::HalvenmarkFBX
