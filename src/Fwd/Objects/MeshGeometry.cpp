#include "Fwd/Objects/MeshGeometry.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Fwd {

uint32_t MeshGeometry::GetElementCount(int32_t level) const
{
    if (level >= 0 && static_cast<size_t>(level) < m_levelElementCounts.size())
        return m_levelElementCounts[static_cast<size_t>(level)];
    HM_WARNING() << "Invalid subdivision level";
    return m_levelElementCounts.empty() ? 0u : m_levelElementCounts[0];
}

} // namespace Halvenmark::Fwd
