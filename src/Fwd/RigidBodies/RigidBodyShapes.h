#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/ShaderSharedStructures.h"

namespace Halvenmark::Fwd {

class ObjectNodeInput;
struct ObjectGeometryDesc;

// The collision shapes of one owner (a rigid body node or a rigid-body
// effector), built on the GPU by "RigidBodyGeneratorShader": surface points
// (an n x n grid a face, shape units, w 1) and face planes (outward normal,
// distance), with a table of each shape's ranges. Every build first gives
// the previous buffers back; a build that stops early leaves no shapes.
// Render thread only; nothing is reported.
class RigidBodyShapes
{
public:
    using Entry = ShaderStructures::BodyShapeOffsetCount;
    static constexpr const char* kShaderName = "RigidBodyGeneratorShader";
    static constexpr uint32_t kMaxObjectShapes = 64;
    static constexpr uint32_t kMaxChunks = 256;
    static constexpr float kCubeMaxRadius = 1.7320508f;

    // `tableEntries`: the capacity of the owner's CPU-written table.
    explicit RigidBodyShapes(uint32_t tableEntries);
    ~RigidBodyShapes();
    RigidBodyShapes(const RigidBodyShapes&) = delete;
    RigidBodyShapes& operator=(const RigidBodyShapes&) = delete;

    // The unit cube (six planes) or the unit sphere (no planes).
    void GeneratePrimitive(RenderContext& ctx, bool sphere, uint32_t pointsPerFaceSqrt);
    // One shape per object on the input that resolves with polygons, up to
    // `maxShapes` (those past it are sized for but get no shape); each in
    // its node's local space when the node has a transform.
    void GenerateObjects(RenderContext& ctx, const ObjectNodeInput& input, uint32_t pointsPerFaceSqrt,
                         uint32_t maxShapes);
    // The first object that resolves, split into kMaxChunks shapes by the
    // chunk of each polygon's first corner, in object space.
    void GenerateChunked(RenderContext& ctx, const ObjectNodeInput& input, uint32_t pointsPerFaceSqrt);
    // The same from a resolved description and its per-vertex chunk buffer.
    void GenerateChunkedFrom(RenderContext& ctx, const ObjectGeometryDesc& geometry,
                             D3D11::StructuredBuffer* vertexChunks, uint32_t pointsPerFaceSqrt);

    // Gives every buffer back to the cache; no shapes afterwards.
    void Release();

    D3D11::StructuredBuffer* Points() const { return m_points.Get(); }
    D3D11::StructuredBuffer* Planes() const { return m_planes.Get(); }
    // The chunk table while one is set, else the CPU-written table (null
    // before the first build).
    D3D11::StructuredBuffer* Table() const { return m_cacheTable ? m_cacheTable.Get() : m_ownTable.Get(); }
    uint32_t ShapeCount() const { return m_shapeCount; }
    float MaxRadius() const { return m_maxRadius; }
    // The entries last written to the CPU table.
    const Entry* Entries() const { return m_entries; }

    // The generator effect while any owner holds it, else null.
    static BaseShader* SharedEffect();

private:
    BaseShader* Effect() const { return m_effect.Get(); }
    bool WriteTable(const Entry* entries, uint32_t count);

    SharedRef<BaseShader> m_effect;
    D3D11::StructuredBufferLease m_points;
    D3D11::StructuredBufferLease m_planes;
    D3D11::StructuredBufferLease m_cacheTable;
    Core::Ref<D3D11::StructuredBuffer> m_ownTable;
    uint32_t m_tableEntries = 1;
    uint32_t m_shapeCount = 0;
    float m_maxRadius = 0.0f;
    Entry m_entries[kMaxObjectShapes] = {};
};

} // namespace Halvenmark::Fwd
