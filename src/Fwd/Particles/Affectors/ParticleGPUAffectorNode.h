#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class EditorObjectRenderer;
class ParticleBufferSet;
class ParticleGPUEmitterNode;

// The base of every particle affector: a node below a particle system (or a
// trail renderer, or a field) that changes the particles by compute work
// over the system's buffers. It restricts the work to chosen emitters,
// supplies per-particle falloff weights from a linked distance graph, binds
// the particle buffers by their semantics and dispatches one thread per
// particle slot. Render thread only.
class ParticleGPUAffectorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 421;
    static constexpr float kDefaultApplyOrder = 1000.0f;
    // Distance outside the falloff graph's surface at which a particle's
    // weight reaches 1.
    static constexpr float kFalloffWeightRadius = 0.1f;
    static constexpr uint32_t kEmitterMaskBits = 64;
    static constexpr const char* kFalloffShaderName = "ParticleAffectorFalloffShader";
    static constexpr const char* kFalloffTechnique = "GenerateFalloffWeights";

    // The folded grid of a dispatch over the particle slots.
    struct DispatchGrid
    {
        uint32_t m_groups = 0;
        uint32_t m_rows = 1;
    };

    ParticleGPUAffectorNode();
    ~ParticleGPUAffectorNode() override;
    ParticleGPUAffectorNode(const ParticleGPUAffectorNode&) = delete;
    ParticleGPUAffectorNode& operator=(const ParticleGPUAffectorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // "Affected Emitters", then "Procedural Falloff", then the node's own.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // The affector's work in the force and post-integration passes.
    virtual void ApplyForces(RenderContext&, ParticleBufferSet&) {}
    virtual void FinishProceduralPass(RenderContext&, ParticleBufferSet&) {}
    virtual void ApplyCollisions(RenderContext&, ParticleBufferSet&) {}
    virtual void ApplyAtEmission(RenderContext&, ParticleBufferSet&) {}
    // Sort key within a pass, ascending.
    virtual float GetApplyOrder() const { return kDefaultApplyOrder; }
    // Pass 0 emission, 1 force, 2 post-integration, 3 collision.
    virtual bool RunsInPass(int32_t pass) const { return pass == 1; }
    virtual bool NeedsProceduralPass() const { return false; }
    virtual void PrepareApply(RenderContext&, ParticleBufferSet&) {}
    virtual void FinishApply(RenderContext&, ParticleBufferSet&) {}
    // The last veto before the affector is selected for passes 1-3.
    virtual bool IsActiveFor(RenderContext&) { return true; }
    virtual void GenerateTrailVelocities(RenderContext&, D3D11::StructuredBuffer*, D3D11::StructuredBuffer*) {}
    virtual void GenerateField2DVelocities(RenderContext&, D3D11::RenderTarget*) {}
    virtual void GenerateField3DVelocities(RenderContext&, D3D11::VolumeTexture*) {}

    // One bit per emitter material index from "Affected Emitters" and the
    // emitter above; all ones when no bit is set.
    uint64_t GetEmitterMask() const;
    // The grid over `maxParticles` slots, 64 a group, the group count
    // halved (rounding up) into doubled rows while it exceeds 65535.
    static DispatchGrid GetDispatchGrid(uint32_t maxParticles);
    // The emitter mask and the standard buffer semantics; a semantic the
    // shader lacks is skipped.
    void BindParticleBuffers(ParticleBufferSet& buffers, BaseShader& shader);
    // Falloff weights first when a graph root is linked, then the shader's
    // selected technique once per particle slot.
    void DispatchOverParticles(ParticleBufferSet& buffers, RenderContext& ctx, BaseShader& shader);
    // "MASKTEXTURE" and "MASKTEXTURETRANSFORM" from an image-node input.
    void BindMaskTexture(BaseShader& shader, Core::NodeInput* input);
    // Of the input's linked nodes, the last active modulator binds its
    // record and texture; the enabled semantic says whether it had a
    // texture (false without a modulator). Answers the same.
    bool BindModulator(Core::NodeInput* modulatorInput, RenderContext& ctx, BaseShader& shader,
                       const char* recordSemantic, const char* textureSemantic, const char* enabledSemantic);
    // The falloff spheres at the node's world transform.
    void DrawFalloffGizmo(Scenegraph::RenderContext& ctx, float innerRadius, float outerRadius);
    // 1 / max(length, 1e-6) of each of the three axis rows.
    static Core::Vector3 GetInverseAxisScales(const Core::Matrix& transform);

    bool AreFalloffWeightsValid() const { return m_falloffWeightsValid; }
    D3D11::Texture* GetDefaultMaskTexture() const { return m_defaultMaskTexture.Get(); }
    BaseGeometry* GetFieldGeometry() const { return m_fieldGeometry.Get(); }
    BaseShader* GetFalloffTemplateShader() const { return m_falloffTemplateShader.Get(); }
    GeneratedProceduralShader& GetFalloffShader() { return m_falloffShader; }

    Scenegraph::NodeInput m_proceduralFalloffInput{"Procedural Falloff", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_affectedEmittersInput{"Affected Emitters", Core::kManyLinkInput};
    float m_lifeEffectCoeffs[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The nearest emitter above, set by the owning system's gathering; not
    // owned.
    ParticleGPUEmitterNode* m_parentEmitter = nullptr;

protected:
    // The editor overlay's renderer, made on first use.
    EditorObjectRenderer& GetEditorRenderer();
    // The colour the affectors draw their shapes in on the overlay.
    static inline const Core::Vector4 kShapeColour{0.8f, 0.8f, 1.0f, 0.7f};

private:
    void GenerateFalloffWeights(ParticleBufferSet& buffers, RenderContext& ctx, const DispatchGrid& grid);

    bool m_falloffWeightsValid = false;
    GeneratedProceduralShader m_falloffShader;
    SharedRef<D3D11::Texture> m_defaultMaskTexture;
    SharedRef<BaseGeometry> m_fieldGeometry;
    std::unique_ptr<EditorObjectRenderer> m_editorRenderer;
    SharedRef<BaseShader> m_falloffTemplateShader;
    // The falloff text the graph code goes in front of.
    SharedRef<BaseShader> m_falloffGraphTemplate;
};

} // namespace Halvenmark::Fwd
