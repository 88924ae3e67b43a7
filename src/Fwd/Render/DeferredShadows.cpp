// Shadow maps of the deferred renderer's shadow-list lights and the tile
// shadow buffers the tiled evaluation reads. Once a frame, before lighting,
// every shadowed light renders its maps with the render manager's shadow
// passes and derives the filtered forms its tile evaluation samples: a
// min-max depth pyramid, exponential variance maps with a mip chain, depth
// and variance cubes for omni lights and deep volumes for area lights.
// During lighting, up to four lights at a time turn their maps into one
// screen-sized buffer of packed 8-bit shadow factors (a byte a light),
// which is blurred once and read by the batch's evaluation. Every map comes
// from the render-target cache and goes back to it at the end of the frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/Geometry.h"
#include "D3D11/ConstantBuffer.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightTypes.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/ParamBinding.h"
#include "Fwd/Render/RaytracedShadows.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Graph/RandomHashRange.h"

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;
using Scenegraph::LightDescription;
using ShaderStructures::DeferredLight;

// Light type codes of a light record beside the shared ones.
constexpr int32_t kTypeLightList = 7;
// Types 7 and 8 both go to RenderLightList and differ only in the flag passed with them, true for
// 7 and false for 8.
constexpr int32_t kTypeLightListOnly = 8;

// These values of m_shadowMapKind choose the extra work for a light. Variance applies to omni and
// spot lights, raytraced to spot lights and the deep volume to area lights. A mode that a light's
// type has no branch for ends in the plain depth map, so a spot light with mode 4 is drawn like
// one with no mode.
constexpr int32_t kModeVariance = 1;
constexpr int32_t kModeRaytraced = 3;
constexpr int32_t kModeDeepVolume = 4;

// Counts level 0 as well. A variance spot light with a map size of 1024 is drawn at 512, so its
// chain has edges of 512, 256, 128, 64 and 32.
constexpr uint32_t kVarianceMips = 5;
// The min-max pyramid's last level: the map's edge over 16.
constexpr uint32_t kMinMaxShift = 4;
// Caps the edge an area light may ask for. The deep opaque map is leased at twice the capped edge,
// so it is at most 512 texels wide.
constexpr uint32_t kMaxAreaMapSize = 256;
// Slices of the volume's level 0. Each further level halves them with the width and height, so the
// four levels hold 128, 64, 32 and 16 slices.
constexpr uint32_t kDeepVolumeSlices = 128;
constexpr uint32_t kDeepVolumeMips = 4;
// Stride of one record in the two tile job lists. Direct3D expects a structured buffer's stride to
// match the structure the shader declares, so a change here needs the same change in the shader.
constexpr uint32_t kJobBytes = 16;
// Near plane of the six cube face projections. The far plane comes from PointShadowFarPlane.
constexpr float kCubeNear = 0.002f;
// Beyond the 16-bit float range: the depth texels start at infinity.
constexpr float kTileDepthClear = 1000000.0f;
// Shadow factors are written as bytes: 0 shadowed to 255 in open light.
constexpr float kShadowByteScale = 255.0f;

using ParamBinding::Bind;
using ParamBinding::BindWritable;

// A render target read by a later pass is bound through its texture: the
// parameter's own render-target form binds no shader resource.
void Bind(BaseShader* shader, const char* semantic, D3D11::RenderTarget* target)
{
    // A null target is passed on as a null texture, so callers clear a slot by binding an empty
    // lease or a null render target.
    Bind(shader, semantic, target ? target->m_texture.Get() : static_cast<D3D11::Texture*>(nullptr));
}

// The separate name lets callers pass a bare nullptr to clear a slot. With Bind the same argument
// would fit several pointer overloads and would not compile.
void BindView(BaseShader* shader, const char* semantic, Platform::Gpu::ShaderResourceView* view)
{
    Bind(shader, semantic, view);
}

// Copies a whole structure into a shader parameter found by its semantic. A null shader, or a
// shader without that parameter, makes this a no-op, so one upload routine can serve shaders that
// declare different sets of parameters.
void BindRaw(BaseShader* shader, const char* semantic, const void* data, uint32_t bytes)
{
    if (D3D11::ShaderParam* param = shader ? shader->GetParamBySemantic(semantic) : nullptr)
        param->SetRawValue(data, bytes);
}

// A null shader gives null just as a missing technique does. Callers rely on this and test the
// result alone to learn whether a pass can run.
D3D11::ShaderTechnique* Find(BaseShader* shader, const char* name)
{
    return shader ? shader->GetTechniqueByName(name) : nullptr;
}

Platform::Gpu::ShaderResourceView* TextureView(const D3D11::DepthStencil* depth)
{
    return depth && depth->m_texture ? depth->m_texture->m_textureView.Get() : nullptr;
}

// Prefers the view made for multisampled reads and falls back on the ordinary texture view if the
// texture has none. The result is null only when there is no depth map, no texture behind it or
// neither view.
Platform::Gpu::ShaderResourceView* MultisampleView(const D3D11::DepthStencil* depth)
{
    if (!depth || !depth->m_texture)
        return nullptr;
    const D3D11::Texture& texture = *depth->m_texture;
    return texture.m_multisampleView ? texture.m_multisampleView.Get() : texture.m_textureView.Get();
}

// Gives a view of one mip level. Only level 0 may fall back on the texture's general view. A
// higher level without a view of its own gives null, so a pass is not handed a view of some other
// level by mistake.
Platform::Gpu::ShaderResourceView* LevelView(const D3D11::Texture* texture, uint32_t level)
{
    if (!texture)
        return nullptr;
    if (level < texture->m_levelShaderViews.size() && texture->m_levelShaderViews[level])
        return texture->m_levelShaderViews[level].Get();
    return level == 0 ? texture->m_textureView.Get() : nullptr;
}

// Unlike the array and volume forms below, this one has no fallback for level 0. A texture without
// level targets gives null, PushTarget then refuses it, and the draw for that level is skipped.
D3D11::RenderTarget* LevelTarget(const D3D11::Texture* texture, uint32_t level)
{
    return texture && level < texture->m_levelRenderTargetViews.size() ? texture->m_levelRenderTargetViews[level].Get()
                                                                        : nullptr;
}

// The fallback on the array's own target is reached only when the list of level targets is empty,
// because level 0 lies inside any list that has entries. An entry that exists but is null is
// returned as null.
D3D11::RenderTarget* LevelTarget(const D3D11::TextureArray* array, uint32_t level)
{
    if (!array)
        return nullptr;
    if (level < array->m_levelRenderTargets.size())
        return array->m_levelRenderTargets[level].Get();
    return level == 0 ? array->m_renderTarget.Get() : nullptr;
}

D3D11::RenderTarget* LevelTarget(const D3D11::VolumeTexture* volume, uint32_t level)
{
    if (!volume)
        return nullptr;
    if (level < volume->m_levelRenderTargets.size())
        return volume->m_levelRenderTargets[level].Get();
    return level == 0 ? volume->m_renderTarget.Get() : nullptr;
}

// Pushes the targets (and depth) with a viewport of the given size.
bool PushTargets(D3D11::RenderTarget* const* targets, uint32_t count, D3D11::DepthStencil* depth, uint32_t width,
                 uint32_t height)
{
    // Returns true only once the targets are on the stack, and callers call PopTargets only after
    // true. A pop after a failed push would take away the targets of an outer pass.
    RenderServices* services = RenderServices::Current();
    if (!services)
        return false;
    D3D11::RenderTargetStack& stack = services->TargetStack();
    if (!stack.Push(targets, count, depth, false))
        return false;
    // The viewport is set for each push because passes draw into mip levels and maps of different
    // sizes. With the size left from an earlier push, a quad would cover the wrong part of the
    // target.
    Platform::Gpu::Viewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    (void)stack.SetViewport(viewport);
    return true;
}

// Pushes a single colour target without depth. A null target gives false before the stack is
// touched, which is how a missing mip level ends up skipping its draw.
bool PushTarget(D3D11::RenderTarget* target, uint32_t width, uint32_t height)
{
    D3D11::RenderTarget* const targets[1] = {target};
    return target && PushTargets(targets, 1, nullptr, width, height);
}

void PopTargets()
{
    if (RenderServices* services = RenderServices::Current())
        (void)services->TargetStack().Pop();
}

// Depth 1 is the far plane, so texels that no caster covers read as the farthest distance the
// light's projection can hold. A null map or a missing device context makes the call do nothing.
void ClearDepth(D3D11::DepthStencil* depth)
{
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (depth && depth->m_depthStencilView && context)
        context->ClearDepthStencilView(depth->m_depthStencilView.Get(),
                                       Platform::Gpu::ClearFlag::Depth | Platform::Gpu::ClearFlag::Stencil, 1.0f, 0);
}

void ClearTarget(D3D11::RenderTarget* target, float r, float g, float b, float a)
{
    if (target)
        target->Clear(r, g, b, a);
}

// Draws the technique over the whole of the pushed target.
bool DrawQuad(RenderContext& ctx, BaseShader* shader, BaseGeometry* quad, const char* technique)
{
    // The technique is looked up first, so a missing one leaves the shader's current technique as
    // it was and returns false. The geometry need not be the full-screen quad: the deep volume
    // passes its slice geometry through here.
    D3D11::ShaderTechnique* found = Find(shader, technique);
    if (!found || !quad)
        return false;
    shader->SetTechnique(found);
    return quad->Draw(ctx, shader);
}

// Holds the terms that turn a stored depth back into an eye distance. With depth = x + y / z, the
// distance is z = y / (depth - x). For a far clip of 10, x is about 1.001 and y about -0.01001, so
// depth 1 gives 10 and depth 0 gives 0.01. The far clip must differ from the near distance,
// because their difference is the divisor.
Core::Vector4 BackProjectProperties(float farClip)
{
    constexpr float kNear = 0.01f;
    const float range = farClip - kNear;
    return {farClip / range, -kNear * farClip / range, kNear, farClip};
}

