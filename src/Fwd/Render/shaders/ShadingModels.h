// Reflectance terms shared by the forward and deferred lighting: Fresnel,
// the GGX microfacet distribution with its Smith visibility (isotropic and
// anisotropic), Oren-Nayar diffuse, the assembled Cook-Torrance specular,
// the area-light helpers (representative points, energy normalisation,
// linearly transformed cosines) and distance and cone attenuation.
//
// Conventions: N, V, L unit vectors pointing away from the surface;
// roughness is the perceptual value in [0, 1] and alpha = roughness^2 the
// distribution's width. A visibility term already holds the
// 1 / (4 N.L N.V) of the microfacet BRDF.
#ifndef HALVENMARK_SHADING_MODELS_H
#define HALVENMARK_SHADING_MODELS_H

#include "RaytracePrimitivesShader.h"

static const float kShadingPi = 3.14159265358979;

// Below this width the GGX peak exceeds single precision in highlights of
// point lights; every caller's alpha is clamped to it.
static const float kMinGGXAlpha = 0.002;

// The light-flag bit that selects inverse-square falloff (the same bit as
// the lights' LIGHTFLAGS_INVRSQRDATTENUATION).
static const uint kShadingInverseSquareFlag = 2;

float RoughnessToAlpha(float roughness)
{
    return max(roughness * roughness, kMinGGXAlpha);
}

// ---------------------------------------------------------------- Fresnel

float3 FresnelSchlick(float3 f0, float cosTheta)
{
    float m = 1.0 - saturate(cosTheta);
    float m2 = m * m;
    return f0 + (1.0 - f0) * (m2 * m2 * m);
}

float FresnelSchlickScalar(float f0, float cosTheta)
{
    float m = 1.0 - saturate(cosTheta);
    float m2 = m * m;
    return f0 + (1.0 - f0) * (m2 * m2 * m);
}

// For light averaged over the hemisphere (environment maps): rough surfaces
// do not reach full reflectance at grazing angles.
float3 FresnelSchlickRoughness(float3 f0, float cosTheta, float roughness)
{
    float m = 1.0 - saturate(cosTheta);
    float m2 = m * m;
    return f0 + (max(1.0 - roughness, f0) - f0) * (m2 * m2 * m);
}

// Exact Fresnel reflectance of unpolarised light on a dielectric; eta is
// the ratio of the refractive indices (inside / outside). Total internal
// reflection answers 1.
float FresnelDielectric(float cosThetaI, float eta)
{
    float c = abs(cosThetaI);
    float g2 = eta * eta - 1.0 + c * c;
    if (g2 < 0.0)
        return 1.0;
    float g = sqrt(g2);
    float a = (g - c) / (g + c);
    float b = (c * (g + c) - 1.0) / (c * (g - c) + 1.0);
    return 0.5 * a * a * (1.0 + b * b);
}

// Reflectance at normal incidence of a dielectric of refractive index ior.
float F0FromIor(float ior)
{
    float r = (ior - 1.0) / (ior + 1.0);
    return r * r;
}

// ------------------------------------------------------------------- GGX

float DistributionGGX(float NdotH, float alpha)
{
    float a2 = alpha * alpha;
    float d = NdotH * NdotH * (a2 - 1.0) + 1.0;
    return a2 / (kShadingPi * d * d);
}

// Height-correlated Smith visibility, 1 / (4 N.L N.V) included.
float VisibilitySmithGGXCorrelated(float NdotV, float NdotL, float alpha)
{
    float a2 = alpha * alpha;
    float lambdaV = NdotL * sqrt(NdotV * NdotV * (1.0 - a2) + a2);
    float lambdaL = NdotV * sqrt(NdotL * NdotL * (1.0 - a2) + a2);
    return 0.5 / max(lambdaV + lambdaL, 1e-6);
}

// The separable Schlick-GGX geometry term (without the 1 / (4 N.L N.V)),
// k = (roughness + 1)^2 / 8 for analytic lights.
float GeometrySchlickGGX(float NdotX, float k)
{
    return NdotX / (NdotX * (1.0 - k) + k);
}

float GeometrySmith(float NdotV, float NdotL, float roughness)
{
    float r = roughness + 1.0;
    float k = r * r * 0.125;
    return GeometrySchlickGGX(NdotV, k) * GeometrySchlickGGX(NdotL, k);
}

