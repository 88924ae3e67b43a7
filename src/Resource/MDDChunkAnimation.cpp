#include "Resource/MDDChunkAnimation.h"

#include "Base/LogMessage.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::HalvenmarkResource {

MDDChunkAnimation::~MDDChunkAnimation() = default;

bool MDDChunkAnimation::Load(const std::string& path)
{
    HM_WARNING() << "Error: unable to load chunked point cache " << path
                 << ": this build has no chunked point-cache reader";
    return false;
}

Core::Matrix MDDChunkAnimation::BuildChunkMatrix(const float points[9])
{
    const Core::Vector3 a(points[0], points[1], points[2]);
    const Core::Vector3 b(points[3], points[4], points[5]);
    const Core::Vector3 c(points[6], points[7], points[8]);
    Core::Matrix out;
    Core::Vector3 u = b - a;
    if (u.Length() < 1e-9f)
    {
        out.SetTranslation(a.x, a.y, a.z);
        return out;
    }
    u = u / u.Length();
    Core::Vector3 v = c - a;
    v.Normalise();
    // Each axis is made from the ones before it, in this order; a zero
    // axis stays zero.
    Core::Vector3 n = Core::Vector3Cross(u, v);
    n.Normalise();
    Core::Vector3 w = Core::Vector3Cross(v, n);
    w.Normalise();
    Core::Vector3 t = Core::Vector3Cross(n, w);
    t.Normalise();
    out = Core::Matrix(t.x, t.y, t.z, 0.0f, w.x, w.y, w.z, 0.0f, n.x, n.y, n.z, 0.0f, a.x, a.y, a.z, 1.0f);
    return out;
}

bool MDDChunkAnimation::IsConsistent() const
{
    if (m_numFrames < 0 || m_numChunks < 0 || m_numPoints < 0)
        return false;
    const uint64_t frames = static_cast<uint64_t>(m_numFrames);
    const uint64_t chunks = static_cast<uint64_t>(m_numChunks);
    const uint64_t points = static_cast<uint64_t>(m_numPoints);
    if (m_bindPoints.size() < points * 3 || m_chunkIndices.size() < points ||
        m_chunkPoints.size() < frames * chunks * kFloatsPerChunkFrame)
        return false;
    for (uint64_t i = 0; i < points; ++i)
        if (m_chunkIndices[i] >= chunks)
            return false;
    return true;
}

} // namespace Halvenmark::HalvenmarkResource
