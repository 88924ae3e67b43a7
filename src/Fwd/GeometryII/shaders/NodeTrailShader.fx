// The node trail's point list: a new point appended at the end (patching
// the two records before it), the open end moved onto the source, the
// oldest points pruned by copying the rest down, and the points drawn as a
// white line strip.

#include "SplinePointRecord.h"

#define TRAIL_GROUP_SIZE 64
// The end time of a fresh record lies this far after its start.
#define TRAIL_OPEN_END_TIME 0.001

StructuredBuffer<SplinePointRecord> SplineBuffer : SPLINEBUFFER;
RWStructuredBuffer<SplinePointRecord> RWSplineBuffer : RWSPLINEBUFFER;

float3 NewPoint : NEWPOINT;
float3 NewUp : NEWUP;
float NewPointTime : NEWPOINTTIME;
int NewPointIndex : NEWPOINTINDEX;
float NewRadiusScale : NEWRADIUSSCALE;
int NumPoints : NUMPOINTS;
float3 NewOutgoingTangent : NEWOUTGOINGTANGENT;
float3 NewIncomingTangent : NEWINCOMINGTANGENT;
int NumPrunePoints : NUMPRUNEPOINTS;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4 ConeColour : CONECOLOUR = float4(1, 0.7, 1, 1);

BlendState AlphaBlending
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
RasterizerState NoCulling { FillMode = SOLID; CullMode = NONE; };

[numthreads(1, 1, 1)]
void CSAppendPoint(uint3 id : SV_DispatchThreadID)
{
    const int i = NewPointIndex;
    SplinePointRecord record;
    record.startPosition = NewPoint;
    record.endPosition = NewPoint;
    record.endTangent = float3(0, 0, 0);
    record.startTangent = float3(0, 0, 0);
    record.up = NewUp;
    record.scale = float3(NewRadiusScale, NewRadiusScale, NewRadiusScale);
    record.startTime = NewPointTime;
    record.endTime = NewPointTime + TRAIL_OPEN_END_TIME;
    record.extraTime0 = NewPointTime;
    record.extraTime1 = NewPointTime + TRAIL_OPEN_END_TIME;
    RWSplineBuffer[i] = record;
    if (i >= 1)
    {
        RWSplineBuffer[i - 1].endPosition = NewPoint;
        RWSplineBuffer[i - 1].endTime = NewPointTime;
        RWSplineBuffer[i - 1].startTangent = NewOutgoingTangent;
    }
    if (i >= 2)
        RWSplineBuffer[i - 2].endTangent = NewIncomingTangent;
}

[numthreads(1, 1, 1)]
void CSUpdatePoint(uint3 id : SV_DispatchThreadID)
{
    const int i = NewPointIndex;
    RWSplineBuffer[i].startPosition = NewPoint;
    RWSplineBuffer[i].endPosition = NewPoint;
    RWSplineBuffer[i].scale = float3(NewRadiusScale, NewRadiusScale, NewRadiusScale);
    if (i >= 1)
        RWSplineBuffer[i - 1].endPosition = NewPoint;
}

[numthreads(TRAIL_GROUP_SIZE, 1, 1)]
void CSPrunePoints(uint3 id : SV_DispatchThreadID)
{
    const int j = int(id.x);
    if (j >= NumPrunePoints)
        RWSplineBuffer[j - NumPrunePoints] = SplineBuffer[j];
}

struct TrailLineOut
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

// Vertex v of the line list reads point (v >> 1) + (v & 1): line j joins
// points j and j + 1.
TrailLineOut TrailLineVS(uint v : SV_VertexID)
{
    int index = int((v >> 1) + (v & 1));
    if (NumPoints > 0)
        index = min(index, NumPoints - 1);
    TrailLineOut o;
    o.position = mul(float4(SplineBuffer[index].startPosition, 1.0), WorldViewProjection);
    o.colour = float4(1, 1, 1, 1);
    return o;
}

float4 TrailLinePS(TrailLineOut i) : SV_Target
{
    return i.colour;
}

technique11 AppendPoint
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAppendPoint())); }
}

technique11 UpdatePoint
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdatePoint())); }
}

technique11 PrunePoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSPrunePoints())); }
}

technique11 RenderLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, TrailLineVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, TrailLinePS()));
        SetBlendState(AlphaBlending, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCulling);
    }
}
