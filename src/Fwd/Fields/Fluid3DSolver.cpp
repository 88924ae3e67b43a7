#include "Fwd/Fields/Fluid3DSolver.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FluidGridTargets.h"
#include "Fwd/Geometry/GeometryTopology.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kFluid3DSolverShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

using Platform::Gpu::Format;

// Block-slice entries the list can hold per block: one per slice.
constexpr uint32_t kEntriesPerBlock = Fluid3DSolver::kBlockSize;

using FluidGrid::GiveBack;

BaseShader* g_fluid3DSolverShader = nullptr;

void SetVolume(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(volume);
}

void SetVolumeWritable(BaseShader& shader, const char* semantic, D3D11::VolumeTexture* volume)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(volume ? volume->m_unorderedAccessView.Get() : nullptr);
}

void SetInt3(BaseShader& shader, const char* semantic, uint32_t x, uint32_t y, uint32_t z)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(int32_t(x), int32_t(y), int32_t(z));
}

} // namespace

Fluid3DSolver::Fluid3DSolver()
{
    if (D3D11::g_renderDevice)
    {
        m_defaultShader = TakeSharedComputeEffect(g_fluid3DSolverShader, kShaderName,
                                                  EmbeddedEffectText::kFluid3DSolverShaderSource, nullptr);
        m_blockArguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        if (!m_blockArguments->Create(D3D11::DrawIndirectArgumentBuffer::kDrawInstanced, nullptr))
            m_blockArguments = nullptr;
    }
    m_blockPoints = Core::MakeRefAdopted(new BaseGeometry);
    m_blockPoints->m_topology = GeometryTopology::kPointList;
    m_blockPoints->m_vertexCount = 1;
    m_blockPoints->m_primitiveCount = 1;
}

Fluid3DSolver::~Fluid3DSolver()
{
    ReleaseVolumes();
    // The context keeps the last draw's input layout, which the effect owns.
    BaseGeometry::UnbindAll();
    m_sliceGeometry = nullptr;
    m_blockPoints = nullptr;
    m_blockArguments = nullptr;
    DropSharedComputeEffect(m_defaultShader, g_fluid3DSolverShader);
}

uint32_t Fluid3DSolver::BlockCount(uint32_t size)
{
    return std::max((size + kBlockSize - 1) / kBlockSize, 1u);
}

BaseShader* Fluid3DSolver::GetShader() const
{
    return m_activeShader ? m_activeShader : m_defaultShader.Get();
}

void Fluid3DSolver::SetGridSize(uint32_t width, uint32_t height, uint32_t depth)
{
    m_width = std::max(width, 1u);
    m_height = std::max(height, 1u);
    m_depth = std::max(depth, 1u);
    if (m_depth == m_sliceDepth && m_sliceGeometry)
        return;
    m_sliceDepth = m_depth;
    BaseGeometry::UnbindAll();
    m_sliceGeometry = D3D11::g_renderDevice ? Core::MakeRefAdopted(CreateQuadListGeometry(m_depth)) : nullptr;
    if (m_sliceGeometry)
    {
        m_sliceGeometry->m_vertexCount = 6 * m_depth;
        m_sliceGeometry->m_primitiveCount = 2 * m_depth;
    }
}

D3D11::VolumeTexture* Fluid3DSolver::Borrow(Format format) const
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || m_width == 0)
        return nullptr;
    D3D11::VolumeTexture* volume = cache->GetVolumeTexture(m_width, m_height, m_depth, format, format, 1, false);
    if (volume && !volume->m_renderTarget)
    {
        cache->UnlockEntry(cache->m_volumeTextures, volume);
        return nullptr;
    }
    return volume;
}

void Fluid3DSolver::BindGrid(BaseShader& shader, RenderContext& ctx) const
{
    SetInt3(shader, "GRIDDIMENSIONS", m_width, m_height, m_depth);
    SetInt3(shader, "BLOCKDIMENSIONS", BlockCount(m_width), BlockCount(m_height), BlockCount(m_depth));
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
}

bool Fluid3DSolver::DrawPass(RenderContext& ctx, BaseShader& shader, const char* technique,
                             D3D11::VolumeTexture* target, bool blocks)
{
    const bool instanced = blocks && m_activeBlocks && m_blockArguments;
    // On the stack: a frame's passes allocate nothing.
    char name[96];
    std::snprintf(name, sizeof(name), "%s%s", technique, instanced ? "Instanced" : "");
    D3D11::ShaderTechnique* selected = shader.GetTechniqueByName(name);
    if (!selected || !target || (!instanced && !m_sliceGeometry))
        return false;
    D3D11::RenderTarget* const targets[1] = {target->m_renderTarget.Get()};
    if (!PushAffectorTargets(targets, 1, m_width, m_height))
        return false;
    BindGrid(shader, ctx);
    shader.SetTechnique(selected);
    if (instanced)
    {
        SetReadable(shader, "ACTIVEBLOCKLIST", m_activeBlocks);
        (void)m_blockPoints->DrawIndirect(ctx, &shader, nullptr, m_blockArguments.Get());
    }
    else
        (void)m_sliceGeometry->Draw(ctx, &shader);
    PopAffectorTarget();
    return true;
}

