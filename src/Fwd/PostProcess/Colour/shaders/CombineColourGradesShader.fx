// Colour-grade combination: an identity colour image (the volume table's
// 32 slices tiled 8 x 4, or 1024 grey levels in 32 x 32), graded by the
// node's children, is copied by compute into a 32 x 32 x 32 volume or a
// 1024 x 1 table, and every layer pixel is looked up in it, point-sampled.
// The blend amount is one scalar: no blend mode and no channel mask.

float BlendAmount : BLENDAMOUNT = 1.0;
float MaxRange : MAXRANGE = 1.0;
float InvMaxRange : INVMAXRANGE = 1.0;
float InvLutSize : INVLUTSIZE = 0.032258064;
int LutSize : LUTSIZE = 32;
int LutTilesX : LUTTILESX = 8;
int LutTilesY : LUTTILESY = 4;

Texture2D<float4> InputBuffer : INPUTBUFFER;
Texture2D<float4> ColourRenderTarget : COLOURRENDERTARGET;
Texture3D<float4> CubeLut3DTexture : CUBELUT3DTEXTURE;
Texture2D<float4> CubeLut1DTexture : CUBELUT1DTEXTURE;
RWTexture3D<float4> RWCubeLut3DTexture : RWCUBELUT3DTEXTURE;
RWTexture2D<float4> RWCubeLut1DTexture : RWCUBELUT1DTEXTURE;

static const float3 kLuminanceWeights = float3(0.3086, 0.6094, 0.082);

BlendState CombineNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState CombineNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState CombineNoCull { FillMode = SOLID; CullMode = NONE; };

struct CombineVertexIn
{
    float3 position : POSITION;
};

struct CombineVertexOut
{
    float4 position : SV_Position;
};

// The shared quad and full-screen triangle come in clip space.
CombineVertexOut CombineVS(CombineVertexIn i)
{
    CombineVertexOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    return o;
}

// Tile t of the image holds blue level t; inside it x and y are red and
// green.
float4 InitialiseColourTargetPS(CombineVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const int tile = LutSize;
    const float3 level = float3(p.x % tile, p.y % tile, (p.y / tile) * LutTilesX + p.x / tile);
    return float4(level * InvLutSize * MaxRange, 1.0);
}

float4 InitialiseColourTarget1DPS(CombineVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float grey = float(p.y * LutTilesX + p.x) * InvLutSize * MaxRange;
    return float4(grey, grey, grey, 1.0);
}

[numthreads(4, 4, 4)] void CreateColourLookupCS(uint3 id : SV_DispatchThreadID)
{
    const uint tile = uint(LutSize);
    const uint tilesX = uint(LutTilesX);
    const int2 texel = int2((id.z % tilesX) * tile + id.x, (id.z / tilesX) * tile + id.y);
    RWCubeLut3DTexture[id] = ColourRenderTarget.Load(int3(texel, 0));
}

[numthreads(64, 1, 1)] void CreateColourLookup1DCS(uint3 id : SV_DispatchThreadID)
{
    const uint tilesX = uint(LutTilesX);
    const int2 texel = int2(id.x % tilesX, id.x / tilesX);
    RWCubeLut1DTexture[uint2(id.x, 0)] = ColourRenderTarget.Load(int3(texel, 0));
}

// The entry a point sample with clamping picks: min(floor(n c), n - 1).
int3 CombineEntry(float3 c, int n)
{
    return min(int3(floor(float(n) * c)), int3(n - 1, n - 1, n - 1));
}

float4 ApplyLut3DPS(CombineVertexOut i) : SV_Target
{
    const float4 s = InputBuffer.Load(int3(int2(i.position.xy), 0));
    const float3 c = saturate(s.rgb * InvMaxRange);
    const float3 l = CubeLut3DTexture.Load(int4(CombineEntry(c, 32), 0)).rgb;
    return float4(s.rgb + BlendAmount * (l - s.rgb), s.a);
}

float4 ApplyLut1DPS(CombineVertexOut i) : SV_Target
{
    const float4 s = InputBuffer.Load(int3(int2(i.position.xy), 0));
    const float y = dot(saturate(s.rgb * InvMaxRange), kLuminanceWeights);
    const int entry = min(int(floor(1024.0 * y)), 1023);
    const float3 l = CubeLut1DTexture.Load(int3(entry, 0, 0)).rgb;
    return float4(s.rgb + BlendAmount * (l - s.rgb), s.a);
}

#define COMBINE_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, CombineVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(CombineNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(CombineNoDepth, 0); \
        SetRasterizerState(CombineNoCull); \
    }

technique11 InitialiseColourTarget { COMBINE_PASS(InitialiseColourTargetPS) }
technique11 InitialiseColourTarget1D { COMBINE_PASS(InitialiseColourTarget1DPS) }
technique11 CreateColourLookup { pass p0 { SetComputeShader(CompileShader(cs_5_0, CreateColourLookupCS())); } }
technique11 CreateColourLookup1D { pass p0 { SetComputeShader(CompileShader(cs_5_0, CreateColourLookup1DCS())); } }
technique11 ApplyLut3D { COMBINE_PASS(ApplyLut3DPS) }
technique11 ApplyLut1D { COMBINE_PASS(ApplyLut1DPS) }