// The node is held as a base node, so its kind is tested before the cast. Null comes back both for
// a missing node and for a node that is not a light, and callers then use the values in the
// description.
Scenegraph::LightNode* LightNodeOf(const LightDescription& light)
{
    Scenegraph::BaseNode* node = light.m_lightNode;
    return node && node->IsAKindOf(Scenegraph::kLightPrime) ? static_cast<Scenegraph::LightNode*>(node) : nullptr;
}

// The light's shadow mode: its node's when it has one.
int32_t ShadowMode(const LightDescription& light)
{
    const Scenegraph::LightNode* node = LightNodeOf(light);
    return node ? node->m_shadowMapKind : light.m_shadowMapKind;
}

// The context's view, projection, camera position and view count, saved
// for a shadow pass (which draws one view from the light) and given back
// when it ends.
class SavedShadowView
{
public:
    // The initialiser list copies the state before the body sets the view count to 0. Create this
    // object before SetUpShadowView changes the context, otherwise the light's view is what gets
    // saved and put back.
    explicit SavedShadowView(RenderContext& ctx)
        : m_ctx(ctx), m_view(ctx.m_view), m_projection(ctx.m_projection), m_cameraPosition(ctx.m_cameraPosition),
          m_viewCount(ctx.m_viewSet.m_viewCount)
    {
        ctx.m_viewSet.m_viewCount = 0;
    }
    ~SavedShadowView()
    {
        // The destructor restores the context, so early returns are covered as well. The combined
        // view-projection is rebuilt last because it is derived from the view and projection set
        // just above it.
        m_ctx.m_view = m_view;
        m_ctx.m_projection = m_projection;
        m_ctx.m_cameraPosition = m_cameraPosition;
        m_ctx.m_viewSet.m_viewCount = m_viewCount;
        m_ctx.UpdateViewProjection();
    }
    // A copy would restore the same context a second time, possibly after a later pass had changed
    // it, so copying is ruled out.
    SavedShadowView(const SavedShadowView&) = delete;
    SavedShadowView& operator=(const SavedShadowView&) = delete;

private:
    RenderContext& m_ctx;
    Core::Matrix m_view;
    Core::Matrix m_projection;
    Core::Vector3 m_cameraPosition;
    int32_t m_viewCount;
};

} // namespace

// Bias for the SHADOWZBIAS parameter. The node's current value wins over the one in the
// description, and both are scaled by 0.01, so a setting of 2 becomes 0.02. A description without
// a node is reported and gets 0, while a node that is not a light uses the description's value.
float DeferredRenderer::ComputeShadowZBias(const LightDescription& light)
{
    if (!light.m_lightNode)
    {
        HM_REPORT(Core::Assert, "lightNode != 0") << "DeferredRenderer: a shadow-list light has no light node";
        return 0.0f;
    }
    const Scenegraph::LightNode* node = LightNodeOf(light);
    return node ? node->m_zBias.m_currentValue * 0.01f : light.m_zBias * 0.01f;
}

// ---- Rules ---------------------------------------------------------------------------

float DeferredRenderer::PointShadowFarPlane(float attenuation)
{
    // An attenuation of 20 gives a far plane of 50. The cube's projection, the variance filter and
    // the tile evaluation take the value from here, so a depth written by the first is read as the
    // same distance by the others.
    return attenuation * 2.0f + 10.0f;
}

// Scales the bias with the camera's distance from the light's cone. At distance 0, e is 1 and the
// factor is 1. At half the attenuation e is 0.5 and the factor 3. From the full attenuation
// outwards e is 0 and the factor stays at 5. A bias setting of 1 therefore gives 0.00001 to
// 0.00005 over that range. The lower limit on the attenuation keeps the division finite for a
// light with no reach.
float DeferredRenderer::ComputeShadowDepthBias(const Core::Vector3& cameraPosition, const LightDescription& light)
{
    const float attenuation = std::max(light.m_attenuation, 0.0001f);
    const Core::Vector3 axis(light.m_direction.x * light.m_attenuation, light.m_direction.y * light.m_attenuation,
                             light.m_direction.z * light.m_attenuation);
    const float d = Core::PointConeDistance(cameraPosition, light.m_position, axis, light.m_coneAngle);
    const float e = std::max((light.m_attenuation - d) / attenuation, 0.0f);
    return ((1.0f - e) * 4.0f + 1.0f) * light.m_zBias * 0.00001f;
}

// Takes a world position to map coordinates. Vectors are rows, so the view is applied first and
// the last row holds the offsets, which become constants after the divide by w. Clip x from -1 to
// 1 becomes 0 to 1, y is flipped because texture rows run downwards, and the bias is subtracted
// from depth. For a size of 1024 the extra half-texel term is about 0.00049. A size of 0 is
// treated as 1.
Core::Matrix DeferredRenderer::BuildShadowMatrix(const Core::Matrix& view, const Core::Matrix& projection,
                                                 uint32_t size, float bias)
{
    const float half = 0.5f / float(std::max(size, 1u));
    const Core::Matrix toTexture(0.5f, 0.0f, 0.0f, 0.0f, //
                                 0.0f, -0.5f, 0.0f, 0.0f, //
                                 0.0f, 0.0f, 1.0f, 0.0f,  //
                                 0.5f + half, 0.5f - half, -bias, 1.0f);
    return view * projection * toTexture;
}

// While frames are accumulated, shifts the map by a small random offset so that successive frames
// sample different texel positions. Clip space is 2 wide, so 2 / size is one texel: with a size of
// 512 the shift stays within about 0.0039 either way. Without accumulation the projection is
// returned unchanged and the map holds still.
Core::Matrix DeferredRenderer::JitterShadowProjection(const Core::Matrix& projection, const RenderContext& ctx,
                                                      uint32_t size)
{
    if (!ctx.m_accumulate)
        return projection;
    // The counter starts from the frame number, so two calls in the same frame with the same size
    // give the same shift. The step of 16 keeps the starting values of neighbouring frames apart.
    uint32_t counter = static_cast<uint32_t>(ctx.m_accumulatedFrames) * 16u;
    const float reach = 2.0f / float(std::max(size, 1u));
    const float jx = Scenegraph::RandomRange(&counter, -reach, reach);
    const float jy = Scenegraph::RandomRange(&counter, -reach, reach);
    Core::Matrix shift;
    shift.SetTranslation(jx, jy, 0.0f);
    return projection * shift;
}

// Faces follow Direct3D's cube order: +X, -X, +Y, -Y, +Z, -Z. Face 4 looks along +Z and needs no
// turn, so it falls to the default case. Changing the order here would put casters on the wrong
// side of the light when the cube is sampled.
void DeferredRenderer::BuildCubeFaceRotation(Core::Matrix& out, int32_t face)
{
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kPi = 3.1415927f;
    float x = 0.0f;
    float y = 0.0f;
    switch (face)
    {
    case 0: y = kHalfPi; break;
    case 1: y = -kHalfPi; break;
    case 2: x = -kHalfPi; break;
    case 3: x = kHalfPi; break;
    case 5: y = kPi; break;
    default: break;
    }
    out.SetRotationXYZ(x, y, 0.0f);
}

// ---- One light's shadow data ---------------------------------------------------------

void DeferredRenderer::UploadShadowLight(BaseShader* shader, const LightEntry& entry, RenderContext& ctx)
{
    // The record starts zeroed, is filled by BuildDeferredLight, and then has its shadow amount
    // and blur set from the entry. The amount follows m_shadowed at this moment, so a light whose
    // flag changes later must be uploaded again for the shader to see it.
    DeferredLight record{};
    BuildDeferredLight(record, entry.m_light, ctx);
    record.m_shadowAmount = entry.m_light.m_shadowed ? 1.0f : 0.0f;
    record.m_shadowBluriness = entry.m_light.m_shadowSoftness;
    BindRaw(shader, "CURRENTDEFERREDLIGHT", &record, sizeof(record));
    Bind(shader, "SHADOWZBIAS", ComputeShadowZBias(entry.m_light));
    Bind(shader, "IESLOOKUPTEXTURE", entry.m_light.m_iesLookupTexture);
}

