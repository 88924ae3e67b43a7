/*
 * Draws full-target overlay passes that read a layer's image, depth, object codes and positions,
 * and installs the result as the layer's target. BindOverlayLayer sets the shared shader inputs
 * and returns flags describing the layer; DrawOverlayPass hands those flags to
 * FindOverlayTechnique, then draws into a newly leased target. ReplaceLayerTarget finally gives
 * that target to the layer's slot. The functions keep no state between calls: what links them is
 * the shader's parameters, the flags and the lock on the current target.
 */
#include "Fwd/PostProcess/Core/GBufferOverlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

#include "Core/System/NodeInput.h"
#include "D3D11/EmbeddedShaderSource.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetStack.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

// Object indices at or above this have no bit of their own in the masks.
constexpr int32_t kOverlayObjectIndexLimit = 256;

} // namespace

// The result has three cases: no links at all selects every object, links that match no element
// select none (0), and otherwise the bits of the matching elements are combined.
int32_t AffectedObjectMask(const Core::NodeInput& affected, const RenderManager& renderManager)
{
    if (affected.GetNumNodes() == 0)
        return -1;
    uint32_t mask = 0;
    for (int32_t link = 0; link < affected.GetNumNodes(); ++link)
    {
        const Core::BaseNode* node = affected.GetNode(link);
        if (!node)
            continue;
        for (int32_t i = 0; i < renderManager.m_elements.GetCount(); ++i)
        {
            const RenderElement* element = renderManager.m_elements[i];
            if (!element)
                continue;
            const int32_t index = element->GetObjectIndex();
            if (index < 0 || index >= kOverlayObjectIndexLimit || !element->BelongsToNode(node))
                continue;
            // Indices 0 to 255 fold onto 32 bits, so index 33 sets bit 1, the same bit as index 1,
            // and a mask can cover more objects than were linked. The masking also keeps the shift
            // below 32, where it is defined.
            mask |= 1u << (uint32_t(index) & 31u);
        }
    }
    return int32_t(mask);
}

