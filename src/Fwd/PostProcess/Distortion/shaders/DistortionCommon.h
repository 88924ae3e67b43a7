// What the two glitch effects share: the vertex of the strip plane (its
// clip position as a texture coordinate), the samplers and states, and the
// mask factor, which takes the shift away where the mask is dark.
#ifndef HALVENMARK_DISTORTION_COMMON_H
#define HALVENMARK_DISTORTION_COMMON_H

Texture2D<float> RandomTable : RANDOMTABLE;
Texture2D<float4> MaskImage : MASKIMAGE;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; };

// The texture coordinate of a strip-plane vertex, (0, 0) at the top left.
float2 StripCoordinate(float3 position)
{
    return float2(0.5 * position.x + 0.5, 0.5 - 0.5 * position.y);
}

// The tables are read texel by texel and filtered here: a texture takes
// one sampler per stage, and the effects read the same table wrapped,
// clamped and unfiltered.
static const int RANDOM_TABLE_SIZE = 1024;

int RandomTableIndex(int i, bool wrap)
{
    return wrap ? ((i % RANDOM_TABLE_SIZE) + RANDOM_TABLE_SIZE) % RANDOM_TABLE_SIZE
                : clamp(i, 0, RANDOM_TABLE_SIZE - 1);
}

// The two texels a filtered read at x blends, and the weight of the second.
int2 RandomTableTexels(float x, bool wrap, out float weight)
{
    const float f = x * float(RANDOM_TABLE_SIZE) - 0.5;
    const float first = floor(f);
    weight = f - first;
    return int2(RandomTableIndex(int(first), wrap), RandomTableIndex(int(first) + 1, wrap));
}

float RandomTableLinear(float x, bool wrap)
{
    float w;
    const int2 i = RandomTableTexels(x, wrap, w);
    return lerp(RandomTable.Load(int3(i.x, 0, 0)), RandomTable.Load(int3(i.y, 0, 0)), w);
}

float RandomTablePointWrap(float x)
{
    return RandomTable.Load(int3(RandomTableIndex(int(floor(x * float(RANDOM_TABLE_SIZE))), true), 0, 0));
}

// 1 without a mask; with one, the squared length of `grey` (0 where black).
float MaskFactor(float maskAmount, float greySquared)
{
    return 1.0 + maskAmount * (greySquared - 1.0);
}

#endif
