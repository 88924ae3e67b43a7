// Depth-camera images: hole filling, depth-clipped colour, displayable
// depth and the surface mask.
//
// Raw depth arrives as a 16-bit unsigned normalised image, so a texel reads
// raw / 65535; a raw value of 0 or 65535 is no measurement. Both camera
// generations are compared on the raw scale over 32767, which is where the
// near and far limits (THRESHOLD, EDGETHRESHOLD) already sit. Depth images
// (CopyKinectDepth*) all come out on the first generation's scale, the
// scale the depth keys read: a second-generation value in millimetres is
// multiplied by 8 first. KINECTDEPTHSCALE scales every measured depth
// before it is clipped or written.
//
// The source (the colour image when there is one, else the depth image) is
// centred in the target at (SOURCEOFFSETX, SOURCEOFFSETY); target pixels
// outside it are transparent black, and so are clipped pixels. The clip
// edge is saturate((d - near) x RESULTSCALE) x saturate((far - d) x
// RESULTSCALE). The colour is sampled at the source's texture coordinate
// moved by COLOURSAMPLEOFFSET (fractions of the image).
//
// The colour-to-depth remap (MOTIONVECTORTEXTURE) holds, per source pixel,
// the depth image's texture coordinate in red and green; a coordinate
// outside 0..1 has no depth.

Texture2D KinectDepthImage : DEPTHIMAGETEXTURE;
Texture2D KinectRemapImage : MOTIONVECTORTEXTURE;
float KinectDepthScale : KINECTDEPTHSCALE = 1.0;
int KinectHasColour : KINECTHASCOLOUR = 0;
float3 KinectSurfaceDir : SURFACEDIR = float3(0, 0, 1);
float2 KinectInvTextureSize : INVTEXTURESIZE = float2(1, 1);

static const float kKinectRawMax = 65535.0;
static const float kKinectRawScale = 32767.0;
// Millimetres of the second generation to the first generation's units.
static const float kKinectSecondToFirst = 8.0;

int2 KinectDepthSize()
{
    uint w, h;
    KinectDepthImage.GetDimensions(w, h);
    return int2(w, h);
}

// The raw value at a depth pixel (clamped into the image).
float KinectRawAt(int2 p)
{
    const int2 size = KinectDepthSize();
    return round(KinectDepthImage.Load(int3(clamp(p, int2(0, 0), size - 1), 0)).r * kKinectRawMax);
}

bool KinectValid(float raw)
{
    return raw > 0.0 && raw < kKinectRawMax;
}

// The mean of the valid raw values of the 3 x 3 block inside the image, 0
// when none is; pixels past the border are not counted twice.
float KinectFilteredRawAt(int2 p)
{
    const int2 size = KinectDepthSize();
    float sum = 0.0;
    float count = 0.0;
    for (int dy = -1; dy <= 1; ++dy)
    {
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int2 q = p + int2(dx, dy);
            if (any(q < int2(0, 0)) || any(q >= size))
                continue;
            const float raw = KinectRawAt(q);
            if (KinectValid(raw))
            {
                sum += raw;
                count += 1.0;
            }
        }
    }
    return count > 0.0 ? sum / count : 0.0;
}

float KinectClip(float raw)
{
    if (!KinectValid(raw))
        return 0.0;
    const float d = raw / kKinectRawScale * KinectDepthScale;
    return saturate((d - FilterThreshold) * FilterResultScale) * saturate((FilterEdgeThreshold - d) * FilterResultScale);
}

int2 KinectSourceSize()
{
    return KinectHasColour != 0 ? InputSize() : KinectDepthSize();
}

// The source texture coordinate of a target pixel; false outside the source.
bool KinectSourceUV(FullScreenOut i, out float2 uv)
{
    const int2 size = KinectSourceSize();
    const int2 s = int2(i.position.xy) - int2(SourceOffsetX, SourceOffsetY);
    uv = (float2(s) + 0.5) / float2(max(size, int2(1, 1)));
    return all(s >= int2(0, 0)) && all(s < size);
}

int2 KinectDepthPixel(float2 depthUV)
{
    return int2(floor(depthUV * float2(KinectDepthSize())));
}

float4 KinectClippedColour(float2 uv, float clip)
{
    const float4 c = KinectHasColour != 0 ? InputTexture.Sample(LinearClampSampler, uv + KeyColourSampleOffset)
                                          : float4(1, 1, 1, 1);
    return float4(c.rgb * clip, clip);
}

float4 CopyKinectPS(FullScreenOut i) : SV_Target
{
    float2 uv;
    if (!KinectSourceUV(i, uv))
        return float4(0, 0, 0, 0);
    return KinectClippedColour(uv, KinectClip(KinectRawAt(KinectDepthPixel(uv))));
}

float4 CopyKinect2PS(FullScreenOut i) : SV_Target
{
    return CopyKinectPS(i);
}

float4 CopyKinect2FilteredPS(FullScreenOut i) : SV_Target
{
    float2 uv;
    if (!KinectSourceUV(i, uv))
        return float4(0, 0, 0, 0);
    return KinectClippedColour(uv, KinectClip(KinectFilteredRawAt(KinectDepthPixel(uv))));
}

