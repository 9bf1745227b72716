// The operating system, and nothing above it. The os_ calls are each
// system's own, one header a concern, implemented in <concern>_posix.cpp
// and <concern>_win32.cpp side by side; the file_ calls are built on them
// once (copy.cpp).
#pragma once

#include "platform/io.h"
#include "platform/identity.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "platform/guards.h"
#include "platform/copy.h"
#include "platform/interrupts.h"
#include "platform/locale.h"
#include "platform/errors.h"
