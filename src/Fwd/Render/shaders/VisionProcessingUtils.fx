// Full-screen image operations of render layers and video-processing nodes.
// One triangle covers the viewport; its vertices come from the vertex index,
// so no geometry is bound.

Texture2D SourceTexture : VISIONSOURCETEXTURE;
// 1 mirrors that axis of the source, 0 keeps it.
float2 SourceFlip : VISIONSOURCEFLIP = float2(0, 0);

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
// Keeps the colour and turns the target's alpha a into 1 - a: the shader
// writes alpha 1, weighted by one minus the alpha already there.
BlendState InvertDestinationAlpha
{
    BlendEnable[0] = TRUE;
    SrcBlend = ZERO; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = INV_DEST_ALPHA; DestBlendAlpha = ZERO; BlendOpAlpha = ADD;
};
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

struct FullScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

FullScreenOut FullScreenVS(uint id : SV_VertexID)
{
    // Texture coordinates (0, 0), (2, 0), (0, 2): the triangle's corners sit
    // at (-1, 1), (3, 1) and (-1, -3), so the viewport is its inner square.
    float2 uv = float2((id << 1) & 2, id & 2);
    FullScreenOut o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0, 1);
    o.uv = uv;
    return o;
}

float4 CopyPS(FullScreenOut i) : SV_Target
{
    return SourceTexture.Sample(LinearClamp, i.uv);
}

float4 CopyAlphaPS(FullScreenOut i) : SV_Target
{
    float alpha = SourceTexture.Sample(LinearClamp, i.uv).a;
    return float4(alpha, alpha, alpha, 1);
}

float4 CopyFlippedPS(FullScreenOut i) : SV_Target
{
    float2 uv = lerp(i.uv, 1.0 - i.uv, SourceFlip);
    return SourceTexture.Sample(LinearClamp, uv);
}

float4 OpaquePS(FullScreenOut i) : SV_Target
{
    return float4(0, 0, 0, 1);
}

Texture2D InputTexture : INPUTTEXTURE;

// An empty texel (alpha 0) takes the mean of its non-empty neighbours, so
// the filled area grows by one texel per pass; filled texels stay.
float4 SpreadGutterPixelsPS(FullScreenOut i) : SV_Target
{
    int2 p = int2(i.position.xy);
    float4 centre = InputTexture.Load(int3(p, 0));
    if (centre.a > 0.0)
        return centre;
    uint width, height;
    InputTexture.GetDimensions(width, height);
    float4 sum = float4(0, 0, 0, 0);
    float count = 0.0;
    for (int dy = -1; dy <= 1; ++dy)
    {
        for (int dx = -1; dx <= 1; ++dx)
        {
            int2 q = p + int2(dx, dy);
            if (q.x < 0 || q.y < 0 || q.x >= int(width) || q.y >= int(height))
                continue;
            float4 s = InputTexture.Load(int3(q, 0));
            if (s.a > 0.0)
            {
                sum += s;
                count += 1.0;
            }
        }
    }
    return count > 0.0 ? sum / count : centre;
}

#define FULL_SCREEN_PASS(ps, blend) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, FullScreenVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 CopyToScreen { FULL_SCREEN_PASS(CopyPS, NoBlend) }
technique11 CopyAlphaToScreen { FULL_SCREEN_PASS(CopyAlphaPS, NoBlend) }
technique11 CopyTarget { FULL_SCREEN_PASS(CopyFlippedPS, NoBlend) }
technique11 InvertAlphaInPlace { FULL_SCREEN_PASS(OpaquePS, InvertDestinationAlpha) }
technique11 SpreadGutterPixels { FULL_SCREEN_PASS(SpreadGutterPixelsPS, NoBlend) }

