#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// This renderer's jobs: the shared job kinds, forwarding to its operations.
using ParticleGPULinePreRender = ParticleGPURenderNodePreRender;
using ParticleGPULinePostLightingRender = ParticleGPURenderNodePostLightingRender;
using ParticleGPULinePostRender = ParticleGPURenderNodePostRender;

// Draws one line segment per particle: from each particle to the particle
// of the next slot, or from each particle to a fixed origin; thin
// (one-pixel lines) or thick (camera-facing quads with soft edges). The
// effect decides per slot whether a segment exists; the CPU binds buffers
// and values and issues one draw of capacity points per view.
class ParticleGPULineRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr const char* kShaderName = "ParticleLineRenderShader";
    // The depth range the post-lighting sort spreads its cells over.
    static constexpr float kSortNear = 50.0f;
    static constexpr float kSortFar = 0.0f;
    // LINEORIGINMODE: this value draws to the origin, any other to the next
    // particle.
    static constexpr int32_t kOriginMode = 1;

    ParticleGPULineRenderNode();
    ~ParticleGPULineRenderNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // Child lights are only evaluated, never rendered; other children render.
    void RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                        Scenegraph::BaseRenderManager* rm) override;
    bool RendersInPass(int32_t passId) const override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    BaseShader* GetShader() override;

    // The world position of the first node connected to "Line Origin", else
    // (0, 0, 0).
    Core::Vector3 GetLineOrigin() const;
    // Every value and buffer the draw reads.
    void BindParameters(BaseShader& shader, ParticleBufferSet& state);
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    ParticleDepthSort& GetDepthSorter() { return m_depthSorter; }

    Scenegraph::NodeInput m_lineOrigin{"Line Origin", Core::kManyLinkInput};
    Scenegraph::Envelope m_lineThickness{"Line Thickness", 1.0f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_dofAmount{"Dof Amount", 0.0f};
    Scenegraph::Envelope m_screenSizeMin{"Screen Size Min", 0.0f};
    Scenegraph::Envelope m_screenSizeMax{"Screen Size Max", 1.0f};
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};

    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;
    uint8_t m_useThickLines = 0;
    uint8_t m_castShadows = 1;
    int32_t m_blendMode = 0;
    int32_t m_lineOriginMode = 0;
    // Written by the FX layer; this renderer reads neither.
    uint8_t m_lit = 0;
    uint8_t m_sortParticles = 0;
    // Also written by the FX layer and not read by this renderer's effect,
    // which draws untextured lines and sorts with its built-in pass: the
    // document's line texture (the default texture when it has none), the
    // texture used while none is set (none is made yet), and the document's
    // depth-sort shader.
    D3D11::Texture* m_texture = nullptr;
    D3D11::Texture* m_defaultTexture = nullptr;
    BaseShader* m_depthSortShader = nullptr;

private:
    void Draw(RenderContext& ctx, ParticleBufferSet& state);

    SharedRef<BaseShader> m_builtInShader;
    ParticleDepthSort m_depthSorter;
    Core::Ref<BaseGeometry> m_particlePoints;
};

} // namespace Halvenmark::Fwd
