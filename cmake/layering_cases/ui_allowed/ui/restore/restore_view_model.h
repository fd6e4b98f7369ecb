#pragma once

#include "app/daemon_manager.h"
#include "ui/components/theme.h"
