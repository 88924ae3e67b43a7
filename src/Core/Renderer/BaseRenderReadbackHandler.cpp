/*
 * Defines the virtual destructor that lets owners delete through the base.
 */
#include "Core/Renderer/BaseRenderReadbackHandler.h"

namespace Halvenmark::Core {

BaseRenderReadbackHandler::~BaseRenderReadbackHandler() = default;

} // namespace Halvenmark::Core
