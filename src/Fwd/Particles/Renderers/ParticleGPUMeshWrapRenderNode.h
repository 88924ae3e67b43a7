#pragma once

#include <cstdint>
#include <memory>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Particles/Renderers/ParticleGPURenderNode.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

struct ObjectDeformContext;
class ParticleGPUMeshWrapRenderNode;

// The mesh wrap renderer's one job: the generation, before pass 1 draws.
class ParticleGPUMeshWrapPostLightingRender : public ParticleGPURenderNodePostLightingRender
{
public:
    using ParticleGPURenderNodePostLightingRender::ParticleGPURenderNodePostLightingRender;
};

// Turns the particles themselves into geometry. Every generation links each
// particle to up to four near neighbours found through a coarse screen grid
// (one particle per texel of a 256 x 256 table, searched over a block of
// 8 x 8-texel cells); a set of links lives for "Connection Lifetime"
// seconds and ends early with either particle's life. Linked pairs become
// lines, mutually linked triples triangles, both fading over the last third
// of a second of the shorter life. The renderer draws nothing itself: two
// material elements, one for the triangles and one for the lines, draw the
// generated buffers through the material pipeline like any geometry node.
class ParticleGPUMeshWrapRenderNode : public ParticleGPURenderNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2089;
    static constexpr const char* kShaderName = "ParticleMeshWrapShader";
    static constexpr uint32_t kMaterialNodeType = 1667;
    static constexpr uint32_t kMultiMaterialSelectType = 1871;
    static constexpr uint32_t kPolarResolution = 256;
    static constexpr uint32_t kCellGrid = 32;
    static constexpr uint32_t kCellTexels = 8;
    static constexpr uint32_t kMaxKeys = kPolarResolution * kPolarResolution;
    // Corner and line-end places of the generated lists.
    static constexpr uint32_t kMaxPlaces = 6291456;
    // Slots a screen key can name; higher slots take no part.
    static constexpr uint32_t kMaxKeySlots = 2097152;
    static constexpr uint32_t kEdgesPerParticle = 16;
    static constexpr uint32_t kGeometryVertices = 65536;
    static constexpr uint32_t kGeometryPrimitives = 131072;
    static constexpr uint32_t kNoLink = 0xFFFFFFFFu;
    static constexpr float kVisibleThreshold = 0.0001f;
    static constexpr float kLinesVisibleThreshold = 0.001f;
    // Where the report of a missing post-lighting job says it comes from.
    static constexpr const char* kReportFile = "ParticleGPUMeshWrapRenderNode";
    static constexpr int kMissingPostLightingLine = 171;

    ParticleGPUMeshWrapRenderNode();
    ~ParticleGPUMeshWrapRenderNode() override;

    uint32_t GetNodeTypeId() const override { return ParticleGPURenderNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void PostLightingRender(RenderContext& ctx, RenderManager* renderManager) override;
    void OnParticlesUpdated(RenderContext& ctx, ParticleBufferSet* state) override;
    void ResetState() override;
    BaseShader* GetShader() override;
    // It draws through material elements of its own.
    bool AddsParticleRenderElement() const override { return false; }

    // PARTICLEUSEAMOUNT and LUMINANCERANDOMNESS: the value within 0..1.
    static float ClampedFraction(float value);

    BaseShader* GetBuiltInShader() const { return m_builtInShader.Get(); }
    BaseGeometry* GetTriangleGeometry() const { return m_triangleGeometry.Get(); }
    BaseGeometry* GetLineGeometry() const { return m_lineGeometry.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetTriangleDrawArguments() const { return m_triangleDrawArguments.Get(); }
    D3D11::DrawIndirectArgumentBuffer* GetLineDrawArguments() const { return m_lineDrawArguments.Get(); }

    // Frame outputs of the latest generation (null before the first one and
    // after a reset).
    struct FrameOutputs
    {
        D3D11::StructuredBufferLease positions;
        D3D11::StructuredBufferLease normals;
        D3D11::StructuredBufferLease uvs;
        D3D11::StructuredBufferLease colours;
        D3D11::StructuredBufferLease triangleCorners;
        D3D11::StructuredBufferLease triangleColours;
        D3D11::StructuredBufferLease lineColours;
        D3D11::StructuredBufferLease triangleCount;
        D3D11::StructuredBufferLease lineCount;
        D3D11::IndexBufferLease lineIndices;
    };
    const FrameOutputs& GetFrameOutputs() const { return m_outputs; }
    D3D11::StructuredBuffer* GetLinks() const { return m_links; }
    D3D11::StructuredBuffer* GetLinkAges() const { return m_linkAges; }
    // The material elements queued in this frame (null when not added).
    EffectRenderElement* GetTriangleElement() const { return m_triangleElement; }
    EffectRenderElement* GetLineElement() const { return m_lineElement; }

    // Per-draw callbacks of the two elements: they load the latest buffers
    // into the context's deform context and answer false while there are
    // none.
    static bool PrepareTriangleDraw(void* data, EffectRenderElement* element, RenderContext& ctx,
                                    RenderManager* renderManager, int32_t passKind, BaseShader* shader);
    static bool PrepareLineDraw(void* data, EffectRenderElement* element, RenderContext& ctx,
                                RenderManager* renderManager, int32_t passKind, BaseShader* shader);

    Scenegraph::NodeInput m_material{"Material", 1000};

    Scenegraph::Envelope m_depthBias{"Depth Bias", 0.0f};
    Scenegraph::Envelope m_connectionLifetime{"Connection Lifetime", 0.0f};
    Scenegraph::Envelope m_particleUseAmount{"Particle Use Amount", 1.0f};
    Scenegraph::Envelope m_minDistanceThreshold{"Min Distance Threshold", 0.0f};
    Scenegraph::Envelope m_distanceThreshold{"Distance Threshold", 1.0f};
    Scenegraph::Envelope m_visible{"Visible", 1.0f};

    HalvenmarkResource::LineParameters m_lineParameters;
    HalvenmarkResource::MaterialParameters m_materialBlock{false};

    bool m_drawTriangles = true;
    bool m_useParticleColours = true;
    // The user's effect; the built-in one when null.
    BaseShader* m_shader = nullptr;

private:
    struct Generation;
    void ReleaseFrameOutputs();
    void ReleasePersistent();
    D3D11::StructuredBufferLease Take(uint32_t count, uint32_t size, bool counter = false);
    bool EnsureDrawObjects();
    void BindParameters(RenderContext& ctx, BaseShader& shader, ParticleBufferSet& state);
    // The generation's steps in order; false stops it.
    bool BuildScreenKeys(RenderContext& ctx, BaseShader& shader, Generation& g);
    bool UpdateLinks(RenderContext& ctx, BaseShader& shader, Generation& g, uint32_t capacity);
    bool GatherEdges(RenderContext& ctx, BaseShader& shader, Generation& g, uint32_t capacity);
    bool BuildPrimitives(RenderContext& ctx, BaseShader& shader, Generation& g, uint32_t capacity);
    bool BuildVertices(RenderContext& ctx, BaseShader& shader, Generation& g, uint32_t capacity);
    bool BuildIndices(RenderContext& ctx, BaseShader& shader, Generation& g);
    void ReleaseGeneration(Generation& g);
    void HandOverToElements();
    // Submission helpers.
    void LoadDeformContext(RenderContext& ctx) const;
    // The generated buffers into `deform`, the way both the context and the
    // triangle element read them.
    void FillDeformContext(ObjectDeformContext& deform, int32_t hasVertexUvs) const;
    void AddTriangleElement(RenderContext& ctx, RenderManager& manager, Shader& shader,
                            const HalvenmarkResource::MaterialParameters& block);
    void AddLineElement(RenderContext& ctx, RenderManager& manager, Shader& shader,
                        const HalvenmarkResource::MaterialParameters& block);

    SharedRef<BaseShader> m_builtInShader;
    std::unique_ptr<DefaultShaderInstance> m_defaultShader;
    Core::Ref<BaseGeometry> m_triangleGeometry;
    Core::Ref<BaseGeometry> m_lineGeometry;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_triangleDrawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_lineDrawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_lineDispatchArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_triangleDispatchArguments;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;

    // Cache entries: the link state carried between generations, and the
    // latest generation's outputs.
    D3D11::StructuredBufferLease m_links;
    D3D11::StructuredBufferLease m_linkAges;
    FrameOutputs m_outputs;
    EffectRenderElement* m_triangleElement = nullptr;
    EffectRenderElement* m_lineElement = nullptr;
};

} // namespace Halvenmark::Fwd
