// The manipulators, falloff volumes, viewport grid and picking helpers of the
// editor object renderer. They draw and hit only through the renderer's
// virtual primitives.
#include "Scenegraph/Render/EditorObjectRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/LogMessage.h"
#include "Core/Renderer/BaseRenderDevice.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

using Core::Matrix;
using Core::Vector2;
using Core::Vector3;
using Core::Vector4;

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.14159265358979f;
// These are the icon numbers of a gizmo's first handle. Drawing and picking add the handle index,
// so move takes 3 to 8, scale 12 to 17, 2D move 31 to 33 and 2D scale 35 to 37.
constexpr int32_t kMoveLayer = 3;
constexpr int32_t kRotatePitchLayer = 10;
constexpr int32_t kRotateHeadingLayer = 9;
constexpr int32_t kRotateBankLayer = 11;
constexpr int32_t kScaleLayer = 12;
constexpr int32_t kUniformScaleLayer = 18;
constexpr int32_t k2DMoveLayer = 31;
constexpr int32_t k2DRotateLayer = 34;
constexpr int32_t k2DScaleLayer = 35;
// Below this a drag has not moved.
constexpr float kDragThreshold = 1e-5f;
// Below this a drag's result has not changed.
constexpr float kChangeThreshold = 1e-4f;

// Relies on a new vector being zero. The axis must be 0 to 2, which is why callers reduce or clamp
// the handle first.
Vector3 UnitAxis(int32_t axis)
{
    Vector3 v;
    v[axis] = 1.0f;
    return v;
}

// Transforms a direction: the translation row has no effect, but the matrix's scale stays in the
// result's length.
Vector3 Turn(const Vector3& v, const Matrix& m)
{
    Vector3 out;
    Core::Vector3TransformNormal(out, v, m);
    return out;
}

Vector4 Project(const Vector3& p, const Matrix& m)
{
    Vector4 out;
    Core::Vector4Transform(out, Vector4(p.x, p.y, p.z, 1.0f), m);
    return out;
}

// A zero vector comes back as zero instead of causing a division by zero; DragTranslateHandle
// counts on that to recognise an axis seen end-on.
Vector2 Normalised(const Vector2& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vector2();
}

Vector3 Normalised(const Vector3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vector3();
}

// The lengths of the transform's first three rows, each at least 1e-6.
Vector3 AxisLengths(const Matrix& m)
{
    Vector3 out;
    for (int r = 0; r < 3; ++r)
        out[r] = std::max(m.GetRow3(r).Length(), 1e-6f);
    return out;
}

// Overwrites the translation row, so whatever the matrix held there is dropped. Matrices here act
// on row vectors: a product applies its left factor first.
Matrix WithTranslation(Matrix m, const Vector3& point)
{
    m.m[3][0] = point.x;
    m.m[3][1] = point.y;
    m.m[3][2] = point.z;
    m.m[3][3] = 1.0f;
    return m;
}

Matrix Scaling(float x, float y, float z)
{
    Matrix m;
    m.SetScaling(x, y, z);
    return m;
}

Matrix RotationZXY(const Vector3& angles)
{
    Matrix m;
    Core::MatrixRotationZXY(m, angles.x, angles.y, angles.z);
    return m;
}

Matrix GeneralInverse(const Matrix& m)
{
    Matrix out;
    out.Invert(m, false);
    return out;
}

bool IsOrthographicView(const RenderContext& ctx)
{
    // Without a camera the projection decides: its last element is 1 in an orthographic matrix and
    // 0 in a perspective one.
    if (ctx.m_camera)
        return ctx.m_camera->IsOrthographic();
    return std::fabs(ctx.m_projection.m[3][3]) > 0.1f;
}

// The hidden rule of the six-handle gizmos: a plane handle hides with
// either of its axes.
bool IsHandleHidden(int32_t i, uint32_t hideMask)
{
    if (i < 3)
        return (hideMask >> i) & 1u;
    // Plane handle i spans axes i % 3 and (i + 1) % 3. Mask 1 therefore hides handle 0 and also 3
    // (axes 0 and 1) and 5 (axes 2 and 0), while 4 stays.
    return ((hideMask >> (i % 3)) & 1u) || ((hideMask >> ((i + 1) % 3)) & 1u);
}

// The rotate and scale gizmos' base: the rings keep their size whatever the
// parent's scale.
Matrix UnscaledGizmoBase(const RenderContext& ctx, const Matrix& parent, const Vector3& point)
{
    const float g = EditorObjectRenderer::GetGizmoScale(ctx, parent, point);
    // Dividing by the parent's axis lengths cancels its scale: with g = 2 and an axis of length 4
    // the scaling is 0.5, and the parent brings it back to 2.
    const Vector3 lengths = AxisLengths(parent);
    return WithTranslation(Scaling(g / lengths.x, g / lengths.y, g / lengths.z), point) * parent;
}

// Drawing and picking both take their matrix from here, so the handles are hit where they are
// seen. The parent's scale stays in, unlike in UnscaledGizmoBase.
Matrix MoveGizmoMatrix(const RenderContext& ctx, const Matrix& parent, const Vector3& point,
                       const Matrix& orientation)
{
    const float g = EditorObjectRenderer::GetGizmoScale(ctx, parent, point);
    return WithTranslation(Scaling(g, g, g) * orientation, point) * parent;
}

// The 3D picks' quick rejection: the ray must meet the sphere around the
// gizmo.
bool PassesSphereTest(const RenderContext& ctx, const Matrix& parent, const Vector3& point, const Vector2& screen)
{
    Vector3 origin;
    Vector3 direction;
    EditorObjectRenderer::GetPickRay(origin, direction, ctx, parent, screen);
    const Vector3 lengths = AxisLengths(parent);
    const float r = std::max({1.0f / lengths.x, 1.0f / lengths.y, 1.0f / lengths.z}) * 1.2f *
                    EditorObjectRenderer::GetGizmoScale(ctx, parent, point);
    const Vector3 oc = origin - point;
    const float along = Core::Vector3Dot(oc, direction);
    // This is the discriminant of the ray and sphere equation, which needs a unit direction. With
    // oc of length 5, along = 4.9 and r = 1 it is 24.01 - 24 = 0.01, a narrow hit. A sphere behind
    // the origin passes too.
    return along * along - (oc.LengthSquared() - r * r) > 0.0f;
}

