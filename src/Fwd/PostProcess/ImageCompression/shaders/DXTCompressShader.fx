// Block compression on the GPU. A copy pass brings the source into an 8-bit
// RGBA target whose sides are multiples of 4; one compute thread then encodes
// one 4 x 4 block of it into a 64-bit (BC1, BC4) or 128-bit (BC3) integer
// texel, which the caller copies into the block-compressed texture.

float DXT1AlphaThreshold : DXT1ALPHATHRESHOLD = -1.0;

// The 16 x 16 ordered-dither (Bayer) matrix B, B1 = (0) and
// B2n = [[4Bn, 4Bn + 2], [4Bn + 3, 4Bn + 1]], stored transposed: element
// x * 16 + y holds B[y][x].
uint OrderedDitherMatrix[256] =
{
    0, 192, 48, 240, 12, 204, 60, 252, 3, 195, 51, 243, 15, 207, 63, 255,
    128, 64, 176, 112, 140, 76, 188, 124, 131, 67, 179, 115, 143, 79, 191, 127,
    32, 224, 16, 208, 44, 236, 28, 220, 35, 227, 19, 211, 47, 239, 31, 223,
    160, 96, 144, 80, 172, 108, 156, 92, 163, 99, 147, 83, 175, 111, 159, 95,
    8, 200, 56, 248, 4, 196, 52, 244, 11, 203, 59, 251, 7, 199, 55, 247,
    136, 72, 184, 120, 132, 68, 180, 116, 139, 75, 187, 123, 135, 71, 183, 119,
    40, 232, 24, 216, 36, 228, 20, 212, 43, 235, 27, 219, 39, 231, 23, 215,
    168, 104, 152, 88, 164, 100, 148, 84, 171, 107, 155, 91, 167, 103, 151, 87,
    2, 194, 50, 242, 14, 206, 62, 254, 1, 193, 49, 241, 13, 205, 61, 253,
    130, 66, 178, 114, 142, 78, 190, 126, 129, 65, 177, 113, 141, 77, 189, 125,
    34, 226, 18, 210, 46, 238, 30, 222, 33, 225, 17, 209, 45, 237, 29, 221,
    162, 98, 146, 82, 174, 110, 158, 94, 161, 97, 145, 81, 173, 109, 157, 93,
    10, 202, 58, 250, 6, 198, 54, 246, 9, 201, 57, 249, 5, 197, 53, 245,
    138, 74, 186, 122, 134, 70, 182, 118, 137, 73, 185, 121, 133, 69, 181, 117,
    42, 234, 26, 218, 38, 230, 22, 214, 41, 233, 25, 217, 37, 229, 21, 213,
    170, 106, 154, 90, 166, 102, 150, 86, 169, 105, 153, 89, 165, 101, 149, 85
};

// The 4 x 4 Bayer matrix; kept for replacement effects, read by no pass here.
int ThresholdMap4x4[16] = { 0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5 };

Texture2D<float4> InputTexture : INPUTTEXTURE;
Texture2D<float4> DXTTexture : DXTTEXTURE;
Texture2D<uint4> BlockTexture : BLOCKTEXTURE;
RWTexture2D<uint2> RWOutputTexture : OUTPUTTEXTURE;
RWTexture2D<uint4> RWOutputDXT5Texture : OUTPUTDXT5TEXTURE;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

// ---- Draw passes ------------------------------------------------------------------

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

float4 QuadVS(QuadIn i) : SV_Position
{
    return float4(i.position.xy, 0.0, 1.0);
}

// The source texel at the pixel; pixels past the source read 0.
float4 SourceTexel(float4 position)
{
    const int2 p = int2(position.xy);
    uint width, height;
    InputTexture.GetDimensions(width, height);
    if (uint(p.x) >= width || uint(p.y) >= height)
        return float4(0.0, 0.0, 0.0, 0.0);
    return InputTexture.Load(int3(p, 0));
}

float4 CopySourcesPS(float4 position : SV_Position) : SV_Target
{
    return SourceTexel(position);
}

