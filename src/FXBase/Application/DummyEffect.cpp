#include "FXBase/Application/DummyEffect.h"

namespace Halvenmark::FXBase {

DummyEffect::DummyEffect()
{
    SetName("Unloaded Effect");
    EffectClassInfo info;
    info.classId = kClassId;
    info.name = "Unloaded Effect";
    info.groupName = "Test";
    info.description = "Unloaded Effect";
    info.colour = kColour;
    SetClassInfo(info);
}

} // namespace Halvenmark::FXBase
