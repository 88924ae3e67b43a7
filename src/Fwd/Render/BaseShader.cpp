/*
 * Feeds an effect's parameters from the render context. When the effect is created, the semantics
 * of its parameters are turned into ids and stored in binding lists, beside lookup maps by name
 * and by semantic. For a draw or dispatch, a list is walked and each id is offered to a chain of
 * group functions until one claims it and writes the value. Lists and maps hold plain pointers to
 * the effect's parameters, so they must be rebuilt whenever those parameters are. Values that no
 * group claims are set by callers through the setters, ahead of the dispatch that uses them.
 */
#include "Fwd/Render/BaseShader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "Core/File/BaseFileStream.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/InputLayout.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/Semantic.h"
#include "Fwd/Render/SemanticTable.h"
#include "Scenegraph/Cameras/PanoramaCameraNode.h"
#include "Scenegraph/Cameras/UVCameraNode.h"

namespace Halvenmark::Fwd {

namespace {

using Core::Matrix;
using Core::Vector2;
using Core::Vector3;
using Core::Vector4;
using D3D11::ShaderParam;

Matrix Inverse(const Matrix& m)
{
    // The inverse goes into a fresh matrix, so the context's matrix stays as it was.
    Matrix out;
    out.Invert(m, false);
    return out;
}

// (f / (f − n), −n·f / (f − n), n, f).
Vector4 BackProjection(float n, float f)
{
    // With these values a shader turns a depth d back into view distance as y / (d - x). For n = 1
    // and f = 101 the result is (1.01, -1.01, 1, 101): depth 0 gives -1.01 / -1.01 = 1, and depth
    // 1 gives -1.01 / -0.01 = 101. The planes must differ, as their distance is the divisor.
    const float range = f - n;
    return Vector4(f / range, -n * f / range, n, f);
}

// Lets a shader rebuild a view-space ray from a screen position without a full inverse. Where the
// projection's w is the view depth, x / depth is (ndc.x - z) * x-scale, with the scale in the
// first component and the shift in the third. The shift is 0 for a centred projection and matters
// for off-centre ones, such as those of separate eyes.
Vector4 InverseProjectionValues(const Matrix& p)
{
    return Vector4(1.0f / p.m[0][0], 1.0f / p.m[1][1], p.m[2][0], p.m[2][1]);
}

// The object state is an array of words, and a vector lies in consecutive ones: its x is at the
// given word, its y at the next. The words are read as floats here; integer state goes through
// GetObjectInt.
Vector2 ObjectVector2(const RenderContext& ctx, int word)
{
    return Vector2(ctx.GetObjectFloat(word), ctx.GetObjectFloat(word + 1));
}

Vector4 ObjectVector4(const RenderContext& ctx, int word)
{
    return Vector4(ctx.GetObjectFloat(word), ctx.GetObjectFloat(word + 1), ctx.GetObjectFloat(word + 2),
                   ctx.GetObjectFloat(word + 3));
}

// These overloads give the write view of a resource, or a null view when the resource is absent.
// Passing the result on therefore clears the parameter instead of leaving the view of an earlier
// draw in it.
Platform::Gpu::UnorderedAccessView* Uav(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_unorderedAccessView.Get() : nullptr;
}

Platform::Gpu::UnorderedAccessView* Uav(const D3D11::Texture* texture)
{
    return texture ? texture->m_unorderedAccessView.Get() : nullptr;
}

Platform::Gpu::UnorderedAccessView* Uav(const D3D11::VolumeTexture* volume)
{
    return volume ? volume->m_unorderedAccessView.Get() : nullptr;
}

// Voxel targets of 32-bit unsigned texels hold coverage and colour packed
// into one word, combined by atomic maximum.
bool IsPackedVoxelTarget(const D3D11::VolumeTexture* volume)
{
    return volume && volume->m_desc.format == Platform::Gpu::Format::R32_Uint;
}

// The UV buffer of a channel, the first one when that channel has none.
D3D11::StructuredBuffer* UvBuffer(const ObjectDeformContext& deform, int32_t channel)
{
    // Clamping keeps the index inside the array: channel -1 reads set 0, and a channel past the
    // end reads the last set. The result is still null when the first set is missing too.
    const int32_t index = std::clamp(channel, 0, ObjectDeformContext::kUvSetCount - 1);
    return deform.m_uvs[index] ? deform.m_uvs[index] : deform.m_uvs[0];
}

// The flag chooses whether the eye matters. With it set, only eye 1 gets the panorama's distances
// and the other eye gets the neutral values; without it, both eyes get the panorama's. The neutral
// values have zero eye and convergence distance, so a camera of another kind gets no stereo offset
// from them.
Vector4 Stereo360Parameters(const RenderContext& ctx, bool eyeCondition)
{
    const auto* panorama = AsKind<Scenegraph::PanoramaCameraNode>(ctx.m_camera);
    if (panorama && (!eyeCondition || ctx.m_currentEye == 1))
        return Vector4(panorama->m_interoccularDistance.m_currentValue, panorama->m_convergenceDistance.m_currentValue,
                       0.1f, panorama->m_maxNearSeparation.m_currentValue);
    return Vector4(0.0f, 0.0f, 0.1f, 1.0f);
}

// The surface is first converted to a material record and then to the shader's structure. The
// bytes are copied as they lie, so the structure's layout has to agree with the variable declared
// in the effect.
void SetMaterialParameters(ShaderParam& param, const HalvenmarkResource::SurfaceProperties& surface)
{
    RenderMaterialRecord record;
    record.SetFromSurface(surface);
    ShaderStructures::MaterialProperties properties;
    ConvertMaterialRecord(properties, record);
    param.SetRawValue(&properties, sizeof(properties));
}

} // namespace

BaseShader::BaseShader() = default;

BaseShader::~BaseShader() = default;

// An id of 0 means the semantic is not a known one; BuildSemanticBindings depends on that.
int BaseShader::GetSemanticId(std::string_view semantic)
{
    return LookUpSemanticId(semantic);
}

// A null technique stands for the effect-wide list. Otherwise the list shares its index with the
// technique, and null comes back for a technique that is not this effect's. The lists are grown on
// demand, which can move them, so do not keep the returned pointer across another call.
Core::Array<SemanticBinding>* BaseShader::BindingListFor(D3D11::ShaderTechnique* technique)
{
    if (!technique)
        return &m_semanticBindings;
    const auto& techniques = GetTechniques();
    for (size_t i = 0; i < techniques.size(); ++i)
    {
        if (techniques[i].get() != technique)
            continue;
        if (m_techniqueBindings.size() < techniques.size())
            m_techniqueBindings.resize(techniques.size());
        return &m_techniqueBindings[i];
    }
    return nullptr;
}

// Reads without growing the lists, so a technique whose list has not been made yet gives null.
// Unlike in BindingListFor, null does not stand for the effect-wide list here.
const Core::Array<SemanticBinding>* BaseShader::GetTechniqueBindings(const D3D11::ShaderTechnique* technique) const
{
    const auto& techniques = GetTechniques();
    for (size_t i = 0; i < techniques.size() && i < m_techniqueBindings.size(); ++i)
        if (techniques[i].get() == technique)
            return &m_techniqueBindings[i];
    return nullptr;
}

// The technique only selects which list is filled. The parameters come from the whole effect in
// either case, so a technique's list may name parameters its passes do not use.
void BaseShader::BuildSemanticBindings(D3D11::ShaderTechnique* technique)
{
    Core::Array<SemanticBinding>* list = BindingListFor(technique);
    if (!list)
        return;
    // Emptied first so that a rebuild replaces the entries; otherwise parameters would be bound
    // twice, and old pointers would stay in the list.
    list->Clear();
    for (const auto& param : GetParams())
    {
        if (param->GetSemantic().empty())
            continue;
        const int id = GetSemanticId(param->GetSemantic());
        // Parameters with an unknown semantic stay out of the list. They can still be reached
        // through GetParamBySemantic, which is how an effect's own inputs are set.
        if (id != 0)
            list->Add(SemanticBinding{static_cast<uint32_t>(id), param.get()});
    }
}

bool BaseShader::OnEffectCreated()
{
    std::string drive, directory, name, extension;
    Core::SplitPath(GetFileName(), drive, directory, name, extension);
    // The effect's own directory is on the search path while the bindings are built. The push must
    // be matched by the pop at the end, so any early return added between them has to pop as well.
    Core::BaseFileStream::PushSearchPath(drive + directory);

    BuildSemanticBindings(nullptr);
    m_techniqueBindings.clear();
    // Sized before the loop so that the lists are in place and BindingListFor need not grow them
    // while they are being filled.
    m_techniqueBindings.resize(GetTechniques().size());
    for (const auto& technique : GetTechniques())
        BuildSemanticBindings(technique.get());

    // The maps must be emptied first. Since try_emplace keeps an existing key, entries from an
    // earlier creation would otherwise survive and point at parameters that are gone.
    m_paramsByName.clear();
    m_paramsBySemantic.clear();
    for (const auto& param : GetParams())
    {
        // try_emplace keeps the first parameter of a key.
        if (!param->GetName().empty())
            m_paramsByName.try_emplace(param->GetName(), param.get());
        if (!param->GetSemantic().empty())
            m_paramsBySemantic.try_emplace(param->GetSemantic(), param.get());
    }

    Core::BaseFileStream::PopSearchPath();
    return true;
}

// Null when the effect does not declare the semantic. The setters below take that as a quiet
// no-op, so one caller can serve effects with different inputs; a misspelt semantic is just as
// quiet.
D3D11::ShaderParam* BaseShader::GetParamBySemantic(std::string_view semantic) const
{
    const auto found = m_paramsBySemantic.find(semantic);
    return found != m_paramsBySemantic.end() ? found->second : nullptr;
}

D3D11::ShaderParam* BaseShader::GetParamByName(std::string_view name) const
{
    const auto found = m_paramsByName.find(name);
    return found != m_paramsByName.end() ? found->second : nullptr;
}

// Found by variable name, not by semantic, so renaming CurrentRasterState in an effect disconnects
// it without a report.
void BaseShader::SetRasterState(Platform::Gpu::RasterizerState* state)
{
    if (D3D11::ShaderParam* param = GetParamByName("CurrentRasterState"))
        param->Set(state);
}

// The context's values are written once, before Begin, and serve all passes. Parameters a caller
// has set beforehand keep their values unless a group claims their semantic, in which case the
// context's value replaces them.
void BaseShader::Dispatch(const RenderContext& ctx, uint32_t x, uint32_t y, uint32_t z)
{
    BindContextParameters(ctx, m_semanticBindings);
    const uint32_t passes = Begin();
    for (uint32_t i = 0; i < passes; ++i)
    {
        BeginPass(i);
        if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext())
            context->Dispatch(x, y, z);
        EndPass();
    }
    End();
}

