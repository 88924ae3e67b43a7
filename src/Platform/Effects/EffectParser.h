#pragma once

#include "Platform/Effects/EffectDescription.h"
#include "Platform/Effects/Preprocessor.h"

#include <string>

// The effect front end: reads the constructs of an effect file that the HLSL
// compiler cannot (techniques, passes, state blocks, annotations, initial
// values, shader variables) out of preprocessed text, records every global
// and constant-buffer variable with its semantic and layout, and hands back
// the text with those constructs blanked out (line breaks kept, so that the
// compiler's line numbers still map through the preprocessor's line table).
namespace Halvenmark::Platform::Effects {

struct ParsedEffect
{
    EffectDescription description;
    std::string hlsl; // what the HLSL compiler sees
};

class EffectParser
{
public:
    // On failure `errors` holds lines "file(line): error: message" with the
    // original file and line of the construct.
    static bool Parse(const PreprocessedSource& source, ParsedEffect& out, std::string& errors);
};

// Direct3D's number for a state value name of the given state (for example
// "SrcBlend" and "SRC_ALPHA" give 5). False when either is unknown.
bool ResolveStateValue(ObjectKind block, const std::string& state, const std::string& value, double& number);

} // namespace Halvenmark::Platform::Effects
