#pragma once

namespace Halvenmark::Core {

// Stereoscopic viewing parameters: a physical screen and viewer related to a
// stereo camera pair. Lengths are metres unless stated; parallaxes are
// percentages of the screen width.
//
// With P the parallax at infinity, C the convergence distance and W the
// screen width, a point at depth z has the on-screen parallax
// P * (1 - C / z) metres, that is 100 * P * (1 - C / z) / W percent.
struct StereoParameters
{
    // Stands in for an infinite distance or parallax.
    static constexpr float kInfinite = 10000000.0f;
    static constexpr float kInchesPerMetre = 39.37008f;

    float m_eyeSeparation;       // the largest allowed far parallax, metres
    float m_viewingDistance;     // where the screen width fills the field of view
    float m_nearParallax;        // at the near distance, percent
    float m_farParallax;         // at the far distance, percent
    float m_screenWidth;
    float m_screenHeight;
    float m_screenDiagonal;      // inches
    float m_cameraSeparation;
    float m_parallaxAtInfinity;  // metres
    float m_convergenceDistance; // depth of zero parallax
    float m_nearDistance;
    float m_farDistance;

    // A 24-inch screen seen with a field of view of pi/4.
    StereoParameters();

    // One angle serves as the diagonal's angle and as the field of view.
    void SetScreen(float angle, float diagonalInches);

    float ParallaxForDistance(float z) const;
    float DistanceForParallax(float percent) const;

    void UpdateParallax();
    void UpdateDistances();
    void UpdateConvergence();
    void UpdateParallaxAtInfinity();

    // Fits the camera separation so that the far distance shows the far
    // parallax and the near distance the near parallax. Does nothing when the
    // far distance is not beyond the near distance.
    void FitSeparation();

    // Keeps the camera separation and the depth span and finds the near
    // distance at which the parallax budget is used exactly. Does nothing
    // when there is no budget or no span.
    void FitNearDistance();

    // Sets a stereo rig up for a scene.
    //   nearDistance, farDistance: the scene's depth range; the near distance
    //     is kept at or above nearLimit and at or below nearestDepth (when
    //     nearestDepth > 0);
    //   separationLimit: the largest camera separation (ignored when <= 0);
    //   mode: 0 keeps the far parallax and moves the near one, 1 keeps the
    //     near parallax and moves the far one (both keep the budget), 2 puts
    //     zero parallax at the near distance;
    //   fixedSeparation: keep the camera separation and solve the near
    //     distance instead of refitting the separation;
    //   limit: keep the far parallax within the eye separation.
    // Returns false, leaving the record unchanged, when the range is empty.
    bool Adjust(float nearDistance, float nearLimit, float farDistance, float separationLimit,
                float nearestDepth, int mode, bool fixedSeparation, bool limit);

private:
    float BudgetMetres() const;
    void FitInfinityAndConvergence();
};

static_assert(sizeof(StereoParameters) == 12 * sizeof(float));

} // namespace Halvenmark::Core
