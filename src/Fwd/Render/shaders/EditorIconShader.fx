// The editor's icon models: the material colour shaded by the angle to the
// eye. "ColorNormal" first draws a faint ghost of the parts other geometry
// hides, then the icon itself; "Alpha" draws it once, blended, both faces.
// With USE_DEPTH the icon gives way to the layer's nearer depth instead of
// testing against the bound depth buffer.

int CompileSwitches < string Switch0 = "USE_DEPTH"; > = 0;

float4x4 World : WORLD;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;
float4 MaterialColour : MATERIALCOLOUR = float4(1, 1, 1, 1);
float2 UvScale : UVSCALE = float2(1, 1);
float2 UvOffset : UVOFFSET = float2(0, 0);
float NormalSmoothing : NORMALSMOOTHING = 0;
float3 EyePosition : EYEPOSITION;
float MultiViewOffset : MVOFFSET = 0;
float2 MultiViewScale : MVSCALE = float2(1, 1);
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;

static const float kGhostZScale = 0.05;
static const float kGhostAlpha = 0.15;

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = SRC_ALPHA;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};
DepthStencilState DepthTestNoWrite { DepthEnable = TRUE; DepthWriteMask = ZERO; DepthFunc = LESS; };
DepthStencilState DepthTestWrite { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState CullBack { FillMode = SOLID; CullMode = BACK; };
RasterizerState BothFaces { FillMode = SOLID; CullMode = NONE; };

struct IconIn
{
    float3 position : POSITION;
    float4 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct IconOut
{
    float4 position : SV_Position;
    float3 worldPosition : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float2 uv : TEXCOORD2;
    float4 colour : TEXCOORD3;
    float depth : TEXCOORD4;
};

IconOut Transform(IconIn i, float zScale)
{
    IconOut o;
    float4 world = mul(float4(i.position, 1.0), World);
    o.position = mul(mul(world, View), Projection);
    o.position.z *= zScale;
    o.worldPosition = world.xyz;
    o.normal = mul(i.normal.xyz * 2.0 - 1.0, (float3x3)World);
    o.uv = i.uv * UvScale + UvOffset;
    o.colour = MaterialColour;
    o.depth = o.position.z / o.position.w;
    return o;
}

IconOut GhostVS(IconIn i) { return Transform(i, kGhostZScale); }
IconOut MainVS(IconIn i) { return Transform(i, 1.0); }

float4 Shade(IconOut i, bool frontFace, float alpha)
{
#if USE_DEPTH
    float layerDepth = DepthBufferMS.Load(int2(i.position.xy * MultiViewScale), 0);
    if (layerDepth < i.depth)
        discard;
#endif
    float3 surfaceNormal = normalize(i.normal) * (frontFace ? 1.0 : -1.0);
    float3 faceNormal = normalize(cross(ddx(i.worldPosition), ddy(i.worldPosition)));
    float3 normal = normalize(lerp(faceNormal, surfaceNormal, NormalSmoothing));
    float d = saturate(dot(normal, normalize(EyePosition - i.worldPosition)));
    return float4(i.colour.rgb * (d * d * 0.5 + 0.5), alpha);
}

float4 GhostPS(IconOut i, bool frontFace : SV_IsFrontFace) : SV_Target { return Shade(i, frontFace, kGhostAlpha); }
float4 MainPS(IconOut i, bool frontFace : SV_IsFrontFace) : SV_Target { return Shade(i, frontFace, 1.0); }

technique11 ColorNormal
{
    pass Ghost
    {
        SetVertexShader(CompileShader(vs_5_0, GhostVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, GhostPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(CullBack);
    }
    pass Main
    {
        SetVertexShader(CompileShader(vs_5_0, MainVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, MainPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
#if USE_DEPTH
        SetDepthStencilState(NoDepth, 0);
#else
        SetDepthStencilState(DepthTestWrite, 0);
#endif
        SetRasterizerState(CullBack);
    }
}

technique11 Alpha
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, MainVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, MainPS()));
        SetBlendState(AlphaBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(BothFaces);
    }
}
