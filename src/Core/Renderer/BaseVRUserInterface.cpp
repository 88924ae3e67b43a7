/*
 * Gives both render steps empty bodies, so an implementation overrides only those it needs.
 */
#include "Core/Renderer/BaseVRUserInterface.h"

namespace Halvenmark::Core {

BaseVRUserInterface::~BaseVRUserInterface() = default;

void BaseVRUserInterface::RenderPreview()
{
}

void BaseVRUserInterface::Render()
{
}

} // namespace Halvenmark::Core
