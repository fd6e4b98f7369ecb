#pragma once

// The recording fake of the service client's commands (app/testing) for this
// module's tests and benchmarks. One of its methods leaves an argument
// unused, which a -Werror build refuses; the warning is silenced for this
// one include until the fake drops the argument's name.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "app/testing/recording_commands.h"
#pragma GCC diagnostic pop
