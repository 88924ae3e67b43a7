// Ferns: a compute pass grows every fern into line records (stem, branches,
// leaflets), appended in any order; a draw pass turns each record into two
// triangles that widen as the record's birth value passes, and adds soft
// grey strokes into the target. Positions are clip space: (-1, -1) is the
// bottom-left corner of the image, (1, 1) the top-right.
#include "GeneratorCommon.h"
#include "GeneratorRandom.h"

float CurrentTime : CURRENTTIME = 0;
float BlendAmount : BLENDAMOUNT = 1;
float Length : LENGTH = 1;
float LengthRandomness : LENGTHRANDOMNESS = 0.5;
float LineWidth : LINEWIDTH = 0.5;
float ChildLengthScale : CHILDLENGTHSCALE = 0.4;
float Bend : BEND = 0.5;
int NumSpawnPoints : NUMSPAWNPOINTS = 0;
float4 SpawnPoints[32] : SPAWNPOINTS;

struct FernLine
{
    float startX;
    float startY;
    float endX;
    float endY;
    float normalX;
    float normalY;
    float startHalfWidth;
    float endHalfWidth;
    float birth;
};

AppendStructuredBuffer<FernLine> RWFernLineBuffer : RWFERNLINEBUFFER;
StructuredBuffer<FernLine> FernLineBuffer : FERNLINEBUFFER;

BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

// The pattern generators' shared hash and value noise: a fern's random
// draws take the hash of an unsigned key, read as the same 32 bits.
float FernRandom(uint n) { return GeneratorHashUnit(asint(n)); }

void FernAppend(float2 s, float2 e, float2 n, float w0, float w1, float c)
{
    FernLine l;
    l.startX = s.x;
    l.startY = s.y;
    l.endX = e.x;
    l.endY = e.y;
    l.normalX = n.x;
    l.normalY = n.y;
    l.startHalfWidth = w0;
    l.endHalfWidth = w1;
    l.birth = c;
    RWFernLineBuffer.Append(l);
}

float2 FernPerp(float2 d) { return float2(-d.y, d.x); }

[numthreads(64, 1, 1)]
void GenerateFernsCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint g = group.x;
    uint t = thread.x;
    uint id = 64u * g + t;
    float4 spawn = SpawnPoints[g & 31u];
    float2 B = spawn.xy;
    float2 d = spawn.zw - B;
    float L = length(d);
    // A stem without length has no direction: the fern is left out.
    if (!(L > 1e-6))
        return;
    float2 D0 = d / L;
    float2 n0 = FernPerp(D0);
    float ft = float(t);

    float w0 = (0.01 + 0.03 * FernRandom(15743u * g + 511u)) * LineWidth;
    float cB = 0.6 * FernRandom(28015u * g + 6423u);
    float2 base = float2(B.x + 0.05 * (2.0 * GeneratorValueNoise(30.5 * B + float2(0.5, 0.7)) - 1.0), B.y);

    float2 P = base + D0 * ft * L / 64.0;
    float wt = w0 * (1.0 - 0.0109375 * ft);
    FernAppend(P, P + D0 * L / 64.0, n0, wt, wt, ft / 64.0 + cB);

    float s = (t & 1u) == 0u ? 1.0 : -1.0;
    float2 b = normalize(s * n0 + float2(2.0 * FernRandom(9u * id + 131u) - 1.0, 2.0 * FernRandom(19u * id + 2131u) - 1.0));
    float2 D = normalize(0.5 * b + (0.5 + 0.5 * GeneratorValueNoise(0.5 * P + float2(0.5, 0.7))) * D0);
    float Lc = L * ChildLengthScale * (1.0 - 0.0109375 * ft) * (1.0 - LengthRandomness * (1.0 - FernRandom(912u * id + 511u)));
    float w = w0;
    float c = ft / 64.0 + cB + 0.2;
    float kappa = 0.005 * FernRandom(9u * id + 131u) * abs(Bend);
    float e = 0.2 + 0.3 * FernRandom(15u * id + 1234u);
    float G = Lc * ChildLengthScale;
    float theta = FernRandom(855520u * id + 123u);
    float qa = FernRandom(493800u * id + 643u);
    float q = qa / max(FernRandom((40u * id + 1u) * 8278u + 375u), qa);
    float phi = 0.0;
    float2 S = P;

    [loop]
    for (uint i = 0u; i < 20u; ++i)
    {
        float2 E = S + D * Lc / 20.0;
        FernAppend(S, E, FernPerp(D), w, 0.92 * w, c);

        uint j = 20u * id + i;
        float segment = 0.1 * G * (0.8 + 0.3 * FernRandom(2478u * j + 23u)) * q;
        float curl = 0.01 * (2.0 * FernRandom(18u * j + 131u) - 1.0);
        float2 n = FernPerp(D);
        float2 F = normalize(0.1 * (n * cos(theta) + D * sin(theta)) + GeneratorValueNoise(2.5 * S + float2(0.5, 0.7)) * D);
        float v = 0.9 * w;
        float cl = c;
        float2 Sl = S;
        [loop]
        for (uint k = 0u; k < 10u; ++k)
        {
            float2 El = Sl + F * segment;
            FernAppend(Sl, El, FernPerp(F), v, 0.92 * v, cl);
            F = normalize(float2(F.x, F.y + curl * (2.0 * GeneratorValueNoise(35.0 * El) - 1.0)));
            v *= 0.8;
            cl += 0.03 * e;
            Sl = El;
        }

        D = normalize(D);
        D = float2(D.x * cos(phi) + D.y * sin(phi), -D.x * sin(phi) + D.y * cos(phi));
        phi -= s * kappa;
        c += 0.05 * e;
        G *= 0.92;
        w *= 0.88;
        S = E;
    }
}

struct FernStrokeVertex
{
    float4 position : SV_Position;
    float2 clip : TEXCOORD0;
    float across : TEXCOORD1;
    nointerpolation float birth : TEXCOORD2;
};

FernStrokeVertex FernLinesVS(uint vertex : SV_VertexID)
{
    FernLine l = FernLineBuffer[vertex / 6u];
    uint r = vertex % 6u;
    // Corners (0, 1, 2, 2, 1, 3): two triangles a record.
    uint m = r == 3u ? 2u : (r == 4u ? 1u : (r == 5u ? 3u : r));
    bool atEnd = m >= 2u;
    bool odd = (m & 1u) != 0u;
    float2 p = atEnd ? float2(l.endX, l.endY) : float2(l.startX, l.startY);
    float halfWidth = atEnd ? l.endHalfWidth : l.startHalfWidth;
    float growth = saturate(5.0 * (0.1 * CurrentTime - l.birth));
    float2 corner = p + float2(l.normalX, l.normalY) * (odd ? 1.0 : -1.0) * halfWidth * growth;
    FernStrokeVertex o;
    o.position = float4(corner, 0.0, 1.0);
    o.clip = corner;
    o.across = odd ? -1.0 : 1.0;
    o.birth = l.birth;
    return o;
}

float4 FernLinesPS(FernStrokeVertex i) : SV_Target
{
    float sigma = 0.6 * FernRandom(uint(int(13121.0 * i.position.y + i.position.x)));
    float fade = saturate(10.0 * (0.1 * CurrentTime - i.birth));
    float intensity = saturate(8.0 * (1.0 - abs(i.across + sigma) - 0.7 * GeneratorValueNoise(71.3 * i.clip))) * fade;
    return intensity * BlendAmount;
}

technique11 GenerateFerns0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateFernsCS())); }
}

technique11 DrawLines
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FernLinesVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, FernLinesPS()));
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}
