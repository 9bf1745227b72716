/*
 * Gives one more than low(), whose declaration arrives through high/high.h.
 */
#include "high/high.h"
int high() { return low() + 1; }
