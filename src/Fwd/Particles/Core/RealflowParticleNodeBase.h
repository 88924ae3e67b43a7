#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"
#include "Fwd/Particles/Core/RealflowData.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::HalvenmarkResource {

// What every Realflow particle node holds whatever draws it: the tracks it
// plays (not owned), its envelopes and colours, and the placements through
// which the tracks are replayed.
class RealflowParticleNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 233;
    static constexpr int32_t kDefaultMaxInstances = 30;
    static constexpr int32_t kDefaultParticleStep = 10;

    // One replay of the tracks: every particle step-th particle from
    // `m_firstParticle`, mirrored into the half space `m_mirrorAxis` points
    // at, scaled and moved to `m_origin`, on its own clock.
    struct Instance
    {
        Core::Vector3 m_origin;
        Core::Vector3 m_mirrorAxis;
        float m_scale = 1.0f;
        int32_t m_firstParticle = 0;
        float m_time = 0.0f;
    };
    static_assert(sizeof(Instance) == 36);

    RealflowParticleNode();
    ~RealflowParticleNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Shares the keyframes of every listed envelope and the particle set.
    void CopyTo(Scenegraph::BaseNode* target) override;

    const RealflowData::ParticleSet* m_realflowData = nullptr;
    Scenegraph::Envelope m_speed{"Speed", 1.0f};
    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_scaleFactor{"Scale Factor", 1.0f};
    Scenegraph::Envelope m_animStartTime{"Anim Start Time", 0.0f};
    Scenegraph::Envelope m_animEndTime{"Anim End Time", 10.0f};
    // Start, mid and end colour, RGBA each.
    float m_colours[12] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_maxInstances = kDefaultMaxInstances;
    int32_t m_particleStep = kDefaultParticleStep;
    std::vector<Instance> m_instances;
};

} // namespace Halvenmark::HalvenmarkResource