// The ring matrices of the rotate gizmo: pitch, heading, bank.
void RingMatrices(Matrix (&rings)[3], const Matrix& base, const Vector3& angles, int32_t mode)
{
    Matrix rx, ry, rz;
    rx.SetRotationX(angles.x);
    ry.SetRotationY(angles.y);
    rz.SetRotationZ(angles.z);
    const Matrix all = rz * rx * ry * base;
    if (mode == 0)
    {
        rings[0] = rings[1] = rings[2] = all;
    }
    else if (mode == 1)
    {
        // In mode 1 a ring is turned by its own angle and those applied after it: pitch by pitch
        // and heading, heading by itself, bank by all three. DragRotateHandle builds matching
        // axes, so the two must change together.
        rings[0] = rx * ry * base;
        rings[1] = ry * base;
        rings[2] = all;
    }
    else
    {
        rings[0] = rings[1] = rings[2] = base;
    }
}

// Indexed by handle. The table is needed because the icon numbers run heading, pitch, bank while
// the handles run pitch, heading, bank.
constexpr int32_t kRingLayers[3] = {kRotatePitchLayer, kRotateHeadingLayer, kRotateBankLayer};

// The screen drag in P-scaled units when orthographic.
Vector2 ViewDrag(const RenderContext& ctx, const Vector2& s0, const Vector2& s1)
{
    Vector2 d = s1 - s0;
    if (IsOrthographicView(ctx))
        d = Vector2(d.x / ctx.m_projection.m[0][0], d.y / ctx.m_projection.m[1][1]);
    return d;
}

// The drag along a screen direction, five units a screen: the plain drag
// length until it has moved, then its signed component along the direction.
float DragAlong(const Vector2& drag, Vector2 direction)
{
    float amount = 5.0f * drag.Length();
    if (amount > kDragThreshold)
    {
        // This also catches a direction of zero length, from an axis seen exactly end-on: (1, 1)
        // gives the division below a length of about 1.41 instead of 0.
        if (std::fabs(direction.x - direction.y) < kChangeThreshold)
            direction = Vector2(1.0f, 1.0f);
        // Dividing by the length makes the result independent of how long the axis looks. A drag
        // of (0.1, 0) along (2, 0) gives 5 * 0.2 / 2 = 0.5.
        amount = 5.0f * Core::Vector2Dot(drag, direction) / direction.Length();
    }
    return amount;
}

// The rotation drag's result in rotation modes other than 1: the start
// rotation turned by the drag about axis k within the frame.
Vector3 SolveTurn(const Vector3& start, int32_t k, float amount, const Matrix& frame)
{
    Matrix r;
    r.SetRotationAxis(amount, UnitAxis(k));
    // From left to right: into the space the frame leads to, the turn about its axis k, and back
    // again.
    const Matrix delta = frame * r * GeneralInverse(frame);
    Vector3 out;
    return EditorObjectRenderer::SolveEulerAngles(start, out, delta, start, amount);
}

float ViewportAspect()
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    if (!device)
        return 1.0f;
    // A viewport with a zero side counts as square, since Gizmo2DMatrix divides by the ratio.
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    return width && height ? float(width) / float(height) : 1.0f;
}

Matrix Gizmo2DMatrix(const Matrix& parent, const Vector2& position)
{
    const float a = ViewportAspect();
    // Narrowing x by the aspect ratio keeps the handles' proportions: at 1600 by 900 the ratio is
    // 1.778, so x is scaled by 0.281 and y by 0.5.
    return WithTranslation(Scaling(0.5f / a, 0.5f, 0.5f), Vector3(position.x, position.y, 0.0f)) * parent;
}

Matrix Gizmo2DScaleMatrix(const Matrix& parent, const Vector2& position)
{
    Matrix t;
    t.SetTranslation(position.x, position.y, 0.0f);
    return t * Scaling(0.5f, 0.5f, 0.5f) * parent;
}

// The 2D drags' vector in view-projection units; false under the threshold.
bool Drag2DVector(Vector2& out, const RenderContext& ctx, const Vector2& s0, const Vector2& s1)
{
    // The vector is written even when the drag is too short; Drag2DRotate uses it and ignores the
    // result.
    out = Vector2((s1.x - s0.x) / ctx.m_viewProjection.m[0][0], (s1.y - s0.y) / ctx.m_viewProjection.m[1][1]);
    return out.Length() > kDragThreshold;
}

// Double-precision angles of the Euler search.
struct Angles
{
    double v[3];
};

float RowDot(const Matrix& a, const Matrix& b, int r)
{
    return a.m[r][0] * b.m[r][0] + a.m[r][1] * b.m[r][1] + a.m[r][2] * b.m[r][2];
}

// Sums the dot products of matching rows. For two rotations it reaches 3 when they agree and is
// lower otherwise, which gives the search one number to climb.
double Score(const Angles& a, const Matrix& target)
{
    Matrix r;
    Core::MatrixRotationZXY(r, float(a.v[0]), float(a.v[1]), float(a.v[2]));
    return double(RowDot(r, target, 0)) + double(RowDot(r, target, 1)) + double(RowDot(r, target, 2));
}

bool Matches(const Angles& a, const Matrix& target)
{
    Matrix r;
    Core::MatrixRotationZXY(r, float(a.v[0]), float(a.v[1]), float(a.v[2]));
    // A cosine of 0.999999 is an angle of about 0.0014 radians, so the search ends once the three
    // rows are that close.
    return RowDot(r, target, 0) > 0.999999f && RowDot(r, target, 1) > 0.999999f && RowDot(r, target, 2) > 0.999999f;
}

