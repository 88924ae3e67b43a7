#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::Core {

// A GPU benchmark made by the render device (CreateBenchmark; the caller
// owns it). The base runs no tests and answers zeros and empty names.
class Benchmark
{
public:
    Benchmark() = default;
    virtual ~Benchmark();

    Benchmark(const Benchmark&) = delete;
    Benchmark& operator=(const Benchmark&) = delete;

    virtual void Run();
    virtual int32_t GetTestCount();
    // Seconds taken by one test.
    virtual double GetTestTime(int32_t index);
    // Seconds taken by all tests together.
    virtual double GetTotalTime();
    virtual std::string GetTestName(int32_t index);
};

} // namespace Halvenmark::Core
