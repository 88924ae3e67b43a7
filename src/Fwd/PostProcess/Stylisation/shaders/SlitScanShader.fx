// Slit scan: the frame cut into parallel slices, slice DELAYINDEX drawn from
// a frame that many frames old. One draw of the quad a slice: the quad's
// axis across the slice is squeezed into the slice's part of the frame, the
// last GAPWIDTH of it left undrawn, and every slice reads its own part of
// its frame, so the slices line up into one picture.

float CurrentTime : CURRENTTIME = 0.0;
float DelayRange : DELAYRANGE = 0.0;
float GapWidth : GAPWIDTH = 0.0;
int DelayIndex : DELAYINDEX = 0;
float BlendAmount : BLENDAMOUNT = 1.0;
float SliceWidth : SLICEWIDTH = 1.0;
uint IsGreyscale : ISGREYSCALE = 0;

Texture2D<float4> OriginalInputBuffer : ORIGINALINPUTBUFFER;
Texture2D<float4> InputBuffer : INPUTBUFFER;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState PointClamp { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

struct SlitVertexIn
{
    float3 position : POSITION;
};

struct SlitVertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

// Where along the scan axis (0..1) a quad corner lands: its 0..1 across
// the quad squeezed into the drawn part of the slice.
float SlicePosition(float corner)
{
    const float q = 0.5 * corner + 0.5;
    return q * (1.0 - GapWidth) * SliceWidth + float(DelayIndex) * SliceWidth;
}

// Slices left to right (axis 0), bottom to top (1), right to left (2),
// top to bottom (3); the texture coordinate is the vertex's place on the
// screen, v downwards.
SlitVertexOut SlitVertex(SlitVertexIn i, int axis)
{
    SlitVertexOut o;
    float2 clip = i.position.xy;
    if (axis == 0)
        clip.x = 2.0 * SlicePosition(i.position.x) - 1.0;
    else if (axis == 1)
        clip.y = 2.0 * SlicePosition(i.position.y) - 1.0;
    else if (axis == 2)
        clip.x = 1.0 - 2.0 * SlicePosition(i.position.x);
    else
        clip.y = 1.0 - 2.0 * SlicePosition(i.position.y);
    o.position = float4(clip, 0.0, 1.0);
    o.uv = float2(0.5 * clip.x + 0.5, -0.5 * clip.y + 0.5);
    return o;
}

SlitVertexOut SlitXVS(SlitVertexIn i) { return SlitVertex(i, 0); }
SlitVertexOut SlitYVS(SlitVertexIn i) { return SlitVertex(i, 1); }
SlitVertexOut SlitNXVS(SlitVertexIn i) { return SlitVertex(i, 2); }
SlitVertexOut SlitNYVS(SlitVertexIn i) { return SlitVertex(i, 3); }

float4 SlitPS(SlitVertexOut i) : SV_Target
{
    float4 s = InputBuffer.SampleLevel(LinearClamp, i.uv, 0.0);
    if (IsGreyscale != 0)
        s = float4(s.r, s.r, s.r, 1.0);
    const float4 o = OriginalInputBuffer.Load(int3(int2(i.position.xy), 0));
    return o + BlendAmount * (s - o);
}

#define SLIT_TECHNIQUE(name, vs) \
    technique11 name \
    { \
        pass p0 \
        { \
            SetVertexShader(CompileShader(vs_5_0, vs())); \
            SetGeometryShader(NULL); \
            SetPixelShader(CompileShader(ps_5_0, SlitPS())); \
            SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
            SetDepthStencilState(NoDepth, 0); \
            SetRasterizerState(NoCull); \
        } \
    }

SLIT_TECHNIQUE(SlitScanX, SlitXVS)
SLIT_TECHNIQUE(SlitScanY, SlitYVS)
SLIT_TECHNIQUE(SlitScanNX, SlitNXVS)
SLIT_TECHNIQUE(SlitScanNY, SlitNYVS)
