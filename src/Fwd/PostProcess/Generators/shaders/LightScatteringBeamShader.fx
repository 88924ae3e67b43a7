// The glow of light scattered in the air around a point light at the
// origin of the beam's own space: each pixel integrates 1 / r² from the
// light along its view segment, over the whole segment ("Sphere") or over
// the part inside the cone that opens along -z ("Cone"), and adds the
// clamped result times the colour onto the image. The screen techniques
// cover the view with a quad and run their segments to the far plane (or
// the scene depth in their "Depth" forms); the geometry techniques draw a
// sphere or cone mesh around the beam and end each segment at the mesh.

#define BEAM_MAX_VIEWS 12
// Where an interval that leaves the far crossing behind ends.
#define BEAM_OPEN_INTERVAL_END 10000.0
// The closest a segment's line is taken to pass the light.
#define BEAM_MIN_LINE_DISTANCE 1e-5
#define BEAM_GAMMA 0.454545
// The depth form of the sphere mesh scales its segment by the scene
// distance over this.
#define BEAM_SPHERE_DEPTH_SCALE 0.022222223

// What the pixel's colour is made of, by technique.
#define BEAM_COLOUR_PLAIN 0
#define BEAM_COLOUR_SQUARED 1
#define BEAM_COLOUR_ENCODED 2

float4x4 GeometryTransform : GEOMETRYTRANSFORM;
float4x4 WorldTransform : WORLDTRANSFORM;
float4x4 InvWorldTransform : INVWORLDTRANSFORM;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 ViewInverse : VIEWINVERSE;
float4x4 ViewProjection : VIEWPROJECTION;
float4x4 CloneTransform : CLONETRANSFORM;
float4x4 CurrentMultiProjection : CURRENTMULTIPROJECTION;
float4x4 MultiViewInverseTransforms[BEAM_MAX_VIEWS] : MULTIVIEWINVERSETRANSFORMS;
float4 MultiViewEyePositions[BEAM_MAX_VIEWS] : MULTIVIEWEYEPOSITIONS;
uint CurrentMultiViewIndex : CURRENTMULTIVIEWINDEX;
float4 CameraBackProject : CAMERABACKPROJECT;
int UseClones : USECLONES;
int DitherEnabled : DITHERENABLED;
int LinearSpaceLighting : LINEARSPACELIGHTING;
float ScatterTanConeAngle : SCATTERTANCONEANGLE;
float4 ScatterColour : SCATTERCOLOUR;
float4 ScatterColour2 : SCATTERCOLOUR2;
float ScatterBrightness : SCATTERBRIGHTNESS;
float ScatterMaxBrightness : SCATTERMAXBRIGHTNESS;

struct BeamCloneMatrix
{
    float4 r0;
    float4 r1;
    float4 r2;
    float4 r3;
};
StructuredBuffer<BeamCloneMatrix> CloneTransforms : CLONETRANSFORMBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
int DepthBufferSamples : DEPTHBUFFERSAMPLES;

// Colour adds up, the image's alpha stays.
BlendState BeamAdditive
{
    BlendEnable[0] = TRUE;
    SrcBlend[0] = ONE;
    DestBlend[0] = ONE;
    BlendOp[0] = ADD;
    SrcBlendAlpha[0] = ZERO;
    DestBlendAlpha[0] = ONE;
    BlendOpAlpha[0] = ADD;
};
DepthStencilState BeamNoDepth
{
    DepthEnable = FALSE;
    DepthWriteMask = ZERO;
};
RasterizerState BeamNoCull
{
    CullMode = NONE;
    FillMode = SOLID;
};
RasterizerState BeamCullFront
{
    CullMode = FRONT;
    FillMode = SOLID;
};
RasterizerState BeamCullBack
{
    CullMode = BACK;
    FillMode = SOLID;
};

struct BeamIn
{
    float3 position : POSITION;
};

struct ScreenOut
{
    float4 position : SV_Position;
    float2 ndc : TEXCOORD0;
};

struct GeometryOut
{
    float4 position : SV_Position;
    // The mesh point and the eye in the beam's own space.
    float3 local : TEXCOORD0;
    float3 eye : TEXCOORD1;
};

// A segment in the beam's space: start, unit direction, length.
struct Segment
{
    float3 o;
    float3 u;
    float length;
};

// ------------------------------------------------------------- Vertices