void Fluid3DSolver::ReleaseActiveBlocks()
{
    if (m_activeBlocks)
    {
        if (D3D11::RenderTargetCache* cache = RenderCache())
            cache->UnlockEntry(cache->m_structuredBuffers, m_activeBlocks);
    }
    m_activeBlocks = nullptr;
}

void Fluid3DSolver::FindActiveCells(RenderContext& ctx, D3D11::VolumeTexture* velocity)
{
    ReleaseActiveBlocks();
    BaseShader* shader = GetShader();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !velocity || !cache || !m_blockArguments || m_width == 0)
        return;
    D3D11::ShaderTechnique* find = shader->GetTechniqueByName("FindActiveCells");
    D3D11::ShaderTechnique* generate = shader->GetTechniqueByName("GenerateActiveCellGeometry");
    if (!find || !generate)
        return;
    const uint32_t bx = BlockCount(m_width), by = BlockCount(m_height), bz = BlockCount(m_depth);
    D3D11::VolumeTexture* blocks = cache->GetVolumeTexture(bx, by, bz, Format::R32_Uint, Format::R32_Uint, 1, true);
    if (!blocks)
        return;
    D3D11::StructuredBuffer* list = cache->GetStructuredBuffer(bx * by * bz * kEntriesPerBlock, 4, true, false);
    if (!list)
    {
        GiveBack(blocks);
        return;
    }
    BindGrid(*shader, ctx);
    SetVolume(*shader, "VELOCITYTARGET", velocity);
    SetVolumeWritable(*shader, "RWACTIVEBLOCKVOLUME", blocks);
    shader->SetTechnique(find);
    const uint32_t gx = (bx + 3) / 4, gy = (by + 3) / 4, gz = (bz + 3) / 4;
    shader->Dispatch(ctx, gx, gy, gz);
    SetVolumeWritable(*shader, "RWACTIVEBLOCKVOLUME", nullptr);

    SetVolume(*shader, "ACTIVEBLOCKVOLUME", blocks);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWACTIVEBLOCKLIST"))
        param->Set(list->m_unorderedAccessView.Get(), 0);
    shader->SetTechnique(generate);
    shader->Dispatch(ctx, gx, gy, gz);
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("RWACTIVEBLOCKLIST"))
        param->Set(static_cast<Platform::Gpu::UnorderedAccessView*>(nullptr));
    SetVolume(*shader, "ACTIVEBLOCKVOLUME", nullptr);
    GiveBack(blocks);
    if (!m_blockArguments->UpdateCountBuffer(list))
    {
        cache->UnlockEntry(cache->m_structuredBuffers, list);
        return;
    }
    m_activeBlocks = list;
}

D3D11::VolumeTexture* Fluid3DSolver::NormaliseVelocities(D3D11::VolumeTexture* splat, RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    if (!shader || !splat)
        return nullptr;
    D3D11::VolumeTexture* result = Borrow(splat->m_desc.format);
    if (!result)
        return nullptr;
    SetVolume(*shader, "VELOCITYTARGET", splat);
    if (!DrawPass(ctx, *shader, "NormaliseTarget", result, false))
        result->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    return result;
}

