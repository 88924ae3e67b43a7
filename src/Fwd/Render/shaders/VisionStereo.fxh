// Signed distance fields of masks and the depth-and-luma mask combination.
// Included by VisionProcessingShader.fx after its filter values, so it uses
// that file's textures and FULL_SCREEN_PASS.
//
// Per-pixel rules:
// - A mask pixel is inside when its red (unfiltered) is above one half.
//   The field is the distance, in texture-coordinate units of the mask
//   ((dx / W)^2 + (dy / H)^2 under the root), to the nearest pixel of the
//   other state within 7 pixels each way, negative inside; with none that
//   near, the search starts from 200 and gives +-14.1421. Pixels beyond the
//   mask's edges are not part of it and are skipped.
// - The combination reads the field (EDGETEXTURE) and the luminance mask
//   (CURRENTDELTATEXTURE) unfiltered: 1 inside the THRESHOLD, 0 beyond the
//   EDGETHRESHOLD, the luminance mask's red in the band between.

static const int kFieldReach = 7;
static const float kFieldFarthest = 200.0;

float4 GenerateSignedDistanceFieldPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const int2 size = InputSize();
    const float2 inverseSize = 1.0 / float2(size);
    const bool inside = InputTexture.Load(int3(p, 0)).r > 0.5;
    float nearest = kFieldFarthest;
    for (int dy = -kFieldReach; dy <= kFieldReach; ++dy)
    {
        for (int dx = -kFieldReach; dx <= kFieldReach; ++dx)
        {
            const int2 q = p + int2(dx, dy);
            if (any(q < 0) || any(q >= size))
                continue;
            if ((InputTexture.Load(int3(q, 0)).r > 0.5) != inside)
            {
                const float2 d = float2(dx, dy) * inverseSize;
                nearest = min(nearest, dot(d, d));
            }
        }
    }
    const float distance = sqrt(nearest);
    const float v = inside ? -distance : distance;
    return float4(v, v, v, 1.0);
}

float4 CombineDepthAndLumaMasksPS(FullScreenOut i) : SV_Target
{
    const int3 p = int3(int2(i.position.xy), 0);
    const float field = EdgeTexture.Load(p).r;
    const float luma = CurrentDeltaTexture.Load(p).r;
    const float v = field < FilterThreshold ? 1.0 : (field > FilterEdgeThreshold ? 0.0 : luma);
    return float4(v, v, v, 1.0);
}

technique11 GenerateSignedDistanceField { FULL_SCREEN_PASS(GenerateSignedDistanceFieldPS, NoBlend) }
technique11 CombineDepthAndLumaMasks { FULL_SCREEN_PASS(CombineDepthAndLumaMasksPS, NoBlend) }
