/*
 * Advances rigid bodies held in GPU buffers by binding parameters to the techniques of one compute
 * effect and dispatching them. Step cuts a frame into sub-steps; each fills a fresh body buffer
 * from the current one, applies affectors, floor, colliders and self contacts, integrates it and
 * makes it current. Contact solving lists candidate pairs first, then sums their shares per body.
 * Other methods turn clones into bodies and write bodies back to clones or to a transform. Effect
 * parameters outlive a pass, so methods rely on, replace or clear what earlier ones bound.
 */
#include "Fwd/RigidBodies/RigidBodySolver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/LogMessage.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/System/NodeInput.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/GenerateDrawCall.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::EmbeddedEffectBlob {
// Both names need extern: a const at namespace scope has internal linkage in C++ by default, so
// without it they would not refer to the embedded effect defined elsewhere.
extern const uint8_t* const kRigidBodySolverShader;
extern const size_t kRigidBodySolverShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// The constructor registers the effect under this key and SharedEffect looks it up by the same
// key, so both must go through this constant.
constexpr const char* kRigidBodyEffectKey = "RigidBodySolver/sharedEffect";
constexpr uint32_t kPairBytes = 8;
// Length, in 4-byte elements, of every count buffer leased here, for bodies as well as for pairs.
constexpr uint32_t kCountElements = 4;
// One 4 x 4 matrix of 4-byte floats: 16 * 4 = 64.
constexpr uint32_t kMatrixBytes = 64;
// Stays below 1 so that the base of the power in DampeningFactor never reaches zero. A zero base
// would stop a body at once whatever the step length; with this limit a full second still leaves a
// millionth of the speed.
constexpr double kMaxDampening = 0.999999;
constexpr uint32_t kPointListTopology = 1;

// Element count of the buffer, not the number of live bodies or pairs: that number is known only
// to the GPU, in the matching count buffer. A null buffer counts as 0, so a NUM... parameter set
// from it tells the shader there is nothing to read.
uint32_t Capacity(const D3D11::StructuredBuffer* buffer)
{
    return buffer ? buffer->m_elementCount : 0;
}

// Skips the dispatch when there are no groups, which lets callers pass the result for an empty
// buffer without a check of their own.
void Run(RenderContext& ctx, BaseShader& shader, uint32_t groups)
{
    if (groups != 0)
        shader.Dispatch(ctx, groups, 1, 1);
}

// The number of arguments picks the overload and with it the type that is bound: three floats go
// out as a Vector3, as INVINERTIATENSORAXIS does, and four as a Vector4, as PLANEEQUATION does.
void SetVector(BaseShader& shader, const char* semantic, float x, float y, float z)
{
    shader.SetParam(semantic, Core::Vector3{x, y, z});
}

void SetVector(BaseShader& shader, const char* semantic, float x, float y, float z, float w)
{
    shader.SetParam(semantic, Core::Vector4{x, y, z, w});
}

// The rotation of a matrix and its inverse, as the exchange kernels take
// them.
void SetMatrixQuaternions(BaseShader& shader, const Core::Matrix& m)
{
    Core::Quaternion q;
    q.SetFromMatrix(m);
    // Inverting a quaternion divides by its squared length, so one of zero length is bound
    // unchanged as its own inverse instead of producing infinities or NaNs.
    Core::Quaternion inverse = q;
    if (inverse.LengthSquared() > 0.0f)
        inverse.Invert();
    shader.SetParam("CLONERNODEQUAT", q);
    shader.SetParam("CLONERNODEQUATINV", inverse);
}

// A node takes part only if it is enabled and its time window contains the context's time. Step
// changes the context's time step but not its time, so its sub-steps all test the same moment.
bool IsActive(const Core::BaseNode& node, const RenderContext& ctx)
{
    return node.m_enabled != 0 && Scenegraph::IsInWindowAt(node, ctx.m_time);
}

// Returns null for an empty slot, an inactive node or a node of a type that cannot take part, so
// the loops over inputs can simply skip it. The input itself is not tested here; Step and
// RunColliderInputs check it before they loop.
RigidBodyStepParticipant* ActiveParticipant(const Core::NodeInput* input, int32_t index, const RenderContext& ctx)
{
    Core::BaseNode* node = input->GetNode(index);
    if (!node || !IsActive(*node, ctx))
        return nullptr;
    return dynamic_cast<RigidBodyStepParticipant*>(node);
}

} // namespace

RigidBodySolver::RigidBodySolver()
{
    // Without a device the render services are not even asked for, and the solver stays empty: no
    // effect and no geometry. The methods test for these before use, so such a solver can still be
    // called and does nothing.
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return;
    m_sharedEffect = services->SharedBuiltInEffect(kRigidBodyEffectKey, EmbeddedEffectBlob::kRigidBodySolverShader,
                                                   EmbeddedEffectBlob::kRigidBodySolverShaderSize);
    // The factory hands over a new object with its reference already counted, so it is adopted;
    // taking a further reference here would keep the geometry alive for good.
    m_boxGeometry = Core::MakeRefAdopted(CreateBoxGeometry(false, false, false, 1.0f, 1.0f, 1.0f));
    m_pointGeometry = CreateStreamlessGeometry(kPointListTopology);
}