void DeferredRenderer::RenderLightShadow(LightEntry& entry, RenderContext& ctx, RenderManager* renderManager)
{
    // The default shader is adopted once and kept in the member. Helpers such as BlurVarianceLevel
    // and CopyIntoForwardShadowArray read that member directly.
    if (!m_shadowsShader)
        m_shadowsShader = m_defaultShadowsShader;
    BaseShader* shader = m_shadowsShader;
    LightDescription& light = entry.m_light;
    // The node's mode is written back into the description, so the later choices, such as
    // UsesTriangleLists during lighting, test the same mode the maps were made with.
    light.m_shadowMapKind = ShadowMode(light);
    if (shader)
        UploadShadowLight(shader, entry, ctx);
    else if (!light.m_lightNode)
        (void)ComputeShadowZBias(light);

    // Makes the maps that suit the light's type and keeps them in the entry. Where an omni or spot
    // light ends up without a depth map, m_shadowed is set to 0, and lighting then leaves that
    // light out of the shadow batch.
    switch (light.m_lightType)
    {
    case kTypeDirectional: light.m_shadowed = 0; break;
    case kTypeOmni:
    {
        // Each face gets half the light's map size, so a size of 1024 gives six faces of 512. The
        // lease comes back empty when the light is unshadowed, when there is nothing to draw or
        // when the cache has no room.
        D3D11::TextureArrayLease cube = RenderPointShadowCube(ctx, entry, light.m_shadowMapSize / 2);
        if (!cube)
        {
            light.m_shadowed = 0;
            break;
        }
        // The variance cube is filtered from the depth cube, which goes
        // back once it is read.
        if (light.m_shadowMapKind == kModeVariance)
        {
            // If the filter returns nothing, the entry holds neither cube. HasShadowMaps then
            // reports false during lighting and the light is evaluated unshadowed.
            entry.m_variancePointShadowCube = GenerateVariancePointShadowMap(ctx, cube, entry);
            cube.Reset();
        }
        else
            entry.m_pointShadowCube = std::move(cube);
        break;
    }
    case kTypeSpot:
    {
        // A variance map is drawn at half the edge with 4 samples a texel. For a size of 1024 that
        // is 512 x 512 x 4, the same 1,048,576 depth samples as the single-sample map of the other
        // modes.
        const bool variance = light.m_shadowMapKind == kModeVariance;
        const uint32_t size = variance ? light.m_shadowMapSize / 2 : light.m_shadowMapSize;
        RenderSpotShadowMap(ctx, entry, size, variance);
        if (!entry.m_shadowDepthMap)
        {
            light.m_shadowed = 0;
            break;
        }
        // The pyramid is built for each spot light with a depth map. It may come back empty, in
        // which case the evaluation runs without settling whole tiles by it.
        entry.m_shadowMinMaxMap = GenerateMinMaxShadowMap(ctx, entry.m_shadowDepthMap, entry);
        if (variance)
        {
            D3D11::RenderTargetLease viewDepth;
            entry.m_varianceShadowMap = GenerateVarianceShadowMap(&viewDepth, ctx, entry.m_shadowDepthMap, entry);
            // The view depths must be in the entry before CopyIntoForwardShadowArray runs, since
            // that copy binds them from there together with the variance map.
            entry.m_shadowViewDepthMap = std::move(viewDepth);
            Bind(shader, "VARIANCESHADOWMAPBUFFER", entry.m_varianceShadowMap.Get());
            CopyIntoForwardShadowArray(ctx, entry, renderManager);
        }
        // A raytraced spot light lists the octree's triangles per texel of
        // its own view; the lists stay in its entry until the entry's
        // resources go back at the end of the frame.
        if (light.m_shadowMapKind == kModeRaytraced && m_triangleOctree && m_raytracedShadows)
        {
            // The lists are built with the light's own, unshifted projection. EvaluateShadowLights
            // binds the product of the same two matrices, so a pixel looks up the list of the
            // texel it projects to.
            m_raytracedShadows->RenderTriangleLists(ctx, renderManager, m_triangleOctree, light.m_view,
                                                    light.m_projection, entry);
            m_raytracedShadows->BindToShader(shader, renderManager, m_triangleOctree, entry);
        }
        break;
    }
    case kTypeArea: GenerateAreaLightShadowMaps(ctx, entry, light.m_shadowMapSize); break;
    case kTypeLightList: RenderLightList(ctx, entry, true); break;
    case kTypeLightListOnly: RenderLightList(ctx, entry, false); break;
    default: break;
    }
}

void DeferredRenderer::CopyIntoForwardShadowArray(RenderContext& ctx, LightEntry& entry,
                                                  RenderManager* renderManager)
{
    // The renderer index names the light's slice in the shared array, and a negative index means
    // it has none. The sign is tested before the conversion to an unsigned size, because -1 would
    // otherwise turn into a huge number.
    const int32_t slice = entry.m_light.m_rendererIndex;
    BaseShader* shader = m_shadowsShader;
    if (slice < 0 || !entry.m_varianceShadowMap || !renderManager || !Find(shader, "CopyVarianceShadowMap"))
        return;
    D3D11::TextureArray* array = renderManager->m_forwardSpotShadowArray;
    if (!array || size_t(slice) >= array->m_sliceRenderTargets.size())
        return;
    D3D11::RenderTarget* target = array->m_sliceRenderTargets[size_t(slice)].Get();
    // The viewport takes the array's size rather than the map's. The quad covers the whole slice,
    // so a map with a different edge is resampled on the way in.
    if (!PushTarget(target, array->m_desc.width, array->m_desc.height))
        return;
    Bind(shader, "VARIANCESHADOWMAPBUFFER", entry.m_varianceShadowMap.Get());
    Bind(shader, "SHADOWVIEWDEPTHMAP", entry.m_shadowViewDepthMap.Get());
    Bind(shader, "FORWARDEXPONENTIALSHADOWK", ctx.m_exponentialShadowK);
    (void)DrawQuad(ctx, shader, m_fullScreenQuad, "CopyVarianceShadowMap");
    PopTargets();
}

// ---- Spot and area depth maps -----------------------------------------------------------

void DeferredRenderer::SetUpShadowView(RenderContext& ctx, LightEntry& entry, uint32_t size)
{
    // The caller must already hold a SavedShadowView, because this overwrites the context's view
    // and projection. The matrix kept in m_extraMatrix uses the same shifted projection as the
    // drawing. Built from the unshifted one, lookups would miss the drawn texels by up to a texel
    // while frames accumulate.
    LightDescription& light = entry.m_light;
    const Core::Matrix projection = JitterShadowProjection(light.m_projection, ctx, size);
    ctx.m_projection = projection;
    ctx.m_view = light.m_view;
    ctx.UpdateViewProjection();
    ctx.UpdateWorldMatrices();
    // The camera position in the context is still the viewer's at this point, as only the view and
    // projection were replaced. The bias depends on that, since it grows with the viewer's
    // distance from the cone.
    const float bias = ComputeShadowDepthBias(ctx.m_cameraPosition, light);
    light.m_extraMatrix = BuildShadowMatrix(light.m_view, projection, size, bias);
}

