#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Base/Ref.h"
#include "Core/System/Array.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/PostProcessEntry.h"
#include "Fwd/Render/RenderMaterialRecord.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderStates.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Scenegraph/Render/BaseRenderManager.h"

namespace Halvenmark::D3D11 {
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class Texture;
class TextureArray;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class PostProcessEffect;
class BaseShader;
struct CloneInstanceBuffers;
class DeferredRenderer;
class LightingRenderJob;
class RenderContext;
class RenderElement;
// (element pools' block)
class BaseGeometry;
class EffectRenderElement;
class GPUParticleRenderElement;
class RenderMesh;
class MeshRenderElement;
class ParticleElementSource;
class Shader;
class ShaderVariant;
struct RenderElementPools;
// (end of the element pools' block)
class RenderJob;
class RenderLayer;

// Organises the GPU work of one frame (or one motion-blur sample or
// accumulation pass of it): the frame's elements and their sorted lists, the
// passes with their jobs, the pre-render, post-render and lighting jobs, the
// post-process entries and the registered layers; and the fixed state
// objects every draw picks from. One manager serves every scene of the
// process (AddSharedRef / ReleaseSharedRef).
//
// A frame: ResetFrame; the scene's switches and standard passes; the
// traversal adds elements, layers, jobs and post-process entries;
// PrepareFrame; RenderPreRenderOperations, ExecuteRenderPasses,
// RenderPostRenderOperations.
class RenderManager : public Scenegraph::BaseRenderManager
{
public:
    // The most passes one frame holds; a further pass is refused.
    static constexpr int32_t kMaxRenderPasses = 256;

    RenderManager();
    ~RenderManager() override;

    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    // The process-wide manager: the first user creates it, each user adds a
    // reference and releases it when done; the last release deletes it, and
    // a later user creates a new one.
    static RenderManager* AddSharedRef();
    static void ReleaseSharedRef();
    static RenderManager* GetShared();
    static int32_t GetSharedRefCount();

    // ---- The frame -------------------------------------------------------
    // Releases what the previous frame or sub-frame queued and resets the
    // per-frame switches (render-all, deferred, picking, instance culling and
    // mip generation keep theirs).
    void ResetFrame();
    // After the frame's last sample: releases the frame's jobs and layers so
    // that nothing stays queued between frames.
    void EndFrame() { ResetFrame(); }
    // Gathers and sorts the elements, sorts the layers, uploads materials
    // and forward lights and lets the deferred renderer queue its jobs.
    void PrepareFrame(RenderContext& ctx);
    void RenderPreRenderOperations(RenderContext& ctx);
    void ExecuteRenderPasses(RenderContext& ctx);
    void RenderPostRenderOperations(RenderContext& ctx);
    // Draws one pass: pre-jobs, the layers and views, post-jobs.
    void RenderPass(Fwd::RenderPass* pass, RenderContext& ctx, RenderManager* renderManager);
    // Runs the post-process entries of `stage` for the current layer.
    void RenderPostProcessing(RenderContext& ctx, int32_t stage);

    // ---- Passes ------------------------------------------------------------
    // The first pass with that id, or null.
    Fwd::RenderPass* FindRenderPass(int32_t id);
    // The first pass with that id, or a new one; null (with a report) when
    // the frame already holds kMaxRenderPasses. A pointer stays valid until
    // the next call that appends, or the next ResetFrame.
    Fwd::RenderPass* GetOrCreateRenderPass(int32_t id);
    int32_t GetRenderPassCount() const { return m_renderPassCount; }
    Fwd::RenderPass* GetRenderPass(int32_t index);

    // ---- Jobs --------------------------------------------------------------
    // Null jobs are ignored; a job may be queued more than once.
    void AddPreRenderJob(RenderJob* job);
    void AddPostRenderJob(RenderJob* job);
    // A job already listed changes nothing.
    void AddLightingJob(LightingRenderJob* job);
    static int32_t CompareRenderJobs(RenderJob* a, RenderJob* b);

