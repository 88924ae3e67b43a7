// The procedural field emitter's template. The graph's generated code goes
// in front of this text and defines EvaluateDistanceFieldLinear for world
// positions; alone, the shape is a sphere of radius 0.5 around the world
// origin. Every cell of a field is evaluated once: the colour passes write
// the graph's colour with an alpha from the depth inside the surface, the
// level-set passes write the distance and keep the minimum with what the
// level set already holds, so several emitters make the union of their
// shapes.
//
// A 2D cell is evaluated at its clip-space position with y turned over (the
// first row at y = -1), taken as a world position. A 3D cell is the field
// cube -1..1 carried into the world by World, the emitter's world matrix.

#ifndef USE_GENERATED_SHADER
float CurrentTime : CURRENTTIME;

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)
{
    closestObjectColour = float4(1.0, 1.0, 1.0, 1.0);
    return length(pos) - 0.5;
}
#endif

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 View : VIEW;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 Projection : PROJECTION;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float4x4 WorldToGrid : WORLDTOGRID;
float PotentialCutoff : POTENTIALCUTOFF;
int OutputPotentials : OUTPUTPOTENTIALS;
float BlendAmount : BLENDAMOUNT;
float DistanceToAlpha : DISTANCETOALPHA;

// "Solid" until the node binds its mode's entry of the field-blend table.
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ZERO;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

// The level sets keep the nearer surface.
BlendState MinBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = MIN;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ZERO;
    BlendOpAlpha = ADD;
};

DepthStencilState FieldMeshingNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState FieldMeshingNoCull { CullMode = NONE; FillMode = SOLID; };

struct FieldMeshingVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct FieldMeshingCell
{
    float4 position : SV_Position;
    float3 pos : TEXCOORD0;
};

FieldMeshingCell FieldMeshingQuadVS(FieldMeshingVertex i)
{
    FieldMeshingCell o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.pos = float3(i.position.x, -i.position.y, 0.0);
    return o;
}

// The slice pass: the quad once per slice, the slice index riding in the
// clip depth until the geometry stage routes the triangle to that slice
// and puts the depth back inside the clip range.
struct FieldMeshingSliceCorner
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

struct FieldMeshingSliceCell
{
    float4 position : SV_Position;
    float3 pos : TEXCOORD0;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

FieldMeshingSliceCorner FieldMeshingSliceVS(FieldMeshingVertex i, uint instance : SV_InstanceID)
{
    FieldMeshingSliceCorner o;
    o.position = float4(i.position.xy, 0.00001 + float(instance), 1.0);
    o.uv = i.uv;
    return o;
}

[maxvertexcount(3)]
void FieldMeshingSliceGS(triangle FieldMeshingSliceCorner input[3], inout TriangleStream<FieldMeshingSliceCell> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        FieldMeshingSliceCell o;
        o.slice = uint(input[k].position.z);
        const float3 p = 2.0 * float3(input[k].uv, float(o.slice) * InvGridSize.z) - 1.0;
        o.pos = mul(float4(p, 1.0), World).xyz;
        o.position = float4(input[k].position.xy, 0.5, 1.0);
        stream.Append(o);
    }
}

float4 FieldMeshingColour(float3 pos)
{
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    const float d = EvaluateDistanceFieldLinear(pos, colour);
    return float4(colour.rgb, saturate(-d * DistanceToAlpha) * BlendAmount);
}

float4 FieldMeshingDistance(float3 pos)
{
    float4 colour = float4(1.0, 1.0, 1.0, 1.0);
    const float d = EvaluateDistanceFieldLinear(pos, colour);
    return float4(d, d, d, d);
}

float4 Emit2DPS(FieldMeshingCell i) : SV_Target { return FieldMeshingColour(i.pos); }
float4 Emit3DPS(FieldMeshingSliceCell i) : SV_Target { return FieldMeshingColour(i.pos); }
float4 Emit2DLevelSetPS(FieldMeshingCell i) : SV_Target { return FieldMeshingDistance(i.pos); }
float4 Emit3DLevelSetPS(FieldMeshingSliceCell i) : SV_Target { return FieldMeshingDistance(i.pos); }

#define FIELD_MESHING_QUAD_PASS(ps, blend)                                                                     \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldMeshingQuadVS()));                                          \
        SetGeometryShader(NULL);                                                                               \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(FieldMeshingNoDepth, 0);                                                          \
        SetRasterizerState(FieldMeshingNoCull);                                                                \
    }

#define FIELD_MESHING_SLICE_PASS(ps, blend)                                                                    \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldMeshingSliceVS()));                                         \
        SetGeometryShader(CompileShader(gs_5_0, FieldMeshingSliceGS()));                                       \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                  \
        SetDepthStencilState(FieldMeshingNoDepth, 0);                                                          \
        SetRasterizerState(FieldMeshingNoCull);                                                                \
    }

technique11 Emit2D { FIELD_MESHING_QUAD_PASS(Emit2DPS, CurrentBlendState) }
technique11 Emit3D { FIELD_MESHING_SLICE_PASS(Emit3DPS, CurrentBlendState) }
technique11 Emit2DLevelSet { FIELD_MESHING_QUAD_PASS(Emit2DLevelSetPS, MinBlend) }
technique11 Emit3DLevelSet { FIELD_MESHING_SLICE_PASS(Emit3DLevelSetPS, MinBlend) }
