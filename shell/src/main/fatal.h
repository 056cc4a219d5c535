// Fatal conditions of the shell end the program through the framework's one fatal path.
#pragma once

#include "runtime/fatal.h"

namespace tilvo {

using fw::fatal;

}  // namespace tilvo
