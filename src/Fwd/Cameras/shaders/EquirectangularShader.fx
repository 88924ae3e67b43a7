// The panorama camera's resolve: copies the cube faces its multi-view pass
// drew into the atlas (four faces to a row) into cube maps, then draws one
// output projection from them: the equirectangular 360 image, a 180 degree
// fisheye (plain or warped), three cube layouts, or the surroundings seen
// along the normals of an object laid out by its positions or its texture
// coordinates.
//
// The layer's targets come as per-sample textures when multisampled and as
// plain ones otherwise: a multisample variable cannot read a plain texture,
// so the sample counts pick. The camera compiles builds of this text with
// CAMERA_PLAIN_INPUTS (every input single-sampled) and CAMERA_NO_MOTION (no
// motion cube) defined, which leave out the reads those flags would switch
// off: a software rasteriser pays for both sides of a branch.

static const float kPi = 3.14159265358979;
static const float kHalfPi = 1.57079632679490;

uint FaceOffsetX : FACEOFFSETX;
uint FaceOffsetY : FACEOFFSETY;
uint InvertX : INVERTX;
uint InvertY : INVERTY;
float VR180WarpAngle : VR180WARPANGLE;
float VR180WarpAmount : VR180WARPAMOUNT;
float VR180Zoom : VR180ZOOM;
float2 MeshUVScale : MESHUVSCALE;
uint InputTargetSamples : INPUTTARGETSAMPLES;
// 0 while the layer has no motion: the motion cube is then not read.
uint MotionCubePresent : SOURCEMOTIONCUBEMAPPRESENT;
uint InputDepthTargetSamples : INPUTDEPTHTARGETSAMPLES;

TextureCube<float4> SourceCubeMap : SOURCECUBEMAP;
TextureCube<float4> SourceMotionCubeMap : SOURCEMOTIONCUBEMAP;
TextureCube<float> SourceDepthCubeMap : SOURCEDEPTHCUBEMAP;
Texture2DMS<float4> InputTargetMS : INPUTTARGETMS;
Texture2DMS<float> InputDepthTargetMS : INPUTDEPTHTARGETMS;
Texture2D<float4> InputTarget : INPUTTARGET;
Texture2D<float> InputDepthTarget : INPUTDEPTHTARGET;

StructuredBuffer<float4> ObjectPositionBuffer : OBJPOSITIONBUFFER;
StructuredBuffer<float4> ObjectNormalBuffer : OBJNORMALBUFFER;
StructuredBuffer<float2> ObjectUVBuffer : OBJUVBUFFER;
StructuredBuffer<uint> ObjectIndexBuffer : OBJINDEXNBUFFER;

SamplerState CubeSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState CubePointSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

BlendState NoBlend
{
    AlphaToCoverageEnable = FALSE;
    BlendEnable[0] = FALSE;
    BlendEnable[1] = FALSE;
    BlendEnable[2] = FALSE;
    BlendEnable[3] = FALSE;
};
// The output depth is the nearest depth the pixel sees, whatever is there.
DepthStencilState WriteDepthState { DepthEnable = TRUE; DepthFunc = ALWAYS; DepthWriteMask = ALL; StencilEnable = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; DepthBias = 0; ScissorEnable = FALSE; };

struct ScreenIn
{
    float3 position : POSITION;
};

struct ScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

