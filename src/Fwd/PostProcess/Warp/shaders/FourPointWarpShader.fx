// Four point warp: the image drawn over the bilinear quadrilateral through
// four points, N x N cells, with its outline and points as the overlay.
#include "ControlPointWarpCommon.h"

// P0 bottom-left, P1 bottom-right, P2 top-left, P3 top-right; (x, y, 0, 0).
float4 ControlPoints[4] : CONTROLPOINTS;

// The outline P0 -> P2 -> P3 -> P1 -> P0 in mesh coordinates.
static const float2 FourPointLineOffsets[8] = {float2(0, 0), float2(0, 1), float2(0, 1), float2(1, 1),
                                               float2(1, 1), float2(1, 0), float2(1, 0), float2(0, 0)};

float2 FourPointQuad(float2 meshUV)
{
    const float2 bottom = lerp(ControlPoints[0].xy, ControlPoints[1].xy, meshUV.x);
    const float2 top = lerp(ControlPoints[2].xy, ControlPoints[3].xy, meshUV.x);
    return lerp(bottom, top, meshUV.y);
}

WarpVertex FourPointMeshVS(uint id : SV_VertexID)
{
    const float2 meshUV = WarpMeshCoordinate(id);
    return MakeWarpVertex(FourPointQuad(meshUV), meshUV);
}

WarpVertex FourPointLinesVS(uint id : SV_VertexID)
{
    const float2 meshUV = FourPointLineOffsets[id % 8u];
    return MakeWarpVertex(FourPointQuad(meshUV), meshUV);
}

WarpVertex FourPointPointsVS(uint id : SV_VertexID)
{
    const float2 p = ControlPoints[min(id / 6u, 3u)].xy;
    return MakeWarpVertex(WarpPointCorner(p, id), p);
}

float4 FourPointLinesPS(WarpVertex i) : SV_Target
{
    return float4(WARP_OVERLAY_COLOUR, 1.0);
}

technique11 ApplyDisplacement2D { CONTROL_POINT_WARP_PASS(FourPointMeshVS, WarpMeshPS, WarpNoBlend, WarpNoCull) }
technique11 ShowLines { CONTROL_POINT_WARP_PASS(FourPointLinesVS, FourPointLinesPS, WarpOverlayBlend, WarpOverlayLines) }
technique11 DrawPoints { CONTROL_POINT_WARP_PASS(FourPointPointsVS, WarpPointPS, WarpOverlayBlend, WarpNoCull) }
