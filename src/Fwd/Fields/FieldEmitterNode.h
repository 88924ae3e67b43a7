#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// A node below a field root that writes into the root's grids after the
// simulation stage. The field root calls the first two operations, a level
// set root the last two; all of them do nothing here.
//
// An emitter that honours `m_emitOnce` emits while `m_emitCount` is 0 and
// counts each emission; the root sets the count back to 0 whenever it has
// cleared its fields, so such emitters emit again after every reset.
class FieldEmitterNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1499;

    FieldEmitterNode();
    ~FieldEmitterNode() override;
    FieldEmitterNode(const FieldEmitterNode&) = delete;
    FieldEmitterNode& operator=(const FieldEmitterNode&) = delete;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    virtual void Emit2D(RenderContext& /*ctx*/, D3D11::RenderTargetLease& /*colour*/,
                        D3D11::RenderTargetLease& /*velocity*/)
    {
    }
    virtual void Emit3D(RenderContext& /*ctx*/, D3D11::VolumeTextureLease& /*colour*/,
                        D3D11::VolumeTextureLease& /*velocity*/)
    {
    }
    virtual void EmitLevelSet2D(RenderContext& /*ctx*/, D3D11::RenderTargetLease& /*levelSet*/,
                                D3D11::RenderTargetLease& /*velocity*/)
    {
    }
    virtual void EmitLevelSet3D(RenderContext& /*ctx*/, D3D11::VolumeTextureLease& /*levelSet*/,
                                D3D11::VolumeTextureLease& /*velocity*/)
    {
    }

    // Whether an emit-once emitter has already emitted since the last reset.
    bool EmittedOnce() const { return m_emitOnce != 0 && m_emitCount > 0; }

    // The full-grid quad, one for all emitters of the device.
    SharedRef<BaseGeometry> m_quadGeometry;
    int32_t m_emitOnce = 0;
    int32_t m_emitCount = 0;
};

} // namespace Halvenmark::Fwd
