/*
 * Refuses every module after dropping whatever was held, so Play on the object answers false.
 */
#include "FXBase/Sound/SoundMod.h"

namespace Halvenmark::FXBase {

bool SoundMod::LoadModule(const std::string& /*fileName*/, uint32_t /*flags*/)
{
    FreeData();
    return false;
}

void SoundMod::FreeData()
{
    m_data.reset();
    m_dataSize = 0;
    m_module = 0;
}

} // namespace Halvenmark::FXBase