// Same sequence as Dispatch, except that the group counts come from the argument buffer instead of
// the caller.
void BaseShader::DispatchIndirect(const RenderContext& ctx, D3D11::DrawIndirectArgumentBuffer& arguments)
{
    BindContextParameters(ctx, m_semanticBindings);
    const uint32_t passes = Begin();
    for (uint32_t i = 0; i < passes; ++i)
    {
        BeginPass(i);
        arguments.Dispatch();
        EndPass();
    }
    End();
}

namespace {

// Transforms: the object's, the camera's and their products.
bool BindTransform(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    const HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    const CloneInstanceBuffers& clones = ctx.m_cloneInstance;
    const Matrix& projection = ctx.m_projection;
    // As in the other groups, true means the semantic belongs to this group, not that a value was
    // written. False passes the id on to the next group.
    switch (s)
    {
    case Semantic::kWorld: p.Set(ctx.m_worldMatrix); break;
    case Semantic::kLocal: p.Set(ctx.m_localMatrix); break;
    case Semantic::kParentWorld: p.Set(ctx.m_parentMatrix); break;
    case Semantic::kPreviousWorld: p.Set(ctx.m_prevWorldMatrix); break;
    case Semantic::kView: p.Set(ctx.m_view); break;
    case Semantic::kPreviousView: p.Set(ctx.m_previousView); break;
    case Semantic::kProjection: p.Set(projection); break;
    // Inverted at each binding, while the world, view and combined inverses below are read
    // ready-made from the context. Prefer those where a shader can use either.
    case Semantic::kProjectionInverse: p.Set(Inverse(projection)); break;
    case Semantic::kWorldView: p.Set(ctx.m_worldView); break;
    case Semantic::kPreviousWorldView: p.Set(ctx.m_previousWorldView); break;
    case Semantic::kWorldViewProjection: p.Set(ctx.m_worldViewProjection); break;
    case Semantic::kPreviousWorldViewProjection: p.Set(ctx.m_previousWorldViewProjection); break;
    case Semantic::kViewProjection: p.Set(ctx.m_viewProjection); break;
    case Semantic::kPreviousViewProjection: p.Set(ctx.m_previousViewProjection); break;
    case Semantic::kWorldInverse: p.Set(ctx.m_inverseWorld); break;
    case Semantic::kPreviousWorldInverse: p.Set(Inverse(ctx.m_prevWorldMatrix)); break;
    case Semantic::kViewInverse: p.Set(ctx.m_inverseView); break;
    case Semantic::kWorldViewInverse: p.Set(ctx.m_inverseWorldView); break;
    case Semantic::kViewProjectionInverse: p.Set(ctx.m_inverseViewProjection); break;
    case Semantic::kWorldViewProjectionInverse: p.Set(ctx.m_inverseWorldViewProjection); break;
    case Semantic::kWorldInverseTranspose: p.Set(ctx.m_inverseTransposeWorld); break;
    case Semantic::kClipBoxTransform: p.Set(ctx.m_clipBoxTransform); break;
    case Semantic::kProceduralTextureTransform: p.Set(surface.m_proceduralTransform); break;
    case Semantic::kColourCorrectionTransform: p.Set(surface.m_secondaryTransform); break;
    case Semantic::kMappingTransform: p.Set(surface.m_mappingTransform); break;
    case Semantic::kCloneTransform: p.Set(clones.m_transform); break;
    case Semantic::kCloneTransformInverseTranspose: p.Set(clones.m_inverseTranspose); break;
    case Semantic::kClonePreviousTransform: p.Set(clones.m_previousTransform); break;
    case Semantic::kMaterialSelectFalloffTransform: p.Set(ctx.GetFalloffTransform()); break;
    default: return false;
    }
    return true;
}

// Camera, time, fog, depth of field and tone.
bool BindCameraAndTone(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    const Matrix& projection = ctx.m_projection;
    switch (s)
    {
    case Semantic::kCameraPosition: p.Set(ctx.m_cameraPosition); break;
    case Semantic::kTime: p.Set(ctx.m_time); break;
    case Semantic::kPreviousTime: p.Set(ctx.m_prevTime); break;
    case Semantic::kGrowTime: p.Set(ctx.GetObjectFloat(ObjectStateWord::kGrowTime)); break;
    case Semantic::kGrowBackTime: p.Set(ctx.GetObjectFloat(ObjectStateWord::kGrowBackTime)); break;
    case Semantic::kMotionBlurVelocityScale: p.Set(ctx.m_motionBlurVelocityScale); break;
    case Semantic::kFogNear: p.Set(ctx.m_fogNear); break;
    case Semantic::kFogFar: p.Set(ctx.m_fogFar); break;
    case Semantic::kFogRange: p.Set(ctx.m_fogFar - ctx.m_fogNear); break;
    // The floor of 0.001 caps the result at 1000 and avoids a division by zero when near and far
    // coincide. For near 10 and far 60 the result is 1 / 50 = 0.02. The plain range above has no
    // such floor and can be 0 or negative.
    case Semantic::kInverseFogRange: p.Set(1.0f / std::max(ctx.m_fogFar - ctx.m_fogNear, 0.001f)); break;
    case Semantic::kFogColour: p.Set(ctx.m_fogColour); break;
    case Semantic::kDofDistance: p.Set(ctx.m_dofDistance); break;
    case Semantic::kDofSpread: p.Set(ctx.m_dofSpread); break;
    case Semantic::kDepthOfFieldParameters:
        p.Set(Vector4(ctx.m_focusParameters[0], ctx.m_focusParameters[1], ctx.m_focusParameters[2],
                      ctx.m_focusParameters[3]));
        break;
    case Semantic::kDepthOfFieldParametersTransformed:
    {
        // Gives reciprocals so that a shader can multiply instead of divide, and drops the fourth
        // value. Values of (5, 2, 4, 0) become (5, 2, 0.25, 1/6), the last from 2 + 4.
        const float* d = ctx.m_focusParameters;
        p.Set(Vector4(d[0], d[1], 1.0f / d[2], 1.0f / (d[1] + d[2])));
        break;
    }
    case Semantic::kToneMapValue: p.Set(ctx.m_toneMapValue); break;
    case Semantic::kInverseToneMapValue: p.Set(1.0f / ctx.m_toneMapValue); break;
    case Semantic::kInverseToneMapValueScaled: p.Set((1.0f / ctx.m_toneMapValue) * 0.6f); break;
    // Despite its name the shader receives a reciprocal, and the next case the reciprocal of the
    // square: a maximum of 4 is bound as 0.25 and then as 0.0625.
    case Semantic::kSceneBrightnessMax: p.Set(1.0f / ctx.m_sceneBrightnessMax); break;
    case Semantic::kSceneBrightnessScale: p.Set(1.0f / (ctx.m_sceneBrightnessMax * ctx.m_sceneBrightnessMax)); break;
    case Semantic::kCameraNear: p.Set(ctx.m_nearClip); break;
    case Semantic::kCameraFar: p.Set(ctx.m_farClip); break;
    case Semantic::kCameraBackProject: p.Set(BackProjection(ctx.m_nearClip, ctx.m_farClip)); break;
    case Semantic::kInverseProjectionScale: p.Set(Vector2(1.0f / projection.m[0][0], 1.0f / projection.m[1][1])); break;
    case Semantic::kInverseProjectionValues: p.Set(InverseProjectionValues(projection)); break;
    case Semantic::kHemisphereColour0: p.Set(ctx.m_hemisphereColour0); break;
    case Semantic::kHemisphereColour1: p.Set(ctx.m_hemisphereColour1); break;
    // Array values are passed with an element count. The context's array must hold at least that
    // many, and the count has to change together with the array's length in the effect.
    case Semantic::kJitterSamples: p.Set(ctx.m_jitterSamples, 64); break;
    case Semantic::kExponentialShadowK: p.Set(ctx.m_exponentialShadowK); break;
    case Semantic::kOpacityShadowZValues: p.Set(ctx.m_opacityShadowZValues, 4); break;
    case Semantic::kEnvironmentMap: p.Set(ctx.m_environmentMap); break;
    case Semantic::kDiffuseEnvironmentMap: p.Set(ctx.m_diffuseEnvironmentMap); break;
    default: return false;
    }
    return true;
}

// The viewport's size.
bool BindViewport(ShaderParam& p, Semantic s, const RenderContext&)
{
    switch (s)
    {
    case Semantic::kScreenResolution:
    case Semantic::kViewportSize:
    case Semantic::kInverseScreenResolution:
    case Semantic::kInverseViewportSize:
    case Semantic::kViewportWidth:
    case Semantic::kViewportHeight:
    {
        // Without a render device the size is that of a default-constructed viewport. Otherwise it
        // is the device's current viewport and not the size of the target, so the viewport has to
        // be set before parameters are bound.
        Platform::Gpu::Viewport viewport;
        if (D3D11::g_renderDevice)
            viewport = D3D11::g_renderDevice->m_viewport;
        const float w = viewport.width;
        const float h = viewport.height;
        // Six semantics share one read of the viewport. At 1920 by 1080 the size is (1920, 1080),
        // the inverse is (1/1920, 1/1080), and the two single values are 1920 and 1080.
        if (s == Semantic::kScreenResolution || s == Semantic::kViewportSize)
            p.Set(Vector2(w, h));
        else if (s == Semantic::kInverseScreenResolution || s == Semantic::kInverseViewportSize)
            p.Set(Vector2(1.0f / w, 1.0f / h));
        else
            p.Set(s == Semantic::kViewportWidth ? w : h);
        break;
    }
    default: return false;
    }
    return true;
}

// The current shadow view and the shadow maps.
bool BindShadow(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    switch (s)
    {
    case Semantic::kShadowView:
    case Semantic::kShadowProjection:
    case Semantic::kShadowViewProjection:
    case Semantic::kShadowViewInverse:
    case Semantic::kShadowWorldView:
    case Semantic::kShadowWorldViewInverse:
    case Semantic::kShadowWorldViewProjection:
    {
        // With no valid shadow view the semantic still counts as handled, but nothing is written:
        // the parameter keeps the value it had before.
        if (ctx.m_currentShadowView < 0 || ctx.m_currentShadowView >= ctx.m_lightList.GetCount())
            break;
        const Scenegraph::LightDescription& light = ctx.m_lightList[ctx.m_currentShadowView];
        switch (s)
        {
        case Semantic::kShadowView: p.Set(light.m_view); break;
        case Semantic::kShadowProjection: p.Set(light.m_projection); break;
        case Semantic::kShadowViewProjection: p.Set(light.m_viewProjection); break;
        case Semantic::kShadowViewInverse: p.Set(Inverse(light.m_view)); break;
        // The world matrix stands on the left because it applies first: object to world, then
        // world to light.
        case Semantic::kShadowWorldView: p.Set(ctx.m_worldMatrix * light.m_view); break;
        case Semantic::kShadowWorldViewInverse: p.Set(Inverse(ctx.m_worldMatrix * light.m_view)); break;
        // The default is the world-view-projection product. A semantic added to the outer list
        // without a case of its own would end up here and receive that matrix.
        default: p.Set(ctx.m_worldMatrix * light.m_viewProjection); break;
        }
        break;
    }
    case Semantic::kPointShadowTransforms:
        // The pointer must lead to six matrices when it is set. When it is null the parameter is
        // left alone.
        if (ctx.m_pointShadowTransforms)
            p.Set(ctx.m_pointShadowTransforms, 6);
        break;
    case Semantic::kPointShadowPositionAttenuation: p.Set(ctx.m_pointShadowPositionAttenuation); break;
    case Semantic::kForwardRenderSpotShadowBuffer:
        if (ctx.m_renderManager)
            p.Set(ctx.m_renderManager->m_forwardSpotShadowArray);
        break;
    // Written on each binding, as null when the pass has no such map, so the view of an earlier
    // pass does not stay in the slot.
    case Semantic::kRwDeepOpaqueShadowMap: p.Set(Uav(ctx.m_deepOpaqueShadowMap)); break;
    default: return false;
    }
    return true;
}

// Surface and material.
bool BindSurface(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    const HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    const HalvenmarkResource::SurfaceProperties& surface2 = ctx.m_surface2;
    using Slot = HalvenmarkResource::SurfaceProperties;
    switch (s)
    {
    // Material indices come from the object's state words, while most values of this group come
    // from the surface itself. Both have to be up to date in the context before binding.
    case Semantic::kMaterialIndex: p.Set(ctx.GetObjectInt(ObjectStateWord::kMaterialIndex)); break;
    case Semantic::kMaterialIndex2: p.Set(ctx.GetObjectInt(ObjectStateWord::kMaterialIndex2)); break;
    case Semantic::kObjectIndex: p.Set(ctx.m_objectIndex); break;
    case Semantic::kMaterialColour: p.Set(surface.m_colour); break;
    case Semantic::kSpecularColour: p.Set(surface.m_specularColour); break;
    // Texture slots are bound as they are, null included, so a surface without a map clears the
    // one the previous object left.
    case Semantic::kColourTexture: p.Set(surface.m_textures[Slot::kColourSlot].m_texture); break;
    case Semantic::kDiffuseTexture: p.Set(surface.m_textures[Slot::kDiffuseSlot].m_texture); break;
    case Semantic::kNormalMap: p.Set(surface.m_textures[Slot::kNormalMapSlot].m_texture); break;
    case Semantic::kSpecularTexture: p.Set(surface.m_textures[Slot::kSpecularSlot].m_texture); break;
    case Semantic::kAlphaTexture: p.Set(surface.m_textures[Slot::kAlphaSlot].m_texture); break;
    case Semantic::kDisplacementMap: p.Set(surface.m_textures[Slot::kDisplacementSlot].m_texture); break;
    case Semantic::kUvRemapTexture: p.Set(surface.m_textures[Slot::kUvRemapSlot].m_texture); break;
    case Semantic::kRoughnessMap: p.Set(surface.m_textures[Slot::kRoughnessSlot].m_texture); break;
    case Semantic::kMetallicnessMap: p.Set(surface.m_textures[Slot::kMetallicnessSlot].m_texture); break;
    case Semantic::kEmissivenessMap: p.Set(surface.m_textures[Slot::kEmissivenessSlot].m_texture); break;
    case Semantic::kColourUvOffset: p.Set(surface.m_uvOffset); break;
    case Semantic::kColourUvScale: p.Set(surface.m_uvScale); break;
    case Semantic::kDiffuseUvOffset: p.Set(surface.m_diffuseUvOffset); break;
    case Semantic::kDiffuseUvScale: p.Set(surface.m_diffuseUvScale); break;
    case Semantic::kUvCrop: p.Set(surface.m_uvCrop); break;
    case Semantic::kLuminosity: p.Set(surface.m_emissiveness); break;
    case Semantic::kDisplacement: p.Set(surface.m_displacement); break;
    case Semantic::kDisplacementBias:
        // A centred offset places the map's middle grey at no displacement: an offset of 0.2 is
        // bound as -0.3 when centred and as 0.2 when not.
        p.Set(surface.m_displacementOffset - (surface.m_displacementOffsetCentred ? 0.5f : 0.0f));
        break;
    case Semantic::kNormalSmoothing: p.Set(surface.m_normalSmoothness); break;
    // Bound as a reciprocal, so a stronger map gives a smaller number: strength 2 gives 0.5.
    // Strengths below 0.001, zero and negative ones included, are treated as 0.001 and give 1000.
    case Semantic::kNormalMapStrength: p.Set(1.0f / std::max(surface.m_normalMapStrength, 0.001f)); break;
    case Semantic::kNormalMapNormalScale:
    {
        // Bits 0, 1 and 2 flip x, y and z. Flags of 5, for example, set bits 0 and 2 and give (-1,
        // 1, -1).
        const uint32_t flags = surface.m_invertNormalFlags;
        p.Set(Vector3((flags & 1u) ? -1.0f : 1.0f, (flags & 2u) ? -1.0f : 1.0f, (flags & 4u) ? -1.0f : 1.0f));
        break;
    }
    case Semantic::kProceduralTextureParameter: p.Set(surface.m_proceduralParameter); break;
    // The weight is a switch: kind 1 gives 1, and any other kind gives 0, so a shader can multiply
    // by it instead of branching.
    case Semantic::kProceduralTextureWeight: p.Set(surface.m_proceduralKind == 1 ? 1.0f : 0.0f); break;
    case Semantic::kMappingType: p.Set(surface.m_mappingType); break;
    case Semantic::kMappingSourceChannel: p.Set(surface.m_mappingSourceChannel); break;
    case Semantic::kUvDerivativeScale: p.Set(surface.m_uvDerivatives ? 1.0f : 0.0f); break;
    case Semantic::kObjectUseVertexUvsForDisplacement:
        // Only the lowest bit is passed on; the other bits of the flags do not reach the shader
        // here.
        p.Set(static_cast<int32_t>(surface.m_displacementFlags & 1u));
        break;
    case Semantic::kColourTextureMipBias: p.Set(surface.m_textureMipBias); break;
    case Semantic::kFlatShadedColours: p.Set(surface.m_flatShadeColours); break;
    case Semantic::kFlipPolygonsEnabled:
        // A mirrored transform reverses the winding, so the setting has to be turned round for it.
        // A setting of 0 gives 0 normally and 1 when mirrored, a setting of 1 gives 1 and then 0.
        // Other values give 1 in both cases.
        if (ctx.m_mirrored)
            p.Set(static_cast<int32_t>(surface.m_flipPolygons != 1 ? 1 : 0));
        else
            p.Set(static_cast<int32_t>(surface.m_flipPolygons != 0 ? 1 : 0));
        break;
    case Semantic::kCurrentMaterialParameters: SetMaterialParameters(p, surface); break;
    case Semantic::kCurrentMaterialParameters2: SetMaterialParameters(p, surface2); break;
    // The second material's colour and diffuse textures have no fallback: a missing one is bound
    // as null.
    case Semantic::kMaterialColourTexture2: p.Set(surface2.m_textures[Slot::kColourSlot].m_texture); break;
    case Semantic::kMaterialDiffuseTexture2: p.Set(surface2.m_textures[Slot::kDiffuseSlot].m_texture); break;
    case Semantic::kNormalMap2:
    {
        // The second material's normal map falls back to the first one's, so a blend between the
        // two keeps the surface detail when only the first has a map.
        D3D11::Texture* normalMap = surface2.m_textures[Slot::kNormalMapSlot].m_texture;
        p.Set(normalMap ? normalMap : surface.m_textures[Slot::kNormalMapSlot].m_texture);
        break;
    }
    case Semantic::kMaterialSelectTexture: p.Set(ctx.m_materialSelectTexture); break;
    case Semantic::kMaterialSelectThreshold: p.Set(ctx.GetObjectFloat(ObjectStateWord::kThreshold)); break;
    case Semantic::kMaterialSelectHardness: p.Set(ctx.GetObjectFloat(ObjectStateWord::kHardness)); break;
    case Semantic::kMaterialSelectFalloffPower: p.Set(ctx.GetObjectFloat(ObjectStateWord::kFalloffPower)); break;
    case Semantic::kMaterialSelectFalloffMode: p.Set(ctx.GetObjectInt(ObjectStateWord::kFalloffMode)); break;
    // The subdivision distances are object state too, read as floats; writing them as integers
    // would give the shader meaningless numbers.
    case Semantic::kMaxSubdivisionDistance: p.Set(ctx.GetObjectFloat(ObjectStateWord::kMaxSubdivisionDistance)); break;
    case Semantic::kMinSubdivisionDistance: p.Set(ctx.GetObjectFloat(ObjectStateWord::kMinSubdivisionDistance)); break;
    default: return false;
    }
    return true;
}

// The object's deformed geometry and its lines.
bool BindDeformation(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    const ObjectDeformContext& deform = ctx.m_objectDeformContext;
    switch (s)
    {
    case Semantic::kDeformedVertexBuffer: p.Set(deform.m_deformedVertices); break;
    case Semantic::kPreviousDeformedVertexBuffer:
        // Without a previous buffer the current one serves for both, so a shader that subtracts
        // the two finds no deformation movement.
        p.Set(deform.m_previousDeformedVertices ? deform.m_previousDeformedVertices : deform.m_deformedVertices);
        break;
    case Semantic::kUndeformedVertexBuffer: p.Set(deform.m_undeformedVertices); break;
    case Semantic::kDeformedNormalBuffer: p.Set(deform.m_normals); break;
    case Semantic::kDeformedVertexNormalBuffer:
        // Falls back to the general normal buffer when the object has no separate vertex normals.
        // The flag bound by kObjectHasVertexNormals comes from its own field, not from this
        // choice.
        p.Set(deform.m_vertexNormals ? deform.m_vertexNormals : deform.m_normals);
        break;
    case Semantic::kDeformedTangentBuffer: p.Set(deform.m_tangents); break;
    case Semantic::kDeformedUvBuffer:
        // The channel number is object state and may be out of range; UvBuffer clamps it and falls
        // back to the first set.
        p.Set(UvBuffer(deform, ctx.GetObjectInt(ObjectStateWord::kColourUvChannel)));
        break;
    case Semantic::kDeformedDiffuseUvBuffer:
        p.Set(UvBuffer(deform, ctx.GetObjectInt(ObjectStateWord::kDiffuseUvChannel)));
        break;
    case Semantic::kDeformedVertexUvBuffer: p.Set(deform.m_vertexUvs ? deform.m_vertexUvs : deform.m_uvs[0]); break;
    case Semantic::kDeformedColourBuffer: p.Set(deform.m_colours); break;
    case Semantic::kDeformedIndexColourBuffer: p.Set(deform.m_indexColours); break;
    // A shader cannot test a buffer for null, so presence travels as a 0 or 1 beside the buffer.
    // The index buffer below is treated the same way. Each flag must be tested before its buffer
    // is read.
    case Semantic::kObjectUsePerIndexColours: p.Set(static_cast<int32_t>(deform.m_indexColours ? 1 : 0)); break;
    case Semantic::kDeformedBakeColourBuffer: p.Set(deform.m_bakeColours); break;
    case Semantic::kObjectIndexBuffer: p.Set(deform.m_indices); break;
    case Semantic::kObjectHasIndexBuffer: p.Set(static_cast<int32_t>(deform.m_indices ? 1 : 0)); break;
    case Semantic::kObjectHasVertexNormals: p.Set(static_cast<uint32_t>(deform.m_hasVertexNormals)); break;
    case Semantic::kObjectHasVertexUvs: p.Set(static_cast<uint32_t>(deform.m_hasVertexUvs)); break;
    case Semantic::kObjectWingedEdgeBuffer: p.Set(deform.m_wingedEdges); break;
    case Semantic::kMaxTessellationFactor: p.Set(deform.m_maxTessellationFactor); break;
    case Semantic::kObjectLineThickness: p.Set(deform.m_lineThickness); break;
    case Semantic::kObjectLineNormalDifference: p.Set(deform.m_normalDifference); break;
    case Semantic::kObjectLineZBias: p.Set(deform.m_lineDepthBias); break;
    case Semantic::kObjectLineNormalDifferenceFade:
        // Squaring gives finer control near 0, and the factor sets the range: a sharpness of 0.5
        // gives 25, and 1 gives 100. The silhouette fade below uses the same curve, so the two
        // settings stay comparable.
        p.Set(deform.m_normalFadeSharpness * deform.m_normalFadeSharpness * 100.0f);
        break;
    case Semantic::kObjectLineSilhouetteFade:
        p.Set(deform.m_silhouetteFadeSharpness * deform.m_silhouetteFadeSharpness * 100.0f);
        break;
    case Semantic::kObjectLineWeights0:
        // The four weights are packed into one vector because the effect declares them as one;
        // their order in the array is the order of the components.
        p.Set(Vector4(deform.m_lineWeights[0], deform.m_lineWeights[1], deform.m_lineWeights[2],
                      deform.m_lineWeights[3]));
        break;
    case Semantic::kObjectLineMode: p.Set(static_cast<uint32_t>(deform.m_lineMode)); break;
    case Semantic::kObjectLineUseVertexColours: p.Set(static_cast<uint32_t>(deform.m_useVertexColours)); break;
    default: return false;
    }
    return true;
}

// Vertex animation from a point cache.
bool BindVertexAnimation(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    switch (s)
    {
    case Semantic::kVertexAnimationPositionBuffer:
    case Semantic::kVertexAnimationVertexCount:
    case Semantic::kVertexAnimationFrameCount:
    case Semantic::kVertexAnimationFrameRate:
    case Semantic::kVertexAnimationFrameRateRandomness:
    {
        // Objects without a point cache leave these parameters as they were. A shader must
        // therefore not rely on them to detect whether an animation is present.
        if (!ctx.m_vertexAnimation)
            break;
        const VertexAnimationValues animation = GetVertexAnimationValues(*ctx.m_vertexAnimation);
        switch (s)
        {
        case Semantic::kVertexAnimationPositionBuffer: p.Set(animation.m_positionBuffer); break;
        case Semantic::kVertexAnimationVertexCount: p.Set(animation.m_vertexCount); break;
        case Semantic::kVertexAnimationFrameCount: p.Set(animation.m_frameCount); break;
        // The stored rate is a multiple of 25 frames a second: 1 plays at 25 and 0.5 at 12.5.
        case Semantic::kVertexAnimationFrameRate: p.Set(animation.m_frameRate * 25.0f); break;
        // The randomness comes from the context, not from the animation's values like the rest, so
        // objects sharing a cache can differ in it.
        default: p.Set(ctx.m_frameRateRandomness); break;
        }
        break;
    }
    default: return false;
    }
    return true;
}

// Clone instances.
bool BindClone(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    const CloneInstanceBuffers& clones = ctx.m_cloneInstance;
    switch (s)
    {
    case Semantic::kCloneTransformBuffer: p.Set(clones.m_transformBuffer); break;
    case Semantic::kCloneTransformInverseTransposeBuffer: p.Set(clones.m_inverseTransposeBuffer); break;
    case Semantic::kCloneColourBuffer: p.Set(clones.m_colourBuffer); break;
    case Semantic::kClonePreviousTransformBuffer:
        // Without previous transforms the current ones stand in, so clones show no movement of
        // their own in that case. The other clone buffers are bound as they are, null included.
        p.Set(clones.m_previousTransformBuffer ? clones.m_previousTransformBuffer : clones.m_transformBuffer);
        break;
    // The UV deltas are read from consecutive object state words: two for scale and offset, four
    // for the crop. Moving one of these words in the state moves the whole vector.
    case Semantic::kCloneUvScaleDelta: p.Set(ObjectVector2(ctx, ObjectStateWord::kCloneUvScaleDelta)); break;
    case Semantic::kCloneUvOffsetDelta: p.Set(ObjectVector2(ctx, ObjectStateWord::kCloneUvOffsetDelta)); break;
    case Semantic::kCloneUvCropDelta: p.Set(ObjectVector4(ctx, ObjectStateWord::kCloneUvCropDelta)); break;
    case Semantic::kCloneUvDeltaStride: p.Set(ctx.GetObjectInt(ObjectStateWord::kCloneUvDeltaStride)); break;
    default: return false;
    }
    return true;
}

// Multi-view and camera kinds.
bool BindMultiView(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    const CameraViewSet& views = ctx.m_viewSet;
    const Matrix& projection = ctx.m_projection;
    switch (s)
    {
    case Semantic::kMultiViewportCount: p.Set(static_cast<uint32_t>(views.m_viewCount)); break;
    // The whole arrays are passed whatever the current view count. A shader must use
    // kMultiViewportCount to know how many entries count.
    case Semantic::kMultiProjections: p.Set(views.m_projections, CameraViewSet::kMaxViews); break;
    case Semantic::kMultiViewProjections: p.Set(views.m_viewProjections, CameraViewSet::kMaxViews); break;
    case Semantic::kMultiViewTransforms: p.Set(views.m_views, CameraViewSet::kMaxViews); break;
    case Semantic::kMultiViewInverseTransforms: p.Set(views.m_inverseViews, CameraViewSet::kMaxViews); break;
    case Semantic::kMultiViewEyePositions: p.Set(views.m_eyePositions, CameraViewSet::kMaxViews); break;
    case Semantic::kMultiCameraBackProject:
    {
        Vector4 backProjections[CameraViewSet::kMaxViews];
        // Entries past the view count use the context's own clip planes. The array is therefore
        // filled to its end, and a shader reading entry 0 still gets usable values when the view
        // set is empty.
        for (int j = 0; j < CameraViewSet::kMaxViews; ++j)
            backProjections[j] = j < views.m_viewCount
                                     ? BackProjection(views.m_nearClips[j], views.m_farClips[j])
                                     : BackProjection(ctx.m_nearClip, ctx.m_farClip);
        p.Set(backProjections, CameraViewSet::kMaxViews);
        break;
    }
    case Semantic::kInverseProjectionValuesLeft:
        // With fewer than two views, left and right both take the context's projection, so stereo
        // shaders also work in a single view. With more, entries 0 and 1 are the two eyes.
        p.Set(InverseProjectionValues(views.m_viewCount > 1 ? views.m_projections[0] : projection));
        break;
    case Semantic::kInverseProjectionValuesRight:
        p.Set(InverseProjectionValues(views.m_viewCount > 1 ? views.m_projections[1] : projection));
        break;
    case Semantic::kCurrentMultiProjection:
    {
        const int32_t i = ctx.m_currentView;
        // All three tests are needed: a set of one view uses the context's projection even for
        // index 0, and an index outside the set must not reach the array.
        const bool multi = views.m_viewCount > 1 && i >= 0 && i < views.m_viewCount;
        p.Set(multi ? views.m_projections[i] : projection);
        break;
    }
    case Semantic::kCurrentEyeIndex: p.Set(static_cast<uint32_t>(ctx.m_currentEye)); break;
    case Semantic::kCurrentMultiViewIndex: p.Set(static_cast<uint32_t>(ctx.m_currentView)); break;
    case Semantic::kCurrentMultiViewOffset:
    {
        const int32_t i = ctx.m_currentView;
        // A view inside the set gives the corner of its viewport. For an index beyond the set, the
        // offset is a cell in a grid four wide instead of a pixel position: view 6 gives (2, 1).
        if (i >= 0 && i < views.m_viewCount)
            p.Set(std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(views.m_viewports[i].m_x),
                                                static_cast<uint32_t>(views.m_viewports[i].m_y)));
        else
            p.Set(std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(i) % 4u, static_cast<uint32_t>(i) / 4u));
        break;
    }
    case Semantic::kUvCameraFlip:
    {
        // AsKind yields null when the camera is of another kind; the shader then gets no flips,
        // and channel 0 in the case below.
        const auto* uvCamera = AsKind<Scenegraph::UVCameraNode>(ctx.m_camera);
        if (uvCamera)
            p.Set(uvCamera->m_flip[0], uvCamera->m_flip[1], uvCamera->m_flip[2]);
        else
            p.Set(0u, 0u, 0u);
        break;
    }
    case Semantic::kUvCameraChannel:
    {
        const auto* uvCamera = AsKind<Scenegraph::UVCameraNode>(ctx.m_camera);
        p.Set(uvCamera ? uvCamera->m_uvChannel : 0);
        break;
    }
    // The two semantics differ only in the eye test: the first gives the distances for eye 1
    // alone, the second for either eye.
    case Semantic::kInteroccular360Parameters: p.Set(Stereo360Parameters(ctx, true)); break;
    case Semantic::kInteroccular360ParametersAll: p.Set(Stereo360Parameters(ctx, false)); break;
    case Semantic::kUvOutputScale: p.Set(ObjectVector2(ctx, ObjectStateWord::kUvOutputScale)); break;
    case Semantic::kUvOutputOffset: p.Set(ObjectVector2(ctx, ObjectStateWord::kUvOutputOffset)); break;
    default: return false;
    }
    return true;
}

