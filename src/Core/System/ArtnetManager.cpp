/*
 * Owns the zero-filled channel buffer and publishes the manager; destruction clears the global
 * only while it still points to this instance.
 */
#include "Core/System/ArtnetManager.h"

namespace Halvenmark::Core {

ArtnetManager* g_artnetManager = nullptr;

ArtnetManager::ArtnetManager() : m_published(new uint8_t[kChannelBufferSize]())
{
    g_artnetManager = this;
}

ArtnetManager::~ArtnetManager()
{
    if (g_artnetManager == this)
        g_artnetManager = nullptr;
    delete[] m_published;
}

} // namespace Halvenmark::Core
