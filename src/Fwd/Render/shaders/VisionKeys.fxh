// Colour keys, depth keys, region masks and colour bounds.
//
// c is the input pixel read unfiltered; colour distances are Euclidean over
// red, green and blue. Depth limits come from THRESHOLD (near) and
// EDGETHRESHOLD (far) as (x 32000 + 3200) / 32768. A bounds value is
// (min x, min y, max x, max y) in image texture coordinates; empty is
// (2, 2, -1, -1).

float2 KeyColourSampleOffset : COLOURSAMPLEOFFSET = float2(0, 0);
// The edge repair's limit by the pixel itself (KeyEdgeConfidence): 0 its
// own alpha, 1 whether its alpha is decided (within 0.1 of 0 or 1).
int KeyConfidenceRule : CONFIDENCERULE = 0;
Texture2D KeyDepthFloatTexture : DEPTHFLOATTEXTURE;
Texture2D KeyBoundsTexture : BOUNDSTEXTURE;

static const float4 kEmptyBounds = float4(2.0, 2.0, -1.0, -1.0);

float KeyDepthLimit(float x)
{
    return (x * 32000.0 + 3200.0) / 32768.0;
}

float4 KeyPixel(FullScreenOut input)
{
    return InputTexture.Load(int3(int2(input.position.xy), 0));
}

// Hue (0..1 from red through green and blue), max - min, max.
float3 KeyRGBToHSV(float3 c)
{
    const float hi = max(c.r, max(c.g, c.b));
    const float lo = min(c.r, min(c.g, c.b));
    const float d = hi - lo;
    if (!(d > 0.0))
        return float3(0.0, 0.0, hi);
    float h;
    if (c.r > c.g && c.r > c.b)
        h = (c.g - c.b) / d;
    else if (c.g > c.b)
        h = (c.b - c.r) / d + 2.0;
    else
        h = (c.r - c.g) / d + 4.0;
    return float3(frac(h / 6.0 + 1.0), hi > 0.0 ? d : 0.0, hi);
}

float KeyHSVDistance(float3 c)
{
    const float3 e = saturate(abs(KeyRGBToHSV(c) - Colour0.xyz) - ColourAbsorb);
    return max(e.x, max(e.y, e.z));
}

float4 KeyBlend(float4 c, float k)
{
    const float4 keyed = FilterMode != 0 ? float4(k, k, k, 1.0) : Colour1 + k * (c - Colour1);
    return c + FilterBlendAmount * (keyed - c);
}

float4 ColourKeyPS(FullScreenOut input) : SV_Target
{
    const float4 c = KeyPixel(input);
    return KeyBlend(c, saturate((distance(c.rgb, Colour0.rgb) - FilterEdgeThreshold) * FilterThreshold));
}

float4 ColourKeyHSVPS(FullScreenOut input) : SV_Target
{
    const float4 c = KeyPixel(input);
    return KeyBlend(c, saturate(FilterThreshold * KeyHSVDistance(c.rgb)));
}

// A zero depth range keys by the near limit alone; 0 stays 0 under every
// power, including the powers of 0 and below.
float4 DepthToLuminancePS(FullScreenOut input) : SV_Target
{
    const float d = KeyDepthFloatTexture.Load(int3(int2(input.position.xy), 0)).r;
    const float nearLimit = KeyDepthLimit(FilterThreshold);
    const float range = KeyDepthLimit(FilterEdgeThreshold) - nearLimit;
    float t = range != 0.0 ? saturate((d - nearLimit) / range) : (d >= nearLimit ? 1.0 : 0.0);
    if (FilterMode != 0)
        t = 1.0 - t;
    const float v = t > 0.0 ? pow(t, FilterResultScale) : 0.0;
    return float4(v, v, v, 1.0);
}

// The rays of the grown keys: 16 directions, up to 8 one-pixel steps,
// stopping before an edge texel or the border.
#define KEY_RAYS 16
#define KEY_RAY_STEPS 8
#define KEY_RAY_ANGLE 0.388125

float4 GrowColourKeyDepthPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const float2 size = float2(w, h);
    const float2 p = input.position.xy;
    float smallest = 1000.0;
    for (int r = 0; r < KEY_RAYS; ++r)
    {
        const float2 dir = float2(cos(r * KEY_RAY_ANGLE), sin(r * KEY_RAY_ANGLE));
        for (int s = 1; s <= KEY_RAY_STEPS; ++s)
        {
            const float2 q = p + dir * s;
            if (any(q < 0.0) || any(q >= size))
                break;
            if (EdgeTexture.SampleLevel(LinearClampSampler, q / size, 0).r > 0.1)
                break;
            smallest = min(smallest, InputTexture.Load(int3(int2(q), 0)).r);
        }
    }
    return float4(smallest, smallest, smallest, smallest);
}

