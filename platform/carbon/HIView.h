#pragma once

// The HIView names live with the Control Manager.
#include "platform/carbon/Controls.h"
