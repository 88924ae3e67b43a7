#include "Fwd/Fields/Fluid2DSolver.h"

#include <algorithm>
#include <utility>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Fields/FluidGridTargets.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kFluid2DSolverSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark {

namespace {

using Platform::Gpu::Format;
using Fwd::BaseShader;
using Fwd::RenderCache;
using Fwd::FluidGrid::GiveBack;

BaseShader* g_fluid2DSolverShader = nullptr;

void SetTarget(BaseShader& shader, const char* semantic, D3D11::RenderTarget* target)
{
    if (D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic))
        param->Set(target ? target->m_texture.Get() : nullptr);
}

} // namespace

Fluid2DSolver::Fluid2DSolver()
{
    if (D3D11::g_renderDevice)
    {
        m_shader = Fwd::TakeSharedComputeEffect(g_fluid2DSolverShader, kShaderName,
                                                EmbeddedEffectText::kFluid2DSolverSource, nullptr);
        m_quad = Core::MakeRefAdopted(Fwd::CreateQuadGeometry(false, false, false));
    }
}

Fluid2DSolver::~Fluid2DSolver()
{
    ReleaseTargets();
    Fwd::BaseGeometry::UnbindAll();
    m_quad = nullptr;
    Fwd::DropSharedComputeEffect(m_shader, g_fluid2DSolverShader);
}

void Fluid2DSolver::SetGridSize(uint32_t width, uint32_t height)
{
    m_width = std::max(width, 1u);
    m_height = std::max(height, 1u);
}

D3D11::RenderTarget* Fluid2DSolver::Borrow(Format format) const
{
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || m_width == 0)
        return nullptr;
    return cache->GetRenderTarget(m_width, m_height, format, 1);
}

bool Fluid2DSolver::DrawPass(Fwd::RenderContext& ctx, const char* technique, D3D11::RenderTarget* const* targets,
                             uint32_t count)
{
    BaseShader* shader = m_shader.Get();
    D3D11::ShaderTechnique* selected = shader ? shader->GetTechniqueByName(technique) : nullptr;
    if (!selected || !m_quad)
        return false;
    if (!Fwd::PushAffectorTargets(targets, count, m_width, m_height))
        return false;
    if (D3D11::ShaderParam* param = shader->GetParamBySemantic("GRIDDIMENSIONS"))
        param->Set(int32_t(m_width), int32_t(m_height));
    Fwd::SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    shader->SetTechnique(selected);
    (void)m_quad->Draw(ctx, shader);
    Fwd::PopAffectorTarget();
    return true;
}

void Fluid2DSolver::Replace(D3D11::RenderTarget*& velocity, D3D11::RenderTarget* target, bool drawn)
{
    if (drawn)
    {
        GiveBack(velocity);
        velocity = target;
    }
    else
        GiveBack(target);
}

void Fluid2DSolver::NormaliseVelocities(D3D11::RenderTarget*& velocity, Fwd::RenderContext& ctx)
{
    if (!m_shader || !velocity)
        return;
    D3D11::RenderTarget* result = Borrow(velocity->m_desc.format);
    SetTarget(*m_shader, "VELOCITYTARGET", velocity);
    const bool drawn = DrawPass(ctx, "NormaliseTarget", &result, 1);
    SetTarget(*m_shader, "VELOCITYTARGET", nullptr);
    Replace(velocity, result, drawn);
}

void Fluid2DSolver::GenerateBoundary(Fwd::RenderContext& ctx)
{
    if (!m_shader)
        return;
    const bool sized = m_obstacle && m_obstacle->m_desc.width == m_width && m_obstacle->m_desc.height == m_height;
    if (!sized)
    {
        GiveBack(m_obstacle);
        GiveBack(m_obstacleVelocity);
        m_obstacle = Borrow(Format::R16_Float);
        m_obstacleVelocity = Borrow(Format::R16G16B16A16_Float);
    }
    D3D11::RenderTarget* const targets[2] = {m_obstacle, m_obstacleVelocity};
    (void)DrawPass(ctx, "GenerateBoundary", targets, 2);
}