    // ---- Layers, post-processing and elements -----------------------------
    // Registers a layer for this frame and raises its usage count.
    void AddRenderLayer(RenderLayer* layer);
    // A new entry for `node` with its index, layer null and stage 0; the
    // adding node sets layer and stage. Null for a null node.
    PostProcessEntry* AddPostProcess(PostProcessEffect* node);
    // Element-pool stand-in: puts an element into the pool of its kind for
    // this frame (not owned).
    void AddRenderElement(RenderElement* element);
    // ---- Element adders (the element pools' block) ----
    // Each takes a slot of its kind's pool, fills it from the context and
    // lists it for this frame; the element stays valid until the frame is
    // reset. AddMeshRenderElement answers null for a mesh without any
    // material.
    MeshRenderElement* AddMeshRenderElement(RenderContext& ctx, RenderMesh* mesh);
    EffectRenderElement* AddMaterialRenderElement(RenderContext& ctx, BaseGeometry* geometry, Shader* uberShader);
    EffectRenderElement* AddEffectRenderElement(RenderContext& ctx, BaseGeometry* geometry,
                                                BaseShader* effectShader);
    GPUParticleRenderElement* AddGPUParticleRenderElement(RenderContext& ctx, ParticleElementSource* renderNode);
    // The slots of the three kinds, made on first use.
    RenderElementPools& GetElementPools();
    std::unique_ptr<RenderElementPools> m_elementPools;
    // ---- end of the element adders block ----
    static int32_t CompareElementsAscending(const RenderElement* a, const RenderElement* b);
    static int32_t CompareElementsDescending(const RenderElement* a, const RenderElement* b);
    static int32_t CompareLayers(const RenderLayer* a, const RenderLayer* b);
    void SortRenderLayers();

    // ---- Draw selection (DrawSelection.cpp) --------------------------------
    // Fills m_bufferedElements with the elements of the pass's list that
    // pass its tests; returns their count. Pass 1 re-sorts the transparent
    // list by the current view first.
    uint32_t BufferDrawcallsForPass(RenderContext& ctx, int32_t passId);
    // Draws the buffered list (pass -6 as kind 3, -17 as kind 4).
    void RenderBufferedDrawcalls(RenderContext& ctx, int32_t passId);
    // Selects and draws in one go; passes above 15 also draw the opaque
    // list as 0 and the transparent list as 1. Returns the draws made.
    int32_t RenderDrawcallsForRenderPass(RenderContext& ctx, int32_t passId);
    // Draws the elements of one node from the opaque and/or transparent
    // list, in any layer; nothing for a null node.
    void RenderElementsOfNode(RenderContext& ctx, Scenegraph::BaseNode* node, int32_t passId, bool opaque,
                              bool transparent);
    // Appends the frame's mesh elements that belong to the node, in pool
    // order.
    void GetMeshElementsOfNode(Core::Array<RenderElement*>& outList, const Scenegraph::BaseNode* node);

    // ---- Clone instance culling (CloneCulling.cpp) -------------------------
    // Culls the source's instances against the view on the GPU into `out`
    // (its three transforms set by the caller), with the survivor count in
    // out's count buffer. 1 when culled; 0 when culling is off or impossible,
    // and the caller then draws every instance. `bounds`: minimum then
    // maximum, in object space.
    int32_t FrustumCullInstances(CloneInstanceBuffers& out, RenderContext& ctx, const CloneInstanceBuffers& source,
                                 const float bounds[6], const Core::Matrix& objectWorld,
                                 const Core::Matrix& cloneTransform, const Core::Matrix& cullingTransform0,
                                 const Core::Matrix& cullingTransform1);
    // The culling effect's HLSL.
    static std::string_view GetCullingEffectText();

