// libfdt's headers ask for <stdlib.h> and use nothing of it.
#pragma once
