// Draws the Voronoi 2D mesh: every Delaunay triangle in one flat colour
// (its darkest vertex, or the video image's mean over it), optionally
// tessellated finer where a linked gradient is dark, pushed in depth by a
// depth image, drawn forward or into the G-buffer, with an additive
// wireframe; the same triangles feed the shadow, triangle-capture and
// point-generation passes.

#include "CameraProjectionHelpers.h"

#define DELAUNAY_CAPTURE_GROUP 64
#define DELAUNAY_CAPTURE_PIECES 36
#define DELAUNAY_CAPTURE_SPLITS 6
#define DELAUNAY_CULLED_X 1000000.0

// The gradient of a linked Gradient 2D node.
float4x4 GradientTransform : GRADIENTTRANSFORM;
float GradientInnerRange : GRADIENTINNERRANGE;
float GradientOuterRange : GRADIENTOUTERRANGE;
float GradientFalloffPower : GRADIENTFALLOFFPOWER;
float4 GradientColour0 : GRADIENTCOLOUR0;
float4 GradientColour1 : GRADIENTCOLOUR1;
uint GradientIsLinear : GRADIENTISLINEAR;

float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 BoundsTransform : BOUNDSTRANSFORM;
float4x4 InvBoundsTransform : INVBOUNDSTRANSFORM;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
float4 MaterialSpecularColour : MATERIALSPECULARCOLOUR;
float ConstantColourBlend : CONSTANTCOLOURBLEND;
float DepthDisplaceAmount : DEPTHDISPLACEAMOUNT;
uint MaterialIndex : MATERIALINDEX;
uint ObjectIndex : OBJECTINDEX;
uint CullAlphaTriangles : CULLALPHATRIANGLES;
uint UseVideoTextureColours : USEVIDEOTEXTURECOLOURS;
uint UseGradient : USEGRADIENT;
float TessellationAmount : TESSELLATIONAMOUNT;
float LineAlpha : LINEALPHA;
float4 BarycentricCoords[32] : BARYCENTRICCOORDS;
float ColourAlphaThreshold : COLOURALPHATHRESHOLD;
uint NumCloneInstances : NUMCLONEINSTANCES;
uint SceneTriangleIndexOffset : SCENETRIANGLEINDEXOFFSET;
float3 VoxelTargetResolution : VOXELTARGETRESOLUTION;
float3 InvVoxelTargetResolution : INVVOXELTARGETRESOLUTION;

StructuredBuffer<float4> DelaunayPointBuffer : DELAUNAYPOINTBUFFER;
StructuredBuffer<float4> DelaunayColourBuffer : DELAUNAYCOLOURBUFFER;
StructuredBuffer<float4x4> CloneTransformBuffer : CLONETRANSFORMBUFFER;
ByteAddressBuffer IndexBuffer : INDEXBUFFER;
Texture2D VideoTexture : VIDEOTEXTURE;
Texture2D DepthVideoTexture : DEPTHVIDEOTEXTURE;

// 96 bytes a triangle, as the triangle octree reads them.
struct SceneTriangle
{
    float3 p0;
    float3 p1;
    float3 p2;
    float3 unused0;
    float3 unused1;
    uint materialIndex;
    uint triangleIndex;
    uint3 colours;
    uint3 normals;
    uint objectIndex;
};
RWStructuredBuffer<SceneTriangle> RWSceneTriangleBuffer : RWSCENETRIANGLEBUFFER;
RWStructuredBuffer<uint4> RWVoxelPointBuffer : RWVOXELPOINTBUFFER;

