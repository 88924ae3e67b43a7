/*
 * Keeps the handles and lines of one node's gizmo in viewport pixels, and holds the vector and
 * rotation arithmetic that the gizmo and camera drags share. A manager is filled in drawing order
 * and searched in the same order, so what is added first wins a hit test. The rotation helpers
 * chain together: a matrix becomes a quaternion, a quaternion an axis and angle, and these three
 * angles. All angles here are radians.
 */
#include "FXBase/Editing/DragObject.h"

#include <algorithm>
#include <cmath>

#include "Base/LogMessage.h"

namespace Halvenmark::FXBase {

DragObject::DragObject(int32_t id, int32_t kind, int32_t mode, int32_t left, int32_t top, int32_t right,
                       int32_t bottom)
    : id(id), kind(kind), mode(mode), left(left), top(top), right(right), bottom(bottom)
{
}

DragObject::DragObject(int32_t id, int32_t kind, int32_t mode, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, int32_t rectValue, uint32_t colour)
    : id(id), kind(kind), mode(mode), left(left), top(top), right(right), bottom(bottom), rectValue(rectValue),
      colour(colour)
{
}

DragObject::DragObject(int32_t id, int32_t kind, int32_t mode, int32_t centreX, int32_t centreY, int32_t radius)
    : id(id), kind(kind), mode(mode), centreX(centreX), centreY(centreY), radius(radius)
{
}

DragObject::DragObject(int32_t id, int32_t kind, int32_t mode, int32_t centreX, int32_t centreY, int32_t radius,
                       uint32_t colour)
    : id(id), kind(kind), mode(mode), centreX(centreX), centreY(centreY), radius(radius), colour(colour)
{
}

DragObject::DragObject(int32_t id, int32_t kind, int32_t mode, const int32_t cornerValues[8])
    : id(id), kind(kind), mode(mode)
{
    // The array parameter is really a pointer, so its length is not checked: the caller must
    // supply eight readable values.
    std::copy(cornerValues, cornerValues + 8, corners);
}

DragObject::DragObject(int32_t id, int32_t kind, int32_t mode, const int32_t cornerValues[8], uint32_t colour)
    : id(id), kind(kind), mode(mode), colour(colour)
{
    std::copy(cornerValues, cornerValues + 8, corners);
}

void DragObjectManager::AddLine(int32_t fromX, int32_t fromY, int32_t toX, int32_t toY, uint32_t colour)
{
    m_lines.push_back({fromX, fromY, toX, toY, colour});
}

void DragObjectManager::Clear()
{
    m_objects.clear();
    m_lines.clear();
}

const DragObject* DragObjectManager::GetDragObject(int32_t index) const
{
    // The negative test comes first because the cast to size_t below would turn -1 into a huge
    // index. The pointer returned leads into the vector, so a later Add or Clear can invalidate
    // it.
    if (index < 0 || index >= GetNumDragObjects())
    {
        HM_REPORT(Core::Assert, "index < GetNumDragObjects()") << "index out of bounds";
        return m_objects.empty() ? nullptr : &m_objects.back();
    }
    return &m_objects[static_cast<size_t>(index)];
}

const DragObject* DragObjectManager::HitTest(int32_t x, int32_t y) const
{
    // The right and bottom edges are outside: a rectangle from 97 to 103 is hit at 97 and 102 but
    // not at 103. Overlapping rectangles resolve to the earliest added, so a rectangle covering
    // the whole viewport must be added last.
    for (const DragObject& object : m_objects)
        if ((object.kind & DragObject::kRectangle) && object.left <= x && x < object.right && object.top <= y &&
            y < object.bottom)
            return &object;
    return nullptr;
}

bool ManipulatorInput::IsKeyDown(int32_t key) const
{
    return std::find(keysDown.begin(), keysDown.end(), key) != keysDown.end();
}

ManipulatorSettings& ManipulatorSettings::Get()
{
    // Built on the first call and shared by every caller. Reset assigns into this same object, so
    // references taken earlier stay valid and see the defaults.
    static ManipulatorSettings settings;
    return settings;
}

// ---- Helpers ----------------------------------------------------------------------------

void ScaleAboutPoint(Core::Vector3& point, const Core::Vector3& centre, float factor)
{
    // A factor of 1 leaves the point where it is. With centre 100 and factor 7, a coordinate of
    // 110 becomes 170.
    point = centre + (point - centre) * factor;
}

void PlaceAtGizmoDistance(Core::Vector3& point, const Core::Vector3& centre)
{
    // Keeps the direction and replaces the length: an offset of (3, 4, 0) becomes (42, 56, 0).
    Core::Vector3 direction = point - centre;
    direction.Normalise();
    point = centre + direction * kGizmoLength;
}

float GetGizmoScale(const Core::Vector3& xEnd, const Core::Vector3& yEnd, const Core::Vector3& zEnd,
                    const Core::Vector3& origin)
{
    // Depth is left out, because only the length seen on the screen counts.
    const auto screenDistance = [&origin](const Core::Vector3& end) {
        return std::hypot(end.x - origin.x, end.y - origin.y);
    };
    const float longest =
        std::max({screenDistance(xEnd), screenDistance(yEnd), screenDistance(zEnd)}) / kGizmoLength;
    // With axes 10, 7 and 2 pixels long, longest is 10 / 70 and the factor is 7, which brings the
    // first to 70 pixels. The threshold avoids dividing by almost nothing when all the ends meet
    // the origin.
    return longest > 0.0001f ? 1.0f / longest : 1.0f;
}

Core::Matrix MatrixFromAxes(const Core::Vector3& xAxis, const Core::Vector3& yAxis, const Core::Vector3& zAxis)
{
    Core::Matrix m;
    // The axes become rows, matching the code that reads a node's axes back with GetRow3.
    const Core::Vector3* axes[3] = {&xAxis, &yAxis, &zAxis};
    for (int r = 0; r < 3; ++r)
    {
        m.m[r][0] = axes[r]->x;
        m.m[r][1] = axes[r]->y;
        m.m[r][2] = axes[r]->z;
    }
    return m;
}

Core::Quaternion EulerToQuaternion(float heading, float attitude, float bank)
{
    const float c1 = std::cos(heading), s1 = std::sin(heading);
    const float c2 = std::cos(attitude), s2 = std::sin(attitude);
    const float c3 = std::cos(bank), s3 = std::sin(bank);
    // Rounding can push the sum just below zero, and the max keeps sqrt from giving NaN. A heading
    // of a quarter turn alone gives sqrt(2) / 2, about 0.707, for w and the same for y.
    const float w = std::sqrt(std::max(0.0f, 1.0f + c1 * c2 + c1 * c3 - s1 * s2 * s3 + c2 * c3)) * 0.5f;
    const float w4 = 4.0f * w;
    if (std::fabs(w4) > 1e-4f)
        return {(c2 * s3 + c1 * s3 + s1 * s2 * c3) / w4, (s1 * c2 + s1 * c3 + c1 * s2 * s3) / w4,
                (-s1 * s3 + c1 * s2 * c3 + s2) / w4, w};
    // Near a half turn the matrix form divides by almost nothing; the
    // half-angle product gives the same rotation without the division.
    const float h1 = std::cos(heading * 0.5f), g1 = std::sin(heading * 0.5f);
    const float h2 = std::cos(attitude * 0.5f), g2 = std::sin(attitude * 0.5f);
    const float h3 = std::cos(bank * 0.5f), g3 = std::sin(bank * 0.5f);
    return {g1 * g2 * h3 + h1 * h2 * g3, g1 * h2 * h3 + h1 * g2 * g3, h1 * g2 * h3 - g1 * h2 * g3,
            h1 * h2 * h3 - g1 * g2 * g3};
}

void QuaternionToAxisAngle(const Core::Quaternion& q, Core::Vector3& axis, float& angle)
{
    // Expects a unit quaternion. The clamp absorbs rounding past 1, which would make the square
    // root or acos NaN.
    const float w = std::clamp(q.w, -1.0f, 1.0f);
    const float s = std::sqrt(1.0f - w * w);
    if (s < 1e-6f)
    {
        // No turn (or a whole one): any axis will do and the angle is nothing.
        axis = {1.0f, 0.0f, 0.0f};
        angle = 0.0f;
        return;
    }
    // w is the cosine of half the angle, hence the doubling: w = 0.5 gives about 2.094, a third of
    // a turn.
    angle = 2.0f * std::acos(w);
    axis = {q.x / s, q.y / s, q.z / s};
}

Core::Vector3 AxisAngleToEuler(const Core::Vector3& axis, float angle)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // This is the sine of the attitude. Near 1 or -1 heading and bank turn about the same line, so
    // the branches below put the whole turn in the heading and leave the bank 0. They also keep
    // the later asin inside its domain. The axis must have unit length.
    const float pole = x * y * t + z * s;
    constexpr float kPi = 3.14159265358979f;
    if (pole > 0.9998f)
        return {0.0f, 2.0f * std::atan2(x * std::sin(angle * 0.5f), std::cos(angle * 0.5f)), kPi * 0.5f};
    if (pole < -0.9998f)
        return {0.0f, -2.0f * std::atan2(x * std::sin(angle * 0.5f), std::cos(angle * 0.5f)), -kPi * 0.5f};
    const float heading = std::atan2(y * s - x * z * t, 1.0f - (y * y + z * z) * t);
    const float attitude = std::asin(pole);
    const float bank = std::atan2(x * s - y * z * t, 1.0f - (x * x + z * z) * t);
    return {bank, heading, attitude};
}

Core::Vector3 QuaternionToEuler(const Core::Quaternion& q)
{
    // The clamp below guards asin against a sine that rounding has carried past 1.
    const float q0 = q.x, q1 = q.y, q2 = q.z, q3 = q.w;
    return {std::atan(2.0f * (q1 * q0 + q3 * q2) / (q0 * q0 + q3 * q3 - q1 * q1 - q2 * q2)),
            std::asin(std::clamp(-2.0f * (q0 * q2 - q1 * q3), -1.0f, 1.0f)),
            std::atan(2.0f * (q3 * q0 + q2 * q1) / (q3 * q3 - q0 * q0 - q1 * q1 + q2 * q2))};
}

Core::Quaternion NormalisedQuaternion(const Core::Quaternion& q)
{
    Core::Quaternion out = q;
    out.Normalise();
    return out;
}

Core::Quaternion QuaternionFromMatrix(const Core::Matrix& m)
{
    Core::Quaternion q;
    q.SetFromMatrix(m);
    return q;
}

} // namespace Halvenmark::FXBase
