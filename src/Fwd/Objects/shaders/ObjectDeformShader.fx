// Per-frame work on a deformed object layer: point-level animation, point
// caches, chunk animation, folds, morphs and skinning write the moved
// positions; smoothing pulls them towards their edge neighbours; normals and
// tangents are made again from the moved positions; the weight-map display
// colours the vertices. Matrices in structured buffers are written
// transposed by the CPU (they are read column by column) and applied to row
// vectors, as the constant-block matrices are.

#define OBJECT_GROUP_SIZE 64
// Edges shorter than this give no direction.
#define NORMAL_EPSILON 1e-8
// The share of the rest position that keeps a vertex without any bone
// contribution where it was instead of dividing by zero.
#define SKIN_REST_SHARE 0.000001
// A falloff bone bound to no weight map.
#define NO_WEIGHTMAP 0xFFFFFFFF
// Normals summed as fixed-point words: this many steps a unit.
#define NORMAL_FIXED_SCALE 65536.0

struct FalloffBone
{
    float4x4 Transform;
    float4x4 InvRestTransform;
    float4 Position;
    float4 Direction;
    float4 Properties;
    uint4 WeightmapIndices;
};

struct WeightmapEntry
{
    uint m_weightmapIndex;
    float m_weight;
};

StructuredBuffer<float3> PointBuffer : POINTBUFFER;
StructuredBuffer<float3> BindPoseBuffer : BINDPOSEBUFFER;
StructuredBuffer<uint> ChunkIndexBuffer : CHUNKINDEXBUFFER;
StructuredBuffer<float4x4> ChunkTransformBuffer : CHUNKTRANSFORMBUFFER;
StructuredBuffer<float4> MorphPointBuffer : MORPHPOINTBUFFER;
StructuredBuffer<float4> VertexBuffer : VERTEXBUFFER;
StructuredBuffer<float4> NormalBuffer : NORMALBUFFER;
StructuredBuffer<float2> UVBuffer : UVBUFFER;
StructuredBuffer<uint2> SmoothingListBuffer : SMOOTHINGLISTBUFFER;
StructuredBuffer<uint> SmoothingIndexBuffer : SMOOTHINGINDEXBUFFER;
StructuredBuffer<float> SubpatchWeightBuffer : SUBPATCHWEIGHTBUFFER;
StructuredBuffer<uint2> VertexPolygonListBuffer : VERTEXPOLYGONLISTBUFFER;
StructuredBuffer<uint2> VertexPolygonVertexBuffer : VERTEXPOLYGONVERTEXBUFFER;
StructuredBuffer<uint2> PolygonListBuffer : POLYGONLISTBUFFER;
StructuredBuffer<uint> PolygonIndexBuffer : POLYGONINDEXBUFFER;
StructuredBuffer<uint> DestPolygonIndexBuffer : DESTPOLYGONINDEXBUFFER;
StructuredBuffer<uint> RemapIndexBuffer : REMAPINDEXBUFFER;
StructuredBuffer<uint2> BoneIndexBuffer : BONEINDEXBUFFER;
StructuredBuffer<uint> BoneWeightBuffer : BONEWEIGHTBUFFER;
StructuredBuffer<uint2> WeightmapCountOffsetBuffer : WEIGHTMAPCOUNTOFFSETBUFFER;
StructuredBuffer<WeightmapEntry> WeightmapIndexValueBuffer : WEIGHTMAPINDEXVALUEBUFFER;
StructuredBuffer<float4x4> SkinBoneTransforms : SKINBONETRANSFORMS;
StructuredBuffer<FalloffBone> FalloffBones : FALLOFFBONES;
StructuredBuffer<uint> NormalUintBuffer : NORMALUINTBUFFER;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER;
RWStructuredBuffer<uint> RWNormalUintBuffer : RWNORMALUINTBUFFER;
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER;

Texture2D WeightTexture : WEIGHTTEXTURE;
SamplerState WeightTextureSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