RigidBodySolver::~RigidBodySolver()
{
    // The context keeps the last draw's input layout and streams; this
    // solver may hold the last reference to either.
    if (m_boxGeometry || m_pointGeometry)
        BaseGeometry::UnbindAll();
    // m_effect is a plain pointer that owns nothing. It is cleared while m_sharedEffect still
    // holds the effect, because after the Reset below it could point at a destroyed object. A
    // pointer to some other effect is left as it is.
    if (m_effect == m_sharedEffect.Get())
        m_effect = nullptr;
    m_boxGeometry.Reset();
    m_pointGeometry.Reset();
    m_dispatchArguments.Reset();
    m_drawCallGenerator.Reset();
    m_sharedEffect.Reset();
}

// Finds the effect under the shared key and adds nothing to the registry itself. The result is
// null without render services or when no effect is registered.
BaseShader* RigidBodySolver::SharedEffect()
{
    RenderServices* services = RenderServices::Current();
    return services ? services->FindShared<BaseShader>(kRigidBodyEffectKey) : nullptr;
}

BaseShader* RigidBodySolver::Effect()
{
    // An effect that is already set wins; the shared one is only the fallback. The result stays
    // null when the constructor found no services, which is why each caller checks it.
    if (!m_effect)
        m_effect = m_sharedEffect.Get();
    return m_effect;
}

RigidBodySolver::SubSteps RigidBodySolver::SubStepsFor(float timeDelta, int32_t minSubSteps)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // times. Step takes the empty result as nothing to do.
    if (!(timeDelta > 0.0f))
        return {};
    const float dt = std::min(timeDelta, kMaxTimeDelta);
    const float wanted = std::max(dt / kSubStepSeconds, static_cast<float>(minSubSteps));
    // The lower bound of 1 covers a short frame with a minimum of zero or less: 0.5 truncates to
    // 0, and the division below would then be by zero.
    const uint32_t count = std::max(static_cast<uint32_t>(wanted), 1u);
    return {count, dt / static_cast<float>(count)};
}

// The share of speed kept over timeDelta, with dampening given as the loss per second. The power
// makes the result independent of how a frame is split: at 0.5, one step of a second keeps 0.5,
// and two half-second steps keep 0.7071 each, which again multiplies to 0.5.
float RigidBodySolver::DampeningFactor(float dampening, float timeDelta)
{
    // In double precision: 1 - 0.999999 in single precision is a hundredth
    // off a millionth.
    const double d = std::clamp(static_cast<double>(dampening), 0.0, kMaxDampening);
    return static_cast<float>(std::clamp(std::pow(1.0 - d, static_cast<double>(timeDelta)), 0.0, 1.0));
}

uint32_t RigidBodySolver::PairCapacity(uint32_t own, uint32_t other)
{
    // The product is taken in 64 bits, since 100000 x 100000 bodies would already wrap around in
    // 32. If either side is empty the result is 0, which GenerateNeighbourList takes as a reason
    // to stop.
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(own) * other, kMaxPairs));
}

// Creates the argument generator and the indirect argument buffer on first use and keeps them for
// later calls. Contact passes need them because their group counts come from counters only the GPU
// can read. False means that no indirect dispatch can be made; whatever is still missing is tried
// again on the next call.
bool RigidBodySolver::EnsureDispatchArguments()
{
    if (!m_drawCallGenerator)
        m_drawCallGenerator = Core::MakeRefAdopted(new D3D11::GenerateDrawCall);
    if (!m_dispatchArguments)
        m_dispatchArguments = D3D11::DrawIndirectArgumentBuffer::Make(D3D11::DrawIndirectArgumentBuffer::kDispatch);
    return m_drawCallGenerator && m_drawCallGenerator->GetShader() && m_dispatchArguments;
}

// Called by Step and again by BeginStep, so that a BeginStep used outside Step still runs with
// this solver's limits and not with those another owner of the shared effect left behind.
void RigidBodySolver::BindStepLimits(BaseShader& shader) const
{
    SetFloat(shader, "GRAVITY", m_gravity);
    SetFloat(shader, "MASS", m_mass);
    SetFloat(shader, "MAXVELOCITY", m_maxVelocity);
    SetFloat(shader, "MAXANGULARVELOCITY", m_maxAngularVelocity);
}

// Reads the parameters at their current values on every call, so animated materials take effect in
// the next pass that binds them.
void RigidBodySolver::BindPhysics(BaseShader& shader, const HalvenmarkResource::PhysicsParameters& physics) const
{
    SetFloat(shader, "BOUNCINESS", physics.m_bounciness.GetCurrentValue());
    SetFloat(shader, "RIGIDBODYDENSITY", physics.m_density.GetCurrentValue());
    SetFloat(shader, "RIGIDBODYFRICTION", physics.m_friction.GetCurrentValue());
}

// ---------------------------------------------------------------- stepping

