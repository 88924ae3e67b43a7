/*
 * Relates scene depth to on-screen parallax and solves for the stereo rig that spreads a depth
 * range over a parallax budget. The formulas rest on one identity: parallax at infinity times
 * convergence distance equals viewing distance times camera separation, so a change to one side
 * calls for the matching Update method. Adjust first settles the depth range and the parallaxes,
 * then solves for either the separation or the near distance. Both solvers finish by refitting the
 * parallax at infinity and the convergence.
 */
#include "Core/Math/StereoParameters.h"

#include "Core/Math/MathUtils.h"

#include <cmath>

namespace Halvenmark::Core {

namespace {

constexpr float kDefaultAngle = kPi / 4.0f;
constexpr float kDefaultDiagonalInches = 24.0f;
// Parallaxes within this many metres of the parallax at infinity map to an
// infinite distance.
constexpr float kParallaxTolerance = 0.00001f;

} // namespace

// The separation and the parallax at infinity start equal, so the convergence comes out at the
// viewing distance. The two parallaxes are set values here, not derived from the distances.
StereoParameters::StereoParameters()
    : m_eyeSeparation(0.064f)
    , m_viewingDistance(0.0f)
    , m_nearParallax(-0.2f)
    , m_farParallax(2.0f)
    , m_screenWidth(0.0f)
    , m_screenHeight(0.0f)
    , m_screenDiagonal(0.0f)
    , m_cameraSeparation(1e-4f)
    , m_parallaxAtInfinity(1e-4f)
    , m_convergenceDistance(0.0f)
    , m_nearDistance(0.1f)
    , m_farDistance(10.0f)
{
    // The screen comes first because the convergence is computed from the viewing distance set
    // here. 24 inches at pi/4 give a width of about 0.431 m and a viewing distance of about 0.52
    // m.
    SetScreen(kDefaultAngle, kDefaultDiagonalInches);
    UpdateConvergence();
}

void StereoParameters::SetScreen(float angle, float diagonalInches)
{
    const float diagonalMetres = diagonalInches / kInchesPerMetre;
    m_screenWidth = Cos(angle) * diagonalMetres;
    m_screenHeight = Sin(angle) * diagonalMetres;
    m_screenDiagonal = diagonalInches;
    m_viewingDistance = (m_screenWidth * 0.5f) / Tan(angle * 0.5f);
}

float StereoParameters::ParallaxForDistance(float z) const
{
    // Keeps the division below away from zero and from depths behind the camera.
    if (z <= 0.0f)
        return kInfinite;
    // A point at the convergence distance gets 0, one at half that distance gets minus the
    // parallax at infinity, and far points approach the parallax at infinity.
    const float parallax = m_parallaxAtInfinity * (1.0f - m_convergenceDistance / z);
    return 100.0f * parallax / m_screenWidth;
}

float StereoParameters::DistanceForParallax(float percent) const
{
    const float parallax = percent / 100.0f * m_screenWidth;
    // Parallaxes at or beyond the one at infinity belong to no finite depth. The test also keeps
    // the divisor below from reaching zero.
    if (parallax > m_parallaxAtInfinity - kParallaxTolerance)
        return kInfinite;
    return m_parallaxAtInfinity * m_convergenceDistance / (m_parallaxAtInfinity - parallax);
}

void StereoParameters::UpdateParallax()
{
    m_nearParallax = ParallaxForDistance(m_nearDistance);
    m_farParallax = ParallaxForDistance(m_farDistance);
}

void StereoParameters::UpdateDistances()
{
    m_nearDistance = DistanceForParallax(m_nearParallax);
    m_farDistance = DistanceForParallax(m_farParallax);
}

void StereoParameters::UpdateConvergence()
{
    if (m_parallaxAtInfinity == 0.0f)
        m_convergenceDistance = kInfinite;
    else
        m_convergenceDistance = m_viewingDistance * m_cameraSeparation / m_parallaxAtInfinity;
}

void StereoParameters::UpdateParallaxAtInfinity()
{
    // Convergence at 0 would put every point at infinite parallax.
    if (m_convergenceDistance == 0.0f)
        m_parallaxAtInfinity = kInfinite;
    else
        m_parallaxAtInfinity = m_viewingDistance / m_convergenceDistance * m_cameraSeparation;
}

float StereoParameters::BudgetMetres() const
{
    return std::fabs(m_farParallax - m_nearParallax) / 100.0f * m_screenWidth;
}

// With the separation and both distances set: the parallax at infinity that
// puts the far distance at the far parallax, and the convergence it implies.
void StereoParameters::FitInfinityAndConvergence()
{
    // The far parallax in metres is P - V * S / f, with V the viewing distance, S the separation
    // and f the far distance; this is that equation solved for P.
    m_parallaxAtInfinity =
        m_cameraSeparation * m_viewingDistance / m_farDistance + m_screenWidth * m_farParallax / 100.0f;
    UpdateConvergence();
}

void StereoParameters::FitSeparation()
{
    const float n = m_nearDistance, f = m_farDistance;
    // Written as negations so that a NaN distance is refused too.
    if (!(f > n) || !(n > 0.0f))
        return;
    // The budget is V * S * (1 / n - 1 / f), solved here for S. With n = 1, f = 3, V = 0.5 and a
    // budget of 0.02 m, S is 0.06 m.
    m_cameraSeparation = n * BudgetMetres() / m_viewingDistance * f / (f - n);
    FitInfinityAndConvergence();
}

void StereoParameters::FitNearDistance()
{
    const float span = m_farDistance - m_nearDistance;
    const float budget = BudgetMetres();
    if (!(span > 0.0f) || !(budget > 0.0f))
        return;
    // (B / (V D)) n^2 + (B / V) n - t = 0.
    const double a = static_cast<double>(budget) / (static_cast<double>(m_viewingDistance) * span);
    // With f = n + D, the budget equation becomes the quadratic above, where t is the camera
    // separation. For B = 0.02, V = 0.5, D = 2 and t = 0.06, a is 0.02, b is 0.04 and the root
    // 0.08, giving n = 1.
    const double b = static_cast<double>(budget) / m_viewingDistance;
    const double root = std::sqrt(b * b + 4.0 * a * m_cameraSeparation);
    double n = (root - b) / (2.0 * a);
    if (n < 0.0)
        n = (-b - root) / (2.0 * a);
    m_nearDistance = static_cast<float>(n);
    m_farDistance = m_nearDistance + span;
    FitInfinityAndConvergence();
}

bool StereoParameters::Adjust(float nearDistance, float nearLimit, float farDistance, float separationLimit,
                              float nearestDepth, int mode, bool fixedSeparation, bool limit)
{
    float n = nearDistance;
    if (nearestDepth > 0.0f)
        n = Min(n, nearestDepth);
    // Applied last, so nearLimit wins when nearestDepth lies below it.
    n = Max(n, nearLimit);
    if (!(n > 0.0f) || !(farDistance > n))
        return false;

    // Taken before the switch moves either end. With -0.2 and 2.0 the budget is 2.2, and mode 2
    // then yields 0 and 2.2.
    const float budgetPercent = std::fabs(m_farParallax - m_nearParallax);
    m_nearDistance = n;
    m_farDistance = farDistance;

    switch (mode)
    {
    case 1:
        m_farParallax = m_nearParallax + budgetPercent;
        break;
    case 2:
        m_nearParallax = 0.0f;
        m_farParallax = budgetPercent;
        break;
    default:
        m_nearParallax = m_farParallax - budgetPercent;
        break;
    }

    if (limit)
    {
        // A far parallax wider than the eye separation would make the eyes diverge. A positive
        // near parallax shrinks by the same factor, while a negative one stays, so the budget
        // narrows.
        const float farMetres = m_farParallax / 100.0f * m_screenWidth;
        if (farMetres > m_eyeSeparation)
        {
            const float scale = m_eyeSeparation / farMetres;
            m_farParallax *= scale;
            if (m_nearParallax > 0.0f)
                m_nearParallax *= scale;
        }
    }

    if (!fixedSeparation)
    {
        FitSeparation();
        if (separationLimit > 0.0f && m_cameraSeparation > separationLimit)
        {
            // A narrower rig keeps the far parallax; the near one shrinks.
            m_cameraSeparation = separationLimit;
            FitInfinityAndConvergence();
            // The near parallax no longer follows from the budget, so it is read back from the
            // refitted rig.
            m_nearParallax = ParallaxForDistance(m_nearDistance);
        }
        return true;
    }

    // Only the depth span survives this solve; both distances may move away from the ones passed
    // in.
    FitNearDistance();
    if (m_nearDistance < nearLimit)
    {
        const float span = m_farDistance - m_nearDistance;
        m_nearDistance = nearLimit;
        m_farDistance = nearLimit + span;
        FitInfinityAndConvergence();
        m_nearParallax = ParallaxForDistance(m_nearDistance);
    }
    return true;
}

} // namespace Halvenmark::Core
