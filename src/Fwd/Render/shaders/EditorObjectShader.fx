// The editor's overlay shapes: lines with a colour per vertex, solid shapes
// in one colour, the endless grid plane, and solid shapes that give way to
// the layer's nearer depth per sample. Every technique blends by alpha,
// adding the alphas, and draws both faces.

float4x4 World : WORLD;
float4x4 WorldView : WORLDVIEW;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 ViewInverse : VIEWINVERSE;
float2 InvViewportSize : INVVIEWPORTSIZE;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float4 ConeColour : CONECOLOUR = float4(1, 1, 1, 1);
// The left edge of the current view in the target, in pixels (told to the
// shapes, which do not need it), and the layer depth's size over the
// viewport's.
float MultiViewOffset : MVOFFSET = 0;
float2 MultiViewScale : MVSCALE = float2(1, 1);
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;

BlendState AlphaBlend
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
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState BothFaces { FillMode = SOLID; CullMode = NONE; };

struct LineIn
{
    float3 position : POSITION;
    float4 colour : TEXCOORD0;
};

struct ColourOut
{
    float4 position : SV_Position;
    float4 colour : TEXCOORD0;
};

ColourOut LinesVS(LineIn i)
{
    ColourOut o;
    o.position = mul(float4(i.position, 1.0), WorldViewProjection);
    o.colour = i.colour;
    return o;
}

float4 ColourPS(ColourOut i) : SV_Target
{
    return i.colour;
}

ColourOut SolidVS(float3 position : POSITION)
{
    ColourOut o;
    o.position = mul(float4(position, 1.0), WorldViewProjection);
    o.colour = ConeColour;
    return o;
}

// ---- The grid plane ----------------------------------------------------------

float4 GridPlaneVS(float3 position : POSITION) : SV_Position
{
    return float4(position.xy, 0.0, 1.0);
}

// Lines where 4u or 4v is a whole number plus a half, about a pixel wide,
// fading out where the cells shrink below about two pixels.
float4 GridPlanePS(float4 pixel : SV_Position) : SV_Target
{
    float2 uv = floor(pixel.xy) * InvViewportSize;
    float2 device = float2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
    float3 viewDirection = normalize(float3(device * InverseProjectionScale, 1.0));
    float3 direction = mul(viewDirection, (float3x3)ViewInverse);
    float3 origin = ViewInverse[3].xyz;

    float3 planePoint = World[3].xyz;
    float3 normal = World[2].xyz;
    float facing = dot(direction, normal);
    float t = facing != 0.0 ? dot(planePoint - origin, normal) / facing : -1.0;
    if (t <= 0.0)
        discard;
    float3 hit = origin + direction * t;
    float2 grid = float2(dot(hit, normalize(World[0].xyz)), dot(hit, normalize(World[1].xyz))) * 4.0;

    float2 f = frac(grid);
    float2 width = max(abs(ddx(grid)), abs(ddy(grid)));
    float2 lineIntensity = 1.0 - saturate(abs(f - 0.5) / max(width, 1e-6) - 0.5);
    float cellShrink = max(length(ddx(grid)), length(ddy(grid)));
    float intensity = max(lineIntensity.x, lineIntensity.y) * (1.0 - saturate((cellShrink - 0.5) * 0.5));
    return float4(ConeColour.rgb, ConeColour.a * intensity);
}

// ---- Solid shapes behind the layer's depth -------------------------------------

struct SoftOut
{
    float4 position : SV_Position;
    float4 colour : TEXCOORD0;
};

float4 SolidSoftZPS(SoftOut i, uint sampleIndex : SV_SampleIndex) : SV_Target
{
    int2 pixel = int2(i.position.xy * MultiViewScale);
    float layerDepth = DepthBufferMS.Load(pixel, sampleIndex);
    if (layerDepth < i.position.z)
        discard;
    return i.colour;
}

technique11 RenderLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, LinesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ColourPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(BothFaces);
    }
}

technique11 RenderSolid
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SolidVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ColourPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(BothFaces);
    }
}

technique11 RenderGridPlane
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, GridPlaneVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, GridPlanePS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(BothFaces);
    }
}

technique11 RenderSolidSoftZ
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, SolidVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, SolidSoftZPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(BothFaces);
    }
}
