#include "Resource/LightWave/LwsParser.h"

#include "Resource/LightWave/LwsScene.h"

namespace Halvenmark {

LwsParser::LwsParser() = default;

LwsParser::~LwsParser() = default;

bool LwsParser::ParseScene(Core::Stream& /*text*/, LwsScene& scene,
                           HalvenmarkResource::BaseObjectLoaderHandler* loader)
{
    if (loader)
        loader->AddLoadMessage("Error: unable to load scene " + scene.GetFilename() +
                               ": no scene reader is available\n");
    return false;
}

bool LwsParser::ReadCompiled(Core::Stream& /*stream*/, LwsScene& scene,
                             HalvenmarkResource::BaseObjectLoaderHandler* loader)
{
    if (loader)
        loader->AddLoadMessage("Error: unable to read compiled scene " + scene.GetFilename() +
                               ": no scene reader is available\n");
    return false;
}

bool LwsParser::WriteCompiled(const LwsScene& /*scene*/, Core::Stream& /*stream*/) const
{
    return false;
}

} // namespace Halvenmark