void BindOverlaySampleTexture(BaseShader& shader, const char* semantic, D3D11::Texture* texture)
{
    D3D11::ShaderParam* plain = shader.GetParamBySemantic(semantic);
    // The per-sample name is put together on the stack: the overlays bind
    // several long names every frame and a frame should allocate nothing.
    char perSampleName[64];
    // The name is never null-terminated; the string view carries its length. Semantics of up to 61
    // characters fit, and for a longer one only the plain variable is looked up.
    const size_t length = std::strlen(semantic);
    D3D11::ShaderParam* perSample = nullptr;
    if (length + 2 < sizeof(perSampleName))
    {
        std::memcpy(perSampleName, semantic, length);
        std::memcpy(perSampleName + length, "MS", 2);
        perSample = shader.GetParamBySemantic(std::string_view(perSampleName, length + 2));
    }
    // A null texture counts as not multisampled, so both variables are then set to null and no
    // view from an earlier bind remains.
    const bool multisampled = texture && texture->m_multisampleView;
    // A per-sample variable cannot read a single-sample texture, nor a plain
    // one a multisampled texture: each is bound only to what it can read.
    if (plain)
        plain->Set(texture && !multisampled ? texture->m_textureView.Get()
                                            : static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
    if (perSample)
        perSample->Set(multisampled ? texture->m_multisampleView.Get()
                                    : static_cast<Platform::Gpu::ShaderResourceView*>(nullptr));
}

// Tries a variant named after the flags first, so "Fog" with flags 0 looks for "Fog_0", and falls
// back to the plain name. Multisampled layers go straight to the plain name.
D3D11::ShaderTechnique* FindOverlayTechnique(BaseShader& shader, const char* technique, int32_t flags)
{
    if (!technique)
        return nullptr;
    if ((flags & kOverlayMultisample) == 0 && flags >= 0)
    {
        char name[96];
        const int written = std::snprintf(name, sizeof(name), "%s_%d", technique, int(flags));
        // snprintf returns the length it needed, so this test rejects a truncated name, which
        // could match the wrong technique.
        if (written > 0 && size_t(written) < sizeof(name))
            if (D3D11::ShaderTechnique* specialised = shader.GetTechniqueByName(name))
                return specialised;
    }
    return shader.GetTechniqueByName(technique);
}

// Leaves the slot unchanged on failure. On success the slot holds the new target with its lock,
// but unlike RenderSinglePass the input's lock is not given back here. The input is not bound here
// either; BindOverlayLayer does that through "TARGETBUFFER".
bool DrawOverlayPass(BaseShader& shader, RenderContext& ctx, const char* technique, int32_t flags,
                     BaseGeometry* geometry, D3D11::RenderTarget*& inOut)
{
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    D3D11::RenderTarget* const input = inOut;
    if (!cache || !input || !geometry)
        return false;
    D3D11::ShaderTechnique* found = FindOverlayTechnique(shader, technique, flags);
    if (!found)
        return false;
    const Platform::Gpu::Texture2DDesc& desc = input->m_desc;
    D3D11::RenderTargetLease output =
        cache->LeaseRenderTarget(desc.width, desc.height, desc.format, desc.sampleDesc.count);
    if (!output)
        return false;
    D3D11::RenderTarget* const targets[1] = {output.Get()};
    if (!services->TargetStack().Push(targets, 1, nullptr, false))
        return false;
    shader.SetTechnique(found);
    (void)geometry->Draw(ctx, &shader);
    (void)services->TargetStack().Pop();
    inOut = output.Detach();
    return true;
}

int32_t BindOverlayLayer(BaseShader& shader, RenderContext& ctx, RenderLayer& layer, D3D11::RenderTarget& target)
{
    const uint32_t samples = std::max(1u, target.m_desc.sampleDesc.count);
    shader.SetIntParam("OVERLAYSAMPLECOUNT", int32_t(samples));
    BindOverlaySampleTexture(shader, "TARGETBUFFER", target.m_texture.Get());
    BindOverlaySampleTexture(shader, "OVERLAYDEPTHBUFFER", layer.GetDepthTexture(ctx));
    D3D11::Texture* const objectCodes =
        layer.m_bakedLightingTarget ? layer.m_bakedLightingTarget->m_texture.Get() : nullptr;
    BindOverlaySampleTexture(shader, "OVERLAYOBJECTBUFFER", objectCodes);
    shader.SetIntParam("HASOBJECTCODES", objectCodes ? 1 : 0);
    shader.SetParam("USEWORLDSPACEPOSITIONBUFFER", layer.m_worldPositionTarget != nullptr);

    const float width = float(target.m_desc.width), height = float(target.m_desc.height);
    shader.SetParam("OVERLAYLAYERSIZE", Core::Vector2(width, height));
    const CameraViewSet& views = ctx.m_viewSet;
    // The clamp keeps the loop below inside the fixed array of inverses.
    const int32_t viewCount = std::clamp(views.m_viewCount, 0, int32_t(CameraViewSet::kMaxViews));
    // With fewer than two views, or a tile size that is not positive, the tile is the whole
    // target: one view on 1920 by 1080 gives a 1920 by 1080 tile.
    const int32_t tile[2] = {viewCount >= 2 && views.m_tileWidth > 0 ? views.m_tileWidth : int32_t(width),
                             viewCount >= 2 && views.m_tileHeight > 0 ? views.m_tileHeight : int32_t(height)};
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic("OVERLAYTILESIZE"))
        param->Set(tile[0], tile[1]);
    shader.SetIntParam("OVERLAYVIEWCOUNT", viewCount);
    Core::Matrix inverses[CameraViewSet::kMaxViews];
    if (viewCount >= 2)
    {
        for (int32_t i = 0; i < viewCount; ++i)
            Core::MatrixInverse(inverses[i], nullptr, views.m_viewProjections[i]);
    }
    else
    {
        // A view count of 0 also comes here, so the first matrix is set in either branch.
        inverses[0] = ctx.m_inverseViewProjection;
    }
    shader.SetParam("OVERLAYVIEWPROJECTIONINVERSES", static_cast<const Core::Matrix*>(inverses),
                    uint32_t(CameraViewSet::kMaxViews));
    // These tests must agree with the parameters set above, because the flags choose the technique
    // that reads them. A single-sample layer with a world position target and one view returns 0.
    return (samples > 1 ? kOverlayMultisample : 0) | (layer.m_worldPositionTarget ? 0 : kOverlayDepthPositions) |
           (viewCount > 1 ? kOverlayMultipleViews : 0);
}

void ReplaceLayerTarget(RenderContext& ctx, D3D11::RenderTargetLease& slot, D3D11::RenderTarget* target)
{
    // A second lease on the target already held would give one lock two owners.
    if (target == slot.Get())
        return;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    // The old lease is not detached first, as ExecuteStandard does, because DrawOverlayPass leaves
    // the replaced target locked.
    slot = cache ? D3D11::RenderTargetLease(*cache, cache->m_renderTargets, target)
                 : D3D11::RenderTargetLease::Unpooled(target);
}

} // namespace Halvenmark::Fwd
