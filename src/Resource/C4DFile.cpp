#include "Resource/C4DFile.h"

namespace Halvenmark::HalvenmarkC4D {

namespace {

C4DFile::Factory g_factory = nullptr;

} // namespace

C4DFile::~C4DFile() = default;

std::unique_ptr<C4DFile> C4DFile::Create()
{
    return g_factory ? g_factory() : nullptr;
}

void C4DFile::SetFactory(Factory factory)
{
    g_factory = factory;
}

} // namespace Halvenmark::HalvenmarkC4D
