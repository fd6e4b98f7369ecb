#pragma once

#include "app/client_parts.h"
#include "ui/components/theme.h"
