#pragma once

#include <cstdint>

#include "Fwd/Geometry/ObjectGeometryDesc.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// One resolved link of a node that gathers triangles: its geometry and the
// triangles its index list really holds.
struct TriangleSource
{
    ObjectGeometryDesc m_desc;
    uint32_t m_triangles = 0;
};

// An input that takes any geometry-producing node and resolves its GPU
// geometry, deformed or not, into one description.
class ObjectNodeInput : public Scenegraph::NodeInput
{
public:
    ObjectNodeInput(const char* name, int32_t connectionLimit);

    // False when the connection is missing, inactive, of a kind that gives
    // no geometry, or has none yet. The context's deform context is the same
    // after the call as before it; `resolved`, when given, receives the full
    // deform context the source resolved to (every role, the counts and
    // edges the description has no slot for).
    bool ResolveGeometry(ObjectGeometryDesc& out, RenderContext& ctx, bool withDeformers, int32_t index,
                         ObjectDeformContext* resolved = nullptr) const;
    // The first connection that resolves.
    bool ResolveAnyGeometry(ObjectGeometryDesc& out, RenderContext& ctx, bool withDeformers) const;
    // Every connection that resolves, deformed, into `out` (at most
    // `capacity`), each with its triangles: a stated count never reaches
    // past the index list it describes, and geometry without positions has
    // none. Answers the sources resolved; `total` receives their triangles.
    int32_t ResolveTriangleSources(RenderContext& ctx, TriangleSource* out, int32_t capacity, uint64_t& total) const;
};

} // namespace Halvenmark::Fwd
