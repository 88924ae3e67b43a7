/*
 * Computes what one light adds to one surface sample. The point, spot and area functions take the
 * distance attenuation first and stop at zero, then scale the shared EvaluateBRDF by it; the
 * directional light has no distance term, and the sky skips the BRDF and tints the albedo
 * directly. Surface position, eye and light must be given in one common space, because they are
 * subtracted as they are, and the surface normal must already have unit length.
 */
#pragma once

// The lighting formulas of the tiled evaluation, written again on the CPU
// from the same light records, so the GPU's results can be checked sample
// by sample.

#include <algorithm>
#include <cmath>

#include "Fwd/Render/ShaderSharedStructures.h"

namespace Halvenmark::Fwd::Test {

struct F3
{
    float x = 0, y = 0, z = 0;
};

inline F3 operator+(F3 a, F3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline F3 operator-(F3 a, F3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline F3 operator*(F3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline F3 operator*(F3 a, F3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Dot(F3 a, F3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(F3 a) { return std::sqrt(Dot(a, a)); }
inline F3 Normalise(F3 a) { return a * (1.0f / Length(a)); }
inline float Saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline F3 FromVector(const Core::Vector3& v) { return {v.x, v.y, v.z}; }
inline F3 FromVector(const Core::Vector4& v) { return {v.x, v.y, v.z}; }

// A point times a matrix stored transposed (as the light records hold
// them): the row vector (p, w) times the untransposed matrix.
inline F3 MulTransposed(F3 p, float w, const Core::Matrix& t)
{
    // Each component is a dot product with one row of t, so the translation sits in column 3 and w
    // switches it: 1 for points, 0 for directions. Nothing is divided by a projected w.
    F3 r;
    r.x = p.x * t.m[0][0] + p.y * t.m[0][1] + p.z * t.m[0][2] + w * t.m[0][3];
    r.y = p.x * t.m[1][0] + p.y * t.m[1][1] + p.z * t.m[1][2] + w * t.m[1][3];
    r.z = p.x * t.m[2][0] + p.y * t.m[2][1] + p.z * t.m[2][2] + w * t.m[2][3];
    return r;
}

struct Surface
{
    F3 position;
    F3 normal;
    F3 albedo;
    F3 specular;
    float roughness = 0.5f;
};

// l and v are unit vectors pointing away from the surface. The diffuse term leaves out 1 / pi and
// the specular one is multiplied by pi to match, so with a black specular colour a head-on light
// and view return just the albedo.
inline F3 EvaluateBRDF(const Surface& s, F3 l, F3 v)
{
    constexpr float kPi = 3.14159265f;
    const float NdotL = Saturate(Dot(s.normal, l));
    if (NdotL <= 0.0f)
        return {};
    const float NdotV = std::max(Dot(s.normal, v), 1e-4f);
    const F3 h = Normalise(l + v);
    const float NdotH = Saturate(Dot(s.normal, h));
    const float VdotH = Saturate(Dot(v, h));
    // At roughness 0 and NdotH 1 an alpha of zero would make D 0 / 0; the floor keeps d at a2,
    // above zero.
    const float alpha = std::max(s.roughness * s.roughness, 0.002f);
    const float m = 1.0f - VdotH;
    const float fresnel = m * m * m * m * m;
    const F3 F = s.specular + (F3{1, 1, 1} - s.specular) * fresnel;
    const float a2 = alpha * alpha;
    const float d = NdotH * NdotH * (a2 - 1.0f) + 1.0f;
    const float D = a2 / (kPi * d * d);
    const float lv = NdotL * std::sqrt(NdotV * NdotV * (1.0f - a2) + a2);
    const float ll = NdotV * std::sqrt(NdotL * NdotL * (1.0f - a2) + a2);
    const float V = 0.5f / std::max(lv + ll, 1e-6f);
    const F3 specular = F * (D * V * kPi);
    const F3 diffuse = s.albedo * (F3{1, 1, 1} - F);
    return (diffuse + specular) * NdotL;
}

inline float Attenuation(const ShaderStructures::DeferredLight& light, float d)
{
    if (light.m_flags & ShaderStructures::LIGHTFLAGS_INVRSQRDATTENUATION)
    {
        const float r = d / std::max(light.m_attenuationOuter, 1e-4f);
        // With outer 10 and d 5, r is 0.5 and the window 0.9375, giving 0.879 / 25 = 0.035; at d =
        // outer it reaches 0.
        const float window = Saturate(1.0f - r * r * r * r);
        return window * window / std::max(d * d, 1e-4f);
    }
    const float inner = light.m_attenuationInner, outer = light.m_attenuationOuter;
    // An empty fade range becomes a hard step, which also avoids dividing by zero below. Otherwise
    // inner 2, outer 10 and d 6 give 0.5 raised to the falloff power.
    if (outer <= inner)
        return d <= inner ? 1.0f : 0.0f;
    return std::pow(Saturate((outer - d) / (outer - inner)), std::max(light.m_falloffPower, 1e-4f));
}

inline F3 PointSpotLight(const ShaderStructures::DeferredLight& light, const Surface& s, F3 eye)
{
    const F3 toLight = FromVector(light.m_position) - s.position;
    const float d = Length(toLight);
    float att = Attenuation(light, d);
    if (att <= 0.0f)
        return {};
    const F3 l = toLight * (1.0f / d);
    F3 result;
    if (light.m_lightType == ShaderStructures::LIGHT_TYPE_OMNIAMBIENT)
        result = FromVector(light.m_ambientColour) * s.albedo * att;
    if (light.m_lightType == ShaderStructures::LIGHT_TYPE_SPOT)
    {
        // These are cosines, so the inner cone has the larger value. When both are equal the
        // division is left out and the edge stays hard.
        const float c = Dot(l * -1.0f, FromVector(light.m_direction));
        const float inner = light.m_coneAngleCosInner, outer = light.m_coneAngleCosOuter;
        float cone = c >= outer ? 1.0f : 0.0f;
        if (inner > outer)
            cone = std::pow(Saturate((c - outer) / (inner - outer)), std::max(light.m_penumbraFalloffPower, 1e-4f));
        att *= cone;
    }
    const F3 v = Normalise(eye - s.position);
    return result + FromVector(light.m_colour) * EvaluateBRDF(s, l, v) * att;
}

inline F3 AreaLight(const ShaderStructures::DeferredLight& light, const Surface& s, F3 eye)
{
    const F3 local = MulTransposed(s.position, 1.0f, light.m_viewToLocalTransform);
    // Clamping to the half extents gives the nearest point of the rectangle in the local plane z =
    // 0, which the next transform takes back to the space of s.position.
    const float rx = std::clamp(local.x, -light.m_areaLightScale.x, light.m_areaLightScale.x);
    const float ry = std::clamp(local.y, -light.m_areaLightScale.y, light.m_areaLightScale.y);
    const F3 closest = MulTransposed({rx, ry, 0}, 1.0f, light.m_worldTransform);
    const F3 emitter = Normalise(MulTransposed({0, 0, 1}, 0.0f, light.m_worldTransform));
    const F3 toLight = closest - s.position;
    const float d = Length(toLight);
    const float att = Attenuation(light, d);
    if (att <= 0.0f)
        return {};
    const F3 l = toLight * (1.0f / d);
    float emit = Dot(emitter, l * -1.0f);
    emit = (light.m_flags & ShaderStructures::LIGHTFLAGS_AREALIGHT_SINGLESIDED) ? Saturate(emit) : std::fabs(emit);
    const F3 v = Normalise(eye - s.position);
    return FromVector(light.m_colour) * EvaluateBRDF(s, l, v) * (att * emit);
}

inline F3 DirectionalLight(const ShaderStructures::DirectionalLight& light, const Surface& s, F3 eye)
{
    const F3 l = Normalise(FromVector(light.m_direction)) * -1.0f;
    return FromVector(light.m_colour) * EvaluateBRDF(s, l, Normalise(eye - s.position));
}

// The sky's colour in the direction of the normal times the brightness,
// faded for surfaces facing down by the dome weight.
inline F3 SkyLight(F3 skyColour, float brightness, float verticalWeight, const Surface& s, F3 skyNormal)
{
    // A level normal with weight 0.5 gives up 0.5 and dome 0.75; weight 0 makes dome 1 for every
    // normal.
    const float up = Saturate(skyNormal.y * 0.5f + 0.5f);
    const float w = Saturate(verticalWeight);
    const float dome = 1.0f + (up - 1.0f) * w;
    return skyColour * s.albedo * (brightness * dome);
}

} // namespace Halvenmark::Fwd::Test
