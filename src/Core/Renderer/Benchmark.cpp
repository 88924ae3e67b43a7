/*
 * Answers for a benchmark without tests; the index is ignored, so even one past the zero count
 * gets an answer.
 */
#include "Core/Renderer/Benchmark.h"

namespace Halvenmark::Core {

Benchmark::~Benchmark() = default;

void Benchmark::Run()
{
}

int32_t Benchmark::GetTestCount()
{
    return 0;
}

double Benchmark::GetTestTime(int32_t)
{
    return 0.0;
}

double Benchmark::GetTotalTime()
{
    return 0.0;
}

std::string Benchmark::GetTestName(int32_t)
{
    return std::string();
}

} // namespace Halvenmark::Core
