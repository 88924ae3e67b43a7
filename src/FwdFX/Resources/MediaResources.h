#pragma once

// The movie resource and its importers.
#include "FwdFX/Resources/VideoResource.h"
