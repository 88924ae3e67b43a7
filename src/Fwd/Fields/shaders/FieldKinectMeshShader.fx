// Brings a depth-camera mesh into a field. Drawn one point per face: the
// geometry stage loads the face's corners and either draws its triangles
// flat into a 2D colour field or spreads them over the slices of a
// distance volume, each covered cell keeping its smallest distance to the
// face; a slice pass then turns that distance into density.

float4x4 World : WORLD;
float Amount : AMOUNT;
float DepthThickness : DEPTHTHICKNESS;
float4 NoiseColour : NOISECOLOUR;
float CurrentTime : CURRENTTIME;
int UseColourRamp : USECOLOURRAMP;
float3 InvGridSize : INVGRIDSIZE;
float3 GridSize : GRIDSIZE;

StructuredBuffer<float4> MeshPositionBuffer : MESHPOSITIONBUFFER;
StructuredBuffer<float2> MeshUvBuffer : MESHUVBUFFER;
StructuredBuffer<uint> MeshColourBuffer : MESHCOLOURBUFFER;
StructuredBuffer<uint4> MeshIndexBuffer : MESHINDEXBUFFER;
StructuredBuffer<uint> FaceCountBuffer : FACECOUNTBUFFER;
Texture2D<float4> ColourRampTexture : COLOURRAMPTEXTURE;
Texture3D<float> DistanceTarget : DISTANCETARGET;

// "Linear" until the node binds the mode's entry of the field-blend table.
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

BlendState MinBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = MIN;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = MIN;
};

DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

static const uint kNoCorner = 0xFFFFFFFF;
// The slices one instance of the distance draw covers.
static const uint kSlicesPerBand = 16;

struct FacePoint
{
    uint face : TEXCOORD0;
    uint band : TEXCOORD1;
};

FacePoint FacePointVS(uint vertexId : SV_VertexID, uint instance : SV_InstanceID)
{
    FacePoint o;
    o.face = vertexId;
    o.band = instance;
    return o;
}

// The face's corners and whether it has a fourth; false for a face past
// the mesh's count or with a missing corner.
bool LoadFace(uint face, out float3 corners[4], out bool quad)
{
    corners[0] = corners[1] = corners[2] = corners[3] = float3(0.0, 0.0, 0.0);
    quad = false;
    uint faces, stride, vertices;
    MeshIndexBuffer.GetDimensions(faces, stride);
    MeshPositionBuffer.GetDimensions(vertices, stride);
    if (face >= faces || face >= FaceCountBuffer[0])
        return false;
    const uint4 f = MeshIndexBuffer[face];
    if (f.x >= vertices || f.y >= vertices || f.z >= vertices)
        return false;
    corners[0] = mul(float4(MeshPositionBuffer[f.x].xyz, 1.0), World).xyz;
    corners[1] = mul(float4(MeshPositionBuffer[f.y].xyz, 1.0), World).xyz;
    corners[2] = mul(float4(MeshPositionBuffer[f.z].xyz, 1.0), World).xyz;
    quad = f.w != kNoCorner && f.w < vertices;
    if (quad)
        corners[3] = mul(float4(MeshPositionBuffer[f.w].xyz, 1.0), World).xyz;
    return true;
}

// ---- 2D: the faces flat into the colour field ------------------------------------

// Every geometry stage of an effect appends the one record type, the slice
// pass's: the 2D faces leave the slice at 0, the distance pass carries the
// face in the first coordinate.
[maxvertexcount(6)]
void EmitKinectMesh2DGS(point FacePoint p[1], inout TriangleStream<FieldSliceCell> stream)
{
    float3 c[4];
    bool quad;
    if (!LoadFace(p[0].face, c, quad))
        return;
    FieldSliceCell o;
    o.uvw = float3(0.0, 0.0, 0.0);
    o.slice = 0;
    o.position = float4(c[0].xy, 0.5, 1.0); stream.Append(o);
    o.position = float4(c[1].xy, 0.5, 1.0); stream.Append(o);
    o.position = float4(c[2].xy, 0.5, 1.0); stream.Append(o);
    stream.RestartStrip();
    if (quad)
    {
        o.position = float4(c[3].xy, 0.5, 1.0); stream.Append(o);
        o.position = float4(c[2].xy, 0.5, 1.0); stream.Append(o);
        o.position = float4(c[0].xy, 0.5, 1.0); stream.Append(o);
    }
}

float4 EmitKinectMesh2DPS(FieldSliceCell i) : SV_Target
{
    return float4(1.0, 1.0, 1.0, saturate(Amount));
}

// ---- 3D: the distance volume ---------------------------------------------------------

// Field positions run -1..1 over the grid: x with the columns, y with the
// rows and z with the slices.
float3 CellFromField(float3 p) { return (p * 0.5 + 0.5) * GridSize; }

