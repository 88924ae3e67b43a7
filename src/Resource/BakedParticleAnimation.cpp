#include "Resource/BakedParticleAnimation.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

BakedParticleAnimation::~BakedParticleAnimation() = default;

bool BakedParticleAnimation::Load(Core::Stream& /*stream*/)
{
    HM_WARNING() << "baked particle animation not read: no reader is available";
    return false;
}

} // namespace Halvenmark::HalvenmarkResource
