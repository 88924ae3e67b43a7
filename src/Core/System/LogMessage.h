#pragma once

#include "Base/LogMessage.h"
