#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Inputs/ObjectNodeInput.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Particles/Core/ObjectCollisionDatabase.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Draws particles to the surfaces of linked objects: every force pass it
// gathers the objects' triangles into a collision database, and each
// particle within the radius of its nearest surface point is pulled to it
// and, by the stickiness, takes on the surface's motion. Takes part only
// while a linked object is in its time window. Render thread only.
class ParticleGPUMeshAttractorNode : public ParticleGPUAffectorNode
{
public:
    static constexpr const char* kShaderName = "ParticleMeshAttractorShader";
    static constexpr const char* kTechnique = "GenerateAffectorVelocities";
    static constexpr float kApplyOrder = 9000.0f;
    static constexpr int32_t kMaxObjectLinks = 1000;
    // Below this weight the pass does nothing.
    static constexpr float kMinWeight = 0.0001f;
    // Below this stickiness the surface does not hold particles at all.
    static constexpr float kMinStickiness = 0.001f;
    static constexpr float kLooseStickiness = 1000000.0f;
    static constexpr float kBaryRandomness = 0.96f;
    // The alpha test of the surface texture is off.
    static constexpr float kNoAlphaThreshold = -1.0f;

    ParticleGPUMeshAttractorNode();
    ~ParticleGPUMeshAttractorNode() override;

    // "Object Nodes", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The node's own, then "Randomness", "Radius", "Velocity Scale",
    // "Weight", "Stickiness", "Colour Weight".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    void ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers) override;
    float GetApplyOrder() const override { return kApplyOrder; }
    bool NeedsProceduralPass() const override { return m_useColours != 0; }
    // Whether a linked object (or its time owner) is in its time window at
    // the context's time.
    bool IsActiveFor(RenderContext& ctx) override;

    // The value bound as "STICKINESS" for a stickiness setting.
    static float StickinessParameter(float stickiness);
    BaseShader* GetDefaultShader() const { return m_defaultShader.Get(); }
    const ObjectCollisionDatabase& GetCollisionDatabase() const { return m_collisionDatabase; }

    ObjectNodeInput m_objectNodesInput{"Object Nodes", kMaxObjectLinks};

    Scenegraph::Envelope m_randomness{"Randomness", 0.0f};
    Scenegraph::Envelope m_radius{"Radius", 1.0f};
    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 1.0f};
    Scenegraph::Envelope m_weight{"Weight", 1.0f};
    Scenegraph::Envelope m_stickiness{"Stickiness", 1.0f};
    // Carried for the document; no pass reads it.
    Scenegraph::Envelope m_colourWeight{"Colour Weight", 1.0f};

    // Carried for the document; no pass reads it.
    int32_t m_spawnMode = 1;
    int32_t m_useColours = 0;
    // 0 add, 1 blend, 2 max.
    int32_t m_blendMode = 0;
    // The wrapper's "Shader" effect, else the shared one; not owned.
    BaseShader* m_activeShader = nullptr;

private:
    void BindAttraction(BaseShader& shader, const ObjectGeometryDesc& mesh, ParticleBufferSet& buffers);

    SharedRef<BaseShader> m_defaultShader;
    ObjectCollisionDatabase m_collisionDatabase;
};

} // namespace Halvenmark::Fwd