SamplerState DelaunayLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend[0] = SRC_ALPHA;
    DestBlend[0] = INV_SRC_ALPHA;
    BlendOp[0] = ADD;
    SrcBlendAlpha[0] = ONE;
    DestBlendAlpha[0] = ONE;
    BlendOpAlpha[0] = ADD;
};
BlendState DelaunayAdditive
{
    BlendEnable[0] = TRUE;
    SrcBlend[0] = ONE;
    DestBlend[0] = ONE;
    BlendOp[0] = ADD;
    SrcBlendAlpha[0] = ONE;
    DestBlendAlpha[0] = ONE;
    BlendOpAlpha[0] = ADD;
};
BlendState DelaunayNoBlending
{
    BlendEnable[0] = FALSE;
};
DepthStencilState DelaunayDepthTestAndWrite
{
    DepthEnable = TRUE;
    DepthWriteMask = ALL;
    DepthFunc = LESS_EQUAL;
};
DepthStencilState DelaunayNoDepth
{
    DepthEnable = FALSE;
    DepthWriteMask = ZERO;
};
RasterizerState DelaunaySolid
{
    CullMode = NONE;
    FillMode = SOLID;
};
RasterizerState DelaunayWireframe
{
    CullMode = NONE;
    FillMode = WIREFRAME;
    AntialiasedLineEnable = TRUE;
};

static const float3 kDelaunayLuminance = float3(0.62, 0.21, 0.11);

struct DelaunayVertex
{
    float4 position : SV_Position;
    float3 world : WORLDPOSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
    float3 normal : NORMAL;
};

// ------------------------------------------------------------- Vertices

float2 VideoUV(float3 boundsPosition)
{
    float width, height;
    VideoTexture.GetDimensions(width, height);
    const float aspect = height / max(width, 1.0);
    return float2(aspect * boundsPosition.x * 0.5 + 0.5, -boundsPosition.y * 0.5 + 0.5);
}

// The world position of a point, pushed back along z by the depth image.
float3 DisplacedWorld(float3 p, uint instance, out float2 uv)
{
    uv = VideoUV(mul(float4(p, 1.0), BoundsTransform).xyz);
    const float d = dot(DepthVideoTexture.SampleLevel(DelaunayLinearClamp, uv, 0).rgb, kDelaunayLuminance);
    p.z -= d * DepthDisplaceAmount;
    float3 w = mul(mul(float4(p, 1.0), BoundsTransform), World).xyz;
    if (NumCloneInstances > 0)
        w = mul(float4(w, 1.0), CloneTransformBuffer[instance]).xyz;
    return w;
}

float4 ProjectWorld(float3 world)
{
    const float3 viewPosition = mul(float4(world, 1.0), View).xyz;
    return EvaluateProjection(viewPosition, Projection);
}

DelaunayVertex MakeVertex(uint v, uint instance)
{
    DelaunayVertex o;
    o.world = DisplacedWorld(DelaunayPointBuffer[v].xyz, instance, o.uv);
    o.position = ProjectWorld(o.world);
    o.colour = DelaunayColourBuffer[v];
    o.normal = float3(0, 0, 0);
    return o;
}

DelaunayVertex DelaunayVS(uint v : SV_VertexID, uint instance : SV_InstanceID)
{
    return MakeVertex(v, instance);
}

// The wireframe sits just in front of the triangles it outlines.
DelaunayVertex DelaunayLinesVS(uint v : SV_VertexID, uint instance : SV_InstanceID)
{
    DelaunayVertex o = MakeVertex(v, instance);
    o.position.z -= 0.0001;
    return o;
}

float4 DelaunayLinesPS(DelaunayVertex v) : SV_Target
{
    return v.colour * LineAlpha;
}

// ------------------------------------------------------- Flat triangles

float4 FlatColour(DelaunayVertex a, DelaunayVertex b, DelaunayVertex c)
{
    float4 colour;
    if (UseVideoTextureColours != 0)
    {
        colour = float4(0, 0, 0, 0);
        for (uint s = 0; s < 16; ++s)
        {
            const float2 uv = a.uv + (b.uv - a.uv) * BarycentricCoords[s].x + (c.uv - a.uv) * BarycentricCoords[s].y;
            colour += VideoTexture.SampleLevel(DelaunayLinearClamp, uv, 0);
        }
        colour /= 16.0;
    }
    else
    {
        colour = a.colour;
        float darkest = dot(a.colour.rgb, kDelaunayLuminance);
        const float lb = dot(b.colour.rgb, kDelaunayLuminance);
        if (lb < darkest)
        {
            colour = b.colour;
            darkest = lb;
        }
        if (dot(c.colour.rgb, kDelaunayLuminance) < darkest)
            colour = c.colour;
    }
    return max(colour, 0.0);
}