void Fluid2DSolver::DiffuseAndProject(D3D11::RenderTarget*& velocity, Fwd::RenderContext& ctx,
                                      D3D11::RenderTarget* obstacle)
{
    if (!m_shader || !velocity)
        return;
    BaseShader& shader = *m_shader;
    D3D11::RenderTarget* divergence = Borrow(Format::R16_Float);
    D3D11::RenderTarget* pressure[2] = {Borrow(Format::R16_Float), Borrow(Format::R16_Float)};
    D3D11::RenderTarget* result = Borrow(velocity->m_desc.format);
    if (divergence && pressure[0] && pressure[1] && result)
    {
        pressure[0]->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        D3D11::RenderTarget* solid = obstacle ? obstacle : m_obstacle;
        Fwd::SetUint(shader, "HASOBSTACLES", solid && m_obstacleVelocity ? 1u : 0u);
        SetTarget(shader, "OBSTACLETARGET", solid);
        SetTarget(shader, "OBSTACLEVELOCITYTARGET", m_obstacleVelocity);
        Fwd::SetFloat(shader, "DIFFUSEA", kDiffuseA);
        Fwd::SetFloat(shader, "DIFFUSEINVC", kDiffuseInvC);
        SetTarget(shader, "VELOCITYTARGET", velocity);
        (void)DrawPass(ctx, "ProjectPass0", &divergence, 1);
        SetTarget(shader, "DIVERGENCETARGET", divergence);
        const char* step = shader.GetTechniqueByName("DiffuseStep") ? "DiffuseStep" : "DiffuseSolveVelocities";
        for (uint32_t i = 0; i < kJacobiIterations; ++i)
        {
            SetTarget(shader, "PRESSURETARGET", pressure[0]);
            (void)DrawPass(ctx, step, &pressure[1], 1);
            std::swap(pressure[0], pressure[1]);
        }
        SetTarget(shader, "PRESSURETARGET", pressure[0]);
        const bool drawn = DrawPass(ctx, "ProjectPass1", &result, 1);
        for (const char* semantic : {"PRESSURETARGET", "DIVERGENCETARGET", "VELOCITYTARGET", "OBSTACLETARGET",
                                     "OBSTACLEVELOCITYTARGET"})
            SetTarget(shader, semantic, nullptr);
        Replace(velocity, result, drawn);
        result = nullptr;
    }
    GiveBack(divergence);
    GiveBack(pressure[0]);
    GiveBack(pressure[1]);
    GiveBack(result);
}

void Fluid2DSolver::ApplyVorticity(D3D11::RenderTarget*& velocity, Fwd::RenderContext& ctx)
{
    if (!m_shader || !velocity)
        return;
    BaseShader& shader = *m_shader;
    D3D11::RenderTarget* vorticity = Borrow(Format::R16_Float);
    D3D11::RenderTarget* result = Borrow(velocity->m_desc.format);
    if (vorticity && result)
    {
        Fwd::SetFloat(shader, "VORTICITYCONFINEMENTSCALE", m_vorticityScale);
        SetTarget(shader, "VELOCITYTARGET", velocity);
        bool drawn = DrawPass(ctx, "ComputeVorticity", &vorticity, 1);
        SetTarget(shader, "VORTICITYTARGET", vorticity);
        drawn = drawn && DrawPass(ctx, "ApplyVorticity", &result, 1);
        SetTarget(shader, "VORTICITYTARGET", nullptr);
        SetTarget(shader, "VELOCITYTARGET", nullptr);
        Replace(velocity, result, drawn);
        result = nullptr;
    }
    GiveBack(vorticity);
    GiveBack(result);
}

void Fluid2DSolver::Visualise(Fwd::RenderContext& ctx, D3D11::RenderTarget* target)
{
    BaseShader* shader = m_shader.Get();
    D3D11::ShaderTechnique* technique = shader ? shader->GetTechniqueByName("VisualiseTarget") : nullptr;
    if (!technique || !target || !m_quad)
        return;
    SetTarget(*shader, "VELOCITYTARGET", target);
    shader->SetTechnique(technique);
    (void)m_quad->Draw(ctx, shader);
    SetTarget(*shader, "VELOCITYTARGET", nullptr);
}

void Fluid2DSolver::ReleaseTargets()
{
    GiveBack(m_obstacle);
    GiveBack(m_obstacleVelocity);
}

} // namespace Halvenmark
