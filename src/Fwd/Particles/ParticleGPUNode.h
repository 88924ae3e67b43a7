#pragma once

#include <cstdint>
#include <memory>

#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the particle family's render job: the pre-render job carries
// the particle capacity. The family's own jobs replace it.
struct ParticleGPURenderJob
{
    uint32_t m_particleCapacity = 0;
};

// Stand-in of the particle family's GPU particle-system root: its four
// render jobs, each created once. The family's own node replaces it.
class ParticleGPUNode : public Scenegraph::Node
{
public:
    // Creates the jobs that do not exist yet; a second call keeps them and
    // only stores the new capacity.
    void CreateRenderJobs(uint32_t particleCapacity)
    {
        for (auto* job : {&m_preRenderJob, &m_postRenderJob, &m_preLightingJob, &m_postLightingJob})
        {
            if (!*job)
                *job = std::make_unique<ParticleGPURenderJob>();
        }
        m_preRenderJob->m_particleCapacity = particleCapacity;
    }

    std::unique_ptr<ParticleGPURenderJob> m_preRenderJob;
    std::unique_ptr<ParticleGPURenderJob> m_postRenderJob;
    std::unique_ptr<ParticleGPURenderJob> m_preLightingJob;
    std::unique_ptr<ParticleGPURenderJob> m_postLightingJob;
};

} // namespace Halvenmark::Fwd