// Scaled YCoCg: the chroma pair in red and green around 128/255, the luma in
// alpha, where the block's separate alpha encoding keeps it sharpest.
float4 CopySourcesHapQPS(float4 position : SV_Position) : SV_Target
{
    const float3 c = SourceTexel(position).rgb;
    const float kHalf = 0.501960814;
    return float4((2.0 * c.r - 2.0 * c.b) / 4.0 + kHalf, (2.0 * c.g - c.r - c.b) / 4.0 + kHalf, 0.0,
                  (c.r + 2.0 * c.g + c.b) / 4.0);
}

// The decoded block texel at the pixel.
float4 CopyToOutputPS(float4 position : SV_Position) : SV_Target
{
    return DXTTexture.Load(int3(int2(position.xy), 0));
}

// ---- The colour block (BC1) -------------------------------------------------------

static const float3 kLevels565 = float3(31.0, 63.0, 31.0);
static const float kTwoThirds = 0.666666;
static const float kOneThird = 0.33333;

// The block's dithered, quantised colours in 5:6:5 integer units.
static float3 s_q[16];
static bool s_anyTransparent;
static float s_value[16];

void LoadColours(uint2 block)
{
    s_anyTransparent = false;
    [unroll] for (uint i = 0; i < 16; ++i)
    {
        const uint2 p = block * 4 + uint2(i % 4, i / 4);
        const float4 c = InputTexture.Load(int3(p, 0));
        const float d = float(OrderedDitherMatrix[(p.x % 16) * 16 + (p.y % 16)]) / 256.0 - 0.5;
        // Round half to even.
        s_q[i] = round(c.rgb * kLevels565 + d);
        s_anyTransparent = s_anyTransparent || c.a < DXT1AlphaThreshold;
    }
}

