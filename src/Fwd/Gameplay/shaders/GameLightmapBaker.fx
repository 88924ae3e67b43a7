// The gameplay light baker's lightmap passes: the accumulated samples are
// averaged and stored as LogLuv in an RGBA8 lightmap (texels no triangle
// covers take the weighted mean of covered neighbours within five texels),
// and the overlay decodes the lightmap back to colour.

Texture2D<float4> ResultTarget : RESULTTARGET;
float4 VisualisePosition : VISUALISEPOSITION = float4(0.665, 1.1822222, -0.5, -0.5);

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut FullTargetVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

QuadOut OverlayVS(QuadIn i)
{
    QuadOut o;
    float2 q = float2(i.uv.x, 1.0 - i.uv.y);
    o.position = float4(VisualisePosition.xy * q + VisualisePosition.zw, 0.5, 1.0);
    o.uv = i.uv;
    return o;
}

// Texels beyond this distance lend an uncovered texel nothing.
static const int kFillReach = 5;

float3 AveragedColour(int2 texel)
{
    uint width, height;
    ResultTarget.GetDimensions(width, height);
    float4 a = ResultTarget.Load(int3(texel, 0));
    if (a.w > 0.5)
        return a.rgb / (a.w + 1e-7);
    float3 sum = 0;
    float weights = 0;
    for (int dy = -kFillReach; dy <= kFillReach; ++dy)
    {
        for (int dx = -kFillReach; dx <= kFillReach; ++dx)
        {
            int2 p = texel + int2(dx, dy);
            if (p.x < 0 || p.y < 0 || p.x >= int(width) || p.y >= int(height))
                continue;
            float4 n = ResultTarget.Load(int3(p, 0));
            if (n.w > 0.001)
            {
                float w = 1.0 / (1.0 + float(dx * dx + dy * dy));
                sum += n.rgb / n.w * w;
                weights += w;
            }
        }
    }
    return weights < 0.001 ? float3(0, 0, 0) : sum / (weights + 1e-5);
}

float4 EncodeLogLuv(float3 rgb)
{
    float3 xyz = max(float3(dot(float3(0.2209, 0.1138, 0.0102), rgb), dot(float3(0.3390, 0.6780, 0.1130), rgb),
                            dot(float3(0.4184, 0.7319, 0.2969), rgb)),
                     1e-6);
    float4 o;
    o.rg = xyz.xy / xyz.z;
    float le = 2.0 * log2(xyz.y) + 127.0;
    o.a = frac(le);
    o.b = (le - floor(o.a * 255.0) / 255.0) / 255.0;
    return o;
}

float3 DecodeLogLuv(float4 v)
{
    float le = v.b * 255.0 + v.a;
    float y = exp2((le - 127.0) / 2.0);
    float3 xyz = float3(v.r * y / v.g, y, y / v.g);
    float3 rgb = float3(dot(float3(6.0013, -1.3320, 0.3007), xyz), dot(float3(-2.7000, 3.1029, -1.0880), xyz),
                        dot(float3(-1.7995, -5.7720, 5.6268), xyz));
    return max(rgb, 0);
}

float4 UpdateLightmapPS(QuadOut i) : SV_Target
{
    return EncodeLogLuv(AveragedColour(int2(i.position.xy)));
}

float4 VisualiseLightmapPS(QuadOut i) : SV_Target
{
    uint width, height;
    ResultTarget.GetDimensions(width, height);
    int2 texel = min(int2(i.uv * float2(width, height)), int2(width, height) - 1);
    return float4(DecodeLogLuv(ResultTarget.Load(int3(texel, 0))), 1.0);
}

technique11 UpdateLightmapTexture
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FullTargetVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, UpdateLightmapPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

technique11 VisualiseLightMaps
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, OverlayVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualiseLightmapPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
