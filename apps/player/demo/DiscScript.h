// The demo's script, said once: the build-time tool writes it into the
// demo archive for the demo's "Javascript Node", and the demo's frame check
// computes where it puts the orange disc from the same numbers.
#pragma once

#include <string>

namespace Halvenmark::Demo {

// The disc stands at this height when the layer starts and rises this much
// a second of the layer's local time.
constexpr double kDiscStartY = -1.3;
constexpr double kDiscRisePerSecond = 0.05;

// The script: each update sets the disc's height from the layer's time.
inline std::string DiscScript()
{
    const std::string start = std::to_string(kDiscStartY), rise = std::to_string(kDiscRisePerSecond);
    return "// Lifts the orange disc through the layer's local time: y = " + start + " + " + rise +
           " t.\n"
           "function Update()\n"
           "{\n"
           "    var disc = UpdateContext.Layer.FindNode(\"Shape 2D\");\n"
           "    if (disc)\n"
           "        disc.SetFloat(\"Transform.Position Y\", " +
           start + " + " + rise + " * UpdateContext.LocalTime);\n"
           "}\n";
}

} // namespace Halvenmark::Demo
