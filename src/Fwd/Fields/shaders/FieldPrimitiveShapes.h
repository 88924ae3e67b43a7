// Field-grid passes shared by the primitive emitter and the primitive
// collision affector: the full-grid quad, the volume slice pass and the
// shape distances in emitter space.

// The full-grid quad: the corners (-1..1) pass through as clip positions;
// the quad's texture coordinate has v = 0 at the first row.
struct FieldQuadVertex
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct FieldQuadPixel
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
};

FieldQuadPixel FieldQuadVS(FieldQuadVertex i)
{
    FieldQuadPixel o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.uvw = float3(i.uv, 0.0);
    return o;
}

// The volume slice pass: the same quad once per depth slice, instance k
// routed to slice k by the geometry stage, its third coordinate k / depth.
struct FieldSliceCorner
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    float slice : TEXCOORD1;
};

struct FieldSliceCell
{
    float4 position : SV_Position;
    float3 uvw : TEXCOORD0;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

FieldSliceCorner FieldSliceVS(FieldQuadVertex i, uint instance : SV_InstanceID)
{
    FieldSliceCorner o;
    o.position = float4(i.position.xy, 0.5, 1.0);
    o.slice = float(instance);
    o.uvw = float3(i.uv, float(instance) * InvGridSize.z);
    return o;
}

[maxvertexcount(3)]
void FieldSliceGS(triangle FieldSliceCorner input[3], inout TriangleStream<FieldSliceCell> stream)
{
    for (uint k = 0; k < 3; ++k)
    {
        FieldSliceCell o;
        o.position = input[k].position;
        o.uvw = input[k].uvw;
        o.slice = uint(input[k].slice + 0.001);
        stream.Append(o);
    }
}

// ---- Distances ---------------------------------------------------------------------

static const int kShapeCircle = 0;
static const int kShapeSphere = 1;
static const int kShapeRing = 2;
static const int kShapeTorus = 3;
static const int kShapeBox = 4;
static const int kShapePlane = 5;
static const int kShapeLine = 6;
static const int kShapeFan = 7;
static const int kShapeGradient = 8;

float FieldBox3(float3 q, float r)
{
    const float3 d = abs(q) - r;
    return length(max(d, 0.0)) + min(max(d.x, max(d.y, d.z)), 0.0);
}

float FieldBox2(float2 q, float r)
{
    const float2 d = abs(q) - r;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0);
}

// A slab of half thickness 0.1 around the emitter's xy plane.
float FieldDisc(float3 q, float d) { return max(d, abs(q.z) - 0.1); }

float FieldRho(float3 q) { return length(q.xy); }

float FieldRing(float3 q, float r0, float r1)
{
    const float rho = FieldRho(q);
    return max(rho - r0, r1 - rho);
}

float FieldTorus(float3 q, float r0, float r1) { return length(float2(FieldRho(q) - r0, q.z)) - r1; }

// The 3D distance of the density and level-set passes; the fan's blade
// mask is applied by the caller.
float FieldShapeDistance3D(int shape, float3 q, float r0, float r1)
{
    if (shape == kShapeCircle)
        return FieldDisc(q, FieldRho(q) - r0);
    if (shape == kShapeSphere)
        return length(q) - r0;
    if (shape == kShapeRing || shape == kShapeFan)
        return FieldDisc(q, FieldRing(q, r0, r1));
    if (shape == kShapeTorus)
        return FieldTorus(q, r0, r1);
    if (shape == kShapeBox)
        return FieldBox3(q, r0);
    if (shape == kShapePlane)
        return abs(q.y) - r0;
    if (shape == kShapeLine)
        return FieldRho(q) - r0;
    return 0.0;
}

// The 2D distance; spheres, tori and planes arrive as circles, rings and
// boxes.
float FieldShapeDistance2D(int shape, float3 q, float r0, float r1)
{
    if (shape == kShapeCircle)
        return FieldRho(q) - r0;
    if (shape == kShapeRing || shape == kShapeFan)
        return FieldRing(q, r0, r1);
    if (shape == kShapeBox)
        return FieldBox2(q.xy, r0);
    if (shape == kShapeLine)
        return abs(q.y) - r0;
    return 0.0;
}
