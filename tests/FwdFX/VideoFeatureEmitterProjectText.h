/*
 * Gives the device test and the wrapper test one project layer to read, so the settings they
 * expect, such as 32 particles and a minimum distance of 7, come from this text.
 */
#pragma once

#include <string>

namespace Halvenmark::FwdFX::Testing {

// A 3D layer as a project stores it: a root with a particle system that
// holds a video feature emitter (no jitter, exact lives, edge points only)
// and a point renderer.
inline std::string VideoFeatureEmitterProjectLayer()
{
    const std::string time = "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Makes one single-channel property element. Name and value go in as they are, without
    // escaping.
    auto number = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // The effects lie side by side in the layer and are tied together by guid: R-1 links to P-1,
    // which links to V-1 and D-1. A guid that changes has to change in its ChildLink too, or the
    // tree falls apart.
    return
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
        "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
        time +
        "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n"
        "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
        time +
        "<CLS><ChildLink guid=\"V-1\" subNodeId=\"\"/><ChildLink guid=\"D-1\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n"
        "<Effect classId=\"1C348667-72E9-43d8-8F53-FA0486861D22\" name=\"From Video\" guid=\"V-1\" rect=\"0 60 130 82\">\n" +
        time +
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + number("Life Randomness", "0") +
        number("Max Particle Count", "32") + number("Emission Rate", "10") +
        number("Track Edge Features Only", "1") + number("Feature Minimum Distance", "7") +
        "</GRP></PropertyManager>\n"
        "</Effect>\n"
        "<Effect classId=\"FCBD9222-723C-4F16-9D8B-73627BD023EA\" name=\"Points\" guid=\"D-1\" rect=\"0 90 130 112\">\n" +
        time +
        "</Effect>\n"
        "</Layer>\n";
}

} // namespace Halvenmark::FwdFX::Testing