struct MeshOut
{
    float4 position : SV_Position;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct ProjectionOut
{
    float4 colour : SV_Target0;
    float4 motion : SV_Target1;
    float depth : SV_Depth;
};

// (u, v) from the clip position; v = 1 is the top edge of the output.
ScreenOut PlainScreenVS(ScreenIn i)
{
    ScreenOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = (i.position.xy + 1.0) * 0.5;
    return o;
}

ScreenOut ScreenVS(ScreenIn i)
{
    ScreenOut o = PlainScreenVS(i);
    if (InvertX != 0)
        o.uv.x = 1.0 - o.uv.x;
    if (InvertY != 0)
        o.uv.y = 1.0 - o.uv.y;
    return o;
}

MeshOut MeshVS(uint k : SV_VertexID)
{
    uint index = ObjectIndexBuffer[k];
    float2 p = ObjectPositionBuffer[index].xy;
    float2 st = ObjectUVBuffer[k];
    if (InvertX != 0)
    {
        p.x = -p.x;
        st.x = 1.0 - st.x;
    }
    if (InvertY != 0)
    {
        p.y = -p.y;
        st.y = 1.0 - st.y;
    }
    MeshOut o;
    o.position = float4(p, 0.0, 1.0);
    o.normal = ObjectNormalBuffer[k].xyz;
    o.uv = st;
    return o;
}

MeshOut MeshUVVS(uint k : SV_VertexID)
{
    float2 st = ObjectUVBuffer[k];
    float2 p = float2((2.0 * st.x - 1.0) * MeshUVScale.x, (2.0 * st.y - 1.0) * MeshUVScale.y);
    if (InvertX != 0)
        p.x = -p.x;
    if (InvertY != 0)
        p.y = -p.y;
    MeshOut o;
    o.position = float4(p, 0.0, 1.0);
    o.normal = ObjectNormalBuffer[k].xyz;
    o.uv = st;
    return o;
}

struct CubeSample
{
    float4 colour;
    float2 motion;
    float depth;
};

// Sixteen look-ups spread over the pixel's footprint on the sphere: the
// colour and motion are their means, the depth the nearest of them, so an
// edge of near geometry is never pushed back by a far background.
CubeSample FilteredLookup(float3 c)
{
    float3 dX = ddx_coarse(c);
    float3 dY = ddy_coarse(c);
    CubeSample s;
    s.colour = float4(0, 0, 0, 0);
    s.motion = float2(0, 0);
    s.depth = 1.0;
    [unroll] for (int j = 0; j < 4; ++j)
    {
        [unroll] for (int i = 0; i < 4; ++i)
        {
            float3 d = c + (-0.5 + 0.25 * i) * dX + (-0.5 + 0.25 * j) * dY;
            s.colour += SourceCubeMap.SampleLevel(CubeSampler, d, 0);
#ifndef CAMERA_NO_MOTION
            if (MotionCubePresent != 0)
                s.motion += SourceMotionCubeMap.SampleLevel(CubeSampler, d, 0).xy;
#endif
            s.depth = min(s.depth, SourceDepthCubeMap.SampleLevel(CubePointSampler, d, 0));
        }
    }
    s.colour /= 16.0;
    s.motion /= 16.0;
    return s;
}

ProjectionOut Output(CubeSample s, float2 motion)
{
    ProjectionOut o;
    o.colour = s.colour;
    o.motion = float4(motion, 0.0, 1.0);
    o.depth = s.depth;
    return o;
}

ProjectionOut CubeToPanoramaPS(ScreenOut i)
{
    float x = 2.0 * i.uv.x - 1.0;
    float y = 2.0 * i.uv.y - 1.0;
    float lambda = kPi * x;
    float phi = kHalfPi * y;
    float3 d = normalize(float3(-sin(lambda) * cos(phi), cos(lambda) * cos(phi), sin(phi)));
    float3 dX = ddx_coarse(d);
    float3 dY = ddy_coarse(d);
    CubeSample s = FilteredLookup(d.xzy);
    // The cube's motion re-expressed as a step in output coordinates.
    float3 moved = d + 2.0 * s.motion.x * dX + 2.0 * s.motion.y * dY;
    float lambdaMoved = atan2(-moved.x, moved.y);
    float phiMoved = kHalfPi - acos(clamp(moved.z, -1.0, 1.0));
    return Output(s, float2(lambdaMoved / kPi - x, 2.0 * phiMoved / kPi - y));
}

float3 FisheyeDirection(float2 p)
{
    float r = length(p);
    float theta = atan2(p.y, p.x);
    float alpha = r * kHalfPi;
    return normalize(float3(sin(alpha) * cos(theta), sin(alpha) * sin(theta), cos(alpha)));
}

// The 180 image ignores the output's inversions: its circle is read as seen.
float2 FisheyePoint(float2 uv)
{
    float2 p = 2.0 * uv - 1.0;
    if (InvertX != 0)
        p.x = -p.x;
    if (InvertY != 0)
        p.y = -p.y;
    return p;
}

ProjectionOut CubeTo180PS(ScreenOut i)
{
    CubeSample s = FilteredLookup(FisheyeDirection(FisheyePoint(i.uv)));
    return Output(s, s.motion);
}

ProjectionOut CubeTo180WarpedPS(ScreenOut i)
{
    float2 p = FisheyePoint(i.uv) * VR180Zoom;
    float r = length(p);
    if (r > 0.0)
    {
        float2 n = p / r;
        float k = sqrt(pow(abs(p.x), 3.0) + pow(abs(p.y), 3.0));
        float w = max(r - VR180WarpAngle, 0.0) * VR180WarpAmount * 0.35;
        p -= n * k * w;
    }
    CubeSample s = FilteredLookup(FisheyeDirection(p));
    return Output(s, s.motion);
}

// The direction of a position (a, b) in the cell of face f, both -1 to 1.
float3 FaceCellDirection(uint f, float a, float b)
{
    float3 d = float3(a, b, 1.0);
    if (f == 0)
        d = float3(-1.0, a, b);
    else if (f == 1)
        d = float3(1.0, a, b);
    else if (f == 2)
        d = float3(a, -1.0, b);
    else if (f == 3)
        d = float3(a, 1.0, b);
    else if (f == 4)
        d = float3(a, b, -1.0);
    return normalize(d);
}

ProjectionOut CubeCell(uint f, float a, float b)
{
    float3 d = FaceCellDirection(min(f, 5u), a, b);
    CubeSample s;
    s.colour = SourceCubeMap.SampleLevel(CubePointSampler, d, 0);
#ifdef CAMERA_NO_MOTION
    s.motion = float2(0, 0);
#else
    s.motion = MotionCubePresent != 0 ? SourceMotionCubeMap.SampleLevel(CubePointSampler, d, 0).xy : float2(0, 0);
#endif
    s.depth = SourceDepthCubeMap.SampleLevel(CubePointSampler, d, 0);
    return Output(s, s.motion);
}

ProjectionOut CubeToCube61PS(ScreenOut i)
{
    float cellX = 6.0 * i.uv.x;
    return CubeCell(uint(cellX), 2.0 * frac(cellX) - 1.0, 2.0 * i.uv.y - 1.0);
}

// Faces 0 to 2 form the lower row.
ProjectionOut CubeToCube32PS(ScreenOut i)
{
    float cellX = 3.0 * i.uv.x;
    float cellY = 2.0 * i.uv.y;
    return CubeCell(3 * uint(cellY) + uint(cellX), 2.0 * frac(cellX) - 1.0, 2.0 * frac(cellY) - 1.0);
}

// Faces 0 and 1 form the lowest row.
ProjectionOut CubeToCube23PS(ScreenOut i)
{
    float cellX = 2.0 * i.uv.x;
    float cellY = 3.0 * i.uv.y;
    return CubeCell(2 * uint(cellY) + uint(cellX), 2.0 * frac(cellX) - 1.0, 2.0 * frac(cellY) - 1.0);
}

ProjectionOut CubeToMeshPS(MeshOut i)
{
    CubeSample s = FilteredLookup(normalize(i.normal));
    return Output(s, s.motion);
}

// Each pixel of a face slice takes sample 0 of its atlas square.
float4 CopyTargetToFacePS(ScreenOut i) : SV_Target
{
    int2 at = int2(i.position.xy) + int2(FaceOffsetX, FaceOffsetY);
#ifndef CAMERA_PLAIN_INPUTS
    if (InputTargetSamples > 1)
        return InputTargetMS.Load(at, 0);
#endif
    return InputTarget.Load(int3(at, 0));
}

float4 CopyDepthTargetToFacePS(ScreenOut i) : SV_Target
{
    int2 at = int2(i.position.xy) + int2(FaceOffsetX, FaceOffsetY);
#ifdef CAMERA_PLAIN_INPUTS
    float depth = InputDepthTarget.Load(int3(at, 0));
#else
    float depth = InputDepthTargetSamples > 1 ? InputDepthTargetMS.Load(at, 0) : InputDepthTarget.Load(int3(at, 0));
#endif
    return float4(depth, depth, depth, depth);
}

#define CAMERA_PASS(vs, ps, depthState) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(depthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 CubeToPanorama { CAMERA_PASS(ScreenVS, CubeToPanoramaPS, WriteDepthState) }
technique11 CubeTo180 { CAMERA_PASS(ScreenVS, CubeTo180PS, WriteDepthState) }
technique11 CubeToCube61 { CAMERA_PASS(PlainScreenVS, CubeToCube61PS, WriteDepthState) }
technique11 CubeToCube32 { CAMERA_PASS(PlainScreenVS, CubeToCube32PS, WriteDepthState) }
technique11 CubeToCube23 { CAMERA_PASS(PlainScreenVS, CubeToCube23PS, WriteDepthState) }
technique11 CubeTo180Warped { CAMERA_PASS(ScreenVS, CubeTo180WarpedPS, WriteDepthState) }
technique11 CubeToMesh { CAMERA_PASS(MeshVS, CubeToMeshPS, WriteDepthState) }
technique11 CubeToMeshUV { CAMERA_PASS(MeshUVVS, CubeToMeshPS, WriteDepthState) }
technique11 CopyTargetToFace { CAMERA_PASS(PlainScreenVS, CopyTargetToFacePS, NoDepthState) }
technique11 CopyDepthTargetToFace { CAMERA_PASS(PlainScreenVS, CopyDepthTargetToFacePS, NoDepthState) }