struct KinectKeyOut
{
    float4 key : SV_Target0;
    float4 depth : SV_Target1;
};

KinectKeyOut KinectColourKeyPS(FullScreenOut input)
{
    const float4 c = KeyPixel(input);
    const float d = KeyDepthFloatTexture.Load(int3(int2(input.position.xy), 0)).r;
    const float nearLimit = KeyDepthLimit(FilterThreshold);
    const float farLimit = KeyDepthLimit(FilterEdgeThreshold);
    const bool inside = nearLimit < d && d < farLimit;
    const float a = UseAlphaChannel != 0 ? 1.0 : (inside ? 1.0 : 0.0);
    KinectKeyOut o;
    const float depth = UseAlphaChannel != 0 ? clamp(d, nearLimit, farLimit) : d;
    o.depth = float4(depth, depth, depth, depth);
    o.key = FilterMode != 0 ? float4(a, a, a, 1.0) : float4(c.rgb, a);
    return o;
}

float4 GrowColourKeyPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const float2 size = float2(w, h);
    const float2 p = input.position.xy;
    const float4 c = KeyPixel(input);
    if (EdgeTexture.SampleLevel(LinearClampSampler, p / size, 0).r >= 0.1)
        return c;
    float4 sum = c;
    float n = 1.0;
    for (int r = 0; r < KEY_RAYS; ++r)
    {
        const float2 dir = float2(cos(r * KEY_RAY_ANGLE), sin(r * KEY_RAY_ANGLE));
        for (int s = 1; s <= KEY_RAY_STEPS; ++s)
        {
            const float2 q = p + dir * s;
            if (any(q < 0.0) || any(q >= size))
                break;
            if (EdgeTexture.SampleLevel(LinearClampSampler, q / size, 0).r >= 0.1)
                break;
            sum += InputTexture.Load(int3(int2(q), 0));
            n += 1.0;
        }
    }
    const float4 mean = sum / n;
    return FilterMode == 0 ? float4(c.rgb, mean.a) : mean;
}

float4 DepthColourKeyPS(FullScreenOut input) : SV_Target
{
    const float2 t = input.uv + KeyColourSampleOffset;
    const float d = KeyDepthFloatTexture.SampleLevel(LinearClampSampler, t, 0).r;
    const float4 c = InputTexture.SampleLevel(LinearClampSampler, t, 0);
    const float nearLimit = KeyDepthLimit(FilterThreshold);
    const float farLimit = KeyDepthLimit(FilterEdgeThreshold);
    const float a = saturate((d - nearLimit) * FilterResultScale) * saturate((farLimit - d) * FilterResultScale);
    return float4(c.rgb, c.a * a);
}

float2 KeyScreenPosition(float2 pixel)
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    return float2(2.0 * pixel.x / float(w) - 1.0, 1.0 - 2.0 * pixel.y / float(h));
}

bool KeyInsideRegion(uint r, float2 P)
{
    const uint first = m_regionOffsetsCounts[r].x;
    const uint n = m_regionOffsetsCounts[r].y;
    bool inside = n > 0;
    for (uint k = 0; k < n && inside; ++k)
    {
        const float2 a = m_regionPoints[min(first + k, 255u)].xy;
        const float2 b = m_regionPoints[min(first + (k + 1) % n, 255u)].xy;
        inside = (P.x - a.x) * (b.y - a.y) - (b.x - a.x) * (P.y - a.y) >= 0.0;
    }
    return inside;
}

float KeyEdgeDistance(uint r, float2 P)
{
    const uint first = m_regionOffsetsCounts[r].x;
    const uint n = m_regionOffsetsCounts[r].y;
    float nearest = 1e30;
    for (uint k = 0; k < n; ++k)
    {
        const float2 a = m_regionPoints[min(first + k, 255u)].xy;
        const float2 b = m_regionPoints[min(first + (k + 1) % n, 255u)].xy;
        const float2 ab = b - a;
        const float l = dot(ab, ab);
        const float u = l > 0.0 ? saturate(dot(P - a, ab) / l) : 0.0;
        nearest = min(nearest, distance(P, a + u * ab));
    }
    return nearest;
}

