/*
 * Puts a project's own lighting effect on the deferred frame. SubmitRenderJobs queues the job
 * behind the G-buffer pass only while the node is active and has an effect, and the job calls back
 * into RunLightingTest. That method has GenerateLookup fill a fresh volume, binds it for reading,
 * then dispatches once for each linked light found in the frame's light list, writing to the first
 * layer's lighting buffer. The volume is leased anew on each run, so no lighting data is kept
 * between frames.
 */
#include "Fwd/GlobalIllumination/LightingTestNode.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderSharedStructures.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuObjects.h"
#include "Scenegraph/Objects/LightDescription.h"

namespace Halvenmark::Fwd {

void LightTestRenderJob::Execute(RenderContext& ctx, RenderManager* renderManager)
{
    // The pointer is null once the node is destroyed, so a job still waiting in a pass does
    // nothing.
    if (m_node)
        (void)m_node->RunLightingTest(ctx, renderManager);
}

LightingTestNode::LightingTestNode() : m_renderJob(Core::MakeRefAdopted(new LightTestRenderJob(this)))
{
    m_lightNodes.AddAllowedNodeType(Scenegraph::kLightPrime);
}

LightingTestNode::~LightingTestNode()
{
    // The pass may hold its own reference to the job, which can then outlive the node; clearing
    // the back pointer stops a later Execute from reaching freed memory.
    m_renderJob->m_node = nullptr;
}

LightingTestNode::Groups LightingTestNode::GetApplyGroups(uint32_t width, uint32_t height)
{
    // A 1920 x 1080 layer with groups of 8 pixels a side takes 240 x 135 groups, one deep.
    return Groups{ComputeGroups(width, kApplyGroupEdge), ComputeGroups(height, kApplyGroupEdge), 1};
}

int32_t LightingTestNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_lightNodes);
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

void LightingTestNode::SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm)
{
    auto* renderManager = static_cast<RenderManager*>(rm);
    if (!HasActiveFlag() || !m_shader || !renderManager)
        return;
    if (RenderPass* gBuffer = renderManager->FindRenderPass(RenderPassId::kGBuffer))
        gBuffer->AddPostJob(m_renderJob.Get());
}

D3D11::VolumeTextureLease LightingTestNode::GenerateLookup(RenderContext& ctx)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!cache || !m_shader)
        return {};
    D3D11::VolumeTextureLease lookup =
        cache->LeaseVolumeTexture(kLookupWidth, kLookupHeight, kLookupDepth, Platform::Gpu::Format::R16_Float,
                                  Platform::Gpu::Format::R16_Float, 1, true);
    if (!lookup)
        return {};
    m_shader->SetWritable("RWLIGHTLOOKUPTEXTURE", lookup.Get());
    // Groups are 8 x 8 threads and one slice deep, so 128 x 128 x 32 texels need 16 x 16 x 32
    // groups. A lookup size that is not a multiple of the group edge would lose its last texels
    // here, since the division truncates.
    if (SelectTechnique(*m_shader, kLookupTechnique))
        m_shader->Dispatch(ctx, kLookupWidth / kLookupGroupEdge, kLookupHeight / kLookupGroupEdge, kLookupDepth);
    // Direct3D 11 does not let a resource be read while it is bound for writing, so this must
    // precede the light passes that sample the volume.
    m_shader->SetWritable<D3D11::VolumeTexture>("RWLIGHTLOOKUPTEXTURE", nullptr);
    return lookup;
}

const Scenegraph::LightDescription* LightingTestNode::FindRecord(const RenderContext& ctx, const Core::BaseNode* node)
{
    // Returns a pointer into the frame's list, so it must not be kept beyond the frame.
    for (const Scenegraph::LightDescription& record : ctx.m_lightList)
        if (record.m_lightNode && record.m_lightNode == node)
            return &record;
    return nullptr;
}

int32_t LightingTestNode::RunLightingTest(RenderContext& ctx, RenderManager* renderManager)
{
    if (!m_shader || !renderManager || renderManager->m_renderLayers.GetCount() == 0 ||
        m_lightNodes.GetNumNodes() == 0)
        return 0;
    DeferredRenderer* renderer = renderManager->GetDeferredRenderer();
    D3D11::VolumeTextureLease lookup = GenerateLookup(ctx);
    m_shader->SetStructuredBufferParam("MATERIALPARAMETERSBUFFER", renderManager->m_materialBuffer.Get());
    m_shader->SetVolumeTextureParam("LIGHTLOOKUPTEXTURE", lookup.Get());
    RenderLayer* layer = renderManager->m_renderLayers[0];
    int32_t dispatches = 0;
    for (int32_t i = 0; i < m_lightNodes.GetNumNodes(); ++i)
    {
        const Scenegraph::LightDescription* record = FindRecord(ctx, m_lightNodes.GetNode(i));
        // A light without a record this frame is skipped and not counted; without a deferred
        // renderer every light is skipped and the answer is 0.
        if (!record || !renderer)
            continue;
        ShaderStructures::DeferredLight light{};
        renderer->BuildDeferredLight(light, *record, ctx);
        m_shader->SetRawParam("CURRENTDEFERREDLIGHT", &light, sizeof(light));
        layer->BindBuffers(ctx, m_shader);
        D3D11::StructuredBuffer* lighting = layer->m_lightingMsaaBuffer.Get();
        D3D11::RenderTarget* colour = layer->GetColourTarget();
        if (!lighting || !colour)
            continue;
        m_shader->SetWritable("RWLIGHTINGMSAABUFFER", lighting);
        {
            ComputeProfileLabel label("LightingTest", this);
            if (SelectTechnique(*m_shader, kApplyTechnique))
            {
                const Groups groups = GetApplyGroups(colour->m_desc.width, colour->m_desc.height);
                m_shader->Dispatch(ctx, groups.x, groups.y, groups.z);
                ++dispatches;
            }
        }
        m_shader->SetWritable<D3D11::StructuredBuffer>("RWLIGHTINGMSAABUFFER", nullptr);
    }
    m_shader->SetVolumeTextureParam("LIGHTLOOKUPTEXTURE", nullptr);
    return dispatches;
}

} // namespace Halvenmark::Fwd
