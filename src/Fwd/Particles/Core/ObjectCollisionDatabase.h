#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

class ObjectNodeInput;
struct TriangleSource;

// The triangles of the objects linked to a node, gathered into one
// world-space list with per-triangle velocities, sorted into a uniform grid
// of per-cell triangle lists over their bounds, with a closest-point volume
// of three levels (32, 16, 8) beside it. Collision and attraction effects
// of the users read the members and look triangles up by cell. Render
// thread only; one database per user node.
class ObjectCollisionDatabase
{
public:
    static constexpr const char* kShaderName = "ObjectCollisionDatabaseShader";
    static constexpr uint32_t kGridSize = 32;
    static constexpr uint32_t kClosestPointLevels = 3;
    // The per-cell lists share one index list of this many entries.
    static constexpr uint32_t kTriangleIndexCapacity = 0x100000;
    static constexpr uint32_t kTriangleBytes = 48;
    // Triangle buffers grow in steps of this many records.
    static constexpr uint32_t kTriangleBlock = 1024;
    static constexpr uint32_t kBoundsEntries = 8;
    static constexpr int32_t kEmptyBounds = 0x7FFFFFFF;
    static constexpr uint32_t kMaxGeometries = 128;
    static constexpr float kMinTimeDelta = 0.00001f;
    // Stored bounds are in thousandths of a unit.
    static constexpr float kBoundsScale = 1000.0f;

    ObjectCollisionDatabase();
    ~ObjectCollisionDatabase();
    ObjectCollisionDatabase(const ObjectCollisionDatabase&) = delete;
    ObjectCollisionDatabase& operator=(const ObjectCollisionDatabase&) = delete;

    // Builds the database for the geometry linked to `input`, or keeps the
    // one built earlier while the triangle total stays the same and
    // `rebuild` is off. Returns the triangle total (0 without an effect,
    // without geometry or without triangles, which release the database).
    uint32_t Generate(RenderContext& ctx, const ObjectNodeInput& input, bool rebuild);
    // Releases the buffers and returns the volumes to the cache; the next
    // Generate builds again.
    void ReleaseBuffers();

    // The records the triangle buffer holds for a count of triangles.
    static uint32_t TriangleCapacity(uint32_t triangles) { return (triangles / kTriangleBlock + 1) * kTriangleBlock; }
    // The shared effect, for checks: null when no database holds it.
    static BaseShader* GetSharedShader();

    uint32_t m_numTriangles = 0;
    uint32_t m_gridSize = 0;
    // Index-list entries the last build needed (its lists were cut at the
    // capacity when this is larger).
    uint32_t m_requiredIndexEntries = 0;
    // Minimum corner, then the negated maximum corner, x 1000.
    Core::Ref<D3D11::StructuredBuffer> m_objectBoundsBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_triangleBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_triangleIndexBuffer;
    // Per cell: (first entry in the index list, triangles touching it).
    D3D11::VolumeTextureLease m_triangleOffsetCountBuffer;
    // Per cell: nearest surface point and its triangle number as a float.
    D3D11::VolumeTextureLease m_closestPointBuffer;
    BaseShader* m_shader = nullptr;

private:
    bool GatherTriangles(RenderContext& ctx, const TriangleSource* sources, int32_t count, bool rebuild);
    bool BuildGrid(uint32_t total);
    bool BuildClosestPoints();

    SharedRef<BaseShader> m_sharedShader;
};

} // namespace Halvenmark::Fwd