float3 FaceNormal(float3 w0, float3 w1, float3 w2)
{
    return normalize(cross(normalize(w1 - w0), normalize(w2 - w0)));
}

[maxvertexcount(3)]
void DelaunayFlatGS(triangle DelaunayVertex input[3], inout TriangleStream<DelaunayVertex> stream)
{
    const float4 colour = FlatColour(input[0], input[1], input[2]);
    if (colour.a + 0.0001 < ColourAlphaThreshold)
        return;
    const float3 normal = FaceNormal(input[0].world, input[1].world, input[2].world);
    for (uint k = 0; k < 3; ++k)
    {
        DelaunayVertex o = input[k];
        o.colour = colour;
        o.normal = normal;
        stream.Append(o);
    }
}

float4 BlendTowardsWhite(float4 c)
{
    return c + ConstantColourBlend * (1.0 - c);
}

float4 DelaunayForwardPS(DelaunayVertex v) : SV_Target
{
    return BlendTowardsWhite(v.colour) * MaterialColour;
}

struct DelaunayGBuffer
{
    float4 colour : SV_Target0;
    float4 normal : SV_Target1;
    float4 surface : SV_Target2;
    float4 extra : SV_Target3;
};

DelaunayGBuffer DelaunayGBufferPS(DelaunayVertex v)
{
    DelaunayGBuffer o;
    const float3 n = normalize(cross(normalize(ddx(v.world)), normalize(ddy(v.world))));
    const float3 nx = ddx(n);
    const float3 ny = ddy(n);
    o.colour = float4(BlendTowardsWhite(v.colour).rgb * MaterialColour.rgb, float(ObjectIndex) / 255.0);
    o.normal = float4(n * 0.5 + 0.5, float(MaterialIndex) / 255.0);
    o.surface = float4(1.0, 1.0, max(dot(nx, nx), dot(ny, ny)), 1.0);
    o.extra = float4(0, 0, 0, 1);
    return o;
}

float4 DelaunayShadowPS(DelaunayVertex v) : SV_Target
{
    return float4(1, 1, 1, 1);
}

// -------------------------------------------------------- Tessellation

struct DelaunayPatchConstants
{
    float edges[3] : SV_TessFactor;
    float inside : SV_InsideTessFactor;
};

// Bright parts of a linked gradient need no finer triangles.
float GradientFactor(float factor, float4 clip)
{
    const float3 p = float3(clip.xy / clip.w, 1.0);
    const float2 g = float2(dot(p, float3(GradientTransform[0].x, GradientTransform[1].x, GradientTransform[2].x)),
                            dot(p, float3(GradientTransform[0].y, GradientTransform[1].y, GradientTransform[2].y)));
    float t = GradientIsLinear != 0 ? abs(g.y) : length(g);
    const float range = GradientOuterRange - GradientInnerRange;
    t = pow(saturate((t - GradientInnerRange) / (abs(range) > 0.000001 ? range : 0.000001)), GradientFalloffPower);
    const float4 colour = lerp(GradientColour0, GradientColour1, t);
    return max(factor * saturate(1.0 - (colour.r + colour.g + colour.b) / 3.0), 1.0);
}

DelaunayPatchConstants DelaunayPatchConstantsHS(InputPatch<DelaunayVertex, 3> patch)
{
    float f = max(TessellationAmount, 1.0);
    if (UseGradient != 0)
    {
        const float3 centre = (patch[0].world + patch[1].world + patch[2].world) / 3.0;
        f = GradientFactor(f, ProjectWorld(centre));
    }
    DelaunayPatchConstants c;
    c.edges[0] = f;
    c.edges[1] = f;
    c.edges[2] = f;
    c.inside = f;
    return c;
}

