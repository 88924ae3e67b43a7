#include "Resource/CubeLUTFile.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

bool CubeLUTFile::Load(const std::string& path)
{
    HM_WARNING() << "CubeLUTFile: no LUT reader in this build; not loaded: " << path;
    return false;
}

} // namespace Halvenmark::HalvenmarkResource