ScreenOut ScreenVS(BeamIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.ndc = i.position.xy;
    return o;
}

float4x4 CloneMatrixOf(uint instance)
{
    const BeamCloneMatrix m = CloneTransforms[instance];
    return float4x4(m.r0, m.r1, m.r2, m.r3);
}

float4x4 Inverse4x4(float4x4 m)
{
    const float a00 = m[0][0], a01 = m[0][1], a02 = m[0][2], a03 = m[0][3];
    const float a10 = m[1][0], a11 = m[1][1], a12 = m[1][2], a13 = m[1][3];
    const float a20 = m[2][0], a21 = m[2][1], a22 = m[2][2], a23 = m[2][3];
    const float a30 = m[3][0], a31 = m[3][1], a32 = m[3][2], a33 = m[3][3];
    const float b00 = a00 * a11 - a01 * a10, b01 = a00 * a12 - a02 * a10;
    const float b02 = a00 * a13 - a03 * a10, b03 = a01 * a12 - a02 * a11;
    const float b04 = a01 * a13 - a03 * a11, b05 = a02 * a13 - a03 * a12;
    const float b06 = a20 * a31 - a21 * a30, b07 = a20 * a32 - a22 * a30;
    const float b08 = a20 * a33 - a23 * a30, b09 = a21 * a32 - a22 * a31;
    const float b10 = a21 * a33 - a23 * a31, b11 = a22 * a33 - a23 * a32;
    const float det = b00 * b11 - b01 * b10 + b02 * b09 + b03 * b08 - b04 * b07 + b05 * b06;
    const float r = 1.0 / det;
    return float4x4((a11 * b11 - a12 * b10 + a13 * b09) * r, (a02 * b10 - a01 * b11 - a03 * b09) * r,
                    (a31 * b05 - a32 * b04 + a33 * b03) * r, (a22 * b04 - a21 * b05 - a23 * b03) * r,
                    (a12 * b08 - a10 * b11 - a13 * b07) * r, (a00 * b11 - a02 * b08 + a03 * b07) * r,
                    (a32 * b02 - a30 * b05 - a33 * b01) * r, (a20 * b05 - a22 * b02 + a23 * b01) * r,
                    (a10 * b10 - a11 * b08 + a13 * b06) * r, (a01 * b08 - a00 * b10 - a03 * b06) * r,
                    (a30 * b04 - a31 * b02 + a33 * b00) * r, (a21 * b02 - a20 * b04 - a23 * b00) * r,
                    (a11 * b07 - a10 * b09 - a12 * b06) * r, (a00 * b09 - a01 * b07 + a02 * b06) * r,
                    (a31 * b01 - a30 * b03 - a32 * b00) * r, (a20 * b03 - a21 * b01 + a22 * b00) * r);
}

float3 EyePosition()
{
    return MultiViewEyePositions[min(CurrentMultiViewIndex, BEAM_MAX_VIEWS - 1)].xyz;
}

// The mesh around the beam, placed by the geometry transform and the
// node's world (under clones by the clone's and the cloner's transforms as
// well); the eye goes back through the whole placement.
GeometryOut GeometryVS(BeamIn i, uint instance : SV_InstanceID)
{
    GeometryOut o;
    o.local = mul(float4(i.position, 1.0), GeometryTransform).xyz;
    const float4 eye = float4(EyePosition(), 1.0);
    float4x4 placement = WorldTransform;
    if (UseClones != 0)
    {
        placement = mul(mul(WorldTransform, CloneMatrixOf(instance)), CloneTransform);
        o.eye = mul(eye, Inverse4x4(placement)).xyz;
    }
    else
    {
        o.eye = mul(eye, InvWorldTransform).xyz;
    }
    const float3 world = mul(float4(o.local, 1.0), placement).xyz;
    o.position = mul(float4(world, 1.0), ViewProjection);
    return o;
}

// ------------------------------------------------------------ Segments

// The view-space distance of the scene at the pixel (its first sample), at
// most the far plane.
float SceneDistance(float2 pixel)
{
    const int2 p = int2(pixel);
    const float depth = DepthBufferSamples > 1 ? DepthBufferMS.Load(p, 0) : DepthBuffer.Load(int3(p, 0));
    return min(CameraBackProject.y / (depth - CameraBackProject.x), CameraBackProject.w);
}