// Adds or removes at most one turn, so the input must lie within 3 pi of zero to end up between
// -pi and pi.
float WrapOnce(float w)
{
    if (w < -kPi)
        return w + 2.0f * kPi;
    if (w > kPi)
        return w - 2.0f * kPi;
    return w;
}

} // namespace

// ---- Size and rays --------------------------------------------------------------

float EditorObjectRenderer::GetGizmoScale(const RenderContext& ctx, const Matrix& transform, const Vector3& point)
{
    const Matrix& p = ctx.m_projection;
    const float reciprocalX = 1.0f / p.m[0][0];
    const float reciprocalY = 1.0f / p.m[1][1];
    // In perspective the size grows with view depth, which keeps the gizmo's size on screen
    // steady. With reciprocals 1 and 0.5625, a depth of 10 gives 3 * 0.5625 * 2 = 3.375 and a
    // depth of 20 gives 6.75. The 0.001 limit keeps the size above zero for a point level with the
    // camera.
    if (std::fabs(p.m[3][3]) < 0.1f)
    {
        const float z = Project(point, transform * ctx.m_view).z;
        return 3.0f * std::min(reciprocalX, reciprocalY) * std::max(0.2f * std::fabs(z), 0.001f);
    }
    // Depth does not change sizes in an orthographic view, so the view's extent alone decides.
    return 0.25f * std::max(reciprocalX, reciprocalY);
}

// Turns a screen point, with 0 at the centre and 1 at the edge, into a ray in the space that
// transform starts from. Callers can compare it directly with points given in the parent's space.
void EditorObjectRenderer::GetPickRay(Vector3& origin, Vector3& direction, const RenderContext& ctx,
                                      const Matrix& transform, const Vector2& point)
{
    const float x = point.x / ctx.m_projection.m[0][0];
    const float y = point.y / ctx.m_projection.m[1][1];
    if (IsOrthographicView(ctx))
    {
        origin = Vector3(x, y, 0.0f);
        direction = Vector3(0.0f, 0.0f, 1.0f);
    }
    else
    {
        origin = Vector3();
        direction = Normalised(Vector3(x, y, 1.0f));
    }
    const Matrix n = GeneralInverse(transform * ctx.m_view);
    Vector3 p;
    Core::Vector3TransformPoint(p, origin, n);
    origin = p;
    // The inverse can carry scale, so the direction is made unit length again; PassesSphereTest
    // needs that.
    direction = Normalised(Turn(direction, n));
}

// Finds which of 12 segments, stored as 24 end points in pairs, is nearest to a point on the
// screen. Returns its index, or -1 if none is closer than threshold. Even then distance holds the
// smallest value found, or the largest float if all segments were skipped.
int32_t EditorObjectRenderer::PickLineSegments(float& distance, const Vector2& point, const Vector3* segments,
                                               const Matrix& transform, const Matrix& viewProjection,
                                               float threshold)
{
    constexpr float kNearW = 0.002f;
    const Matrix m = transform * viewProjection;
    distance = 3.4028235e38f;
    int32_t best = -1;
    for (int32_t i = 0; i < 12; ++i)
    {
        Vector4 a = Project(segments[2 * i], m);
        Vector4 b = Project(segments[2 * i + 1], m);
        // After this test at least one end is in front, so the clipping divisors are not zero. If
        // one end has w = -1 and the other 3, the first moves (0.002 + 1) / 4 = 0.2505 of the way.
        if (a.w <= kNearW && b.w <= kNearW)
            continue;
        // An end behind the near limit moves along the segment to it.
        if (a.w < kNearW)
            a = a + (b - a) * ((kNearW - a.w) / (b.w - a.w));
        else if (b.w < kNearW)
            b = b + (a - b) * ((kNearW - b.w) / (a.w - b.w));
        const Vector2 pa(a.x / a.w, a.y / a.w);
        const Vector2 pb(b.x / b.w, b.y / b.w);
        const Vector2 ab = pb - pa;
        const float lengthSquared = ab.LengthSquared();
        float d;
        // A segment seen almost end-on has no usable direction on screen, so it is treated as a
        // point.
        if (lengthSquared < 1e-5f)
            d = (point - pa).Length();
        else
        {
            const float t = std::clamp(Core::Vector2Dot(point - pa, ab) / lengthSquared, 0.0f, 1.0f);
            d = (point - (pa + ab * t)).Length();
        }
        if (d < distance)
        {
            distance = d;
            best = i;
        }
    }
    return distance < threshold ? best : -1;
}

// ---- Move ------------------------------------------------------------------------

void EditorObjectRenderer::DrawTranslateGizmo(RenderContext& ctx, const Matrix& parent, const Vector3& point,
                                              const Matrix& orientation, int32_t selected, uint32_t hideMask)
{
    const Matrix m = MoveGizmoMatrix(ctx, parent, point, orientation);
    for (int32_t i = 0; i < 6; ++i)
        if (!IsHandleHidden(i, hideMask))
            DrawIcon(ctx, m, kMoveLayer + i, selected == i, false);
}

int32_t EditorObjectRenderer::PickTranslateGizmo(RenderContext& ctx, const Matrix& parent, const Vector3& point,
                                                 const Matrix& orientation, const Vector2& screen,
                                                 uint32_t hideMask)
{
    if (!PassesSphereTest(ctx, parent, point, screen))
        return kNoHandle;
    const Matrix m = MoveGizmoMatrix(ctx, parent, point, orientation);
    // The lowest handle wins where several overlap, so an axis goes before a plane. Testing the
    // mask first keeps a handle that is not drawn from being hit.
    for (int32_t i = 0; i < 6; ++i)
        if (!IsHandleHidden(i, hideMask) && HitTestIcon(ctx, screen, m, kMoveLayer + i))
            return i;
    return kNoHandle;
}

