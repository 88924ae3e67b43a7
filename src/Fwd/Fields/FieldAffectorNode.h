#pragma once

#include <cstdint>
#include <memory>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Render/EditorObjectRenderer.h"

namespace Halvenmark::Fwd {

// A node below a field root that changes the root's grids. The root calls
// Affect2D or Affect3D with its slots: an affector that renders into a new
// target stores it in the slot, and the lease it replaces gives the old one
// back to the render-target cache. An affector answering AffectsOutputOnly
// works on the output copy after the emitters, never on the simulated field.
class FieldAffectorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1493;

    FieldAffectorNode();
    ~FieldAffectorNode() override;
    FieldAffectorNode(const FieldAffectorNode&) = delete;
    FieldAffectorNode& operator=(const FieldAffectorNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // `field` is the colour field, the output copy or a level set; either
    // slot may be empty.
    virtual void Affect2D(RenderContext& ctx, D3D11::RenderTargetLease& field, D3D11::RenderTargetLease& velocity,
                          bool isLevelSet) = 0;
    virtual void Affect3D(RenderContext& ctx, D3D11::VolumeTextureLease& field,
                          D3D11::VolumeTextureLease& velocity, bool isLevelSet) = 0;
    virtual bool AffectsOutputOnly() const { return false; }

    // A falloff sphere at the node's world matrix, for the affectors with a
    // falloff.
    void DrawFalloffGizmo(Scenegraph::RenderContext& ctx, float innerRadius, float outerRadius);

    // What image owners (the planar reflection) ask: an affector of output
    // copies also processes an image, run as a 2D field without velocities.
    // The slot holds a target locked in the render-target cache; a
    // replacement keeps the lock and the old target goes back.
    bool AffectsImages() const { return AffectsOutputOnly(); }
    void ApplyToImage(RenderContext& ctx, D3D11::RenderTarget*& slot);

    // The full-grid quad, one for all affectors of the device.
    SharedRef<BaseGeometry> m_quadGeometry;
    // The editor overlay drawer, made at the first gizmo drawn.
    std::unique_ptr<Scenegraph::EditorObjectRenderer> m_gizmoRenderer;
};

} // namespace Halvenmark::Fwd
