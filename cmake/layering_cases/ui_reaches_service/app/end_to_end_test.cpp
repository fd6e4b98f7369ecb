#include "app/daemon_manager.h"
#include "service/handler.h"