// Moves start along an axis (handles 0 to 2) or within a plane (3 to 5), by projecting the drag on
// the axis as seen on screen. When it returns false, out is unchanged.
bool EditorObjectRenderer::DragTranslateHandle(Vector3& out, const RenderContext& ctx, const Matrix& parent,
                                               const Vector3& start, const Matrix& orientation, const Vector2& s0,
                                               const Vector2& s1, int32_t handle)
{
    const Matrix c = parent * ctx.m_viewProjection;
    const Vector4 clip = Project(start, c);
    // In perspective w is the point's depth, and the same screen movement covers more ground
    // further away: a scaled drag of 0.2 along the axis at w = 10 moves 2 units. A point level
    // with or behind the camera cannot be dragged.
    float w = clip.w;
    if (IsOrthographicView(ctx))
        w = 1.0f;
    else if (w <= 0.0f)
        return false;

    const bool plane = handle > 2;
    const Vector3 a1 = Turn(UnitAxis(((handle % 3) + 3) % 3), orientation);
    // Handle 3 pairs axis 0 with 1, handle 4 axis 1 with 2 and handle 5 axis 2 with 0, the same
    // pairs that IsHandleHidden uses.
    const Vector3 a2 = plane ? Turn(UnitAxis((handle - 2) % 3), orientation) : Vector3();
    const Vector3 screen1 = Turn(a1, c);
    const Vector3 screen2 = Turn(a2, c);
    const Vector2 drag((s1.x - s0.x) / ctx.m_projection.m[0][0], (s1.y - s0.y) / ctx.m_projection.m[1][1]);
    if (drag.Length() <= kDragThreshold)
        return false;
    Vector2 d1 = Normalised(Vector2(screen1.x, screen1.y));
    const Vector2 d2 = Normalised(Vector2(screen2.x, screen2.y));
    // An axis seen end-on is dragged horizontally, away from the screen's
    // centre line on the point's side.
    if (d1.Length() < 0.001f)
        d1 = clip.x < 0.0f ? Vector2(1.0f, 0.0f) : Vector2(-1.0f, 0.0f);
    const float t1 = Core::Vector2Dot(drag, d1) * w;
    if (std::fabs(t1) <= kChangeThreshold)
        return false;
    Vector3 result = start + a1 * t1;
    if (plane)
        result += a2 * (Core::Vector2Dot(drag, d2) * w);
    out = result;
    return true;
}

bool EditorObjectRenderer::DragTranslateFree(Vector3& out, const RenderContext& ctx, const Matrix& parent,
                                             const Vector3& start, const Vector2& s0, const Vector2& s1,
                                             int32_t mode)
{
    Vector3 o0, d0, o1, d1, oc, dc;
    GetPickRay(o0, d0, ctx, parent, s0);
    GetPickRay(o1, d1, ctx, parent, s1);
    GetPickRay(oc, dc, ctx, parent, Vector2());
    const float along0 = Core::Vector3Dot(d0, dc);
    const float along1 = Core::Vector3Dot(d1, dc);
    // A ray parallel to the drag plane never meets it.
    if (along0 == 0.0f || along1 == 0.0f)
        return false;
    // The drag plane passes through start and is perpendicular to the ray at the screen's centre.
    // Only the difference between the two hits is applied, so the object does not jump to the
    // cursor when it is grabbed off its centre.
    const Vector3 h0 = o0 + d0 * (Core::Vector3Dot(start - o0, dc) / along0);
    const Vector3 h1 = o1 + d1 * (Core::Vector3Dot(start - o1, dc) / along1);
    const Vector3 delta = h1 - h0;
    // Mode 1 changes y alone; the other modes keep y and move in x and z.
    if (mode == 1)
    {
        if (std::fabs(delta.y) <= kChangeThreshold)
            return false;
        out = start + Vector3(0.0f, delta.y, 0.0f);
        return true;
    }
    if (std::fabs(delta.x) <= kChangeThreshold && std::fabs(delta.z) <= kChangeThreshold)
        return false;
    out = start + Vector3(delta.x, 0.0f, delta.z);
    return true;
}

// ---- Rotate ----------------------------------------------------------------------

void EditorObjectRenderer::DrawRotateGizmo(RenderContext& ctx, const Matrix& parent, const Vector3& point,
                                           const Vector3& angles, int32_t rotationMode, int32_t selected,
                                           uint32_t hideMask)
{
    Matrix rings[3];
    RingMatrices(rings, UnscaledGizmoBase(ctx, parent, point), angles, rotationMode);
    for (int32_t i = 0; i < 3; ++i)
        if (!((hideMask >> i) & 1u))
            DrawIcon(ctx, rings[i], kRingLayers[i], selected == i, false);
}

int32_t EditorObjectRenderer::PickRotateGizmo(RenderContext& ctx, const Matrix& parent, const Vector3& point,
                                              const Vector3& angles, const Vector2& screen, int32_t rotationMode,
                                              uint32_t hideMask)
{
    if (!PassesSphereTest(ctx, parent, point, screen))
        return kNoHandle;
    Matrix rings[3];
    RingMatrices(rings, UnscaledGizmoBase(ctx, parent, point), angles, rotationMode);
    for (int32_t i = 0; i < 3; ++i)
        if (!((hideMask >> i) & 1u) && HitTestIcon(ctx, screen, rings[i], kRingLayers[i]))
            return i;
    return kNoHandle;
}