// Feature points. One thread per cell of CellSize x CellSize pixels picks
// the cell's strongest pixel and appends its position (pixel centre rule:
// the position of pixel (x, y) is (x, y)) when it passes the thresholds, so
// points are at most one per cell.
Texture2D FeatureImage : VISIONFEATUREIMAGE;
Texture2D FeatureEdgeImage : VISIONFEATUREEDGEIMAGE;
uint UseEdgeImage : VISIONUSEEDGEIMAGE = 0;
uint CellSize : VISIONCELLSIZE = 1;
float FeatureThreshold : VISIONFEATURETHRESHOLD = 0.001;
float EdgeThreshold : VISIONEDGETHRESHOLD = 0.1;
AppendStructuredBuffer<float2> RWFeaturePoints : RWVISIONFEATUREPOINTS : register(u0);

static const float3 kLuminance = float3(0.299, 0.587, 0.114);

float LuminanceAt(int2 p, int2 size)
{
    return dot(FeatureImage.Load(int3(clamp(p, int2(0, 0), size - 1), 0)).rgb, kLuminance);
}

float2 GradientAt(int2 p, int2 size)
{
    return 0.5 * float2(LuminanceAt(p + int2(1, 0), size) - LuminanceAt(p - int2(1, 0), size),
                        LuminanceAt(p + int2(0, 1), size) - LuminanceAt(p - int2(0, 1), size));
}

// The smaller eigenvalue of the gradients' structure tensor over the 3 x 3
// block around the pixel.
float CornerStrength(int2 p, int2 size)
{
    float xx = 0.0, xy = 0.0, yy = 0.0;
    for (int y = -1; y <= 1; ++y)
    {
        for (int x = -1; x <= 1; ++x)
        {
            const float2 g = GradientAt(p + int2(x, y), size);
            xx += g.x * g.x;
            xy += g.x * g.y;
            yy += g.y * g.y;
        }
    }
    const float half = 0.5 * (xx + yy);
    const float d = 0.5 * (xx - yy);
    return half - sqrt(d * d + xy * xy);
}

float EdgeStrength(int2 p, int2 size)
{
    if (UseEdgeImage != 0)
        return FeatureEdgeImage.Load(int3(p, 0)).r;
    return length(GradientAt(p, size));
}

[numthreads(8, 8, 1)]
void ExtractCornersCS(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    FeatureImage.GetDimensions(w, h);
    const int2 size = int2(w, h);
    const int2 origin = int2(id.xy) * int(CellSize);
    if (any(origin >= size))
        return;
    float best = FeatureThreshold;
    int2 found = int2(-1, -1);
    for (uint y = 0; y < CellSize; ++y)
    {
        for (uint x = 0; x < CellSize; ++x)
        {
            const int2 p = origin + int2(x, y);
            if (any(p >= size))
                continue;
            const float s = CornerStrength(p, size);
            if (s > best)
            {
                best = s;
                found = p;
            }
        }
    }
    if (found.x >= 0)
        RWFeaturePoints.Append(float2(found));
}

[numthreads(8, 8, 1)]
void ExtractThresholdedPointsCS(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    FeatureImage.GetDimensions(w, h);
    const int2 size = int2(w, h);
    const int2 origin = int2(id.xy) * int(CellSize);
    if (any(origin >= size))
        return;
    float best = EdgeThreshold;
    int2 found = int2(-1, -1);
    for (uint y = 0; y < CellSize; ++y)
    {
        for (uint x = 0; x < CellSize; ++x)
        {
            const int2 p = origin + int2(x, y);
            if (any(p >= size) || !(LuminanceAt(p, size) > FeatureThreshold))
                continue;
            const float s = EdgeStrength(p, size);
            if (s > best)
            {
                best = s;
                found = p;
            }
        }
    }
    if (found.x >= 0)
        RWFeaturePoints.Append(float2(found));
}

technique11 ExtractCorners { pass P0 { SetComputeShader(CompileShader(cs_5_0, ExtractCornersCS())); } }
technique11 ExtractThresholdedPoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, ExtractThresholdedPointsCS())); }
}
