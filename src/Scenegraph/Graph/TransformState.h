#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"

namespace Halvenmark::Scenegraph {

// The transform and time state of the node being visited. Evaluation needs
// nothing else of a render context, so editor tools and the rest-pose pass
// hand a stand-alone block to the same operations.
struct TransformState
{
    Core::Matrix m_worldMatrix;
    // Identity while a node evaluates.
    Core::Matrix m_localMatrix;
    // The parent's world matrix while a node evaluates.
    Core::Matrix m_parentMatrix;
    Core::Matrix m_prevWorldMatrix;
    Core::Matrix m_extraMatrix;

    // Seconds. The time the current node is evaluated at.
    float m_time = 0.0f;
    float m_secondTime = 0.0f;
    // The time of the previous sample, for velocities.
    float m_prevTime = 0.0f;
    float m_timeStep = 0.0f;
    // The frame's time on the scene timeline, fixed once time resolution is
    // over; activity windows are tested against it.
    float m_sceneTime = 0.0f;
    // The frame's resolved time before any node changed it.
    float m_baseTime = 0.0f;
    // Non-zero while a run of plain visits lasts (PlainVisitRun): a loop
    // that evaluates the same nodes again and again in one frame opens one,
    // and any visit other than a plain one ends it.
    uint64_t m_plainVisitRun = 0;

    // A state at one time with nothing evaluated yet: the scene's, the
    // node's and the base time all `time`, stepping by `step`.
    static TransformState AtTime(double time, double step)
    {
        TransformState state;
        state.m_time = static_cast<float>(time);
        state.m_sceneTime = state.m_time;
        state.m_baseTime = state.m_time;
        state.m_timeStep = static_cast<float>(step);
        return state;
    }

    void ResetMatrices()
    {
        m_worldMatrix.SetIdentity();
        m_localMatrix.SetIdentity();
        m_parentMatrix.SetIdentity();
        m_prevWorldMatrix.SetIdentity();
        m_extraMatrix.SetIdentity();
    }
};

// The three times the traversals save around a node and give back to its
// siblings.
struct SavedTimes
{
    float m_time;
    float m_prevTime;
    float m_baseTime;

    explicit SavedTimes(const TransformState& state)
        : m_time(state.m_time), m_prevTime(state.m_prevTime), m_baseTime(state.m_baseTime)
    {
    }

    void Restore(TransformState& state) const
    {
        state.m_time = m_time;
        state.m_prevTime = m_prevTime;
        state.m_baseTime = m_baseTime;
    }
};

} // namespace Halvenmark::Scenegraph