[maxvertexcount(64)]
void GetKinectMeshDistance3DGS(point FacePoint p[1], inout TriangleStream<FieldSliceCell> stream)
{
    float3 c[4];
    bool quad;
    if (!LoadFace(p[0].face, c, quad))
        return;
    if (!quad)
        c[3] = c[0];
    const float3 lo = min(min(c[0], c[1]), min(c[2], c[3]));
    const float3 hi = max(max(c[0], c[1]), max(c[2], c[3]));
    // The covered cells, one more each way in x and y and two in z.
    const float3 cellLo = CellFromField(lo) - float3(1.0, 1.0, 2.0);
    const float3 cellHi = CellFromField(hi) + float3(1.0, 1.0, 2.0);
    const int first = max(int(floor(cellLo.z)), int(p[0].band * kSlicesPerBand));
    const int last = min(min(int(ceil(cellHi.z)), int(GridSize.z) - 1), int((p[0].band + 1) * kSlicesPerBand) - 1);
    const float2 x = clamp(float2(cellLo.x, cellHi.x) * InvGridSize.x * 2.0 - 1.0, -1.0, 1.0);
    // Row 0 is the top of the target, where y is -1.
    const float2 y = clamp(float2(cellLo.y, cellHi.y) * InvGridSize.y * 2.0 - 1.0, -1.0, 1.0);
    for (int k = first; k <= last; ++k)
    {
        FieldSliceCell o;
        o.uvw = float3(float(p[0].face), 0.0, 0.0);
        o.slice = uint(k);
        o.position = float4(x.x, -y.x, 0.5, 1.0); stream.Append(o);
        o.position = float4(x.y, -y.x, 0.5, 1.0); stream.Append(o);
        o.position = float4(x.x, -y.y, 0.5, 1.0); stream.Append(o);
        o.position = float4(x.y, -y.y, 0.5, 1.0); stream.Append(o);
        stream.RestartStrip();
    }
}

// The distance from p to the triangle abc.
float TriangleDistance(float3 p, float3 a, float3 b, float3 c)
{
    const float3 ba = b - a, pa = p - a, cb = c - b, pb = p - b, ac = a - c, pc = p - c;
    const float3 n = cross(ba, ac);
    const float nn = dot(n, n);
    const bool outside = sign(dot(cross(ba, n), pa)) + sign(dot(cross(cb, n), pb)) + sign(dot(cross(ac, n), pc)) < 2.0;
    float d2;
    if (outside || nn < 1e-20)
    {
        const float3 e0 = ba * saturate(dot(ba, pa) / max(dot(ba, ba), 1e-20)) - pa;
        const float3 e1 = cb * saturate(dot(cb, pb) / max(dot(cb, cb), 1e-20)) - pb;
        const float3 e2 = ac * saturate(dot(ac, pc) / max(dot(ac, ac), 1e-20)) - pc;
        d2 = min(min(dot(e0, e0), dot(e1, e1)), dot(e2, e2));
    }
    else
        d2 = dot(n, pa) * dot(n, pa) / nn;
    return sqrt(d2);
}

float4 GetKinectMeshDistance3DPS(FieldSliceCell i) : SV_Target
{
    float3 c[4];
    bool quad;
    LoadFace(uint(i.uvw.x + 0.5), c, quad);
    const float3 p = float3(i.position.xy * InvGridSize.xy, (float(i.slice) + 0.5) * InvGridSize.z) * 2.0 - 1.0;
    float d = TriangleDistance(p, c[0], c[1], c[2]);
    if (quad)
        d = min(d, TriangleDistance(p, c[3], c[2], c[0]));
    return float4(d, d, d, d);
}

float4 EmitKinectMesh3DPS(FieldSliceCell i) : SV_Target
{
    const uint slice = uint(i.uvw.z * GridSize.z + 0.5);
    const float d = DistanceTarget.Load(int4(int2(i.position.xy), int(slice), 0));
    const float density = exp(-70.0 * max(d - 0.002 * DepthThickness, 0.0));
    return float4(1.0, 1.0, 1.0, saturate(density * Amount));
}

technique11 EmitKinectMesh2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FacePointVS()));
        SetGeometryShader(CompileShader(gs_5_0, EmitKinectMesh2DGS()));
        SetPixelShader(CompileShader(ps_5_0, EmitKinectMesh2DPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}

technique11 GetKinectMeshDistance3D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FacePointVS()));
        SetGeometryShader(CompileShader(gs_5_0, GetKinectMeshDistance3DGS()));
        SetPixelShader(CompileShader(ps_5_0, GetKinectMeshDistance3DPS()));
        SetBlendState(MinBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}

technique11 EmitKinectMesh3D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));
        SetPixelShader(CompileShader(ps_5_0, EmitKinectMesh3DPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}