float4 KeyMaskOutput(float4 c, float m)
{
    if (UseAlphaChannel == 1)
        return float4(m, m, m, m);
    float a = c.a;
    switch (FilterMaskBlendMode)
    {
    case 0: a = c.a * m; break;
    case 1: a = c.a + m; break;
    case 2: a = c.a - m; break;
    case 3: a = max(c.a, m); break;
    case 4: a = min(c.a, m); break;
    default: break;
    }
    return float4(c.rgb, a);
}

float4 ApplyRegionMaskPS(FullScreenOut input) : SV_Target
{
    const float2 P = KeyScreenPosition(floor(input.position.xy));
    bool inside = m_numRegions == 0;
    for (uint r = 0; r < min(m_numRegions, 64u) && !inside; ++r)
        inside = KeyInsideRegion(r, P);
    float m = inside ? 1.0 : 0.0;
    if (FilterMode != 0)
        m = 1.0 - m;
    return KeyMaskOutput(KeyPixel(input), m);
}

// A zero distance from the mask edge gives the full inner weight s = 1.
float4 ApplyRegionMaskErodePS(FullScreenOut input) : SV_Target
{
    const float4 c = KeyPixel(input);
    const float2 P = KeyScreenPosition(floor(input.position.xy));
    bool inside = false;
    float e = 0.0;
    for (uint r = 0; r < min(m_numRegions, 64u); ++r)
    {
        if (KeyInsideRegion(r, P))
        {
            e = inside ? max(e, KeyEdgeDistance(r, P)) : KeyEdgeDistance(r, P);
            inside = true;
        }
    }
    float m;
    if (!inside)
        m = FilterMode != 0 ? 1.0 : 0.0;
    else if (distance(c.rgb, Colour1.rgb) < distance(c.rgb, Colour0.rgb))
        m = 1.0;
    else
    {
        const float t = FilterMinimumDistance != 0.0 ? saturate(e / FilterMinimumDistance) : 1.0;
        const float s = t * t * (3.0 - 2.0 * t);
        m = saturate((distance(c.rgb, Colour0.rgb) + 2.0 * FilterThreshold * s - FilterThreshold) * FilterResultScale);
    }
    return KeyMaskOutput(c, m);
}

float4 KeyMaskOf(float4 c, float k)
{
    if (FilterMode == 0)
        k = 1.0 - k;
    return UseAlphaChannel == 1 ? float4(k, k, k, k) : float4(c.rgb, k);
}

float4 ApplyColourKeyMaskPS(FullScreenOut input) : SV_Target
{
    const float4 c = KeyPixel(input);
    return KeyMaskOf(c, saturate((distance(c.rgb, Colour0.rgb) - FilterThreshold) * FilterResultScale));
}

float4 ApplyColourKeyMaskHSVPS(FullScreenOut input) : SV_Target
{
    const float4 c = KeyPixel(input);
    return KeyMaskOf(c, saturate(FilterResultScale * KeyHSVDistance(c.rgb)));
}

float4 ErodeConfidenceAlphaMaskPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const int2 hi = int2(w, h) - 1;
    const int2 p = int2(input.position.xy);
    float lo = 1.0, top = 0.0;
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
        {
            const float a = InputTexture.Load(int3(clamp(p + int2(x, y), int2(0, 0), hi), 0)).a;
            lo = min(lo, a);
            top = max(top, a);
        }
    const float a = InputTexture.Load(int3(p, 0)).a;
    const float centre = KeyConfidenceRule != 0 ? (min(2.0 * abs(a - 0.5), 1.0) > 0.8 ? 1.0 : 0.0) : a;
    const float confidence = min(1.0 - (top - lo), centre);
    return float4(confidence, confidence, confidence, confidence);
}

float4 ExtendMaskConfidenceRGBPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const int2 size = int2(w, h);
    const int2 p = int2(input.position.xy);
    const float4 c = InputTexture.Load(int3(p, 0));
    float3 colour = c.rgb;
    float alpha = c.a;
    if (EdgeTexture.Load(int3(p, 0)).r < 0.9)
    {
        float3 sum = c.rgb * 0.01;
        float weight = 0.01;
        for (int y = -7; y <= 7; ++y)
            for (int x = -7; x <= 7; ++x)
            {
                const int2 q = p + int2(x, y);
                if (any(q < int2(0, 0)) || any(q >= size))
                    continue;
                const float4 v = InputTexture.Load(int3(q, 0));
                if (!(EdgeTexture.Load(int3(q, 0)).r > 0.9 && v.a > 0.5))
                    continue;
                const float d = distance(v.rgb, c.rgb);
                const float k = max(1.0 - 2.0 * d * d, 0.0);
                sum += v.rgb * k;
                weight += k;
            }
        colour = sum / weight;
        alpha = min(0.05 * weight, 1.0);
    }
    if (FilterMode == 0)
        alpha = 1.0 - alpha;
    return UseAlphaChannel == 1 ? float4(alpha, alpha, alpha, alpha) : float4(colour, alpha);
}

