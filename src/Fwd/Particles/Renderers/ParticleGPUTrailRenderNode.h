#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class IndexBuffer;
class RenderTargetCache;
class StructuredBuffer;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

class BaseGeometry;
class DefaultShaderInstance;
class EffectRenderElement;
class Shader;

// The trail renderer's three jobs: the renderer family's jobs under the
// trail's own names.
class ParticleGPUTrailPreRender : public ParticleGPURenderNodePreRender
{
public:
    using ParticleGPURenderNodePreRender::ParticleGPURenderNodePreRender;
};

class ParticleGPUTrailPostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    using ParticleGPURenderNodePostLightingRender::ParticleGPURenderNodePostLightingRender;
};

class ParticleGPUTrailPostRender : public ParticleGPURenderNodePostRender
{
public:
    using ParticleGPURenderNodePostRender::ParticleGPURenderNodePostRender;
};

// A trail behind every particle: a ring of past positions and colours per
// particle kept on the GPU, a point added when the particle has moved and
// enough trail time has passed, and each frame the stored history turned
// into lines, camera-facing ribbons or an extruded tube or ribbon mesh that
// the material pipeline lights. Segments fade by a decay per second of age,
// by trail length or by trail age, and can be drawn back to front.
class ParticleGPUTrailRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr uint32_t kMaterialNodeType = 1667;
    static constexpr uint32_t kMultiMaterialSelectType = 1871;
    static constexpr uint32_t kDeformerNodeType = 499;
    static constexpr uint32_t kAffectorNodeType = 421;
    static constexpr uint32_t kShadingNodeType = 653;
    // capacity x trail length never exceeds this many ring slots.
    static constexpr uint32_t kMaxTrailSlots = 4194304;
    static constexpr int32_t kMinTrailLength = 4;
    static constexpr uint32_t kSortCells = 4096;
    static constexpr float kMinFadeValue = 0.001f;
    static constexpr float kExtrudedThicknessScale = 0.01f;

    enum PrimitiveType : int32_t
    {
        kLines = 0,
        kThickLines = 1,
        kThickLinesSimplified = 3,
        kExtrudedGeometry = 4,
    };

    ParticleGPUTrailRenderNode();
    ~ParticleGPUTrailRenderNode() override;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    bool RendersInPass(int32_t passId) const override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void PostRender(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(RenderContext& ctx, int32_t passId) override;
    void RenderShadows(RenderContext& ctx) override;
    BaseShader* GetShader() override;
    // Extruded geometry draws through material elements instead.
    bool AddsParticleRenderElement() const override;
    // Every history table back to the cache and the trail times to 0.
    void ResetState() override;

    // Points kept per particle: the setting raised to 4, then limited so
    // that capacity x length stays within kMaxTrailSlots, never below 4.
    static uint32_t TrailLengthFor(int32_t setting, uint32_t capacity);
    // Ring vertices of extruded geometry: below 3 a flat ribbon of 2.
    static int32_t RadialSegmentsFor(int32_t setting);
    // Indices a segment takes: 2 for lines, 6 for ribbons, 6 x R for tubes.
    static uint32_t IndicesPerSegment(int32_t primitiveType, int32_t radialSegments);
    bool IsExtruded() const { return m_primitiveType == kExtrudedGeometry; }

    // The built-in effect, made by the first renderer and shared.
    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }

    Scenegraph::NodeInput m_material{"Material", 1000};
    HalvenmarkResource::MaterialParameters m_materialBlock{false};

    Scenegraph::Envelope m_particleAlpha{"Particle Alpha", 1.0f};
    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};
    Scenegraph::Envelope m_timeSpacing{"Control Point Time Spacing", 0.0f};
    Scenegraph::Envelope m_trailFadeLength{"Trail Fade Length", 1.0f};
    Scenegraph::Envelope m_trailFadeAge{"Trail Fade Age", 1.0f};
    Scenegraph::Envelope m_trailFadeRange{"Trail Fade Range", 1.0f};
    Scenegraph::Envelope m_trailDecay{"Trail Decay", 0.0f};
    Scenegraph::Envelope m_particleUseAmount{"Particle Use Amount", 1.0f};
    Scenegraph::Envelope m_lineThickness{"Line Thickness", 1.0f};
    Scenegraph::Envelope m_thicknessRandomness{"Thickness Randomness", 0.0f};
    Scenegraph::Envelope m_lineSoftness{"Line Softness", 1.0f};
    Scenegraph::Envelope m_luminance{"Luminance", 1.0f};
    // Exists, and no list names it.
    Scenegraph::Envelope m_unnamed{"", 0.0f};

    uint8_t m_castShadows = 0;
    uint8_t m_sortParticles = 0;
    int32_t m_blendMode = 0;
    int32_t m_primitiveType = kThickLines;
    int32_t m_numRadialSegments = 4;
    int32_t m_trailFadeMode = 0;
    int32_t m_numTrailVertices = 32;
    // The document's "Shader"; the built-in effect when none is set.
    BaseShader* m_userShader = nullptr;

    // Trail history, kept between frames (cache entries).
    D3D11::StructuredBufferLease m_trailPositions;
    D3D11::StructuredBufferLease m_trailVertices;
    D3D11::StructuredBufferLease m_trailInfo;
    // The per-frame copies the deformers and shading nodes work on.
    D3D11::StructuredBufferLease m_trailPositionsCopy;
    D3D11::StructuredBufferLease m_trailVerticesCopy;
    // From the update to the post-render job.
    D3D11::StructuredBufferLease m_outputVertices;
    D3D11::IndexBufferLease m_indexBuffer;
    D3D11::StructuredBufferLease m_indexStructured;
    // Extruded geometry, from one update to the next.
    D3D11::StructuredBufferLease m_extrudedPositions;
    D3D11::StructuredBufferLease m_extrudedNormals;
    D3D11::StructuredBufferLease m_extrudedColours;
    D3D11::StructuredBufferLease m_extrudedUvs;
    D3D11::IndexBufferLease m_extrudedIndices;
    D3D11::StructuredBufferLease m_extrudedIndicesStructured;

    float m_trailTime = 0.0f;
    float m_previousTrailTime = 0.0f;
    uint32_t m_trailLength = 0;
    uint32_t m_extrudedRadialSegments = 0;

    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<BaseGeometry> m_extrudedGeometry;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_indexedDrawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;
    // What the material element of extruded geometry draws with.
    Core::Ref<D3D11::StructuredBuffer> m_extrudedIndexCount;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_extrudedDrawArguments;
    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    // The material elements of extruded geometry queued this frame.
    Core::Array<EffectRenderElement*> m_extrudedElements;