void DeferredRenderer::RenderSpotShadowMap(RenderContext& ctx, LightEntry& entry, uint32_t size, bool multisampled)
{
    LightDescription& light = entry.m_light;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderManager* renderManager = ctx.m_renderManager;
    if (!light.m_shadowed || light.m_lightType != kTypeSpot || !cache || !renderManager || size == 0)
        return;
    SavedShadowView saved(ctx);
    SetUpShadowView(ctx, entry, size);

    const uint32_t samples = multisampled ? 4u : 1u;
    // Draw calls are collected before anything is leased. With none, the entry's depth map stays
    // empty, and RenderLightShadow reads that as having nothing to shadow.
    if (renderManager->BufferDrawcallsForPass(ctx, RenderPassId::kShadowCasters) > 0)
    {
        entry.m_shadowDepthMap = cache->LeaseDepthStencil(size, size, Format::D32_Float, samples);
        ClearDepth(entry.m_shadowDepthMap);
        // The casters' normals beside a single-sample map. No evaluation
        // reads them, so the map is not cleared first: a full-map clear is
        // a pass of its own on the rasteriser for texels nobody looks at.
        if (!multisampled)
            entry.m_shadowNormalMap = cache->LeaseRenderTarget(size, size, Format::R16G16_Float, 1);
        D3D11::RenderTarget* const targets[1] = {entry.m_shadowNormalMap};
        // A failed normal map lease does not cost the light its shadow. The target count drops to
        // 0 and the casters are drawn with depth alone.
        if (entry.m_shadowDepthMap &&
            PushTargets(targets, entry.m_shadowNormalMap ? 1u : 0u, entry.m_shadowDepthMap, size, size))
        {
            renderManager->RenderBufferedDrawcalls(ctx, RenderPassId::kShadowCasters);
            PopTargets();
        }
    }
    if (renderManager->BufferDrawcallsForPass(ctx, RenderPassId::kOpacityShadowMaps) > 0)
    {
        // Translucent casters can occur without opaque ones, and the pass still needs a depth
        // buffer. In that case a cleared one is made here. Otherwise the opaque depths are kept
        // and must not be cleared, since the light's shadow is evaluated from them.
        if (!entry.m_shadowDepthMap)
        {
            entry.m_shadowDepthMap = cache->LeaseDepthStencil(size, size, Format::D32_Float, samples);
            ClearDepth(entry.m_shadowDepthMap);
        }
        // Leased with the sample count of the depth map, because Direct3D 11 requires the colour
        // and depth targets bound together to agree on it.
        entry.m_transparentShadowMap = cache->LeaseRenderTarget(size, size, Format::R8G8B8A8_Unorm, samples);
        ClearTarget(entry.m_transparentShadowMap, 0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* const targets[1] = {entry.m_transparentShadowMap};
        if (entry.m_transparentShadowMap && entry.m_shadowDepthMap &&
            PushTargets(targets, 1, entry.m_shadowDepthMap, size, size))
        {
            renderManager->RenderBufferedDrawcalls(ctx, RenderPassId::kOpacityShadowMaps);
            PopTargets();
        }
    }
}

// ---- Omni cubes ----------------------------------------------------------------------------

D3D11::TextureArrayLease DeferredRenderer::RenderPointShadowCube(RenderContext& ctx, LightEntry& entry, uint32_t size)
{
    LightDescription& light = entry.m_light;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderManager* renderManager = ctx.m_renderManager;
    if (!light.m_shadowed || !cache || !renderManager || size == 0)
        return {};
    SavedShadowView saved(ctx);
    const Core::Vector4 savedCube = ctx.m_pointShadowPositionAttenuation;

    Core::Matrix projection;
    // A 90 degree field of view with an aspect of 1 makes the six faces meet at their edges
    // without gap or overlap. The optional shift is applied once to the shared projection, so all
    // six faces move by the same amount.
    Core::MatrixPerspectiveFov(projection, 1.5707964f, 1.0f, kCubeNear, PointShadowFarPlane(light.m_attenuation));
    projection = JitterShadowProjection(projection, ctx, size);
    Core::Matrix faces[6];
    for (int32_t face = 0; face < 6; ++face)
    {
        // The face's rotation and the light's position form a placement in the world, and its
        // inverse is the view matrix. The position goes into the last row because vectors are rows
        // here.
        Core::Matrix placed;
        BuildCubeFaceRotation(placed, face);
        placed.m[3][0] = light.m_position.x;
        placed.m[3][1] = light.m_position.y;
        placed.m[3][2] = light.m_position.z;
        Core::Matrix view;
        Core::MatrixInverse(view, nullptr, placed);
        faces[face] = view * projection;
    }
    // The context now points at an array on this function's stack. It must be set back to null
    // before the return, or a later pass would read memory that no longer holds the matrices.
    ctx.m_pointShadowTransforms = faces;
    // The last component is the reciprocal of the reach. An attenuation of 10 gives about 0.1, and
    // the added 0.001 keeps a reach of 0 finite at 1000.
    ctx.m_pointShadowPositionAttenuation =
        Core::Vector4(light.m_position, 1.0f / (std::max(light.m_attenuation, 0.0f) + 0.001f));

    D3D11::TextureArrayLease cube;
    if (renderManager->BufferDrawcallsForPass(ctx, RenderPassId::kShadowCastersKind4) > 0)
    {
        // The typeless storage lets one texture be written as 32-bit depth and read as a 32-bit
        // float. The six slices are drawn in a single pass, with the face matrices supplied
        // through the context.
        cube = cache->LeaseDepthTextureArray(size, size, 6, Format::D32_Float, Format::R32_Float,
                                             Format::R32_Typeless, true, 1);
        if (cube && cube->m_depthStencilView)
        {
            if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
                context->ClearDepthStencilView(cube->m_depthStencilView.Get(),
                                               Platform::Gpu::ClearFlag::Depth | Platform::Gpu::ClearFlag::Stencil,
                                               1.0f, 0);
        }
        if (cube && cube->m_depthStencil && PushTargets(nullptr, 0, cube->m_depthStencil.Get(), size, size))
        {
            renderManager->RenderBufferedDrawcalls(ctx, RenderPassId::kShadowCastersKind4);
            PopTargets();
        }
    }
    ctx.m_pointShadowTransforms = nullptr;
    ctx.m_pointShadowPositionAttenuation = savedCube;
    return cube;
}

// ---- Filtered forms ------------------------------------------------------------------------

D3D11::RenderTargetLease DeferredRenderer::GenerateMinMaxShadowMap(RenderContext& ctx, D3D11::DepthStencil* depthMap,
                                                                   LightEntry& entry)
{
    BaseShader* shader = CurrentShadowsShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!depthMap || !shader || !cache)
        return {};
    // A multisampled map needs a different texture type in the shader, so it has its own slot and
    // its own first technique. The slot that is not used gets null, which removes what an earlier
    // light left there.
    const bool multisampled = depthMap->m_desc.sampleDesc.count >= 2;
    const uint32_t width = depthMap->m_desc.width;
    const uint32_t height = depthMap->m_desc.height;
    BindView(shader, "SHADOWMAPBUFFER", multisampled ? nullptr : TextureView(depthMap));
    BindView(shader, "SHADOWMAPMSAABUFFER", multisampled ? MultisampleView(depthMap) : nullptr);
    Bind(shader, "LIGHTBACKPROJECTPROPERTIES", BackProjectProperties(entry.m_light.m_farDistance));

    // The pyramid's last level (a sixteenth of the map's edge) is all that
    // is kept: a single-sample map is folded 4 x 4 in its first pass and
    // 4 x 4 again; a multisampled map's per-texel ranges are folded 4 x 4 a
    // pass (2 x 2 for a last odd step). Folding 16 x 16 at once would leave
    // the whole map's reads to the few pixels of the last level, which the
    // rasteriser cannot spread over its threads; min and max of min and max
    // are the same ranges.
    const uint32_t firstShift = multisampled ? 0u : kMinMaxShift / 2;
    Bind(shader, "SHADOWMINMAXFOOTPRINT", 1u << firstShift);
    // For a single-sample map of 1024 this target is 256 wide and one more pass takes it to 64. A
    // multisampled map of 512 starts at 512 and goes through 128 to 32. Very small maps stop at
    // one texel.
    D3D11::RenderTargetLease previous = cache->LeaseRenderTarget(
        std::max(width >> firstShift, 1u), std::max(height >> firstShift, 1u), Format::R32G32_Float, 1);
    if (!previous)
        return {};
    if (PushTarget(previous, previous->m_desc.width, previous->m_desc.height))
    {
        (void)DrawQuad(ctx, shader,
                       m_fullScreenQuad, multisampled ? "GenerateMinMaxShadowMapPass0MSAA" : "GenerateMinMaxShadowMapPass0");
        PopTargets();
    }
    if (!Find(shader, "GenerateMinMaxShadowMap"))
        return {};
    for (uint32_t shift = firstShift; shift < kMinMaxShift;)
    {
        const uint32_t step = std::min(kMinMaxShift - shift, 2u);
        shift += step;
        Bind(shader, "SHADOWMINMAXFOOTPRINT", 1u << step);
        Bind(shader, "SHADOWMINMAXDEPTHBUFFER", previous.Get());
        const uint32_t w = std::max(width >> shift, 1u);
        const uint32_t h = std::max(height >> shift, 1u);
        D3D11::RenderTargetLease next = cache->LeaseRenderTarget(w, h, Format::R32G32_Float, 1);
        if (next && PushTarget(next, w, h))
        {
            (void)DrawQuad(ctx, shader, m_fullScreenQuad, "GenerateMinMaxShadowMap");
            PopTargets();
        }
        // The slot is cleared before the move on the following line gives the old level back to
        // the cache. The cache may hand that target out again to be written, and it must not still
        // be bound for reading then.
        Bind(shader, "SHADOWMINMAXDEPTHBUFFER", static_cast<D3D11::RenderTarget*>(nullptr));
        previous = std::move(next);
        // A failed lease ends the chain with an empty result. A level from the middle is not
        // returned, since its texels would cover fewer map texels than a reader expects.
        if (!previous)
            return {};
    }
    Bind(shader, "SHADOWMINMAXDEPTHBUFFER", previous.Get());
    return previous;
}

// Blurs level `level` of `map` through `scratch` (X into scratch, Y back).
void DeferredRenderer::BlurVarianceLevel(RenderContext& ctx, D3D11::Texture* map, D3D11::Texture* scratch,
                                         uint32_t level, const char* blurX, const char* blurY,
                                         const char* input)
{
    BaseShader* shader = m_shadowsShader;
    const uint32_t w = std::max(map->m_desc.width >> level, 1u);
    const uint32_t h = std::max(map->m_desc.height >> level, 1u);
    // The two passes go between two textures, because Direct3D 11 cannot read a mip level while it
    // is bound as the render target. The blurred result ends up back in the map, and the scratch
    // level is free for reuse.
    BindView(shader, input, LevelView(map, level));
    if (PushTarget(LevelTarget(scratch, level), w, h))
    {
        (void)DrawQuad(ctx, shader, m_fullScreenQuad, blurX);
        PopTargets();
    }
    BindView(shader, input, LevelView(scratch, level));
    if (PushTarget(LevelTarget(map, level), w, h))
    {
        (void)DrawQuad(ctx, shader, m_fullScreenQuad, blurY);
        PopTargets();
    }
    // The slot last held the scratch level, which the next blur through this texture writes to, so
    // it is released here.
    BindView(shader, input, nullptr);
}

D3D11::TextureLease DeferredRenderer::GenerateVarianceShadowMap(D3D11::RenderTargetLease* viewDepth,
                                                                RenderContext& ctx, D3D11::DepthStencil* depthMap,
                                                                LightEntry& entry)
{
    BaseShader* shader = CurrentShadowsShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!depthMap || !shader || !cache)
        return {};
    const bool multisampled = depthMap->m_desc.sampleDesc.count >= 2;
    const char* technique = multisampled ? "GenerateVarianceShadowMapMSAA" : "GenerateVarianceShadowMap";
    if (!Find(shader, technique))
        return {};
    const uint32_t width = depthMap->m_desc.width;
    const uint32_t height = depthMap->m_desc.height;
    // The map must match the depth map's size, since the first pass draws both targets over the
    // same width and height. Levels 1 and up are filled by the loop further down.
    D3D11::TextureLease map = cache->LeaseTexture(width, height, Format::R32G32B32A32_Float,
                                                  Format::R32G32B32A32_Float, kVarianceMips, false, Format::Unknown);
    if (!map)
        return {};
    D3D11::RenderTarget* level0 = LevelTarget(map, 0);
    if (!level0)
        HM_REPORT(Core::Assert, "rtLevel0") << "DeferredRenderer: a variance map without a level-0 target";
    D3D11::RenderTargetLease depthTarget = cache->LeaseRenderTarget(width, height, Format::R32G32_Float, 1);

    BindView(shader, "SHADOWMAPBUFFER", multisampled ? nullptr : TextureView(depthMap));
    BindView(shader, "SHADOWMAPMSAABUFFER", multisampled ? MultisampleView(depthMap) : nullptr);
    Bind(shader, "LIGHTBACKPROJECTPROPERTIES", BackProjectProperties(entry.m_light.m_farDistance));
    Bind(shader, "EVSMEXPONENTS", Core::Vector2(kEvsmExponents[0], kEvsmExponents[1]));
    // One draw writes two results, the variance moments into level 0 and the eye depths into a
    // separate target. If either target is missing the draw is skipped.
    D3D11::RenderTarget* const targets[2] = {level0, depthTarget};
    if (level0 && depthTarget && PushTargets(targets, 2, nullptr, width, height))
    {
        (void)DrawQuad(ctx, shader, m_fullScreenQuad, technique);
        PopTargets();
    }

    // Both directions are needed for a blur. If one technique is missing no scratch is leased, and
    // the empty lease turns off blurring for all levels.
    const bool blur = Find(shader, "BlurVarianceShadowMapX") && Find(shader, "BlurVarianceShadowMapY");
    D3D11::TextureLease scratch = blur ? cache->LeaseTexture(width, height, Format::R32G32B32A32_Float,
                                                             Format::R32G32B32A32_Float, kVarianceMips, false,
                                                             Format::Unknown)
                                       : D3D11::TextureLease();
    // Level 0 is blurred before any level is derived from it, so the blur carries down the chain.
    if (scratch)
        BlurVarianceLevel(ctx, map, scratch, 0, "BlurVarianceShadowMapX", "BlurVarianceShadowMapY",
                          "VARIANCESHADOWMAPBUFFER");
    if (Find(shader, "DownsampleVarianceShadowMap"))
    {
        ComputeProfileLabel label("DownsampleVarianceShadowMapLevels", entry.m_light.m_lightNode);
        for (uint32_t level = 1; level < map->m_desc.mipLevels; ++level)
        {
            const uint32_t w = std::max(width >> level, 1u);
            const uint32_t h = std::max(height >> level, 1u);
            // Each level is made from the one above it, which has already been blurred, and is
            // then blurred itself. The order of the levels therefore matters: level 2 reads the
            // finished level 1 and not the original map.
            BindView(shader, "VARIANCESHADOWMAPBUFFER", LevelView(map, level - 1));
            if (PushTarget(LevelTarget(map, level), w, h))
            {
                (void)DrawQuad(ctx, shader, m_fullScreenQuad, "DownsampleVarianceShadowMap");
                PopTargets();
            }
            BindView(shader, "VARIANCESHADOWMAPBUFFER", nullptr);
            if (scratch)
                BlurVarianceLevel(ctx, map, scratch, level, "BlurVarianceShadowMapX", "BlurVarianceShadowMapY",
                                  "VARIANCESHADOWMAPBUFFER");
        }
    }
    scratch.Reset();
    // The eye distances the map was drawn with stay with the light.
    if (viewDepth)
        *viewDepth = std::move(depthTarget);
    return map;
}

