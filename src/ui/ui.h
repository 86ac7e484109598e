// The UI package's entry points.
#pragma once

#include "ui/theme/theme.h"

namespace spotwright::ui {

using theme::apply_dark_theme;
using theme::style_menu;

}  // namespace spotwright::ui
