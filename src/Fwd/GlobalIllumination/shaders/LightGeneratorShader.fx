// Deferred lights made from geometry: one rectangular area light per
// triangle or quad of a mesh, one point light per vertex of a mesh or per
// live particle. Every record starts as a copy of the generating node's own
// light (CurrentDeferredLight) and takes its place, frame, size and colour
// from its polygon, vertex or particle. Records are appended through the
// buffer's counter; a record past the buffer's capacity is not stored.

#include "ShaderSharedStructures.h"

#define GENERATOR_GROUP_SIZE 64

DeferredLight CurrentDeferredLight : CURRENTDEFERREDLIGHT;
RWStructuredBuffer<DeferredLight> RWLightBuffer : RWLIGHTBUFFER;

// The mesh.
float4x4 MeshWorld : MESHWORLD;
uint NumMeshVertices : NUMMESHVERTICES;
// Whether VertexCountBuffer holds the vertex count the GPU last wrote; the
// stated count bounds it either way.
uint UseVertexCountBuffer : USEVERTEXCOUNTBUFFER;
StructuredBuffer<uint> VertexCountBuffer : VERTEXCOUNTBUFFER;
StructuredBuffer<float4> ObjVertexBuffer : OBJVERTEXBUFFER;
StructuredBuffer<uint> ObjColourBuffer : OBJCOLOURBUFFER;
uint MeshUseVertexColours : MESHUSEVERTEXCOLOURS;
// Polygon i: (first index, corner count) in PolygonCountBuffer, corners in
// PolygonIndexBuffer. A mesh that keeps no polygon list is read as its
// triangle list: polygon i is the three indices from 3i on.
StructuredBuffer<uint2> PolygonCountBuffer : POLYGONCOUNTBUFFER;
StructuredBuffer<uint> PolygonIndexBuffer : POLYGONINDEXBUFFER;
uint PolygonsAreTriangles : POLYGONSARETRIANGLES;
uint NumPolygons : NUMPOLYGONS;
float4 MeshMaterialColour : MESHMATERIALCOLOUR;
Texture2D MeshColourTexture : MESHCOLOURTEXTURE;
float MeshColourTextureWeight : MESHCOLOURTEXTUREWEIGHT;
SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

// The particles: position and remaining life, and four half floats of
// colour (red | blue << 16, green | alpha << 16).
StructuredBuffer<float4> ParticlePositionBuffer : PARTICLEPOSITIONBUFFER;
StructuredBuffer<uint2> ParticleColourBuffer : PARTICLECOLOURBUFFER;
uint NumParticleSlots : NUMPARTICLESLOTS;
// Groups of the x axis of the folded particle dispatch.
uint DispatchGroupCount : DISPATCHGROUPCOUNT;

float4 UnpackColour(uint c)
{
    return float4(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, c >> 24) / 255.0;
}

float4 VertexColour(uint v)
{
    return MeshUseVertexColours != 0 ? UnpackColour(ObjColourBuffer[v]) : float4(1, 1, 1, 1);
}

float Brightness(float4 c)
{
    return (c.r + c.g + c.b) * 0.333333;
}

// The light's own record, or no slot when the buffer is full.
bool TakeSlot(out uint slot)
{
    uint capacity, stride;
    RWLightBuffer.GetDimensions(capacity, stride);
    slot = RWLightBuffer.IncrementCounter();
    return slot < capacity;
}

float4x4 Frame(float3 x, float3 y, float3 z, float3 origin)
{
    return float4x4(float4(x, 0), float4(y, 0), float4(z, 0), float4(origin, 1));
}

// World to the light's frame: the transposed rotation with the origin
// moved to 0.
float4x4 InverseFrame(float3 x, float3 y, float3 z, float3 origin)
{
    return float4x4(float4(x, -dot(x, origin)), float4(y, -dot(y, origin)), float4(z, -dot(z, origin)),
                    float4(0, 0, 0, 1));
}

void WritePointLight(float3 p, float4 colour)
{
    uint slot;
    if (!TakeSlot(slot))
        return;
    DeferredLight light = CurrentDeferredLight;
    const float3 x = float3(1, 0, 0), y = float3(0, 1, 0), z = float3(0, 0, 1);
    light.m_worldTransform = Frame(x, y, z, p);
    light.m_viewToLocalTransform = InverseFrame(x, y, z, p);
    light.m_viewTransform = light.m_viewToLocalTransform;
    light.m_colour = colour * CurrentDeferredLight.m_colour;
    light.m_position = p;
    light.m_direction = z;
    light.m_areaLightScale = float3(0, 0, 0);
    RWLightBuffer[slot] = light;
}

