// Records laid out identically for the CPU and the GPU. This one text is
// included by the engine's C++ code, where the records live in
// Halvenmark::Fwd::ShaderStructures, and served to the effect compiler under
// the name "ShaderSharedStructures.h", where they are HLSL structures. Keep
// every record a whole number of 16-byte rows and never let a member straddle
// a row: both the constant-buffer and the structured-buffer packing then give
// the offsets the C++ compiler gives.
#ifndef HALVENMARK_SHADER_SHARED_STRUCTURES_H
#define HALVENMARK_SHADER_SHARED_STRUCTURES_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::Fwd::ShaderStructures {

using uint = uint32_t;
using float2 = Core::Vector2;
using float3 = Core::Vector3;
using float4 = Core::Vector4;
using float4x4 = Core::Matrix;
struct uint2
{
    uint32_t x = 0;
    uint32_t y = 0;
};

#define HM_SHARED_CONSTANT constexpr
#else
#define HM_SHARED_CONSTANT static const
#endif

// Material switches, bits of MaterialProperties::m_flag.
HM_SHARED_CONSTANT uint MATERIAL_FLAG_LIT = 1;
HM_SHARED_CONSTANT uint MATERIAL_FLAG_SUBSURFACE_SCATTER = 2;
HM_SHARED_CONSTANT uint MATERIAL_FLAG_REFLECTIONS = 4;
HM_SHARED_CONSTANT uint MATERIAL_FLAG_REFRACTIONS = 8;
HM_SHARED_CONSTANT uint MATERIAL_FLAG_ENVMAPS = 0x10;
HM_SHARED_CONSTANT uint MATERIAL_FLAG_RIMLIGHTING = 0x20;
HM_SHARED_CONSTANT uint MATERIAL_FLAG_USEDIFFUSEMAPASAO = 0x40;
HM_SHARED_CONSTANT uint MATERIAL_FLAG_RIMLIGHTING_USE_MATERIAL_COLOUR = 0x80;

// Light switches, bits of the lights' m_flags.
HM_SHARED_CONSTANT uint LIGHTFLAGS_INVRSQRDATTENUATION = 2;
HM_SHARED_CONSTANT uint LIGHTFLAGS_AREALIGHT_SINGLESIDED = 0x100;

// What one forward draw can be lit by.
HM_SHARED_CONSTANT uint kMaxForwardLightingDirectionalLights = 4;
HM_SHARED_CONSTANT uint kMaxForwardLightingPointLights = 16;
HM_SHARED_CONSTANT uint kMaxForwardLightingSpotLights = 16;
HM_SHARED_CONSTANT uint kMaxForwardLightingAreaLights = 16;
HM_SHARED_CONSTANT uint kMaxForwardLightingAmbientLights = 8;
HM_SHARED_CONSTANT uint kMaxForwardLightingEnvmaps = 4;

// One element of the frame's material buffer.
struct MaterialProperties
{
    float4x4 m_proceduralTransform;
    float4 m_colour;
    float4 m_specularColour;
    float4 m_rimColour;
    float m_metallicness;
    float m_roughness;
    float m_specularity;
    float m_specularAnisotrophy;
    float m_luminosity;
    float m_glowiness;
    float m_density;
    float m_rimLightingIntensity;
    float m_rimLightingFalloff;
    uint m_textureIndex;
    uint m_flag;
    float m_bakedDiffuseIntensity;
};

// The masks hold one bit per object index modulo 32: bit i is set when the
// light reaches the objects whose index is i, i + 32, ...
struct ForwardDirectionalLight
{
    float4 m_colour;
    float3 m_direction;
    uint m_affectedObjectsMask;
};

struct ForwardPointLight
{
    float4 m_colour;
    float3 m_position;
    float m_attenuationInner;
    float m_attenuationOuter;
    float m_falloffPower;
    uint m_flags;
    uint m_affectedObjectsMask;
};

struct ForwardSpotLight
{
    // World space into the light's shadow-map texture space.
    float4x4 m_shadowMapTransform;
    float4 m_colour;
    float3 m_position;
    float m_attenuationInner;
    float3 m_direction;
    float m_attenuationOuter;
    // Cosines of the half cone angles.
    float m_spotAngleInner;
    float m_spotAngleOuter;
    // Slice of the forward spot-shadow array; 0xffffffff without a shadow.
    uint m_shadowMapIndex;
    float m_shadowMapFarPlane;
    float m_falloffPower;
    float m_penumbraPower;
    uint m_flags;
    uint m_affectedObjectsMask;
};