void RigidBodySolver::Step(D3D11::StructuredBufferLease& bodies, D3D11::StructuredBuffer* count, RenderContext& ctx,
                           const Core::NodeInput* affectors, const Core::NodeInput* colliders,
                           D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes,
                           D3D11::StructuredBuffer* shapeOffsetCounts, uint32_t shapeCount)
{
    BaseShader* shader = Effect();
    if (!shader)
        return;
    // Participants and passes read the step length from the context, so it is lowered to the
    // sub-step during the loop and put back at the end. The early return below comes before any
    // change to it and needs no restore.
    const float savedTimeDelta = ctx.m_timeStep;
    const ComputeProfileLabel label("RigidBodySolver");
    const SubSteps steps = SubStepsFor(savedTimeDelta, m_minSubSteps);
    D3D11::RenderTargetCache* cache = RenderCache();
    // A step whose techniques are missing keeps the bodies it was given.
    if (steps.m_count == 0 || !bodies || !count || !cache || !shader->GetTechniqueByName("BeginStepRigidBodies") ||
        !shader->GetTechniqueByName("TimeStepRigidBodies"))
        return;

    // Bound once ahead of the loop, since own points, planes and shape table stay the same for all
    // sub-steps. The analytic colliders bind none of these themselves, so during a step they use
    // what is set here.
    BindStepLimits(*shader);
    SetReadable(*shader, "BODYPOINTBUFFER", points);
    SetUint(*shader, "NUMBODYPOINTS", Capacity(points));
    SetReadable(*shader, "BODYPLANEBUFFER", planes);
    SetUint(*shader, "NUMBODYPLANES", Capacity(planes));
    SetUint(*shader, "NUMBODYSHAPES", shapeCount);
    SetReadable(*shader, "BODYSHAPEOFFSETCOUNTBUFFER", shapeOffsetCounts);
    SetFloat(*shader, "TIMEDELTA", steps.m_step);

    for (uint32_t step = 0; step < steps.m_count; ++step)
    {
        // Set again on each pass, so a participant that changed the context's time step cannot
        // affect the next sub-step.
        ctx.m_timeStep = steps.m_step;
        // Same capacity as the current bodies and no append counter: a step neither adds nor
        // removes bodies, and the count buffer stays valid unchanged.
        D3D11::StructuredBufferLease fresh =
            cache->LeaseStructuredBuffer(bodies->m_elementCount, kBodyBytes, false, false);
        // Ends the loop but not the method, so the caller keeps the bodies of the last finished
        // sub-step and the time step below is still restored.
        if (!fresh)
            break;
        // Has to come first: the leased buffer holds no usable bodies until this pass has filled
        // it from the current ones, and everything after it modifies the fresh buffer in place.
        BeginStep(ctx, fresh, bodies, count);
        if (affectors)
            for (int32_t i = 0; i < affectors->GetNumNodes(); ++i)
                if (RigidBodyStepParticipant* affector = ActiveParticipant(affectors, i, ctx))
                    affector->ApplyToRigidBodies(ctx, fresh, count);
        if (m_floorEnabled)
            ApplyFloorPlane(ctx, fresh, count, m_floorHeight, kStepFloorCullRadius, points);
        RunColliderInputs(ctx, colliders, fresh, bodies, count, points, planes);
        // Self contacts: the current bodies are passed both as own and as other set, and the
        // results go to the fresh buffer. Reading the state from before the sub-step makes the
        // outcome independent of the order in which pairs run.
        SolveContacts({&ctx, fresh, bodies, count, bodies, count, points, planes, points, planes});
        // Runs last, so that the forces, floor and contacts of this sub-step are in the bodies
        // before they are integrated.
        TimeStep(ctx, fresh, count);
        // The fresh buffer becomes current and the former one is released. Raw pointers to the old
        // body buffer taken before Step are therefore out of date afterwards.
        bodies = std::move(fresh);
    }
    ctx.m_timeStep = savedTimeDelta;
}

// Offers the bodies to each active collider in input order. A collider that handles them itself,
// for instance with one of the Apply methods, returns true and is done. For the others their own
// body set is fetched and solved as contacts against this one; SolveContacts returns at once if
// that set has no bodies or no count.
void RigidBodySolver::RunColliderInputs(RenderContext& ctx, const Core::NodeInput* colliders,
                                        D3D11::StructuredBuffer* target, D3D11::StructuredBuffer* previous,
                                        D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* points,
                                        D3D11::StructuredBuffer* planes)
{
    if (!colliders)
        return;
    for (int32_t i = 0; i < colliders->GetNumNodes(); ++i)
    {
        RigidBodyStepParticipant* collider = ActiveParticipant(colliders, i, ctx);
        if (!collider || collider->CollideRigidBodies(ctx, *this, target, previous, count, points, planes))
            continue;
        const RigidBodyStepParticipant::BodySet other = collider->GetRigidBodySet();
        SolveContacts({&ctx, target, previous, count, other.m_bodies, other.m_count, points, planes,
                       other.m_points, other.m_planes});
    }
}

// Starts a sub-step by reading the previous bodies and writing the fresh buffer. The two must be
// different buffers, because D3D11 does not allow one resource to be bound for reading and for
// writing at the same time.
void RigidBodySolver::BeginStep(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                D3D11::StructuredBuffer* previous, D3D11::StructuredBuffer* count)
{
    BaseShader* shader = Effect();
    if (!shader || !bodies || !previous || !count || !SelectTechnique(*shader, "BeginStepRigidBodies"))
        return;
    BindStepLimits(*shader);
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetReadable(*shader, "RIGIDBODYBUFFER", previous);
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetWritable(*shader, "RWRIGIDBODYBUFFER", bodies);
    SetUint(*shader, "NUMRIGIDBODIES", Capacity(bodies));
    // Covers the capacity, as the live number is not known on the CPU; the count buffer bound
    // above carries it to the shader.
    Run(ctx, *shader, ComputeGroups(Capacity(previous), kGroupSize));
}