bool EditorObjectRenderer::DragRotateHandle(Vector3& out, const RenderContext& ctx, const Matrix& parent,
                                            const Vector3& start, const Vector2& s0, const Vector2& s1,
                                            int32_t handle, const Matrix& frame, int32_t rotationMode)
{
    const int32_t k = std::clamp(handle, 0, 2);
    // Rebuilds the axis of the ring that RingMatrices produced. In mode 1 the pitch axis follows
    // the heading, the bank axis follows pitch and heading, and the heading axis stays put. The
    // ring's own angle is left out, because a turn about an axis does not move that axis.
    Matrix axisFrame;
    if (rotationMode == 1)
    {
        if (k == 0)
            axisFrame = RotationZXY(Vector3(0.0f, start.y, 0.0f));
        else if (k == 2)
            axisFrame = RotationZXY(Vector3(start.x, start.y, 0.0f));
    }
    else if (rotationMode == 0)
    {
        axisFrame = RotationZXY(start);
    }
    const Vector3 axis = Turn(Turn(UnitAxis(k), axisFrame), parent);
    const Vector3 seen = Turn(axis, ctx.m_view);
    // The side of a ring that faces the viewer moves at right angles to its axis, so the drag is
    // measured along the perpendicular of the projected axis.
    const float amount = DragAlong(ViewDrag(ctx, s0, s1), Vector2(-seen.y, seen.x));
    if (std::fabs(amount) <= kChangeThreshold)
        return false;
    // In mode 1 a ring stands for one Euler angle, which takes the drag directly and may run past
    // a full turn. In the other modes a turn can change all three angles, hence the search.
    if (rotationMode == 1)
    {
        out = start;
        out[k] += amount;
        return true;
    }
    out = SolveTurn(start, k, amount, frame);
    return true;
}

bool EditorObjectRenderer::DragRotateFree(Vector3& out, const Vector3& start, const Vector2& s0, const Vector2& s1,
                                          int32_t mode, const Matrix& frame, int32_t rotationMode)
{
    float amount = 5.0f * (s1.x - s0.x);
    int32_t k = 0;
    // Mode 0 turns heading and mode 1 bank, both by horizontal movement; mode 2 turns pitch by
    // vertical movement. Other values turn pitch by horizontal movement.
    if (mode == 0)
        k = 1;
    else if (mode == 1)
        k = 2;
    else if (mode == 2)
        amount = 5.0f * (s1.y - s0.y);
    if (std::fabs(amount) <= kChangeThreshold)
        return false;
    if (rotationMode == 1)
    {
        out = start;
        out[k] += amount;
        return true;
    }
    out = SolveTurn(start, k, amount, frame);
    return true;
}

// Finds angles for the start rotation followed by delta by climbing Score, one angle at a time.
// Several sets of angles can describe one rotation, and beginning at a close guess favours the
// nearby set. If kSolveIterations runs out before a match, the best angles so far are used.
Vector3 EditorObjectRenderer::SolveEulerAngles(const Vector3& start, Vector3& out, const Matrix& delta,
                                               const Vector3& guess, float amount)
{
    constexpr double kMinStep = 2e-5;
    const Matrix target = RotationZXY(start) * delta;
    // The first step takes the drag's sign and is at most 0.01 radians: an amount of 0.5 is
    // clamped to 0.1, then multiplied by 0.1.
    const double firstStep = 0.1 * double(std::clamp(amount, -0.1f, 0.1f));
    double steps[3] = {firstStep, firstStep, firstStep};
    Angles current{{double(guess.x), double(guess.y), double(guess.z)}};
    double currentScore = Score(current, target);
    for (int32_t i = 0; i < kSolveIterations; ++i)
    {
        if (Matches(current, target))
            break;
        const int k = i % 3;
        Angles trial = current;
        trial.v[k] += steps[k];
        const double trialScore = Score(trial, target);
        // An improvement is kept along with its step, so that angle goes on in the same direction
        // when its turn comes again, three iterations later.
        if (trialScore > currentScore)
        {
            current = trial;
            currentScore = trialScore;
            continue;
        }
        // A failed step is reversed and shortened: 0.01 becomes -0.009, then 0.0081. The lower
        // limit keeps the search moving. Even an amount of 0 gets started, since its step becomes
        // -0.0 and the sign bit turns that into -kMinStep.
        steps[k] = -0.9 * steps[k];
        if (std::fabs(steps[k]) < kMinStep)
            steps[k] = std::signbit(steps[k]) ? -kMinStep : kMinStep;
    }
    Vector3 result;
    // The change from start is wrapped, so a drag passes 180 degrees without a jump. Start 3.1 and
    // solution -3.1 differ by -6.2, which wraps to 0.083 and gives 3.183.
    for (int k = 0; k < 3; ++k)
        result[k] = start[k] + WrapOnce(float(current.v[k]) - start[k]);
    out = result;
    return result;
}

// ---- Scale -----------------------------------------------------------------------

void EditorObjectRenderer::DrawScaleGizmo(RenderContext& ctx, const Matrix& parent, const Vector3& point,
                                          int32_t selected, uint32_t hideMask)
{
    // The scale handles take no orientation: they lie along the parent's axes, as DragScaleHandle
    // assumes.
    const Matrix m = UnscaledGizmoBase(ctx, parent, point);
    for (int32_t i = 0; i < 6; ++i)
        if (!IsHandleHidden(i, hideMask))
            DrawIcon(ctx, m, kScaleLayer + i, selected == i, false);
}

int32_t EditorObjectRenderer::PickScaleGizmo(RenderContext& ctx, const Matrix& parent, const Vector3& point,
                                             const Vector2& screen, uint32_t hideMask)
{
    if (!PassesSphereTest(ctx, parent, point, screen))
        return kNoHandle;
    const Matrix m = UnscaledGizmoBase(ctx, parent, point);
    for (int32_t i = 0; i < 6; ++i)
        if (!IsHandleHidden(i, hideMask) && HitTestIcon(ctx, screen, m, kScaleLayer + i))
            return i;
    return kNoHandle;
}