void Fluid3DSolver::Project(D3D11::VolumeTexture*& velocity, RenderContext& ctx, D3D11::VolumeTexture* obstacle,
                            D3D11::VolumeTexture* obstacleVelocity)
{
    BaseShader* shader = GetShader();
    if (!shader || !velocity)
        return;
    D3D11::VolumeTexture* divergence = Borrow(Format::R16_Float);
    D3D11::VolumeTexture* pressure[2] = {Borrow(Format::R16_Float), Borrow(Format::R16_Float)};
    D3D11::VolumeTexture* result = Borrow(velocity->m_desc.format);
    if (divergence && pressure[0] && pressure[1] && result)
    {
        // The instanced passes leave the cells outside the active blocks
        // alone: those must read as still fluid without pressure.
        pressure[0]->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        pressure[1]->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        if (m_activeBlocks)
            result->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        const bool obstacles = obstacle && obstacleVelocity;
        SetUint(*shader, "HASOBSTACLES", obstacles ? 1u : 0u);
        SetVolume(*shader, "OBSTACLETARGET", obstacles ? obstacle : nullptr);
        SetVolume(*shader, "OBSTACLEVELOCITYTARGET", obstacles ? obstacleVelocity : nullptr);
        SetFloat(*shader, "DIFFUSEA", kDiffuseA);
        SetFloat(*shader, "DIFFUSEINVC", kDiffuseInvC);
        SetVolume(*shader, "VELOCITYTARGET", velocity);
        (void)DrawPass(ctx, *shader, "ProjectPass0", divergence, true);
        SetVolume(*shader, "DIVERGENCETARGET", divergence);
        for (uint32_t i = 0; i < kJacobiIterations; ++i)
        {
            SetVolume(*shader, "PRESSURETARGET", pressure[0]);
            (void)DrawPass(ctx, *shader, "DiffuseSolveVelocities", pressure[1], true);
            std::swap(pressure[0], pressure[1]);
        }
        SetVolume(*shader, "PRESSURETARGET", pressure[0]);
        SetVolume(*shader, "VELOCITYTARGET", velocity);
        if (DrawPass(ctx, *shader, "ProjectPass1", result, true))
        {
            GiveBack(velocity);
            velocity = result;
            result = nullptr;
        }
        SetVolume(*shader, "PRESSURETARGET", nullptr);
        SetVolume(*shader, "DIVERGENCETARGET", nullptr);
        SetVolume(*shader, "VELOCITYTARGET", nullptr);
        SetVolume(*shader, "OBSTACLETARGET", nullptr);
        SetVolume(*shader, "OBSTACLEVELOCITYTARGET", nullptr);
    }
    GiveBack(divergence);
    GiveBack(pressure[0]);
    GiveBack(pressure[1]);
    GiveBack(result);
}

void Fluid3DSolver::ApplyVorticity(D3D11::VolumeTexture*& velocity, RenderContext& ctx)
{
    BaseShader* shader = GetShader();
    if (!shader || !velocity)
        return;
    D3D11::VolumeTexture* vorticity = Borrow(Format::R16G16B16A16_Float);
    D3D11::VolumeTexture* result = Borrow(velocity->m_desc.format);
    if (vorticity && result)
    {
        SetFloat(*shader, "VORTICITYCONFINEMENTSCALE", m_vorticityScale);
        SetVolume(*shader, "VELOCITYTARGET", velocity);
        if (DrawPass(ctx, *shader, "ComputeVorticity", vorticity, false))
        {
            SetVolume(*shader, "VORTICITYTARGET", vorticity);
            if (DrawPass(ctx, *shader, "ApplyVorticity", result, false))
            {
                GiveBack(velocity);
                velocity = result;
                result = nullptr;
            }
        }
        SetVolume(*shader, "VORTICITYTARGET", nullptr);
        SetVolume(*shader, "VELOCITYTARGET", nullptr);
    }
    GiveBack(vorticity);
    GiveBack(result);
}

void Fluid3DSolver::GetVelocityDifference(RenderContext& ctx, D3D11::VolumeTexture*& velocity,
                                          D3D11::VolumeTexture* previous)
{
    BaseShader* shader = GetShader();
    if (!shader || !velocity || !previous)
        return;
    D3D11::VolumeTexture* result = Borrow(velocity->m_desc.format);
    if (!result)
        return;
    SetVolume(*shader, "VELOCITYTARGET", velocity);
    SetVolume(*shader, "PREVVELOCITYTARGET", previous);
    if (DrawPass(ctx, *shader, "GetVelocityDifference", result, false))
    {
        GiveBack(velocity);
        velocity = result;
        result = nullptr;
    }
    SetVolume(*shader, "VELOCITYTARGET", nullptr);
    SetVolume(*shader, "PREVVELOCITYTARGET", nullptr);
    GiveBack(result);
}

void Fluid3DSolver::Visualise(RenderContext& ctx, D3D11::VolumeTexture* volume)
{
    BaseShader* shader = GetShader();
    if (!shader || !volume || !m_sliceGeometry)
        return;
    D3D11::ShaderTechnique* technique = shader->GetTechniqueByName("VisualiseTarget");
    if (!technique)
        return;
    BindGrid(*shader, ctx);
    SetVolume(*shader, "VELOCITYTARGET", volume);
    shader->SetTechnique(technique);
    (void)m_sliceGeometry->Draw(ctx, shader);
    SetVolume(*shader, "VELOCITYTARGET", nullptr);
}

void Fluid3DSolver::ReleaseVolumes()
{
    ReleaseActiveBlocks();
}

} // namespace Halvenmark::Fwd
