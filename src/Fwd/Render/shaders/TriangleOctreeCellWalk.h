// The cell walk of the octree's ray-traced passes: a ray position moves
// from voxel boundary to voxel boundary through empty voxels and from cell
// to cell inside a voxel's brick, testing the triangles each cell lists.
// The includer declares the octree's resources under their usual names
// (TriangleBuffer, CellTriangleIndexBuffer, BrickIndexTexture,
// CellTriangleOffsetTexture, CellTriangleCountTexture, VoxelResolution,
// BrickSize) before including this.
#ifndef HALVENMARK_TRIANGLE_OCTREE_CELL_WALK_H
#define HALVENMARK_TRIANGLE_OCTREE_CELL_WALK_H

static const uint kWalkEmpty = 0xffffffffu;
static const float kWalkNoHit = 100000000.0;

struct WalkHit
{
    float m_distance;
    float2 m_bary;
    uint m_triangle;
};

bool InsideGrid(float3 p)
{
    return all(p >= 0.0) && all(p <= 1.0);
}

// Two-sided edge test; t in units of the (unit) direction.
bool IntersectTriangle(float3 origin, float3 direction, TriangleData tri, out float t, out float2 bary)
{
    float3 e1 = tri.m_v1 - tri.m_v0;
    float3 e2 = tri.m_v2 - tri.m_v0;
    float3 p = cross(direction, e2);
    float det = dot(e1, p);
    t = kWalkNoHit;
    bary = float2(0.0, 0.0);
    if (abs(det) < 1e-12)
        return false;
    float inverse = 1.0 / det;
    float3 s = origin - tri.m_v0;
    float u = dot(s, p) * inverse;
    float3 q = cross(s, e1);
    float v = dot(direction, q) * inverse;
    t = dot(e2, q) * inverse;
    bary = float2(u, v);
    return u >= 0.0 && v >= 0.0 && u + v <= 1.0 && t >= 0.0;
}

uint3 VoxelOf(float3 p)
{
    return min(uint3(p * float3(VoxelResolution)), VoxelResolution - 1u);
}

// The cell-texture texel of the fine cell at p in the brick at `origin`.
int2 CellTexelAt(float3 p, uint origin)
{
    uint3 cell = uint3(p * float3(VoxelResolution * BrickSize)) & (BrickSize - 1u);
    return int2((origin & 0xffffu) + cell.x + 4u * cell.z, (origin >> 16) + cell.y);
}

// Moves p past the next boundary of the cell it is in (the voxel, or the
// fine cell inside a brick).
void AdvanceToBoundary(inout float3 p, float3 d, float3 cellsPerUnit)
{
    float3 f = frac(p * cellsPerUnit);
    f = float3(d.x > 0.0 ? 1.0 - f.x : f.x, d.y > 0.0 ? 1.0 - f.y : f.y, d.z > 0.0 ? 1.0 - f.z : f.z);
    float3 s = f / (cellsPerUnit * (abs(d) + 0.0001));
    p += d * (min(s.x, min(s.y, s.z)) + 0.00005);
}

// The nearest triangle of a cell's list other than `skip`; `faceFilter`
// keeps only triangles whose face normal points against the ray.
bool TestCell(int2 texel, float3 p, float3 d, uint skip, bool faceFilter, inout WalkHit hit)
{
    uint offset = CellTriangleOffsetTexture.Load(int3(texel, 0));
    uint count = CellTriangleCountTexture.Load(int3(texel, 0));
    bool found = false;
    for (uint i = 0; i < count; ++i)
    {
        uint index = CellTriangleIndexBuffer[offset + i];
        if (index == skip)
            continue;
        TriangleData tri = TriangleBuffer[index];
        if (faceFilter && dot(cross(tri.m_v1 - tri.m_v0, tri.m_v2 - tri.m_v0), d) >= 0.0)
            continue;
        float t;
        float2 bary;
        if (IntersectTriangle(p, d, tri, t, bary) && t < hit.m_distance)
        {
            hit.m_distance = t;
            hit.m_bary = bary;
            hit.m_triangle = index;
            found = true;
        }
    }
    return found;
}

// One march step: a hit leaves p where the step started; otherwise p moves
// to the next boundary. `stepStart` is the position the step started at.
bool MarchStep(inout float3 p, float3 d, uint skip, bool faceFilter, out WalkHit hit)
{
    hit.m_distance = kWalkNoHit;
    hit.m_bary = float2(0.0, 0.0);
    hit.m_triangle = kWalkEmpty;
    uint brick = BrickIndexTexture.Load(int4(VoxelOf(p), 0));
    float3 voxels = float3(VoxelResolution);
    if (brick == kWalkEmpty)
    {
        AdvanceToBoundary(p, d, voxels);
        return false;
    }
    if (TestCell(CellTexelAt(p, brick), p, d, skip, faceFilter, hit))
        return true;
    AdvanceToBoundary(p, d, voxels * float(BrickSize));
    return false;
}

#endif