// The pixel's view segment in the beam's space, from the eye to `length`
// along the view ray.
Segment ViewSegment(float2 ndc, float length)
{
    const float4x4 inverseProjection = Inverse4x4(CurrentMultiProjection);
    const float4 nearPoint = mul(float4(ndc, 0.0, 1.0), inverseProjection);
    const float4 farPoint = mul(float4(ndc, 1.0, 1.0), inverseProjection);
    float3 direction = farPoint.xyz / farPoint.w - nearPoint.xyz / nearPoint.w;
    const uint view = min(CurrentMultiViewIndex, BEAM_MAX_VIEWS - 1);
    direction = mul(float4(direction, 0.0), MultiViewInverseTransforms[view]).xyz;
    direction = normalize(mul(float4(direction, 0.0), ViewInverse).xyz);
    const float3 eye = EyePosition();
    const float3 start = mul(float4(eye, 1.0), WorldInverse).xyz;
    const float3 end = mul(float4(eye + direction * length, 1.0), WorldInverse).xyz;
    Segment s;
    s.o = start;
    s.length = distance(end, start);
    s.u = s.length > 0.0 ? (end - start) / s.length : float3(0.0, 0.0, -1.0);
    return s;
}

Segment MeshSegment(float3 eye, float3 local)
{
    Segment s;
    s.o = eye;
    s.length = distance(local, eye);
    s.u = s.length > 0.0 ? (local - eye) / s.length : float3(0.0, 0.0, -1.0);
    return s;
}

// ------------------------------------------------------------ Integrals

// The part of the segment inside the nappe x² + y² = (k z)² at z < 0,
// clamped to [0, length]; t1 <= t0 when there is none.
float2 ConeInterval(Segment s)
{
    const float k2 = ScatterTanConeAngle * ScatterTanConeAngle;
    const float3 o = s.o;
    const float3 u = s.u;
    const float a = u.x * u.x + u.y * u.y - k2 * u.z * u.z;
    const float b = 2.0 * (o.x * u.x + o.y * u.y - k2 * o.z * u.z);
    const float c = o.x * o.x + o.y * o.y - k2 * o.z * o.z;
    const float discriminant = b * b - 4.0 * a * c;
    if (a == 0.0 || !(discriminant >= 0.0))
        return float2(0.0, 0.0);
    const float root = sqrt(discriminant);
    const float t0 = (-b - root) / (2.0 * a);
    const float t1 = (-b + root) / (2.0 * a);
    const float nearT = min(t0, t1);
    const float farT = max(t0, t1);
    const bool nearBelow = o.z + u.z * nearT < 0.0;
    const bool farBelow = o.z + u.z * farT < 0.0;
    float2 interval;
    if (nearBelow && farBelow)
        interval = float2(nearT, farT);
    else if (!nearBelow && farBelow)
        interval = float2(farT, BEAM_OPEN_INTERVAL_END);
    else if (nearBelow && !farBelow)
        interval = float2(0.0, nearT);
    else
        return float2(0.0, 0.0);
    return clamp(interval, 0.0, s.length);
}

// ∫ 1 / r² along the segment from t0 to t1.
float Integral(Segment s, float2 interval)
{
    if (!(interval.y > interval.x))
        return 0.0;
    const float3 start = s.o + s.u * interval.x;
    const float b = dot(s.u, start);
    const float l = interval.y - interval.x;
    const float d = max(length(start - s.u * b), BEAM_MIN_LINE_DISTANCE);
    return (atan((b + l) / d) - atan(b / d)) / d;
}

float Brightness(float integral)
{
    return min(max(integral * ScatterBrightness, 0.0), ScatterMaxBrightness);
}

// ---------------------------------------------------------------- Pixels

float RoundHalfToEven(float x)
{
    float r = floor(x + 0.5);
    if (r - x == 0.5 && fmod(r, 2.0) != 0.0)
        r -= 1.0;
    return r;
}

static const float kBayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

float3 Dither(float3 c, float2 pixel)
{
    const uint2 p = uint2(pixel) % 4u;
    const float offset = (kBayer[p.y * 4u + p.x] + 1.0) / 17.0 - 0.5;
    return float3(RoundHalfToEven(c.r * 256.0 + offset), RoundHalfToEven(c.g * 256.0 + offset),
                  RoundHalfToEven(c.b * 256.0 + offset)) /
           256.0;
}

