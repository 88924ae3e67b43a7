#pragma once

// The post effects' final blend of their result b over the layer a, in
// GLSL for the plain programs beside them, with the blend amounts and modes
// as uniforms as the effects have them (modes 0-9 as the effects number
// them; results below 0 clamp to 0).
inline const char* const kPlainGlPostBlend = R"(
layout(location = 10) uniform vec4 blendAmount;
layout(location = 11) uniform int blendModeColour;
layout(location = 12) uniform int blendModeAlpha;
float blendChannel(float a, float b, float t, int mode)
{
    float r = b;
    if (mode == 0) r = t * b;
    else if (mode == 1 || mode == 9) r = a + t * (b - a);
    else if (mode == 2) r = a + t * b;
    else if (mode == 3) r = a - t * b;
    else if (mode == 4) r = a + t * (a * b - a);
    else if (mode == 5) r = a + t * (max(a, b) - a);
    else if (mode == 6) r = a + t * (min(a, b) - a);
    else if (mode == 7) r = a - t * b * (1.0 - a);
    else if (mode == 8) r = a + t * a * b;
    return max(r, 0.0);
}
vec4 postBlend(vec4 a, vec4 b)
{
    return vec4(blendChannel(a.x, b.x, blendAmount.x, blendModeColour),
                blendChannel(a.y, b.y, blendAmount.y, blendModeColour),
                blendChannel(a.z, b.z, blendAmount.z, blendModeColour),
                blendChannel(a.w, b.w, blendAmount.w, blendModeAlpha));
}
)";
