#include "Fwd/Materials/MultiMaterialSelectNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "Fwd/Geometry/ResolveMaterialTextures.h"
#include "Fwd/Render/RenderContext.h"
#include "Resource/MaterialNode.h"
#include "Resource/SubMaterial.h"
#include "Resource/SurfaceProperties.h"

namespace Halvenmark::Fwd {

namespace {

using HalvenmarkResource::SurfaceProperties;

// Held by no one itself: every node holds a reference, and the last one to
// let go clears the slot.

// Its own white texel rather than the services' default: this one is
// R8G8B8A8 and shared even when its upload fails, and its holders are
// counted apart from the other users of white.
constexpr const char* kWhiteTextureKey = "MultiMaterialSelectNode/sharedWhite";

D3D11::Texture* MakeWhiteTexture()
{
    auto* texture = new D3D11::Texture();
    const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // A failed upload still leaves one shared (empty) texture, so the
    // failure is reported once rather than by every node.
    texture->Create(1, 1, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, white, 4);
    return texture;
}

// A link that may show now: present, switched on, a material node, and
// inside its time window at the context's time.
HalvenmarkResource::MaterialNode* ActiveMaterialAt(Core::BaseNode* node, float time)
{
    if (!node || !node->m_enabled || !node->IsAKindOf(HalvenmarkResource::MaterialNode::m_nodeTypeId))
        return nullptr;
    auto* material = dynamic_cast<HalvenmarkResource::MaterialNode*>(node);
    if (!material || !Scenegraph::IsInWindowAt(*material, time))
        return nullptr;
    return material;
}

void StoreBlend(const MultiMaterialSelectNode::Blend& blend, RenderContext& ctx)
{
    Scenegraph::ObjectRenderState& state = ctx.m_objectRenderState;
    ctx.m_materialSelectTexture = blend.m_texture;
    state.SetFloat(ObjectStateWord::kThreshold, blend.m_threshold);
    state.SetFloat(ObjectStateWord::kHardness, blend.m_sharpness);
    for (int i = 0; i < 16; ++i)
        state.SetFloat(ObjectStateWord::kFalloffTransform + i, blend.m_falloffTransform.m[i / 4][i % 4]);
    state.SetFloat(ObjectStateWord::kFalloffPower, blend.m_falloffPower);
    state.m_words[ObjectStateWord::kFalloffMode] = static_cast<uint32_t>(blend.m_falloffEnabled);
}

void StoreBlend(const MultiMaterialSelectNode::Blend& blend, HalvenmarkResource::SubMaterial& target)
{
    target.m_blendTexture = blend.m_texture;
    target.m_blendThreshold = blend.m_threshold;
    target.m_blendSharpness = blend.m_sharpness;
    target.m_blendFalloffTransform = blend.m_falloffTransform;
    target.m_blendFalloffPower = blend.m_falloffPower;
    target.m_blendFalloffEnabled = blend.m_falloffEnabled;
}

} // namespace

MultiMaterialSelectNode::MultiMaterialSelectNode()
{
    m_materialsInput.AddAllowedNodeType(HalvenmarkResource::MaterialNode::m_nodeTypeId);
    TakeWhiteTexture();
}

MultiMaterialSelectNode::~MultiMaterialSelectNode()
{
    m_whiteTexture.Reset();
}

void MultiMaterialSelectNode::TakeWhiteTexture()
{
    // Without a device the texture could never be filled, so the first
    // fill with a device makes it instead.
    if (!m_whiteTexture && D3D11::GpuDevice())
        m_whiteTexture = RenderServices::Current()->Shared<D3D11::Texture>(kWhiteTextureKey,
                                                                           [] { return MakeWhiteTexture(); });
}

uint32_t MultiMaterialSelectNode::SharedWhiteTextureUsers()
{
    RenderServices* services = RenderServices::Current();
    const Core::RefCounter* white = services ? services->SharedTable().Find(kWhiteTextureKey) : nullptr;
    return white ? static_cast<uint32_t>(white->GetRefCount()) : 0u;
}

int32_t MultiMaterialSelectNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    for (Core::NodeInput* input :
         {static_cast<Core::NodeInput*>(&m_materialsInput), static_cast<Core::NodeInput*>(&m_selectTextureInput),
          static_cast<Core::NodeInput*>(&m_falloffNodeInput)})
        Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, input);
    return count + Scenegraph::BaseNode::GetInputs(out + count, capacity - count);
}

