#include <gtest/gtest.h>

#include "Toolkit_Orvanta/Common/TKList.h"