// Anisotropic GGX: alphaT along the tangent T, alphaB along the bitangent B.
float DistributionGGXAnisotropic(float NdotH, float TdotH, float BdotH, float alphaT, float alphaB)
{
    float3 v = float3(alphaB * TdotH, alphaT * BdotH, alphaT * alphaB * NdotH);
    float v2 = dot(v, v);
    float w2 = alphaT * alphaB / v2;
    return alphaT * alphaB * w2 * w2 / kShadingPi;
}

float VisibilitySmithGGXAnisotropic(float NdotV, float NdotL, float TdotV, float BdotV, float TdotL, float BdotL,
                                    float alphaT, float alphaB)
{
    float lambdaV = NdotL * length(float3(alphaT * TdotV, alphaB * BdotV, NdotV));
    float lambdaL = NdotV * length(float3(alphaT * TdotL, alphaB * BdotL, NdotL));
    return 0.5 / max(lambdaV + lambdaL, 1e-6);
}

// Tangent and bitangent widths from a roughness and an anisotropy in
// [-1, 1] (positive stretches highlights along the tangent).
float2 AnisotropicAlphas(float roughness, float anisotropy)
{
    float alpha = roughness * roughness;
    return float2(max(alpha * (1.0 + anisotropy), kMinGGXAlpha), max(alpha * (1.0 - anisotropy), kMinGGXAlpha));
}

// -------------------------------------------------------------- Diffuse

// Lambert's N.L times 1 / pi: the diffuse BRDF times the cosine, to be
// multiplied by the albedo.
float LambertDiffuse(float NdotL)
{
    return saturate(NdotL) / kShadingPi;
}

// Oren-Nayar's rough diffuse: sigma is the slope deviation in radians.
// Answers the same quantity as LambertDiffuse, equal to it at sigma = 0.
float OrenNayarDiffuse(float3 N, float3 V, float3 L, float sigma)
{
    float NdotL = dot(N, L);
    float NdotV = dot(N, V);
    if (NdotL <= 0.0)
        return 0.0;
    NdotV = saturate(NdotV);
    float s2 = sigma * sigma;
    float a = 1.0 - 0.5 * s2 / (s2 + 0.33);
    float b = 0.45 * s2 / (s2 + 0.09);
    // Cosine of the azimuth between the two directions about the normal.
    float3 vPlane = V - N * NdotV;
    float3 lPlane = L - N * NdotL;
    float planeLengths = length(vPlane) * length(lPlane);
    float cosPhi = planeLengths > 1e-6 ? dot(vPlane, lPlane) / planeLengths : 0.0;
    float sinThetaL = sqrt(saturate(1.0 - NdotL * NdotL));
    float sinThetaV = sqrt(saturate(1.0 - NdotV * NdotV));
    // sin(alpha) tan(beta), alpha the larger and beta the smaller angle.
    float sinAlphaTanBeta = NdotL < NdotV ? sinThetaL * sinThetaV / max(NdotV, 1e-6)
                                          : sinThetaV * sinThetaL / max(NdotL, 1e-6);
    return NdotL * (a + b * max(0.0, cosPhi) * sinAlphaTanBeta) / kShadingPi;
}

// ---------------------------------------------------------- Cook-Torrance

// The specular BRDF times N.L: D * Vis * F for one light direction.
float3 CookTorranceSpecular(float3 N, float3 V, float3 L, float3 f0, float roughness)
{
    float NdotL = dot(N, L);
    float NdotV = dot(N, V);
    if (NdotL <= 0.0 || NdotV <= 0.0)
        return float3(0.0, 0.0, 0.0);
    float3 H = normalize(V + L);
    float alpha = RoughnessToAlpha(roughness);
    float d = DistributionGGX(saturate(dot(N, H)), alpha);
    float visibility = VisibilitySmithGGXCorrelated(NdotV, NdotL, alpha);
    return FresnelSchlick(f0, saturate(dot(V, H))) * (d * visibility * NdotL);
}

