#include "Resource/SVGLoader.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

SVGLoader::Factory g_factory = nullptr;

} // namespace

SVGLoader::~SVGLoader() = default;

std::unique_ptr<SVGLoader> SVGLoader::Create()
{
    return g_factory ? g_factory() : nullptr;
}

void SVGLoader::SetFactory(Factory factory)
{
    g_factory = factory;
}

} // namespace Halvenmark::HalvenmarkResource
