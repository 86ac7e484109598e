// The fixture builder's host is no longer a stand-in; this name stays for the files that still
// include it.
#pragma once

#include "ui/qml_shell/pages/fixture_builder_host.h"