// The anisotropic form; T and B complete N to an orthonormal frame.
float3 CookTorranceSpecularAnisotropic(float3 N, float3 T, float3 B, float3 V, float3 L, float3 f0, float roughness,
                                       float anisotropy)
{
    float NdotL = dot(N, L);
    float NdotV = dot(N, V);
    if (NdotL <= 0.0 || NdotV <= 0.0)
        return float3(0.0, 0.0, 0.0);
    float3 H = normalize(V + L);
    float2 alphas = AnisotropicAlphas(roughness, anisotropy);
    float d = DistributionGGXAnisotropic(saturate(dot(N, H)), dot(T, H), dot(B, H), alphas.x, alphas.y);
    float visibility =
        VisibilitySmithGGXAnisotropic(NdotV, NdotL, dot(T, V), dot(B, V), dot(T, L), dot(B, L), alphas.x, alphas.y);
    return FresnelSchlick(f0, saturate(dot(V, H))) * (d * visibility * NdotL);
}

// The metallic workflow's reflectance: dielectrics reflect 4 %, metals
// their colour.
float3 SpecularColour(float3 albedo, float metallic)
{
    return lerp(float3(0.04, 0.04, 0.04), albedo, metallic);
}

// Diffuse plus specular for one unit-intensity light, N.L included: the
// diffuse part is what the specular's Fresnel leaves, and metals have none.
float3 StandardBRDF(float3 N, float3 V, float3 L, float3 albedo, float metallic, float roughness)
{
    float3 f0 = SpecularColour(albedo, metallic);
    float3 specular = CookTorranceSpecular(N, V, L, f0, roughness);
    float3 H = normalize(V + L);
    float3 kd = (1.0 - FresnelSchlick(f0, saturate(dot(V, H)))) * (1.0 - metallic);
    return kd * albedo * LambertDiffuse(dot(N, L)) + specular;
}

// ------------------------------------------------------------ Area lights

// Representative point of a sphere light: the point of the sphere nearest
// the reflection ray R. toCentre runs from the shaded point to the centre;
// the answer is the (unnormalised) direction to use as L.
float3 SphereLightDirection(float3 toCentre, float3 R, float radius)
{
    float3 centreToRay = dot(toCentre, R) * R - toCentre;
    float distance = length(centreToRay);
    return toCentre + centreToRay * saturate(radius / max(distance, 1e-6));
}

// Representative point of a tube light from a to b (relative to the shaded
// point), the point of the segment nearest the reflection ray.
float3 TubeLightDirection(float3 a, float3 b, float3 R)
{
    return ClosestPointOnSegmentToRay(a, b, float3(0.0, 0.0, 0.0), R);
}

// Representative point of a rectangle light (relative to the shaded point):
// where the reflection ray meets its plane, clamped into the rectangle; when
// the ray leaves away from the plane, the rectangle's point nearest the
// shaded point. right and up are unit axes, halfSize their half extents.
float3 RectLightDirection(float3 centre, float3 right, float3 up, float2 halfSize, float3 R)
{
    float3 normal = cross(right, up);
    float t;
    float3 onPlane = RayPlaneIntersect(float3(0.0, 0.0, 0.0), R, float4(normal, -dot(normal, centre)), t)
                         ? R * t
                         : -normal * dot(-centre, normal);
    float3 local = onPlane - centre;
    float2 clamped = clamp(float2(dot(local, right), dot(local, up)), -halfSize, halfSize);
    return centre + right * clamped.x + up * clamped.y;
}

// Widening of the specular lobe that keeps a representative-point light's
// energy: the light's angular size added to the distribution's width.
float AreaLightNormalisation(float alpha, float lightSize, float distance)
{
    float widened = saturate(alpha + lightSize / (2.0 * max(distance, 1e-4)));
    float ratio = alpha / max(widened, 1e-6);
    return ratio * ratio;
}

// Linearly transformed cosines. The fitted inverse matrices live in a
// 64 x 64 table indexed by roughness and sqrt(1 - N.V); this is the
// coordinate that reads texel centres of it.
static const float kLtcTableSize = 64.0;

float2 LtcLookupCoordinates(float NdotV, float roughness)
{
    float2 uv = float2(saturate(roughness), sqrt(saturate(1.0 - NdotV)));
    return uv * ((kLtcTableSize - 1.0) / kLtcTableSize) + 0.5 / kLtcTableSize;
}

// The inverse matrix from its four stored coefficients (the rest of the
// matrix is fixed by the fit's symmetry).
float3x3 LtcInverseMatrix(float4 t)
{
    return float3x3(t.x, 0.0, t.y, 0.0, 1.0, 0.0, t.z, 0.0, t.w);
}