D3D11::TextureArrayLease DeferredRenderer::GenerateVariancePointShadowMap(RenderContext& ctx,
                                                                          D3D11::TextureArray* depthCube,
                                                                          LightEntry& entry)
{
    BaseShader* shader = CurrentShadowsShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!depthCube || !shader || !cache)
        return {};
    const bool multisampled = depthCube->m_desc.sampleDesc.count >= 2;
    const char* technique = multisampled ? "GenerateVariancePointShadowMapMSAA" : "GenerateVariancePointShadowMap";
    if (!Find(shader, technique))
        return {};
    const uint32_t edge = depthCube->m_desc.width;
    D3D11::TextureArrayLease map = cache->LeaseTextureArray(edge, edge, 6, Format::R32G32B32A32_Float,
                                                            Format::R32G32B32A32_Float, true, kVarianceMips, false,
                                                            0, 0);
    if (!map)
        return {};
    // A missing level 0 target is reported but does not end the function. PushTarget refuses the
    // null target, so only the draws into that level are skipped.
    if (!LevelTarget(map, 0))
        HM_REPORT(Core::Assert, "rtLevel0") << "DeferredRenderer: a variance cube without a level-0 target";
    BindView(shader, "POINTSHADOWMAPARRAY", multisampled ? nullptr : depthCube->m_textureView.Get());
    BindView(shader, "POINTSHADOWMAPARRAYMS", multisampled ? depthCube->m_textureView.Get() : nullptr);
    // This parameter holds the edge of the faces being read, so it is bound again whenever the
    // source level changes. A stale value would make the texel steps of the filter too large or
    // too small.
    Bind(shader, "VARIANCEPOINTMAPSIZE", edge);
    Bind(shader, "EVSMEXPONENTS", Core::Vector2(kEvsmExponents[0], kEvsmExponents[1]));
    Bind(shader, "LIGHTBACKPROJECTPROPERTIES", BackProjectProperties(entry.m_light.m_farDistance));
    Bind(shader, "POINTSHADOWFARPLANE", PointShadowFarPlane(entry.m_light.m_attenuation));
    if (PushTarget(LevelTarget(map, 0), edge, edge))
    {
        (void)DrawQuad(ctx, shader, m_fullScreenQuad, technique);
        PopTargets();
    }
    BindView(shader, "POINTSHADOWMAPARRAY", nullptr);

    const bool blur = Find(shader, "BlurVariancePointShadowMapX") && Find(shader, "BlurVariancePointShadowMapY");
    D3D11::TextureArrayLease scratch = blur ? cache->LeaseTextureArray(edge, edge, 6, Format::R32G32B32A32_Float,
                                                                       Format::R32G32B32A32_Float, true,
                                                                       kVarianceMips, false, 0, 0)
                                            : D3D11::TextureArrayLease();
    auto levelArrayView = [](D3D11::TextureArray* array, uint32_t level) -> Platform::Gpu::ShaderResourceView* {
        return array && level < array->m_levelArrayViews.size() ? array->m_levelArrayViews[level].Get() : nullptr;
    };
    // Does for a cube what BlurVarianceLevel does for a flat map, with X into the scratch and Y
    // back. It reads through views of the level as an array of faces, and it does nothing when no
    // scratch was leased.
    auto blurLevel = [&](uint32_t level, uint32_t levelEdge) {
        if (!scratch)
            return;
        Bind(shader, "VARIANCEPOINTMAPSIZE", levelEdge);
        BindView(shader, "VARIANCEPOINTSHADOWMAPARRAY", levelArrayView(map, level));
        if (PushTarget(LevelTarget(scratch, level), levelEdge, levelEdge))
        {
            (void)DrawQuad(ctx, shader, m_fullScreenQuad, "BlurVariancePointShadowMapX");
            PopTargets();
        }
        BindView(shader, "VARIANCEPOINTSHADOWMAPARRAY", levelArrayView(scratch, level));
        if (PushTarget(LevelTarget(map, level), levelEdge, levelEdge))
        {
            (void)DrawQuad(ctx, shader, m_fullScreenQuad, "BlurVariancePointShadowMapY");
            PopTargets();
        }
        BindView(shader, "VARIANCEPOINTSHADOWMAPARRAY", nullptr);
    };
    blurLevel(0, edge);
    if (Find(shader, "DownsampleVariancePointShadowMap"))
    {
        ComputeProfileLabel label("DownsampleVariancePointShadowMapLevels", entry.m_light.m_lightNode);
        for (uint32_t level = 1; level < map->m_desc.mipLevels; ++level)
        {
            // The downsampling pass needs the source's edge, not the target's. With faces of 512,
            // level 1 binds 512 and draws at 256, then the blur binds 256. Level 2 sets 256 again
            // as its source and draws at 128.
            const uint32_t source = std::max(edge >> (level - 1), 1u);
            Bind(shader, "VARIANCEPOINTMAPSIZE", source);
            BindView(shader, "VARIANCEPOINTSHADOWMAPARRAY", levelArrayView(map, level - 1));
            if (PushTarget(LevelTarget(map, level), std::max(source / 2, 1u), std::max(source / 2, 1u)))
            {
                (void)DrawQuad(ctx, shader, m_fullScreenQuad, "DownsampleVariancePointShadowMap");
                PopTargets();
            }
            BindView(shader, "VARIANCEPOINTSHADOWMAPARRAY", nullptr);
            blurLevel(level, std::max(source / 2, 1u));
        }
    }
    scratch.Reset();
    Bind(shader, "VARIANCEPOINTSHADOWMAPBUFFER", map.Get());
    return map;
}

// ---- Area lights ----------------------------------------------------------------------------

void DeferredRenderer::GenerateAreaLightShadowMaps(RenderContext& ctx, LightEntry& entry, uint32_t size)
{
    LightDescription& light = entry.m_light;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    RenderManager* renderManager = ctx.m_renderManager;
    // The cap comes before the branches, so it holds for the point-based maps, the deep volume and
    // the plain depth map alike. A request for 1024 is drawn at 256.
    size = std::min(size, kMaxAreaMapSize);
    if (!light.m_shadowed || light.m_lightType != kTypeArea || !cache || !renderManager || size == 0)
        return;
    // This form is handed off before the context is saved or given the light's view, so the
    // function it calls starts from the viewer's state.
    if (light.m_shadowMapKind == Scenegraph::LightNode::kPointBasedShadows)
    {
        GenerateAreaLightImperfectShadowMaps(ctx, entry, size);
        return;
    }
    SavedShadowView saved(ctx);
    SetUpShadowView(ctx, entry, size);

    if (light.m_shadowMapKind == kModeDeepVolume)
    {
        if (renderManager->BufferDrawcallsForPass(ctx, RenderPassId::kDeepOpaqueShadowMaps) > 0)
        {
            entry.m_shadowViewDepthMap = cache->LeaseRenderTarget(size, size, Format::R32G32B32A32_Float, 1);
            ClearTarget(entry.m_shadowViewDepthMap, 1.0f, 1.0f, 1.0f, 1.0f);
            // Twice the edge gives a block of 2 x 2 integer texels for each shadow texel: an edge
            // of 256 makes a map of 512 x 512. GenerateDeepShadowVolume halves the size again to
            // get back to the light's resolution.
            entry.m_deepOpaqueShadowMap = cache->LeaseTexture(size * 2, size * 2, Format::R32_Uint, Format::R32_Uint,
                                                              1, true, Format::R32_Uint);
            if (entry.m_deepOpaqueShadowMap)
                entry.m_deepOpaqueShadowMap->ClearUAVUint(0);
            // The casters write their nearest depths into the map through
            // the context, for this pass only.
            ctx.m_deepOpaqueShadowMap = entry.m_deepOpaqueShadowMap;
            if (entry.m_shadowViewDepthMap && PushTarget(entry.m_shadowViewDepthMap, size, size))
            {
                renderManager->RenderBufferedDrawcalls(ctx, RenderPassId::kDeepOpaqueShadowMaps);
                PopTargets();
            }
            // The context holds only a plain pointer to the leased map. Clearing it keeps later
            // passes from writing into a map that belongs to this light.
            ctx.m_deepOpaqueShadowMap = nullptr;
            // The volume needs both the depth map and the view depths. If either is missing the
            // entry gets no volume, HasShadowMaps then finds nothing for the light, and it is lit
            // without a shadow.
            if (entry.m_deepOpaqueShadowMap && entry.m_shadowViewDepthMap)
                entry.m_deepShadowVolume =
                    GenerateDeepShadowVolume(ctx, entry.m_deepOpaqueShadowMap, entry.m_shadowViewDepthMap->m_texture.Get());
        }
    }
    else if (renderManager->BufferDrawcallsForPass(ctx, RenderPassId::kShadowCasters) > 0)
    {
        // The plain form has one sample a texel and no normal map or variance map. m_shadowed
        // stays set even if no map is made; the flag is cleared during lighting, when
        // HasShadowMaps finds the entry empty.
        entry.m_shadowDepthMap = cache->LeaseDepthStencil(size, size, Format::D32_Float, 1);
        ClearDepth(entry.m_shadowDepthMap);
        if (entry.m_shadowDepthMap && PushTargets(nullptr, 0, entry.m_shadowDepthMap, size, size))
        {
            renderManager->RenderBufferedDrawcalls(ctx, RenderPassId::kShadowCasters);
            PopTargets();
        }
    }
}