bool EditorObjectRenderer::DragScaleHandle(Vector3& out, const RenderContext& ctx, const Matrix& parent,
                                           const Vector3& start, const Vector2& s0, const Vector2& s1,
                                           int32_t handle)
{
    const int32_t b = std::clamp(handle, 0, 5);
    // For a plane handle the first axis alone sets the direction and sign of the drag; the second
    // axis receives the same amount.
    const Vector3 seen = Turn(Turn(UnitAxis(b % 3), parent), ctx.m_view);
    const float amount = DragAlong(ViewDrag(ctx, s0, s1), Vector2(seen.x, seen.y));
    if (std::fabs(amount) <= kChangeThreshold)
        return false;
    out = start;
    // The amount is added, not multiplied, so an axis with scale 0 can be dragged away from it. A
    // drag worth 0.5 on handle 4 turns y and z scales of 1 and 2 into 1.5 and 2.5.
    out[b % 3] += amount;
    if (b >= 3)
        out[(b + 1) % 3] += amount;
    return true;
}

bool EditorObjectRenderer::DragScaleFree(Vector3& out, const Vector3& start, const Vector2& s0, const Vector2& s1,
                                         int32_t mode)
{
    const float dx = 5.0f * (s1.x - s0.x);
    const float dy = 5.0f * (s1.y - s0.y);
    // Mode 1 scales y by the horizontal drag, the other modes x by the horizontal and z by the
    // vertical one. The drag acts as a factor here: 0.1 to the right is 5 * 0.1 = 0.5, so the
    // scale grows by half.
    if (mode == 1)
    {
        if (std::fabs(dx) <= kChangeThreshold)
            return false;
        out = start;
        out.y *= 1.0f + dx;
        return true;
    }
    if (std::fabs(dx) <= kChangeThreshold && std::fabs(dy) <= kChangeThreshold)
        return false;
    out = start;
    out.x *= 1.0f + dx;
    out.z *= 1.0f + dy;
    return true;
}

void EditorObjectRenderer::DrawUniformScaleGizmo(RenderContext& ctx, const Matrix& parent, const Vector3& point,
                                                 bool highlight)
{
    DrawIcon(ctx, UnscaledGizmoBase(ctx, parent, point), kUniformScaleLayer, highlight, false);
}

int32_t EditorObjectRenderer::PickUniformScaleGizmo(RenderContext& ctx, const Matrix& parent, const Vector3& point,
                                                    const Vector2& screen)
{
    if (!PassesSphereTest(ctx, parent, point, screen))
        return kNoHandle;
    // There is a single handle, so a hit is reported as index 0.
    return HitTestIcon(ctx, screen, UnscaledGizmoBase(ctx, parent, point), kUniformScaleLayer) ? 0 : kNoHandle;
}

bool EditorObjectRenderer::DragUniformScale(Vector3& out, const Vector3& start, const Vector2& s0,
                                            const Vector2& s1)
{
    const float dx = s1.x - s0.x;
    const float dy = s1.y - s0.y;
    // The larger movement counts, with its sign: (0.1, -0.04) gives 0.5 and a factor of 1.5.
    const float d = 5.0f * (std::fabs(dx) > std::fabs(dy) ? dx : dy);
    if (std::fabs(d) <= kChangeThreshold)
        return false;
    // A long drag towards smaller stops at 0 instead of mirroring the object.
    const float f = std::max(d + 1.0f, 0.0f);
    Vector3 result = start * f;
    // A zero scale would stay zero under any factor: growing gives it a size.
    if (f > 1.0f)
        for (int k = 0; k < 3; ++k)
            if (std::fabs(result[k]) < 1e-5f)
                result[k] = f - 1.0f;
    out = result;
    return true;
}

// ---- 2D --------------------------------------------------------------------------

void EditorObjectRenderer::Draw2DMoveGizmo(RenderContext& ctx, const Matrix& parent, const Vector2& position,
                                           int32_t selected, uint32_t hideMask)
{
    const Matrix m = Gizmo2DMatrix(parent, position);
    for (int32_t i = 0; i < 3; ++i)
        if (!((hideMask >> i) & 1u))
            DrawIcon(ctx, m, k2DMoveLayer + i, selected == i, false);
}

int32_t EditorObjectRenderer::Pick2DMoveGizmo(RenderContext& ctx, const Matrix& parent, const Vector2& position,
                                              const Vector2& screen, uint32_t hideMask)
{
    const Matrix m = Gizmo2DMatrix(parent, position);
    // Unlike the 3D picks, this has no sphere test in front; the icons' own hit test decides.
    for (int32_t i = 0; i < 3; ++i)
        if (!((hideMask >> i) & 1u) && HitTestIcon(ctx, screen, m, k2DMoveLayer + i))
            return i;
    return kNoHandle;
}

bool EditorObjectRenderer::Drag2DMove(Vector2& out, const RenderContext& ctx, const Vector2& start,
                                      const Vector2& s0, const Vector2& s1, int32_t handle)
{
    Vector2 d;
    if (!Drag2DVector(d, ctx, s0, s1))
        return false;
    // A handle whose own direction has not moved leaves the value alone.
    if ((handle == 1 ? d.y : d.x) == 0.0f)
        return false;
    // Handle 0 moves x, handle 1 moves y, and other values move both.
    Vector2 result = start;
    if (handle != 1)
        result.x += d.x;
    if (handle != 0)
        result.y += d.y;
    out = result;
    return true;
}

void EditorObjectRenderer::Draw2DRotateGizmo(RenderContext& ctx, const Matrix& parent, const Vector2& position,
                                             float angle, int32_t selected, uint32_t hideMask)
{
    if (hideMask & 1u)
        return;
    Matrix turn;
    turn.SetRotationZ(angle);
    // The turn comes first in the product, so it happens about the gizmo's own centre.
    // Pick2DRotateGizmo must use the same product to hit what is drawn.
    DrawIcon(ctx, turn * Gizmo2DMatrix(parent, position), k2DRotateLayer, selected == 0, false);
}

int32_t EditorObjectRenderer::Pick2DRotateGizmo(RenderContext& ctx, const Matrix& parent, const Vector2& position,
                                                float angle, const Vector2& screen, uint32_t hideMask)
{
    if (hideMask & 1u)
        return kNoHandle;
    Matrix turn;
    turn.SetRotationZ(angle);
    return HitTestIcon(ctx, screen, turn * Gizmo2DMatrix(parent, position), k2DRotateLayer) ? 0 : kNoHandle;
}