float3 Colour(float v, int rule)
{
    const float3 colour = ScatterColour.rgb;
    if (rule == BEAM_COLOUR_SQUARED)
    {
        if (LinearSpaceLighting != 0)
            return v * v * colour;
        return pow(v, BEAM_GAMMA) * pow(max(v * colour, 0.0), BEAM_GAMMA);
    }
    if (rule == BEAM_COLOUR_ENCODED)
    {
        if (LinearSpaceLighting != 0)
            return v * ScatterColour2.rgb;
        return sqrt(v) * ScatterColour2.rgb;
    }
    if (LinearSpaceLighting != 0)
        return v * colour;
    return pow(v, BEAM_GAMMA) * pow(max(colour, 0.0), BEAM_GAMMA);
}

float4 Finish(Segment s, bool cone, int rule, float2 pixel)
{
    const float2 interval = cone ? ConeInterval(s) : float2(0.0, s.length);
    const float v = Brightness(Integral(s, interval));
    float3 c = Colour(v, rule);
    if (DitherEnabled != 0)
        c = Dither(c, pixel);
    return float4(c, 1.0);
}

float4 ScatterSpherePS(ScreenOut i) : SV_Target
{
    return Finish(ViewSegment(i.ndc, CameraBackProject.w), false, BEAM_COLOUR_PLAIN, i.position.xy);
}

float4 ScatterSphereDepthPS(ScreenOut i) : SV_Target
{
    return Finish(ViewSegment(i.ndc, SceneDistance(i.position.xy)), false, BEAM_COLOUR_PLAIN, i.position.xy);
}

float4 ScatterConePS(ScreenOut i) : SV_Target
{
    return Finish(ViewSegment(i.ndc, CameraBackProject.w), true, BEAM_COLOUR_SQUARED, i.position.xy);
}

float4 ScatterConeDepthPS(ScreenOut i) : SV_Target
{
    return Finish(ViewSegment(i.ndc, SceneDistance(i.position.xy)), true, BEAM_COLOUR_SQUARED, i.position.xy);
}

float4 ScatterSphereGeometryPS(GeometryOut i) : SV_Target
{
    return Finish(MeshSegment(i.eye, i.local), false, BEAM_COLOUR_ENCODED, i.position.xy);
}

float4 ScatterSphereGeometryDepthPS(GeometryOut i) : SV_Target
{
    Segment s = MeshSegment(i.eye, i.local);
    s.length = SceneDistance(i.position.xy) * s.length * BEAM_SPHERE_DEPTH_SCALE;
    return Finish(s, false, BEAM_COLOUR_ENCODED, i.position.xy);
}

float4 ScatterConeGeometryPS(GeometryOut i) : SV_Target
{
    return Finish(MeshSegment(i.eye, i.local), true, BEAM_COLOUR_PLAIN, i.position.xy);
}

// ------------------------------------------------------------ Techniques

#define BEAM_TECHNIQUE(name, vs, ps, raster)                                                                          \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass p0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, vs()));                                                              \
            SetGeometryShader(NULL);                                                                                   \
            SetPixelShader(CompileShader(ps_5_0, ps()));                                                               \
            SetBlendState(BeamAdditive, float4(0, 0, 0, 0), 0xFFFFFFFF);                                               \
            SetDepthStencilState(BeamNoDepth, 0);                                                                      \
            SetRasterizerState(raster);                                                                                \
        }                                                                                                              \
    }

BEAM_TECHNIQUE(ScatterSphere, ScreenVS, ScatterSpherePS, BeamNoCull)
BEAM_TECHNIQUE(ScatterSphereDepth, ScreenVS, ScatterSphereDepthPS, BeamNoCull)
BEAM_TECHNIQUE(ScatterCone, ScreenVS, ScatterConePS, BeamNoCull)
BEAM_TECHNIQUE(ScatterConeDepth, ScreenVS, ScatterConeDepthPS, BeamNoCull)
BEAM_TECHNIQUE(ScatterSphereGeometry, GeometryVS, ScatterSphereGeometryPS, BeamCullFront)
BEAM_TECHNIQUE(ScatterSphereGeometryDepth, GeometryVS, ScatterSphereGeometryDepthPS, BeamCullFront)
BEAM_TECHNIQUE(ScatterConeGeometry, GeometryVS, ScatterConeGeometryPS, BeamCullBack)
