// The standard entry points and techniques of an affector effect that
// includes ParticleAffectorFunctions.h with AFFECTOR_STANDARD_BUFFERS and
// then defines
//     float3 AffectorVelocityAt(float3 position, int seed)
// the velocity at a position before the mask. Live particles of the
// affected emitters add it, scaled by the life curve, the mask and the
// falloff weight, times the time step into the affector velocity buffer
// (unless AFFECTOR_OWN_PARTICLE_KERNEL is defined: the effect then makes
// its own "GenerateAffectorVelocities"); trail points move by it over the
// time step; field cells add it (cells where it is zero are left alone).
// With AFFECTOR_FIELD_3D defined the 3D field technique is made too; with
// AFFECTOR_MASK (the mask image declared) the mask scales the velocity.

#ifdef AFFECTOR_MASK
#define AFFECTOR_MASK_AT(position) MaskAt(position)
#else
#define AFFECTOR_MASK_AT(position) 1.0
#endif

#ifndef AFFECTOR_OWN_PARTICLE_KERNEL
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    const float3 velocity = AffectorVelocityAt(positionLife.xyz, ParticleSeed(index, properties));
    if (all(velocity == 0.0))
        return;
    float scale = LifeCurve(ParticleAge(positionLife, VelocityTimeBuffer[index])) * AFFECTOR_MASK_AT(positionLife.xyz);
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    RWAffectorVelocityBuffer[index] += float4(velocity * (scale * TimeDelta), 0.0);
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}
#endif

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateTrailAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 trailPoint = RWTrailPositionBuffer[index];
    const float3 velocity = AffectorVelocityAt(trailPoint.xyz, int(index * 7919u)) * AFFECTOR_MASK_AT(trailPoint.xyz);
    RWTrailPositionBuffer[index] = float4(trailPoint.xyz + velocity * TimeDelta, trailPoint.w);
}

float4 FieldVelocity(float3 position, uint cell)
{
    const float3 velocity = AffectorVelocityAt(position, int(cell * 7919u)) * AFFECTOR_MASK_AT(position);
    if (all(velocity == 0.0))
        discard;
    return float4(velocity, 0.0);
}

float4 Field2DPS(FieldCorner i) : SV_Target
{
    return FieldVelocity(CellPosition(i.position.xy, 0.0), CellIndex(i.position.xy, 0));
}

float4 Field3DPS(FieldCell i) : SV_Target
{
    return FieldVelocity(CellPosition(i.position.xy, SliceDepth(i.slice)), CellIndex(i.position.xy, i.slice));
}

technique11 GenerateTrailAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateTrailAffectorVelocities())); }
}

technique11 GenerateField2DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Field2DPS()));
        SetBlendState(AddVelocity, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}

#ifdef AFFECTOR_FIELD_3D
technique11 GenerateField3DVelocities
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldVS()));
        SetGeometryShader(CompileShader(gs_5_0, FieldGS()));
        SetPixelShader(CompileShader(ps_5_0, Field3DPS()));
        SetBlendState(AddVelocity, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
#endif