// The deep pixel lists of the pass.
bool BindDeepPixels(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    switch (s)
    {
    case Semantic::kRwDeepPixelBuffer:
    case Semantic::kRwDeepNormalDepthPixelBuffer:
    case Semantic::kRwDeepPixelCountBuffer:
    case Semantic::kDeepPixelBuffer:
    case Semantic::kDeepPixelBufferSize:
    case Semantic::kDeepPixelCellCountTexture:
    case Semantic::kDeepPixelCellOffsetTexture:
    {
        // Without deep pixel lists a default-constructed set of views stands in, so the cases
        // below need no null test of their own.
        const DeepPixelViews views = ctx.m_deepPixels ? GetDeepPixelViews(*ctx.m_deepPixels) : DeepPixelViews();
        switch (s)
        {
        case Semantic::kRwDeepPixelBuffer:
        // Both write semantics name the same pixel buffer, so a pass should declare one of them,
        // with the element layout it writes.
        case Semantic::kRwDeepNormalDepthPixelBuffer: p.Set(Uav(views.m_pixelBuffer)); break;
        case Semantic::kRwDeepPixelCountBuffer: p.Set(Uav(views.m_pixelCountBuffer)); break;
        case Semantic::kDeepPixelBuffer: p.Set(views.m_pixelBuffer); break;
        case Semantic::kDeepPixelBufferSize:
            // The size is skipped without lists and keeps its earlier value, unlike the buffers
            // and textures of this group, which are written in either case.
            if (ctx.m_deepPixels)
                p.Set(std::pair<uint32_t, uint32_t>(views.m_width, views.m_height));
            break;
        case Semantic::kDeepPixelCellCountTexture: p.Set(views.m_cellCountTexture); break;
        default: p.Set(views.m_cellOffsetTexture); break;
        }
        break;
    }
    default: return false;
    }
    return true;
}

