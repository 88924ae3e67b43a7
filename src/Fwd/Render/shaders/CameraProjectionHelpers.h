// Camera projections that a single matrix cannot express. A cylindrical
// camera wraps the horizontal angle around the camera linearly across the
// target; a stereo panorama eye moves every vertex sideways before the
// projection so that the two eyes converge at a chosen distance.
#ifndef HALVENMARK_CAMERA_PROJECTION_HELPERS_H
#define HALVENMARK_CAMERA_PROJECTION_HELPERS_H

// (interocular distance, convergence distance, falloff, largest separation)
// while the second eye of a panorama camera renders; (0, 0, 0.1, 1) otherwise.
float4 Interoccular360Params : INTEROCCULAR360PARAMS = float4(0, 0, 0.1, 1);

// Moves a view-space position sideways by the interocular parameters p.
void ApplyInteroccular360(inout float3 viewPosition, float4 p)
{
    if (abs(p.x) <= 0.000001)
        return;
    float d = length(viewPosition);
    if (d <= 0.0)
        return;
    float3 lateral = cross(viewPosition / d, float3(0, 1, 0));
    float lateralLength = length(lateral);
    if (lateralLength <= 0.0)
        return;
    float s = clamp((p.y - d) * p.z, -1.0, p.w);
    viewPosition += lateral / lateralLength * p.x * s;
}

// The offset for the second eye of a panorama camera; none for every other
// camera and eye.
void EvaluateInteroccular360(inout float3 viewPosition)
{
    ApplyInteroccular360(viewPosition, Interoccular360Params);
}

// Cylindrical projection of a view-space position: x is the angle around
// the vertical axis over the horizontal field of view, y the height over
// the horizontal distance scaled by the vertical field, depth the distance
// mapped between the near and far planes. fov: (horizontal angle, tan of
// half the vertical angle) in radians; clip: (near, far).
float4 EvaluateCylindricalProjection(float3 viewPosition, float2 fov, float2 clip)
{
    float distance = length(viewPosition.xz);
    float angle = atan2(viewPosition.x, viewPosition.z);
    float x = angle / (fov.x * 0.5);
    float y = viewPosition.y / max(distance, 0.000001) / fov.y;
    float z = saturate((distance - clip.x) / max(clip.y - clip.x, 0.000001));
    return float4(x, y, z, 1.0);
}

// The projection every camera-facing stage uses: the panorama eye offset,
// then the matrix.
float4 EvaluateProjection(float3 viewPosition, float4x4 projection)
{
    EvaluateInteroccular360(viewPosition);
    return mul(float4(viewPosition, 1.0), projection);
}

#endif

// The tessellation factor at distance d from the camera: the full factor up
// to the near distance, falling linearly to nothing at the far one, never
// below 1 (an untessellated triangle).
float DistanceTessellationFactor(float d, float factor, float nearDistance, float farDistance)
{
    float t = saturate(max(d - nearDistance, 0.0) / max(farDistance - nearDistance, 0.001));
    return max(factor * (1.0 - t), 1.0);
}