// With video colours and alpha culling, a patch over a transparent part of
// the video moves out of the view.
[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("DelaunayPatchConstantsHS")]
DelaunayVertex DelaunayHS(InputPatch<DelaunayVertex, 3> patch, uint i : SV_OutputControlPointID)
{
    DelaunayVertex o = patch[i];
    if (UseVideoTextureColours != 0 && CullAlphaTriangles != 0)
    {
        const float2 uv = (patch[0].uv + patch[1].uv + patch[2].uv) / 3.0;
        if (VideoTexture.SampleLevel(DelaunayLinearClamp, uv, 0).a < 0.01)
        {
            o.world.x = DELAUNAY_CULLED_X;
            o.colour.a = 0.0;
        }
    }
    return o;
}

// The domain stage states the spacing and winding itself: each stage is
// compiled on its own, so the hull's attributes never reach it.
[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_ccw")]
DelaunayVertex DelaunayDS(DelaunayPatchConstants constants, float3 b : SV_DomainLocation,
                          const OutputPatch<DelaunayVertex, 3> patch)
{
    DelaunayVertex o;
    o.world = b.x * patch[0].world + b.y * patch[1].world + b.z * patch[2].world;
    o.colour = b.x * patch[0].colour + b.y * patch[1].colour + b.z * patch[2].colour;
    o.normal = b.x * patch[0].normal + b.y * patch[1].normal + b.z * patch[2].normal;
    o.uv = b.x * patch[0].uv + b.y * patch[1].uv + b.z * patch[2].uv;
    o.position = ProjectWorld(o.world);
    return o;
}

// ---------------------------------------------- Triangle-octree capture

uint PackColour8(float4 c)
{
    const uint4 q = (uint4)(saturate(c) * 255.0 + 0.5);
    return q.r | (q.g << 8) | (q.b << 16) | (q.a << 24);
}

uint PackNormal8(float3 n)
{
    const uint3 q = (uint3)(saturate(n * 0.5 + 0.5) * 255.0);
    return q.x | (q.y << 8) | (q.z << 16);
}

float3 CapturePosition(uint v, out float2 uv)
{
    float3 p = DelaunayPointBuffer[v].xyz;
    uv = VideoUV(mul(float4(p, 1.0), BoundsTransform).xyz);
    p.z -= dot(DepthVideoTexture.SampleLevel(DelaunayLinearClamp, uv, 0).rgb, kDelaunayLuminance) *
           DepthDisplaceAmount;
    return mul(mul(float4(p, 1.0), BoundsTransform), WorldViewProjection).xyz;
}

void WriteSceneTriangle(uint slot, uint k, float3 p0, float3 p1, float3 p2, uint3 colours)
{
    SceneTriangle t;
    t.p0 = p0;
    t.p1 = p1;
    t.p2 = p2;
    t.unused0 = float3(0, 0, 0);
    t.unused1 = float3(0, 0, 0);
    t.materialIndex = MaterialIndex;
    t.triangleIndex = k;
    t.colours = colours;
    t.normals = PackNormal8(FaceNormal(p0, p1, p2)).xxx;
    t.objectIndex = ObjectIndex;
    RWSceneTriangleBuffer[slot] = t;
}

// A corner of piece (row, column) of a triangle split into 6 x 6 pieces.
float3 SplitCorner(float3 a, float3 b, float3 c, float i, float j)
{
    return a + (b - a) * (i / DELAUNAY_CAPTURE_SPLITS) + (c - a) * (j / DELAUNAY_CAPTURE_SPLITS);
}

[numthreads(DELAUNAY_CAPTURE_GROUP, 1, 1)]
void DelaunayCaptureCS(uint3 id : SV_DispatchThreadID)
{
    const uint k = id.x;
    const uint3 v = IndexBuffer.Load3(k * 12);
    // Slots past the written triangles hold zeros, and no written triangle
    // uses a corner of the enclosing triangle.
    if (any(v < 3))
        return;
    float2 uv0, uv1, uv2;
    const float3 p0 = CapturePosition(v.x, uv0);
    const float3 p1 = CapturePosition(v.y, uv1);
    const float3 p2 = CapturePosition(v.z, uv2);
    const uint3 colours = uint3(PackColour8(DelaunayColourBuffer[v.x]), PackColour8(DelaunayColourBuffer[v.y]),
                                PackColour8(DelaunayColourBuffer[v.z]));
    if (TessellationAmount <= 0.0)
    {
        WriteSceneTriangle(k + SceneTriangleIndexOffset, k, p0, p1, p2, colours);
        return;
    }
    uint piece = 0;
    for (uint i = 0; i < DELAUNAY_CAPTURE_SPLITS; ++i)
    {
        for (uint j = 0; j + i < DELAUNAY_CAPTURE_SPLITS; ++j)
        {
            // The upright piece of this cell, then the inverted one beside it.
            for (uint flip = 0; flip < 2; ++flip)
            {
                if (flip == 1 && i + j + 1 >= DELAUNAY_CAPTURE_SPLITS)
                    continue;
                float3 a, b, c;
                float2 centre;
                if (flip == 0)
                {
                    a = SplitCorner(p0, p1, p2, i, j);
                    b = SplitCorner(p0, p1, p2, i + 1, j);
                    c = SplitCorner(p0, p1, p2, i, j + 1);
                    centre = float2(i + 1.0 / 3.0, j + 1.0 / 3.0) / DELAUNAY_CAPTURE_SPLITS;
                }
                else
                {
                    a = SplitCorner(p0, p1, p2, i + 1, j);
                    b = SplitCorner(p0, p1, p2, i + 1, j + 1);
                    c = SplitCorner(p0, p1, p2, i, j + 1);
                    centre = float2(i + 2.0 / 3.0, j + 2.0 / 3.0) / DELAUNAY_CAPTURE_SPLITS;
                }
                const uint slot = DELAUNAY_CAPTURE_PIECES * k + SceneTriangleIndexOffset + piece;
                ++piece;
                if (UseVideoTextureColours != 0)
                {
                    const float2 uv = uv0 + (uv1 - uv0) * centre.x + (uv2 - uv0) * centre.y;
                    if (VideoTexture.SampleLevel(DelaunayLinearClamp, uv, 0).a + 0.0001 < ColourAlphaThreshold)
                        continue;
                }
                WriteSceneTriangle(slot, k, a, b, c, colours);
            }
        }
    }
}

// ---------------------------------------------------- Point generation

struct DelaunayVoxelVertex
{
    float4 position : SV_Position;
    float3 voxel : VOXELPOSITION;
    float4 colour : COLOR0;
    float3 normal : NORMAL;
    uint viewport : SV_ViewportArrayIndex;
};

DelaunayVertex DelaunayPointsVS(uint v : SV_VertexID, uint instance : SV_InstanceID)
{
    DelaunayVertex o = MakeVertex(v, instance);
    o.position = mul(float4(o.world, 1.0), mul(View, Projection));
    return o;
}

// Each triangle is drawn along its dominant axis into that axis's viewport.
[maxvertexcount(3)]
void DelaunayPointsGS(triangle DelaunayVertex input[3], inout TriangleStream<DelaunayVoxelVertex> stream)
{
    const float4 colour = FlatColour(input[0], input[1], input[2]);
    if (colour.a + 0.0001 < ColourAlphaThreshold)
        return;
    const float3 p0 = input[0].position.xyz / input[0].position.w;
    const float3 p1 = input[1].position.xyz / input[1].position.w;
    const float3 p2 = input[2].position.xyz / input[2].position.w;
    const float3 n = FaceNormal(p0, p1, p2);
    const float3 a = abs(n);
    const uint axis = a.x >= a.y && a.x >= a.z ? 0 : (a.y >= a.z ? 1 : 2);
    for (uint k = 0; k < 3; ++k)
    {
        const float3 p = input[k].position.xyz / input[k].position.w;
        DelaunayVoxelVertex o;
        o.voxel = p;
        o.colour = colour;
        o.normal = FaceNormal(input[0].world, input[1].world, input[2].world);
        o.viewport = axis;
        const float2 plane = axis == 0 ? p.yz : (axis == 1 ? p.xz : p.xy);
        o.position = float4(plane, 0.5, 1.0);
        stream.Append(o);
    }
}

uint PackUnit101010(float3 value)
{
    const uint3 q = (uint3)(saturate(value) * 1023.0);
    return q.x | (q.y << 10) | (q.z << 20);
}

float4 DelaunayPointsPS(DelaunayVoxelVertex v) : SV_Target
{
    const uint3 q = (uint3)(saturate(v.voxel * 0.5 + 0.5) * 65535.0);
    const uint slot = RWVoxelPointBuffer.IncrementCounter();
    RWVoxelPointBuffer[slot] = uint4(q.x + q.y * 65536, q.z | ((MaterialIndex & 0xFF) << 16) | (ObjectIndex << 24),
                                     PackUnit101010(saturate(BlendTowardsWhite(v.colour) * MaterialColour).rgb),
                                     PackUnit101010(saturate(v.normal * 0.5 + 0.5)));
    return float4(0, 0, 0, 0);
}

// ----------------------------------------------------------- Techniques

#define DELAUNAY_PLAIN_STAGES                                                                                          \
    SetVertexShader(CompileShader(vs_5_0, DelaunayVS()));                                                              \
    SetHullShader(NULL);                                                                                               \
    SetDomainShader(NULL);                                                                                             \
    SetGeometryShader(CompileShader(gs_5_0, DelaunayFlatGS()));
#define DELAUNAY_TESSELLATED_STAGES                                                                                    \
    SetVertexShader(CompileShader(vs_5_0, DelaunayVS()));                                                              \
    SetHullShader(CompileShader(hs_5_0, DelaunayHS()));                                                                \
    SetDomainShader(CompileShader(ds_5_0, DelaunayDS()));                                                              \
    SetGeometryShader(CompileShader(gs_5_0, DelaunayFlatGS()));

technique11 RenderTriangles
{
    pass p0
    {
        DELAUNAY_PLAIN_STAGES
        SetPixelShader(CompileShader(ps_5_0, DelaunayForwardPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(DelaunaySolid);
        SetDepthStencilState(DelaunayDepthTestAndWrite, 0);
    }
}

technique11 RenderTrianglesSubd
{
    pass p0
    {
        DELAUNAY_TESSELLATED_STAGES
        SetPixelShader(CompileShader(ps_5_0, DelaunayForwardPS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(DelaunaySolid);
        SetDepthStencilState(DelaunayDepthTestAndWrite, 0);
    }
}

technique11 DeferredGBufferPass
{
    pass p0
    {
        DELAUNAY_PLAIN_STAGES
        SetPixelShader(CompileShader(ps_5_0, DelaunayGBufferPS()));
        SetBlendState(DelaunayNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(DelaunaySolid);
        SetDepthStencilState(DelaunayDepthTestAndWrite, 0);
    }
}

technique11 DeferredGBufferPassSubd
{
    pass p0
    {
        DELAUNAY_TESSELLATED_STAGES
        SetPixelShader(CompileShader(ps_5_0, DelaunayGBufferPS()));
        SetBlendState(DelaunayNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(DelaunaySolid);
        SetDepthStencilState(DelaunayDepthTestAndWrite, 0);
    }
}

technique11 RenderLines
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, DelaunayLinesVS()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DelaunayLinesPS()));
        SetBlendState(DelaunayAdditive, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(DelaunayWireframe);
        SetDepthStencilState(DelaunayDepthTestAndWrite, 0);
    }
}

technique11 Shadow
{
    pass p0
    {
        DELAUNAY_TESSELLATED_STAGES
        SetPixelShader(CompileShader(ps_5_0, DelaunayShadowPS()));
        SetBlendState(DelaunayNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(DelaunaySolid);
        SetDepthStencilState(DelaunayDepthTestAndWrite, 0);
    }
}

technique11 CaptureTriangleOctreeGeometry
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, DelaunayCaptureCS())); }
}

technique11 RenderGeneratePoints
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, DelaunayPointsVS()));
        SetHullShader(NULL);
        SetDomainShader(NULL);
        SetGeometryShader(CompileShader(gs_5_0, DelaunayPointsGS()));
        SetPixelShader(CompileShader(ps_5_0, DelaunayPointsPS()));
        SetBlendState(DelaunayNoBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetRasterizerState(DelaunaySolid);
        SetDepthStencilState(DelaunayNoDepth, 0);
    }
}