// Buffers of the pass and its layer.
bool BindPassBuffer(ShaderParam& p, Semantic s, const RenderContext& ctx)
{
    switch (s)
    {
    case Semantic::kSceneTriangleIndexOffset: p.Set(static_cast<uint32_t>(ctx.m_sceneTriangleIndexOffset)); break;
    case Semantic::kSceneTriangleCount:
        // Without a render manager the count is 0, so a loop over the scene's triangles ends at
        // once.
        p.Set(ctx.m_renderManager ? ctx.m_renderManager->m_sceneTriangleCount : 0u);
        break;
    case Semantic::kRwSceneTriangleBuffer: p.Set(Uav(ctx.m_sceneTriangleBuffer)); break;
    // Without a layer nothing is written here, while the write views below are set to null in that
    // case.
    case Semantic::kOitOffsetCountTexture:
        if (ctx.m_currentRenderLayer)
            p.Set(ctx.m_currentRenderLayer->m_oitOffsetCountTexture);
        break;
    // The transparent draws rank each pixel's fragments with the
    // alpha-OIT counts, whichever form keeps them.
    case Semantic::kRwOitAccumulationCountTexture:
        // Get turns the reference into a plain pointer so that both branches have one type and the
        // right Uav overload is chosen.
        p.Set(Uav(ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->m_alphaOITCountTexture.Get() : nullptr));
        break;
    case Semantic::kRwOitSampleBuffer:
        p.Set(Uav(ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->m_oitSampleBuffer.Get() : nullptr));
        break;
    // A layer whose transparent surfaces were counted into sample lists
    // this frame keeps them there only, so nothing is blended twice.
    // Skipped without fragments to take: the material effect's deep
    // opaque map shares the write slot.
    case Semantic::kRwAlphaOitSampleBuffer:
    {
        const RenderLayer* layer = ctx.m_currentRenderLayer;
        if (layer && layer->m_alphaOITSampleBuffer && !layer->m_oitOffsetCountTexture)
            p.Set(Uav(layer->m_alphaOITSampleBuffer));
        break;
    }
    case Semantic::kRwOitGBuffer:
        p.Set(Uav(ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->m_oitGBuffer.Get() : nullptr));
        break;
    case Semantic::kCurrentLayerDepthBuffer:
        if (ctx.m_currentRenderLayer)
        {
            // The layer picks its depth texture for this context. What gets bound is the read
            // view, so the same texture must not be bound as the depth target for writing at that
            // time; Direct3D would replace one of the two bindings with null.
            D3D11::Texture* depth = ctx.m_currentRenderLayer->GetDepthTexture(ctx);
            p.Set(depth ? depth->m_textureView.Get() : nullptr);
        }
        break;
    // A 32-bit unsigned voxel target takes packed values by atomic maximum
    // through its own variable; every other format takes colours.
    case Semantic::kRwVoxelTargetBuffer:
        // At most one of the two voxel parameters receives a view and the other gets null, so a
        // shader declaring both writes through the one that fits the format. Without a target both
        // are null.
        p.Set(IsPackedVoxelTarget(ctx.m_voxelTarget) ? nullptr : Uav(ctx.m_voxelTarget));
        break;
    case Semantic::kRwVoxelPackedTargetBuffer:
        p.Set(IsPackedVoxelTarget(ctx.m_voxelTarget) ? Uav(ctx.m_voxelTarget) : nullptr);
        break;
    case Semantic::kRwVoxelNormalTargetBuffer: p.Set(Uav(ctx.m_voxelNormalTarget)); break;
    case Semantic::kVoxelTargetResolution:
    case Semantic::kInverseVoxelTargetResolution:
        if (ctx.m_voxelTarget)
        {
            const auto& desc = ctx.m_voxelTarget->m_desc;
            const Vector3 size(static_cast<float>(desc.width), static_cast<float>(desc.height),
                               static_cast<float>(desc.depth));
            // The inverse is taken per axis, as the target need not be a cube: 128 by 64 by 32
            // gives (1/128, 1/64, 1/32). Without a target neither parameter is changed.
            if (s == Semantic::kVoxelTargetResolution)
                p.Set(size);
            else
                p.Set(Vector3(1.0f / size.x, 1.0f / size.y, 1.0f / size.z));
        }
        break;
    case Semantic::kRwVoxelPointBuffer: p.Set(Uav(ctx.m_voxelPointBuffer)); break;
    case Semantic::kViewportShadingMode:
        if (ctx.m_renderManager)
            p.Set(ctx.m_renderManager->m_viewportShadingMode);
        break;
    case Semantic::kPickingAddressValue:
    {
        // The node's address as the picking pass reads it back: its low
        // word, then its high word.
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ctx.m_currentNode));
        // For example, an address of 0x123456780 is split into 0x23456780 and 0x1. The value is
        // only an identifier; whoever joins the halves again must make sure the node still exists.
        p.Set(std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32)));
        break;
    }
    case Semantic::kForceWriteGBufferAlpha: p.Set(static_cast<uint32_t>(ctx.m_forceGbufferAlpha)); break;
    default: return false;
    }
    return true;
}

} // namespace