private:
    struct Frame;
    bool CreateArgumentBuffers();
    void ReleaseFrameOutput();
    void ReleaseExtrudedOutput();
    void ReleaseCopies();
    void ReleaseHistory();
    bool EnsureHistory(uint32_t capacity);
    void AdvanceTrailTime(RenderContext& ctx, float& step, bool& adding);
    void SetCommonParameters(RenderContext& ctx, BaseShader& shader, uint32_t capacity);
    void BindSystemBuffers(BaseShader& shader);
    void RunTrailUpdate(RenderContext& ctx, BaseShader& shader, uint32_t capacity);
    void RunChildren(RenderContext& ctx);
    bool TakeOutputTables(Frame& frame, uint32_t capacity);
    void GenerateSegments(BaseShader& shader, Frame& frame, uint32_t capacity);
    void AssignIndices(BaseShader& shader, Frame& frame);
    void FinishExtruded(BaseShader& shader, Frame& frame);
    void AddExtrudedElement(RenderContext& ctx, RenderManager& manager);
    void DrawLines(RenderContext& ctx, const RenderManager* manager, bool shadow);
    void DrawIndexedOnce(RenderContext& ctx, BaseShader& shader);
    // One draw a view of the context, with the view's matrices and rectangle.
    void DrawEachView(RenderContext& ctx, BaseShader& shader, int32_t views);
    D3D11::RenderTargetCache* Cache() const;

    SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
