// Line distortion: "GenerateLines" picks sparse 4 x 4 cells brighter than a
// threshold and appends a line record for each (clip-space start, signed
// length, hue-shifted colour with alpha); "RenderLines" expands every record
// into a soft quad along the common rotation, blended by its alpha over a
// cleared target. The random tables are bound for substitute effects; these
// passes do not read them.

float LineRotation : LINEROTATION;
float LineAmount : AMOUNT;
float CurrentTime : CURRENTTIME;
float Sparseness : SPARSENESS;
float BrightnessThreshold : BRIGHTNESSTHRESHOLD;
float LineWaveAmount : LINEWAVEAMOUNT;
float LineWidth : LINEWIDTH;
float2 InvViewportSize : INVVIEWPORTSIZE;

Texture2D<float4> InputBuffer : INPUTBUFFER;
Texture2D<float> RandomTable : RANDOMTABLE;
Texture2D<float> RandomTable2 : RANDOMTABLE2;

struct LineRecord
{
    float x;
    float y;
    float length;
    uint colour;
};

AppendStructuredBuffer<LineRecord> RWLineBuffer : RWLINEBUFFER;
StructuredBuffer<LineRecord> LineBuffer : LINEBUFFER;

BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
};
BlendState LineNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState LineNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState LineNoCull { FillMode = SOLID; CullMode = NONE; };

static const float kLineOneOverTwoTo31 = 4.656612873e-10;
static const float kLineOneOverTwoTo30 = 9.313225746e-10;
// Jitters a start by less than 0.005 of clip space.
static const float kLineJitterScale = 2.3283064e-12;
static const float kLineInvSqrt3 = 0.57735027;

// The lattice hash: wrapping 32-bit arithmetic, the top bit cleared.
uint LineHash(uint n)
{
    const uint m = (n << 13) ^ n;
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

uint PackLineColour(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0);
    return b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);
}

float4 UnpackLineColour(uint c)
{
    return float4(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24) / 255.0;
}

[numthreads(8, 8, 1)]
void GenerateLinesCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    InputBuffer.GetDimensions(width, height);
    const uint2 cell = id.xy;
    const uint2 P = cell * 4;
    if (P.x >= width || P.y >= height)
        return;
    const float2 Pf = float2(P);
    const float3 c = InputBuffer.Load(int3(P, 0)).rgb;
    const float n0 = float(LineHash(P.y * 2200u + P.x)) * kLineOneOverTwoTo31;
    const float s = 1.0 / max(Sparseness, 1.0);
    const float p = s * s;
    if (!(dot(c, float3(0.3333, 0.3333, 0.3333)) > BrightnessThreshold) || !(p >= n0))
        return;
    const float f = saturate(4.0 * (1.0 - n0 / p));
    const uint a = cell.x + 2048u * cell.y;
    const uint b = cell.y + 2048u * cell.x;

    const float angle = float(LineHash(7u * a + 1337u)) * kLineOneOverTwoTo30 - 1.0;
    float sn, cs;
    sincos(angle, sn, cs);
    const float m = (1.0 - cs) / 3.0;
    const float3 w = float3(m - sn * kLineInvSqrt3, m + sn * kLineInvSqrt3, m + cs);
    const float3 rotated = float3(dot(c.gbr, w), dot(c.brg, w), dot(c.rgb, w));

    const float coverage = f * float(LineHash(3u * b + 13u));
    if (!(coverage > 214748368.0) || !any(rotated > 0.1))
        return;
    const float alpha = coverage * kLineOneOverTwoTo31;

    float reach = float(LineHash(a)) * kLineOneOverTwoTo30 * LineAmount *
                   (1.0 + LineWaveAmount * (abs(sin(0.01 * Pf.y + CurrentTime)) - 1.0));
    if (LineHash(13u * a + 123121u) > 1073741824u)
        reach = -reach;

    LineRecord record;
    record.x = 2.0 * Pf.x / float(width) - 1.0 + float(LineHash(3u * b + 17u)) * kLineJitterScale;
    record.y = -(2.0 * Pf.y / float(height) - 1.0) + float(LineHash(7u * b + 23u)) * kLineJitterScale;
    record.length = reach;
    record.colour = PackLineColour(float4(rotated, alpha));
    RWLineBuffer.Append(record);
}

struct LinePoint
{
    float4 position : SV_Position;
};

struct LineCorner
{
    float4 position : SV_Position;
    // Along the line and across it, -1..1.
    float2 along : TEXCOORD0;
    float2 start : TEXCOORD1;
    float4 colour : COLOR0;
};

LinePoint RenderLinesVS(uint vertex : SV_VertexID)
{
    LinePoint o;
    o.position = float4(0.0, 0.0, 0.0, 1.0);
    return o;
}

[maxvertexcount(4)]
void RenderLinesGS(point LinePoint input[1], uint record : SV_PrimitiveID, inout TriangleStream<LineCorner> stream)
{
    const LineRecord rec = LineBuffer[record];
    const float theta = LineRotation;
    const float halfWidth = LineWidth * 0.01;
    const float2 across = float2(-cos(theta), sin(theta));
    const float2 direction = float2(sin(theta), cos(theta));
    const float2 S = float2(rec.x, rec.y);
    const float2 E = S + direction * rec.length;
    const float2 corners[4] = {S + across * halfWidth, S - across * halfWidth, E + across * halfWidth,
                               E - across * halfWidth};
    const float2 coordinates[4] = {float2(-1, 1), float2(-1, -1), float2(1, 1), float2(1, -1)};
    const float4 colour = UnpackLineColour(rec.colour);
    for (uint i = 0; i < 4; ++i)
    {
        LineCorner o;
        o.position = float4(corners[i], 0.0, 1.0);
        o.along = coordinates[i];
        o.start = S;
        o.colour = colour;
        stream.Append(o);
    }
}

float4 RenderLinesPS(LineCorner i) : SV_Target
{
    const float a = i.along.x, b = i.along.y;
    const float band = floor((0.5 * b + 0.5) * 10.0);
    const float2 q = i.start + band * 0.005;
    const float n = frac(sin(1000.0 * q.y + q.x) * 43758.5469);
    const float across = 1.0 - b * b;
    const float across2 = across * across;
    const float alpha = n * across2 * across2 * (1.0 - a * a) * i.colour.a;
    return float4(i.colour.rgb, alpha);
}

// The plain copy substitute effects may build on; the node does not run it.
struct LineCopyOut
{
    float4 position : SV_Position;
};

LineCopyOut ApplyDistortVS(float3 position : POSITION)
{
    LineCopyOut o;
    o.position = float4(position.xy, 0.0, 1.0);
    return o;
}

float4 ApplyDistortPS(LineCopyOut i) : SV_Target
{
    return InputBuffer.Load(int3(int2(i.position.xy), 0));
}

technique11 ApplyDistort
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, ApplyDistortVS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyDistortPS()));
        SetBlendState(LineNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(LineNoDepth, 0);
        SetRasterizerState(LineNoCull);
    }
}

technique11 GenerateLines
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateLinesCS())); }
}

technique11 RenderLines
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderLinesVS()));
        SetGeometryShader(CompileShader(gs_5_0, RenderLinesGS()));
        SetPixelShader(CompileShader(ps_5_0, RenderLinesPS()));
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(LineNoDepth, 0);
        SetRasterizerState(LineNoCull);
    }
}