// Walks a list that BuildSemanticBindings has filled; an empty list writes nothing. The groups
// read the context only, so everything they need, from matrices to object state words, must be
// current before this is called. Changing the context afterwards does not reach the shader until
// the next call.
void BaseShader::BindContextParameters(const RenderContext& ctx, const Core::Array<SemanticBinding>& bindings)
{
    for (int32_t b = 0; b < bindings.GetCount(); ++b)
    {
        // Dereferenced without a test, because BuildSemanticBindings only stores parameters it has
        // just read a semantic from.
        ShaderParam& p = *bindings[b].m_param;
        const auto s = static_cast<Semantic>(bindings[b].m_semanticId);
        // Each semantic belongs to one group; ids no group takes are their
        // users' to set.
        BindTransform(p, s, ctx) || BindCameraAndTone(p, s, ctx) || BindViewport(p, s, ctx) ||
            BindShadow(p, s, ctx) || BindSurface(p, s, ctx) || BindDeformation(p, s, ctx) ||
            BindVertexAnimation(p, s, ctx) || BindClone(p, s, ctx) || BindMultiView(p, s, ctx) ||
            BindDeepPixels(p, s, ctx) || BindPassBuffer(p, s, ctx);
    }
}

void BaseShader::SetStructuredBufferParam(std::string_view semantic, D3D11::StructuredBuffer* buffer)
{
    D3D11::ShaderParam* param = GetParamBySemantic(semantic);
    if (!param)
        return;
    // The prefix decides between the write view and the buffer itself, whose read side the
    // parameter takes. The comparison is case-sensitive, so an effect's writable buffers need
    // semantics that begin with a capital RW to be bound for writing. A null buffer clears the
    // parameter in both forms.
    if (semantic.substr(0, 2) == "RW")
        param->Set(buffer ? buffer->m_unorderedAccessView.Get() : nullptr);
    else
        param->Set(buffer);
}

