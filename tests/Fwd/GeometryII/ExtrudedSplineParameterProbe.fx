// Shows what the extruded spline hands its generator effect: the copy pass
// as the built-in effect runs it, then one thread that writes the bound
// values and the ends of the copied list into the first positions.

#include "SplinePointRecord.h"

StructuredBuffer<SplinePointRecord> SplineNodeBuffer : SPLINENODEBUFFER;
RWStructuredBuffer<SplinePointRecord> RWSplinePointBuffer : RWSPLINEPOINTBUFFER;
StructuredBuffer<SplinePointRecord> SplinePointBuffer : SPLINEPOINTBUFFER;
RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER;
Texture2D ColourRamp : COLOURRAMP;
SamplerState ProbeSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

int SplinePointOffset : SPLINEPOINTOFFSET;
int NumSplinePoints : NUMSPLINEPOINTS;
int InSplinePointOffset : INSPLINEPOINTOFFSET;
float SplineRadius : SPLINERADIUS;
int NumRadialSegments : NUMRADIALSEGMENTS;
int NumSplineSegments : NUMSPLINESEGMENTS;
float FadeHeadTime : FADEHEADTIME;
float FadeTailTime : FADETAILTIME;
int FadeScale : FADESCALE;
int FadeAlpha : FADEALPHA;
float SplineTailTime : SPLINETAILTIME;
int IsNodeTrail : ISNODETRAIL;
int NumSplines : NUMSPLINES;
int SplineLooping : SPLINELOOPING;
int ColourClones : COLOURCLONES;
float TimeDelta : TIMEDELTA;

[numthreads(64, 1, 1)]
void CSGetSplineNodePoints(uint3 id : SV_DispatchThreadID)
{
    const int i = int(id.x);
    if (i < NumSplinePoints - InSplinePointOffset)
        RWSplinePointBuffer[SplinePointOffset + i] = SplineNodeBuffer[InSplinePointOffset + i];
}

[numthreads(64, 1, 1)]
void CSGenerateVertices(uint3 id : SV_DispatchThreadID)
{
    if (id.x != 0 || id.y != 0)
        return;
    RWPositionBuffer[0] = float4(FadeHeadTime, FadeTailTime, SplineTailTime, SplineLooping);
    RWPositionBuffer[1] = float4(FadeScale, FadeAlpha, IsNodeTrail, NumSplines);
    RWPositionBuffer[2] = float4(NumSplinePoints, SplineRadius, NumRadialSegments, NumSplineSegments);
    RWPositionBuffer[3] = ColourClones != 0 ? ColourRamp.SampleLevel(ProbeSampler, float2(0.5, 0.5), 0)
                                            : float4(-1, -1, -1, -1);
    RWPositionBuffer[4] = float4(SplinePointBuffer[0].startTime, SplinePointBuffer[NumSplinePoints - 1].startTime,
                                 SplinePointBuffer[0].startPosition.x, TimeDelta);
}

technique11 GetSplineNodePoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGetSplineNodePoints())); }
}

technique11 GenerateVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateVertices())); }
}
