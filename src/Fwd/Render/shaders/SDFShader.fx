// Signed distance fields of object layers.
//
// RenderGeometry rasterises every triangle along its dominant axis into an
// n x n target; each covered pixel writes the exact distance from the centres
// of the 3 x 3 x 3 slice voxels around its point on the triangle into the
// slice volume, keeping the nearest through an atomic minimum. A code holds
// the distance in its upper 28 bits and, in its lowest bit, whether the voxel
// lies behind the triangle (inside). CopySlicesToVolume turns the codes into
// float distances of the field's own size, and BlurOutSlices spreads them one
// voxel further each pass: a voxel takes a neighbour's distance plus the step
// between them when that is nearer, with the neighbour's sign.

float4x4 SdfTransform : SDFTRANSFORM;
uint SliceCount : SLICECOUNT;
float3 SdfSize : SDFSIZE;
float3 InvSdfSize : INVSDFSIZE;
int SdfWidth : SDFWIDTH;
int SdfHeight : SDFHEIGHT;
int SdfDepth : SDFDEPTH;
int EnableDeformers : ENABLEDEFORMERS;
int UseSignedDistances : USESIGNEDDISTANCES;

// The layer's corners, pulled as the material draws pull them.
uint SourceVertexIndexBufferActive : SOURCEVERTEXINDEXBUFFERACTIVE;
int ObjectHasIndexBuffer : OBJECTHASINDEXBUFFER;
// Positions carry the fertilizer value in w.
StructuredBuffer<float4> DeformedPositions : DEFORMEDVERTEXBUFFER;
StructuredBuffer<float4> UndeformedPositions : UNDEFORMEDVERTEXBUFFER;
StructuredBuffer<uint> ObjectIndices : OBJECTINDEXBUFFER;
StructuredBuffer<uint> SourceVertexIndices : SOURCEVERTEXINDEXBUFFER;

// Pixel-stage write views share the output slots after the raster target's.
RWTexture3D<uint> RWSliceTexture : RWSLICETEXTURE : register(u1);
Texture3D<uint> SliceTexture : SLICETEXTURE;
Texture3D<float> SliceVolumeTexture : SLICEVOLUMETEXTURE;

// A slice voxel no triangle reached.
static const uint kEmptyCode = 4294967280;
// Codes count this many steps over the box's largest edge.
static const float kCodeSteps = 67108864.0;
// What a field voxel no surface has reached yet holds.
static const float kFar = 1e30;

static const int3 Offsets3D[26] = {
    int3(-1, -1, -1), int3(0, -1, -1), int3(1, -1, -1), int3(-1, 0, -1), int3(0, 0, -1), int3(1, 0, -1),
    int3(-1, 1, -1),  int3(0, 1, -1),  int3(1, 1, -1),  int3(-1, -1, 0), int3(0, -1, 0), int3(1, -1, 0),
    int3(-1, 0, 0),   int3(1, 0, 0),   int3(-1, 1, 0),  int3(0, 1, 0),   int3(1, 1, 0),   int3(-1, -1, 1),
    int3(0, -1, 1),   int3(1, -1, 1),  int3(-1, 0, 1),  int3(0, 0, 1),   int3(1, 0, 1),   int3(-1, 1, 1),
    int3(0, 1, 1),    int3(1, 1, 1)};

// The transform only scales and moves, so the box comes back from where it
// takes the origin and the point (1, 1, 1).
float3 BoxSize()
{
    float3 origin = mul(float4(0.0, 0.0, 0.0, 1.0), SdfTransform).xyz;
    float3 ones = mul(float4(1.0, 1.0, 1.0, 1.0), SdfTransform).xyz;
    return 1.0 / (ones - origin);
}

float3 BoxMin()
{
    return -mul(float4(0.0, 0.0, 0.0, 1.0), SdfTransform).xyz * BoxSize();
}

// The slice volume's edge: the field's largest.
uint SliceEdge()
{
    return uint(max(max(SdfWidth, SdfHeight), SdfDepth));
}

float CodeScale()
{
    float3 size = BoxSize();
    return kCodeSteps / max(max(size.x, size.y), max(size.z, 1e-20));
}

