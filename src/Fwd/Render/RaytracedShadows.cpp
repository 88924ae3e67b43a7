/*
 * Builds, for one light, lists of the scene triangles found at each texel of a square map.
 * RenderTriangleLists switches the context to the light's matrices, draws the nearest depths,
 * derives a looser depth bound from them with a full-screen pass, and draws the scene again while
 * the shader writes through two unordered access views, one for a head per texel and one for the
 * nodes. Both results then move into the light's entry. BindToShader gives an effect those lists
 * together with the scene's and materials' data.
 */
#include "Fwd/Render/RaytracedShadows.h"

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kRaytracedShadowsShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

using namespace DeferredOutputSteps;

namespace {

using Format = Platform::Gpu::Format;

// Shared by every instance of the device; the last to let go forgets it.
constexpr const char* kRaytracedShadowsShaderKey = "RaytracedShadows/raytracedShadowsShader";

// The cache must not be null. Depth starts at 1, the far end of the range; a failed lease is
// returned as null, which PushDepthOnly refuses.
D3D11::DepthStencilLease ClearedDepth(D3D11::RenderTargetCache* cache, uint32_t size)
{
    D3D11::DepthStencilLease depth = cache->LeaseDepthStencil(size, size, Format::D32_Float, 1);
    if (depth)
        depth->Clear(1.0f);
    return depth;
}

// Pushes no colour target. After true the caller owes one PopTarget; after false nothing was
// pushed.
bool PushDepthOnly(D3D11::DepthStencil* depth)
{
    RenderServices* services = RenderServices::Current();
    return depth && services && services->TargetStack().Push(nullptr, 0, depth, false);
}

bool DrawScene(RenderContext& ctx, BaseShader* shader, TriangleScene* octree, const char* technique)
{
    return DrawWithTechnique(ctx, shader, octree->GetSceneGeometry(), technique);
}

} // namespace

RaytracedShadows::RaytracedShadows()
{
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect(kRaytracedShadowsShaderKey, kShaderName,
                                                 EmbeddedEffectText::kRaytracedShadowsShaderSource);
    // The renderer's quad when one exists; else one of our own.
    m_fullScreenGeometry = DeferredRenderer::GetSharedQuad();
    // A shared quad belongs to the renderer, so a reference is added for this object, while a
    // created one already comes with its own. The destructor can then release either in the same
    // way.
    if (m_fullScreenGeometry)
        m_fullScreenGeometry->AddRef();
    else
        m_fullScreenGeometry = CreateQuadGeometry(false, false, false);
}

RaytracedShadows::~RaytracedShadows()
{
    m_defaultShader.Reset();
    // This pointer is only cleared, since no reference was taken on it here, unlike the quad
    // below.
    m_shader = nullptr;
    if (m_fullScreenGeometry)
        m_fullScreenGeometry->Release();
    m_fullScreenGeometry = nullptr;
}

BaseShader* RaytracedShadows::GetSharedShader()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kRaytracedShadowsShaderKey) : nullptr;
}

void RaytracedShadows::ReleaseTriangleLists(DeferredRenderer::LightEntry& entry)
{
    entry.m_triangleListTexture.Reset();
    entry.m_triangleListBuffer.Reset();
}

// A null octree leaves the scene parameters as they were, but a null render manager or an entry
// without lists clears the matching slots.
void RaytracedShadows::BindToShader(BaseShader* shader, RenderManager* renderManager, TriangleScene* octree,
                                    const DeferredRenderer::LightEntry& entry) const
{
    if (!shader)
        return;
    if (octree)
        octree->SetShaderParameters(shader);
    D3D11::StructuredBuffer* materials = renderManager ? renderManager->m_materialBuffer.Get() : nullptr;
    for (const char* semantic : {"MATERIALPARAMETERSBUFFER", "RENDEREDMATERIALPARAMETERSBUFFER"})
        if (D3D11::ShaderParam* param = shader->GetParamBySemantic(semantic))
            param->Set(materials);
    SetTexture(shader, "TRIANGLELISTTEXTURE", entry.m_triangleListTexture);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("TRIANGLELISTBUFFER"))
        param->Set(entry.m_triangleListBuffer);
}