D3D11::VolumeTextureLease DeferredRenderer::GenerateDeepShadowVolume(RenderContext& ctx,
                                                                     D3D11::Texture* deepOpaqueMap,
                                                                     D3D11::Texture* viewDepthTexture)
{
    BaseShader* shader = CurrentShadowsShader();
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!deepOpaqueMap || !shader || !cache || !m_sliceGeometry)
        return {};
    Bind(shader, "DEEPOPAQUESHADOWMAP", deepOpaqueMap);
    Bind(shader, "SHADOWVIEWDEPTHMAP", viewDepthTexture);
    // Undoes the doubling of the deep opaque map, so a map of 512 gives a volume 256 wide and
    // high.
    const uint32_t width = deepOpaqueMap->m_desc.width / 2;
    const uint32_t height = deepOpaqueMap->m_desc.height / 2;
    D3D11::VolumeTextureLease volume = cache->LeaseVolumeTexture(width, height, kDeepVolumeSlices, Format::R8_Unorm,
                                                                 Format::R8_Unorm, kDeepVolumeMips, false);
    if (!volume)
        return {};
    // Fills one level of the volume with a single draw of one triangle a slice. Level 0 uses 384
    // vertices for 128 slices and level 3 uses 48 for 16. The geometry is shared between the
    // levels, so its counts have to be set before each draw.
    auto drawSlices = [&](uint32_t level, const char* technique) {
        const uint32_t slices = kDeepVolumeSlices >> level;
        m_sliceGeometry->m_vertexCount = slices * 3;
        m_sliceGeometry->m_primitiveCount = slices;
        // Keeps the number of slices submitted for each level. The test holds the index inside the
        // first four entries should the volume ever have more levels.
        if (level < 4)
            m_deepVolumeSliceDraws[level] = slices;
        if (PushTarget(LevelTarget(volume, level), std::max(width >> level, 1u), std::max(height >> level, 1u)))
        {
            (void)DrawQuad(ctx, shader, m_sliceGeometry.Get(), technique);
            PopTargets();
        }
    };
    // The counts are cleared first, so levels that are not drawn this time read 0 and not the
    // figure from an earlier light.
    std::fill(std::begin(m_deepVolumeSliceDraws), std::end(m_deepVolumeSliceDraws), 0u);
    Bind(shader, "DEEPSHADOWVOLUMESLICES", kDeepVolumeSlices);
    drawSlices(0, "GenerateDeepShadowVolumeLevel0");
    if (!Find(shader, "GenerateDeepShadowVolumeLevel"))
        return volume;
    for (uint32_t level = 1; level < volume->m_desc.mipLevels; ++level)
    {
        // Each level reads the one before it, and a missing view is bound as null. The slice count
        // bound with it is that of the level being written: 64 for level 1, 32 for level 2 and 16
        // for level 3.
        const bool hasView = level - 1 < volume->m_levelShaderViews.size();
        BindView(shader, "DEEPSHADOWVOLUMETEXTURE", hasView ? volume->m_levelShaderViews[level - 1].Get() : nullptr);
        Bind(shader, "DEEPSHADOWVOLUMESLICES", kDeepVolumeSlices >> level);
        drawSlices(level, "GenerateDeepShadowVolumeLevel");
        BindView(shader, "DEEPSHADOWVOLUMETEXTURE", nullptr);
    }
    return volume;
}

// ---- Tile shadow buffers ----------------------------------------------------------------------

// A light whose maps were never made (its shadow pass had nothing to draw)
// has nothing to evaluate.
bool DeferredRenderer::HasShadowMaps(const LightEntry& entry)
{
    // Only maps that an evaluation can run from count here. A min-max map, a normal map or a
    // transparent map alone does not make a light shadowed.
    switch (entry.m_light.m_lightType)
    {
    case kTypeOmni: return entry.m_pointShadowCube || entry.m_variancePointShadowCube;
    case kTypeSpot:
        return entry.m_shadowDepthMap || entry.m_varianceShadowMap;
    case kTypeArea: return entry.m_shadowDepthMap || entry.m_deepShadowVolume || entry.m_imperfectShadowAtlas;
    default: return false;
    }
}

// A raytraced spot light whose lists were built this frame; one without
// them (no octree then, or no cache room) falls back on its depth map.
bool DeferredRenderer::UsesTriangleLists(const LightEntry& entry) const
{
    // Every part is needed, because the choice of technique and the binding of the lists both ask
    // this function. Were the two to disagree, the raytraced evaluation would run with no lists
    // bound.
    const LightDescription& light = entry.m_light;
    return light.m_lightType == kTypeSpot && light.m_shadowMapKind == kModeRaytraced && m_triangleOctree &&
           m_raytracedShadows && entry.m_triangleListTexture && entry.m_triangleListBuffer;
}

const char* DeferredRenderer::ChooseShadowTileTechniques(const LightEntry& entry, const char*& visible,
                                                         bool imperfectMaps) const
{
    // Returns the evaluation technique and sets the matching pass that finds the visible tiles.
    // The maps an entry really holds decide, not only its mode: a variance light whose filtering
    // failed but which kept its depth map gets the plain evaluation. Triangle lists come before
    // variance maps, and imperfect maps before the deep volume.
    const LightDescription& light = entry.m_light;
    switch (light.m_lightType)
    {
    case kTypeOmni:
        visible = "EvaluateVisibleTilesForLight";
        return entry.m_variancePointShadowCube ? "EvaluatePointLightVarianceShadowTiles"
                                               : "EvaluatePointLightShadowTiles";
    case kTypeSpot:
        visible = "EvaluateVisibleTilesForShadowSpotLight";
        if (UsesTriangleLists(entry))
            return "EvaluateSpotLightRaytracedShadowTiles";
        return entry.m_varianceShadowMap ? "EvaluateSpotLightVarianceShadowTiles" : "EvaluateSpotLightShadowTiles";
    case kTypeArea:
        visible = "EvaluateVisibleTilesForLight";
        if (entry.m_imperfectShadowAtlas && imperfectMaps)
            return "EvaluateAreaLightShadowTiles2";
        return entry.m_deepShadowVolume ? "EvaluateAreaLightDeepVolumeShadowTiles" : "EvaluateAreaLightShadowTiles";
    default: visible = nullptr; return nullptr;
    }
}

const char* DeferredRenderer::PerPixelShadowTileTechnique(const char* evaluate)
{
    // Pairs the names returned for spot lights with their per-pixel forms. Names are compared by
    // content, so a renamed technique has to be changed in both places. A name not listed gives
    // null, and the light then takes the dispatch.
    static const char* const kForms[][2] = {
        {"EvaluateSpotLightShadowTiles", "EvaluateSpotLightShadowTilesPerPixel"},
        {"EvaluateSpotLightVarianceShadowTiles", "EvaluateSpotLightVarianceShadowTilesPerPixel"},
        {"EvaluateSpotLightRaytracedShadowTiles", "EvaluateSpotLightRaytracedShadowTilesPerPixel"},
    };
    for (const auto& form : kForms)
        if (evaluate && std::strcmp(evaluate, form[0]) == 0)
            return form[1];
    return nullptr;
}

void DeferredRenderer::BindShadowMaps(BaseShader* shader, const LightEntry& entry)
{
    // Sets each of these slots for each light, with null where the entry has no map. Lights in a
    // batch share one shader, so a slot left alone would still hold the previous light's map.
    BindView(shader, "SHADOWMAPBUFFER", TextureView(entry.m_shadowDepthMap));
    BindView(shader, "SHADOWMAPMSAABUFFER", entry.m_shadowDepthMap && entry.m_shadowDepthMap->m_desc.sampleDesc.count > 1
                                                ? MultisampleView(entry.m_shadowDepthMap)
                                                : nullptr);
    Bind(shader, "SHADOWNORMALMAPBUFFER", entry.m_shadowNormalMap.Get());
    Bind(shader, "SHADOWMINMAXDEPTHBUFFER", entry.m_shadowMinMaxMap.Get());
    Bind(shader, "VARIANCESHADOWMAPBUFFER", entry.m_varianceShadowMap.Get());
    BindView(shader, "POINTSHADOWMAPBUFFER", entry.m_pointShadowCube ? entry.m_pointShadowCube->m_textureView.Get()
                                                                      : nullptr);
    Bind(shader, "VARIANCEPOINTSHADOWMAPBUFFER", entry.m_variancePointShadowCube.Get());
    Bind(shader, "DEEPOPAQUESHADOWMAP", entry.m_deepOpaqueShadowMap.Get());
    Bind(shader, "DEEPOPAQUESHADOWVOLUMETEXTURE", entry.m_deepShadowVolume.Get());
    Bind(shader, "SHADOWVIEWDEPTHMAP", entry.m_shadowViewDepthMap.Get());
    Bind(shader, "TRANSPARENTSHADOWMAP", entry.m_transparentShadowMap.Get());
    Bind(shader, "POINTSHADOWFARPLANE", PointShadowFarPlane(entry.m_light.m_attenuation));
}

