#pragma once

#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Render/RenderJob.h"

namespace Halvenmark::Fwd {

// The post-render job of the generated-geometry nodes: after the frame's
// passes it hands their per-frame scratch buffers back to the render-target
// cache in one batch, and moves a buffer a node keeps (its previous
// positions) into the node's slot, returning the one the slot held. A node
// queues its job at most once a frame; the lists are empty after each run.
class ObjectDeformerCleanupJob : public RenderJob
{
public:
    // A buffer to keep: after the frame it replaces the slot's buffer.
    struct KeepEntry
    {
        D3D11::StructuredBuffer** m_slot = nullptr;
        D3D11::StructuredBuffer* m_buffer = nullptr;
    };

    ObjectDeformerCleanupJob() = default;
    ~ObjectDeformerCleanupJob() override = default;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    void Unlock(D3D11::StructuredBuffer* buffer);
    void Unlock(D3D11::IndexBuffer* buffer);
    void Keep(D3D11::StructuredBuffer** slot, D3D11::StructuredBuffer* buffer);
    void Clear();
    bool IsEmpty() const;

    // Returns a buffer to the cache when the cache holds it locked; buffers
    // of the cache's other users and owned buffers are left alone.
    static void ReturnToCache(D3D11::StructuredBuffer* buffer);
    static void ReturnToCache(D3D11::IndexBuffer* buffer);

    Core::Array<D3D11::StructuredBuffer*> m_structuredBuffers;
    Core::Array<D3D11::IndexBuffer*> m_indexBuffers;
    Core::Array<KeepEntry> m_keepEntries;
};

} // namespace Halvenmark::Fwd
