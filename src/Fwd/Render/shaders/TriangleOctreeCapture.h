// Capturing scene triangles for the triangle octree: each drawn triangle
// becomes one TriangleData record at its place in the frame's scene-triangle
// buffer. The record's corners are in the octree's grid space, its normals
// and colours packed 8 bits a component.
#ifndef HALVENMARK_TRIANGLE_OCTREE_CAPTURE_H
#define HALVENMARK_TRIANGLE_OCTREE_CAPTURE_H

#include "TriangleOctreeDefs.h"

RWStructuredBuffer<TriangleData> RWSceneTriangleBuffer : RWSCENETRIANGLEBUFFER;
// Where this draw's triangles start in the buffer, and the buffer's length.
uint SceneTriangleIndexOffset : SCENETRIANGLEINDEXOFFSET;
uint SceneTriangleCount : SCENETRIANGLECOUNT;
// World space into the octree's grid; identity leaves world coordinates.
float4x4 TriangleOctreeWorldToGrid : TRIANGLEOCTREEWORLDTOGRID = float4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
// The geometry's id, the high bits of each record's triangle index.
uint TriangleOctreeGeometryId : MESHGEOMETRYUNIQUEID;

uint PackUnorm4(float4 v)
{
    uint4 b = uint4(round(saturate(v) * 255.0));
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

uint PackCaptureNormal(float3 n)
{
    float len = length(n);
    return PackUnorm4(float4((len > 0.0 ? n / len : n) * 0.5 + 0.5, 0.0));
}

// One world-space corner of a captured triangle.
struct CaptureCorner
{
    float3 worldPosition;
    float3 worldNormal;
    float2 uv;
    float4 colour;
};

// Writes triangle `triangleIndex` of this draw; triangles past the end of the
// buffer are dropped.
void CaptureTriangle(uint triangleIndex, CaptureCorner c0, CaptureCorner c1, CaptureCorner c2, uint materialIndex,
                     uint objectIndex)
{
    uint slot = SceneTriangleIndexOffset + triangleIndex;
    if (SceneTriangleCount != 0 && slot >= SceneTriangleCount)
        return;
    TriangleData t;
    t.m_v0 = mul(float4(c0.worldPosition, 1.0), TriangleOctreeWorldToGrid).xyz;
    t.m_v1 = mul(float4(c1.worldPosition, 1.0), TriangleOctreeWorldToGrid).xyz;
    t.m_v2 = mul(float4(c2.worldPosition, 1.0), TriangleOctreeWorldToGrid).xyz;
    t.m_uv0 = c0.uv;
    t.m_uv1 = c1.uv;
    t.m_uv2 = c2.uv;
    t.m_materialIndex = materialIndex;
    t.m_objectTriangleIndex = (TriangleOctreeGeometryId << 20) | (triangleIndex & 0xFFFFFu);
    t.m_colour0 = PackUnorm4(c0.colour);
    t.m_colour1 = PackUnorm4(c1.colour);
    t.m_colour2 = PackUnorm4(c2.colour);
    t.m_normal0 = PackCaptureNormal(c0.worldNormal);
    t.m_normal1 = PackCaptureNormal(c1.worldNormal);
    t.m_normal2 = PackCaptureNormal(c2.worldNormal);
    t.m_objectIndex = objectIndex;
    RWSceneTriangleBuffer[slot] = t;
}

// The drawing form of the capture: a vertex stage hands the geometry stage
// its corners, the geometry stage records the triangle and emits nothing,
// so no pixel stage runs.
struct CaptureVertex
{
    float4 position : SV_Position;
    float3 worldPosition : TEXCOORD0;
    float3 worldNormal : TEXCOORD1;
    float2 uv : TEXCOORD2;
    float4 colour : TEXCOORD3;
};

CaptureCorner CaptureCornerOf(CaptureVertex v)
{
    CaptureCorner c;
    c.worldPosition = v.worldPosition;
    c.worldNormal = v.worldNormal;
    c.uv = v.uv;
    c.colour = v.colour;
    return c;
}

void CaptureTriangleFromStage(CaptureVertex v[3], uint primitive, uint materialIndex, uint objectIndex)
{
    CaptureTriangle(primitive, CaptureCornerOf(v[0]), CaptureCornerOf(v[1]), CaptureCornerOf(v[2]), materialIndex,
                    objectIndex);
}

#endif