float4 KeyGrowBounds(float4 b, float2 p)
{
    return float4(min(b.xy, p), max(b.zw, p));
}

float4 GenerateColourBoundsPass0PS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const int2 base = int2(input.position.xy) * 2;
    float4 bounds = kEmptyBounds;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            const int2 q = base + int2(x, y);
            if (q.x >= int(w) || q.y >= int(h))
                continue;
            const float3 d = InputTexture.Load(int3(q, 0)).rgb - Colour0.rgb;
            if (dot(d, d) < FilterThreshold)
                bounds = KeyGrowBounds(bounds, float2(q) / float2(w, h));
        }
    return bounds;
}

float4 GenerateColourBoundsPassPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    KeyBoundsTexture.GetDimensions(w, h);
    const int2 base = int2(input.position.xy) * 2;
    float4 bounds = kEmptyBounds;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            const int2 q = base + int2(x, y);
            if (q.x >= int(w) || q.y >= int(h))
                continue;
            const float4 b = KeyBoundsTexture.Load(int3(q, 0));
            bounds = float4(min(bounds.xy, b.xy), max(bounds.zw, b.zw));
        }
    return bounds;
}

float4 FitToBoundsPS(FullScreenOut input) : SV_Target
{
    const float4 B = KeyBoundsTexture.Load(int3(0, 0, 0));
    if (!(B.x < B.z && B.y < B.w))
        return float4(0.0, 0.0, 0.0, 0.0);
    const float s = max(B.z - B.x, B.w - B.y);
    const float2 corner = 0.5 * (B.xy + B.zw) - 0.5 * s;
    return InputTexture.SampleLevel(LinearClampSampler, (input.uv - corner) / s, 0);
}

float4 ConvertRGBToHSVPS(FullScreenOut input) : SV_Target
{
    const float4 c = KeyPixel(input);
    return float4(KeyRGBToHSV(c.rgb), c.a);
}

technique11 ColourKey { FULL_SCREEN_PASS(ColourKeyPS, NoBlend) }
technique11 ColourKeyHSV { FULL_SCREEN_PASS(ColourKeyHSVPS, NoBlend) }
technique11 DepthToLuminance { FULL_SCREEN_PASS(DepthToLuminancePS, NoBlend) }
technique11 GrowColourKeyDepth { FULL_SCREEN_PASS(GrowColourKeyDepthPS, NoBlend) }
technique11 KinectColourKey { FULL_SCREEN_PASS(KinectColourKeyPS, NoBlend) }
technique11 GrowColourKey { FULL_SCREEN_PASS(GrowColourKeyPS, NoBlend) }
technique11 DepthColourKey { FULL_SCREEN_PASS(DepthColourKeyPS, NoBlend) }
technique11 ApplyRegionMask { FULL_SCREEN_PASS(ApplyRegionMaskPS, NoBlend) }
technique11 ApplyRegionMaskErode { FULL_SCREEN_PASS(ApplyRegionMaskErodePS, NoBlend) }
technique11 ApplyColourKeyMask { FULL_SCREEN_PASS(ApplyColourKeyMaskPS, NoBlend) }
technique11 ApplyColourKeyMaskHSV { FULL_SCREEN_PASS(ApplyColourKeyMaskHSVPS, NoBlend) }
technique11 ErodeConfidenceAlphaMask { FULL_SCREEN_PASS(ErodeConfidenceAlphaMaskPS, NoBlend) }
technique11 ExtendMaskConfidenceRGB { FULL_SCREEN_PASS(ExtendMaskConfidenceRGBPS, NoBlend) }
technique11 GenerateColourBoundsPass0 { FULL_SCREEN_PASS(GenerateColourBoundsPass0PS, NoBlend) }
technique11 GenerateColourBoundsPass { FULL_SCREEN_PASS(GenerateColourBoundsPassPS, NoBlend) }
technique11 FitToBounds { FULL_SCREEN_PASS(FitToBoundsPS, NoBlend) }
technique11 ConvertRGBToHSV { FULL_SCREEN_PASS(ConvertRGBToHSVPS, NoBlend) }