// Vector form factor of one polygon edge on the unit sphere, 1 / (2 pi)
// included.
float3 LtcEdgeIntegral(float3 v1, float3 v2)
{
    float x = dot(v1, v2);
    float y = abs(x);
    // Rational fit of theta / (2 pi sin(theta)), accurate to about 1e-3.
    float a = 0.8543985 + (0.4965155 + 0.0145206 * y) * y;
    float b = 3.4175940 + (4.1616724 + y) * y;
    float v = a / b;
    float thetaOverSinTheta = x > 0.0 ? v : 0.5 * rsqrt(max(1.0 - x * x, 1e-7)) - v;
    return cross(v1, v2) * thetaOverSinTheta;
}

// The form factor of the polygon clipped to the horizon, approximated by
// that of a sphere with the same vector form factor (a closed fit instead
// of a second table): exact, F.z, while the light is wholly above the
// horizon, and fading to 0 as it sinks below.
float LtcHorizonClippedFormFactor(float3 formFactor)
{
    float len = length(formFactor);
    return max((len * len + formFactor.z) / (len + 1.0), 0.0);
}

// A quad light (corners in order, world space) seen from P with normal N
// and view V, its cosine lobe warped by minv. twoSided lights also shine
// from behind. Answers the lobe's integral over the quad, in [0, 1].
float LtcEvaluateQuad(float3 N, float3 V, float3 P, float3x3 minv, float3 corners[4], bool twoSided)
{
    float3 t1 = V - N * dot(V, N);
    t1 = dot(t1, t1) > 1e-8 ? normalize(t1) : (abs(N.x) < 0.9 ? normalize(cross(N, float3(1.0, 0.0, 0.0)))
                                                               : normalize(cross(N, float3(0.0, 1.0, 0.0))));
    float3 t2 = cross(N, t1);
    // Rows of the tangent frame, then the fitted inverse applied after it.
    float3x3 frame = float3x3(t1, t2, N);
    float3 l[4];
    for (int i = 0; i < 4; ++i)
        l[i] = normalize(mul(minv, mul(frame, corners[i] - P)));
    float3 formFactor = LtcEdgeIntegral(l[0], l[1]) + LtcEdgeIntegral(l[1], l[2]) + LtcEdgeIntegral(l[2], l[3]) +
                        LtcEdgeIntegral(l[3], l[0]);
    // The polygon winds the other way when seen from behind.
    if (twoSided)
        formFactor = formFactor.z < 0.0 ? -formFactor : formFactor;
    return LtcHorizonClippedFormFactor(formFactor);
}

// ------------------------------------------------------------ Attenuation

// Smooth falloff: 1 up to inner, 0 from outer on, between them the linear
// ramp raised to falloffPower.
float DistanceAttenuation(float distance, float inner, float outer, float falloffPower)
{
    if (outer <= inner)
        return distance <= inner ? 1.0 : 0.0;
    float ramp = saturate((outer - distance) / (outer - inner));
    return pow(ramp, max(falloffPower, 1e-4));
}

// Physical 1 / d^2, windowed to reach exactly 0 at outer; d is kept above
// 1 cm so that a light inside a surface does not blow up.
float InverseSquareAttenuation(float distance, float outer)
{
    float ratio = distance / max(outer, 1e-4);
    float ratio2 = ratio * ratio;
    float window = saturate(1.0 - ratio2 * ratio2);
    return window * window / max(distance * distance, 1e-4);
}

// The attenuation a light's flags ask for.
float LightDistanceAttenuation(float distance, float inner, float outer, float falloffPower, uint flags)
{
    if (flags & kShadingInverseSquareFlag)
        return InverseSquareAttenuation(distance, outer);
    return DistanceAttenuation(distance, inner, outer, falloffPower);
}

// Spot cone: 1 inside the inner cone, 0 outside the outer one, between them
// a ramp on the cosines raised to penumbraPower. The cone limits are
// cosines of the half angles.
float SpotConeAttenuation(float cosAngle, float cosInner, float cosOuter, float penumbraPower)
{
    if (cosInner <= cosOuter)
        return cosAngle >= cosOuter ? 1.0 : 0.0;
    float ramp = saturate((cosAngle - cosOuter) / (cosInner - cosOuter));
    return pow(ramp, max(penumbraPower, 1e-4));
}

#endif
