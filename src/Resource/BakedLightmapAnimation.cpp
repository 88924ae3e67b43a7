#include "Resource/BakedLightmapAnimation.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

BakedLightmapAnimation::~BakedLightmapAnimation() = default;

bool BakedLightmapAnimation::Load(Core::Stream& /*stream*/)
{
    HM_WARNING() << "baked lightmap animation not read: no reader is available";
    return false;
}

} // namespace Halvenmark::HalvenmarkResource
