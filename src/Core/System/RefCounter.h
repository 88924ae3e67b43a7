#pragma once

#include "Base/RefCounter.h"
