// Bezier warp: the image drawn over a bicubic patch of 4 x 4 control
// points, N x N cells, with the mesh lines and the net as the overlay.
#include "ControlPointWarpCommon.h"

// Row-major, row 0 at the bottom, column 0 at the left; (x, y, 0, 0).
float4 ControlPoints[16] : CONTROLPOINTS;

// Every 24th mesh line is drawn brighter.
static const float BEZIER_EMPHASIS_PERIOD = 24.0;
static const float BEZIER_EMPHASIS_WIDTH = 0.002083;
static const float BEZIER_LINE_ALPHA = 0.2;

// A cell's left and bottom edges, from its first corner.
static const float2 BezierLineOffsets[4] = {float2(0, 0), float2(0, 1), float2(0, 0), float2(1, 0)};

float4 BezierWeights(float t)
{
    const float s = 1.0 - t;
    return float4(s * s * s, 3.0 * t * s * s, 3.0 * t * t * s, t * t * t);
}

float2 BezierPatch(float2 meshUV)
{
    const float4 bu = BezierWeights(meshUV.x);
    const float4 bv = BezierWeights(meshUV.y);
    float2 p = float2(0.0, 0.0);
    [unroll] for (int r = 0; r < 4; ++r)
        [unroll] for (int c = 0; c < 4; ++c)
            p += bv[r] * bu[c] * ControlPoints[r * 4 + c].xy;
    return p;
}

WarpVertex BezierMeshVS(uint id : SV_VertexID)
{
    const float2 meshUV = WarpMeshCoordinate(id);
    return MakeWarpVertex(BezierPatch(meshUV), meshUV);
}

WarpVertex BezierLinesVS(uint id : SV_VertexID)
{
    const uint n = max(NumSubdivs, 1u);
    const uint cell = id / 4u;
    const float2 ij = float2(float(cell % n), float(cell / n));
    const float2 meshUV = (ij + BezierLineOffsets[id % 4u]) / float(n);
    return MakeWarpVertex(BezierPatch(meshUV), meshUV);
}

WarpVertex BezierPointsVS(uint id : SV_VertexID)
{
    const float2 p = ControlPoints[min(id / 6u, 15u)].xy;
    return MakeWarpVertex(WarpPointCorner(p, id), p);
}

float4 BezierLinesPS(WarpVertex i) : SV_Target
{
    const float2 cells = float(max(NumSubdivs, 1u)) * i.uv;
    const bool emphasised = fmod(cells.x / BEZIER_EMPHASIS_PERIOD, 1.0) < BEZIER_EMPHASIS_WIDTH ||
                            fmod(cells.y / BEZIER_EMPHASIS_PERIOD, 1.0) < BEZIER_EMPHASIS_WIDTH;
    return float4(WARP_OVERLAY_COLOUR, emphasised ? 1.0 : BEZIER_LINE_ALPHA);
}

technique11 ApplyDisplacement2D { CONTROL_POINT_WARP_PASS(BezierMeshVS, WarpMeshPS, WarpNoBlend, WarpNoCull) }
technique11 ShowLines { CONTROL_POINT_WARP_PASS(BezierLinesVS, BezierLinesPS, WarpOverlayBlend, WarpOverlayLines) }
technique11 DrawPoints { CONTROL_POINT_WARP_PASS(BezierPointsVS, WarpPointPS, WarpOverlayBlend, WarpNoCull) }