struct ForwardAreaLight
{
    float4x4 m_worldToLocal;
    float4 m_colour;
    float2 m_areaLightScale;
    float m_attenuationInner;
    float m_attenuationOuter;
    float m_falloffPower;
    uint m_flags;
    uint m_affectedObjectsMask;
    uint m_pad1;
};

struct ForwardAmbientLight
{
    float4 m_colour;
    uint m_affectedObjectsMask;
    uint m_pad0;
    uint m_pad1;
    uint m_pad2;
};

struct ForwardEnvmap
{
    float4x4 m_world;
    float m_brightness;
    uint m_cubemapIndex;
    uint m_mode;
    float m_pad0;
};

// The contents of the constant buffer "ForwardRenderLightBuffer".
struct ForwardLightingConstantBufferStruct
{
    ForwardDirectionalLight m_directionalLights[kMaxForwardLightingDirectionalLights];
    ForwardPointLight m_pointLights[kMaxForwardLightingPointLights];
    ForwardSpotLight m_spotLights[kMaxForwardLightingSpotLights];
    ForwardAreaLight m_areaLights[kMaxForwardLightingAreaLights];
    ForwardAmbientLight m_ambientLights[kMaxForwardLightingAmbientLights];
    ForwardEnvmap m_envmaps[kMaxForwardLightingEnvmaps];
    // Ambient lights that reach every object, summed.
    float4 m_ambientColour;
    uint m_numDirectionalLights;
    uint m_numPointLights;
    uint m_numSpotLights;
    uint m_numAreaLights;
    uint m_numAmbientLights;
    uint m_numEnvmaps;
    uint m_pad0;
    uint m_pad1;
};

// ---- Deferred lighting records ----------------------------------------------

HM_SHARED_CONSTANT uint kMaxDeferredLights = 128;
HM_SHARED_CONSTANT uint kMaxNumAreaLights = 4;

// What a DeferredLight's m_lightType holds: the light's type code less one.
HM_SHARED_CONSTANT uint LIGHT_TYPE_POINT = 0;
HM_SHARED_CONSTANT uint LIGHT_TYPE_SPOT = 1;
HM_SHARED_CONSTANT uint LIGHT_TYPE_AREA = 2;
HM_SHARED_CONSTANT uint LIGHT_TYPE_OMNIAMBIENT = 3;
HM_SHARED_CONSTANT uint LIGHT_TYPE_SKY = 8;

// The remaining light switches of m_flags; bits 16 and up hold the byte
// shift of the light's factor in a packed tile shadow word.
HM_SHARED_CONSTANT uint LIGHTFLAGS_APPLYBAKEDSHADOWS = 1;
HM_SHARED_CONSTANT uint LIGHTFLAGS_PBL = 4;
HM_SHARED_CONSTANT uint LIGHTFLAGS_VARYINGPENUMBRA = 8;
HM_SHARED_CONSTANT uint LIGHTFLAGS_ATTENUATIONTURBULENCE = 0x10;
HM_SHARED_CONSTANT uint LIGHTFLAGS_IESPROFILE = 0x20;
HM_SHARED_CONSTANT uint LIGHTFLAGS_DISABLE_CONE_ATTENUATION = 0x40;
HM_SHARED_CONSTANT uint LIGHTFLAGS_INVERT_SHADOWS = 0x80;
HM_SHARED_CONSTANT uint LIGHTFLAGS_SHADOWCHANNELSHIFT = 16;

// One light of the tiled evaluation. Matrices are written transposed so the
// shader reads them in its default column-major packing.
struct DeferredLight
{
    float4x4 m_worldTransform;
    float4x4 m_shadowTransform;
    float4x4 m_viewToLocalTransform;
    float4x4 m_viewTransform;
    float4x4 m_viewProjectionTransform;
    float4 m_colour;
    float4 m_shadowColour;
    float4 m_ambientColour;
    float3 m_position;
    float m_attenuationInner;
    float3 m_direction;
    float m_attenuationOuter;
    float m_coneAngleCosInner;
    float m_coneAngleCosOuter;
    float m_shadowAmount;
    float m_shadowBluriness;
    uint m_lightType;
    float m_tanConeAngle;
    float m_scatterAmount;
    uint m_flags;
    float3 m_areaLightScale;
    uint m_areaLightType;
    float m_falloffPower;
    float m_penumbraFalloffPower;
    uint m_affectedObjectsMask;
    float m_invProjXY;
    // far / (far - near), -near x far / (far - near), near, far.
    float4 m_backProjectProperties;
};