// Integrates the bodies in place over the context's time step, which inside Step is the sub-step.
// The dampening factor is worked out for that same length, so the number of sub-steps does not
// change the loss over a frame.
void RigidBodySolver::TimeStep(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count)
{
    BaseShader* shader = Effect();
    if (!shader || !bodies || !count || !SelectTechnique(*shader, "TimeStepRigidBodies"))
        return;
    // The speed limits are bound here too, so that a time step outside Step
    // never integrates with stale limits.
    SetFloat(*shader, "MAXVELOCITY", m_maxVelocity);
    SetFloat(*shader, "MAXANGULARVELOCITY", m_maxAngularVelocity);
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(*shader, "DAMPENING", DampeningFactor(m_dampening, ctx.m_timeStep));
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetWritable(*shader, "RWRIGIDBODYBUFFER", bodies);
    SetUint(*shader, "NUMRIGIDBODIES", Capacity(bodies));
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
}

// ---------------------------------------------------------------- analytic colliders

bool RigidBodySolver::BeginCollider(RenderContext& ctx, BaseShader& shader, const char* technique,
                                    D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                                    const Core::Matrix& world, const Core::Matrix& previousWorld, float cullRadius,
                                    const HalvenmarkResource::PhysicsParameters& physics)
{
    if (!bodies || !count || !SelectTechnique(shader, technique))
        return false;
    // Both matrices are set before UpdateWorldMatrices, so what it derives belongs to this
    // collider. The previous matrix with the time step lets a moving collider be told from one at
    // rest. The context still holds this pair after the call.
    ctx.m_worldMatrix = world;
    ctx.m_prevWorldMatrix = previousWorld;
    ctx.UpdateWorldMatrices();
    SetFloat(shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(shader, "CULLRADIUS", cullRadius);
    BindPhysics(shader, physics);
    SetReadable(shader, "RIGIDBODYCOUNTBUFFER", count);
    SetWritable(shader, "RWRIGIDBODYBUFFER", bodies);
    SetUint(shader, "NUMRIGIDBODIES", Capacity(bodies));
    return true;
}

void RigidBodySolver::ApplySphere(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                                  const Core::Matrix& world, const Core::Matrix& previousWorld, float radius,
                                  float cullRadius, const HalvenmarkResource::PhysicsParameters& physics)
{
    BaseShader* shader = Effect();
    if (!shader || !BeginCollider(ctx, *shader, "ApplySphere", bodies, count, world, previousWorld, cullRadius, physics))
        return;
    SetFloat(*shader, "SPHERERADIUS", radius);
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
}

void RigidBodySolver::ApplyBox(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                               const Core::Matrix& world, const Core::Matrix& previousWorld,
                               const Core::Vector3& halfSize, float cullRadius,
                               const HalvenmarkResource::PhysicsParameters& physics)
{
    BaseShader* shader = Effect();
    if (!shader || !BeginCollider(ctx, *shader, "ApplyBox", bodies, count, world, previousWorld, cullRadius, physics))
        return;
    shader->SetParam("BOXSIZE", halfSize);
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
}

void RigidBodySolver::ApplyPlane(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                                 const Core::Matrix& world, const Core::Matrix& previousWorld, float cullRadius,
                                 const HalvenmarkResource::PhysicsParameters& physics)
{
    BaseShader* shader = Effect();
    if (!shader || !BeginCollider(ctx, *shader, "ApplyPlane", bodies, count, world, previousWorld, cullRadius, physics))
        return;
    // The plane is y = 0 in the collider's own space; where it lies in the world comes from the
    // matrices set by BeginCollider.
    SetVector(*shader, "PLANEEQUATION", 0.0f, 1.0f, 0.0f, 0.0f);
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
}

void RigidBodySolver::ApplyConvexHull(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                      D3D11::StructuredBuffer* count, const Core::Matrix& world,
                                      const Core::Matrix& previousWorld, D3D11::StructuredBuffer* planes,
                                      float cullRadius, const HalvenmarkResource::PhysicsParameters& physics)
{
    BaseShader* shader = Effect();
    if (!shader ||
        !BeginCollider(ctx, *shader, "ApplyConvexHull", bodies, count, world, previousWorld, cullRadius, physics))
        return;
    // Unlike BODYPLANEBUFFER, which holds the planes of the simulated bodies, this slot belongs to
    // the other side of the collision. SolveContacts uses the same slot for its other set and
    // binds it anew, so neither call relies on the other's value.
    SetReadable(*shader, "COLLIDERBODYPLANEBUFFER", planes);
    SetUint(*shader, "COLLIDERNUMBODYPLANES", Capacity(planes));
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
}

void RigidBodySolver::ApplyFloorPlane(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                      D3D11::StructuredBuffer* count, float floorHeight, float cullRadius,
                                      D3D11::StructuredBuffer* points)
{
    BaseShader* shader = Effect();
    if (!shader || !bodies || !count || !SelectTechnique(*shader, "ApplyPlane"))
        return;
    // Same technique as ApplyPlane, but the height goes into the fourth component: a floor at 2 is
    // bound as (0, 1, 0, 2). Friction is the constant kFloorFriction, since the floor has no
    // material parameters.
    SetVector(*shader, "PLANEEQUATION", 0.0f, 1.0f, 0.0f, floorHeight);
    SetFloat(*shader, "CULLRADIUS", cullRadius);
    SetFloat(*shader, "RIGIDBODYFRICTION", kFloorFriction);
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetWritable(*shader, "RWRIGIDBODYBUFFER", bodies);
    SetUint(*shader, "NUMRIGIDBODIES", Capacity(bodies));
    SetReadable(*shader, "BODYPOINTBUFFER", points);
    SetUint(*shader, "NUMBODYPOINTS", Capacity(points));
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
}

// ---------------------------------------------------------------- contacts

void RigidBodySolver::GenerateNeighbourList(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                            D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* otherBodies,
                                            D3D11::StructuredBuffer* otherCount, D3D11::StructuredBufferLease& pairs,
                                            D3D11::StructuredBufferLease& pairCount)
{
    // Cleared first, so that each early return leaves both leases empty; SolveContacts recognises
    // a failed list by the empty pair lease.
    pairs.Reset();
    pairCount.Reset();
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !bodies || !count || !otherBodies || !otherCount)
        return;
    const uint32_t capacity = PairCapacity(Capacity(bodies), Capacity(otherBodies));
    if (capacity == 0 || !shader->GetTechniqueByName("GenerateNeighbourListSimple") || !EnsureDispatchArguments() ||
        !SelectTechnique(*shader, "GenerateNeighbourListSimple"))
        return;
    // Compares the full 64-bit product, because the capacity above is already clamped and could
    // not show that pairs were lost. Exactly kMaxPairs is still complete and gives no warning. The
    // flag limits the message to one per solver, as this runs in every sub-step.
    if (uint64_t(Capacity(bodies)) * Capacity(otherBodies) > kMaxPairs && !m_reportedPairCap)
    {
        // A contact solve consumes no more pairs than one folded dispatch
        // holds; the pairs past them are dropped.
        m_reportedPairCap = true;
        HM_WARNING() << "Rigid-body contacts keep at most " << kMaxPairs << " candidate pairs of "
                     << Capacity(bodies) << " x " << Capacity(otherBodies) << " bodies";
    }
    pairs = cache->LeaseStructuredBuffer(capacity, kPairBytes, false, true);
    pairCount = cache->LeaseStructuredBuffer(kCountElements, 4, false, false);
    if (!pairs || !pairCount)
    {
        pairs.Reset();
        pairCount.Reset();
        return;
    }
    // Pairs are appended through the buffer's hidden counter. A leased buffer may carry a count
    // from earlier use, so it has to start at zero.
    pairs->ResetCounter();
    SetReadable(*shader, "RIGIDBODYBUFFER", bodies);
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetUint(*shader, "NUMRIGIDBODIES", Capacity(bodies));
    SetReadable(*shader, "COLLIDINGRIGIDBODYBUFFER", otherBodies);
    SetReadable(*shader, "COLLIDINGRIGIDBODYCOUNTBUFFER", otherCount);
    // Told by buffer identity, not by content: only the very same buffer on both sides counts as a
    // test of a set against itself, as in Step's own call.
    SetUint(*shader, "TESTINGSELF", otherBodies == bodies ? 1u : 0u);
    SetWritable(*shader, "RWCOLLIDERBUFFER", pairs.Get());
    m_drawCallGenerator->GenerateFoldedDispatch(m_dispatchArguments.Get(), count, 0, 1, kMaxPairs);
    shader->DispatchIndirect(ctx, *m_dispatchArguments);
    // Unbound before its counter is copied and before SolveContacts binds the same buffer for
    // reading, which D3D11 would refuse while it is still bound for writing.
    SetWritable(*shader, "RWCOLLIDERBUFFER", nullptr);
    pairs->CopyCountToBuffer(pairCount);
}

