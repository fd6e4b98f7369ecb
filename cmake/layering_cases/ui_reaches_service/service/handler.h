#pragma once

#include "core/clock.h"
#include "persistence/store.h"