    // ---- Element drawing (RenderElementDrawing.cpp) -------------------------
    // The uber-shader variant an element draws with in the pass: lighting
    // only with lights or environment maps in a standard view, rendering to
    // voxels in the voxel passes, tessellation as the deform context asks.
    // Null when the shader has none for those features.
    static ShaderVariant* SelectElementVariant(RenderContext& ctx, RenderManager* renderManager, Shader* uberShader,
                                               int32_t passKind, bool deformed, bool fertilizer, bool lit,
                                               int32_t normalMapMode, int32_t alphaMode, int32_t instancing,
                                               int32_t variantValue, bool hasSpecularMap, bool hasDiffuseMap,
                                               bool hasDisplacementMap, bool hasRoughnessMap);

    // ---- State objects -----------------------------------------------------
    Platform::Gpu::RasterizerState* GetRasterizerState(int32_t cull, bool mirrored) const
    {
        return m_states.GetRasterizerState(cull, mirrored);
    }
    Platform::Gpu::RasterizerState* GetWireframeRasterizerState() const
    {
        return m_states.GetWireframeRasterizerState();
    }
    Platform::Gpu::DepthStencilState* GetDepthState(int32_t index) const { return m_states.GetDepthState(index); }
    Platform::Gpu::BlendState* GetBlendState(int32_t table, int32_t mode) const
    {
        return m_states.GetBlendState(table, mode);
    }
    Platform::Gpu::SamplerState* GetSamplerState(int32_t filter, int32_t addressU, int32_t addressV) const
    {
        return m_states.GetSamplerState(filter, addressU, addressV);
    }
    const RenderStates& GetStates() const { return m_states; }
    // Sample count of multisampled layer targets: 4 or 1, never 8 or 16.
    uint32_t GetMultisampleCount() const;

    DeferredRenderer* GetDeferredRenderer() const { return m_deferredRenderer.get(); }

    // ---- Members -----------------------------------------------------------
    bool m_renderAll = false;
    bool m_linearSpaceLighting = false;
    Core::Array<RenderElement*> m_elements;
    Core::Array<RenderElement*> m_opaqueElements;
    Core::Array<RenderElement*> m_transparentElements;
    // Element pools of the three kinds (stand-ins: the frame's elements).
    Core::Array<RenderElement*> m_meshElements;
    Core::Array<RenderElement*> m_effectElements;
    Core::Array<RenderElement*> m_particleElements;
    Core::Array<PostProcessEntry> m_postProcesses;
    // Pass records; the first m_renderPassCount are this frame's, the rest
    // are kept with their job-list storage for later frames.
    Core::Array<Fwd::RenderPass> m_renderPasses;
    int32_t m_renderPassCount = 0;
    Core::Array<RenderJob*> m_preRenderJobs;
    Core::Array<RenderJob*> m_postRenderJobs;
    Core::Array<RenderLayer*> m_renderLayers;
    Core::Array<RenderLayer*> m_sortedRenderLayers;
    Core::Array<LightingRenderJob*> m_lightingJobs;
    Core::Array<RenderElement*> m_bufferedElements;
    // The transparent sort's merge space, kept so a steady frame sorts
    // without allocating.
    Core::Array<RenderElement*> m_sortScratch;

    // ---- Frame material table and forward lighting -------------------------
    // (block of the material table and forward lighting; the frame calls
    // UploadMaterialBuffer and UpdateForwardLighting from PrepareFrame)
    // Elements the material buffer holds at first; it grows by doubling when
    // a frame registers more records, so every draw's index stays inside it.
    static constexpr uint32_t kMaterialBufferElements = 128;

