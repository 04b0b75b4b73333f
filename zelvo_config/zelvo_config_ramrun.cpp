// Programming with chip erase through the flash algorithm run in target RAM.
#include "zelvo_config.h"