void RaytracedShadows::RenderTriangleLists(RenderContext& ctx, RenderManager* renderManager, TriangleScene* octree,
                                           const Core::Matrix& lightView, const Core::Matrix& lightProjection,
                                           DeferredRenderer::LightEntry& entry)
{
    // Released before the checks, so an early return leaves the entry without lists, not with
    // those of an earlier call.
    ReleaseTriangleLists(entry);
    BaseShader* shader = m_shader ? m_shader : m_defaultShader.Get();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !octree || !cache)
        return;
    const uint32_t size = static_cast<uint32_t>(m_resolution);
    // Must be constructed before the light's matrices go into the context, so that it sees the
    // caller's view state.
    const SavedViewState saved(ctx);
    ctx.m_view = lightView;
    ctx.m_projection = lightProjection;
    // The combined matrices depend on both the view and the projection, so they are updated only
    // after the two are set.
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    // The entry was emptied above, so this also clears the two list inputs before new lists are
    // written.
    BindToShader(shader, renderManager, octree, entry);

    // The nearest depth of every texel, for the bound below.
    D3D11::DepthStencilLease estimated = ClearedDepth(cache, size);
    if (PushDepthOnly(estimated))
    {
        (void)DrawScene(ctx, shader, octree, "RenderTriangles");
        // The depth has to leave the output stage before the next pass can read it as a texture.
        PopTarget();
    }
    D3D11::TextureLease heads =
        cache->LeaseTexture(size, size, Format::R32_Uint, Format::R32_Uint, 1, true, Format::R32_Uint);
    D3D11::StructuredBufferLease nodes = cache->LeaseStructuredBuffer(kListNodes, kListNodeSize, false, true);
    // Every texel starts as an empty list; without the clear, a reader would follow whatever index
    // the texture held.
    if (heads)
        heads->ClearUAVUint(kEndOfList);
    if (nodes)
        nodes->ResetCounter();
    shader->SetParam("RWTRIANGLELISTTEXTURE",
                     heads ? heads->m_unorderedAccessView.Get() : nullptr, Platform::Gpu::kKeepUavCount);
    // The 0 starts the node buffer's counter afresh for this light. The head texture has no
    // counter, so its binding passes the value that leaves counts alone.
    shader->SetParam("RWTRIANGLELISTBUFFER", nodes ? nodes->m_unorderedAccessView.Get() : nullptr, 0u);
    // Taken from the buffer actually leased, so the limit the shader sees matches the storage; it
    // is 0 when there is none.
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("TRIANGLELISTCAPACITY"))
        param->Set(nodes ? nodes->m_elementCount : 0u);
    SetTexture(shader, "ESTIMATEDDEPTHTEXTURE", estimated ? estimated->m_texture.Get() : nullptr);

    // A triangle is listed wherever it is not behind the farthest of the
    // nearest depths around its texel.
    D3D11::DepthStencilLease conservative = ClearedDepth(cache, size);
    // Both draws share this one depth target and their order matters: if the scene came first, it
    // would meet only the cleared depth of 1 and not the bound the full-screen pass writes.
    if (heads && nodes && PushDepthOnly(conservative))
    {
        (void)DrawWithTechnique(ctx, shader, m_fullScreenGeometry, "GenerateConservativeDepth");
        GpuLabel label("RenderRaytracedShadowTriangleLists");
        (void)DrawScene(ctx, shader, octree, "RenderTriangleLists");
        PopTarget();
    }
    // Writable bindings go before the lists are handed over, as BindToShader will bind the same
    // resources for reading.
    shader->SetParam("RWTRIANGLELISTTEXTURE",
                     static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr), Platform::Gpu::kKeepUavCount);
    shader->SetParam("RWTRIANGLELISTBUFFER",
                     static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr), Platform::Gpu::kKeepUavCount);
    SetTexture(shader, "ESTIMATEDDEPTHTEXTURE", nullptr);
    estimated.Reset();
    conservative.Reset();
    // The entry owns both from here. If one lease failed, the list passes were skipped, and the
    // entry may hold the other resource alone, without any listed triangles.
    entry.m_triangleListTexture = std::move(heads);
    entry.m_triangleListBuffer = std::move(nodes);
}

} // namespace Halvenmark::Fwd