// Solves the contacts of one body set against another, or against itself, and writes the result to
// m_target. Pairs are found from m_bodies, the state before the sub-step, while m_target already
// holds the fresh bodies. A missing point or plane buffer is allowed and is bound with a count of
// 0; missing bodies or counts end the call.
void RigidBodySolver::SolveContacts(const SolveContactsArgs& args)
{
    if (!args.m_context || !args.m_target || !args.m_bodies || !args.m_count || !args.m_otherBodies ||
        !args.m_otherCount)
        return;
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    // The technique is looked for first: without it nothing is made.
    if (!shader || !cache || !shader->GetTechniqueByName("SolveRigidBodyContacts") || !EnsureDispatchArguments())
        return;
    RenderContext& ctx = *args.m_context;
    SetReadable(*shader, "BODYPOINTBUFFER", args.m_points);
    SetUint(*shader, "NUMBODYPOINTS", Capacity(args.m_points));
    SetReadable(*shader, "BODYPLANEBUFFER", args.m_planes);
    SetUint(*shader, "NUMBODYPLANES", Capacity(args.m_planes));
    SetReadable(*shader, "COLLIDERBODYPOINTBUFFER", args.m_otherPoints);
    SetUint(*shader, "COLLIDERNUMBODYPOINTS", Capacity(args.m_otherPoints));
    SetReadable(*shader, "COLLIDERBODYPLANEBUFFER", args.m_otherPlanes);
    SetUint(*shader, "COLLIDERNUMBODYPLANES", Capacity(args.m_otherPlanes));
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);

    D3D11::StructuredBufferLease pairs;
    D3D11::StructuredBufferLease pairCount;
    // Also leaves both body sets and their counts bound for reading, and the solve pass below
    // depends on that because it does not bind them again.
    GenerateNeighbourList(ctx, args.m_bodies, args.m_count, args.m_otherBodies, args.m_otherCount, pairs, pairCount);
    if (!pairs || !SelectTechnique(*shader, "SolveRigidBodyContacts"))
        return;
    // Pairs of one body run in different groups at once: their shares are
    // summed in a word buffer per body, then added to the target.
    const uint32_t targetCapacity = Capacity(args.m_target);
    // Sized by the target, kContactWords words for each body slot. It must be cleared before the
    // pass, since the shares are added onto whatever the leased buffer contains.
    D3D11::StructuredBufferLease sums = cache->LeaseStructuredBuffer(targetCapacity * kContactWords, 4, false, false);
    if (!sums)
        return;
    sums->ClearUAVUint(0);
    SetReadable(*shader, "COLLIDERBUFFER", pairs.Get());
    SetReadable(*shader, "COLLIDERCOUNTBUFFER", pairCount.Get());
    SetWritable(*shader, "RWCONTACTACCUMULATIONBUFFER", sums.Get());
    SetWritable(*shader, "RWRIGIDBODYBUFFER", args.m_target);
    SetUint(*shader, "NUMRIGIDBODIES", targetCapacity);
    // The number of groups follows from the pair counter on the GPU, with the capacity of the pair
    // buffer as its upper limit.
    m_drawCallGenerator->GenerateFoldedDispatch(m_dispatchArguments.Get(), pairCount, 0, 1, Capacity(pairs));
    shader->DispatchIndirect(ctx, *m_dispatchArguments);
    if (SelectTechnique(*shader, "ResolveRigidBodyContacts"))
    {
        SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", args.m_count);
        Run(ctx, *shader, ComputeGroups(targetCapacity, kGroupSize));
    }
    // The leases end with this method and their buffers can be handed out again, so the effect
    // must not keep them bound.
    SetWritable(*shader, "RWCONTACTACCUMULATIONBUFFER", nullptr);
    SetReadable(*shader, "COLLIDERBUFFER", nullptr);
    SetReadable(*shader, "COLLIDERCOUNTBUFFER", nullptr);
}

