#include "Fwd/Meshing/ObjectDistanceFieldGenerator.h"

#include <algorithm>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kSDFMeshShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

constexpr uint32_t kGroupSide = 4;

BaseShader* g_sdfMeshEffect = nullptr;

void GiveBack(D3D11::VolumeTexture*& volume)
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (volume && cache)
        cache->UnlockEntry(cache->m_volumeTextures, volume);
    volume = nullptr;
}

} // namespace

void ObjectDistanceField::Release()
{
    GiveBack(m_distance);
    GiveBack(m_surfacePosition);
    GiveBack(m_uv);
}

ObjectDistanceFieldGenerator::ObjectDistanceFieldGenerator()
{
    if (D3D11::g_renderDevice)
        m_effect = TakeSharedComputeEffect(g_sdfMeshEffect, kEffectName, EmbeddedEffectText::kSDFMeshShaderSource,
                                           nullptr);
}

ObjectDistanceFieldGenerator::~ObjectDistanceFieldGenerator()
{
    DropSharedComputeEffect(m_effect, g_sdfMeshEffect);
}

Core::Matrix ObjectDistanceFieldGenerator::CubeAround(const float boundsMin[3], const float boundsMax[3])
{
    float largest = 0.0f;
    float centre[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        centre[axis] = (boundsMin[axis] + boundsMax[axis]) * 0.5f;
        largest = std::max(largest, (boundsMax[axis] - boundsMin[axis]) * 0.5f);
    }
    const float half = largest * kExtentScale + kExtentPadding;
    Core::Matrix scale;
    scale.SetScaling(half, half, half);
    Core::Matrix move;
    move.SetTranslation(centre[0], centre[1], centre[2]);
    return scale * move;
}

bool ObjectDistanceFieldGenerator::Generate(RenderContext& ctx, const ObjectGeometryDesc& geometry, uint32_t width,
                                            uint32_t height, uint32_t depth, bool filled, const Core::Matrix* bounds,
                                            bool /*colours*/, bool /*uvs*/, ObjectDistanceField& out)
{
    D3D11::StructuredBuffer* positions = geometry.m_buffers[ObjectGeometryDesc::kPositionSlot];
    D3D11::StructuredBuffer* indices = geometry.m_buffers[ObjectGeometryDesc::kIndexSlot];
    if (!positions || !indices || width == 0 || height == 0 || depth == 0)
        return false;
    // The stated counts are bounded by the buffers they describe.
    const uint32_t triangles = std::min(geometry.m_triangleCount, indices->m_elementCount / 3);
    const uint32_t vertices = geometry.m_vertexCount > 0
                                  ? std::min(geometry.m_vertexCount, positions->m_elementCount)
                                  : positions->m_elementCount;
    BaseShader* shader = m_effect.Get();
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName("GenerateDistance") : nullptr;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (triangles == 0 || vertices == 0 || !technique || !cache)
        return false;

    const float low[3] = {geometry.m_bounds.min.x, geometry.m_bounds.min.y, geometry.m_bounds.min.z};
    const float high[3] = {geometry.m_bounds.max.x, geometry.m_bounds.max.y, geometry.m_bounds.max.z};
    Core::Matrix toWorld = bounds ? *bounds : CubeAround(low, high) * geometry.m_worldMatrix;
    // Texels are measured in the geometry's own space.
    Core::Matrix worldToMesh;
    worldToMesh.Invert(geometry.m_worldMatrix, false);
    const Core::Matrix cubeToMesh = toWorld * worldToMesh;

    D3D11::VolumeTexture* volume =
        cache->GetVolumeTexture(width, height, depth, Format::R32_Float, Format::R32_Float, 1, true);
    if (!volume)
        return false;
    shader->SetTechnique(technique);
    SetReadable(*shader, "MESHPOSITIONBUFFER", positions);
    SetReadable(*shader, "MESHINDEXBUFFER", indices);
    SetUint(*shader, "TRIANGLECOUNT", triangles);
    SetUint(*shader, "VERTEXCOUNT", vertices);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("FIELDSIZE"))
        param->Set(width, height, depth);
    shader->SetMatrixParam("CUBETOMESH", cubeToMesh);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("SIGNEDDISTANCES"))
        param->Set(filled ? 1 : 0);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWDISTANCETEXTURE"))
        param->Set(volume->m_unorderedAccessView.Get(), 0u);
    shader->Dispatch(ctx, (width + kGroupSide - 1) / kGroupSide, (height + kGroupSide - 1) / kGroupSide,
                     (depth + kGroupSide - 1) / kGroupSide);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWDISTANCETEXTURE"))
        param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr), 0u);
    SetReadable(*shader, "MESHPOSITIONBUFFER", nullptr);
    SetReadable(*shader, "MESHINDEXBUFFER", nullptr);

    out.m_distance = volume;
    out.m_matrix = toWorld;
    return true;
}

} // namespace Halvenmark::Fwd
