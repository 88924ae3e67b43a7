/*
 * Base part of the nodes that rework a field: it fetches the shared quad they draw with, draws
 * their falloff overlay and lets one of them run on a plain image. For an image, the raw target
 * pointer is wrapped in a lease, passed through Affect2D with an empty velocity lease, and written
 * back as whatever the lease then holds.
 */
#include "Fwd/Fields/FieldAffectorNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"

namespace Halvenmark::Fwd {

namespace {
constexpr const char* kAffectorQuadKey = "FieldAffectorNode/quadGeometry";
}

FieldAffectorNode::FieldAffectorNode()
{
    // Without a device or services the quad stays null, so passes must test it before drawing.
    if (RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr)
        m_quadGeometry = services->Shared<BaseGeometry>(
            kAffectorQuadKey, [] { return CreateQuadGeometry(false, false, false); });
}

FieldAffectorNode::~FieldAffectorNode()
{
    if (m_quadGeometry)
        BaseGeometry::UnbindAll();
    m_quadGeometry.Reset();
}

void FieldAffectorNode::DrawFalloffGizmo(Scenegraph::RenderContext& ctx, float innerRadius, float outerRadius)
{
    if (!m_gizmoRenderer)
        m_gizmoRenderer = std::make_unique<EditorObjectRenderer>();
    m_gizmoRenderer->DrawFalloffSphere(ctx, Core::Vector4(0.8f, 0.8f, 1.0f, 0.7f), m_worldMatrix, innerRadius,
                                       outerRadius);
}

void FieldAffectorNode::ApplyToImage(RenderContext& ctx, D3D11::RenderTarget*& slot)
{
    if (!slot)
        return;
    D3D11::RenderTargetCache* cache = RenderCache(ctx);
    // Without a cache the lease is unpooled, so Affect2D can be called the same way in both cases.
    D3D11::RenderTargetLease field = cache ? D3D11::RenderTargetLease(*cache, cache->m_renderTargets, slot)
                                           : D3D11::RenderTargetLease::Unpooled(slot);
    D3D11::RenderTargetLease noVelocity;
    Affect2D(ctx, field, noVelocity, false);
    // The slot keeps the lock of whatever target the lease now holds.
    slot = field.Detach();
}

} // namespace Halvenmark::Fwd