struct DirectionalLight
{
    float4 m_colour;
    float4 m_shadowColour;
    float3 m_direction;
    float m_shadowFadeAmount;
    uint m_affectedObjectsMask;
    float3 m_pad;
};

struct AreaLight
{
    float4 m_colour;
    float4 m_shadowColour;
    float4 m_position;
    float4 m_scale;
    float m_attenuationInner;
    float m_attenuationOuter;
    float m_shapeBlend;
    float m_pad;
};

#ifdef __cplusplus
// The contents of the constant buffers "DeferredLightBuffer",
// "DirectionalLightBuffer" and "AreaLightConstantBuffer". Effects declare
// these buffers with DECLARE_DEFERRED_LIGHT_BUFFERS below, since a constant
// buffer and a structure may not share a name there.
struct DeferredLightBuffer
{
    DeferredLight m_lights[kMaxDeferredLights];
    uint m_numLights;
    uint m_pad[3];
};

struct DirectionalLightBuffer
{
    DirectionalLight m_directionalLights[kMaxDeferredLights];
    uint m_numDirectionalLights;
    uint m_pad[3];
};

struct AreaLightBuffer
{
    AreaLight m_arealights[kMaxNumAreaLights];
    uint m_numAreaLights;
    uint m_pad[3];
};
#else
#ifdef DECLARE_DEFERRED_LIGHT_BUFFERS
cbuffer DeferredLightBuffer
{
    DeferredLight m_lights[kMaxDeferredLights];
    uint m_numLights;
    uint3 m_deferredLightPad;
};

cbuffer DirectionalLightBuffer
{
    DirectionalLight m_directionalLights[kMaxDeferredLights];
    uint m_numDirectionalLights;
    uint3 m_directionalLightPad;
};
#endif
#endif
// ---- end of the deferred lighting records -------------------------------------
// ---- ray-tracing hierarchy and grid records ----------------------------------
// Used only in structured buffers, whose packing is tight: both records may
// cross 16-byte rows. A node's right index carries the leaf flag in bit 31;
// a leaf's left index is its first triangle and its right index its count.
// A walk starts at node 0 and follows m_passNextNode after a hit (a leaf's
// triangles tested) and m_failNextNode after a miss, until 0xFFFFFFFF.
HM_SHARED_CONSTANT uint BVH_LEAF_FLAG = 0x80000000;
HM_SHARED_CONSTANT uint BVH_END_OF_WALK = 0xFFFFFFFF;

struct BvhNode
{
    float3 m_boundsMin;
    float3 m_boundsMax;
    uint m_leftNodeIndex;
    uint m_rightNodeIndex;
    uint m_passNextNode;
    uint m_failNextNode;
};

// One triangle as the ray tracers test it: a corner, the two edges from it
// and the unit face normal; a grid's triangles carry 0xFFFFFFFF as their
// leaf, and a material index of 0xFFFFFFFF marks a triangle to skip.
struct RaytracerTriangle
{
    float3 m_vertex;
    float3 m_edge0;
    float3 m_edge1;
    float3 m_normal;
    float2 m_uvs[3];
    uint m_materialIndex;
    uint m_bvhLeafIndex;
};

#ifdef __cplusplus
static_assert(sizeof(BvhNode) == 40 && offsetof(BvhNode, m_leftNodeIndex) == 24 &&
              offsetof(BvhNode, m_failNextNode) == 36);
static_assert(sizeof(RaytracerTriangle) == 80 && offsetof(RaytracerTriangle, m_normal) == 36 &&
              offsetof(RaytracerTriangle, m_uvs) == 48 && offsetof(RaytracerTriangle, m_materialIndex) == 72 &&
              offsetof(RaytracerTriangle, m_bvhLeafIndex) == 76);
