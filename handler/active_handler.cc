/*
 * Defines the one shared handler pointer, already null before any dynamic initialisation runs.
 */
#include "handler/active_handler.h"

IOHandler* ActiveHandler = nullptr;
