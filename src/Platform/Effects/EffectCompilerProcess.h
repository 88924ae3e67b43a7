#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Effects from outside the program (a project's effect files, its shader
// resources) compiled in a child process: the shader compiler library can
// abort or crash on hostile input, and in the child that ends the child
// only. The child is the effect compiler tool (hm_effectc); the text goes
// to it as it is, resolving no includes and adding no macros of the
// caller's, as an in-process compile of preprocessed text does.
namespace Halvenmark::Platform::Effects {

class EffectCompilerProcess
{
public:
    // Only a compiler that hangs waits this long; a large effect on a slow
    // build compiles in seconds.
    static constexpr uint32_t kDefaultTimeoutMs = 120000;
    static constexpr uint64_t kMaxBlobBytes = 256ull << 20;
    static constexpr uint64_t kMaxErrorBytes = 1ull << 20;
    // The tool's name, looked for beside the running program.
    static constexpr const char* kToolName = "hm_effectc";
    // Tests only: "abort" or "hang" in this environment variable makes the
    // tool do so before it compiles, standing in for a compiler fault.
    static constexpr const char* kFaultVariable = "HM_EFFECTC_FAULT";

    // Compiles `text` named `name` into our compiled-effect blob, which has
    // been read back once to be sure it is whole. On failure `errors` holds
    // the compiler's error lines ("name(line): error: ..."), or one line
    // saying why the compiler gave no answer (it crashed, hung, or could not
    // be started); it may be empty when the compiler said nothing.
    static bool Compile(const std::string& name, const std::string& text, std::vector<uint8_t>& blob,
                        std::string& errors, uint32_t timeoutMs = kDefaultTimeoutMs);

    // The tool beside the running program, else where the build put it;
    // empty when neither exists.
    static std::string FindTool();
};

} // namespace Halvenmark::Platform::Effects