#endif
// ---- end of the ray-tracing records -------------------------------------------
// One rigid body of the GPU solver, 160 bytes. Used only in structured
// buffers, whose packing is tight, so its float3s may cross 16-byte rows.
// Momentum, not velocity: the solver divides by m_mass when it integrates.
struct RigidBody
{
    float3 m_position;
    float3 m_velocity;
    float3 m_angularVelocity;
    float4 m_rotQuat;
    float3 m_size;
    float3 m_inverseInertiaTensorAxis;
    float3 m_collisionPositionOffset;
    float3 m_collisionVelocityOffset;
    float3 m_collisionAngularVelocityOffset;
    float m_collisionWeightSum;
    float m_radius;
    float m_mass;
    float m_bounciness;
    float m_friction;
    uint m_group;
    uint m_flags;
    uint m_id;
    uint m_pointBufferOffset;
    uint m_pointBufferCount;
    uint m_planeBufferOffset;
    // 0: the shape is a sphere of radius m_size.x.
    uint m_planeBufferCount;
};

// One collision shape's ranges in the body point and plane buffers, 16
// bytes: a body takes the point and plane ranges of the shape it uses.
struct BodyShapeOffsetCount
{
    uint m_pointOffset;
    uint m_pointCount;
    uint m_planeOffset;
    uint m_planeCount;
};

// A static obstacle for the rigid bodies, 48 bytes: its bounds now and in
// the previous frame, matched across frames by m_previousIndex.
struct GPUStaticRigidBody
{
    float3 m_boundsCentre;
    float3 m_boundsSize;
    float3 m_previousBoundsCentre;
    uint m_id;
    uint m_previousIndex;
    uint m_pad;
};

// Bits of CloneInstance::m_clonedObjectIndexAndFlags: the low half names
// which of the cloner's children the clone draws; bit 16 says m_rotQuat,
// not the Euler angles of m_rotation, holds the clone's orientation.
HM_SHARED_CONSTANT uint CLONE_OBJECT_MASK = 0xffff;
HM_SHARED_CONSTANT uint CLONE_USE_QUATERNION_ROTATION = 0x10000;

// One clone as cloners write it and effectors move it, 184 bytes: the
// cloner's transform, the clone's placement (rotation in radians), which
// child it draws, its parent clone and index, its colour, and the
// placement it started from. Used only in structured buffers, whose packing
// is tight, so its float3s may cross 16-byte rows.
struct CloneInstance
{
    float4x4 m_parentTransform;
    float3 m_position;
    float3 m_rotation;
    float3 m_scale;
    uint m_clonedObjectIndexAndFlags;
    uint m_parentIndex;
    uint m_index;
    float4 m_colour;
    float4 m_rotQuat;
    float3 m_origPosition;
    float3 m_origRotation;
    float3 m_origScale;
    uint m_pad;
};

// The G-buffer pass's render targets, in binding order: albedo and alpha;
// world normal with the frame material index in w; specular reflectance
// with roughness in w; emissive light with the object code in w (the
// object's light-mask bit plus 1, negated for unlit materials). The
// fifth target is the screen-space motion while motion blur is on, or the
// world position under a UV camera.
#ifndef __cplusplus
struct GBufferOutput
{
    float4 m_colour : SV_Target0;
    float4 m_normal : SV_Target1;
    float4 m_specular : SV_Target2;
    float4 m_bakedLighting : SV_Target3;
};

struct GBufferMotionOutput
{
    float4 m_colour : SV_Target0;
    float4 m_normal : SV_Target1;
    float4 m_specular : SV_Target2;
    float4 m_bakedLighting : SV_Target3;
    float2 m_motion : SV_Target4;
};

struct GBufferWorldPosOutput
{
    float4 m_colour : SV_Target0;
    float4 m_normal : SV_Target1;
    float4 m_specular : SV_Target2;
    float4 m_bakedLighting : SV_Target3;
    float4 m_worldPosition : SV_Target4;
};
#endif

#undef HM_SHARED_CONSTANT

#ifdef __cplusplus
static_assert(sizeof(CloneInstance) == 184 && offsetof(CloneInstance, m_position) == 64 &&
              offsetof(CloneInstance, m_clonedObjectIndexAndFlags) == 100 && offsetof(CloneInstance, m_colour) == 112 &&
              offsetof(CloneInstance, m_rotQuat) == 128 && offsetof(CloneInstance, m_origScale) == 168 &&
              offsetof(CloneInstance, m_pad) == 180);
static_assert(sizeof(MaterialProperties) == 160);
static_assert(offsetof(MaterialProperties, m_colour) == 64 && offsetof(MaterialProperties, m_metallicness) == 112 &&
              offsetof(MaterialProperties, m_bakedDiffuseIntensity) == 156);
