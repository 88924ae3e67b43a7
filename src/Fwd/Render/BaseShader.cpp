#include "Fwd/Render/BaseShader.h"

#include <algorithm>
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
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Cameras/PanoramaCameraNode.h"
#include "Fwd/Cameras/UVCameraNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Particles/Core/DeepPixelBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/SemanticTable.h"

namespace Halvenmark::Fwd {

namespace {

using Core::Matrix;
using Core::Vector2;
using Core::Vector3;
using Core::Vector4;
using D3D11::ShaderParam;

Matrix Inverse(const Matrix& m)
{
    Matrix out;
    out.Invert(m, false);
    return out;
}

// (f / (f − n), −n·f / (f − n), n, f).
Vector4 BackProjection(float n, float f)
{
    const float range = f - n;
    return Vector4(f / range, -n * f / range, n, f);
}

Vector4 InverseProjectionValues(const Matrix& p)
{
    return Vector4(1.0f / p.m[0][0], 1.0f / p.m[1][1], p.m[2][0], p.m[2][1]);
}

Vector2 ObjectVector2(const RenderContext& ctx, int word)
{
    return Vector2(ctx.GetObjectFloat(word), ctx.GetObjectFloat(word + 1));
}

Vector4 ObjectVector4(const RenderContext& ctx, int word)
{
    return Vector4(ctx.GetObjectFloat(word), ctx.GetObjectFloat(word + 1), ctx.GetObjectFloat(word + 2),
                   ctx.GetObjectFloat(word + 3));
}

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

// The UV buffer of a channel, the first one when that channel has none.
D3D11::StructuredBuffer* UvBuffer(const ObjectDeformContext& deform, int32_t channel)
{
    const int32_t index = std::clamp(channel, 0, ObjectDeformContext::kUvSetCount - 1);
    return deform.m_uvs[index] ? deform.m_uvs[index] : deform.m_uvs[0];
}

Vector4 Stereo360Parameters(const RenderContext& ctx, bool eyeCondition)
{
    const auto* panorama = AsKind<PanoramaCameraNode>(ctx.m_camera);
    if (panorama && (!eyeCondition || ctx.m_currentEye == 1))
        return Vector4(panorama->m_interoccularDistance.m_currentValue, panorama->m_convergenceDistance.m_currentValue,
                       0.1f, panorama->m_maxNearSeparation.m_currentValue);
    return Vector4(0.0f, 0.0f, 0.1f, 1.0f);
}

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

int BaseShader::GetSemanticId(std::string_view semantic)
{
    return LookUpSemanticId(semantic);
}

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

const Core::Array<SemanticBinding>* BaseShader::GetTechniqueBindings(const D3D11::ShaderTechnique* technique) const
{
    const auto& techniques = GetTechniques();
    for (size_t i = 0; i < techniques.size() && i < m_techniqueBindings.size(); ++i)
        if (techniques[i].get() == technique)
            return &m_techniqueBindings[i];
    return nullptr;
}

void BaseShader::BuildSemanticBindings(D3D11::ShaderTechnique* technique)
{
    Core::Array<SemanticBinding>* list = BindingListFor(technique);
    if (!list)
        return;
    list->Clear();
    for (const auto& param : GetParams())
    {
        if (param->GetSemantic().empty())
            continue;
        const int id = GetSemanticId(param->GetSemantic());
        if (id != 0)
            list->Add(SemanticBinding{static_cast<uint32_t>(id), param.get()});
    }
}

bool BaseShader::OnEffectCreated()
{
    std::string drive, directory, name, extension;
    Core::SplitPath(GetFileName(), drive, directory, name, extension);
    Core::BaseFileStream::PushSearchPath(drive + directory);

    BuildSemanticBindings(nullptr);
    m_techniqueBindings.clear();
    m_techniqueBindings.resize(GetTechniques().size());
    for (const auto& technique : GetTechniques())
        BuildSemanticBindings(technique.get());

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

void BaseShader::SetRasterState(Platform::Gpu::RasterizerState* state)
{
    if (D3D11::ShaderParam* param = GetParamByName("CurrentRasterState"))
        param->Set(state);
}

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

void BaseShader::BindContextParameters(const RenderContext& ctx, const Core::Array<SemanticBinding>& bindings)
{
    const HalvenmarkResource::SurfaceProperties& surface = ctx.m_surface;
    const HalvenmarkResource::SurfaceProperties& surface2 = ctx.m_surface2;
    const ObjectDeformContext& deform = ctx.m_objectDeformContext;
    const CloneInstanceBuffers& clones = ctx.m_cloneInstance;
    const CameraViewSet& views = ctx.m_viewSet;
    const Matrix& projection = ctx.m_projection;
    using Slot = HalvenmarkResource::SurfaceProperties;

    for (int32_t b = 0; b < bindings.GetCount(); ++b)
    {
        ShaderParam& p = *bindings[b].m_param;
        switch (bindings[b].m_semanticId)
        {
        // Transforms.
        case 1: p.Set(ctx.m_worldMatrix); break;
        case 2: p.Set(ctx.m_localMatrix); break;
        case 3: p.Set(ctx.m_parentMatrix); break;
        case 4: p.Set(ctx.m_prevWorldMatrix); break;
        case 5: p.Set(ctx.m_view); break;
        case 6: p.Set(ctx.m_previousView); break;
        case 7: p.Set(projection); break;
        case 8: p.Set(Inverse(projection)); break;
        case 9: p.Set(ctx.m_worldView); break;
        case 10: p.Set(ctx.m_previousWorldView); break;
        case 11: p.Set(ctx.m_worldViewProjection); break;
        case 12: p.Set(ctx.m_previousWorldViewProjection); break;
        case 13: p.Set(ctx.m_viewProjection); break;
        case 14: p.Set(ctx.m_previousViewProjection); break;
        case 15: p.Set(ctx.m_inverseWorld); break;
        case 16: p.Set(Inverse(ctx.m_prevWorldMatrix)); break;
        case 17: p.Set(ctx.m_inverseView); break;
        case 18: p.Set(ctx.m_inverseWorldView); break;
        case 19: p.Set(ctx.m_inverseViewProjection); break;
        case 22: p.Set(ctx.m_inverseWorldViewProjection); break;
        case 23: p.Set(ctx.m_inverseTransposeWorld); break;
        case 144: p.Set(ctx.m_clipBoxTransform); break;
        case 118: p.Set(surface.m_proceduralTransform); break;
        case 145: p.Set(surface.m_secondaryTransform); break;
        case 177: p.Set(surface.m_mappingTransform); break;
        case 178: p.Set(clones.m_transform); break;
        case 179: p.Set(clones.m_inverseTranspose); break;
        case 180: p.Set(clones.m_previousTransform); break;
        case 190: p.Set(ctx.GetFalloffTransform()); break;

        // Camera, time, fog, depth of field, tone.
        case 24: p.Set(ctx.m_cameraPosition); break;
        case 25: p.Set(ctx.m_time); break;
        case 28: p.Set(ctx.m_prevTime); break;
        case 26: p.Set(ctx.GetObjectFloat(ObjectStateWord::kGrowTime)); break;
        case 27: p.Set(ctx.GetObjectFloat(ObjectStateWord::kGrowBackTime)); break;
        case 29: p.Set(ctx.m_motionBlurVelocityScale); break;
        case 30: p.Set(ctx.m_fogNear); break;
        case 31: p.Set(ctx.m_fogFar); break;
        case 32: p.Set(ctx.m_fogFar - ctx.m_fogNear); break;
        case 33: p.Set(1.0f / std::max(ctx.m_fogFar - ctx.m_fogNear, 0.001f)); break;
        case 34: p.Set(ctx.m_fogColour); break;
        case 35: p.Set(ctx.m_dofDistance); break;
        case 36: p.Set(ctx.m_dofSpread); break;
        case 73:
            p.Set(Vector4(ctx.m_focusParameters[0], ctx.m_focusParameters[1], ctx.m_focusParameters[2],
                          ctx.m_focusParameters[3]));
            break;
        case 74:
        {
            const float* d = ctx.m_focusParameters;
            p.Set(Vector4(d[0], d[1], 1.0f / d[2], 1.0f / (d[1] + d[2])));
            break;
        }
        case 75: p.Set(ctx.m_toneMapValue); break;
        case 76: p.Set(1.0f / ctx.m_toneMapValue); break;
        case 79: p.Set((1.0f / ctx.m_toneMapValue) * 0.6f); break;
        case 78: p.Set(1.0f / ctx.m_sceneBrightnessMax); break;
        case 77: p.Set(1.0f / (ctx.m_sceneBrightnessMax * ctx.m_sceneBrightnessMax)); break;
        case 98: p.Set(ctx.m_nearClip); break;
        case 99: p.Set(ctx.m_farClip); break;
        case 100: p.Set(BackProjection(ctx.m_nearClip, ctx.m_farClip)); break;
        case 93: p.Set(Vector2(1.0f / projection.m[0][0], 1.0f / projection.m[1][1])); break;
        case 94: p.Set(InverseProjectionValues(projection)); break;
        case 101: p.Set(ctx.m_hemisphereColour0); break;
        case 102: p.Set(ctx.m_hemisphereColour1); break;
        case 80: p.Set(ctx.m_jitterSamples, 64); break;
        case 88: p.Set(ctx.m_exponentialShadowK); break;
        case 87: p.Set(ctx.m_opacityShadowZValues, 4); break;
        case 62: p.Set(ctx.m_environmentMap); break;
        case 64: p.Set(ctx.m_diffuseEnvironmentMap); break;

        // Viewport.
        case 81:
        case 91:
        case 82:
        case 92:
        case 89:
        case 90:
        {
            Platform::Gpu::Viewport viewport;
            if (D3D11::g_renderDevice)
                viewport = D3D11::g_renderDevice->m_viewport;
            const float w = viewport.width;
            const float h = viewport.height;
            const uint32_t id = bindings[b].m_semanticId;
            if (id == 81 || id == 91)
                p.Set(Vector2(w, h));
            else if (id == 82 || id == 92)
                p.Set(Vector2(1.0f / w, 1.0f / h));
            else
                p.Set(id == 89 ? w : h);
            break;
        }

        // Shadows.
        case 66:
        case 68:
        case 69:
        case 70:
        case 67:
        case 71:
        case 72:
        {
            if (ctx.m_currentShadowView < 0 || ctx.m_currentShadowView >= ctx.m_lightList.GetCount())
                break;
            const Scenegraph::LightDescription& s = ctx.m_lightList[ctx.m_currentShadowView];
            switch (bindings[b].m_semanticId)
            {
            case 66: p.Set(s.m_view); break;
            case 68: p.Set(s.m_projection); break;
            case 69: p.Set(s.m_viewProjection); break;
            case 70: p.Set(Inverse(s.m_view)); break;
            case 67: p.Set(ctx.m_worldMatrix * s.m_view); break;
            case 71: p.Set(Inverse(ctx.m_worldMatrix * s.m_view)); break;
            default: p.Set(ctx.m_worldMatrix * s.m_viewProjection); break;
            }
            break;
        }
        case 146:
            if (ctx.m_pointShadowTransforms)
                p.Set(ctx.m_pointShadowTransforms, 6);
            break;
        case 147: p.Set(ctx.m_pointShadowPositionAttenuation); break;
        case 168:
            if (ctx.m_renderManager)
                p.Set(ctx.m_renderManager->m_forwardSpotShadowArray);
            break;
        case 213: p.Set(Uav(ctx.m_deepOpaqueShadowMap)); break;

        // Surface and material.
        case 38: p.Set(ctx.GetObjectInt(ObjectStateWord::kMaterialIndex)); break;
        case 186: p.Set(ctx.GetObjectInt(ObjectStateWord::kMaterialIndex2)); break;
        case 39: p.Set(ctx.m_objectIndex); break;
        case 41: p.Set(surface.m_colour); break;
        case 61: p.Set(surface.m_specularColour); break;
        case 42: p.Set(surface.m_textures[Slot::kColourSlot].m_texture); break;
        case 47: p.Set(surface.m_textures[Slot::kDiffuseSlot].m_texture); break;
        case 57: p.Set(surface.m_textures[Slot::kNormalMapSlot].m_texture); break;
        case 58: p.Set(surface.m_textures[Slot::kSpecularSlot].m_texture); break;
        case 55: p.Set(surface.m_textures[Slot::kAlphaSlot].m_texture); break;
        case 59: p.Set(surface.m_textures[Slot::kDisplacementSlot].m_texture); break;
        case 159: p.Set(surface.m_textures[Slot::kUvRemapSlot].m_texture); break;
        case 160: p.Set(surface.m_textures[Slot::kRoughnessSlot].m_texture); break;
        case 161: p.Set(surface.m_textures[Slot::kMetallicnessSlot].m_texture); break;
        case 162: p.Set(surface.m_textures[Slot::kEmissivenessSlot].m_texture); break;
        case 44: p.Set(surface.m_uvOffset); break;
        case 45: p.Set(surface.m_uvScale); break;
        case 49: p.Set(surface.m_diffuseUvOffset); break;
        case 50: p.Set(surface.m_diffuseUvScale); break;
        case 157: p.Set(surface.m_uvCrop); break;
        case 51: p.Set(surface.m_emissiveness); break;
        case 83: p.Set(surface.m_displacement); break;
        case 84: p.Set(surface.m_displacementOffset - (surface.m_displacementOffsetCentred ? 0.5f : 0.0f)); break;
        case 121: p.Set(surface.m_normalSmoothness); break;
        case 151: p.Set(1.0f / std::max(surface.m_normalMapStrength, 0.001f)); break;
        case 158:
        {
            const uint32_t flags = surface.m_invertNormalFlags;
            p.Set(Vector3((flags & 1u) ? -1.0f : 1.0f, (flags & 2u) ? -1.0f : 1.0f, (flags & 4u) ? -1.0f : 1.0f));
            break;
        }
        case 119: p.Set(surface.m_proceduralParameter); break;
        case 120: p.Set(surface.m_proceduralKind == 1 ? 1.0f : 0.0f); break;
        case 173: p.Set(surface.m_mappingType); break;
        case 174: p.Set(surface.m_mappingSourceChannel); break;
        case 215: p.Set(surface.m_uvDerivatives ? 1.0f : 0.0f); break;
        case 117: p.Set(static_cast<int32_t>(surface.m_displacementFlags & 1u)); break;
        case 216: p.Set(surface.m_textureMipBias); break;
        case 232: p.Set(surface.m_flatShadeColours); break;
        case 206:
            if (ctx.m_mirrored)
                p.Set(static_cast<int32_t>(surface.m_flipPolygons != 1 ? 1 : 0));
            else
                p.Set(static_cast<int32_t>(surface.m_flipPolygons != 0 ? 1 : 0));
            break;
        case 181: SetMaterialParameters(p, surface); break;
        case 182: SetMaterialParameters(p, surface2); break;
        case 187: p.Set(surface2.m_textures[Slot::kColourSlot].m_texture); break;
        case 188: p.Set(surface2.m_textures[Slot::kDiffuseSlot].m_texture); break;
        case 189:
        {
            D3D11::Texture* normalMap = surface2.m_textures[Slot::kNormalMapSlot].m_texture;
            p.Set(normalMap ? normalMap : surface.m_textures[Slot::kNormalMapSlot].m_texture);
            break;
        }
        case 185: p.Set(ctx.m_materialSelectTexture); break;
        case 183: p.Set(ctx.GetObjectFloat(ObjectStateWord::kThreshold)); break;
        case 184: p.Set(ctx.GetObjectFloat(ObjectStateWord::kHardness)); break;
        case 191: p.Set(ctx.GetObjectFloat(ObjectStateWord::kFalloffPower)); break;
        case 192: p.Set(ctx.GetObjectInt(ObjectStateWord::kFalloffMode)); break;
        case 175: p.Set(ctx.GetObjectFloat(ObjectStateWord::kMaxSubdivisionDistance)); break;
        case 176: p.Set(ctx.GetObjectFloat(ObjectStateWord::kMinSubdivisionDistance)); break;

        // Object deformation.
        case 103: p.Set(deform.m_deformedVertices); break;
        case 104:
            p.Set(deform.m_previousDeformedVertices ? deform.m_previousDeformedVertices : deform.m_deformedVertices);
            break;
        case 105: p.Set(deform.m_undeformedVertices); break;
        case 106: p.Set(deform.m_normals); break;
        case 107: p.Set(deform.m_vertexNormals ? deform.m_vertexNormals : deform.m_normals); break;
        case 108: p.Set(deform.m_tangents); break;
        case 109: p.Set(UvBuffer(deform, ctx.GetObjectInt(ObjectStateWord::kColourUvChannel))); break;
        case 110: p.Set(UvBuffer(deform, ctx.GetObjectInt(ObjectStateWord::kDiffuseUvChannel))); break;
        case 111: p.Set(deform.m_vertexUvs ? deform.m_vertexUvs : deform.m_uvs[0]); break;
        case 112: p.Set(deform.m_colours); break;
        case 224: p.Set(deform.m_indexColours); break;
        case 225: p.Set(static_cast<int32_t>(deform.m_indexColours ? 1 : 0)); break;
        case 228: p.Set(deform.m_bakeColours); break;
        case 113: p.Set(deform.m_indices); break;
        case 114: p.Set(static_cast<int32_t>(deform.m_indices ? 1 : 0)); break;
        case 115: p.Set(static_cast<uint32_t>(deform.m_hasVertexNormals)); break;
        case 116: p.Set(static_cast<uint32_t>(deform.m_hasVertexUvs)); break;
        case 218: p.Set(deform.m_wingedEdges); break;
        case 122: p.Set(deform.m_maxTessellationFactor); break;
        case 217: p.Set(deform.m_lineThickness); break;
        case 219: p.Set(deform.m_normalDifference); break;
        case 226: p.Set(deform.m_lineDepthBias); break;
        case 220: p.Set(deform.m_normalFadeSharpness * deform.m_normalFadeSharpness * 100.0f); break;
        case 229: p.Set(deform.m_silhouetteFadeSharpness * deform.m_silhouetteFadeSharpness * 100.0f); break;
        case 227:
            p.Set(Vector4(deform.m_lineWeights[0], deform.m_lineWeights[1], deform.m_lineWeights[2],
                          deform.m_lineWeights[3]));
            break;
        case 221: p.Set(static_cast<uint32_t>(deform.m_lineMode)); break;
        case 222: p.Set(static_cast<uint32_t>(deform.m_useVertexColours)); break;

        // Vertex animation.
        case 163:
        case 164:
        case 165:
        case 166:
        case 167:
        {
            const MDDNode* animation = ctx.m_vertexAnimation;
            if (!animation)
                break;
            const MDDNode::CacheEntry* entry = animation->m_cacheEntries.empty() ? nullptr : &animation->m_cacheEntries[0];
            switch (bindings[b].m_semanticId)
            {
            case 163: p.Set(entry ? entry->m_positionBuffer : nullptr); break;
            case 164: p.Set(entry ? entry->m_vertexCount : 0u); break;
            case 165: p.Set(entry ? entry->m_frameCount : 0u); break;
            case 166: p.Set(animation->m_frameRate * 25.0f); break;
            default: p.Set(ctx.m_frameRateRandomness); break;
            }
            break;
        }

        // Clones.
        case 133: p.Set(clones.m_transformBuffer); break;
        case 134: p.Set(clones.m_inverseTransposeBuffer); break;
        case 135: p.Set(clones.m_colourBuffer); break;
        case 137:
            p.Set(clones.m_previousTransformBuffer ? clones.m_previousTransformBuffer : clones.m_transformBuffer);
            break;
        case 169: p.Set(ObjectVector2(ctx, ObjectStateWord::kCloneUvScaleDelta)); break;
        case 170: p.Set(ObjectVector2(ctx, ObjectStateWord::kCloneUvOffsetDelta)); break;
        case 171: p.Set(ObjectVector4(ctx, ObjectStateWord::kCloneUvCropDelta)); break;
        case 172: p.Set(ctx.GetObjectInt(ObjectStateWord::kCloneUvDeltaStride)); break;

        // Multi-view and cameras.
        case 197: p.Set(static_cast<uint32_t>(views.m_viewCount)); break;
        case 198: p.Set(views.m_projections, CameraViewSet::kMaxViews); break;
        case 199: p.Set(views.m_viewProjections, CameraViewSet::kMaxViews); break;
        case 200: p.Set(views.m_views, CameraViewSet::kMaxViews); break;
        case 201: p.Set(views.m_inverseViews, CameraViewSet::kMaxViews); break;
        case 202: p.Set(views.m_eyePositions, CameraViewSet::kMaxViews); break;
        case 211:
        {
            Vector4 backProjections[CameraViewSet::kMaxViews];
            for (int j = 0; j < CameraViewSet::kMaxViews; ++j)
                backProjections[j] = j < views.m_viewCount
                                         ? BackProjection(views.m_nearClips[j], views.m_farClips[j])
                                         : BackProjection(ctx.m_nearClip, ctx.m_farClip);
            p.Set(backProjections, CameraViewSet::kMaxViews);
            break;
        }
        case 204: p.Set(InverseProjectionValues(views.m_viewCount > 1 ? views.m_projections[0] : projection)); break;
        case 205: p.Set(InverseProjectionValues(views.m_viewCount > 1 ? views.m_projections[1] : projection)); break;
        case 223:
        {
            const int32_t i = ctx.m_currentView;
            const bool multi = views.m_viewCount > 1 && i >= 0 && i < views.m_viewCount;
            p.Set(multi ? views.m_projections[i] : projection);
            break;
        }
        case 207: p.Set(static_cast<uint32_t>(ctx.m_currentEye)); break;
        case 208: p.Set(static_cast<uint32_t>(ctx.m_currentView)); break;
        case 209:
        {
            const int32_t i = ctx.m_currentView;
            if (i >= 0 && i < views.m_viewCount)
                p.Set(std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(views.m_viewports[i].m_x),
                                                    static_cast<uint32_t>(views.m_viewports[i].m_y)));
            else
                p.Set(std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(i) % 4u, static_cast<uint32_t>(i) / 4u));
            break;
        }
        case 148:
        {
            const auto* uvCamera = AsKind<UVCameraNode>(ctx.m_camera);
            if (uvCamera)
                p.Set(uvCamera->m_flip[0], uvCamera->m_flip[1], uvCamera->m_flip[2]);
            else
                p.Set(0u, 0u, 0u);
            break;
        }
        case 152:
        {
            const auto* uvCamera = AsKind<UVCameraNode>(ctx.m_camera);
            p.Set(uvCamera ? uvCamera->m_uvChannel : 0);
            break;
        }
        case 203: p.Set(Stereo360Parameters(ctx, true)); break;
        case 210: p.Set(Stereo360Parameters(ctx, false)); break;
        case 149: p.Set(ObjectVector2(ctx, ObjectStateWord::kUvOutputScale)); break;
        case 150: p.Set(ObjectVector2(ctx, ObjectStateWord::kUvOutputOffset)); break;

        // Pass buffers.
        case 123: p.Set(static_cast<uint32_t>(ctx.m_sceneTriangleIndexOffset)); break;
        case 124: p.Set(ctx.m_renderManager ? ctx.m_renderManager->m_sceneTriangleCount : 0u); break;
        case 125: p.Set(Uav(ctx.m_sceneTriangleBuffer)); break;
        case 126:
        case 127: p.Set(Uav(ctx.m_deepPixels ? ctx.m_deepPixels->m_pixelBuffer : nullptr)); break;
        case 128: p.Set(Uav(ctx.m_deepPixels ? ctx.m_deepPixels->m_pixelCountBuffer : nullptr)); break;
        case 129: p.Set(ctx.m_deepPixels ? ctx.m_deepPixels->m_pixelBuffer : nullptr); break;
        case 130:
            if (ctx.m_deepPixels)
                p.Set(std::pair<uint32_t, uint32_t>(ctx.m_deepPixels->m_width, ctx.m_deepPixels->m_height));
            break;
        case 131: p.Set(ctx.m_deepPixels ? ctx.m_deepPixels->m_cellCountTexture : nullptr); break;
        case 132: p.Set(ctx.m_deepPixels ? ctx.m_deepPixels->m_cellOffsetTexture : nullptr); break;
        case 153:
            if (ctx.m_currentRenderLayer)
                p.Set(ctx.m_currentRenderLayer->m_oitOffsetCountTexture);
            break;
        // The transparent draws rank each pixel's fragments with the
        // alpha-OIT counts, whichever form keeps them.
        case 154:
            p.Set(Uav(ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->m_alphaOITCountTexture : nullptr));
            break;
        case 155: p.Set(Uav(ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->m_oitSampleBuffer : nullptr)); break;
        // A layer whose transparent surfaces were counted into sample lists
        // this frame keeps them there only, so nothing is blended twice.
        // Skipped without fragments to take: the material effect's deep
        // opaque map shares the write slot.
        case 234:
        {
            const RenderLayer* layer = ctx.m_currentRenderLayer;
            if (layer && layer->m_alphaOITSampleBuffer && !layer->m_oitOffsetCountTexture)
                p.Set(Uav(layer->m_alphaOITSampleBuffer));
            break;
        }
        case 156: p.Set(Uav(ctx.m_currentRenderLayer ? ctx.m_currentRenderLayer->m_oitGBuffer : nullptr)); break;
        case 214:
            if (ctx.m_currentRenderLayer)
            {
                D3D11::Texture* depth = ctx.m_currentRenderLayer->GetDepthTexture(ctx);
                p.Set(depth ? depth->m_textureView.Get() : nullptr);
            }
            break;
        case 193: p.Set(Uav(ctx.m_voxelTarget)); break;
        case 194: p.Set(Uav(ctx.m_voxelNormalTarget)); break;
        case 195:
        case 196:
            if (ctx.m_voxelTarget)
            {
                const auto& desc = ctx.m_voxelTarget->m_desc;
                const Vector3 size(static_cast<float>(desc.width), static_cast<float>(desc.height),
                                   static_cast<float>(desc.depth));
                if (bindings[b].m_semanticId == 195)
                    p.Set(size);
                else
                    p.Set(Vector3(1.0f / size.x, 1.0f / size.y, 1.0f / size.z));
            }
            break;
        case 230: p.Set(Uav(ctx.m_voxelPointBuffer)); break;
        case 212:
            if (ctx.m_renderManager)
                p.Set(ctx.m_renderManager->m_viewportShadingMode);
            break;
        case 231:
        {
            // The node's address as the picking pass reads it back: its low
            // word, then its high word.
            const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ctx.m_currentNode));
            p.Set(std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32)));
            break;
        }
        case 233: p.Set(static_cast<uint32_t>(ctx.m_forceGbufferAlpha)); break;

        // Recognised ids that their users set.
        default: break;
        }
    }
}

void BaseShader::SetStructuredBufferParam(std::string_view semantic, D3D11::StructuredBuffer* buffer)
{
    D3D11::ShaderParam* param = GetParamBySemantic(semantic);
    if (!param)
        return;
    if (semantic.substr(0, 2) == "RW")
        param->Set(buffer ? buffer->m_unorderedAccessView.Get() : nullptr);
    else
        param->Set(buffer);
}

void BaseShader::SetUIntParam(std::string_view semantic, uint32_t value)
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

bool BaseShader::DispatchTechnique(const RenderContext& ctx, std::string_view technique, uint32_t count)
{
    D3D11::ShaderTechnique* found = GetTechniqueByName(std::string(technique).c_str());
    if (!found || !SetTechnique(found))
        return false;
    constexpr uint32_t kGroupSize = 64;
    Dispatch(ctx, (count + kGroupSize - 1) / kGroupSize, 1, 1);
    return true;
}

} // namespace Halvenmark::Fwd