void BaseShader::SetVolumeTextureParam(std::string_view semantic, D3D11::VolumeTexture* volume)
{
    // Passes the volume itself, without the RW distinction that SetStructuredBufferParam makes.
    if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
        param->Set(volume);
}

// Copies bytes without any conversion, so the caller answers for the data having the size and
// layout of the effect's variable.
void BaseShader::SetRawParam(std::string_view semantic, const void* data, uint32_t bytes)
{
    if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
        param->SetRawValue(data, bytes);
}

// The typed setters are separate so that the caller's choice of function fixes the type written.
// An implicit conversion between int, unsigned and float could otherwise pick a different overload
// of Set than the effect's variable needs.
void BaseShader::SetUIntParam(std::string_view semantic, uint32_t value)
{
    if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
        param->Set(value);
}

void BaseShader::SetIntParam(std::string_view semantic, const int32_t& value)
{
    if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
        param->Set(value);
}

void BaseShader::SetFloatParam(std::string_view semantic, float value)
{
    if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
        param->Set(value);
}

void BaseShader::SetMatrixParam(std::string_view semantic, const Core::Matrix& matrix)
{
    if (D3D11::ShaderParam* param = GetParamBySemantic(semantic))
        param->Set(matrix);
}

// The count is in items, not thread groups. False means the technique is missing or could not be
// selected, and nothing ran. On success the technique stays selected, so a later Dispatch on this
// effect runs it again unless another is chosen.
bool BaseShader::DispatchTechnique(const RenderContext& ctx, std::string_view technique, uint32_t count)
{
    // The lookup takes a terminated name. Technique names are short: a copy
    // on the stack serves them, so a dispatch every frame makes no heap
    // block; only a longer name is copied to the heap.
    char shortName[64];
    D3D11::ShaderTechnique* found = nullptr;
    // Strictly less, to leave room for the terminator: a name of 63 characters fits and one of 64
    // goes to the heap.
    if (technique.size() < sizeof(shortName))
    {
        std::memcpy(shortName, technique.data(), technique.size());
        shortName[technique.size()] = '\0';
        found = GetTechniqueByName(shortName);
    }
    else
        found = GetTechniqueByName(std::string(technique).c_str());
    // The technique has to be selected before Dispatch, because Begin there counts and runs the
    // passes of the current one.
    if (!found || !SetTechnique(found))
        return false;
    // Has to agree with the number of items one thread group of the technique handles along x. A
    // smaller group in the shader would leave items unprocessed.
    constexpr uint32_t kGroupSize = 64;
    // Rounds up so that a partly filled group still runs: 1 and 64 items take one group, 65 take
    // two, and 0 takes none. The last group may reach past the count, so the shader has to test
    // its index. Direct3D 11 allows 65535 groups along one axis, which limits the count to
    // 4194240.
    Dispatch(ctx, (count + kGroupSize - 1) / kGroupSize, 1, 1);
    return true;
}

} // namespace Halvenmark::Fwd
