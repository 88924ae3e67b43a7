#include "Resource/BakedSurfaceNet.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

BakedSurfaceNet::~BakedSurfaceNet() = default;

bool BakedSurfaceNet::Load(Core::Stream& /*stream*/)
{
    HM_WARNING() << "baked meshing animation not read: no reader is available";
    return false;
}

} // namespace Halvenmark::HalvenmarkResource
