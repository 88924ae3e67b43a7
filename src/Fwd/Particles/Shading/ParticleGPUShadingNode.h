#pragma once

#include <cstdint>

#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Core {
struct Matrix;
}

namespace Halvenmark::Fwd {

class ParticleBufferSet;
class ParticleGPUEmitterNode;
class ParticleGPURenderNode;

// Whether `m` has a usable inverse: its determinant finite and further
// than 1e-24 from zero. A system, node or image scaled to nothing projects
// nothing.
bool HasUsableInverse(const Core::Matrix& m);

// The base of the particle shading nodes: a node below a particle system
// that rewrites the shading colour of the particles of chosen emitters
// every frame, before (pass 0) and after (pass 1) the system's own shading
// update, and reads nothing back. Each node sees the colours the nodes
// before it in the system's list left. A trail renderer above a node asks
// it to shade the trail instead. Render thread only.

class ParticleGPUShadingNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 653;
    static constexpr uint32_t kEmitterMaskBits = 32;
    static constexpr const char* kShadingTechnique = "GenerateAffectorColours";

    ParticleGPUShadingNode();
    ~ParticleGPUShadingNode() override;
    ParticleGPUShadingNode(const ParticleGPUShadingNode&) = delete;
    ParticleGPUShadingNode& operator=(const ParticleGPUShadingNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // "Affected Emitters", then the transform node's own inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    // The node's work of the frame; pass 0 runs before the system's
    // "UpdateShading", pass 1 after it.
    virtual void ShadeParticles(RenderContext&, ParticleBufferSet&, int32_t /*pass*/) {}
    virtual void PrepareShading(RenderContext&, ParticleGPURenderNode*) {}

    // One bit per emitter material index mod 32, from the in-scene emitters
    // of "Affected Emitters" and the emitter above; all ones when no bit is
    // set.
    uint32_t GetAffectedEmitterMask() const;
    // The same mask over any emitter list and emitter above.
    static uint32_t EmitterMaskOf(const Scenegraph::NodeInput& affected, const ParticleGPUEmitterNode* parent);
    // The mask, the particle buffers' read views, the time step and the
    // material table; a parameter the effect lacks is skipped.
    void BindParticleBuffers(ParticleBufferSet& buffers, RenderContext& ctx, BaseShader& shader);
    static void BindReadViews(ParticleBufferSet& buffers, BaseShader& shader, uint32_t emitterMask);
    // The write views of every buffer a shading effect may rewrite (the
    // shading colours among them) and the read views it may sample.
    static void BindStandardViews(ParticleBufferSet& buffers, BaseShader& shader);
    // "GenerateAffectorColours" over every particle slot in groups of 64,
    // folded into rows as the system's own passes are; nothing when the
    // effect lacks the technique. True when it dispatched.
    static bool DispatchShading(ParticleBufferSet& buffers, RenderContext& ctx, BaseShader& shader);
    // Unbinds the write views again so that the renderers may read them.
    static void UnbindStandardViews(BaseShader& shader);

    // The user's effect when set, else the class's own, which then becomes
    // the active one; null when there is neither.
    BaseShader* ChooseShader(BaseShader* defaultShader);
    // The chosen effect with the standard views bound, for the nodes that
    // shade on pass 1 only; null, with nothing bound, on another pass or
    // without an effect.
    BaseShader* BeginPassOneShading(ParticleBufferSet& buffers, int32_t pass, BaseShader* defaultShader);
    // The particle buffers bound, the dispatch, then the standard views
    // unbound. True when it dispatched.
    bool RunShadingPass(ParticleBufferSet& buffers, RenderContext& ctx, BaseShader& shader);

    Scenegraph::NodeInput m_affectedEmitters{"Affected Emitters", Core::kManyLinkInput};
    // The nearest emitter above, set by the owning system's gathering; not
    // owned.
    ParticleGPUEmitterNode* m_parentEmitter = nullptr;
    // The user's effect (a shader resource), or the default once it ran.
    // Not owned: the wrapper's resource or the node's default holds it.
    BaseShader* m_activeShader = nullptr;
};

// The base of the particle displacement nodes: a node below a particle
// system that writes per-particle offsets into the system's displacement
// buffer (cleared to zero every frame before the first node runs) and
// leaves the simulated particles alone; the renderers add the offsets when
// they draw. The system calls DisplaceParticles with the context's world
// matrix set to its own. Render thread only.
class ParticleGPUDisplacementNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1523;
    static constexpr const char* kDisplacementTechnique = ParticleGPUShadingNode::kShadingTechnique;

    ParticleGPUDisplacementNode();
    ~ParticleGPUDisplacementNode() override;
    ParticleGPUDisplacementNode(const ParticleGPUDisplacementNode&) = delete;
    ParticleGPUDisplacementNode& operator=(const ParticleGPUDisplacementNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }
    // "Affected Emitters", then the transform node's own inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;

    virtual void DisplaceParticles(RenderContext& ctx, ParticleBufferSet& buffers) = 0;

    // As the shading nodes form it: all ones when no emitter is named.
    uint32_t GetAffectedEmitterMask() const;
    // The mask, the particle buffers' read views, the time step and the
    // material table; a parameter the effect lacks is skipped.
    void BindParticleBuffers(ParticleBufferSet& buffers, RenderContext& ctx, BaseShader& shader);
    // The displacement buffer's write view with the views every shading
    // effect may bind, and their release after the pass.
    static void BindDisplacementViews(ParticleBufferSet& buffers, BaseShader& shader);
    static void UnbindDisplacementViews(BaseShader& shader);

    Scenegraph::NodeInput m_affectedEmittersInput{"Affected Emitters", Core::kManyLinkInput};
    // The nearest emitter above, set by the owning system's gathering; not
    // owned.
    ParticleGPUEmitterNode* m_parentEmitter = nullptr;
};

} // namespace Halvenmark::Fwd