// ---------------------------------------------------------------- visualisation

void RigidBodySolver::Visualise(RenderContext& ctx, D3D11::StructuredBuffer* bodies, D3D11::StructuredBuffer* count,
                                D3D11::StructuredBuffer* points, D3D11::StructuredBuffer* planes)
{
    BaseShader* shader = Effect();
    if (!shader || !bodies || !count || !m_boxGeometry || !SelectTechnique(*shader, "VisualiseRigidBodies"))
        return;
    SetReadable(*shader, "RIGIDBODYBUFFER", bodies);
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetReadable(*shader, "BODYPOINTBUFFER", points);
    SetUint(*shader, "NUMBODYPOINTS", Capacity(points));
    SetReadable(*shader, "BODYPLANEBUFFER", planes);
    SetUint(*shader, "NUMBODYPLANES", Capacity(planes));
    (void)m_boxGeometry->DrawInstanced(ctx, shader, nullptr, Capacity(bodies));
    if (!m_pointGeometry || !SelectTechnique(*shader, "VisualiseRigidBodyPoints"))
        return;
    // The geometry has no vertex streams, so its size is free to set for each draw. In a point
    // list every vertex is one primitive, hence the two equal counts.
    m_pointGeometry->m_vertexCount = kVisualisedPointsPerBody;
    m_pointGeometry->m_primitiveCount = kVisualisedPointsPerBody;
    (void)m_pointGeometry->DrawInstanced(ctx, shader, nullptr, Capacity(bodies));
}

// ---------------------------------------------------------------- clone exchange

void RigidBodySolver::BindCloneExchange(BaseShader& shader, const Core::Matrix& cloner,
                                        const HalvenmarkResource::PhysicsParameters& physics,
                                        float radiusFactor) const
{
    SetFloat(shader, "MASS", m_mass);
    BindPhysics(shader, physics);
    SetFloat(shader, "BODYSHAPEMAXRADIUS", radiusFactor);
    SetVector(shader, "INVINERTIATENSORAXIS", physics.m_spinX.GetCurrentValue(), physics.m_spinY.GetCurrentValue(),
              physics.m_spinZ.GetCurrentValue());
    shader.SetMatrixBySemantic("CLONERNODETRANSFORM", cloner);
    SetMatrixQuaternions(shader, cloner);
}

// Makes a one-element buffer with a single body, oriented by the context's current world matrix,
// which the caller must have set. If the effect or technique is missing the old body is kept; if
// the lease fails, body ends up empty.
void RigidBodySolver::InitRigidBody(D3D11::StructuredBufferLease& body, RenderContext& ctx,
                                    const HalvenmarkResource::PhysicsParameters& physics, const Core::Vector3& size,
                                    float radiusFactor, uint32_t pointCount, uint32_t planeCount)
{
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !SelectTechnique(*shader, "InitRigidBody"))
        return;
    body = cache->LeaseStructuredBuffer(1, kBodyBytes, false, true);
    if (!body)
        return;
    body->ResetCounter();
    SetWritable(*shader, "RWRIGIDBODYBUFFER", body.Get());
    SetFloat(*shader, "MASS", m_mass);
    shader->SetParam("BOXSIZE", size);
    SetUint(*shader, "INITIALSTATE", 0);
    BindPhysics(*shader, physics);
    SetFloat(*shader, "BODYSHAPEMAXRADIUS", radiusFactor);
    SetUint(*shader, "NUMBODYPOINTS", pointCount);
    SetUint(*shader, "NUMBODYPLANES", planeCount);
    SetVector(*shader, "INVINERTIATENSORAXIS", physics.m_spinX.GetCurrentValue(), physics.m_spinY.GetCurrentValue(),
              physics.m_spinZ.GetCurrentValue());
    SetMatrixQuaternions(*shader, ctx.m_worldMatrix);
    shader->Dispatch(ctx, 1, 1, 1);
}

