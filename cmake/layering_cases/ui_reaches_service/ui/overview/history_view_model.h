#pragma once

#include "app/daemon_manager.h"
#include "persistence/store.h"
#include "ui/components/theme.h"
#include "ui/photos/photos_view_model.h"