// The constant block, in the order of its offsets (256 bytes).
float4x4 MDDSpaceTransform : MDDSPACETRANSFORM;
uint FrameIndex0 : FRAMEINDEX0;
uint FrameIndex1 : FRAMEINDEX1;
float FrameInterpolate : FRAMEINTERPOLATE;
uint FrameCount : FRAMECOUNT;
uint PointCount : POINTCOUNT;
uint UseRemappedVertices : USEREMAPPEDVERTICES;
float SmoothInterpolation : SMOOTHINTERPOLATION;
float SmoothingThreshold : SMOOTHINGTHRESHOLD;
float4x4 MDDWeightTransform : MDDWEIGHTTRANSFORM;
float MDDBlendDestCoeff : MDDBLENDDESTCOEFF;
float MorphWeight : MORPHWEIGHT;
uint WeightmapIndex : WEIGHTMAPINDEX;
float4x4 WeightTextureTransform : WEIGHTTEXTURETRANSFORM;
uint FalloffBoneTransformCount : FALLOFFBONETRANSFORMCOUNT;
uint SkinBoneTransformCount : SKINBONETRANSFORMCOUNT;

// The vertex's value for a weight map: the last of its entries that names
// the map, 0 when none does.
float WeightmapValue(uint vertex, uint map)
{
    const uint2 countOffset = WeightmapCountOffsetBuffer[vertex];
    float value = 0.0;
    for (uint k = 0; k < countOffset.x; ++k)
    {
        const WeightmapEntry entry = WeightmapIndexValueBuffer[countOffset.y + k];
        if (entry.m_weightmapIndex == map)
            value = entry.m_weight;
    }
    return value;
}

// Point p of a cache that stores frame after frame of PointCount points.
float3 CachedPoint(uint i)
{
    const float3 a = PointBuffer[FrameIndex0 * PointCount + i];
    const float3 b = PointBuffer[FrameIndex1 * PointCount + i];
    return a + FrameInterpolate * (b - a);
}