int32_t MultiMaterialSelectNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Scenegraph::Envelope* envelope : {&m_selectThreshold, &m_blendSharpness, &m_falloffPower})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

HalvenmarkResource::MaterialParameters* MultiMaterialSelectNode::GetActiveMaterial(Scenegraph::RenderContext* ctx) const
{
    if (!ctx)
        return nullptr;
    for (int32_t i = 0; i < m_materialsInput.GetNumNodes(); ++i)
    {
        if (HalvenmarkResource::MaterialNode* material = ActiveMaterialAt(m_materialsInput.GetNode(i), ctx->m_time))
            return &material->m_parameters;
    }
    return nullptr;
}

void MultiMaterialSelectNode::FindActiveMaterials(Scenegraph::RenderContext* ctx,
                                                  HalvenmarkResource::MaterialNode*& first,
                                                  HalvenmarkResource::MaterialNode*& second) const
{
    first = nullptr;
    second = nullptr;
    if (!ctx)
        return;
    for (int32_t i = 0; i < m_materialsInput.GetNumNodes() && !second; ++i)
    {
        HalvenmarkResource::MaterialNode* material = ActiveMaterialAt(m_materialsInput.GetNode(i), ctx->m_time);
        if (!material)
            continue;
        if (!first)
            first = material;
        else
            second = material;
    }
}

MultiMaterialSelectNode::Blend MultiMaterialSelectNode::EvaluateBlend(RenderContext& ctx) const
{
    Blend blend;
    blend.m_texture = m_selectTextureInput.GetTexture(ctx, nullptr, nullptr);
    if (!blend.m_texture)
        blend.m_texture = m_selectImageTexture;
    blend.m_threshold = m_selectThreshold.GetCurrentValue();
    blend.m_sharpness = m_blendSharpness.GetCurrentValue();
    if (m_falloffNodeInput.GetNumNodes() > 0)
    {
        // Only the link counts: an unset or dead link keeps the identity.
        if (Core::BaseNode* falloff = m_falloffNodeInput.GetNode(0))
            Core::MatrixInverse(blend.m_falloffTransform, nullptr, falloff->m_worldMatrix);
        blend.m_falloffEnabled = 1;
        blend.m_falloffPower = m_falloffPower.GetCurrentValue();
    }
    return blend;
}

bool MultiMaterialSelectNode::FillSurfaces(SurfaceProperties& a, SurfaceProperties& b, RenderContext& ctx)
{
    HalvenmarkResource::MaterialNode* first = nullptr;
    HalvenmarkResource::MaterialNode* second = nullptr;
    FindActiveMaterials(&ctx, first, second);
    if (!first || !second)
        return false;
    ResolveMaterialTextures(this, first->m_parameters);
    ResolveMaterialTextures(this, second->m_parameters);
    first->m_parameters.FillSurfaceProperties(a, ctx, true);
    second->m_parameters.FillSurfaceProperties(b, ctx, true);
    // Surface B multiplies its colour by a texture whenever the blend draws,
    // so one without its own samples plain white.
    SurfaceProperties::TextureSlot& colour = b.m_textures[SurfaceProperties::kColourSlot];
    if (!colour.m_texture)
    {
        TakeWhiteTexture();
        colour.m_texture = m_whiteTexture.Get();
        colour.m_sourceInput = nullptr;
    }
    return true;
}

bool MultiMaterialSelectNode::ApplyToRenderContext(RenderContext& ctx)
{
    StoreBlend(EvaluateBlend(ctx), ctx);
    return FillSurfaces(ctx.m_surface, ctx.m_surface2, ctx);
}

bool MultiMaterialSelectNode::ApplyToSurfacePair(HalvenmarkResource::SubMaterial& target, RenderContext& ctx)
{
    StoreBlend(EvaluateBlend(ctx), target);
    return FillSurfaces(target.m_surface, target.m_blendSurface, ctx);
}

} // namespace Halvenmark::Fwd
