#include "service/handler.h"
#include "ui/shell/app_view_model.h"
