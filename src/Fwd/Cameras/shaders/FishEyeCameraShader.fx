// The fisheye camera's resolve: copies the six cube faces its multi-view
// pass drew into the atlas (four faces to a row) into cube maps, then draws
// the fisheye image whose inscribed circle spans the camera's angle.
//
// The layer's targets come as per-sample textures when multisampled and as
// plain ones otherwise: a multisample variable cannot read a plain texture,
// so the sample counts pick. The camera compiles a build of this text with
// CAMERA_PLAIN_INPUTS defined when every input is single-sampled, which
// leaves the per-sample reads out: a software rasteriser pays for both
// sides of a branch.

uint FaceOffsetX : FACEOFFSETX;
uint FaceOffsetY : FACEOFFSETY;
uint InvertX : INVERTX;
uint InvertY : INVERTY;
// The full angle of view, radians.
float FishEyeAngle : FISHEYEANGLE;
uint InputTargetSamples : INPUTTARGETSAMPLES;
uint InputDepthTargetSamples : INPUTDEPTHTARGETSAMPLES;

TextureCube<float4> SourceCubeMap : SOURCECUBEMAP;
TextureCube<float> SourceDepthCubeMap : SOURCEDEPTHCUBEMAP;
Texture2DMS<float4> InputTargetMS : INPUTTARGETMS;
Texture2DMS<float> InputDepthTargetMS : INPUTDEPTHTARGETMS;
Texture2D<float4> InputTarget : INPUTTARGET;
Texture2D<float> InputDepthTarget : INPUTDEPTHTARGET;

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

struct FishEyeOut
{
    float4 colour : SV_Target0;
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

// The centre looks along +Z, right along +X and up along +Y; the circle
// inscribed in the output spans the whole angle and the corners are not
// masked.
FishEyeOut CubeToFishEyePS(ScreenOut i)
{
    float2 p = 2.0 * i.uv - 1.0;
    float r = length(p);
    float theta = atan2(p.y, p.x);
    float alpha = r * FishEyeAngle * 0.5;
    float3 c = normalize(float3(sin(alpha) * cos(theta), sin(alpha) * sin(theta), cos(alpha)));
    float3 dX = ddx_coarse(c);
    float3 dY = ddy_coarse(c);
    FishEyeOut o;
    o.colour = float4(0, 0, 0, 0);
    o.depth = 1.0;
    [unroll] for (int j = 0; j < 2; ++j)
    {
        [unroll] for (int k = 0; k < 2; ++k)
        {
            float3 d = c - 0.5 * k * dX - 0.5 * j * dY;
            o.colour += SourceCubeMap.SampleLevel(CubeSampler, d, 0);
            o.depth = min(o.depth, SourceDepthCubeMap.SampleLevel(CubePointSampler, d, 0));
        }
    }
    o.colour *= 0.25;
    return o;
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

technique11 CubeToFishEye { CAMERA_PASS(ScreenVS, CubeToFishEyePS, WriteDepthState) }
technique11 CopyTargetToFace { CAMERA_PASS(PlainScreenVS, CopyTargetToFacePS, NoDepthState) }
technique11 CopyDepthTargetToFace { CAMERA_PASS(PlainScreenVS, CopyDepthTargetToFacePS, NoDepthState) }
