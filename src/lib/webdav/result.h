// The WebDAV code's results are the host's one result type.
#pragma once

#include "base/result.h"