void RigidBodySolver::InitRigidBodiesFromClones(D3D11::StructuredBufferLease& bodies,
                                                D3D11::StructuredBufferLease& count, RenderContext& ctx,
                                                D3D11::StructuredBuffer* clones, D3D11::StructuredBuffer* cloneCount,
                                                const Core::Matrix& cloner, bool initialState,
                                                const HalvenmarkResource::PhysicsParameters& physics,
                                                float radiusFactor)
{
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !clones || !cloneCount || Capacity(clones) == 0 ||
        !SelectTechnique(*shader, "InitRigidBodiesFromClones"))
        return;
    bodies = cache->LeaseStructuredBuffer(Capacity(clones), kBodyBytes, false, true);
    count = cache->LeaseStructuredBuffer(kCountElements, 4, false, false);
    // Bodies and count are only useful together, so when one lease fails both are dropped and the
    // caller sees no bodies at all.
    if (!bodies || !count)
    {
        bodies.Reset();
        count.Reset();
        return;
    }
    bodies->ResetCounter();
    SetWritable(*shader, "RWRIGIDBODYBUFFER", bodies.Get());
    SetUint(*shader, "NUMRIGIDBODIES", Capacity(bodies));
    SetReadable(*shader, "CLONEINSTANCEBUFFER", clones);
    SetReadable(*shader, "CLONECOUNTBUFFER", cloneCount);
    SetUint(*shader, "INITIALSTATE", initialState ? 1u : 0u);
    BindCloneExchange(*shader, cloner, physics, radiusFactor);
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
    // The append counter now equals the number of bodies the pass produced, and this copy turns it
    // into the count buffer that later passes read. It has to follow the dispatch.
    bodies->CopyCountToBuffer(count);
}

// Matches existing bodies to the current clones and builds a new body buffer with the capacity of
// the clone buffer, so the number of bodies can grow or shrink. If the table, the technique or the
// new buffer is not available, the old bodies stay in place.
void RigidBodySolver::UpdateRigidBodiesFromClones(D3D11::StructuredBufferLease& bodies,
                                                  D3D11::StructuredBufferLease& count, RenderContext& ctx,
                                                  D3D11::StructuredBuffer* clones,
                                                  D3D11::StructuredBuffer* cloneCount, const Core::Matrix& cloner,
                                                  const HalvenmarkResource::PhysicsParameters& physics,
                                                  float radiusFactor)
{
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !bodies || !clones || !cloneCount || Capacity(clones) == 0)
        return;
    if (!count)
    {
        // Bodies without a count hold none alive: every clone is new.
        count = cache->LeaseStructuredBuffer(kCountElements, 4, false, false);
        if (!count)
            return;
        count->ClearUAVUint(0);
    }
    // Must run on the old bodies and their old count, before either is replaced, as the table
    // refers to positions in that buffer.
    D3D11::StructuredBufferLease reindex = ReindexRigidBodies(ctx, bodies, count, clones, cloneCount);
    if (!reindex || !SelectTechnique(*shader, "UpdateRigidBodiesFromClones"))
        return;
    D3D11::StructuredBufferLease fresh = cache->LeaseStructuredBuffer(Capacity(clones), kBodyBytes, false, true);
    if (!fresh)
        return;
    fresh->ResetCounter();
    SetReadable(*shader, "REINDEXBUFFER", reindex.Get());
    SetReadable(*shader, "RIGIDBODYBUFFER", bodies.Get());
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count.Get());
    SetWritable(*shader, "RWRIGIDBODYBUFFER", fresh.Get());
    SetUint(*shader, "NUMRIGIDBODIES", Capacity(fresh));
    SetReadable(*shader, "CLONEINSTANCEBUFFER", clones);
    SetReadable(*shader, "CLONECOUNTBUFFER", cloneCount);
    BindCloneExchange(*shader, cloner, physics, radiusFactor);
    Run(ctx, *shader, ComputeGroups(Capacity(fresh), kGroupSize));
    // Both buffers are about to be released, the table by the Reset and the old bodies by the
    // move, so they are unbound first.
    SetReadable(*shader, "REINDEXBUFFER", nullptr);
    SetReadable(*shader, "RIGIDBODYBUFFER", nullptr);
    reindex.Reset();
    bodies = std::move(fresh);
    // Overwrites the count only now, because the dispatch above still had to read the old number
    // of bodies from the same buffer.
    bodies->CopyCountToBuffer(count);
}

// Builds the lookup table between clones and bodies. Each entry starts as kNoBody, so one that the
// pass does not write means that no body was found. The caller owns the returned lease, which is
// empty on failure, and has to keep it for as long as a pass reads the table.
D3D11::StructuredBufferLease RigidBodySolver::ReindexRigidBodies(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                                                 D3D11::StructuredBuffer* count,
                                                                 D3D11::StructuredBuffer* clones,
                                                                 D3D11::StructuredBuffer* cloneCount)
{
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !bodies || !count || !SelectTechnique(*shader, "ReindexRigidBodies"))
        return {};
    D3D11::StructuredBufferLease reindex = cache->LeaseStructuredBuffer(kReindexEntries, 4, false, false);
    if (!reindex)
        return {};
    reindex->ClearUAVUint(kNoBody);
    SetReadable(*shader, "RIGIDBODYBUFFER", bodies);
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetReadable(*shader, "CLONEINSTANCEBUFFER", clones);
    SetReadable(*shader, "CLONECOUNTBUFFER", cloneCount);
    SetWritable(*shader, "RWREINDEXBUFFER", reindex.Get());
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
    // The write binding is removed before the same buffer is bound for reading, since D3D11 does
    // not allow both at once. The read binding is left in place for the pass that follows.
    SetWritable(*shader, "RWREINDEXBUFFER", nullptr);
    SetReadable(*shader, "REINDEXBUFFER", reindex.Get());
    return reindex;
}