static_assert(sizeof(ForwardDirectionalLight) == 32 && sizeof(ForwardPointLight) == 48 &&
              sizeof(ForwardSpotLight) == 144 && sizeof(ForwardAreaLight) == 112 &&
              sizeof(ForwardAmbientLight) == 32 && sizeof(ForwardEnvmap) == 80);
static_assert(offsetof(ForwardLightingConstantBufferStruct, m_directionalLights) == 0);
static_assert(offsetof(ForwardLightingConstantBufferStruct, m_pointLights) == 128);
static_assert(offsetof(ForwardLightingConstantBufferStruct, m_spotLights) == 896);
static_assert(offsetof(ForwardLightingConstantBufferStruct, m_areaLights) == 3200);
static_assert(offsetof(ForwardLightingConstantBufferStruct, m_ambientLights) == 4992);
static_assert(offsetof(ForwardLightingConstantBufferStruct, m_envmaps) == 5248);
static_assert(offsetof(ForwardLightingConstantBufferStruct, m_ambientColour) == 5568);
static_assert(offsetof(ForwardLightingConstantBufferStruct, m_numDirectionalLights) == 5584);
static_assert(sizeof(ForwardLightingConstantBufferStruct) == 5616);
static_assert(sizeof(RigidBody) == 160 && offsetof(RigidBody, m_rotQuat) == 36 &&
              offsetof(RigidBody, m_collisionWeightSum) == 112 && offsetof(RigidBody, m_planeBufferCount) == 156);
static_assert(sizeof(BodyShapeOffsetCount) == 16 && offsetof(BodyShapeOffsetCount, m_planeCount) == 12);
static_assert(sizeof(GPUStaticRigidBody) == 48 && offsetof(GPUStaticRigidBody, m_id) == 36);

static_assert(sizeof(DeferredLight) == 480);
static_assert(offsetof(DeferredLight, m_shadowTransform) == 64 && offsetof(DeferredLight, m_viewToLocalTransform) == 128 &&
              offsetof(DeferredLight, m_viewTransform) == 192 &&
              offsetof(DeferredLight, m_viewProjectionTransform) == 256);
static_assert(offsetof(DeferredLight, m_colour) == 320 && offsetof(DeferredLight, m_shadowColour) == 336 &&
              offsetof(DeferredLight, m_ambientColour) == 352 && offsetof(DeferredLight, m_position) == 368 &&
              offsetof(DeferredLight, m_attenuationInner) == 380 && offsetof(DeferredLight, m_direction) == 384 &&
              offsetof(DeferredLight, m_attenuationOuter) == 396);
static_assert(offsetof(DeferredLight, m_coneAngleCosInner) == 400 && offsetof(DeferredLight, m_coneAngleCosOuter) == 404 &&
              offsetof(DeferredLight, m_shadowAmount) == 408 && offsetof(DeferredLight, m_shadowBluriness) == 412 &&
              offsetof(DeferredLight, m_lightType) == 416 && offsetof(DeferredLight, m_tanConeAngle) == 420 &&
              offsetof(DeferredLight, m_scatterAmount) == 424 && offsetof(DeferredLight, m_flags) == 428);
static_assert(offsetof(DeferredLight, m_areaLightScale) == 432 && offsetof(DeferredLight, m_areaLightType) == 444 &&
              offsetof(DeferredLight, m_falloffPower) == 448 && offsetof(DeferredLight, m_penumbraFalloffPower) == 452 &&
              offsetof(DeferredLight, m_affectedObjectsMask) == 456 && offsetof(DeferredLight, m_invProjXY) == 460 &&
              offsetof(DeferredLight, m_backProjectProperties) == 464);
static_assert(offsetof(DeferredLightBuffer, m_numLights) == 61440 && sizeof(DeferredLightBuffer) == 61456);
static_assert(sizeof(DirectionalLight) == 64 && offsetof(DirectionalLight, m_direction) == 32 &&
              offsetof(DirectionalLight, m_shadowFadeAmount) == 44 &&
              offsetof(DirectionalLight, m_affectedObjectsMask) == 48);
static_assert(offsetof(DirectionalLightBuffer, m_numDirectionalLights) == 8192 &&
              sizeof(DirectionalLightBuffer) == 8208);
static_assert(sizeof(AreaLight) == 80 && offsetof(AreaLight, m_attenuationInner) == 64 &&
              offsetof(AreaLightBuffer, m_numAreaLights) == 320 && sizeof(AreaLightBuffer) == 336);

} // namespace Halvenmark::Fwd::ShaderStructures
#endif

#endif