float SquaredLength(float3 v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// The sum over the block of each colour's distance to the nearest of the
// four palette entries of the endpoints.
float PaletteError(float3 e0, float3 e1)
{
    const float3 p2 = kTwoThirds * e0 + kOneThird * e1;
    const float3 p3 = kOneThird * e0 + kTwoThirds * e1;
    float total = 0.0;
    [unroll] for (uint i = 0; i < 16; ++i)
    {
        const float3 q = s_q[i];
        const float nearest = min(min(sqrt(SquaredLength(q - e0)), sqrt(SquaredLength(q - e1))),
                                  min(sqrt(SquaredLength(q - p2)), sqrt(SquaredLength(q - p3))));
        total += nearest;
    }
    return total;
}

// Candidate endpoints along the colours' principal axis: the colours with
// the greatest and the least projection on it (the first on ties).
void PrincipalAxisEndpoints(float3 boxMax, float3 boxMin, out float3 e0, out float3 e1)
{
    float3 mean = float3(0.0, 0.0, 0.0);
    [unroll] for (uint i = 0; i < 16; ++i)
        mean += s_q[i] / kLevels565;
    mean = mean / 16.0;
    float3 diagonal = float3(0.0, 0.0, 0.0);
    float3 cross = float3(0.0, 0.0, 0.0); // xy, xz, yz
    [unroll] for (uint j = 0; j < 16; ++j)
    {
        const float3 d = s_q[j] / kLevels565 - mean;
        diagonal += d * d;
        cross += float3(d.x * d.y, d.x * d.z, d.y * d.z);
    }
    float3 v = (boxMax - boxMin) / kLevels565;
    [unroll] for (uint k = 0; k < 4; ++k)
        v = float3(diagonal.x * v.x + cross.x * v.y + cross.y * v.z, cross.x * v.x + diagonal.y * v.y + cross.z * v.z,
                   cross.y * v.x + cross.z * v.y + diagonal.z * v.z);
    if (sqrt(SquaredLength(v)) < 0.01)
        v = float3(0.299, 0.587, 0.114);
    uint greatest = 0, least = 0;
    float high = dot(s_q[0] / kLevels565, v), low = high;
    [unroll] for (uint m = 1; m < 16; ++m)
    {
        const float projection = dot(s_q[m] / kLevels565, v);
        if (projection > high)
        {
            high = projection;
            greatest = m;
        }
        if (projection < low)
        {
            low = projection;
            least = m;
        }
    }
    e0 = s_q[greatest];
    e1 = s_q[least];
}

uint Pack565(float3 q)
{
    return (uint(q.r) << 11) | (uint(q.g) << 5) | uint(q.b);
}

// Indices of the block against a palette of `count` entries, each colour
// matched after the Floyd-Steinberg share of its neighbours' errors within
// the block; `error` gets the sum of the squared errors. The higher index
// wins a tie.
uint DiffusedIndices(float3 p0, float3 p1, float3 p2, float3 p3, uint count, out float error)
{
    float3 e[16];
    uint indices = 0;
    error = 0.0;
    [unroll] for (uint i = 0; i < 16; ++i)
    {
        const uint x = i % 4, y = i / 4;
        const float3 zero = float3(0.0, 0.0, 0.0);
        const float3 left = x > 0 ? e[i - 1] : zero;
        const float3 aboveRight = (x < 3 && y > 0) ? e[i - 3] : zero;
        const float3 above = y > 0 ? e[i - 4] : zero;
        const float3 aboveLeft = (x > 0 && y > 0) ? e[i - 5] : zero;
        const float3 t = s_q[i] + (7.0 * left + 3.0 * aboveRight + 5.0 * above + 1.0 * aboveLeft) / 16.0;
        uint best = 0;
        float3 chosen = p0;
        float bestDistance = SquaredLength(t - p0);
        float d = SquaredLength(t - p1);
        if (d <= bestDistance) { best = 1; chosen = p1; bestDistance = d; }
        d = SquaredLength(t - p2);
        if (d <= bestDistance) { best = 2; chosen = p2; bestDistance = d; }
        if (count > 3)
        {
            d = SquaredLength(t - p3);
            if (d <= bestDistance) { best = 3; chosen = p3; bestDistance = d; }
        }
        e[i] = s_q[i] - chosen;
        error += SquaredLength(e[i]);
        indices |= best << (2 * i);
    }
    return indices;
}

// The block of the colours loaded; three-colour mode allowed or not.
uint2 EncodeColourBlock(bool allowThreeColour)
{
    float3 boxMax = s_q[0], boxMin = s_q[0];
    [unroll] for (uint i = 1; i < 16; ++i)
    {
        boxMax = max(boxMax, s_q[i]);
        boxMin = min(boxMin, s_q[i]);
    }
    float3 axisMax, axisMin;
    PrincipalAxisEndpoints(boxMax, boxMin, axisMax, axisMin);
    const bool box = PaletteError(boxMax, boxMin) < PaletteError(axisMax, axisMin);
    float3 a = box ? boxMax : axisMax;
    float3 b = box ? boxMin : axisMin;
    uint packedA = Pack565(a), packedB = Pack565(b);
    const bool aFirst = packedA >= packedB;
    const float3 c0 = aFirst ? a : b, c1 = aFirst ? b : a;
    const uint colour0 = aFirst ? packedA : packedB, colour1 = aFirst ? packedB : packedA;

    float error4;
    const uint indices4 = DiffusedIndices(c0, c1, kTwoThirds * c0 + kOneThird * c1, kOneThird * c0 + kTwoThirds * c1,
                                          4, error4);
    if (!allowThreeColour)
        return uint2(colour0 | (colour1 << 16), indices4);
    float error3;
    const uint indices3 = DiffusedIndices(c1, c0, (c0 + c1) * 0.5, c0, 3, error3);
    if (!s_anyTransparent && error4 < error3 && colour0 != colour1)
        return uint2(colour0 | (colour1 << 16), indices4);
    return uint2(colour1 | (colour0 << 16), indices3);
}

// ---- The single-channel block (BC4, and BC3's alpha) ------------------------------

void LoadChannel(uint2 block, uint channel)
{
    [unroll] for (uint i = 0; i < 16; ++i)
    {
        const float4 c = InputTexture.Load(int3(block * 4 + uint2(i % 4, i / 4), 0));
        s_value[i] = saturate(channel == 0 ? c.r : c.a);
    }
}

uint2 EncodeValueBlock()
{
    float high = s_value[0], low = s_value[0];
    [unroll] for (uint i = 1; i < 16; ++i)
    {
        high = max(high, s_value[i]);
        low = min(low, s_value[i]);
    }
    // The palette is {a0, a1, (6a0 + a1) / 7, ..., (a0 + 6a1) / 7}; the values
    // are matched at seven times their scale, where every entry is a whole
    // number, so that a tie between equal entries stays a tie.
    const float a0 = floor(255.0 * high + 0.5), a1 = floor(255.0 * low + 0.5);
    float palette[8];
    palette[0] = 7.0 * a0;
    palette[1] = 7.0 * a1;
    [unroll] for (uint k = 1; k < 7; ++k)
        palette[k + 1] = float(7 - k) * a0 + float(k) * a1;

    uint low32 = 0, high32 = 0;
    [unroll] for (uint j = 0; j < 16; ++j)
    {
        const float v = 7.0 * (255.0 * s_value[j]);
        uint best = 0;
        float bestDistance = abs(v - palette[0]);
        [unroll] for (uint e = 1; e < 8; ++e)
        {
            const float d = abs(v - palette[e]);
            if (d <= bestDistance)
            {
                best = e;
                bestDistance = d;
            }
        }
        const uint bit = 16 + 3 * j;
        if (bit + 3 <= 32)
            low32 |= best << bit;
        else if (bit >= 32)
            high32 |= best << (bit - 32);
        else
        {
            low32 |= best << bit;
            high32 |= best >> (32 - bit);
        }
    }
    // Eight-value mode needs the first endpoint above the second.
    uint byte0 = uint(floor(255.0 * high)), byte1 = uint(floor(255.0 * low));
    if (byte0 == byte1)
    {
        if (byte0 == 255)
            byte1 = 254;
        else
            byte0 = byte0 + 1;
    }
    return uint2(low32 | byte0 | (byte1 << 8), high32);
}

// ---- Compute passes ---------------------------------------------------------------

[numthreads(8, 8, 1)]
void DXT1CompressCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    RWOutputTexture.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    LoadColours(id.xy);
    RWOutputTexture[id.xy] = EncodeColourBlock(true);
}

