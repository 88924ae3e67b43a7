/*
 * Keeps one maker function: SetFactory replaces it, HasFactory tests it and Create calls it afresh
 * for each new reader.
 */
#include "Resource/SVGLoader.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// The maker SetFactory installs; none until then.
SVGLoader::Factory& InstalledSVGLoaderFactory()
{
    // Holding it inside the function keeps access independent of static initialisation order.
    static SVGLoader::Factory factory = nullptr;
    return factory;
}

} // namespace

SVGLoader::~SVGLoader() = default;

std::unique_ptr<SVGLoader> SVGLoader::Create()
{
    return InstalledSVGLoaderFactory() ? InstalledSVGLoaderFactory()() : nullptr;
}

bool SVGLoader::HasFactory()
{
    return InstalledSVGLoaderFactory() != nullptr;
}

void SVGLoader::SetFactory(Factory factory)
{
    InstalledSVGLoaderFactory() = factory;
}

} // namespace Halvenmark::HalvenmarkResource
