// libfdt's headers ask for <string.h>.
#pragma once

#include "lib/string.h"