bool EditorObjectRenderer::Drag2DRotate(float& out, const RenderContext& ctx, float start, const Vector2& s0,
                                        const Vector2& s1)
{
    Vector2 d;
    // The result is ignored because only horizontal movement counts here, and d is filled in
    // either way. A d.x of 0.5 changes the angle by about -3.06 radians.
    Drag2DVector(d, ctx, s0, s1);
    if (std::fabs(d.x) <= kDragThreshold)
        return false;
    // Slightly less than a whole turn per screen unit.
    out = start - 6.121f * d.x;
    return true;
}

void EditorObjectRenderer::Draw2DScaleGizmo(RenderContext& ctx, const Matrix& parent, const Vector2& position,
                                            int32_t selected, uint32_t hideMask)
{
    const Matrix m = Gizmo2DScaleMatrix(parent, position);
    for (int32_t i = 0; i < 3; ++i)
        if (!((hideMask >> i) & 1u))
            DrawIcon(ctx, m, k2DScaleLayer + i, selected == i, false);
}

void EditorObjectRenderer::Draw2DUniformScaleGizmo(RenderContext& ctx, const Matrix& parent,
                                                   const Vector2& position, int32_t selected, uint32_t hideMask)
{
    const Matrix m = Gizmo2DScaleMatrix(parent, position);
    // The two icons act as one handle, so both light up for a selected index of 0, 1 or 2.
    const bool highlight = selected >= 0 && selected <= 2;
    for (int32_t i = 0; i < 2; ++i)
        if (!((hideMask >> i) & 1u))
            DrawIcon(ctx, m, k2DScaleLayer + i, highlight, false);
}

int32_t EditorObjectRenderer::Pick2DScaleGizmo(RenderContext& ctx, const Matrix& parent, const Vector2& position,
                                               const Vector2& screen, uint32_t hideMask)
{
    const Matrix m = Gizmo2DScaleMatrix(parent, position);
    for (int32_t i = 0; i < 3; ++i)
        if (!((hideMask >> i) & 1u) && HitTestIcon(ctx, screen, m, k2DScaleLayer + i))
            return i;
    return kNoHandle;
}

bool EditorObjectRenderer::Drag2DScale(Vector2& out, const RenderContext& ctx, const Vector2& start,
                                       const Vector2& s0, const Vector2& s1, int32_t handle)
{
    Vector2 d;
    if (!Drag2DVector(d, ctx, s0, s1))
        return false;
    float amount;
    // The movement of larger size counts. On an exact tie the handle decides: y for handle 1, x
    // otherwise.
    if (std::fabs(d.x) == std::fabs(d.y))
        amount = handle == 1 ? d.y : d.x;
    else
        amount = std::fabs(d.x) > std::fabs(d.y) ? d.x : d.y;
    if (amount == 0.0f)
        return false;
    // One factor for both axes keeps their ratio: an amount of 0.25 turns (2, 4) into (2.5, 5).
    // Amounts below -1 stop at 0.
    const float f = std::max(1.0f + amount, 0.0f);
    out = Vector2(start.x * f, start.y * f);
    return true;
}

// ---- Falloff volumes ------------------------------------------------------------

void EditorObjectRenderer::DrawFalloff(RenderContext& ctx, const Vector4& colour, const Matrix& transform,
                                       float inner, float outer, const Vector3& size, int32_t shape)
{
    if (shape == 0)
        return;
    if (shape == 1)
    {
        DrawFalloffBox(ctx, colour, transform, inner, outer, size);
        return;
    }
    if (shape == 5)
    {
        // The plane's normal is the transform's first axis.
        Matrix swapped = transform;
        // Exchanging rows 0 and 2 hands that axis over as the third one; the position in row 3 is
        // untouched.
        std::swap(swapped.m[0], swapped.m[2]);
        DrawGridPlane(ctx, swapped, colour);
        return;
    }
    DrawFalloffSphere(ctx, colour, transform, inner, outer);
}

void EditorObjectRenderer::DrawFalloffSphere(RenderContext& ctx, const Vector4& colour, const Matrix& transform,
                                             float inner, float outer)
{
    // Keeps the outer circle at least 0.001 beyond the inner one, even if the caller passes equal
    // or swapped radii.
    outer = std::max(outer, inner + 0.001f);
    Matrix facing;
    // The inverse view without its translation is the camera's orientation, which turns the
    // outline towards the viewer.
    facing.Invert(ctx.m_view, false);
    facing.m[3][0] = facing.m[3][1] = facing.m[3][2] = 0.0f;
    facing.m[3][3] = 1.0f;
    // Only the position is taken from transform, so the outline's radius does not change with the
    // transform's scale.
    Matrix at;
    at.SetTranslation(transform.m[3][0], transform.m[3][1], transform.m[3][2]);
    DrawCircleLines(ctx, Scaling(outer, outer, outer) * facing * at, colour);

    const Vector4 faint(colour.x, colour.y, colour.z, colour.w * 0.5f);
    // These three fainter circles use the whole transform, so they show its rotation and scale
    // where the outline does not.
    Matrix planes[3];
    planes[0].SetRotationX(kHalfPi);
    planes[1].SetRotationY(kHalfPi);
    planes[2].SetRotationZ(kHalfPi);
    for (const Matrix& plane : planes)
        DrawCircleLines(ctx, plane * Scaling(outer, outer, outer) * transform, faint);

    if (inner > 1e-4f)
        DrawCircleLines(ctx, Scaling(inner, inner, inner) * facing * transform, colour);
}

