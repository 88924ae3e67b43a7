#include "Fwd/Render/RenderJob.h"

namespace Halvenmark::Fwd {

void RenderJob::Execute(RenderContext&, RenderManager*) {}

int32_t RenderJob::GetSortKey(Scenegraph::RenderJob* job)
{
    // Unsigned arithmetic gives the two's-complement wrap of the signed
    // sum without overflowing a signed integer.
    const uint32_t key = static_cast<uint32_t>(job->m_insertionIndex) +
                         100u * static_cast<uint32_t>(job->GetOrder());
    return static_cast<int32_t>(key);
}

int32_t RenderJob::CompareRenderJobs(RenderJob* a, RenderJob* b)
{
    const int32_t ka = GetSortKey(a);
    const int32_t kb = GetSortKey(b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

} // namespace Halvenmark::Fwd
