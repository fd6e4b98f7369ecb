#include "ui/shell/app_view_model.h"
#include "service/handler.h"
