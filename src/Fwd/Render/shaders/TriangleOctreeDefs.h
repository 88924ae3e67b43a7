// Records of the triangle octree, shared by the capture, the builder and
// every effect that traces or lights through it.
#ifndef HALVENMARK_TRIANGLE_OCTREE_DEFS_H
#define HALVENMARK_TRIANGLE_OCTREE_DEFS_H

// One captured triangle, 96 bytes, corners in grid space.
struct TriangleData
{
    float3 m_v0;
    float3 m_v1;
    float3 m_v2;
    float2 m_uv0;
    float2 m_uv1;
    float2 m_uv2;
    uint m_materialIndex;
    // Geometry id << 20 | the triangle's index within that geometry.
    uint m_objectTriangleIndex;
    // Vertex colours, 8 bits a channel, r in the low byte.
    uint m_colour0;
    uint m_colour1;
    uint m_colour2;
    // Vertex normals, n * 0.5 + 0.5 in 8 bits a component, x in the low byte.
    uint m_normal0;
    uint m_normal1;
    uint m_normal2;
    uint m_objectIndex;
};

// A light reaching an octree cell: cells chain their lights through
// m_nextEntry, 0xffffffff ending the chain.
struct OctreeLightListEntry
{
    uint m_lightIndex;
    uint m_nextEntry;
};

#endif
