#pragma once

#include "Platform/Gpu/ShaderModule.h"

#include <string>

// Turns a small HLSL entry point into a ShaderModule for the GPU tests.
// The effect layer builds the real modules; this stands in for it with
// simple rules that tests can rely on:
// - resources declare explicit registers (b#, t#, s#, u#);
// - a texture's GL binding is its stage's texture base + t#, a constant
//   buffer's the uniform base + b#, an image UAV's the image base + u#;
//   storage blocks (t and u buffers, hidden counters) are numbered in the
//   order they appear from the stage's storage base;
// - every texture is sampled with the sampler of its own number (t3 with s3);
// - vertex inputs are matched by the semantics glslang leaves on them.
namespace Halvenmark::Platform::Gpu::Test {

bool CompileHlslForTest(const std::string& source, const char* entryPoint,
    ShaderStage stage, ShaderModule& module,
    std::string* log = nullptr);

} // namespace Halvenmark::Platform::Gpu::Test
