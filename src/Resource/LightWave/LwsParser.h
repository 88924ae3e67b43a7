#pragma once

#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark {

class LwsScene;

// Stand-in of the LightWave scene parser. A scene container constructs one
// for each load and hands it the scene text, or the compiled scene from a
// mounted project archive, to fill the container with. This one reads
// nothing: every read answers false with a load message, so scene resources
// stay empty until the scene readers replace it. Tests derive from it to
// fill containers in code.
class LwsParser
{
public:
    LwsParser();
    virtual ~LwsParser();
    LwsParser(const LwsParser&) = delete;
    LwsParser& operator=(const LwsParser&) = delete;

    // The scene text; the container's file name is the scene path.
    virtual bool ParseScene(Core::Stream& text, LwsScene& scene, HalvenmarkResource::BaseObjectLoaderHandler* loader);
    // The compiled scene.
    virtual bool ReadCompiled(Core::Stream& stream, LwsScene& scene,
                              HalvenmarkResource::BaseObjectLoaderHandler* loader);
    // Writes the compiled form of the container.
    virtual bool WriteCompiled(const LwsScene& scene, Core::Stream& stream) const;
};

} // namespace Halvenmark
