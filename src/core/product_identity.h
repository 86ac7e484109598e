// The product's public names.
#pragma once

namespace spotwright::core::product_identity {

// Shown to people: the first part of the main window's title.
inline constexpr const char* APP_PUBLIC_NAME = "Spotwright";
// This server's name towards remote clients when no name is configured.
inline constexpr const char* DEFAULT_REMOTE_INSTANCE_NAME = "Spotwright Server";

}  // namespace spotwright::core::product_identity