[numthreads(GENERATOR_GROUP_SIZE, 1, 1)] void GenerateLightsCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= NumPolygons)
        return;
    const uint2 polygon = PolygonsAreTriangles != 0 ? uint2(3 * i, 3) : PolygonCountBuffer[i];
    const uint corners = polygon.y;
    if (corners != 3 && corners != 4)
        return;
    float3 local = float3(0, 0, 0);
    float4 colour = float4(0, 0, 0, 0);
    float3 p[3];
    for (uint k = 0; k < corners; ++k)
    {
        const uint v = PolygonIndexBuffer[polygon.x + k];
        const float3 position = ObjVertexBuffer[v].xyz;
        if (k < 3)
            p[k] = mul(float4(position, 1), MeshWorld).xyz;
        local += position;
        colour += VertexColour(v);
    }
    const float share = corners == 4 ? 0.25 : 0.33333;
    const float3 centre = mul(float4(local * share, 1), MeshWorld).xyz;
    // The texture is read where planar mapping through a zero transform
    // puts every point: its centre.
    const float4 texel = MeshColourTexture.SampleLevel(LinearWrap, float2(0.5, 0.5), 0);
    colour = colour * share * (1.0 + (texel - 1.0) * MeshColourTextureWeight) * MeshMaterialColour;
    const float width = length(p[1] - p[0]);
    const float height = length(p[2] - p[1]);
    if (!(Brightness(colour) > 0.0) || !(width > 0.0) || !(height > 0.0))
        return;
    // The second edge stays as it is, not made perpendicular to the first.
    const float3 x = (p[1] - p[0]) / width;
    const float3 y = (p[2] - p[1]) / height;
    const float3 z = normalize(cross(x, y));
    uint slot;
    if (!TakeSlot(slot))
        return;
    DeferredLight light = CurrentDeferredLight;
    light.m_worldTransform = Frame(x, y, z, centre);
    light.m_viewToLocalTransform = InverseFrame(x, y, z, centre);
    light.m_viewTransform = light.m_viewToLocalTransform;
    light.m_colour = colour * CurrentDeferredLight.m_colour;
    light.m_position = centre;
    light.m_direction = z;
    light.m_areaLightScale = float3(width * 0.5, height * 0.5, 1.0);
    RWLightBuffer[slot] = light;
}

[numthreads(GENERATOR_GROUP_SIZE, 1, 1)] void GeneratePointLightsCS(uint3 id : SV_DispatchThreadID)
{
    const uint v = id.x;
    const uint vertices = UseVertexCountBuffer != 0 ? min(VertexCountBuffer[0], NumMeshVertices) : NumMeshVertices;
    if (v >= vertices)
        return;
    const float4 colour = VertexColour(v);
    if (!(Brightness(colour) > 0.0))
        return;
    WritePointLight(mul(float4(ObjVertexBuffer[v].xyz, 1), MeshWorld).xyz, colour);
}

[numthreads(GENERATOR_GROUP_SIZE, 1, 1)] void GenerateParticlePointLightsCS(uint3 id : SV_DispatchThreadID)
{
    // The groups are folded into rows; the rounding of the fold adds slots
    // past the system's.
    const uint i = id.y * DispatchGroupCount * GENERATOR_GROUP_SIZE + id.x;
    if (i >= NumParticleSlots)
        return;
    const float4 positionLife = ParticlePositionBuffer[i];
    const uint2 packed = ParticleColourBuffer[i];
    const float4 c = float4(f16tof32(packed.x & 0xffff), f16tof32(packed.y & 0xffff), f16tof32(packed.x >> 16),
                            f16tof32(packed.y >> 16));
    if (!(Brightness(c) > 0.0) || !(positionLife.w > 0.0))
        return;
    WritePointLight(mul(float4(positionLife.xyz, 1), MeshWorld).xyz, float4(c.rgb * c.a, c.a * c.a));
}

technique11 GenerateLights
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateLightsCS())); }
}

technique11 GeneratePointLights
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GeneratePointLightsCS())); }
}

technique11 GenerateParticlePointLights
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateParticlePointLightsCS())); }
}
