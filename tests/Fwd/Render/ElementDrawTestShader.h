#pragma once

// The material uber-shader the element-drawing tests and benchmarks draw
// with: small enough to compile quickly, reading what the element draws bind.

namespace Halvenmark::Fwd::Test {

// A small material uber-shader: pulls the mesh's corners through the source
// buffer from the object position buffer, moves instanced draws by their
// clone record, and colours with the draw's record of the frame's material
// table. Its capture technique writes, for every triangle, its index in the
// scene's triangle list (plus one) at that index.
inline constexpr const char* kElementUberShader = R"(
struct MaterialRecord { float4x4 proceduralTransform; float4 colour; float4 rest[5]; };
struct CloneRecord { float4 r0; float4 r1; float4 r2; float4 r3; };

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
StructuredBuffer<uint> Sources : SOURCEVERTEXINDEXBUFFER;
StructuredBuffer<float4> Positions : OBJECTPOSITIONBUFFER;
StructuredBuffer<MaterialRecord> Materials : MATERIALPARAMETERSBUFFER;
int MaterialIndex : MATERIALINDEX;
StructuredBuffer<CloneRecord> Clones : CLONETRANSFORMBUFFER;
RWStructuredBuffer<uint> SceneTriangles : RWSCENETRIANGLEBUFFER;
uint TriangleOffset : SCENETRIANGLEINDEXOFFSET;
uint NumTriangles : NUMTRIANGLES;
RasterizerState BothSides { CullMode = NONE; };

struct PixelInput
{
    float4 position : SV_Position;
    nointerpolation float4 colour : COLOR0;
};

PixelInput VS(uint id : SV_VertexID, uint instance : SV_InstanceID)
{
    float4 p = float4(Positions[Sources[id]].xyz, 1);
#ifdef INSTANCED_TRANSFORM
    CloneRecord c = Clones[instance];
    p = mul(p, float4x4(c.r0, c.r1, c.r2, c.r3));
#endif
    PixelInput o;
    o.position = mul(p, WorldViewProjection);
    o.colour = Materials[MaterialIndex].colour;
    return o;
}

float4 PS(PixelInput i) : SV_Target { return i.colour; }

[numthreads(64, 1, 1)]
void CaptureCS(uint3 t : SV_DispatchThreadID)
{
    if (t.x < NumTriangles)
        SceneTriangles[TriangleOffset + t.x] = TriangleOffset + t.x + 1;
}

technique11 ColorNormal
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, VS()));
           SetGeometryShader(NULL); SetPixelShader(CompileShader(ps_5_0, PS())); }
}
technique11 CopyTriangleOctreeGeometry { pass { SetComputeShader(CompileShader(cs_5_0, CaptureCS())); } }
)";

} // namespace Halvenmark::Fwd::Test
