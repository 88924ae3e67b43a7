#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/Benchmark.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

class Scene;

// Times the GPU on three scenes built in code, "Lighting" (area and spot
// lights over a row of shapes), "Particles" (a million GPU particles) and
// "Fields" (a 256^3 fluid field), each rendered through the engine's own
// frame path between two GPU timestamps. A test's time is the trimmed mean
// of ten measurements of 50 frames each, in seconds per frame. The scenes
// are made of the node families' classes as they stand in this build.
class Benchmark : public Core::Benchmark
{
public:
    static constexpr int32_t kTestCount = 3;
    // Every node of a test scene is active for 5 s of scene time, more
    // than the 1 s a measurement covers.
    static constexpr int32_t kSceneEndTime = 500;
    static constexpr float kFrameStep = 0.02f;

    // The shape of one measurement: output size, frames between the two
    // timestamps and measurements per test.
    struct Measurement
    {
        uint32_t width = 1920;
        uint32_t height = 1080;
        int32_t frames = 50;
        int32_t values = 10;
    };

    Benchmark();
    ~Benchmark() override;

    // Nothing without a frame target; the results then stay as they were.
    void Run() override;
    int32_t GetTestCount() override { return kTestCount; }
    // 0 for an index outside 0 to 2.
    double GetTestTime(int32_t index) override;
    double GetTotalTime() override;
    std::string GetTestName(int32_t index) override;

    // The mean of the values strictly between the smallest and the
    // largest; when no value lies between them, the mean of all values
    // (so equal values give that value); 0 for none.
    static double TrimmedMean(const std::vector<double>& values);

    // The test scenes; each replaces the current one.
    void BuildLightingScene();
    void BuildParticlesScene();
    void BuildFieldsScene();
    void DestroyScene();

    Core::Ref<D3D11::TimeStampQuery> m_startQuery;
    Core::Ref<D3D11::TimeStampQuery> m_endQuery;
    std::unique_ptr<Scene> m_scene;
    Core::Array<Scenegraph::BaseNode*> m_ownedNodes;
    double m_results[kTestCount] = {};
    Measurement m_measurement;

private:
    // The scene of test 0, 1 or 2.
    void BuildScene(int32_t test);
    // Creates the scene with its render flags and camera.
    void BeginScene();
    // Gives the node the scene's time range, hangs it under the parent and
    // takes ownership.
    template <typename T>
    T* AddNode(Scenegraph::BaseNode* parent);
    // One measurement of the current scene: seconds per frame.
    double Measure();
    void ResetNodes();
    void RenderFrame(float time);
};

} // namespace Halvenmark::Fwd
