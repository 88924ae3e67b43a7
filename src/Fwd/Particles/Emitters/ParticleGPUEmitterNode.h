#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUNode;

// The colour an emission pass starts its particles with, from the first
// usable "Colour Control Nodes" connection.
struct EmissionColour
{
    Core::Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_mode = 0;
    float m_parameter = 1.0f;
    D3D11::Texture* m_texture = nullptr;
};

// How many particles one emission may write this step, from the budget and
// the rate; the accumulator keeps the fractions from step to step.
struct EmissionBudget
{
    int32_t m_maxCount = 0;
    uint32_t m_budget = 0;
    int32_t m_frameEmissionCount = 0;
};

// The base of every particle emitter: its budget, fades and material
// envelopes, its colour inputs, the material record it gives the system,
// its per-emitter GPU counters, and the emission-count protocol through
// which an emission pass claims free particle slots. Each emitter kind adds
// its shape and its emission program.
class ParticleGPUEmitterNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 419;
    static constexpr uint32_t kCounterElements = 4;

    enum ColourSelectionMode : int32_t
    {
        kInputColour = 0,
        kSelectedSingleColour = 1,
        kEmissionTime = 2,
        kRandomColour = 3,
    };

    ParticleGPUEmitterNode();
    ~ParticleGPUEmitterNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    void ResetTransformPaths(Scenegraph::BaseNode* parent) override;
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    virtual void EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers);
    // Spawns at the particles of the (source slot, free slot) pairs of
    // `sourceList`, dispatched indirectly with `arguments`; only emitters
    // that can emit from particles do anything.
    virtual void EmitFromParticles(RenderContext& ctx, ParticleBufferSet& buffers, D3D11::StructuredBuffer* sourceList,
                                   D3D11::DrawIndirectArgumentBuffer* arguments);
    virtual bool CanEmitFromParticles() const { return false; }
    // Takes the next material slots of the system; false when the table is
    // full, and the emitter must then sit the step out.
    virtual bool AddMaterials(ParticleBufferSet& buffers);
    virtual void GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers);
    virtual bool IsReadyToEmit(RenderContext& ctx);
    virtual void UpdateSortValue(RenderContext& ctx, ParticleBufferSet& buffers);
    virtual float GetLife() const { return 1.0f; }
    virtual bool RunsInPass(int32_t pass) const { return pass == 1; }
    virtual uint32_t GetEmitCount(const ParticleBufferSet& buffers) const;
    virtual bool WriteMaterial(ParticleBufferSet& buffers);
    // For emitters with a life of their own: the base's material entry with
    // that life in its emitter-life place.
    bool WriteMaterialWithLife(ParticleBufferSet& buffers, float life);
    // Takes the emitter's material slot through WriteMaterial and adds the
    // life randomness in the entry's free value.
    bool AddMaterialsWithLife(ParticleBufferSet& buffers, float life, float lifeRandomness);
    // Binds the particle streams an emission pass writes and the respawn
    // list it reads.
    static void BindEmissionStreams(ParticleBufferSet& buffers, BaseShader& shader);

    // Whether the system selects the emitter for its steps at all.
    bool IsSelectedForSteps() const { return m_maxParticleCount.m_currentValue > kSelectionThreshold; }

    // Prepares one emission dispatch and answers the counter buffer the
    // emission technique reads (null without a device); the caller gives it
    // back to the render-target cache after its dispatch.
    D3D11::StructuredBuffer* BeginEmission(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader* shader,
                                           float rate);
    // The same counter, lent: it goes back to the cache when the lease ends.
    D3D11::StructuredBufferLease LeaseEmission(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader* shader,
                                               float rate);
    // Binds the emission counter and streams and runs the selected emission
    // technique over `count` new particles: directly for a few groups, else
    // through the arguments the counter pass wrote.
    void DispatchEmission(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, uint32_t count);
    // The dispatch alone, for emitters that bind their own views.
    void DispatchEmissionGroups(RenderContext& ctx, BaseShader& shader, uint32_t count);
    // The selected technique over every particle slot, folded into rows past
    // one axis of groups ("DISPATCHGROUPCOUNT" the row length).
    static void DispatchOverSlots(RenderContext& ctx, BaseShader& shader, uint32_t capacity);
    // The follow pass's parent-transform parameters ("Parent Transform
    // Weight", `randomness` and the life curve's coefficients), then the
    // technique over every slot.
    void DispatchFollowPass(RenderContext& ctx, ParticleBufferSet& buffers, BaseShader& shader, float randomness,
                            const float (&lifeCoefficients)[4]);
    void BindEmissionColour(RenderContext& ctx, BaseShader* shader);
    EmissionColour ResolveEmissionColour(const RenderContext& ctx) const;
    // Steps 2 to 4 of an emission: budget, particles due, accumulator.
    EmissionBudget AdvanceEmissionBudget(float timeStep, float rate, uint32_t capacity);

    // The emission counter lives while the emitter is selected; releasing it
    // also clears the accumulator and the high-water mark.
    D3D11::StructuredBuffer* EnsureEmissionCounter();
    void ReleaseEmissionCounter();

    // Previous := last, last := the local transform (previous := last again
    // at the start of the timeline).
    void AdvanceEmissionMatrices(const RenderContext& ctx);

    Scenegraph::NodeInput m_colourControlNodes{"Colour Control Nodes", Core::kManyLinkInput};

    Scenegraph::Envelope m_emitterActive{"Emitter Active", 1.0f};
    Scenegraph::Envelope m_maxParticleCount{"Max Particle Count", 1000000.0f};
    Scenegraph::Envelope m_parentTransformWeight{"Parent Transform Weight", 0.0f};
    Scenegraph::Envelope m_emitterSortKey{"Emitter Sort Key", 0.0f};
    Scenegraph::Envelope m_fadeInTime{"Fade In Time", 0.1f};
    Scenegraph::Envelope m_fadeOutTime{"Fade Out Time", 0.9f};
    Scenegraph::Envelope m_fadeFalloffCoefficient{"Fade Falloff Coefficient", 1.0f};
    Scenegraph::Envelope m_numParticlesActive{"Num Particles Active", 0.0f};
    Scenegraph::Envelope m_materialRed{"Material Red", 1.0f};
    Scenegraph::Envelope m_materialGreen{"Material Green", 1.0f};
    Scenegraph::Envelope m_materialBlue{"Material Blue", 1.0f};
    Scenegraph::Envelope m_materialAlpha{"Material Alpha", 1.0f};
    Scenegraph::Envelope m_materialDiffuse{"Material Diffuse", 1.0f};
    Scenegraph::Envelope m_materialEmissiveness{"Material Emissiveness", 0.0f};
    Scenegraph::Envelope m_lifeColourAffectorWeight{"Life Colour Affector Weight", 1.0f};
    Scenegraph::Envelope m_particleScale{"Particle Scale", 1.0f};
    Scenegraph::Envelope m_dofAmount{"Dof Amount", 1.0f};
    Scenegraph::Envelope m_density{"Density", 20.0f};
    Scenegraph::Envelope m_temperature{"Temperature", 1700.0f};
    Scenegraph::Envelope m_coolingRate{"Cooling Rate", 2000.0f};
    Scenegraph::Envelope m_densityDecay{"Density Decay", 0.2f};
    Scenegraph::Envelope m_sparkleAmount{"Sparkle Amount", 0.0f};
    Scenegraph::Envelope m_colourSelectionParameter{"Colour Selection Parameter", 0.0f};

    // Set by the system's gathering; not owned.
    ParticleGPUEmitterNode* m_parentEmitter = nullptr;
    Scenegraph::BaseNode* m_eventNode = nullptr;
    ParticleGPUNode* m_system = nullptr;

    // Tells emitters apart in an order that does not hang on where the heap
    // put them: the order in which they were made, which a loaded document
    // repeats in every run. The system numbers its materials in this order.
    const uint64_t m_creationOrder;
    uint32_t m_materialIndex = 0;
    // The particle count the emitter may occupy beyond its own limit, set
    // by an event that moves particles into its material (0: none); the
    // renderers bound their per-emitter work by the larger of the two.
    uint32_t m_particleExtent = 0;
    float m_sortValue = 0.0f;
    int32_t m_respawnEnabled = 1;
    int32_t m_colourSelectionMode = kInputColour;
    float m_emissionAccumulator = 0.0f;
    uint32_t m_frameEmissionCount = 0;
    uint32_t m_budgetHighWaterMark = 0;
    // Written by the system's metrics from the read-back counts.
    float m_activeParticleCount = 0.0f;

    D3D11::StructuredBufferLease m_emissionCounter;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_indirectArguments;
    Core::Matrix m_previousEmissionMatrix;
    Core::Matrix m_lastEmissionMatrix;
    // The 1 x 1 white texture all emitters share.
    SharedRef<D3D11::Texture> m_whiteTexture;
    Core::Ref<Core::RefCounter> m_gizmoObject;

    static constexpr float kSelectionThreshold = 0.5f;
    static constexpr float kDefaultEmitterLife = 5.0f;

    // What the emitter kinds' emission and follow passes share.
    static constexpr uint32_t kGroupSize = ShaderStructures::kParticleGroupSize;
    // Below this many groups the CPU's count is dispatched directly.
    static constexpr uint32_t kDirectDispatchGroups = 4;
    // "Emitter Active" from which an emitter emits, and the lower one from
    // which it still moves the particles it follows.
    static constexpr float kEmitActiveThreshold = 0.5f;
    static constexpr float kFollowActiveThreshold = 0.05f;
    // A follow weight or velocity up to this moves nothing.
    static constexpr float kFollowThreshold = 0.0001f;
    // Before this time the previous emission matrix is the last one, so that
    // the first frame shows no motion.
    static constexpr float kMatrixResetTime = 0.01f;

    // The emitter's transform relative to the particle system.
    static Core::Matrix RelativeTo(const Core::Matrix& emitterWorld, const Core::Matrix& systemWorld)
    {
        Core::Matrix inverse;
        inverse.Invert(systemWorld, false);
        return emitterWorld * inverse;
    }
};

} // namespace Halvenmark::Fwd
