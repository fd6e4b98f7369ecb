#pragma once

#include "app/daemon_manager.h"
#include "ui/components/theme.h"
#include "ui/overview/history_view_model.h"
