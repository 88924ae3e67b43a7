#include "Resource/FBXFile.h"

namespace Halvenmark::HalvenmarkFBX {

namespace {

FBXFile::Factory g_factory = nullptr;

} // namespace

FBXFile::~FBXFile() = default;

std::unique_ptr<FBXFile> FBXFile::Create()
{
    return g_factory ? g_factory() : nullptr;
}

void FBXFile::SetFactory(Factory factory)
{
    g_factory = factory;
}

} // namespace Halvenmark::HalvenmarkFBX
