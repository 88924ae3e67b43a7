#include "Resource/MDDFile.h"

#include "Base/LogMessage.h"

namespace Halvenmark::HalvenmarkResource {

MDDFile::~MDDFile() = default;

bool MDDFile::Load(const std::string& path)
{
    HM_WARNING() << "Error: unable to load point cache " << path << ": this build has no point-cache reader";
    return false;
}

uint64_t MDDFile::GetPositionCount() const
{
    if (m_numFrames <= 0 || m_numPoints <= 0)
        return 0;
    const uint64_t count = static_cast<uint64_t>(m_numFrames) * static_cast<uint64_t>(m_numPoints);
    return m_points.size() >= count * 3 ? count : 0;
}

} // namespace Halvenmark::HalvenmarkResource
