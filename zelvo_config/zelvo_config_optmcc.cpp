// Option-byte and multi-core configuration commands of the main window.
#include "zelvo_config.h"