void DeferredRenderer::PendingTileShadowClears::Run()
{
    // The flag makes repeated calls harmless, which lets the dispatch path call this for each
    // light. It also lets a first per-pixel light set the flag itself and take the place of the
    // clear.
    if (done)
        return;
    done = true;
    if (shadow)
        shadow->ClearUAVUint(0);
    const float far[4] = {kTileDepthClear, kTileDepthClear, kTileDepthClear, kTileDepthClear};
    if (depth)
        depth->ClearUAVFloat(far);
}

int32_t DeferredRenderer::EvaluateShadowLights(BaseShader* shader, RenderContext& ctx, RenderLayer* layer,
                                               LightEntryArray& lights, int32_t first, uint32_t jobCount,
                                               PendingTileShadowClears* clears)
{
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // The map of the screen's tiles the per-pixel form reads its jobs from,
    // taken (and cleared) for the first light that uses it: every light's
    // visible pass rewrites each listed tile, and the tiles no list holds
    // stay 0, no job.
    D3D11::TextureLease jobMap;
    bool jobMapTaken = false;
    const uint32_t width = layer->m_colourTarget ? layer->m_colourTarget->m_desc.width : 0u;
    const uint32_t height = layer->m_colourTarget ? layer->m_colourTarget->m_desc.height : 0u;
    m_lastPerPixelShadowLightCount = 0;
    int32_t k = 0;
    // The batch is a range of positions in the list, while k counts the lights that receive a
    // byte. If the second of four lights is not accepted, the others get k of 0, 1 and 2, so the
    // bytes in use have no gap.
    for (int32_t i = first; i < lights.GetCount() && i - first < kShadowBatchSize; ++i)
    {
        LightEntry& entry = lights[i];
        LightDescription& light = entry.m_light;
        if (!light.m_lightNode)
        {
            HM_REPORT(Core::Assert, "lightNode != 0") << "DeferredRenderer: a shadow-list light has no light node";
        }
        // A light the layer does not accept is passed over without changing its flag and without
        // using a byte.
        if (!layer->AcceptsLight(light.m_lightNode, ctx) || !light.m_shadowed)
            continue;
        UploadShadowLight(shader, entry, ctx);
        const char* visible = nullptr;
        // Point lists (the buffer form) have no imperfect-map evaluation.
        const bool imperfectMaps = shader == m_lightingShader;
        const char* evaluate = ChooseShadowTileTechniques(entry, visible, imperfectMaps);
        if (!imperfectMaps && light.m_lightType == kTypeArea && !entry.m_shadowDepthMap && !entry.m_deepShadowVolume)
            continue; // only imperfect maps, which a point list does not read
        D3D11::ShaderTechnique* technique = Find(shader, evaluate);
        if (!technique || !HasShadowMaps(entry))
        {
            // Without shadow work the light has no byte of its own: it is lit
            // unshadowed rather than with another light's shadow.
            light.m_shadowed = 0;
            continue;
        }
        BindShadowMaps(shader, entry);
        if (light.m_lightType == kTypeArea && entry.m_imperfectShadowAtlas && imperfectMaps)
            BindAreaImperfectShadows(shader, entry);
        if (UsesTriangleLists(entry))
        {
            m_raytracedShadows->BindToShader(shader, ctx.m_renderManager, m_triangleOctree, entry);
            Bind(shader, "RAYTRACEDSHADOWVIEWPROJECTION", light.m_view * light.m_projection);
        }
        ctx.m_worldMatrix = light.m_transform;
        ctx.UpdateWorldMatrices();
        // The shift stored with the light equals the one bound for writing. The lighting pass
        // needs it to pick this light's byte out of the packed word: k = 2 gives 16, the third
        // byte.
        light.m_rendererFlags[0] = 8 * k;
        Bind(shader, "SHADOWINTSCALE", kShadowByteScale);
        Bind(shader, "SHADOWINTSHIFT", static_cast<uint32_t>(8 * k));
        // The constant part leaves a small offset along the normal even when the light's bias is
        // 0. A bias of 1 gives 0.011.
        Bind(shader, "SHADOWNORMALBIAS", light.m_zBias * 0.01f + 0.001f);
        // The PCF filter of a single-sample map lets its visible pass settle
        // whole tiles by the min-max map; no other evaluation reads classes.
        const bool classes = std::strcmp(evaluate, "EvaluateSpotLightShadowTiles") == 0 && entry.m_shadowMinMaxMap &&
                             entry.m_shadowDepthMap && entry.m_shadowDepthMap->m_desc.sampleDesc.count <= 1;
        Bind(shader, "SHADOWTILECLASSES", classes ? 1u : 0u);

        // The per-pixel form: the tile-texture form of a spot light (the
        // buffer form writes points, not pixels) whose visible pass can map
        // its jobs. Without any of its parts the light takes the dispatch.
        D3D11::ShaderTechnique* visiblePass = Find(shader, visible);
        D3D11::ShaderTechnique* perPixel = nullptr;
        D3D11::ShaderTechnique* mapPass = nullptr;
        // Here imperfectMaps also says that the output is the screen texture, since it is true
        // only for the lighting shader. The per-pixel pass draws over that texture and has no
        // meaning for a list of points.
        if (m_shadowTilesPerPixel && imperfectMaps && light.m_lightType == kTypeSpot && visiblePass &&
            layer->m_tileDispatchArguments && m_fullScreenQuad && width > 0 && height > 0)
        {
            perPixel = Find(shader, PerPixelShadowTileTechnique(evaluate));
            mapPass = perPixel ? Find(shader, "MapVisibleTilesForShadowSpotLight") : nullptr;
            if (mapPass && !jobMapTaken)
            {
                // Marked before the lease is tried, so a failure is not repeated for the rest of
                // the batch. Those lights find no job map and use the dispatch.
                jobMapTaken = true;
                jobMap = cache->LeaseTexture(GetTileCount(width), GetTileCount(height), Format::R32_Uint,
                                             Format::R32_Uint, 1, true, Format::R32_Uint);
                if (jobMap)
                    jobMap->ClearUAVUint(0);
            }
            if (!jobMap)
                perPixel = mapPass = nullptr;
        }

        // A tile adds at most one job a light, so one element for each tile or point group is
        // enough room. The second list takes the tiles that need no shadow evaluation.
        D3D11::StructuredBufferLease jobs = cache->LeaseStructuredBuffer(jobCount, kJobBytes, true, false);
        D3D11::StructuredBufferLease open = cache->LeaseStructuredBuffer(jobCount, kJobBytes, true, false);
        if (jobs && open)
        {
            // The buffers come from a cache and may carry the count of an earlier use. Without the
            // reset new jobs would be added behind old ones.
            jobs->ResetCounter();
            open->ResetCounter();
            BindWritable(shader, "RWLIGHTTILEJOBBUFFER", jobs->m_unorderedAccessView.Get());
            BindWritable(shader, "RWNOSHADOWLIGHTTILEJOBBUFFER", open->m_unorderedAccessView.Get());
            if (mapPass)
                BindWritable(shader, "RWSHADOWTILEJOBMAP", jobMap->m_unorderedAccessView.Get());
            {
                ComputeProfileLabel label("EvaluateTilesForLight", light.m_lightNode);
                if (visiblePass && layer->m_tileDispatchArguments)
                {
                    shader->SetTechnique(mapPass ? mapPass : visiblePass);
                    shader->DispatchIndirect(ctx, *layer->m_tileDispatchArguments);
                }
            }
            // The lists are released for writing before the evaluation reads them, because
            // Direct3D 11 does not allow a resource to be bound for both at once.
            BindWritable(shader, "RWLIGHTTILEJOBBUFFER", nullptr);
            BindWritable(shader, "RWNOSHADOWLIGHTTILEJOBBUFFER", nullptr);
            BindWritable(shader, "RWSHADOWTILEJOBMAP", nullptr);
            if (perPixel)
            {
                // While the clears are still pending, the first per-pixel light is told to write
                // every pixel, which makes a separate clear needless. Later lights must touch only
                // their own byte and their own tiles.
                const bool writesAll = clears && !clears->done;
                Bind(shader, "SHADOWTILEJOBMAP", jobMap.Get());
                Bind(shader, "SHADOWTILEWRITESALL", writesAll ? 1u : 0u);
                // No colour or depth target is bound. The push only supplies a screen-sized
                // viewport so that the quad starts one pixel shader run a pixel, and the results
                // go out through the writable buffers.
                if (PushTargets(nullptr, 0, nullptr, width, height))
                {
                    shader->SetTechnique(perPixel);
                    if (m_fullScreenQuad->Draw(ctx, shader))
                    {
                        ++m_lastPerPixelShadowLightCount;
                        // Marked as done only after a draw that succeeded. If it failed, the
                        // clears stay pending and run later, so the buffers do not keep what an
                        // earlier use of the cached textures left in them.
                        if (writesAll)
                            clears->done = true;
                    }
                    PopTargets();
                }
                // Set back to 0 at once, since a dispatch or a later light run with the value
                // still at 1 could overwrite bytes that were already written.
                Bind(shader, "SHADOWTILEWRITESALL", 0u);
                Bind(shader, "SHADOWTILEJOBMAP", static_cast<D3D11::Texture*>(nullptr));
            }
            else
            {
                // A dispatch writes only the tiles in its list, so the rest of the buffer must be
                // cleared beforehand. After a per-pixel light has covered the screen this does
                // nothing and that light's factors are kept.
                if (clears)
                    clears->Run();
                // The number of jobs is known only to the GPU. It is taken from the list's counter
                // into the dispatch arguments, so the evaluation runs just as many groups as tiles
                // were found.
                m_dispatchArguments->UpdateCountBuffer(jobs);
                Bind(shader, "LIGHTTILEJOBBUFFER", jobs.Get());
                shader->SetTechnique(technique);
                shader->DispatchIndirect(ctx, *m_dispatchArguments);
                Bind(shader, "LIGHTTILEJOBBUFFER", static_cast<D3D11::StructuredBuffer*>(nullptr));
            }
        }
        // The lists go back to the cache after each light, so a batch of four does not hold eight
        // buffers at once.
        jobs.Reset();
        open.Reset();
        ++k;
    }
    jobMap.Reset();
    // Covers a batch in which no light ran. The buffers are blurred and read afterwards all the
    // same, so they must hold the cleared values by then.
    if (clears)
        clears->Run();
    return k;
}

