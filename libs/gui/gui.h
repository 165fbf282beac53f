#pragma once

// Everything that a window draws with, except the plot.

#include "gui/edit_settle.h"
#include "gui/toasts.h"
#include "gui/ui.h"
#include "gui/widgets/buttons.h"
#include "gui/widgets/choices.h"
#include "gui/widgets/containers.h"
#include "gui/widgets/form.h"
#include "gui/widgets/help.h"
#include "gui/widgets/labels.h"
#include "gui/widgets/menus.h"
#include "gui/widgets/number_field.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/reorder.h"
#include "gui/widgets/text_field.h"
#include "gui/window_host.h"
