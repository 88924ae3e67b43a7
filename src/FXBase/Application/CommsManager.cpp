/*
 * Keeps the process-wide instance pointer: the latest object constructed takes it, and only its
 * current holder clears it.
 */
#include "FXBase/Application/CommsManager.h"

namespace Halvenmark::FXBase {

CommsManager* CommsManager::s_instance = nullptr;

CommsManager::CommsManager()
{
    s_instance = this;
}

CommsManager::~CommsManager()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void CommsManager::SendPropertyChange(Property* /*property*/) {}

} // namespace Halvenmark::FXBase
