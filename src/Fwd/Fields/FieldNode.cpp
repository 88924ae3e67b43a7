#include "Fwd/Fields/FieldNode.h"

#include <algorithm>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Particles/Affectors/ParticleGPUAffectorNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

namespace {

using Format = Platform::Gpu::Format;

constexpr Format kVelocityFormat2D = Format::R16G16_Float;
constexpr Format kVelocityFormat3D = Format::R16G16B16A16_Float;
// The field affectors' family; the field root lists them beside the
// particle affectors but runs only the latter in this build.
constexpr uint32_t kFieldAffectorPrime = 1493;

uint32_t Clamped(uint32_t size, uint32_t max)
{
    return std::clamp(size, 1u, max);
}

bool IsEnabledAt(const Scenegraph::BaseNode& node, float time)
{
    return node.HasActiveFlag() && Scenegraph::IsInWindowAt(node, time);
}

} // namespace

FieldNode::FieldNode() = default;

FieldNode::~FieldNode()
{
    Release2DTargets();
    ReleaseVolume();
}

void FieldNode::ResetState()
{
    Scenegraph::Node::ResetState();
    Release2DTargets();
    ReleaseVolume();
}

D3D11::Texture* FieldNode::GetOutputTexture() const
{
    if (m_outputTarget2D && m_outputTarget2D->m_texture)
        return m_outputTarget2D->m_texture.Get();
    return m_fieldTexture;
}

void FieldNode::Release2DTargets()
{
    if (m_velocityTarget2D && m_velocityTexture2D == m_velocityTarget2D->m_texture.Get())
        m_velocityTexture2D = nullptr;
    m_velocityTarget2D.Reset();
    if (m_outputTarget2D && m_fieldTexture == m_outputTarget2D->m_texture.Get())
        m_fieldTexture = nullptr;
    m_outputTarget2D.Reset();
}

void FieldNode::ReleaseVolume()
{
    if (!m_ownVelocityVolume)
        return;
    if (m_velocityVolume == m_ownVelocityVolume)
        m_velocityVolume = nullptr;
    m_ownVelocityVolume.Reset();
}

bool FieldNode::Prepare2D(D3D11::RenderTargetCache* cache)
{
    ReleaseVolume();
    m_width = Clamped(m_width, kMaxSize2D);
    m_height = Clamped(m_height, kMaxSize2D);
    D3D11::RenderTargetLease& target = m_velocityTarget2D;
    if (target && (target->m_desc.width != m_width || target->m_desc.height != m_height))
        Release2DTargets();
    if (!target && cache)
        target = cache->LeaseRenderTarget(m_width, m_height, kVelocityFormat2D, 1);
    if (!target)
        return false;
    // Nothing carries the velocities from one step to the next in this
    // build, so each step starts from rest rather than piling every
    // step's pushes on the last.
    target->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    m_velocityTexture2D = target->m_texture.Get();
    return true;
}

bool FieldNode::Prepare3D(D3D11::RenderTargetCache* cache)
{
    Release2DTargets();
    m_width = Clamped(m_width, kMaxSize3D);
    m_height = Clamped(m_height, kMaxSize3D);
    m_depth = Clamped(m_depth, kMaxSize3D);
    D3D11::VolumeTextureLease& volume = m_ownVelocityVolume;
    if (volume && (volume->m_desc.width != m_width || volume->m_desc.height != m_height ||
                   volume->m_desc.depth != m_depth))
        ReleaseVolume();
    if (!volume && cache)
        volume = cache->LeaseVolumeTexture(m_width, m_height, m_depth, kVelocityFormat3D, kVelocityFormat3D, 1, false);
    if (volume && !volume->m_renderTarget)
        ReleaseVolume();
    if (!volume)
        return false;
    volume->m_renderTarget->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    m_velocityVolume = volume;
    return true;
}

void FieldNode::GatherAffectors(const Scenegraph::BaseNode& node, float time)
{
    for (int32_t i = 0; i < node.GetNumChildren(); ++i)
    {
        Scenegraph::BaseNode* child = node.GetChild(i);
        if (child && IsEnabledAt(*child, time) &&
            (child->IsAKindOf(ParticleGPUAffectorNode::m_nodeTypeId) || child->IsAKindOf(kFieldAffectorPrime)))
            m_affectors.push_back(child);
    }
    for (int32_t i = 0; i < node.GetNumChildren(); ++i)
        if (const Scenegraph::BaseNode* child = node.GetChild(i))
            GatherAffectors(*child, time);
}

void FieldNode::RunChildGenerators(RenderContext& ctx, bool is3D)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        auto* generator = AsKind<BaseGeneratorNode>(GetChild(i));
        if (!generator || !IsEnabledAt(*generator, ctx.m_sceneTime))
            continue;
        if (is3D)
        {
            D3D11::VolumeTexture* volume = m_ownVelocityVolume.Get();
            generator->Generate3D(ctx, volume);
        }
        else
        {
            // A child effect of the generator may swap the grid; the grid
            // stays the field's own.
            D3D11::RenderTarget* slot = m_velocityTarget2D.Get();
            generator->Generate2D(ctx, slot);
        }
    }
}

void FieldNode::UpdateField(RenderContext& ctx)
{
    const ComputeProfileLabel label(kUpdateLabel);
    const bool is3D = Is3D();
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!(is3D ? Prepare3D(cache) : Prepare2D(cache)))
        return;

    const Core::Matrix savedWorld = ctx.m_worldMatrix;
    const float savedStep = ctx.m_timeStep;
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();

    RunChildGenerators(ctx, is3D);
    m_affectors.clear();
    GatherAffectors(*this, ctx.m_sceneTime);
    if (ctx.m_timeStep > 0.0f)
    {
        for (Scenegraph::BaseNode* node : m_affectors)
        {
            // Listed nodes are checked again: an earlier affector's pass
            // may have changed what the frame's state says of them.
            if (!node->IsAKindOf(ParticleGPUAffectorNode::m_nodeTypeId) || !IsEnabledAt(*node, ctx.m_sceneTime))
                continue;
            auto* affector = dynamic_cast<ParticleGPUAffectorNode*>(node);
            if (!affector)
                continue;
            if (is3D)
                affector->GenerateField3DVelocities(ctx, m_ownVelocityVolume);
            else
                affector->GenerateField2DVelocities(ctx, m_velocityTarget2D);
        }
    }

    ctx.m_timeStep = savedStep;
    ctx.m_worldMatrix = savedWorld;
    ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
