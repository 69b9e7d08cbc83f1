#pragma once

// HIObject subclasses live with the views.
#include "platform/carbon/Controls.h"