void EditorObjectRenderer::DrawFalloffBox(RenderContext& ctx, const Vector4& colour, const Matrix& transform,
                                          float inner, float outer, const Vector3& size)
{
    Matrix outerBox = transform;
    Matrix innerBox = transform;
    // Scaling the first three rows resizes the box about its own origin and leaves the position in
    // row 3 alone. Per axis, size blends from inner at 0 to outer at 1: with inner 2, outer 6 and
    // size 0.5 the factor is 2 + 4 * 0.5 = 4.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
        {
            outerBox.m[r][c] *= inner + (outer - inner) * size[r];
            innerBox.m[r][c] *= inner;
        }
    DrawBoxLines(ctx, outerBox, colour);
    DrawBoxLines(ctx, innerBox, colour);
}

// ---- Viewport grid ---------------------------------------------------------------

void EditorObjectRenderer::DrawViewportGrid(RenderContext& ctx, int32_t axis, float extent, int32_t subdivisions,
                                            float step)
{
    // The double remainder also handles negative axes: -1 becomes 2. The grid lies in the plane of
    // u and v; axis 1 gives z and x.
    const int32_t n = ((axis % 3) + 3) % 3;
    const int32_t u = (n + 1) % 3;
    const int32_t v = (n + 2) % 3;
    const int32_t d = std::max(subdivisions, 1);
    auto point = [&](float along, float across) {
        Vector3 p;
        p[u] = along;
        p[v] = across;
        return p;
    };

    std::vector<Vector3> first;
    std::vector<Vector3> second;
    std::vector<Vector4> colours;
    first.reserve(2 * kMaxGridLines);
    second.reserve(2 * kMaxGridLines);
    colours.reserve(2 * kMaxGridLines);
    // A step that does not advance would never end the walk.
    HM_ASSERT(step > 0.0f) << "Error: the viewport grid needs a positive step.";
    bool truncated = false;
    // A step contributes d lines, but the far edge just one, since subdivisions there would leave
    // the grid. Extent 10, step 1 and 4 subdivisions give 20 * 4 + 1 = 81 lines a direction.
    // Testing step here as well means that a step of 0 or less adds no grid lines.
    for (float h = -extent; step > 0.0f && !truncated && h <= extent; h += step)
    {
        const int32_t k = h == extent ? 1 : d;
        for (int32_t i = 0; i < k; ++i)
        {
            if (first.size() >= 2 * kMaxGridLines)
            {
                truncated = true;
                break;
            }
            const float q = float(i) / float(d) + h;
            // Each finer subdivision level is fainter.
            float alpha = 0.5f;
            // The masks are 1, 3, 15 and so on. With d = 4, i = 0 keeps 0.5, i = 2 is caught by
            // mask 3 alone and gets 0.35, and i = 1 and 3 are caught by both and get 0.245. The
            // limit of 31 keeps the shift within 32 bits.
            for (int32_t c = 1; c < d && c < 31; c *= 2)
                if ((i & ((1 << c) - 1)) != 0)
                    alpha *= 0.7f;
            first.push_back(point(-extent, q));
            first.push_back(point(extent, q));
            second.push_back(point(q, -extent));
            second.push_back(point(q, extent));
            colours.push_back(Vector4(0.5f, 0.5f, 0.5f, alpha));
            colours.push_back(Vector4(0.5f, 0.5f, 0.5f, alpha));
        }
    }
    HM_ASSERT(!truncated) << "Error: the viewport grid asks for more than " << kMaxGridLines
                          << " lines a list; the rest is not drawn.";

    const Matrix identity;
    const auto count = static_cast<uint32_t>(first.size() / 2);
    if (count > 0)
    {
        // Both lists share the colours, because line n has the same offset q in either direction.
        DrawLines(ctx, identity, first.data(), colours.data(), count);
        DrawLines(ctx, identity, second.data(), colours.data(), count);
    }

    const Vector4 axisColour(0.3f, 0.3f, 1.0f, 1.0f);
    const Vector3 axes[4] = {point(-extent, 0.0f), point(extent, 0.0f), point(0.0f, -extent), point(0.0f, extent)};
    const Vector4 axisColours[4] = {axisColour, axisColour, axisColour, axisColour};
    DrawLines(ctx, identity, axes, axisColours, 2);

    constexpr uint32_t kCircleSegments = 1024;
    // Tying the radius to the far clip distance places the circle far out, like a horizon, while
    // 0.9 holds it short of that distance.
    const float radius = 0.9f * ctx.m_farClip;
    const float cx = ctx.m_cameraPosition.x;
    const float cz = ctx.m_cameraPosition.z;
    std::vector<Vector3> circle(2 * kCircleSegments);
    const std::vector<Vector4> circleColours(2 * kCircleSegments, Vector4(0.5f, 0.5f, 0.8f, 1.0f));
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        for (uint32_t s = 0; s < kCircleSegments; ++s)
        {
            for (uint32_t end = 0; end < 2; ++end)
            {
                // A segment stores both of its ends, so the last one reaches s + end = 1024, a
                // full turn, and closes the circle.
                const float theta = float(s + end) * (2.0f * kPi / float(kCircleSegments));
                const float a = cx + radius * std::sin(theta);
                const float b = cz + radius * std::cos(theta);
                // The second circle stands upright, centred on the camera's
                // x in y.
                circle[2 * s + end] = pass == 0 ? Vector3(a, 0.0f, b) : Vector3(0.0f, a, b);
            }
        }
        DrawLines(ctx, identity, circle.data(), circleColours.data(), kCircleSegments);
    }
}

void EditorObjectRenderer::DrawSphereCircles(RenderContext& ctx, const Matrix& transform, const Vector4& colour)
{
    // The first matrix keeps its default, the identity, so together with the two quarter turns the
    // circles lie in three perpendicular planes.
    Matrix planes[3];
    planes[1].SetRotationY(kHalfPi);
    planes[2].SetRotationX(kHalfPi);
    for (const Matrix& plane : planes)
        DrawCircleLines(ctx, plane * transform, colour);
}

} // namespace Halvenmark::Scenegraph
