// What the control-point warps share: the image drawn over a mesh whose
// vertices the vertex stage computes from the vertex number, the pixel
// stage that samples the image and blends it over the unmoved pixel, and
// the overlay's states and colours.
//
// Control points come in image space, x 0..1 from the left, y 0..1 from the
// bottom; a point P lands at clip position 2P - 1.
#ifndef HALVENMARK_CONTROL_POINT_WARP_COMMON_H
#define HALVENMARK_CONTROL_POINT_WARP_COMMON_H

#include "PostProcessCommon.h"

Texture2D<float4> SourceTexture : SOURCETEXTURE;
uint NumSubdivs : NUMSUBDIVS = 1;

SamplerState WarpLinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState WarpNoBlend { BlendEnable[0] = FALSE; };
// Colour by the overlay's alpha over what is there; the overlay's alpha
// is what is written.
BlendState WarpOverlayBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ZERO;
    BlendOpAlpha = ADD;
};
DepthStencilState WarpNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState WarpNoCull { FillMode = SOLID; CullMode = NONE; };
// Aliased: smoothed lines scale the written alpha by their coverage, and
// the overlay's alpha is to be its own (0.2 or 1 on the lines).
RasterizerState WarpOverlayLines { FillMode = SOLID; CullMode = NONE; AntialiasedLineEnable = FALSE; };

// The corners of a cell's two triangles, in cell units.
static const float2 WarpVertexOffsets[6] = {
    float2(0, 0), float2(0, 1), float2(1, 0), float2(1, 0), float2(0, 1), float2(1, 1)};

static const float3 WARP_OVERLAY_COLOUR = float3(0.8, 1.0, 0.8);
static const float WARP_POINT_ALPHA = 0.8;
// Half the side of a control point's square, in image units.
static const float WARP_POINT_HALF_SIZE = 0.005;

struct WarpVertex
{
    float4 position : SV_Position;
    // The image coordinate the vertex shows, v downwards.
    float2 uv : TEXCOORD0;
};

// A vertex at image-space point p showing mesh coordinate (u, v), v
// upwards.
WarpVertex MakeWarpVertex(float2 p, float2 meshUV)
{
    WarpVertex o;
    o.position = float4(2.0 * p - 1.0, 0.0, 1.0);
    o.uv = float2(meshUV.x, 1.0 - meshUV.y);
    return o;
}

// The mesh coordinate of vertex `id` of a triangle-list mesh of N x N
// cells.
float2 WarpMeshCoordinate(uint id)
{
    const uint n = max(NumSubdivs, 1u);
    const uint cell = id / 6u;
    const float2 ij = float2(float(cell % n), float(cell / n));
    return (ij + WarpVertexOffsets[id % 6u]) / float(n);
}

// The corner `id` of the square of a control point at p.
float2 WarpPointCorner(float2 p, uint id)
{
    return p + WARP_POINT_HALF_SIZE * (2.0 * WarpVertexOffsets[id % 6u] - 1.0);
}

float4 WarpMeshPS(WarpVertex i) : SV_Target
{
    float4 e = SourceTexture.SampleLevel(WarpLinearClamp, i.uv, 0);
    float4 s = SourceTexture.Load(int3(int2(i.position.xy), 0));
    return PostProcessBlend(s, e);
}

float4 WarpPointPS(WarpVertex i) : SV_Target
{
    return float4(WARP_OVERLAY_COLOUR, WARP_POINT_ALPHA);
}

#define CONTROL_POINT_WARP_PASS(vs, ps, blend, raster) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(WarpNoDepth, 0); \
        SetRasterizerState(raster); \
    }

#endif