[numthreads(8, 8, 1)]
void BC4CompressCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    RWOutputTexture.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    LoadChannel(id.xy, 0);
    RWOutputTexture[id.xy] = EncodeValueBlock();
}

[numthreads(8, 8, 1)]
void DXT5CompressCS(uint3 id : SV_DispatchThreadID)
{
    uint width, height;
    RWOutputDXT5Texture.GetDimensions(width, height);
    if (id.x >= width || id.y >= height)
        return;
    LoadChannel(id.xy, 3);
    const uint2 alpha = EncodeValueBlock();
    LoadColours(id.xy);
    s_anyTransparent = false;
    RWOutputDXT5Texture[id.xy] = uint4(alpha, EncodeColourBlock(false));
}

#define DRAW_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

#define COMPUTE_PASS(cs) \
    pass p0 { SetComputeShader(CompileShader(cs_5_0, cs())); }

technique11 CopyToOutput { DRAW_PASS(CopyToOutputPS) }
technique11 DXT1Compress { COMPUTE_PASS(DXT1CompressCS) }
technique11 DXT5Compress { COMPUTE_PASS(DXT5CompressCS) }
technique11 BC4Compress { COMPUTE_PASS(BC4CompressCS) }
technique11 CopySources { DRAW_PASS(CopySourcesPS) }
technique11 CopySourcesHapQ { DRAW_PASS(CopySourcesHapQPS) }