float4 CopyRemapKinect2PS(FullScreenOut i) : SV_Target
{
    float2 uv;
    if (!KinectSourceUV(i, uv))
        return float4(0, 0, 0, 0);
    const float2 depthUV = KinectRemapImage.Sample(PointClampSampler, uv).rg;
    const bool mapped = all(depthUV >= 0.0) && all(depthUV <= 1.0);
    return KinectClippedColour(uv, mapped ? KinectClip(KinectRawAt(KinectDepthPixel(depthUV))) : 0.0);
}

// Depth images: the target covers the depth image pixel for pixel.
float4 KinectDepthOut(float raw, float toFirst)
{
    const float d = KinectValid(raw) ? raw * toFirst / kKinectRawScale * KinectDepthScale : 0.0;
    return float4(d, d, d, 1);
}

float4 CopyKinectDepthPS(FullScreenOut i) : SV_Target
{
    return KinectDepthOut(KinectRawAt(int2(i.position.xy)), 1.0);
}

float4 CopyKinectDepth2PS(FullScreenOut i) : SV_Target
{
    return KinectDepthOut(KinectRawAt(int2(i.position.xy)), kKinectSecondToFirst);
}

float4 CopyKinectDepth2FilteredPS(FullScreenOut i) : SV_Target
{
    return KinectDepthOut(KinectFilteredRawAt(int2(i.position.xy)), kKinectSecondToFirst);
}

// A hole takes the mean of its valid neighbours; measured pixels stay, so a
// hole shrinks by one pixel a pass.
float4 FillHolesKinectPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float raw = KinectRawAt(p);
    const float filled = KinectValid(raw) ? raw : KinectFilteredRawAt(p);
    return float4(filled / kKinectRawMax, 0, 0, 1);
}

// The surface mask: each depth pixel becomes a point (x, y in -1..1 with y
// up, its depth as z), moved into the bounds box by VIDEOTRANSFORM (the
// inverse of the box's matrix); points outside the box -1..1 are masked
// out. Inside, the surface normal from the depth's central differences
// (INVTEXTURESIZE steps) faces SURFACEDIR by a weight of
// saturate(n . dir x RESULTSCALE), which becomes the colour's alpha.
float KinectSurfaceDepthAt(int2 p)
{
    uint w, h;
    KeyDepthFloatTexture.GetDimensions(w, h);
    return KeyDepthFloatTexture.Load(int3(clamp(p, int2(0, 0), int2(w, h) - 1), 0)).r;
}

float4 KinectSurfaceMaskPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    uint w, h;
    KeyDepthFloatTexture.GetDimensions(w, h);
    const float2 depthUV = (float2(p) + 0.5) / float2(max(int2(w, h), int2(1, 1)));
    const float z = KinectSurfaceDepthAt(p);
    const float4 c = InputTexture.Sample(LinearClampSampler, depthUV);
    if (!(z > 0.0))
        return float4(c.rgb, 0.0);
    const float3 point3 = float3(depthUV.x * 2.0 - 1.0, 1.0 - depthUV.y * 2.0, z);
    const float3 box = mul(float4(point3, 1.0), VideoTransform).xyz;
    if (any(abs(box) > 1.0))
        return float4(c.rgb, 0.0);
    // Depth change per unit of x and y (one pixel is 2 x INVTEXTURESIZE).
    const float gx = (KinectSurfaceDepthAt(p + int2(1, 0)) - KinectSurfaceDepthAt(p - int2(1, 0))) /
                     (4.0 * KinectInvTextureSize.x);
    const float gy = (KinectSurfaceDepthAt(p - int2(0, 1)) - KinectSurfaceDepthAt(p + int2(0, 1))) /
                     (4.0 * KinectInvTextureSize.y);
    const float3 n = normalize(float3(-gx, -gy, 1.0));
    return float4(c.rgb, c.a * saturate(dot(n, KinectSurfaceDir) * FilterResultScale));
}

technique11 FillHolesKinect { FULL_SCREEN_PASS(FillHolesKinectPS, NoBlend) }
technique11 CopyKinect { FULL_SCREEN_PASS(CopyKinectPS, NoBlend) }
technique11 CopyKinect2 { FULL_SCREEN_PASS(CopyKinect2PS, NoBlend) }
technique11 CopyKinect2Filtered { FULL_SCREEN_PASS(CopyKinect2FilteredPS, NoBlend) }
technique11 CopyRemapKinect2 { FULL_SCREEN_PASS(CopyRemapKinect2PS, NoBlend) }
technique11 CopyKinectDepth { FULL_SCREEN_PASS(CopyKinectDepthPS, NoBlend) }
technique11 CopyKinectDepth2 { FULL_SCREEN_PASS(CopyKinectDepth2PS, NoBlend) }
technique11 CopyKinectDepth2Filtered { FULL_SCREEN_PASS(CopyKinectDepth2FilteredPS, NoBlend) }
technique11 KinectSurfaceMask { FULL_SCREEN_PASS(KinectSurfaceMaskPS, NoBlend) }
