#include "ui/overview/history_view_model.h"
