#include "Resource/IESLightFile.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

bool IESLightFile::Load(const std::string& path)
{
    HM_WARNING() << "IESLightFile: no IES reader in this build; not loaded: " << path;
    return false;
}

} // namespace Halvenmark::HalvenmarkResource
