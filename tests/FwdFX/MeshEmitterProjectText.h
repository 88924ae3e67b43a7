#pragma once

#include <string>

namespace Halvenmark::FwdFX::Testing {

// A 3D layer as a project stores it: a root with a particle system and an
// object, the system holding a mesh emitter in polygon mode that reads the
// object through its "Object Nodes" input, and a point renderer. The
// object's property groups are given as its stored text.
inline std::string MeshEmitterProjectLayer(const std::string& objectProperties = "")
{
    const std::string time = "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
        "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
        time +
        "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/><ChildLink guid=\"O-1\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n"
        "<Effect classId=\"CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1\" name=\"Shape\" guid=\"O-1\" rect=\"200 30 330 52\">\n" +
        time + (objectProperties.empty() ? "" : "<PropertyManager>" + objectProperties + "</PropertyManager>\n") +
        "</Effect>\n"
        "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
        time +
        "<CLS><ChildLink guid=\"M-1\" subNodeId=\"\"/><ChildLink guid=\"D-1\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n"
        "<Effect classId=\"988D2344-DE6D-416C-A6B6-FE38A86C0E5F\" name=\"From Shape\" guid=\"M-1\" rect=\"0 60 130 82\">\n" +
        time +
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
        "<PRP name=\"Spawn Mode\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
        "</GRP></PropertyManager>\n"
        "<InputLinks><InputLink guid=\"O-1\" inputName=\"Object Nodes\"/></InputLinks>\n"
        "</Effect>\n"
        "<Effect classId=\"FCBD9222-723C-4F16-9D8B-73627BD023EA\" name=\"Points\" guid=\"D-1\" rect=\"0 90 130 112\">\n" +
        time +
        "</Effect>\n"
        "</Layer>\n";
}

} // namespace Halvenmark::FwdFX::Testing
