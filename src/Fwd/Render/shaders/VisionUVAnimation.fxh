// Packing of UV-animation frames: an image whose red and green hold texture
// coordinates becomes one 32-bit code per texel of an 8-bit RGBA image
// (byte 0 in red up to byte 3 in alpha), and back into a float image.
//
// Values bound by the operations (declared with the other groups' values):
// THRESHOLD (FilterThreshold) the step residuals are rounded to when above
// 0, KERNELWIDTH (KernelWidth) the block side, MODE (FilterMode) and
// NUMRAYS (EdgeNumRays, set: v becomes 1 - v; 2 keeps the block corners'
// v).
//
// MODE 1 stores every texel absolutely: 12 bits of u, 12 bits of v, alpha
// byte 255. Any other MODE predicts within blocks: a texel on both block
// lines (a corner) stores the fractional part of its own coordinates, any
// other texel the difference to the bilinear blend of its block's four
// corners (a corner past the texture counts as 0). The pair is two half
// floats with MODE 0 and the 12-bit code (limited to 0..1) otherwise.
//
// Packer and decoder build the prediction from the same numbers: the corner
// values as they come back out of their stored codes, flipped like every
// other texel when NUMRAYS is set. The residual then also carries the
// corners' own rounding, and a decoded texel is off by no more than its
// residual's rounding.

// The decoder's step of a 12-bit value, slightly below 1 / 4095.
static const float kUVCodeStep = 0.0002442;

uint UVBlockSide()
{
    return max(KernelWidth, 1u);
}

bool UVIsBlockCorner(int2 p)
{
    const int side = int(UVBlockSide());
    return (p.x % side) == 0 && (p.y % side) == 0;
}

uint UVPack12(float2 uv)
{
    const float2 limited = saturate(uv);
    return (uint(limited.y * 4095.0) << 12) | uint(limited.x * 4095.0) | 0xFF000000u;
}

float2 UVUnpack12(uint code)
{
    return float2(code & 0xFFFu, (code >> 12) & 0xFFFu) * kUVCodeStep;
}

uint UVPackHalves(float2 uv)
{
    return (f32tof16(uv.y) << 16) | (f32tof16(uv.x) & 0xFFFFu);
}

float2 UVUnpackHalves(uint code)
{
    return float2(f16tof32(code & 0xFFFFu), f16tof32(code >> 16));
}

// The pair of a block mode as stored, and as the decoder reads it.
uint UVPackPair(float2 uv)
{
    return FilterMode == 0 ? UVPackHalves(uv) : UVPack12(uv);
}

float2 UVUnpackPair(uint code)
{
    return FilterMode == 0 ? UVUnpackHalves(code) : UVUnpack12(code);
}

float4 UVCodeToColour(uint code)
{
    return float4(code & 0xFFu, (code >> 8) & 0xFFu, (code >> 16) & 0xFFu, code >> 24) / 255.0;
}

uint UVColourToCode(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0 + 0.5);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

float2 UVFlipped(float2 uv)
{
    return EdgeNumRays != 0 ? float2(uv.x, 1.0 - uv.y) : uv;
}

// NUMRAYS 2 flips every texel but the block corners, which keep their own
// v (the UV-animation post effect's "Flip V"); the prediction then blends
// unflipped corners, and the decoder needs no flag either way.
static const int kUVFlipKeepsCorners = 2;

float2 UVCornerFlipped(float2 uv)
{
    return EdgeNumRays == kUVFlipKeepsCorners ? uv : UVFlipped(uv);
}

// What a corner stores: the fractional parts of its input, flipped unless
// NUMRAYS keeps the corners.
uint UVCornerCode(int2 q)
{
    return UVPackPair(UVCornerFlipped(frac(InputTexture.Load(int3(q, 0)).rg)));
}

// The corners of the texel's block, their order (left top, right top, left
// bottom, right bottom), and the texel's place between them.
int2 UVBlockCorner(int2 p, int k)
{
    const int side = int(UVBlockSide());
    return (p / side) * side + int2(k & 1, k >> 1) * side;
}

float2 UVBlockPlace(int2 p)
{
    const int side = int(UVBlockSide());
    return float2(p % side) / float(side);
}

float2 UVBlend(float2 corners[4], float2 f)
{
    return lerp(lerp(corners[0], corners[1], f.x), lerp(corners[2], corners[3], f.x), f.y);
}

bool UVInside(int2 q, int2 size)
{
    return all(q < size);
}

float2 UVPackedCornerValue(int2 q)
{
    return UVUnpackPair(UVCornerCode(q));
}

float2 UVDecodedCornerValue(int2 q)
{
    return UVUnpackPair(UVColourToCode(InputTexture.Load(int3(q, 0))));
}

// Halves go to the even neighbour.
float UVRoundHalfEven(float x)
{
    const float f = floor(x);
    const float d = x - f;
    if (d > 0.5)
        return f + 1.0;
    if (d < 0.5)
        return f;
    return fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

float4 CompressUVAnimationPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float2 uv = UVFlipped(saturate(InputTexture.Load(int3(p, 0)).rg));
    if (FilterMode == 1)
        return UVCodeToColour(UVPack12(uv));
    if (UVIsBlockCorner(p))
        return UVCodeToColour(UVCornerCode(p));
    const int2 size = InputSize();
    float2 corners[4];
    [unroll] for (int k = 0; k < 4; ++k)
    {
        const int2 q = UVBlockCorner(p, k);
        corners[k] = float2(0, 0);
        if (UVInside(q, size))
            corners[k] = UVPackedCornerValue(q);
    }
    float2 residual = uv - UVBlend(corners, UVBlockPlace(p));
    if (FilterThreshold > 0.0)
        residual = float2(UVRoundHalfEven(residual.x / FilterThreshold),
                          UVRoundHalfEven(residual.y / FilterThreshold)) * FilterThreshold;
    return UVCodeToColour(UVPackPair(residual));
}

float4 DecompressUVAnimationPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const uint code = UVColourToCode(InputTexture.Load(int3(p, 0)));
    if (FilterMode == 1)
        return float4(saturate(UVUnpack12(code)), 0, 1);
    const float2 pair = UVUnpackPair(code);
    if (UVIsBlockCorner(p))
        return float4(saturate(pair), 0, 1);
    const int2 size = InputSize();
    float2 corners[4];
    [unroll] for (int k = 0; k < 4; ++k)
    {
        const int2 q = UVBlockCorner(p, k);
        corners[k] = float2(0, 0);
        if (UVInside(q, size))
            corners[k] = UVDecodedCornerValue(q);
    }
    return float4(saturate(pair + UVBlend(corners, UVBlockPlace(p))), 0, 1);
}

technique11 CompressUVAnimation { FULL_SCREEN_PASS(CompressUVAnimationPS, NoBlend) }
technique11 DecompressUVAnimation { FULL_SCREEN_PASS(DecompressUVAnimationPS, NoBlend) }