// A point cache's position blended into what earlier passes left: the
// falloff weight fades the cache out away from the weight space's centre,
// the coefficient keeps (1) or replaces (0) the earlier result.
// The earlier result is read only where it is kept: a cache without
// falloff replaces it everywhere, and then the pass reads no more than the
// cache and the rest positions.
float3 BlendCachedPosition(uint i, float3 v, float3 cached)
{
    const float3 d = cached - v;
    const float3 weightSpace = mul(float4(v, 1.0), MDDWeightTransform).xyz;
    const float w = 1.0 - min(length(weightSpace), 1.0);
    const float keep = clamp(1.0 + MDDBlendDestCoeff - w, 0.0, 1.0);
    float3 kept = v;
    if (keep > 0.0)
        kept = v + (RWVertexBuffer[i].xyz - v) * keep;
    return kept + w * mul(float4(d, 1.0), MDDSpaceTransform).xyz;
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSApplyPLADeformer(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4 v = VertexBuffer[i];
    RWVertexBuffer[i] = float4(v.xyz + MDDBlendDestCoeff * (CachedPoint(i) - v.xyz), v.w);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSApplyMDDDeformer(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4 v = VertexBuffer[i];
    RWVertexBuffer[i] = float4(BlendCachedPosition(i, v.xyz, CachedPoint(i)), v.w);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSApplyMDDChunkAnimationDeformer(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4x4 chunk = ChunkTransformBuffer[ChunkIndexBuffer[i]];
    const float3 p = mul(float4(BindPoseBuffer[i], 1.0), chunk).xyz;
    const float4 v = VertexBuffer[i];
    RWVertexBuffer[i] = float4(BlendCachedPosition(i, v.xyz, p), v.w);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSApplyFoldDeformer(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    RWVertexBuffer[i] = float4(PointBuffer[i], VertexBuffer[i].w);
}

// Falloff bones: each pulls the vertex by the inverse distance to its
// segment in rest space, raised to the falloff power.
float4 FalloffBoneSum(uint i, float4 q)
{
    float4 sum = float4(0, 0, 0, 0);
    for (uint b = 0; b < FalloffBoneTransformCount; ++b)
    {
        const FalloffBone bone = FalloffBones[b];
        const float restLength = bone.Properties.y;
        const float3 l = mul(q, bone.InvRestTransform).xyz;
        const float along = l.z / restLength;
        const float t = clamp(along, 0.0, 1.0);
        const float3 e = float3(l.x, l.y, along) - float3(0.0, 0.0, t);
        float f = bone.Properties.z * pow(1.0 / (length(e) + 1.0), bone.Properties.x);
        if (bone.WeightmapIndices.x != NO_WEIGHTMAP)
            f *= WeightmapValue(i, bone.WeightmapIndices.x);
        sum += float4(mul(q, bone.Transform).xyz * f, f);
    }
    if (!(sum.w > 0.0))
        sum = float4(q.xyz * SKIN_REST_SHARE, SKIN_REST_SHARE);
    return sum;
}

// Skin bones: four packed 16-bit indices and four byte weights a vertex;
// element [3][3] of a bone's matrix switches the bone on or off.
float4 SkinBoneSum(uint i, float4 q)
{
    const uint2 packedIndices = BoneIndexBuffer[i];
    const uint packedWeights = BoneWeightBuffer[i];
    const uint indices[4] = {packedIndices.x & 0xFFFF, packedIndices.x >> 16, packedIndices.y & 0xFFFF,
                             packedIndices.y >> 16};
    float4 sum = float4(0, 0, 0, 0);
    for (uint k = 0; k < 4; ++k)
    {
        // A bone past the table has nothing to move the vertex with.
        if (indices[k] >= SkinBoneTransformCount)
            continue;
        const float4x4 bone = SkinBoneTransforms[indices[k]];
        const float w = float((packedWeights >> (8 * k)) & 0xFF) / 255.0 * bone[3][3];
        sum += float4(mul(q, bone).xyz * w, w);
    }
    if (!(sum.w > 0.0) || packedWeights == 0 || SkinBoneTransformCount == 0)
    {
        const float3 rest = SkinBoneTransformCount > 0 ? mul(q, SkinBoneTransforms[0]).xyz : q.xyz;
        sum += float4(rest * SKIN_REST_SHARE, SKIN_REST_SHARE);
    }
    return sum;
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSApplySkinDeformer(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4 v = VertexBuffer[i];
    const float4 q = float4(v.xyz, 1.0);
    const float4 sum = FalloffBoneSum(i, q) + SkinBoneSum(i, q);
    RWVertexBuffer[i] = float4(sum.xyz / sum.w, v.w);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSApplyMorph(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4 r = RWVertexBuffer[i];
    RWVertexBuffer[i] = float4(r.xyz + MorphWeight * MorphPointBuffer[i].xyz, r.w);
}

// The morph's weight at each vertex comes from a texture laid over the
// object by the weight-texture transform.
[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSApplyMorphWeightTexture(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4 r = RWVertexBuffer[i];
    const float2 uv = mul(float4(VertexBuffer[i].xyz, 1.0), WeightTextureTransform).xy;
    const float weight = WeightTexture.SampleLevel(WeightTextureSampler, uv, 0).r;
    RWVertexBuffer[i] = float4(r.xyz + MorphWeight * weight * MorphPointBuffer[i].xyz, r.w);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSBlendDeformFrames(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    uint count = 0;
    uint stride = 0;
    RWVertexBuffer.GetDimensions(count, stride);
    if (i >= count)
        return;
    const float4 r = RWVertexBuffer[i];
    RWVertexBuffer[i] = float4(r.xyz + FrameInterpolate * (VertexBuffer[i].xyz - r.xyz), r.w);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSShowWeightmap(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    uint count = 0;
    uint stride = 0;
    RWColourBuffer.GetDimensions(count, stride);
    if (i >= count || i >= PointCount)
        return;
    const float v = clamp(WeightmapValue(i, WeightmapIndex - 1), 0.0, 1.0);
    const uint red = uint((0.5 + 0.5 * v) * 255.0);
    const uint greenBlue = uint((0.5 - 0.2 * v) * 255.0) | 0x40;
    RWColourBuffer[i] = red | (greenBlue << 8) | (greenBlue << 16) | 0xFF000000;
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSSmoothVertices(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float4 p = VertexBuffer[i];
    const uint2 list = SmoothingListBuffer[i];
    float4 sum = 4.0 * p;
    for (uint k = 0; k < list.y; ++k)
        sum += VertexBuffer[SmoothingIndexBuffer[list.x + k]];
    const float4 average = sum / (4.0 + list.y);
    const float weight = SubpatchWeightBuffer[i];
    const float w = weight * weight * weight * weight;
    const float4 r = average + w * (p - average);
    RWVertexBuffer[i] = p + SmoothInterpolation * (r - p);
}

float3 SafeNormalise(float3 v)
{
    const float length2 = dot(v, v);
    return length2 > 0 ? v * rsqrt(length2) : v;
}

float3 FaceNormal(float3 p0, float3 p1, float3 p2)
{
    return SafeNormalise(cross(SafeNormalise(p1 - p0), SafeNormalise(p2 - p0)));
}

// The area-weighted mean of the unit normals of the polygons around v, of
// those facing within the threshold of `face` when `useFace` is set.
float4 VertexNormal(uint v, bool useFace, float3 face)
{
    const float3 p = VertexBuffer[v].xyz;
    const uint2 list = VertexPolygonListBuffer[v];
    float3 sum = float3(0, 0, 0);
    for (uint k = 0; k < list.y; ++k)
    {
        const uint2 corners = VertexPolygonVertexBuffer[list.x + k];
        const float3 e1 = VertexBuffer[corners.x].xyz - p;
        const float3 e2 = VertexBuffer[corners.y].xyz - p;
        const float3 c = cross(e1, e2);
        const float m = abs(c.x) + abs(c.y) + abs(c.z);
        if (m <= NORMAL_EPSILON)
            continue;
        const float3 u = SafeNormalise(cross(SafeNormalise(e1), SafeNormalise(e2)));
        if (useFace && dot(u, face) < SmoothingThreshold)
            continue;
        sum += u * m;
    }
    return length(sum) > NORMAL_EPSILON ? float4(normalize(sum), 0) : float4(0, 1, 0, 0);
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateNormals(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint v = UseRemappedVertices != 0 ? RemapIndexBuffer[i] : i;
    RWVertexBuffer[i] = VertexNormal(v, false, float3(0, 0, 0));
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateFlatNormals(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint2 polygon = PolygonListBuffer[i];
    const float3 p0 = VertexBuffer[PolygonIndexBuffer[polygon.x]].xyz;
    const float3 p1 = VertexBuffer[PolygonIndexBuffer[polygon.x + 1]].xyz;
    const float3 p2 = VertexBuffer[PolygonIndexBuffer[polygon.x + 2]].xyz;
    const float4 normal = float4(FaceNormal(p0, p1, p2), 0);
    for (uint k = 0; k < polygon.y; ++k)
        RWVertexBuffer[DestPolygonIndexBuffer[polygon.x + k]] = normal;
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateIndexedNormals(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint t = i / 3;
    const float3 p0 = VertexBuffer[RemapIndexBuffer[3 * t]].xyz;
    const float3 p1 = VertexBuffer[RemapIndexBuffer[3 * t + 1]].xyz;
    const float3 p2 = VertexBuffer[RemapIndexBuffer[3 * t + 2]].xyz;
    RWVertexBuffer[i] = VertexNormal(RemapIndexBuffer[i], true, FaceNormal(p0, p1, p2));
}

[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateIndexedTangents(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint t = i / 3;
    const float3 p0 = VertexBuffer[RemapIndexBuffer[3 * t]].xyz;
    const float3 p1 = VertexBuffer[RemapIndexBuffer[3 * t + 1]].xyz;
    const float3 p2 = VertexBuffer[RemapIndexBuffer[3 * t + 2]].xyz;
    const float2 t0 = UVBuffer[3 * t];
    const float2 t1 = UVBuffer[3 * t + 1];
    const float2 t2 = UVBuffer[3 * t + 2];
    const float3 e1 = p1 - p0;
    const float3 e2 = p2 - p0;
    const float2 d1 = t1 - t0;
    const float2 d2 = t2 - t0;
    const float det = d1.x * d2.y - d2.x * d1.y;
    const float r = abs(det) > 0.00001 ? 1.0 / det : 1.0;
    const float3 tangent = (e1 * d2.y - e2 * d1.y) * r;
    const float3 bitangent = (e2 * d1.x - e1 * d2.x) * r;
    const float3 n = NormalBuffer[i].xyz;
    const float handedness = dot(cross(tangent, n), bitangent) < 0 ? -1.0 : 1.0;
    RWVertexBuffer[i] = float4(SafeNormalise(tangent - n * dot(n, tangent)), handedness);
}

// Face normals summed per vertex in fixed point, three words a vertex, so
// polygons can add theirs atomically; one thread per polygon.
[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateNormalsUint(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint2 polygon = PolygonListBuffer[i];
    const float3 p0 = VertexBuffer[PolygonIndexBuffer[polygon.x]].xyz;
    const float3 p1 = VertexBuffer[PolygonIndexBuffer[polygon.x + 1]].xyz;
    const float3 p2 = VertexBuffer[PolygonIndexBuffer[polygon.x + 2]].xyz;
    const int3 n = int3(FaceNormal(p0, p1, p2) * NORMAL_FIXED_SCALE);
    for (uint k = 0; k < polygon.y; ++k)
    {
        const uint v = PolygonIndexBuffer[polygon.x + k];
        InterlockedAdd(RWNormalUintBuffer[3 * v], asuint(n.x));
        InterlockedAdd(RWNormalUintBuffer[3 * v + 1], asuint(n.y));
        InterlockedAdd(RWNormalUintBuffer[3 * v + 2], asuint(n.z));
    }
}

// The fixed-point sums back to unit normals, one thread per vertex.
[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSNormaliseNormals(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const float3 n = float3(asint(NormalUintBuffer[3 * i]), asint(NormalUintBuffer[3 * i + 1]),
                            asint(NormalUintBuffer[3 * i + 2]));
    RWNormalBuffer[i] = length(n) > 0.0 ? float4(normalize(n), 0) : float4(0, 1, 0, 0);
}

// The per-corner normals of the indexed pass from per-vertex normals
// already made: a corner keeps its vertex's normal where that lies within
// the threshold of the face, else the face's own.
[numthreads(OBJECT_GROUP_SIZE, 1, 1)]
void CSGenerateIndexedNormals2(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount)
        return;
    const uint t = i / 3;
    const float3 p0 = VertexBuffer[RemapIndexBuffer[3 * t]].xyz;
    const float3 p1 = VertexBuffer[RemapIndexBuffer[3 * t + 1]].xyz;
    const float3 p2 = VertexBuffer[RemapIndexBuffer[3 * t + 2]].xyz;
    const float3 face = FaceNormal(p0, p1, p2);
    const float3 vertexNormal = NormalBuffer[RemapIndexBuffer[i]].xyz;
    RWVertexBuffer[i] = float4(dot(vertexNormal, face) >= SmoothingThreshold ? vertexNormal : face, 0);
}

technique11 SmoothVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSmoothVertices())); }
}

technique11 GenerateNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateNormals())); }
}

technique11 GenerateFlatNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateFlatNormals())); }
}

technique11 GenerateIndexedNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndexedNormals())); }
}

technique11 GenerateIndexedTangents
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndexedTangents())); }
}

technique11 ApplyMDDDeformer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyMDDDeformer())); }
}

technique11 ApplyMDDChunkAnimationDeformer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyMDDChunkAnimationDeformer())); }
}

technique11 ApplyPLADeformer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyPLADeformer())); }
}

technique11 ApplyFoldDeformer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyFoldDeformer())); }
}

technique11 ApplySkinDeformer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplySkinDeformer())); }
}

technique11 ApplyMorph
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyMorph())); }
}

technique11 ApplyMorphWeightTexture
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplyMorphWeightTexture())); }
}

technique11 BlendDeformFrames
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSBlendDeformFrames())); }
}

technique11 ShowWeightmap
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSShowWeightmap())); }
}

technique11 GenerateNormalsUint
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateNormalsUint())); }
}

technique11 NormaliseNormals
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSNormaliseNormals())); }
}

technique11 GenerateIndexedNormals2
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndexedNormals2())); }
}
