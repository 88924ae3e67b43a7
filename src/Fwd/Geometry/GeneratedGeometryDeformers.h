#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"

namespace Halvenmark::Scenegraph {
class Node;
}

namespace Halvenmark::Fwd {

class ObjectDeformerCleanupJob;

// The streams a generated-geometry node (lines, face meshes) hands to its
// child deformers.
struct GeneratedGeometryStreams
{
    // Bytes of one float4 and one float2 element.
    static constexpr uint32_t kFloat4Size = 16;
    static constexpr uint32_t kFloat2Size = 8;

    D3D11::StructuredBuffer* m_positions = nullptr; // float4 a vertex
    D3D11::StructuredBuffer* m_normals = nullptr;   // float4 a vertex
    D3D11::StructuredBuffer* m_uvs = nullptr;       // float2 a vertex
    D3D11::StructuredBuffer* m_colours = nullptr;   // uint32 a vertex, or none
};

// The child-deformer stack of the generated-geometry nodes: the owner's
// enabled children that are object deformers run, in child order, over
// scratch copies of its positions and normals, so the node's own buffers
// stay as the CPU wrote them. True when at least one deformer was found:
// the deform context then holds the deformed positions, the undeformed
// ones, the normals, the first coordinate set and the colours, and the
// copies go back to the render-target cache after the frame through `job`
// (made on first use). False, with the deform context reset and nothing
// taken, when no deformer is there or the copies cannot be had.
bool RunGeneratedGeometryDeformers(Scenegraph::Node& owner, RenderContext& ctx, RenderManager* renderManager,
                                   const GeneratedGeometryStreams& streams, Core::Ref<ObjectDeformerCleanupJob>& job);

} // namespace Halvenmark::Fwd