D3D11::TextureLease DeferredRenderer::EvaluateShadowTiles(D3D11::TextureLease* tileShadowDepth, RenderContext& ctx,
                                                          RenderManager* renderManager, RenderLayer* layer,
                                                          LightEntryArray& lights, int32_t first)
{
    // Emptied first, so that each early return leaves the caller without depths from a previous
    // batch.
    if (tileShadowDepth)
        tileShadowDepth->Reset();
    BaseShader* shader = m_lightingShader;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !cache || !layer || !layer->m_normalTarget || !layer->m_colourTarget || lights.GetCount() == 0)
        return {};
    (void)renderManager;
    const uint32_t width = layer->m_colourTarget->m_desc.width;
    const uint32_t height = layer->m_colourTarget->m_desc.height;
    const uint32_t tiles = GetTileCount(width) * GetTileCount(height);

    // The typeless storage lets the evaluation write a pixel as one 32-bit word while the blur and
    // the lighting read it as four 8-bit fractions. A light with a shift of 8 therefore shows up
    // in the green channel.
    D3D11::TextureLease tileShadow = cache->LeaseTexture(width, height, Format::R8G8B8A8_Typeless,
                                                         Format::R8G8B8A8_Unorm, 1, true, Format::R32_Uint);
    D3D11::TextureLease depth =
        cache->LeaseTexture(width, height, Format::R16_Float, Format::R16_Float, 1, true, Format::R16_Float);
    if (!tileShadow || !depth)
        return {};
    PendingTileShadowClears clears;
    clears.shadow = tileShadow;
    clears.depth = depth;
    BindWritable(shader, "RWTILESHADOWBUFFER", tileShadow->m_unorderedAccessView.Get());
    BindWritable(shader, "RWTILESHADOWDEPTHBUFFER", depth->m_unorderedAccessView.Get());
    Bind(shader, "EVSMEXPONENTS", Core::Vector2(kEvsmExponents[0], kEvsmExponents[1]));
    if (D3D11::ShaderParam* samples = shader->GetParamByName("PoissonSamplesBuffer"))
        samples->Set(m_discSamples.Get());
    {
        ComputeProfileLabel label("GenerateShadowBuffersLayer");
        m_lastShadowLightCount = EvaluateShadowLights(shader, ctx, layer, lights, first, tiles, &clears);
    }
    // Both textures are released for writing here because the blur on the next lines reads them.
    // Left bound as writable, they would read as empty in Direct3D 11.
    BindWritable(shader, "RWTILESHADOWBUFFER", nullptr);
    BindWritable(shader, "RWTILESHADOWDEPTHBUFFER", nullptr);
    BlurTileShadowBuffer(ctx, tileShadow, depth);
    // The depths go back unless the caller reads them too.
    if (tileShadowDepth)
        *tileShadowDepth = std::move(depth);
    depth.Reset();
    return tileShadow;
}

D3D11::StructuredBufferLease DeferredRenderer::EvaluateShadowTilesForBuffer(RenderContext& ctx,
                                                                            RenderManager* renderManager,
                                                                            D3D11::StructuredBuffer* positions,
                                                                            RenderLayer* layer,
                                                                            LightEntryArray& lights, int32_t first)
{
    BaseShader* shader = m_bufferLightingShader;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    if (!shader || !cache || !positions || !layer || lights.GetCount() == 0)
        return {};
    (void)renderManager;
    // Each point gets one 32-bit word with the same byte layout as a screen pixel. The buffer has
    // at least one element because Direct3D cannot create one of size zero.
    const uint32_t points = positions->m_elementCount;
    const uint32_t groups = GetPointGroupCount(points);
    D3D11::StructuredBufferLease out = cache->LeaseStructuredBuffer(std::max(points, 1u), 4, false, false);
    if (!out)
        return {};
    // Cleared at once, and no pending clears are handed on. The per-pixel form that could replace
    // the clear is not used for point lists.
    out->ClearUAVUint(0);
    BindWritable(shader, "RWTILESHADOWBUFFER", out->m_unorderedAccessView.Get());
    Bind(shader, "EVSMEXPONENTS", Core::Vector2(kEvsmExponents[0], kEvsmExponents[1]));
    if (D3D11::ShaderParam* samples = shader->GetParamByName("PoissonSamplesBuffer"))
        samples->Set(m_discSamples.Get());
    {
        ComputeProfileLabel label("GenerateShadowBuffersBuffer");
        m_lastShadowLightCount = EvaluateShadowLights(shader, ctx, layer, lights, first, groups);
    }
    BindWritable(shader, "RWTILESHADOWBUFFER", nullptr);
    return out;
}

void DeferredRenderer::BlurTileShadowBuffer(RenderContext& ctx, D3D11::TextureLease& tileShadow,
                                            D3D11::Texture* tileShadowDepth)
{
    BaseShader* shader = m_lightingShader;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // If a technique is missing the caller keeps the unblurred buffer, which has the same size and
    // byte layout and can be read in its place.
    if (!tileShadow || !cache || !Find(shader, "BlurTileShadowBufferX") || !Find(shader, "BlurTileShadowBufferY"))
        return;
    ComputeProfileLabel label("BlurTileShadowBuffer");
    const uint32_t width = tileShadow->m_desc.width;
    const uint32_t height = tileShadow->m_desc.height;
    Bind(shader, "TILESHADOWDEPTHBUFFER", tileShadowDepth);
    // Two plain targets are leased because the evaluated buffer was leased for unordered writes
    // and is used only as the source of the first pass. The X pass fills the first, and the Y pass
    // reads it and fills the second.
    D3D11::TextureLease a =
        cache->LeaseTexture(width, height, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, 1, false, Format::Unknown);
    D3D11::TextureLease b =
        cache->LeaseTexture(width, height, Format::R8G8B8A8_Unorm, Format::R8G8B8A8_Unorm, 1, false, Format::Unknown);
    if (!a || !b)
        return;
    Bind(shader, "TILESHADOWBUFFER", tileShadow.Get());
    if (PushTarget(LevelTarget(a, 0), width, height))
    {
        (void)DrawQuad(ctx, shader, m_fullScreenQuad, "BlurTileShadowBufferX");
        PopTargets();
    }
    Bind(shader, "TILESHADOWBUFFER", a.Get());
    if (PushTarget(LevelTarget(b, 0), width, height))
    {
        (void)DrawQuad(ctx, shader, m_fullScreenQuad, "BlurTileShadowBufferY");
        PopTargets();
    }
    Bind(shader, "TILESHADOWBUFFER", static_cast<D3D11::Texture*>(nullptr));
    Bind(shader, "TILESHADOWDEPTHBUFFER", static_cast<D3D11::Texture*>(nullptr));
    // The first pass's target, then the unblurred buffer, go back.
    a.Reset();
    // Replaces the caller's lease, so the caller holds the blurred texture from here on and must
    // not keep a pointer to the old one across this call.
    tileShadow = std::move(b);
}

DeferredRenderer::TileShadowBuffers DeferredRenderer::TakeTileShadowBuffers(BaseShader* shader, RenderContext& ctx,
                                                                            RenderLayer* layer,
                                                                            LightEntryArray& lights, int32_t first)
{
    // Only the lighting shader has a screen-sized evaluation. For another shader both leases stay
    // empty, the valid flag is 0, and the batch's lights are switched to unshadowed.
    TileShadowBuffers buffers;
    if (shader && shader == m_lightingShader)
        buffers.shadow = EvaluateShadowTiles(&buffers.depth, ctx, ctx.m_renderManager, layer, lights, first);
    Bind(shader, "TILESHADOWBUFFER", buffers.shadow.Get());
    Bind(shader, "TILESHADOWDEPTHBUFFER", buffers.depth.Get());
    Bind(shader, "TILESHADOWBUFFERVALID", buffers.shadow ? 1u : 0u);
    // The evaluation decodes the bytes again.
    Bind(shader, "SHADOWINTSCALE", kShadowIntScale);
    Bind(shader, "SHADOWINTMASK", kShadowIntMask);
    if (!buffers.shadow)
    {
        // Nothing to read the factors from: the batch is lit unshadowed.
        for (int32_t i = first; i < lights.GetCount() && i - first < kShadowBatchSize; ++i)
            lights[i].m_light.m_shadowed = 0;
    }
    // The caller now owns both leases and must keep them until its evaluation has run, as the
    // shader has them bound. EndTileShadowBuffers then undoes the binding and gives them back.
    return buffers;
}

void DeferredRenderer::EndTileShadowBuffers(BaseShader* shader, TileShadowBuffers& buffers)
{
    // The slots are cleared before the leases are reset, so no texture is still bound for reading
    // when the cache hands it out to be written again.
    Bind(shader, "TILESHADOWBUFFER", static_cast<D3D11::Texture*>(nullptr));
    Bind(shader, "TILESHADOWDEPTHBUFFER", static_cast<D3D11::Texture*>(nullptr));
    Bind(shader, "TILESHADOWBUFFERVALID", 0u);
    buffers.shadow.Reset();
    buffers.depth.Reset();
}

} // namespace Halvenmark::Fwd
