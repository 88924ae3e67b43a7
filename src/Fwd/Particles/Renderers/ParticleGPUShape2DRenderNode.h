#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Particles/Core/ParticleDepthSort.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// The shape 2D renderer's three jobs: the renderer family's jobs under the
// renderer's own names.
class ParticleGPUShape2DPreRender : public ParticleGPURenderNodePreRender
{
public:
    using ParticleGPURenderNodePreRender::ParticleGPURenderNodePreRender;
};

class ParticleGPUShape2DPostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    using ParticleGPURenderNodePostLightingRender::ParticleGPURenderNodePostLightingRender;
};

class ParticleGPUShape2DPostRender : public ParticleGPURenderNodePostRender
{
public:
    using ParticleGPURenderNodePostRender::ParticleGPURenderNodePostRender;
};

// Draws every particle as a flat, camera-facing vector shape with an
// analytic soft edge: boxes, circles, rounded boxes, triangles, chevrons
// and the three shapes with holes. One point a particle goes to the effect,
// which makes the square and evaluates the shape per pixel; no texture, no
// depth test. Sorted far to near by the depth sorter, or in slot order.
class ParticleGPUShape2DRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1879;
    static constexpr const char* kShaderName = "ParticleShape2DRenderShader";
    // The depth range the post-lighting sort spreads its cells over.
    static constexpr float kSortNear = 50.0f;
    static constexpr float kSortFar = 0.0f;
    static constexpr int32_t kShapeCount = 8;
    // Where the missing pre-render job is reported from.
    static constexpr const char* kReportFile = "ParticleGPUShape2DRenderNode";
    static constexpr int32_t kReportLine = 167;

    enum Shape : int32_t
    {
        kBoxes = 0,
        kCircles = 1,
        kRoundedBoxes = 2,
        kTriangles = 3,
        kChevrons = 4,
        kBoxesWithHoles = 5,
        kRings = 6,
        kTrianglesWithHoles = 7,
    };

    ParticleGPUShape2DRenderNode();
    ~ParticleGPUShape2DRenderNode() override;

    uint32_t GetNodeTypeId() const override { return ParticleGPURenderNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    BaseShader* GetShader() override;

    // The technique a shape number draws with; shapes outside 0..7 name one
    // no effect of ours has, so they draw nothing.
    static const char* ShapeTechnique(int32_t shape);
    // Every value and buffer the draw reads.
    void BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    ParticleDepthSort& GetDepthSorter() { return m_depthSorter; }

    Scenegraph::Envelope m_particleSize{"Particle Size", 1.0f};
    Scenegraph::Envelope m_particleXScale{"Particle X Scale", 1.0f};
    Scenegraph::Envelope m_particleYScale{"Particle Y Scale", 1.0f};
    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};
    Scenegraph::Envelope m_scaleOverTime{"Scale Over Time", 0.0f};
    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};
    Scenegraph::Envelope m_rotationRandomness{"Rotation Randomness", 0.0f};
    Scenegraph::Envelope m_sizeRandomness{"Size Randomness", 0.0f};
    Scenegraph::Envelope m_softness{"Softness", 0.0f};
    Scenegraph::Envelope m_innerRadius{"Inner Radius", 0.0f};
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};

    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;
    uint8_t m_sortParticles = 1;
    int32_t m_blendMode = 0;
    int32_t m_shape = kBoxes;
    uint8_t m_rotationFollowsDirection = 0;
    int32_t m_scaleAlphaMode = 0;
    int32_t m_scaleOverTimeMode = 0;
    // The scale coefficients over a particle's life, then four
    // size-randomisation coefficients; kept for the document, which copies
    // them every frame.
    float m_scaleCoefficients[8] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

private:
    SharedRef<BaseShader> m_builtInShader;
    ParticleDepthSort m_depthSorter;
    Core::Ref<BaseGeometry> m_particlePoints;
};

} // namespace Halvenmark::Fwd