// One record for every geometry stage of the effect.
struct SdfPrimitive
{
    float4 position : SV_Position;
    float3 unit : TEXCOORD0;
    nointerpolation float3 a : TEXCOORD1;
    nointerpolation float3 b : TEXCOORD2;
    nointerpolation float3 c : TEXCOORD3;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

// ------------------------------------------------------------ RenderGeometry
struct SdfCorner
{
    float3 local : TEXCOORD0;
};

SdfCorner GeometryVS(uint vertexId : SV_VertexID)
{
    uint vertex = ObjectHasIndexBuffer != 0 ? ObjectIndices[vertexId] : vertexId;
    uint sourcePoint = SourceVertexIndexBufferActive != 0 ? SourceVertexIndices[vertex] : vertex;
    SdfCorner o;
    o.local = (EnableDeformers != 0 ? DeformedPositions[sourcePoint] : UndeformedPositions[sourcePoint]).xyz;
    return o;
}

// Seen along the axis the triangle faces most, it covers the most pixels.
[maxvertexcount(3)]
void GeometryGS(triangle SdfCorner input[3], inout TriangleStream<SdfPrimitive> stream)
{
    float3 unit[3];
    for (uint k = 0; k < 3; ++k)
        unit[k] = mul(float4(input[k].local, 1.0), SdfTransform).xyz;
    float3 n = abs(cross(unit[1] - unit[0], unit[2] - unit[0]));
    uint axis = n.x >= n.y && n.x >= n.z ? 0 : (n.y >= n.z ? 1 : 2);
    for (uint i = 0; i < 3; ++i)
    {
        float3 u = unit[i];
        float2 plane = axis == 0 ? u.yz : (axis == 1 ? u.xz : u.xy);
        SdfPrimitive o;
        o.position = float4(plane.x * 2.0 - 1.0, 1.0 - plane.y * 2.0, 0.5, 1.0);
        o.unit = u;
        o.a = input[0].local;
        o.b = input[1].local;
        o.c = input[2].local;
        o.slice = 0;
        stream.Append(o);
    }
}

// The point of triangle abc nearest p, by the region p projects into.
float3 ClosestPointOnTriangle(float3 p, float3 a, float3 b, float3 c)
{
    float3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
        return a;
    float3 bp = p - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
        return b;
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
        return a + ab * (d1 / (d1 - d3));
    float3 cp = p - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
        return c;
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
        return a + ac * (d2 / (d2 - d6));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    float denominator = 1.0 / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

float4 GeometryPS(SdfPrimitive i) : SV_Target
{
    uint n = SliceEdge();
    int3 centre = clamp(int3(floor(i.unit * float(n))), 0, int(n) - 1);
    float3 size = BoxSize();
    float3 boxMin = BoxMin();
    float3 normal = cross(i.b - i.a, i.c - i.a);
    float scale = CodeScale();
    for (int k = 0; k < 27; ++k)
    {
        int3 voxel = centre + int3(k % 3, (k / 3) % 3, k / 9) - 1;
        if (any(voxel < 0) || any(voxel >= int(n)))
            continue;
        float3 p = boxMin + (float3(voxel) + 0.5) / float(n) * size;
        float3 q = ClosestPointOnTriangle(p, i.a, i.b, i.c);
        uint inside = UseSignedDistances != 0 && dot(p - q, normal) < 0.0 ? 1u : 0u;
        uint steps = (uint)min(length(p - q) * scale, 268435454.0);
        uint previous;
        InterlockedMin(RWSliceTexture[uint3(voxel)], (steps << 4) | inside, previous);
    }
    return float4(1.0, 1.0, 1.0, 1.0);
}

// ------------------------------------------------------------ slice passes
struct SliceCorner
{
    float4 position : SV_Position;
    uint slice : TEXCOORD0;
};

// One full-target triangle per instance, routed to the slice of that index.
SliceCorner SliceVS(uint id : SV_VertexID, uint instance : SV_InstanceID)
{
    float2 uv = float2((id << 1) & 2, id & 2);
    SliceCorner o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
    o.slice = instance;
    return o;
}

[maxvertexcount(3)]
void SliceGS(triangle SliceCorner input[3], inout TriangleStream<SdfPrimitive> stream)
{
    for (uint i = 0; i < 3; ++i)
    {
        SdfPrimitive o = (SdfPrimitive)0;
        o.position = input[i].position;
        o.slice = input[i].slice;
        stream.Append(o);
    }
}

int3 FieldVoxel(SdfPrimitive i)
{
    return int3(int2(i.position.xy), int(i.slice));
}

float CopySlicesPS(SdfPrimitive i) : SV_Target
{
    uint n = SliceEdge();
    int3 voxel = min(int3((float3(FieldVoxel(i)) + 0.5) * InvSdfSize * float(n)), int(n) - 1);
    uint code = SliceTexture.Load(int4(voxel, 0));
    if (code >= kEmptyCode)
        return kFar;
    float distance = float(code >> 4) / CodeScale();
    return (code & 1u) != 0 ? -distance : distance;
}

float BlurSlicesPS(SdfPrimitive i) : SV_Target
{
    int3 p = FieldVoxel(i);
    int3 extent = int3(SdfWidth, SdfHeight, SdfDepth);
    float3 step = BoxSize() * InvSdfSize;
    float best = SliceVolumeTexture.Load(int4(p, 0));
    for (int k = 0; k < 26; ++k)
    {
        int3 q = p + Offsets3D[k];
        if (any(q < 0) || any(q >= extent))
            continue;
        float neighbour = SliceVolumeTexture.Load(int4(q, 0));
        float candidate = abs(neighbour) + length(float3(Offsets3D[k]) * step);
        if (abs(neighbour) < kFar && candidate < abs(best))
            best = neighbour < 0.0 ? -candidate : candidate;
    }
    return best;
}

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };

technique11 RenderGeometry
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, GeometryVS()));
        SetGeometryShader(CompileShader(gs_5_0, GeometryGS()));
        SetPixelShader(CompileShader(ps_5_0, GeometryPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

#define SLICE_TECHNIQUE(name, ps) \
    technique11 name { pass P0 { \
        SetVertexShader(CompileShader(vs_5_0, SliceVS())); \
        SetGeometryShader(CompileShader(gs_5_0, SliceGS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); } }

SLICE_TECHNIQUE(CopySlicesToVolume, CopySlicesPS)
SLICE_TECHNIQUE(BlurOutSlices, BlurSlicesPS)
