#include "persistence/connection_settings.h"