void RigidBodySolver::AssignBodyShapes(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                       D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* points,
                                       D3D11::StructuredBuffer* planes, D3D11::StructuredBuffer* shapeOffsetCounts,
                                       uint32_t shapeCount)
{
    BaseShader* shader = Effect();
    if (!shader || !SelectTechnique(*shader, "AssignBodyShapes"))
        return;
    SetReadable(*shader, "BODYPOINTBUFFER", points);
    SetUint(*shader, "NUMBODYPOINTS", Capacity(points));
    SetReadable(*shader, "BODYPLANEBUFFER", planes);
    SetUint(*shader, "NUMBODYPLANES", Capacity(planes));
    // Without a table the count is forced to 0, whatever the caller passed, so the shader is never
    // told of shapes it cannot look up.
    SetUint(*shader, "NUMBODYSHAPES", shapeOffsetCounts ? shapeCount : 0u);
    SetReadable(*shader, "BODYSHAPEOFFSETCOUNTBUFFER", shapeOffsetCounts);
    // Tested only after the shape parameters are bound, so a call without bodies still updates
    // those parameters and merely skips the dispatch.
    if (!bodies || !count)
        return;
    SetWritable(*shader, "RWRIGIDBODYBUFFER", bodies);
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetUint(*shader, "NUMRIGIDBODIES", Capacity(bodies));
    Run(ctx, *shader, ComputeGroups(Capacity(bodies), kGroupSize));
}

// Writes the simulated state back into the clone buffer in place. The table must have been built
// by ReindexRigidBodies from this body buffer and these clones, because a table for another buffer
// would give clones the wrong bodies. The dispatch covers the clones, not the bodies.
void RigidBodySolver::UpdateClonesFromRigidBodies(RenderContext& ctx, D3D11::StructuredBuffer* bodies,
                                                  D3D11::StructuredBuffer* count, D3D11::StructuredBuffer* clones,
                                                  D3D11::StructuredBuffer* cloneCount, const Core::Matrix& cloner,
                                                  float blendAmount, D3D11::StructuredBuffer* reindex)
{
    BaseShader* shader = Effect();
    if (!shader || !bodies || !count || !clones || !cloneCount || !reindex ||
        !SelectTechnique(*shader, "UpdateClonesFromRigidBodies"))
        return;
    SetReadable(*shader, "RIGIDBODYBUFFER", bodies);
    SetReadable(*shader, "RIGIDBODYCOUNTBUFFER", count);
    SetUint(*shader, "NUMRIGIDBODIES", Capacity(bodies));
    // The clone buffer may still be bound for reading by an earlier pass.
    SetReadable(*shader, "CLONEINSTANCEBUFFER", nullptr);
    SetWritable(*shader, "RWCLONEINSTANCEBUFFER", clones);
    SetReadable(*shader, "CLONECOUNTBUFFER", cloneCount);
    shader->SetMatrixBySemantic("CLONERNODETRANSFORM", cloner);
    SetFloat(*shader, "CLONEBLENDAMOUNT", blendAmount);
    SetReadable(*shader, "REINDEXBUFFER", reindex);
    SetMatrixQuaternions(*shader, cloner);
    Run(ctx, *shader, ComputeGroups(Capacity(clones), kGroupSize));
    // Frees the clone buffer for later passes that read it.
    SetWritable(*shader, "RWCLONEINSTANCEBUFFER", nullptr);
}

// Turns the first body into a transform and its inverse transpose, each a buffer of one matrix, so
// that drawing can use them without reading anything back to the CPU. The inverse transpose is the
// form that keeps normals perpendicular under non-uniform scale.
void RigidBodySolver::UpdateFromRigidBody(D3D11::StructuredBufferLease& transform,
                                          D3D11::StructuredBufferLease& inverseTranspose, RenderContext& ctx,
                                          D3D11::StructuredBuffer* body)
{
    BaseShader* shader = Effect();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!shader || !cache || !body || !SelectTechnique(*shader, "UpdateFromRigidBody"))
        return;
    transform = cache->LeaseStructuredBuffer(1, kMatrixBytes, false, false);
    inverseTranspose = cache->LeaseStructuredBuffer(1, kMatrixBytes, false, false);
    if (!transform || !inverseTranspose)
        return;
    SetReadable(*shader, "RIGIDBODYBUFFER", body);
    SetWritable(*shader, "RWTRANSFORMBUFFER", transform.Get());
    SetWritable(*shader, "RWINVERSETRANSPOSETRANSFORMBUFFER", inverseTranspose.Get());
    shader->Dispatch(ctx, 1, 1, 1);
    SetWritable(*shader, "RWTRANSFORMBUFFER", nullptr);
    SetWritable(*shader, "RWINVERSETRANSPOSETRANSFORMBUFFER", nullptr);
}

} // namespace Halvenmark::Fwd