    // The index of the first registered record equal to the record, else of
    // the record appended to the list.
    uint32_t RegisterMaterial(const RenderMaterialRecord& record);
    // Gives each record the index of its colour texture in the texture list
    // and writes every record into the material buffer, zero past them.
    void UploadMaterialBuffer();
    // The object-index bits (index mod 32) of the frame's elements the light
    // node reaches: its "Affected Nodes" (all objects when it lists none)
    // without its "Excluded Nodes". All bits for a null or non-light node.
    uint32_t ComputeLightMask(Scenegraph::BaseNode* lightNode);
    // Renews the spot-shadow array and writes the context's lights and
    // environment maps into "ForwardRenderLightBuffer".
    void UpdateForwardLighting(RenderContext& ctx);
    // What UpdateForwardLighting writes, into any record.
    void FillForwardLighting(RenderContext& ctx, ShaderStructures::ForwardLightingConstantBufferStruct& buffer);
    // The forward-light buffer and the material buffer at its first size;
    // false without a device. The operations above make them when missing.
    bool CreateForwardLightingBuffers();
    // Makes the material buffer hold at least that many records.
    bool ReserveMaterialBuffer(uint32_t records);

    Core::Array<RenderMaterialRecord> m_materialRecords;
    // Colour textures of the records (null counts as one), by texture index.
    Core::Array<D3D11::Texture*> m_materialTextures;
    Core::Ref<D3D11::StructuredBuffer> m_materialBuffer;
    Core::Ref<D3D11::ConstantBuffer> m_forwardLightBuffer;
    // Shadow maps of forward-lit spot lights, one slice each; taken from the
    // render-target cache by UpdateForwardLighting on the deferred path and
    // given back by the next.
    D3D11::TextureArrayLease m_forwardSpotShadowArray;
    // The light kinds "ForwardRenderLightBuffer" holds none of, as the
    // variant key's omission bits (ShaderVariantKey::kNo...Extra): lit
    // variants leave those out. Written with the buffer; 0, all kinds, until
    // the first frame writes it.
    uint32_t m_forwardLightOmissions = 0;
    // The omission bits of a filled buffer.
    static uint32_t ForwardLightOmissions(const ShaderStructures::ForwardLightingConstantBufferStruct& buffer);
    // ---- end of the material table and forward lighting block --------------

    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawIndexedArguments;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_dispatchArguments;

    uint32_t m_elementRangeCounter = 0;
    bool m_highDynamicRange = false;
    bool m_motionBlur = false;
    bool m_deferredRendering = false;
    bool m_deferredJobsQueued = false;
    bool m_multisampling = false;
    bool m_orderIndependentTransparency = false;
    bool m_framePrepared = false;
    bool m_gammaConversionPending = false;
    bool m_postProcessingEnabled = true;
    bool m_viewModeFlag = false;
    bool m_standardView = true;
    // Elements are drawn lit only while this is set; voxelisation clears it
    // for objects that should keep their plain colours.
    bool m_lightingEnabled = true;
    bool m_cullInstances = true;
    bool m_generateMips = true;
    int32_t m_viewMode = 0;
    bool m_pickingEnabled = false;
    bool m_outputPremultipliedAlpha = false;
    uint32_t m_elementCounter = 0;
    uint32_t m_lightMask = 0xFFFFFFFFu;
    // The clone-culling effect; null until its effect exists.
    D3D11::SharedRef<BaseShader> m_cullingShader;

    // Triangles captured into the scene-triangle buffer this frame.
    uint32_t m_sceneTriangleCount = 0;
    uint32_t m_viewportShadingMode = 0;

private:
    // The culling effect all managers share: taken when a manager is made
    // with a device, given back when it goes.
    void AcquireCullingShader();
    void ReleaseCullingShader();

    void RunJobs(Core::Array<RenderJob*>& jobs, RenderContext& ctx);
    void DrawLayer(Fwd::RenderPass* pass, RenderLayer* layer, int32_t id, RenderContext& ctx,
                   Scenegraph::BaseCameraNode* passCamera, int32_t viewCount);
    void DrawSingleLayerPass(Fwd::RenderPass* pass, RenderContext& ctx, Scenegraph::BaseCameraNode* passCamera,
                             int32_t viewCount);

    std::unique_ptr<DeferredRenderer> m_deferredRenderer;
    RenderStates m_states;
    // The working array of ExecuteRenderPasses.
    Fwd::RenderPass* m_passOrder[kMaxRenderPasses] = {};
};

} // namespace Halvenmark::Fwd
