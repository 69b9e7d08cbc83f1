#pragma once

// Everything of the QuickTime stand-in in one include.

#include "platform/quicktime/Components.h"
#include "platform/quicktime/GraphicsImport.h"
#include "platform/quicktime/ImageCompression.h"
#include "platform/quicktime/Movies.h"
